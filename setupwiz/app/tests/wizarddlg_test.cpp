/*
 * Exercises the wizard frame CWizardDlg through two helpers: a StubPage, whose fields choose what
 * each page hook returns and count the hooks the frame calls, and a Frame, which records the code
 * passed to done. The fixture registers both dialog templates once per suite. Before each test it
 * selects English and swaps in a recording message-box service. Open adds pages with ids 1 to n,
 * names control 1010 as the placeholder, then creates and shows the frame. The tests call OnNext,
 * OnBack and reject directly and read the active page, button states and the recorded result.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "setupwiz/app/wizarddlg.h"
#include "setupwiz/util/localized.h"
#include "setupwiz/util/tests/message_boxes.h"

using namespace setupwiz;

namespace {

using Boxes = setupwiz_test::RecordingMessageBoxes;

constexpr UINT kFrameTemplate = 131;
constexpr UINT kStubTemplate = 9100;

// A page that records what the frame asks and answers as told.
class StubPage : public CWizardPage
{
public:
    StubPage() : CWizardPage(kStubTemplate) {}
    // OnWizardNext and OnWizardBack return these values. As the tests show, 0 for Next moves to
    // the following page in the list, a page id jumps to that page, and -1 or an id with no page
    // keeps the current page.
    int next = 0, back = 0;
    // Setting one of these false makes the page refuse: to be left, to let Cancel ask its
    // question, or to let the wizard finish.
    bool killActive = true, queryCancel = true, finish = true;
    int setActiveCount = 0, destroyed = 0;

    bool OnKillActive() override { return killActive; }
    void OnSetActive() override { ++setActiveCount; }
    bool OnQueryCancel() override { return queryCancel; }
    int OnWizardNext() override { return next; }
    // Zero defers to the base, which the first test shows returning to the page Next came from, so
    // Back retraces skips.
    int OnWizardBack() override { return back ? back : CWizardPage::OnWizardBack(); }
    bool OnWizardFinish() override { return finish; }
    void OnDestroyPage() override { ++destroyed; }
};

class Frame : public CWizardDlg
{
public:
    Frame() : CWizardDlg(kFrameTemplate, nullptr) {}
    // -2 means done was never called, so tests compare against it to show the frame stayed open.
    int result = -2;

protected:
    void done(int r) override
    {
        // The code is recorded before the base runs, so it is kept whatever the base then does
        // with the dialog.
        result = r;
        CWizardDlg::done(r);
    }
};

class WizardFrameTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        RegisterWizardFrameTemplate(kFrameTemplate);
        // The stub template is registered as language-neutral and gets a label, so every StubPage
        // has a dialog to build in any current language.
        RegisterDialogTemplate(kStubTemplate, LANGID_NEUTRAL, [](QDialog &d) { new QLabel(QStringLiteral("stub"), &d); });
    }
    void SetUp() override
    {
        // English, so that the captions checked below, such as "&Next >" and "&Finish", match.
        SetCurrentLanguage(LANGID_ENGLISH);
        SetMessageBoxService(m_boxes);
    }
    // Unhooks the recorder so nothing after this test reaches this fixture's m_boxes.
    void TearDown() override { SetMessageBoxService(nullptr); }

    // Adds n pages with ids 1..n and opens the frame.
    void Open(int n)
    {
        for (int i = 0; i < n; ++i) {
            m_pages.push_back(std::make_unique<StubPage>());
            // Ids start at 1 so that Page(id) can index m_pages at id - 1. The frame gets raw
            // pointers, while m_pages keeps ownership.
            m_frame.AddPage(m_pages.back().get(), i + 1);
        }
        // Pages take the position of control 1010, as the first test checks by comparing pos().
        m_frame.SetPlaceholder(1010);
        // An ASSERT inside a void helper returns only from Open; the calling test keeps running.
        ASSERT_TRUE(m_frame.Create(kFrameTemplate, nullptr));
        m_frame.show();
    }
    StubPage &Page(int id) { return *m_pages[size_t(id - 1)]; }
    int Active() const { return m_frame.GetActivePage() ? m_frame.GetActivePage()->GetPageId() : 0; }
    QPushButton *Button(int id) const { return static_cast<QPushButton *>(m_frame.GetDlgItem(id)); }

    std::shared_ptr<Boxes> m_boxes = std::make_shared<Boxes>();
    std::vector<std::unique_ptr<StubPage>> m_pages;
    // Declared last, so it is destroyed first, before the pages it points to and before the box
    // recorder.
    Frame m_frame;
};

TEST_F(WizardFrameTest, NextAndBackWalkTheListAndRememberWhereNextCameFrom)
{
    Open(4);
    EXPECT_EQ(Active(), 1);
    EXPECT_FALSE(Button(ID_WIZBACK)->isEnabled());
    EXPECT_EQ(Button(ID_WIZNEXT)->text(), QStringLiteral("&Next >"));
    EXPECT_TRUE(Button(ID_WIZNEXT)->isDefault());
    EXPECT_TRUE(Page(1).isVisible());

    Page(1).next = 3; // skip page 2
    m_frame.OnNext();
    EXPECT_EQ(Active(), 3);
    EXPECT_FALSE(Page(1).isVisible());
    // Page 3 remembers that it was entered from page 1, not from the skipped page 2.
    EXPECT_EQ(Page(3).GetPreviousPageId(), 1);
    EXPECT_TRUE(Button(ID_WIZBACK)->isEnabled());
    EXPECT_EQ(Page(3).pos(), m_frame.GetDlgItem(1010)->pos());

    m_frame.OnNext(); // to the last page
    EXPECT_EQ(Active(), 4);
    // On the last page Next becomes Finish and Cancel is disabled.
    EXPECT_EQ(Button(ID_WIZNEXT)->text(), QStringLiteral("&Finish"));
    EXPECT_FALSE(Button(ID_CANCEL)->isEnabled());

    m_frame.OnBack();
    EXPECT_EQ(Active(), 3);
    EXPECT_TRUE(Button(ID_WIZBACK)->isDefault());
    // Back follows the remembered previous id, so it lands on 1; the count below confirms page 2
    // was never activated.
    m_frame.OnBack(); // across the skipped page
    EXPECT_EQ(Active(), 1);
    EXPECT_FALSE(Button(ID_WIZBACK)->isEnabled());
    EXPECT_EQ(Button(ID_WIZNEXT)->text(), QStringLiteral("&Next >"));
    EXPECT_EQ(Page(2).setActiveCount, 0);
}

TEST_F(WizardFrameTest, PagesCanStayOrNameAPageThatDoesNotExist)
{
    Open(3);
    // Both -1 and the unknown id 99 leave page 1 active.
    Page(1).next = -1;
    m_frame.OnNext();
    EXPECT_EQ(Active(), 1);
    Page(1).next = 99; // no such page
    m_frame.OnNext();
    EXPECT_EQ(Active(), 1);
    Page(1).next = 0;
    Page(1).killActive = false; // refuses to go
    m_frame.OnNext();
    EXPECT_EQ(Active(), 1);
    Page(1).killActive = true;
    m_frame.OnNext();
    EXPECT_EQ(Active(), 2);
    Page(2).back = -1;
    m_frame.OnBack();
    EXPECT_EQ(Active(), 2);
}

TEST_F(WizardFrameTest, ASinglePageWizardFinishesAtOnce)
{
    Open(1);
    EXPECT_EQ(Button(ID_WIZNEXT)->text(), QStringLiteral("&Finish"));
    EXPECT_FALSE(Button(ID_CANCEL)->isEnabled());
    Page(1).finish = false;
    m_frame.OnNext();
    // Finish was refused, so done was not called.
    EXPECT_EQ(m_frame.result, -2);
    Page(1).finish = true;
    m_frame.OnNext();
    EXPECT_EQ(m_frame.result, ID_WIZFINISH);
    // Finishing calls OnDestroyPage once and leaves the page uncreated.
    EXPECT_EQ(Page(1).destroyed, 1);
    EXPECT_FALSE(Page(1).IsCreated());
}

TEST_F(WizardFrameTest, CancelAsksUnlessAPageRefuses)
{
    Open(2);
    m_frame.OnNext();
    // Page 1 is no longer active, yet its refusal still stops the question, so the cancel query is
    // not limited to the active page.
    Page(1).queryCancel = false;
    m_frame.reject();
    EXPECT_TRUE(m_boxes->shown.empty());
    EXPECT_EQ(m_frame.result, -2);

    Page(1).queryCancel = true;
    m_boxes->answer = IDNO;
    m_frame.reject();
    ASSERT_EQ(m_boxes->shown.size(), 1u);
    // The confirmation text is local string 106, asked as yes/no. Answering IDNO keeps the wizard
    // open.
    EXPECT_EQ(m_boxes->shown[0].text, LoadLocalString(106));
    EXPECT_EQ(m_boxes->shown[0].style, MB_YESNO | MB_ICONQUESTION);
    EXPECT_EQ(m_frame.result, -2);

    // Escape on a page is the wizard's Cancel: the page stays.
    QTest::keyClick(&Page(2), Qt::Key_Escape);
    EXPECT_EQ(m_boxes->shown.size(), 2u);
    EXPECT_TRUE(Page(2).isVisible());
    EXPECT_EQ(m_frame.result, -2);

    m_boxes->answer = IDYES;
    m_frame.reject();
    // Only a yes answer ends the frame, with QDialog::Rejected.
    EXPECT_EQ(m_frame.result, QDialog::Rejected);
}

TEST_F(WizardFrameTest, PagesMadeWithTheFrameAreReadyButHidden)
{
    m_pages.push_back(std::make_unique<StubPage>());
    m_pages.push_back(std::make_unique<StubPage>());
    m_frame.AddPage(m_pages[0].get(), 200);
    // Passing true as the third argument has page 206 created with the frame. OnSetActive runs
    // once, yet 206 is not the active page; page 200, added first, is.
    m_frame.AddPage(m_pages[1].get(), 206, true);
    m_frame.SetPlaceholder(1010);
    ASSERT_TRUE(m_frame.Create(kFrameTemplate, nullptr));
    EXPECT_EQ(m_pages[1]->setActiveCount, 1);
    EXPECT_TRUE(m_pages[1]->IsCreated());
    EXPECT_FALSE(m_pages[1]->IsActive());
    EXPECT_TRUE(m_pages[0]->IsActive());
}

TEST_F(WizardFrameTest, ListEditing)
{
    // The frame is never created here, so the list is edited on its own.
    StubPage a, b, c, d, e;
    m_frame.AddPage(&a, 1);
    m_frame.AddPage(&b, 2);
    m_frame.InsertPage(&c, 3, &a);       // after a
    m_frame.InsertPage(&d, 4, nullptr);  // unknown reference: at the end
    m_frame.InsertPageBefore(&e, 5, &a); // before a
    StubPage f;
    // With no reference page, InsertPageBefore adds nothing, whereas InsertPage with a null
    // reference appends.
    m_frame.InsertPageBefore(&f, 6, nullptr); // nothing
    std::vector<int> ids;
    for (auto *page : m_frame.GetPages())
        ids.push_back(page->GetPageId());
    // e comes before a, c after a, and d at the end; f is absent.
    EXPECT_EQ(ids, (std::vector<int>{5, 1, 3, 2, 4}));
    m_frame.RemovePage(&c);
    EXPECT_EQ(m_frame.FindPage(3), nullptr);
    EXPECT_EQ(m_frame.FindPage(4), &d);
}

} // namespace
