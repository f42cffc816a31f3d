#pragma once
// The pages that decide the PC's TCP/IP settings (and the router's LAN
// address and DHCP server where the profile allows): the choice between
// automatic and manual (218), the manual settings with live remarks (210)
// and the settings the provider prescribes (219). Their result goes to the
// application, which the execute page applies.
#include <functional>
#include <string>

#include "setupwiz/app/wizarddlg.h"
#include "setupwiz/hostnet/adapterinfo.h"

namespace setupwiz {

class CIPAddrCtl;
class CWizApp;

// The page forms and their English texts; idempotent.
void RegisterHostPageForms();

// Whether another host already uses the address: it answers ARP, or an
// ICMP echo within 50 ms.
bool IsAddressInUse(const CIpAddress &address);

class CPageHostConfigTask : public CWizardPage
{
    Q_OBJECT

public:
    explicit CPageHostConfigTask(CWizApp &app);
    int OnWizardNext() override;

protected:
    bool OnInitDialog() override;

private:
    CWizApp &m_app;
};

class CPageHostConfig : public CWizardPage
{
    Q_OBJECT

public:
    explicit CPageHostConfig(CWizApp &app);
    void OnSetActive() override;
    int OnWizardNext() override;

    // Tests put a host of their own here.
    std::function<bool(const CIpAddress &)> isAddressInUse = IsAddressInUse;

    void UpdateRemark();
    void EnablePcFields(bool on);

protected:
    bool OnInitDialog() override;

private:
    void OnNotification(int controlId, int code);
    void OnMethod(bool manual);
    int Fail(UINT stringId, int focusId);
    // Empty, mask completion and validation of an address with its mask;
    // 0 when good, else -1 after the message.
    int CheckAddress(int addressId, int maskId, bool typed, UINT emptyId);
    bool IsManual() const;
    bool IsDhcpServerChecked() const;
    bool IsPcConfigurable() const;
    CIPAddrCtl *Ip(int controlId) const;
    std::string Text(int controlId) const;
    void SetText(int controlId, const std::string &text);

    CWizApp &m_app;
    CAdapterInfo m_adapter;
    bool m_routerTyped = false;
    bool m_pcTyped = false;
};

class CPageHostConfigAddr : public CWizardPage
{
    Q_OBJECT

public:
    explicit CPageHostConfigAddr(CWizApp &app);
    void OnSetActive() override;
    int OnWizardNext() override;
    bool IsConfirmed() const { return m_confirmed; }

protected:
    bool OnInitDialog() override;

private:
    void OnNotification(int controlId, int code);
    int Fail(UINT stringId, int focusId);
    std::string Text(int controlId) const;
    void SetText(int controlId, const std::string &text);

    CWizApp &m_app;
    bool m_typed = false;
    bool m_confirmed = false;
};

} // namespace setupwiz
