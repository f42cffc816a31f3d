// The address control on a real X server: drawn in its states, typed into
// with real key events, and saved as a screenshot.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFormLayout>
#include <QTest>

#include "setupwiz/app/ipaddrctl.h"
#include "setupwiz/util/localized.h"
#include "tests/support/xvfb.h"

using namespace setupwiz;

namespace {

// Records each message text and answers IDOK, so no box waits for a click; the test expects none.
class NoBoxes : public CMessageBoxService
{
public:
    int Show(const std::string &text, UINT, UINT) override
    {
        shown.push_back(text);
        return IDOK;
    }
    std::vector<std::string> shown;
};

TEST(IpAddrCtlOnX, DrawsItsStatesAndTakesTypedOctets)
{
    // The test runs only when the helper reports an X server of its own.
    if (!kestrel_test::hasXvfb())
        GTEST_SKIP() << "no X server of its own";
    auto boxes = std::make_shared<NoBoxes>();
    SetMessageBoxService(boxes);
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("IP address control"));
    auto *form = new QFormLayout(&dialog);
    auto add = [&](const char *label, unsigned style, const char *text) {
        // Control ids are 1000 plus the current row count, so the rows get 1000 through 1005.
        auto *control = new CIPAddrCtl(style, 1000 + form->rowCount(), &dialog);
        control->SetText(text);
        form->addRow(QString::fromLatin1(label), control);
        return control;
    };
    CIPAddrCtl *typed = add("IP address:", CIPAddrCtl::IPS_HOST, "");
    add("Subnet mask:", CIPAddrCtl::IPS_MASK, "255.255.255.0");
    add("DNS server:", CIPAddrCtl::IPS_HOST | CIPAddrCtl::IPS_BLANK, "");
    add("Read-only:", CIPAddrCtl::IPS_HOST, "203.0.113.1")->SetReadOnly(true);
    add("Disabled:", CIPAddrCtl::IPS_HOST, "198.51.100.7")->setEnabled(false);
    add("Too big:", CIPAddrCtl::IPS_HOST, "300.1.1.1");
    dialog.resize(360, 220);
    dialog.move(20, 20);
    dialog.show();
    dialog.activateWindow();
    // Waits up to ten seconds for activation, because key clicks go to the focus widget of the
    // active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog, 10000));

    typed->setFocus();
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("192"));
    // 192 fills field 1 and moves on by itself, and each dot after a shorter octet moves to the
    // next field, so 0., 2. and 138 complete 192.0.2.138.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("0."));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("2."));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("138"));
    EXPECT_EQ(typed->GetText(), "192.0.2.138");
    QCoreApplication::processEvents();
    // A valid address typed this way must raise no message box.
    EXPECT_TRUE(boxes->shown.empty());

    QTest::qWait(200); // let the window manager-less server draw
    const QString shot = kestrel_test::saveScreenshot(QStringLiteral("ipaddrctl"));
    // An empty path means no screenshot was saved.
    EXPECT_FALSE(shot.isEmpty());
    SetMessageBoxService(nullptr);
}

} // namespace
