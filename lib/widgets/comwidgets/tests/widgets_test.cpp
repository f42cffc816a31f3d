// The small widgets: address validation, input blocking, the password and
// language dialogs, and the message box handler that tests answer with.
#include "lib/framework/settings.h"
#include "lib/widgets/comwidgets/enterpassworddlg.h"
#include "lib/widgets/comwidgets/ipaddresscontrol.h"
#include "lib/widgets/comwidgets/languageselectiondlg.h"
#include "lib/widgets/comwidgets/messagebox.h"
#include "lib/widgets/comwidgets/widget.h"
#include "platform/protect/protect.h"
#include "tests/support/temp_root.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// One row of the validation table: the four allowances passed to validate (mask is always false
// here) and the expected answer.
struct AddressCase {
    const char *text;
    bool empty, broadcast, multicast, zero;
    bool valid;
};

class AddressValidation : public ::testing::TestWithParam<AddressCase>
{
};

// Goes through the member validate, which reads the line edit's own text.
TEST_P(AddressValidation, AcceptsWhatTheAllowancesSay)
{
    const AddressCase &c = GetParam();
    CIpAddressControl edit;
    edit.setText(QLatin1String(c.text));
    EXPECT_EQ(edit.validate(false, c.empty, c.broadcast, c.multicast, c.zero), c.valid) << c.text;
}

// The special addresses come in pairs, rejected without their allowance and accepted with it,
// while the malformed rows fail with every allowance off.
INSTANTIATE_TEST_SUITE_P(
    Table, AddressValidation,
    ::testing::Values(AddressCase{"10.0.0.138", false, false, false, false, true},
                      AddressCase{"10.0.0", false, false, false, false, false},
                      AddressCase{"10.0.0.256", false, false, false, false, false},
                      AddressCase{"10.0.0.1a", false, false, false, false, false},
                      AddressCase{"10..0.1", false, false, false, false, false},
                      AddressCase{"10.0.0.", false, false, false, false, false},
                      AddressCase{"1.2.3.4.5", false, false, false, false, false},
                      AddressCase{"255.255.255.255", false, false, false, false, false},
                      AddressCase{"255.255.255.255", false, true, false, false, true},
                      AddressCase{"224.0.0.1", false, false, false, false, false},
                      AddressCase{"224.0.0.1", false, false, true, false, true},
                      AddressCase{"0.0.0.0", false, false, false, false, false},
                      AddressCase{"0.0.0.0", false, false, false, true, true},
                      AddressCase{"", false, false, false, false, false},
                      AddressCase{"", true, false, false, false, true},
                      AddressCase{"192.0.2.1", false, false, false, false, true}));

TEST(AddressValidationMask, AcceptsOnlyContiguousMasks)
{
    EXPECT_TRUE(CIpAddressControl::validate(QStringLiteral("255.255.255.0"), true, false, false, false, false));
    EXPECT_FALSE(CIpAddressControl::validate(QStringLiteral("255.0.255.0"), true, false, false, false, false));
}

// Counts the mouse and key events that reach it.
class Counter : public QWidget
{
public:
    using QWidget::QWidget;
    // Public so the tests read the counts directly.
    int moves = 0, presses = 0, keys = 0;

protected:
    void mouseMoveEvent(QMouseEvent *) override { ++moves; }
    void mousePressEvent(QMouseEvent *) override { ++presses; }
    void keyPressEvent(QKeyEvent *) override { ++keys; }
};

template <typename Window>
void sendInput(Window &window, Counter *child)
{
    window.show();
    QTest::mouseMove(child, QPoint(5, 5));
    // Besides the simulated cursor move, a MouseMove is sent straight to the child; either way it
    // passes through the window's filter on the child.
    QMouseEvent move(QEvent::MouseMove, QPointF(6, 6), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(child, &move);
    QTest::mousePress(child, Qt::LeftButton);
    QTest::keyClick(child, Qt::Key_A);
}

TEST(InputBlocking, ADialogSwallowsMovesAWidgetLetsThemPass)
{
    CDialog dialog;
    // The counter is created before setEnabled(false), because setInputFilter only reaches the
    // children that exist at that call.
    auto *inDialog = new Counter(&dialog);
    inDialog->setMouseTracking(true);
    // CDialog::setEnabled hides QWidget::setEnabled, which is not virtual. Called on the CDialog
    // it blocks input; the same call through a QWidget pointer would grey the window instead.
    dialog.setEnabled(false);
    EXPECT_FALSE(dialog.isInputEnabled());
    EXPECT_TRUE(inDialog->isEnabled()) << "blocked, not greyed";
    sendInput(dialog, inDialog);
    EXPECT_EQ(inDialog->moves, 0);
    EXPECT_EQ(inDialog->presses, 0);
    EXPECT_EQ(inDialog->keys, 0);

    CWidget widget;
    auto *inWidget = new Counter(&widget);
    inWidget->setMouseTracking(true);
    widget.setEnabled(false);
    sendInput(widget, inWidget);
    // A CWidget lets mouse moves through; only presses and keys are swallowed.
    EXPECT_GT(inWidget->moves, 0);
    EXPECT_EQ(inWidget->presses, 0);
    EXPECT_EQ(inWidget->keys, 0);

    widget.setEnabled(true);
    // setEnabled(true) removed the filter, so a press arrives again.
    QTest::mousePress(inWidget, Qt::LeftButton);
    EXPECT_EQ(inWidget->presses, 1);
}

TEST(MessageBox, AHandlerAnswersWithoutShowing)
{
    QString seen;
    CMessageBox::setHandler([&](CMessageBox &box) {
        seen = box.windowTitle() + QLatin1Char('|') + box.text();
        // The box is never shown, because the handler takes exec's place.
        EXPECT_FALSE(box.isVisible());
        return int(QMessageBox::No);
    });
    CMessageBox box(QStringLiteral("NAT Manager"), QStringLiteral("Sure ?"), QMessageBox::Question, QMessageBox::Yes,
                    QMessageBox::No, 0);
    EXPECT_EQ(box.exec(), int(QMessageBox::No));
    EXPECT_EQ(seen, QStringLiteral("NAT Manager|Sure ?"));
    // The zero third button adds nothing, leaving Yes and No.
    EXPECT_EQ(box.buttons().size(), 2);
    // Clearing the handler makes later boxes show again.
    CMessageBox::setHandler({});
}

class PasswordDialog : public kestrel_test::TempRootTest
{
};

TEST_F(PasswordDialog, TypingEnablesOkAndNothingIsStoredWithoutATarget)
{
    CEnterPasswordDlg dlg;
    dlg.setTexts(QStringLiteral("Enter Kestrel password"), QStringLiteral("User name:"), QStringLiteral("Password:"),
                 QStringLiteral("Please enter user name and password."), QStringLiteral("CP0123ABCD"),
                 QStringLiteral("Kestrel:"), QString(), QStringLiteral("&Cancel"), QStringLiteral("&Ok"));
    dlg.setSaveOptionVisible(false);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Enter Kestrel password"));
    // OK is off before anything is typed and on once a user name is.
    EXPECT_FALSE(dlg.okButton()->isEnabled());
    dlg.show();
    QTest::keyClicks(dlg.editUser(), QStringLiteral("admin"));
    EXPECT_TRUE(dlg.okButton()->isEnabled());
    QTest::keyClicks(dlg.editPassword(), QStringLiteral("pw"));
    // Save is ticked although its option is hidden; with no target set, nothing is written, as the
    // last check shows.
    dlg.saveOption()->setChecked(true);
    QTest::mouseClick(dlg.okButton(), Qt::LeftButton);
    EXPECT_EQ(dlg.result(), int(QDialog::Accepted));
    EXPECT_EQ(dlg.userName(), QStringLiteral("admin"));
    EXPECT_EQ(dlg.password(), QStringLiteral("pw"));
    EXPECT_TRUE(CSettings().entryList(false, QStringLiteral("/passwords")).isEmpty());
}

TEST_F(PasswordDialog, ASavedPasswordIsSealedAndComesBack)
{
    // The entry the test expects: the target, then passwords, then the id given as the fifth text.
    const QString key = QStringLiteral("/Kestrel/PortWiz/passwords/CP1");
    {
        CEnterPasswordDlg dlg;
        dlg.target = QStringLiteral("/Kestrel/PortWiz");
        dlg.setTexts(QStringLiteral("c"), QStringLiteral("u"), QStringLiteral("p"), QStringLiteral("m"),
                     QStringLiteral("CP1"), QStringLiteral("Kestrel:"), QStringLiteral("save"), QStringLiteral("c"),
                     QStringLiteral("o"));
        dlg.show();
        dlg.editUser()->setText(QStringLiteral("admin"));
        dlg.editPassword()->setText(QStringLiteral("s3cret"));
        dlg.saveOption()->setChecked(true);
        // Called directly, as a click on OK would, to store the sealed entry.
        dlg.btnOK_clicked();
    }
    const QString stored = CSettings().readEntry(key);
    ASSERT_FALSE(stored.isEmpty());
    // The clear text must not appear in the stored value, and its base64-decoded bytes must be a
    // protected blob.
    EXPECT_FALSE(stored.contains(QStringLiteral("s3cret")));
    EXPECT_TRUE(isProtected(QByteArray::fromBase64(stored.toLatin1())));

    CEnterPasswordDlg again;
    again.target = QStringLiteral("/Kestrel/PortWiz");
    again.setTexts(QStringLiteral("c"), QStringLiteral("u"), QStringLiteral("p"), QStringLiteral("m"),
                   QStringLiteral("CP1"), QStringLiteral("Kestrel:"), QStringLiteral("save"), QStringLiteral("c"),
                   QStringLiteral("o"));
    again.show();
    // A second dialog with the same target and id reads the entry back when shown and ticks the
    // save option.
    EXPECT_EQ(again.userName(), QStringLiteral("admin"));
    EXPECT_EQ(again.password(), QStringLiteral("s3cret"));
    EXPECT_TRUE(again.saveOption()->isChecked());

    // A password with ":" splits into three parts: nothing is restored.
    QByteArray sealed;
    ASSERT_EQ(protectForUser("admin:a:b", &sealed), ProtectStatus::Ok);
    // Overwrites the good entry with a sealed value that splits into three parts at ":".
    CSettings().writeEntry(false, key, QString::fromLatin1(sealed.toBase64()));
    CEnterPasswordDlg third;
    third.target = QStringLiteral("/Kestrel/PortWiz");
    third.setTexts(QString(), QString(), QString(), QString(), QStringLiteral("CP1"), QStringLiteral("Kestrel:"),
                   QString(), QString(), QString());
    third.show();
    EXPECT_TRUE(third.userName().isEmpty());
    EXPECT_FALSE(third.saveOption()->isChecked());
}

TEST(LanguageDialog, PreselectsTheUsersLanguageOrEnglish)
{
    // Keeps the default locale so the end of the test restores it for later tests.
    const QLocale saved;
    // Dutch becomes the user's language, which neither of the first two lists contains.
    QLocale::setDefault(QLocale(QLocale::Dutch, QLocale::Netherlands));
    CLanguageSelectionDlg dlg;
    dlg.setLanguages({QStringLiteral("fr"), QStringLiteral("de")});
    EXPECT_EQ(dlg.languageList()->count(), 2);
    EXPECT_EQ(dlg.languageList()->currentIndex(), 0) << "no match, no English: the first entry";
    dlg.setLanguages({QStringLiteral("de"), QStringLiteral("en")});
    EXPECT_EQ(dlg.languageList()->currentText(), QStringLiteral("English"));
    dlg.setLanguages({QStringLiteral("de"), QStringLiteral("nl"), QStringLiteral("en")});
    // With Dutch in the list it wins over English and is shown under its own name.
    EXPECT_EQ(dlg.languageList()->currentText(), QStringLiteral("Nederlands"));
    dlg.languageList()->setCurrentIndex(0);
    // Index 0 is "de"; OK maps its shown name back to the code.
    dlg.btnOK_clicked();
    EXPECT_EQ(dlg.language(), QStringLiteral("de"));
    // With no name given, the constructor's default object name applies.
    EXPECT_EQ(dlg.objectName(), QStringLiteral("CLanguageSelectionDlg"));
    QLocale::setDefault(saved);
}

} // namespace
