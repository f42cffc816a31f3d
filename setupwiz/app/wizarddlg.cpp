/*
 * Builds the wizard frame and moves through its pages. RegisterWizardFrameTemplate lays out the
 * frame: a page-sized placeholder, a separator, a logo and Back/Next/Cancel below. CWizardDlg
 * keeps the page order as pointers it does not own. It creates each page on its first activation
 * and steps with the answer from the page's OnWizardNext/OnWizardBack: -1 stays, 0 takes the list
 * neighbour, and a positive value jumps to that page id. Finishing and cancelling consult every
 * created page first, and done tears their windows down before the dialog closes.
 */
#include "setupwiz/app/wizarddlg.h"

#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <algorithm>

namespace setupwiz {

namespace {

constexpr int kPlaceholderId = 1010;
constexpr int kLogoId = 1175;
// The placeholder is the page area; the frame is made 48 pixels taller (360) for the line, logo
// and buttons under it.
constexpr int kPageWidth = 500;
constexpr int kPageHeight = 312;

QPushButton *AsButton(QWidget *widget) { return qobject_cast<QPushButton *>(widget); }

} // namespace

void RegisterWizardFrameTemplate(UINT templateId)
{
    RegisterDialogTemplate(templateId, LANGID_NEUTRAL, [](QDialog &d) {
        d.setFixedSize(kPageWidth, kPageHeight + 48);
        auto *placeholder = new QFrame(&d);
        placeholder->setObjectName(ControlName(kPlaceholderId));
        placeholder->setGeometry(0, 0, kPageWidth, kPageHeight);
        auto *line = new QFrame(&d);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        line->setGeometry(0, kPageHeight, kPageWidth, 2);
        auto *logo = new QLabel(&d);
        logo->setObjectName(ControlName(kLogoId));
        logo->setGeometry(8, kPageHeight + 10, 120, 28);
        auto button = [&](int id, const char *text, int x) {
            auto *b = new QPushButton(QString::fromUtf8(text), &d);
            b->setObjectName(ControlName(id));
            // With auto-default off, only SetDefaultButton decides which button Enter presses, not
            // whichever one has focus.
            b->setAutoDefault(false);
            b->setGeometry(x, kPageHeight + 12, 84, 26);
            return b;
        };
        // Each button is 84 wide: Back spans 224–308, Next 312–396 and Cancel 408–492, so Next
        // sits 4 pixels after Back and Cancel 12 after Next.
        button(ID_WIZBACK, "< &Back", kPageWidth - 3 * 92);
        button(ID_WIZNEXT, "&Next >", kPageWidth - 2 * 92 - 4);
        button(ID_CANCEL, "&Cancel", kPageWidth - 92);
    });
}

// ---- CWizardPage ----

CWizardPage::CWizardPage(UINT templateId) : CDialogLocal(GetCurrentLanguage()), m_templateId(templateId) {}

CWizardPage::~CWizardPage() = default;

// 0 makes OnBack fall back to the page before this one in the list.
int CWizardPage::OnWizardBack() { return m_previousPageId > 0 ? m_previousPageId : 0; }

void CWizardPage::EnableBack(bool on)
{
    // The wish is kept on the page; the frame's button follows only once ActivatePage has set
    // m_wizard.
    m_backDisabled = !on;
    if (m_wizard)
        m_wizard->EnableBack(on);
}

void CWizardPage::EnableNext(bool on)
{
    m_nextDisabled = !on;
    if (m_wizard)
        m_wizard->EnableNext(on);
}

void CWizardPage::EnableCancel(bool on)
{
    m_cancelDisabled = !on;
    if (m_wizard)
        m_wizard->EnableCancel(on);
}

// Queued, so OnNext runs after the current handler returns; the captured pointer is checked again
// because the frame may be gone by then.
void CWizardPage::PressNext()
{
    if (m_wizard)
        QMetaObject::invokeMethod(m_wizard.data(), [wizard = m_wizard] {
            if (wizard)
                wizard->OnNext();
        }, Qt::QueuedConnection);
}

// Closing a page goes through the frame's reject, so every page's OnQueryCancel and the
// confirmation still apply.
void CWizardPage::reject()
{
    if (m_wizard)
        m_wizard->reject();
}

bool CWizardPage::OnInitDialog()
{
    // Bold sans-serif fonts: the title is 16 px high and the subtitle 12 px.
    for (auto [font, height] : {std::pair<QFont *, int>{&m_titleFont, 16}, {&m_subtitleFont, 12}}) {
        *font = QFont(QStringLiteral("MS Sans Serif"));
        font->setStyleHint(QFont::SansSerif);
        font->setPixelSize(height);
        font->setBold(true);
    }
    if (m_whiteBackground) {
        setAutoFillBackground(true);
        QPalette white = palette();
        for (auto role : {QPalette::Window, QPalette::Base, QPalette::Button})
            white.setColor(role, Qt::white);
        white.setColor(QPalette::WindowText, Qt::black);
        white.setColor(QPalette::Text, Qt::black);
        setPalette(white);
    }
    return true;
}

void CWizardPage::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    // The header band behind title, subtitle and header icon.
    painter.fillRect(QRect(0, 0, 500, 57), Qt::white);
    CDialogLocal::paintEvent(event);
}

// ---- CWizardDlg ----

CWizardDlg::CWizardDlg(UINT templateId, QWidget *parent) : CDialogLocal(templateId, parent, GetCurrentLanguage()) {}

CWizardDlg::~CWizardDlg()
{
    // The pages belong to their makers, not to this window: the page windows
    // still inside it are handed back (a page already deleted is no child).
    for (CWizardPage *page : findChildren<CWizardPage *>(QString(), Qt::FindDirectChildrenOnly))
        page->setParent(nullptr);
}

// Pages flagged createWithFrame are built when the frame opens; the others are built when first
// shown.
void CWizardDlg::AddPage(CWizardPage *page, int id, bool createWithFrame)
{
    m_pages.push_back(page);
    page->m_pageId = id;
    page->m_createWithFrame = createWithFrame;
}

void CWizardDlg::InsertPage(CWizardPage *page, int id, CWizardPage *reference)
{
    auto at = std::find(m_pages.begin(), m_pages.end(), reference);
    // An unknown reference appends the page at the end.
    m_pages.insert(at == m_pages.end() ? at : std::next(at), page);
    page->m_pageId = id;
}

void CWizardDlg::InsertPageBefore(CWizardPage *page, int id, CWizardPage *reference)
{
    auto at = std::find(m_pages.begin(), m_pages.end(), reference);
    // With an unknown reference the page is neither added nor given its id.
    if (at == m_pages.end())
        return;
    m_pages.insert(at, page);
    page->m_pageId = id;
}

void CWizardDlg::RemovePage(CWizardPage *page)
{
    m_pages.remove(page);
    // A page still inside the frame is deactivated and detached, so the frame's destructor no
    // longer touches it.
    if (page && page->parentWidget() == this) {
        page->m_active = false;
        page->hide();
        page->setParent(nullptr);
    }
}

CWizardPage *CWizardDlg::FindPage(int id) const
{
    // With duplicate ids the earliest page in the order wins.
    for (CWizardPage *page : m_pages)
        if (page->m_pageId == id)
            return page;
    return nullptr;
}

CWizardPage *CWizardDlg::GetActivePage() const
{
    for (CWizardPage *page : m_pages)
        if (page->m_active)
            return page;
    return nullptr;
}

void CWizardDlg::EnableBack(bool on)
{
    if (QWidget *b = Button(ID_WIZBACK))
        b->setEnabled(on);
}

void CWizardDlg::EnableNext(bool on)
{
    if (QWidget *b = Button(ID_WIZNEXT))
        b->setEnabled(on);
}

void CWizardDlg::EnableCancel(bool on)
{
    if (QWidget *b = Button(ID_CANCEL))
        b->setEnabled(on);
}

void CWizardDlg::SetNextText(bool finish) { SetNextText(UINT(finish ? 12102 : 12101)); }

void CWizardDlg::SetNextText(UINT stringId) { SetNextText(LoadLocalString(stringId)); }

void CWizardDlg::SetNextText(const std::string &text)
{
    if (QPushButton *b = AsButton(Button(ID_WIZNEXT)))
        b->setText(QString::fromStdString(text));
}

void CWizardDlg::SetCancelText(UINT stringId) { SetCancelText(LoadLocalString(stringId)); }

void CWizardDlg::SetCancelText(const std::string &text)
{
    if (QPushButton *b = AsButton(Button(ID_CANCEL)))
        b->setText(QString::fromStdString(text));
}

// Clears the default flag on the other two buttons, so at most one of them is default.
void CWizardDlg::SetDefaultButton(int controlId)
{
    for (int id : {ID_WIZBACK, ID_WIZNEXT, ID_CANCEL})
        if (QPushButton *b = AsButton(Button(id)))
            b->setDefault(id == controlId);
    if (QWidget *b = Button(controlId))
        b->setFocus();
}

bool CWizardDlg::DeactivateActive()
{
    CWizardPage *active = GetActivePage();
    if (!active)
        return true;
    // The active page may veto leaving; the caller then stays put.
    if (!active->OnKillActive())
        return false;
    active->hide();
    active->m_active = false;
    return true;
}

bool CWizardDlg::ActivatePage(CWizardPage *page, bool show)
{
    if (!page)
        return false;
    if (!page->IsCreated()) {
        // The owner is set after the build: the frame's buttons follow the
        // page's wishes only once it is shown (Back stays off on the first).
        if (!page->Create(page->m_templateId, this))
            return false;
        page->m_wizard = this;
        if (!page->OnCreatePage())
            return false;
    }
    // If the old page vetoes, the new page stays built but is neither shown nor active.
    if (!DeactivateActive())
        return false;
    QWidget *placeholder = m_placeholder ? GetDlgItem(m_placeholder) : nullptr;
    // Without a placeholder the page goes to the frame's top-left corner.
    page->move(placeholder ? placeholder->pos() : QPoint(0, 0));
    page->setEnabled(true);
    if (show) {
        page->show();
        page->raise();
        page->repaint();
    }
    page->OnSetActive();
    page->m_active = true;
    return true;
}

int CWizardDlg::GetNextPage(CWizardPage *, int answer) { return answer; }

bool CWizardDlg::OnInitDialog()
{
    // Each page is activated hidden in turn, so each deactivates the previous one; Start then
    // deactivates the last of them.
    for (CWizardPage *page : m_pages)
        if (page->m_createWithFrame)
            ActivatePage(page, false);
    // The title changes only when string 57344 is not empty.
    const std::string title = LoadLocalString(57344);
    if (!title.empty())
        setWindowTitle(QString::fromStdString(title));
    for (int id : {ID_WIZBACK, ID_WIZNEXT, ID_CANCEL})
        if (QPushButton *b = AsButton(Button(id)))
            connect(b, &QPushButton::clicked, this, [this, id] {
                if (id == ID_WIZBACK)
                    OnBack();
                else if (id == ID_WIZNEXT)
                    OnNext();
                else
                    reject();
            });
    Start();
    return true;
}

bool CWizardDlg::Start()
{
    if (!DeactivateActive())
        return false;
    EnableBack(false);
    // A single page is also the last, so Next finishes at once and Cancel is turned off.
    if (m_pages.size() < 2) {
        EnableCancel(false);
        SetNextText(true);
    } else {
        SetNextText(false);
        EnableNext(m_pages.empty() || m_pages.front()->WantsNext());
    }
    if (!m_pages.empty())
        ActivatePage(m_pages.front(), true);
    SetDefaultButton(ID_WIZNEXT);
    return true;
}

void CWizardDlg::OnNext()
{
    CWizardPage *active = GetActivePage();
    if (!active)
        return;
    // On the last page Next finishes; that page's OnWizardNext is not called.
    if (active == m_pages.back()) {
        OnFinish();
        return;
    }
    const int answer = active->OnWizardNext();
    if (answer == -1)
        return;
    // GetNextPage returns the answer unchanged; for example, answer 7 from page 3 opens page 7,
    // whose Back then returns to 3.
    const int next = GetNextPage(active, answer);
    CWizardPage *page = nullptr;
    if (next == 0) {
        auto at = std::find(m_pages.begin(), m_pages.end(), active);
        if (at != m_pages.end() && std::next(at) != m_pages.end())
            page = *std::next(at);
    } else if (next != -1) {
        page = FindPage(next);
    }
    // An unknown id, or the page's own id, keeps the current page, even though its OnWizardNext
    // has already run.
    if (!page || page == active)
        return;
    page->m_previousPageId = active->m_pageId;
    if (page == m_pages.back()) {
        SetNextText(true);
        EnableCancel(false);
    }
    EnableBack(page->WantsBack());
    SetDefaultButton(ID_WIZNEXT);
    ActivatePage(page, true);
}

void CWizardDlg::OnBack()
{
    CWizardPage *active = GetActivePage();
    if (!active)
        return;
    const int answer = active->OnWizardBack();
    if (answer == -1)
        return;
    CWizardPage *page = nullptr;
    // A page id of 0 here takes the list predecessor; for example, page 7 with no recorded
    // previous page returns to the page listed before it.
    const int id = answer != 0 ? answer : active->m_previousPageId;
    if (id > 0) {
        page = FindPage(id);
    } else if (id == 0) {
        auto at = std::find(m_pages.begin(), m_pages.end(), active);
        if (at != m_pages.end() && at != m_pages.begin())
            page = *std::prev(at);
    }
    if (!page || !ActivatePage(page, true))
        return;
    EnableNext(page->WantsNext());
    // Back to the first page: Back is turned off and Next shows its normal text again instead of
    // finish.
    if (page == m_pages.front()) {
        EnableBack(false);
        SetNextText(false);
        SetDefaultButton(ID_WIZNEXT);
    } else {
        SetDefaultButton(ID_WIZBACK);
    }
}

void CWizardDlg::OnFinish()
{
    CWizardPage *active = GetActivePage();
    // The active page may refuse to leave first; then every created page may refuse to finish.
    if (active && !active->OnKillActive())
        return;
    for (CWizardPage *page : m_pages)
        if (page->IsCreated() && !page->OnWizardFinish())
            return;
    done(ID_WIZFINISH);
}

void CWizardDlg::reject()
{
    for (CWizardPage *page : m_pages)
        if (page->IsCreated() && !page->OnQueryCancel())
            return;
    // Asks the user (string 106); No keeps the wizard open.
    if (LocalMessageBox(106, MB_YESNO | MB_ICONQUESTION) == IDNO)
        return;
    done(QDialog::Rejected);
}

void CWizardDlg::done(int result)
{
    // The pages are torn down before the dialog result is set.
    DestroyPages();
    CDialogLocal::done(result);
}

void CWizardDlg::DestroyPages()
{
    for (CWizardPage *page : m_pages) {
        if (!page->IsCreated())
            continue;
        // A page that refuses OnKillActive is skipped and keeps its window.
        if (!page->OnKillActive())
            continue;
        page->OnDestroyPage();
        page->m_active = false;
        page->DestroyWindow();
    }
}

} // namespace setupwiz
