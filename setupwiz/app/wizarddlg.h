#pragma once
// The wizard frame of the setup wizard and the base of its pages.
//
// CWizardDlg holds Back, Next and Cancel and an ordered list of pages that
// it does not own; each page is a child dialog built on first use and
// placed at the top-left corner of the placeholder control. A page answers
// Next and Back with -1 (stay), 0 (the frame decides) or the id of the page
// to show; GetNextPage lets a derived frame decide instead.
//
// Control ids of the frame's template: Back 12323, Next 12324, Cancel 2.
#include <QFont>
#include <QPointer>
#include <list>
#include <string>

#include "setupwiz/util/dialog_local.h"

namespace setupwiz {

class CWizardDlg;

constexpr int ID_WIZBACK = 12323;
constexpr int ID_WIZNEXT = 12324;
constexpr int ID_WIZFINISH = 12325;
constexpr int ID_CANCEL = 2;

class CWizardPage : public CDialogLocal
{
    Q_OBJECT

public:
    explicit CWizardPage(UINT templateId);
    ~CWizardPage() override;

    // ---- What the frame asks ----
    // Once after the page window was built; false aborts the activation.
    virtual bool OnCreatePage() { return true; }
    virtual void OnDestroyPage() {}
    // Before the page is hidden; false keeps it.
    virtual bool OnKillActive() { return true; }
    virtual void OnSetActive() {}
    virtual bool OnQueryCancel() { return true; }
    // The previous page id, 0 when there is none.
    virtual int OnWizardBack();
    virtual int OnWizardNext() { return 0; }
    virtual bool OnWizardFinish() { return true; }

    // The button states the page wants; applied at once while it belongs
    // to a frame.
    void EnableBack(bool on);
    void EnableNext(bool on);
    void EnableCancel(bool on);
    bool WantsBack() const { return !m_backDisabled; }
    bool WantsNext() const { return !m_nextDisabled; }
    bool WantsCancel() const { return !m_cancelDisabled; }
    // As if the user had pressed Next.
    void PressNext();
    // Escape on a page is Cancel of the wizard, never the page's own end.
    void reject() override;
    void SetWhiteBackground() { m_whiteBackground = true; }
    bool HasWhiteBackground() const { return m_whiteBackground; }

    // The header's fonts: bold, 16 and 12 pixels high.
    const QFont &GetTitleFont() const { return m_titleFont; }
    const QFont &GetSubtitleFont() const { return m_subtitleFont; }

    UINT GetTemplateId() const { return m_templateId; }
    int GetPageId() const { return m_pageId; }
    bool IsActive() const { return m_active; }
    int GetPreviousPageId() const { return m_previousPageId; }
    CWizardDlg *GetWizard() const { return m_wizard; }

protected:
    bool OnInitDialog() override;
    void paintEvent(QPaintEvent *event) override;

private:
    friend class CWizardDlg;

    QFont m_titleFont;
    QFont m_subtitleFont;
    QPointer<CWizardDlg> m_wizard;
    bool m_whiteBackground = false;
    bool m_active = false;
    UINT m_templateId;
    int m_pageId = 0;
    bool m_nextDisabled = false;
    bool m_backDisabled = false;
    bool m_cancelDisabled = false;
    bool m_createWithFrame = false;
    int m_previousPageId = -1;
};

class CWizardDlg : public CDialogLocal
{
    Q_OBJECT

public:
    CWizardDlg(UINT templateId, QWidget *parent);
    ~CWizardDlg() override;

    void AddPage(CWizardPage *page, int id, bool createWithFrame = false);
    // After the reference page, or at the end when it is not in the list.
    void InsertPage(CWizardPage *page, int id, CWizardPage *reference);
    // Before the reference page; nothing when it is not in the list.
    void InsertPageBefore(CWizardPage *page, int id, CWizardPage *reference);
    // Takes the page out of the list; its window stays.
    void RemovePage(CWizardPage *page);
    CWizardPage *FindPage(int id) const;
    const std::list<CWizardPage *> &GetPages() const { return m_pages; }
    CWizardPage *GetActivePage() const;
    void SetPlaceholder(int controlId) { m_placeholder = controlId; }

    void EnableBack(bool on);
    void EnableNext(bool on);
    void EnableCancel(bool on);
    // false: "&Next >" (12101), true: "&Finish" (12102).
    void SetNextText(bool finish);
    void SetNextText(UINT stringId);
    void SetNextText(const std::string &text);
    void SetCancelText(UINT stringId);
    void SetCancelText(const std::string &text);
    void SetDefaultButton(int controlId);

    // Builds the page's window when needed, deactivates the active page
    // (which may refuse) and shows this one. True when it became active.
    virtual bool ActivatePage(CWizardPage *page, bool show);
    // The id of the page after the current one; 0 is the next in the list.
    virtual int GetNextPage(CWizardPage *page, int answer);

    // The buttons, as the user presses them.
    void OnNext();
    void OnBack();
    void OnFinish();
    void reject() override; // Cancel

protected:
    bool OnInitDialog() override;
    void done(int result) override;

private:
    bool Start();
    bool DeactivateActive();
    void DestroyPages();
    QWidget *Button(int id) const { return GetDlgItem(id); }

    std::list<CWizardPage *> m_pages;
    int m_placeholder = 0;
};

// Registers the frame's standard form under the template id: a page area
// (placeholder 1010), a logo (1175) and Back, Next and Cancel.
void RegisterWizardFrameTemplate(UINT templateId);

} // namespace setupwiz
