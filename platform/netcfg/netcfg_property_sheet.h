#pragma once
// The property sheet that network configuration shows for a component on one
// LAN connection: the component's notify object gives its pages for the
// adapter's context, OK validates and applies them, Cancel cancels them.
#include "platform/netcfg/netcfg_host.h"

#include <QDialog>

class QDialogButtonBox;
class QTabWidget;

class CNetCfgPropertySheet : public QDialog
{
    Q_OBJECT
public:
    CNetCfgPropertySheet(CNetCfgHost *host, INetCfgComponent *component, INetCfgComponent *adapter,
                         QWidget *parent = nullptr);
    ~CNetCfgPropertySheet() override;

    // Asks the notify object for its pages and puts them on the sheet.
    // S_FALSE when the component offers no property UI.
    HRESULT openPages();

    // What OK and Cancel do; the dialog closes either way.
    HRESULT ok();
    void cancel();
    // The result of the last OK (ValidateProperties, then ApplyProperties).
    HRESULT lastResult() const { return m_lastResult; }
    bool isChanged() const { return m_changed; }

    QTabWidget *tabs() const { return m_tabs; }

private slots:
    void pageChanged();

private:
    void release();

    ComPtr<CNetCfgHost> m_host;
    ComPtr<INetCfgComponent> m_component;
    ComPtr<INetCfgComponent> m_adapter;
    ComPtr<INetCfgComponentPropertyUi> m_ui;
    ComPtr<IUnknown> m_context;
    QTabWidget *m_tabs = nullptr;
    QDialogButtonBox *m_buttons = nullptr;
    HRESULT m_lastResult = S_OK;
    bool m_changed = false;
};
