#pragma once
// The pages at the start of the wizard: welcome, licence agreement, the
// reconfiguration choice for a router set up before, and the one router
// detected (with its log-in).
#include <string>

#include "setupwiz/app/wizarddlg.h"

class QLabel;

namespace setupwiz {

class CWizDevice;

// Registers the forms of these pages and their strings (idempotent).
void RegisterIntroPageForms();

class CPageWelcome : public CWizardPage
{
    Q_OBJECT

public:
    CPageWelcome();
    int OnWizardNext() override;
    // " Prerelease:v1.2.3.4", in expert mode with " - 0x409"; "" for a
    // release build.
    static std::string PreReleaseLine(bool preRelease, const std::string &version, bool expert, LANGID lang);

protected:
    bool OnInitDialog() override;
};

class CPageLicense : public CWizardPage
{
    Q_OBJECT

public:
    CPageLicense();
    void OnSetActive() override;
    int OnWizardBack() override;
    int OnWizardNext() override;

protected:
    bool OnInitDialog() override;

private:
    void RestoreButtons();
};

class CPageReconfig : public CWizardPage
{
    Q_OBJECT

public:
    CPageReconfig();
    void OnSetActive() override;
    int OnWizardNext() override;
    // 0 reconfigure, 1 LAN only.
    int GetChoice() const { return m_choice; }

protected:
    bool OnInitDialog() override;

private:
    int m_choice = 1;
};

class CPageDevice : public CWizardPage
{
    Q_OBJECT

public:
    CPageDevice();
    void OnSetActive() override;
    int OnWizardNext() override;
    void OnDetails();
    void FillDeviceInfo(CWizDevice *device);

protected:
    bool OnInitDialog() override;
};

} // namespace setupwiz
