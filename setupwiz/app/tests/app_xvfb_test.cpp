// The address control and the wizard frame on a real X server: drawn,
// typed into with real key events, and saved as screenshots.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFormLayout>
#include <QTest>

#include "setupwiz/app/ipaddrctl.h"
#include "setupwiz/util/localized.h"
#include "setupwiz/util/tests/message_boxes.h"
#include "tests/support/xvfb.h"

using namespace setupwiz;

namespace {

TEST(IpAddrCtlOnX, DrawsItsStatesAndTakesTypedOctets)
{
    // Without an X server of its own the test is skipped rather than failed, so the suite still
    // passes on machines that lack one.
    if (!kestrel_test::hasXvfb())
        GTEST_SKIP() << "no X server of its own";
    // Message boxes are recorded instead of shown, so the check after typing can tell that no
    // message was raised. The service is reset to null at the end of the test.
    auto boxes = std::make_shared<setupwiz_test::RecordingMessageBoxes>();
    SetMessageBoxService(boxes);
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("IP address control"));
    auto *form = new QFormLayout(&dialog);
    // Each control gets the id 1000 plus the rows already in the form, so the six controls get
    // 1000 to 1005 in the order they are added. The dialog is their parent, so they go with it.
    auto add = [&](const char *label, unsigned style, const char *text) {
        auto *control = new CIPAddrCtl(style, 1000 + form->rowCount(), &dialog);
        control->SetText(text);
        form->addRow(QString::fromLatin1(label), control);
        return control;
    };
    // Only this control receives key events; the rows below it are there so the screenshot shows
    // each style and state.
    CIPAddrCtl *typed = add("IP address:", CIPAddrCtl::IPS_HOST, "");
    add("Subnet mask:", CIPAddrCtl::IPS_MASK, "255.255.255.0");
    // The DNS row combines the host style with the blank flag and starts empty.
    add("DNS server:", CIPAddrCtl::IPS_HOST | CIPAddrCtl::IPS_BLANK, "");
    add("Read-only:", CIPAddrCtl::IPS_HOST, "203.0.113.1")->SetReadOnly(true);
    add("Disabled:", CIPAddrCtl::IPS_HOST, "198.51.100.7")->setEnabled(false);
    // The first octet, 300, is above 255, so the screenshot shows how the control draws text it
    // was given out of range.
    add("Too big:", CIPAddrCtl::IPS_HOST, "300.1.1.1");
    dialog.resize(360, 220);
    dialog.move(20, 20);
    dialog.show();
    dialog.activateWindow();
    // Key clicks reach only the focus widget of an active window, so the test fails here after 10
    // s rather than typing into nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog, 10000));

    typed->setFocus();
    // Each batch of keys goes to whatever widget has focus at that moment, not to `typed` itself,
    // so the keys follow focus if it moves between octets. Traced: "192" fills the first octet
    // without a dot, then "0.", "2." and "138" fill the rest, and the result is 192.0.2.138.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("192"));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("0."));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("2."));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("138"));
    EXPECT_EQ(typed->GetText(), "192.0.2.138");
    // Pending events are processed first, so a message box queued by the typing would be recorded
    // before the emptiness check.
    QCoreApplication::processEvents();
    EXPECT_TRUE(boxes->shown.empty());

    QTest::qWait(200); // let the window manager-less server draw
    // An empty path means the screenshot could not be saved.
    const QString shot = kestrel_test::saveScreenshot(QStringLiteral("ipaddrctl"));
    EXPECT_FALSE(shot.isEmpty());
    SetMessageBoxService(nullptr);
}

} // namespace

#include <QLabel>

#include "setupwiz/app/masterdlg.h"
#include "setupwiz/app/wizapp.h"
#include "setupwiz/util/registry.h"
#include "tests/support/temp_root.h"

namespace {

// A page with a header as the real pages have one.
class HeaderPage : public setupwiz::CWizardPage
{
public:
    // Template 9400 is registered with an empty builder in the test below; the page builds all of
    // its contents in OnInitDialog.
    HeaderPage(const char *title, const char *subtitle) : CWizardPage(9400), m_title(title), m_subtitle(subtitle) {}

protected:
    bool OnInitDialog() override
    {
        // The base initialisation runs first; then the page fixes its size at 500 by 312 and
        // places each label by absolute geometry.
        CWizardPage::OnInitDialog();
        setFixedSize(500, 312);
        auto *title = new QLabel(QString::fromLatin1(m_title), this);
        title->setFont(GetTitleFont());
        // The title and subtitle are shown as plain text, so their characters are never read as
        // rich text markup.
        title->setTextFormat(Qt::PlainText);
        title->setGeometry(16, 8, 460, 22);
        auto *subtitle = new QLabel(QString::fromLatin1(m_subtitle), this);
        subtitle->setTextFormat(Qt::PlainText);
        subtitle->setGeometry(32, 30, 440, 20);
        auto *body = new QLabel(QStringLiteral("Router address:"), this);
        body->setGeometry(32, 90, 120, 24);
        auto *address = new CIPAddrCtl(CIPAddrCtl::IPS_HOST, 1050, this);
        address->SetText("192.0.2.1");
        address->setGeometry(160, 90, 180, 24);
        return true;
    }

private:
    // These point at the string literals passed in by the test, which outlive the page.
    const char *m_title, *m_subtitle;
};

TEST(WizardFrameOnX, ShowsAPageWithItsHeaderAndTheButtons)
{
    if (!kestrel_test::hasXvfb())
        GTEST_SKIP() << "no X server of its own";
    // The application's directory is created under this temporary root.
    kestrel_test::TempRoot root;
    // English is set for the wizard's texts; the language is set back to 0 at the end of the test.
    SetCurrentLanguage(LANGID_ENGLISH);
    // An empty neutral-language template is registered for id 9400, so CWizardPage(9400) has a
    // template to create from.
    RegisterDialogTemplate(9400, LANGID_NEUTRAL, [](QDialog &) {});
    CWizApp app(root.filePath(QStringLiteral("setupwiz")).toStdString());
    CMasterDlg wizard(app);
    HeaderPage first("Router Address", "Enter the address the Kestrel shall have on your LAN.");
    HeaderPage second("Review", "Check the settings before they are applied.");
    wizard.AddPage(&first, kPageHostAddress);
    wizard.AddPage(&second, kPageReview);
    ASSERT_TRUE(wizard.Create(131, nullptr));
    wizard.move(10, 10);
    wizard.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&wizard, 10000));
    // A second start finds the window it may bring forward.
    setupwiz::CRegistry classes(HKEY_CURRENT_USER);
    ASSERT_TRUE(classes.OpenKey("SOFTWARE\\Kestrel\\Classes\\setupwiz.exe"));
    EXPECT_EQ(classes.GetDword("mainWindowHandle"), DWORD(wizard.winId()));
    QTest::qWait(200);
    EXPECT_FALSE(kestrel_test::saveScreenshot(QStringLiteral("wizard-first-page")).isEmpty());
    // Next moves from the first page to the second, which is also the last.
    wizard.OnNext();
    EXPECT_EQ(wizard.GetActivePage(), &second);
    QTest::qWait(200);
    EXPECT_FALSE(kestrel_test::saveScreenshot(QStringLiteral("wizard-last-page")).isEmpty());
    SetCurrentLanguage(0);
}

} // namespace
