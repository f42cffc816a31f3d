#pragma once
// The stand-alone property sheet that the Windows NT 4 network control panel
// opens through WindowsNTControlPanel: the PPP over Ethernet settings of
// every network card that has the protocol's parameters, kept under
//   SYSTEM\CurrentControlSet\Services\<card service>\Parameters\ETHLINKP
// (DriverDesc, EventLogging, LimitTCPMSS, LinkSpeed, OverrideMTU,
// UpperBindings = a service name) and WanEndPoints under
//   SYSTEM\CurrentControlSet\Services\<UpperBindings>\Parameters.
#include "pppoe/notify/tapi_device_config.h"

#include <QDialog>

#include <string>
#include <vector>

class QComboBox;
class QPushButton;
class QTabWidget;
class CGeneralPage;
class CAdvancedPage;

constexpr size_t kMaxNtAdapters = 10;
constexpr size_t kNtNameSize = 128; // bytes of a description or service name

struct CNtAdapter
{
    CAdapterSettings settings;
    std::string description;
    std::string serviceName;
    std::string upperBindings;
    bool changed = false;
    bool mtuChanged = false;
    bool wanEndPointsChanged = false;
};

// The adapters with the protocol's parameters, at most ten, in the order of
// the network cards list.
std::vector<CNtAdapter> collectNtAdapters();

class CNtPropertySheet : public QDialog
{
    Q_OBJECT
public:
    explicit CNtPropertySheet(std::vector<CNtAdapter> adapters, QWidget *parent = nullptr);

    // The control panel's answer for what happened while the sheet was open.
    const char *resultString() const;

    // What the buttons and the adapter list do.
    void ok();
    void apply();
    void cancel();
    void selectAdapter(int index);
    void showTab(int index);

    const std::vector<CNtAdapter> &adapters() const { return m_adapters; }
    int selected() const { return m_selected; }
    CGeneralPage *generalPage() const { return m_general; }
    CAdvancedPage *advancedPage() const { return m_advanced; }
    QComboBox *adapterList() const { return m_list; }
    QTabWidget *tabs() const { return m_tabs; }
    QPushButton *applyButton() const { return m_apply; }

private:
    void fillPages();
    void readPagesBack();
    // Writes every changed adapter; false when a write failed (the adapter
    // stays marked to be written again).
    bool save();
    void markChanged();

    std::vector<CNtAdapter> m_adapters;
    int m_selected = 0;
    bool m_filling = false;
    CGeneralPage *m_general = nullptr;
    CAdvancedPage *m_advanced = nullptr;
    QComboBox *m_list = nullptr;
    QTabWidget *m_tabs = nullptr;
    QPushButton *m_ok = nullptr;
    QPushButton *m_apply = nullptr;
    QPushButton *m_cancel = nullptr;
    bool m_restartNeeded = false;
    bool m_rebindNeeded = false;
    bool m_saveFailed = false;
};

// The whole stand-alone sheet: collects the adapters, shows the sheet modally
// above the window parentWindow (0: none) and gives the control panel's result string.
const char *runNtPropertySheet(unsigned long long parentWindow);
