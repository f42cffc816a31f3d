// The add-port dialog: which entries make its button usable, in add and
// set mode.
#include "app/portwiz/pages/formaddport.h"
#include "app/portwiz/pages/startup.h"
#include "app/portwiz/portmap/portmaps.h"
#include "lib/widgets/comwidgets/ipaddresscontrol.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Fixture that writes a two-application map (Web on TCP/80, Game on UDP/27015) into a temporary
// folder and sets the global host address the dialog shows as its default server.
class AddPortDialog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        QFile f(m_dir.filePath(QStringLiteral("m.xml")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Two applications plus the placeholder give the three combo items counted in the basic
        // test.
        f.write("<m><application name=\"Web\"><p value=\"80\" protocol=\"TCP\"/></application>"
                "<application name=\"Game\"><p value=\"27015\" protocol=\"UDP\"/></application></m>");
        f.close();
        m_maps = std::make_unique<CPortMaps>(f.fileName());
        // TearDown clears this again, so no later test sees this host.
        g_hostAddress = QStringLiteral("192.0.2.1");
    }
    void TearDown() override { g_hostAddress.clear(); }

    QTemporaryDir m_dir;
    std::unique_ptr<CPortMaps> m_maps;
};

TEST_F(AddPortDialog, AdvancedTabTakesOnlyPortsOneTo65535)
{
    CFormAddPortImpl dialog(nullptr, *m_maps, nullptr);
    EXPECT_EQ(dialog.edtServer2->text(), QStringLiteral("192.0.2.1")) << "this PC by default";
    dialog.TabWidget->setCurrentWidget(dialog.tabAdvanced);
    struct Case {
        const char *port;
        bool enabled;
    };
    // Empty text, zero, one above 65535 and a letter among digits must all keep the button off;
    // only the bounds 1 and 65535 turn it on.
    for (const Case &c : {Case{"", false}, Case{"0", false}, Case{"65536", false}, Case{"1", true},
                          Case{"65535", true}, Case{"8o", false}}) {
        dialog.edtPort->setText(QLatin1String(c.port));
        EXPECT_EQ(dialog.btnAdd->isEnabled(), c.enabled) << c.port;
    }
    // The port is still 65535 from the last case, so only the address decides here.
    dialog.edtServer2->setText(QStringLiteral("10..0.1"));
    EXPECT_FALSE(dialog.btnAdd->isEnabled()) << "an empty octet is no address";
    EXPECT_EQ(dialog.btnAdd->text(), QStringLiteral("&Add"));
}

TEST_F(AddPortDialog, BasicNeedsAnApplicationAndDefaultHostSets)
{
    CFormAddPortImpl dialog(nullptr, *m_maps, nullptr);
    EXPECT_EQ(dialog.cboApplication->count(), 3);
    EXPECT_EQ(dialog.cboApplication->itemText(0), QStringLiteral("<Select an application>"));
    EXPECT_FALSE(dialog.btnAdd->isEnabled());
    dialog.cboApplication->setCurrentIndex(1);
    EXPECT_TRUE(dialog.btnAdd->isEnabled());
    // A multicast address is refused as a server, so the button goes off.
    dialog.edtServer->setText(QStringLiteral("224.0.0.1"));
    EXPECT_FALSE(dialog.btnAdd->isEnabled());
    // The default-host tab relabels the button and judges only its own field, edtServer3, so the
    // bad edtServer above no longer counts.
    dialog.TabWidget->setCurrentWidget(dialog.tabDefInbServer);
    EXPECT_EQ(dialog.btnAdd->text(), QStringLiteral("&Set"));
    EXPECT_TRUE(dialog.btnAdd->isEnabled());
    dialog.edtServer3->setText(QStringLiteral("0.0.0.0"));
    EXPECT_FALSE(dialog.btnAdd->isEnabled());
}

TEST_F(AddPortDialog, SetModeOffersOneApplicationAndNeedsAValidHost)
{
    // Given one application name instead of a map, the dialog is in set mode: only that
    // application is offered and tabs 1 and 2 are off.
    CFormAddPortImpl dialog(nullptr, QStringLiteral("Web"), nullptr);
    EXPECT_EQ(dialog.mode(), CFormAddPortImpl::ModeSet);
    EXPECT_EQ(dialog.cboApplication->count(), 1);
    EXPECT_FALSE(dialog.TabWidget->isTabEnabled(1));
    EXPECT_FALSE(dialog.TabWidget->isTabEnabled(2));
    EXPECT_EQ(dialog.btnAdd->text(), QStringLiteral("&Set"));
    EXPECT_TRUE(dialog.btnAdd->isEnabled());
    dialog.edtServer->setText(QStringLiteral("10.0.0"));
    EXPECT_FALSE(dialog.btnAdd->isEnabled()) << "as on the other tabs: only a valid address";
}

} // namespace
