#pragma once
// The discovery page (a bounded search with progress that moves on by
// itself) and the device list page (every router found, log-in, and the
// expert commands of its context menu).
//
// Finder callbacks arrive on the finder's threads and only post clones to
// the page; all list and handler work happens in the GUI thread. Outside
// effects a test replaces: the finder, the host adapters read, modal
// dialogs, the save-file chooser, the reachability check and program start.
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

#include "setupwiz/app/wizarddlg.h"
#include "setupwiz/app/wizdevice.h"
#include "setupwiz/device/devicefinder.h"
#include "setupwiz/hostnet/adapterinfo.h"

class QMenu;
class QTreeWidget;
class QTreeWidgetItem;

namespace setupwiz {

// Registers the forms of both pages and their strings (idempotent).
void RegisterDevicePageForms();

// The hooks both pages use; each null restores the default.
struct CDevicePageHooks
{
    // The PC's adapters as now configured.
    static void SetHostAdapterReader(std::function<CAdapterList()> reader);
    // Runs a modal dialog; the default is DoModal.
    static void SetModalRunner(std::function<int(CDialogLocal &)> runner);
    // The file to save to; "" when cancelled.
    static void SetSaveFileChooser(
        std::function<std::string(QWidget *, const std::string &title, const std::string &filters)> chooser);
    static void SetReachability(std::function<bool(const std::string &address, int timeoutMs)> check);
    // Starts a program with its arguments (no shell); false when it cannot.
    static void SetProgramStarter(std::function<bool(const QString &program, const QStringList &arguments)> start);
};

class CPageDiscover : public CWizardPage, public CDeviceListener
{
    Q_OBJECT

public:
    // finder: null for the process's finder.
    explicit CPageDiscover(CDeviceFinder *finder = nullptr);
    ~CPageDiscover() override;

    void OnSetActive() override;
    bool OnKillActive() override;
    int OnWizardNext() override;
    int OnWizardBack() override;

    // One progress step (every 500 ms while searching).
    void OnTick();
    // The tick period (tests drive the ticks themselves with a long one).
    static void SetTickInterval(int milliseconds);
    int GetTicks() const { return m_ticks; }
    int GetTickLimit() const { return m_tickLimit; }
    bool IsTicking() const { return m_timer.isActive(); }
    bool HasAnswer() const { return m_answered; }

    void OnDeviceFound(CDevice *device) override;
    void OnDeviceDied(CDevice *device) override;
    void OnSearchFinished() override;

protected:
    bool OnInitDialog() override;
    bool event(QEvent *event) override;

private:
    CDeviceFinder *m_finder;
    QTimer m_timer;
    bool m_answered = false;
    int m_ticks = 0;
    int m_tickLimit = 20;
};

class CPageSelectDevice : public CWizardPage, public CDeviceListener, public CDeviceEnumerator
{
    Q_OBJECT

public:
    // Context menu command ids.
    enum Command {
        ID_SAVE_CONFIG = 32771, ID_RESTORE_DEFAULTS = 32772, ID_DEVICE_DETAILS = 32773, ID_REBOOT = 32774,
        ID_SET_IP = 32775, ID_OPEN_BROWSER = 32776, ID_OPEN_TELNET = 32777, ID_CHANGE_PASSWORD = 32778,
        ID_LOG_ON = 32779
    };

    explicit CPageSelectDevice(CDeviceFinder *finder = nullptr);
    ~CPageSelectDevice() override;

    void OnSetActive() override;
    bool OnKillActive() override;
    int OnWizardNext() override;
    int OnWizardBack() override;
    void reject() override;

    void CancelDeviceSearch();
    std::shared_ptr<CWizDevice> GetSelectedDevice() const;
    bool EnsureAccess(CWizDevice &device);
    bool Authenticate(CWizDevice &device);
    QTreeWidget *List() const;
    // Fills the menu for the selected router; false when there is none.
    bool BuildContextMenu(QMenu &menu);
    void RunCommand(int command);

    void OnDeviceDetails();
    void OnOpenBrowser();
    void OnOpenTelnet();
    void OnSaveConfiguration();
    void OnSetIPAddress();
    void OnChangePassword();
    void OnRebootModem();
    void OnRestoreDefaults();
    void OnLogOn();

    void OnDeviceFound(CDevice *device) override;
    void OnDeviceDied(CDevice *device) override;
    void OnSearchFinished() override {}
    void OnDevice(CWizDevice *device, void *argument) override;

protected:
    bool OnInitDialog() override;
    bool event(QEvent *event) override;

private:
    QTreeWidgetItem *FindOrAddRow(CWizDevice &device);
    QTreeWidgetItem *FindRow(const std::string &id) const;
    void UpdateRow(QTreeWidgetItem *row);
    void UpdateSelectedRow();
    void RestartSearch();
    void RebootCommand(bool factoryDefaults);
    // The selected router's first address that answers; "" when there is
    // no router, or none answers (which is told).
    std::string FindReachableAddress();
    void ShowContextMenu(const QPoint &position);

    CDeviceFinder *m_finder;
    bool m_ifShown = false;
};

} // namespace setupwiz
