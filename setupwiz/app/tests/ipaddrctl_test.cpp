/*
 * Drives the IP address control through key events and its text interface, and checks what each
 * field shows, which field has focus and which message boxes appear. Each test builds an outer
 * dialog with a default OK button, holding a page with a line edit before the control and one
 * after it, so that focus, Tab, Enter and Escape have somewhere to go outside the control. Message
 * boxes go to a recording service installed in Rebuild and removed in TearDown. The control posts
 * its boxes, so Messages pumps events before reading them. The last test swaps the message texts
 * through the localization tables and then restores them.
 */
#include <gtest/gtest.h>

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "setupwiz/app/ipaddrctl.h"
#include "setupwiz/util/localized.h"
#include "setupwiz/util/tests/message_boxes.h"

using namespace setupwiz;

namespace {

using RecordingBoxes = setupwiz_test::RecordingMessageBoxes;

// A page (inner dialog) with the control and a line edit after it, inside
// an outer dialog with a default button.
class IpAddrCtlTest : public ::testing::Test
{
protected:
    // SetUp only builds the dialogs; Make adds the control later, so each test chooses its style.
    void SetUp() override { Rebuild(); }
    // A fresh pair of dialogs.
    void Rebuild()
    {
        // The recorder is installed before any control exists, so every box a control raises is
        // recorded rather than shown.
        SetMessageBoxService(m_boxes);
        m_outerHolder = std::make_unique<QDialog>();
        QDialog &outer = *m_outerHolder;
        auto *layout = new QVBoxLayout(&outer);
        m_page = new QDialog;
        m_page->setParent(&outer, Qt::Widget); // a page: a child, not a window
        layout->addWidget(m_page);
        m_ok = new QPushButton(QStringLiteral("OK"), &outer);
        // The default button gives Enter pressed inside the control something to press, which the
        // Tab, Enter and Escape test checks.
        m_ok->setDefault(true);
        layout->addWidget(m_ok);
        auto *pageLayout = new QVBoxLayout(m_page);
        // m_before comes ahead of the control in the page, so Backtab has a target and focus can
        // enter the control from outside.
        m_before = new QLineEdit(m_page);
        pageLayout->addWidget(m_before);
    }
    void TearDown() override { SetMessageBoxService(nullptr); }

    CIPAddrCtl *Make(unsigned style)
    {
        // Every control here uses id 1050, which the notification test expects as the first
        // argument of each signal. It is added after m_before and before m_after, which sets the
        // tab order.
        auto *control = new CIPAddrCtl(style, 1050, m_page);
        m_page->layout()->addWidget(control);
        m_after = new QLineEdit(m_page);
        m_page->layout()->addWidget(m_after);
        // Key clicks go to the focus widget, so the window must be active before any test types.
        m_outerHolder->show();
        m_outerHolder->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(m_outerHolder.get()));
        return control;
    }

    static void Type(CIPAddrCtl *control, const char *keys)
    {
        for (const char *k = keys; *k; ++k) {
            // Each key goes to whatever has focus at that moment, so the control's own moves
            // between fields decide where the next digit lands: typing 192 leaves focus in field
            // 2.
            QWidget *target = QApplication::focusWidget();
            EXPECT_TRUE(target) << "no focus for key " << *k;
            if (target)
                QTest::keyClick(target, *k);
        }
        (void)control;
    }

    // Returns the number of the focused field, 1 to 4, or 0 when none of the fields has focus.
    static int FocusedField(CIPAddrCtl *control)
    {
        for (int i = 1; i <= 4; ++i)
            if (control->Field(i)->hasFocus())
                return i;
        return 0;
    }

    std::vector<std::string> Messages()
    {
        QCoreApplication::processEvents(); // the control posts its messages
        return m_boxes->Texts();
    }

    std::shared_ptr<RecordingBoxes> m_boxes = std::make_shared<RecordingBoxes>();
    std::unique_ptr<QDialog> m_outerHolder;
    QDialog *m_page = nullptr;
    QPushButton *m_ok = nullptr;
    QLineEdit *m_before = nullptr;
    QLineEdit *m_after = nullptr;
};

TEST_F(IpAddrCtlTest, TypedOctetsAreCheckedWhenComplete)
{
    // Each case types into a fresh control, then names the field to check, the text left there
    // after correction and the one expected message.
    struct Case
    {
        const char *name;
        unsigned style;
        const char *typed;
        int field;
        const char *shown;
        const char *message; // "" = none
    };
    // For the host style the first octet must be 1 to 223, so a typed 224 becomes 223; in the
    // fourth octet the range is 1 to 254, so 255 becomes 254.
    const Case cases[] = {
        {"loopback in an address", CIPAddrCtl::IPS_HOST, "127", 1, "128",
         "IP addresses starting with 127 are not valid because they are reserved for loopback addresses."},
        {"too big for an address", CIPAddrCtl::IPS_HOST, "224", 1, "223",
         "224 is not a valid entry. Please specify a value between 1 and 223."},
        {"zero for an address", CIPAddrCtl::IPS_HOST, "000", 1, "1",
         "0 is not a valid entry. Please specify a value between 1 and 223."},
        {"mask too small", CIPAddrCtl::IPS_MASK, "128", 1, "240",
         "128 is not a valid entry. Please specify a value between 240 and 255."},
        {"plain octet too big", 0, "256", 1, "255",
         "256 is not a valid entry. Please specify a value between 0 and 255."},
        {"no check", CIPAddrCtl::IPS_NOCHECK | CIPAddrCtl::IPS_HOST, "999", 1, "999", ""},
        {"host fourth octet", CIPAddrCtl::IPS_HOST, "10.1.1.255", 4, "254",
         "255 is not a valid entry. Please specify a value between 1 and 254."},
    };
    // Each case ends by rebuilding the fixture, so every case starts with a new control, page and
    // recorder.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        m_boxes->shown.clear();
        CIPAddrCtl *control = Make(c.style);
        control->setFocus();
        Type(control, c.typed);
        EXPECT_EQ(control->Field(c.field)->text().toStdString(), c.shown);
        const auto messages = Messages();
        // When a message is expected it must be the only one and use OK with the exclamation icon;
        // the corrected field keeps focus with its text selected.
        if (*c.message) {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0], c.message);
            EXPECT_EQ(m_boxes->shown[0].style, MB_OK | MB_ICONEXCLAMATION);
            EXPECT_EQ(FocusedField(control), c.field);
            EXPECT_TRUE(control->Field(c.field)->hasSelectedText());
        } else {
            EXPECT_TRUE(messages.empty());
        }
        // TearDown unhooks the old recorder before the new one is made, and Rebuild installs the
        // new one.
        TearDown();
        m_boxes = std::make_shared<RecordingBoxes>();
        Rebuild();
    }
}

TEST_F(IpAddrCtlTest, TypingMovesAlongTheFields)
{
    CIPAddrCtl *control = Make(CIPAddrCtl::IPS_HOST);
    control->setFocus();
    EXPECT_EQ(FocusedField(control), 1);
    Type(control, "192");
    EXPECT_EQ(FocusedField(control), 2);
    Type(control, "168");
    // The dot after a single digit in field 3 still moves on to field 4.
    Type(control, "1.");
    EXPECT_EQ(FocusedField(control), 4);
    Type(control, "x"); // refused
    control->Field(4)->insert(QStringLiteral("a1")); // pasted: refused as a whole
    EXPECT_EQ(control->Field(4)->text(), QString());
    Type(control, "2");
    EXPECT_EQ(control->GetText(), "192.168.1.2");
    // "." in an empty field stays; backspace at the start goes back.
    control->Field(4)->clear();
    Type(control, ".");
    EXPECT_EQ(FocusedField(control), 4);
    // Backspace in an empty field, and the arrow keys at the edge of a field, move focus across
    // the field boundary.
    QTest::keyClick(control->Field(4), Qt::Key_Backspace);
    EXPECT_EQ(FocusedField(control), 3);
    QTest::keyClick(control->Field(3), Qt::Key_Right);
    EXPECT_EQ(FocusedField(control), 4);
    QTest::keyClick(control->Field(4), Qt::Key_Left);
    EXPECT_EQ(FocusedField(control), 3);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(IpAddrCtlTest, TextInAndOut)
{
    CIPAddrCtl *control = Make(CIPAddrCtl::IPS_HOST);
    // Three parts fill fields 1, 2 and 4 and leave field 3 as 0, as the checks below show.
    control->SetText("1.2.3");
    EXPECT_EQ(control->Field(1)->text(), QStringLiteral("1"));
    EXPECT_EQ(control->Field(2)->text(), QStringLiteral("2"));
    EXPECT_EQ(control->Field(3)->text(), QStringLiteral("0"));
    EXPECT_EQ(control->Field(4)->text(), QStringLiteral("3"));
    control->SetText("");
    EXPECT_EQ(control->GetText(), "");
    // Once the first field is set, empty middle fields are written as 0, so 10 and 5 give
    // 10.0.0.5.
    control->Field(1)->setText(QStringLiteral("10"));
    control->Field(4)->setText(QStringLiteral("5"));
    EXPECT_EQ(control->GetText(), "10.0.0.5");
    control->SetText("");
    control->Field(3)->setText(QStringLiteral("7"));
    EXPECT_EQ(control->GetText(), "..7."); // first field empty: as typed

    // A value above 255 is shown as given, so validation refuses it.
    control->SetText("300.1.1.1");
    EXPECT_EQ(control->Field(1)->text(), QStringLiteral("300"));
    // Validate lowers the out-of-range 300 to 223, the top of the host range, and reports it once.
    EXPECT_FALSE(control->Validate());
    EXPECT_EQ(control->Field(1)->text(), QStringLiteral("223"));
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(m_boxes->shown[0].text, "300 is not a valid entry. Please specify a value between 1 and 223.");
    control->SetText("10.0.0.138");
    EXPECT_TRUE(control->Validate());
}

TEST_F(IpAddrCtlTest, BlankAllowedFieldsValidateEmptyButNotHalfFilled)
{
    // With IPS_BLANK an all-empty control passes. Once one field is filled, the empty fourth field
    // counts as 0: it is refused against 1 to 254, set to 1 and given focus.
    CIPAddrCtl *control = Make(CIPAddrCtl::IPS_HOST | CIPAddrCtl::IPS_BLANK);
    EXPECT_TRUE(control->Validate());
    control->Field(1)->setText(QStringLiteral("10"));
    EXPECT_FALSE(control->Validate());
    EXPECT_EQ(control->Field(4)->text(), QStringLiteral("1"));
    EXPECT_EQ(FocusedField(control), 4);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(m_boxes->shown[0].text, "0 is not a valid entry. Please specify a value between 1 and 254.");
}

TEST_F(IpAddrCtlTest, ModeAndReadOnly)
{
    CIPAddrCtl *control = Make(0);
    // With style 0 the octet 128 passes. After SetMode(2) the same value is refused and raised to
    // 240, the lower end of the range in the mask case above.
    control->SetText("128.0.0.0");
    EXPECT_TRUE(control->Validate());
    control->SetMode(2);
    EXPECT_FALSE(control->Validate());
    EXPECT_EQ(control->Field(1)->text(), QStringLiteral("240"));
    // Read-only keeps the corrected 240 even when a key is typed into the focused field.
    control->SetReadOnly(true);
    control->setFocus();
    Type(control, "1");
    EXPECT_EQ(control->Field(1)->text(), QStringLiteral("240"));
}

TEST_F(IpAddrCtlTest, ReportsFocusAndChangeLikeAnEditControl)
{
    CIPAddrCtl *control = Make(CIPAddrCtl::IPS_HOST);
    // Each notification carries the control id and a code; the spy records both.
    QSignalSpy spy(control, &CIPAddrCtl::notification);
    // Focus starts on m_before, so moving it to the control is a real focus-in.
    m_before->setFocus();
    control->setFocus();
    Type(control, "10");
    // Each of the two digits gives one change code. The dot only moves focus to field 2, and moves
    // between the control's own fields report nothing.
    Type(control, ".");
    m_after->setFocus();
    std::vector<int> codes;
    for (const auto &args : spy) {
        EXPECT_EQ(args.at(0).toInt(), 1050);
        codes.push_back(args.at(1).toInt());
    }
    // Moving between its own fields reports nothing.
    EXPECT_EQ(codes, (std::vector<int>{CIPAddrCtl::IPN_SETFOCUS, CIPAddrCtl::IPN_CHANGE, CIPAddrCtl::IPN_CHANGE,
                                       CIPAddrCtl::IPN_KILLFOCUS}));
}

TEST_F(IpAddrCtlTest, TabEnterAndEscapeReachTheDialogs)
{
    CIPAddrCtl *control = Make(CIPAddrCtl::IPS_HOST);
    control->setFocus();
    Type(control, "10");
    // Tab leaves the control from whichever field has focus and lands on m_after, the next widget
    // in the page.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_TRUE(m_after->hasFocus());
    control->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_TRUE(m_before->hasFocus());

    QSignalSpy clicked(m_ok, &QPushButton::clicked);
    control->setFocus();
    // Return pressed inside a field must reach the outer dialog's default button.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(clicked.count(), 1);

    QSignalSpy rejected(m_outerHolder.get(), &QDialog::rejected);
    control->setFocus();
    // Escape must reach the outer dialog and reject it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(rejected.count(), 1);
}

TEST(IpAddrMessages, LocalizedTextsReplaceThePresetUnlessMissing)
{
    auto boxes = std::make_shared<RecordingBoxes>();
    SetMessageBoxService(boxes);
    // The range text has three %d slots: the value that was typed, then the low and high ends of
    // the range.
    AddLocalStrings(1031, {{11001, "%d ist kein gültiger Eintrag (%d bis %d)."}});
    SetCurrentLanguage(1031);
    // The language is made current before the message is chosen, so id 11001 resolves to the
    // string added just above.
    SetIPAddrRangeMessage(11001);
    SetIPAddrLoopbackMessage(64999); // missing: the preset stays
    // The control has no parent here; only its text and validation are used.
    CIPAddrCtl control(CIPAddrCtl::IPS_HOST, 7);
    control.SetText("0.1.1.1");
    EXPECT_FALSE(control.Validate());
    control.SetText("127.1.1.1");
    EXPECT_FALSE(control.Validate());
    // The boxes are posted, so events are pumped before the recorder is removed.
    QCoreApplication::processEvents();
    SetMessageBoxService(nullptr);
    SetCurrentLanguage(0);
    SetIPAddrRangeMessage(11001); // back to the English text for later tests
    ASSERT_EQ(boxes->shown.size(), 2u);
    EXPECT_EQ(boxes->shown[0].text, "0 ist kein gültiger Eintrag (1 bis 223).");
    // rfind from position 0 returns 0 only when the text starts with the preset loopback wording.
    EXPECT_EQ(boxes->shown[1].text.rfind("IP addresses starting with 127", 0), 0u);
}

} // namespace
