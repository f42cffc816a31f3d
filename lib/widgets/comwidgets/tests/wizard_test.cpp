// The wizard's page flow and button rules.
#include "lib/widgets/comwidgets/wizard.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <vector>

namespace {

// Pages are created with the wizard as parent, so each knows its wizard and is freed with it. The
// pages vector holds raw pointers that a test's own deletes leave dangling.
class WizardTest : public ::testing::Test
{
protected:
    CWizardPage *add(const QString &title)
    {
        // An interior page starts appropriate, with Back, Next and Cancel enabled.
        auto *page = new CWizardPageInterior(&wizard);
        page->setTitle(title);
        wizard.addPage(page);
        pages.push_back(page);
        return page;
    }
    // Empty while no page is current.
    QString shown() const { return wizard.currentPage() ? wizard.currentPage()->title() : QString(); }

    CWizard wizard;
    std::vector<CWizardPage *> pages;
};

TEST_F(WizardTest, NextSkipsPagesThatAreNotAppropriateAndEndsOnTheLast)
{
    add(QStringLiteral("one"));
    add(QStringLiteral("two"))->setAppropriate(false);
    add(QStringLiteral("three"));
    add(QStringLiteral("four"))->setAppropriate(false);
    add(QStringLiteral("five"))->setAppropriate(false);
    wizard.show();
    EXPECT_EQ(shown(), QStringLiteral("one"));
    EXPECT_FALSE(wizard.backButton()->isEnabled()) << "nothing before the first page";
    wizard.slotNext();
    // "two" is skipped because it is not appropriate.
    EXPECT_EQ(shown(), QStringLiteral("three"));
    EXPECT_TRUE(wizard.backButton()->isEnabled());
    // From "three" the candidate is "four". Neither it nor "five" is appropriate, so the fallback
    // is the last page.
    wizard.slotNext();
    EXPECT_EQ(shown(), QStringLiteral("five")) << "no appropriate page follows: the last one";
    // Back skips "four" and lands on the nearest appropriate earlier page.
    wizard.slotBack();
    EXPECT_EQ(shown(), QStringLiteral("three"));
}

TEST_F(WizardTest, FinishTakesNextsPlaceWhenTheLastPageIsNotAppropriate)
{
    add(QStringLiteral("one"));
    add(QStringLiteral("two"));
    add(QStringLiteral("last"))->setAppropriate(false);
    wizard.show();
    // On the first page Next shows and Finish does not. On "two", the page before an inappropriate
    // last page, Finish takes Next's place.
    EXPECT_FALSE(wizard.finishButton()->isVisible());
    EXPECT_TRUE(wizard.nextButton()->isVisible());
    wizard.slotNext();
    EXPECT_EQ(shown(), QStringLiteral("two"));
    EXPECT_TRUE(wizard.finishButton()->isVisible());
    EXPECT_FALSE(wizard.nextButton()->isVisible());
}

TEST_F(WizardTest, ALastPageWithoutNextOrFinishShowsADisabledFinish)
{
    add(QStringLiteral("one"));
    CWizardPage *last = add(QStringLiteral("last"));
    // With Next off and Finish never enabled, the last page gets Finish in Next's place, but
    // disabled.
    last->setEnabledNext(false);
    wizard.show();
    wizard.slotNext();
    EXPECT_TRUE(wizard.finishButton()->isVisible());
    EXPECT_FALSE(wizard.finishButton()->isEnabled());
    EXPECT_FALSE(wizard.nextButton()->isVisible());
}

TEST_F(WizardTest, AltRightWhileNextIsDisabledDoesNothing)
{
    add(QStringLiteral("one"))->setEnabledNext(false);
    add(QStringLiteral("two"));
    wizard.show();
    // Shortcuts act only in the active window, so the test waits for activation before pressing
    // Alt+Right.
    QApplication::setActiveWindow(&wizard);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&wizard));
    // The Alt+Right shortcut is disabled together with the page's Next, so nothing moves.
    QTest::keyClick(&wizard, Qt::Key_Right, Qt::AltModifier);
    EXPECT_EQ(shown(), QStringLiteral("one"));
    EXPECT_TRUE(wizard.backButton()->isDefault()) << "Back is default while Next is off";
    // The page knows its wizard, so the setter refreshes the buttons at once: Next is enabled and
    // becomes the default.
    pages[0]->setEnabledNext(true);
    EXPECT_TRUE(wizard.nextButton()->isDefault());
    QTest::keyClick(&wizard, Qt::Key_Right, Qt::AltModifier);
    EXPECT_EQ(shown(), QStringLiteral("two"));
}

TEST_F(WizardTest, RemovingTheVisibleFirstPageShowsTheNextOne)
{
    add(QStringLiteral("one"));
    add(QStringLiteral("two"));
    add(QStringLiteral("three"));
    wizard.show();
    // Deleting the shown page sends the stack a ChildRemoved event. The wizard drops the page and
    // shows the one before it, here index 0 of what remains.
    delete pages[0];
    EXPECT_EQ(wizard.pageCount(), 2);
    EXPECT_EQ(shown(), QStringLiteral("two"));
    // removePage leaves the page alive and still a child of the stack; deleting it afterwards
    // finds it no longer listed.
    wizard.removePage(pages[2]);
    EXPECT_EQ(wizard.pageCount(), 1);
    delete pages[2];
}

TEST_F(WizardTest, AddingTwiceWarnsAndChangesNothing)
{
    CWizardPage *page = add(QStringLiteral("one"));
    // The repeated add is warned about and ignored.
    wizard.addPage(page);
    EXPECT_EQ(wizard.pageCount(), 1);
}

TEST_F(WizardTest, NextBackAndFinishWithoutAPageDoNothing)
{
    // With no current page, each slot warns and returns.
    wizard.slotNext();
    wizard.slotBack();
    wizard.slotFinish();
    EXPECT_EQ(wizard.currentPage(), nullptr);
    // A page made without a wizard parent cannot move on; pageNext only warns.
    CWizardPage orphan;
    orphan.pageNext(); // warns only
}

// A page whose checks can be switched and whose signals are counted.
class CheckedPage : public CWizardPageInterior
{
public:
    using CWizardPageInterior::CWizardPageInterior;
    // Switches the answer validateNext gives.
    bool allowNext = true;
    bool validateNext() override { return allowNext; }
};

TEST_F(WizardTest, ValidationHoldsThePageAndSignalsFollowTheFlow)
{
    auto *first = new CheckedPage(&wizard);
    first->setTitle(QStringLiteral("first"));
    wizard.addPage(first);
    CWizardPage *second = add(QStringLiteral("second"));
    int killed = 0, activated = 0, next = 0;
    // The connections are made before show, and showing activates only the first page, so killed
    // counts leaving it and activated counts entering the second.
    QObject::connect(first, &CWizardPage::killActive, [&] { ++killed; });
    QObject::connect(second, &CWizardPage::setActive, [&] { ++activated; });
    QObject::connect(first, &CWizardPage::wizardNext, [&] { ++next; });
    wizard.show();
    first->allowNext = false;
    // A refused validation keeps the page and emits no wizardNext.
    wizard.slotNext();
    EXPECT_EQ(shown(), QStringLiteral("first"));
    EXPECT_EQ(next, 0);
    first->allowNext = true;
    // pageNext goes through the wizard's slotNext, so validation and signals are the same as for a
    // click.
    first->pageNext();
    EXPECT_EQ(shown(), QStringLiteral("second"));
    EXPECT_EQ(next, 1);
    EXPECT_EQ(killed, 1);
    EXPECT_EQ(activated, 1);
}

TEST_F(WizardTest, PageTextsReplaceTheButtonsDefaultsAndCloseFollowsCancel)
{
    CWizardPage *page = add(QStringLiteral("licence"));
    page->setTextButtonNext(QStringLiteral("&Yes"));
    page->setTextButtonCancel(QStringLiteral("&No"));
    add(QStringLiteral("after"));
    wizard.show();
    // The page's own texts replace the wizard's defaults while it is current.
    EXPECT_EQ(wizard.nextButton()->text(), QStringLiteral("&Yes"));
    EXPECT_EQ(wizard.cancelButton()->text(), QStringLiteral("&No"));
    wizard.slotNext();
    // "after" sets no text of its own, so the default comes back.
    EXPECT_EQ(wizard.nextButton()->text(), QStringLiteral("&Next >"));
    // With Cancel disabled on the current page, closeEnabled is false and closeEvent refuses.
    wizard.currentPage()->setEnabledCancel(false);
    EXPECT_FALSE(wizard.close()) << "no Cancel, no Close";
    wizard.currentPage()->setEnabledCancel(true);
    // The wizard's setEnabled is CWidget's, which blocks input; closeEvent then refuses as well.
    wizard.setEnabled(false);
    EXPECT_FALSE(wizard.close()) << "blocked input keeps the window";
    wizard.setEnabled(true);
    EXPECT_TRUE(wizard.close());
}

} // namespace
