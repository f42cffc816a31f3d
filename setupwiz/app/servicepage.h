#pragma once
// The service selection page: region, provider and service of the provider
// profiles that suit the router, and the Have Disk dialog that replaces the
// profile list by the profiles of a folder or file.
#include <QDialog>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "setupwiz/app/wizarddlg.h"
#include "setupwiz/profile/profile.h"

class QComboBox;
class QListWidget;

namespace setupwiz {

constexpr UINT IDD_HAVE_DISK = 162;

// Registers the forms of the page and the dialog and their strings (idempotent).
void RegisterServicePageForms();

class CHaveDiskDlg : public CDialogLocal
{
    Q_OBJECT

public:
    explicit CHaveDiskDlg(QWidget *parent = nullptr);
    std::string GetPath() const { return m_path; }
    void accept() override;
    void OnBrowse();

protected:
    bool OnInitDialog() override;

private:
    std::string m_path;
};

class CPageSelectService : public CWizardPage
{
    Q_OBJECT

public:
    CPageSelectService();
    ~CPageSelectService() override;

    void OnSetActive() override;
    int OnWizardNext() override;
    int OnWizardBack() override;

    bool IsServiceListed(const CProfile &profile) const;
    // Loads the profiles of a folder (its .tpl files, else its .ini files) or
    // of one file into the page's own list; false when none is usable.
    bool LoadProfilesFromPath(const std::string &path);
    void OnHaveDisk();
    void OnRegionChange();
    void OnProviderChange();
    void OnServiceChange();

    const CProfile *GetSelectedProfile() const { return m_selected; }
    bool IsWarningShown() const;
    QComboBox *Regions() const;
    QListWidget *Providers() const;
    QListWidget *Services() const;

    // Runs the Have Disk dialog; the default is DoModal (tests answer it).
    static void SetHaveDiskRunner(std::function<int(CHaveDiskDlg &)> runner);

protected:
    bool OnInitDialog() override;

private:
    std::vector<const CProfile *> Source() const;
    void FillRegions();
    void FillProviders();
    void FillServices();
    void SelectCurrentProfile();
    void SetDescription(const std::string &text);
    void ReadRouterVersion();

    std::string m_region;
    std::string m_provider;
    const CProfile *m_selected = nullptr;
    std::vector<std::unique_ptr<CProfile>> m_ownProfiles;
    bool m_useOwnList = false;
    bool m_haveDiskUsed = false;
    std::string m_filler;
    int m_deviceMajor = 1;
    int m_deviceMinor = 0;
};

} // namespace setupwiz
