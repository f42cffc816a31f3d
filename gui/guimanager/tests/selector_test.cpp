// The device selector in-process, against the fake interface object.
#include <gtest/gtest.h>

#include <QDir>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "TuvoDc/TuvoDcFramework/tuvodcxmlinterface.h"
#include "gui/common/tests/fake_ngui.h"
#include "gui/guimanager/tuvodeviceincubator.h"
#include "ngui/tuvoguiitfc.h"
#include "gui/guimanager/tuvodeviceselector.h"
#include "tests/support/temp_root.h"

using gui_test::answer;
using gui_test::FakeNgui;

namespace {

// Core elements for a device are this prefix, its serial and a suffix. Every device the tests poll
// has the default type, so one prefix serves them all.
const QString s_sDc = QStringLiteral("Dc.KR240.");
// Suffixes of the elements polled in these tests: the LAN address, the PPP and IP addresses, the
// default connection service, the software version and the board name.
const QString s_sLan = QStringLiteral(".LANDevice.0.LANHostConfigManagement.LANDeviceIPAddress.0.LANDeviceIPAddress");
const QString s_sPpp = QStringLiteral(".WANDevice.WANConnectionDevice.0.WANPPPConnection.0.ExternalIPAddress");
const QString s_sIp = QStringLiteral(".WANDevice.WANConnectionDevice.0.WANIPConnection.0.ExternalIPAddress");
const QString s_sService = QStringLiteral(".Layer3Forwarding.DefaultConnectionService");
const QString s_sVersion = QStringLiteral(".DeviceInfo.SoftwareRelease");
const QString s_sBoard = QStringLiteral(".DeviceInfo.BoardName");

// Each test fills the fake first and then calls start, so the dialog's first reads see those
// values.
class SelectorTest : public ::testing::Test
{
protected:
    // The dialog is destroyed first, so it releases its elements while the fake still exists.
    ~SelectorTest() override { m_pDialog.reset(); }
    // The selector names a row from this Type element.
    void addDevice(const QString &rsSerial, const QString &rsType = "KR240")
    {
        m_Ngui.set("Gui.Device." + rsSerial + ".Type", rsType);
    }
    // "6" is the widget id, which gives the "Gui.Widget.6.*" element names checked below.
    void start() { m_pDialog = std::make_unique<CTuvoDeviceSelectorDialog>("6", &m_Ngui); }
    QTreeWidget *table() const { return m_pDialog->deviceTable(); }
    // Texts of the five columns (name, serial, address, version, board), or an empty list when row
    // i does not exist.
    QStringList row(int i) const
    {
        QStringList texts;
        if (QTreeWidgetItem *pItem = table()->topLevelItem(i))
            for (int c = 0; c < 5; ++c)
                texts << pItem->text(c);
        return texts;
    }
    QStringList serials() const
    {
        QStringList list;
        for (int i = 0; i < table()->topLevelItemCount(); ++i)
            list << table()->topLevelItem(i)->text(1);
        return list;
    }

    FakeNgui m_Ngui;
    std::unique_ptr<CTuvoDeviceSelectorDialog> m_pDialog;
};

TEST_F(SelectorTest, TheWindowAsLaidOut)
{
    start();
    EXPECT_EQ(m_pDialog->objectName(), "CTuvoDeviceSelectorDialog");
    EXPECT_EQ(m_pDialog->windowTitle(), "Select Device - Tuvo Assistant");
    EXPECT_EQ(m_pDialog->size(), QSize(469, 197));
    EXPECT_FALSE(m_pDialog->isModal());
    EXPECT_EQ(table()->headerItem()->text(1), "Serial #");
    EXPECT_EQ(table()->geometry(), QRect(QPoint(10, 30), QPoint(459, 149)));
    EXPECT_EQ(m_pDialog->okButton()->text(), "&Ok");
    EXPECT_FALSE(m_pDialog->okButton()->isEnabled());
    // Making the dialog writes its widget state.
    EXPECT_EQ(m_Ngui.value("Gui.Widget.6.State"), "widgetCreated");
}

TEST_F(SelectorTest, RowsFollowTheDeviceList)
{
    addDevice("CP0001");
    addDevice("CP0002", "KRUSB");
    m_Ngui.set("Gui.Device.List", makeDeviceListXml({"CP0001", "CP0002"}));
    start();
    // A column with no value shows "-".
    EXPECT_EQ(row(0), (QStringList{"Kestrel 240", "CP0001", "-", "-", "-"}));
    EXPECT_EQ(row(1), (QStringList{"Kestrel USB", "CP0002", "-", "-", "-"}));

    addDevice("CP0003", "KRUSBISDN");
    // A duplicate serial makes a single row, and CP0001, missing from the new list, loses its row.
    m_Ngui.set("Gui.Device.List", makeDeviceListXml({"CP0002", "CP0003", "CP0003"}));
    EXPECT_EQ(serials(), (QStringList{"CP0002", "CP0003"}));
    EXPECT_EQ(row(1).first(), "Kestrel SDN");
    // No reference may remain on an element of the removed row.
    EXPECT_EQ(m_Ngui.outsideRefs("Gui.Device.CP0001.State"), 0) << "a dropped row releases its elements";

    // A truncated list changes nothing. The next list holds only serials that fail the
    // usable-serial check (a dot, an empty text), so the table ends empty.
    m_Ngui.set("Gui.Device.List", "<device_list><device>CP0009");
    m_Ngui.set("Gui.Device.List", "<device_list><device>a.b</device><device></device></device_list>");
    EXPECT_EQ(serials(), QStringList{}) << "unusable serials make no rows";
    m_Ngui.set("Gui.Device.List", "not xml");
    EXPECT_EQ(serials(), QStringList{}) << "a list that does not parse changes nothing";
    m_Ngui.set("Gui.Device.List", makeDeviceListXml({"CP0004"}));
    // CP0004 has no Type element, so the type part of its name is "-".
    EXPECT_EQ(row(0), (QStringList{"Kestrel -", "CP0004", "-", "-", "-"})) << "no type";
}

TEST_F(SelectorTest, NamesFromTheType)
{
    const struct
    {
        const char *pszType;
        const char *pszName;
    } cases[] = {{"KR240", "Kestrel 240"}, {"KRUSB", "Kestrel USB"}, {"KRUSBISDN", "Kestrel SDN"},
                 {"KR260ab", "Kestrel 60ab"}, {"KRz", "Kestrel KRz"}, {"", "Kestrel "}};
    for (const auto &rCase : cases)
        EXPECT_EQ(CTuvoDeviceSelectorDevice::deviceName(rCase.pszType), rCase.pszName) << rCase.pszType;
}

TEST_F(SelectorTest, AddressVersionAndBoardWhileTheDeviceHasData)
{
    const QString sDevice = s_sDc + "CP0001";
    addDevice("CP0001");
    m_Ngui.set("Gui.Device.List", makeDeviceListXml({"CP0001"}));
    // The version answer exists before start, but no column is shown until the device has a state.
    m_Ngui.poll(sDevice + s_sVersion, answer("SoftwareRelease", "<b>4.2</b>"));
    start();
    EXPECT_EQ(row(0).mid(2), (QStringList{"-", "-", "-"})) << "no state yet";

    m_Ngui.set("Gui.Device.CP0001.State", "ppp_connected");
    // The version text is shown as the router sent it, and the address and board are not answered
    // yet.
    EXPECT_EQ(row(0).mid(2), (QStringList{"-", "<b>4.2</b>", "-"})) << "router text shows as it is";
    m_Ngui.poll(sDevice + s_sPpp, answer("ExternalIPAddress", "203.0.113.7"));
    m_Ngui.poll(sDevice + s_sBoard, answer("BoardName", "B-1"));
    EXPECT_EQ(row(0).mid(2), (QStringList{"203.0.113.7", "<b>4.2</b>", "B-1"}));
    // A fault answer puts the board column back to "-".
    m_Ngui.poll(sDevice + s_sBoard, CTuvoDcXMLInterfaceDefinitions::s_sFaultClient);
    EXPECT_EQ(row(0).at(4), "-") << "a fault answer";

    for (const char *pszState : {"password_protected", "not_connected"}) {
        // Each pass starts from "connected", so the next write is a real state change.
        m_Ngui.set("Gui.Device.CP0001.State", "connected");
        m_Ngui.set("Gui.Device.CP0001.State", pszState);
        EXPECT_EQ(row(0).mid(2), (QStringList{"-", "-", "-"})) << pszState;
        // In these states every polled element of the device must be released.
        for (const QString &rsSuffix : {s_sPpp, s_sVersion, s_sBoard, s_sService})
            EXPECT_EQ(m_Ngui.outsideRefs(sDevice + rsSuffix), 0) << pszState << rsSuffix.toStdString();
    }
    m_Ngui.set("Gui.Device.CP0001.State", "<unknown/>");
    EXPECT_EQ(m_Ngui.outsideRefs(sDevice + s_sVersion), 0);

    m_Ngui.set("Gui.Device.CP0001.State", "disconnected");
    EXPECT_EQ(row(0).mid(2), (QStringList{"-", "<b>4.2</b>", "-"})) << "no address while disconnected";
    EXPECT_EQ(m_Ngui.outsideRefs(sDevice + s_sPpp), 0);
    // Repeating "disconnected" must leave exactly one reference on the version element.
    m_Ngui.set("Gui.Device.CP0001.State", "disconnected");
    EXPECT_EQ(m_Ngui.outsideRefs(sDevice + s_sVersion), 1) << "a state that comes again holds nothing twice";

    // Destroying the dialog releases every element it followed and writes the widget's destroyed
    // state.
    m_pDialog.reset();
    for (const QString &rsName : {sDevice + s_sVersion, sDevice + s_sBoard, QString("Gui.Device.CP0001.State"),
                                  QString("Gui.Device.List"), QString("Gui.Widget.6.State")})
        EXPECT_EQ(m_Ngui.outsideRefs(rsName), 0) << rsName.toStdString();
    EXPECT_EQ(m_Ngui.value("Gui.Widget.6.State"), "widgetDestroyed");
}

TEST_F(SelectorTest, TheAddressComesFromPppIpOrTheLan)
{
    // LAN device: the LAN address.
    addDevice("CPLAN");
    // An interface of "LAN" makes the selector read the LAN address.
    m_Ngui.set("Gui.Device.CPLAN.Itfc", "LAN");
    m_Ngui.poll(s_sDc + "CPLAN" + s_sLan, answer("LANDeviceIPAddress", "192.0.2.1"));
    // The service names the IP connection while the PPP address is unknown.
    addDevice("CPIP");
    // No PPP address is polled for CPIP, so the service naming the IP connection selects the IP
    // address.
    m_Ngui.poll(s_sDc + "CPIP" + s_sService,
                answer("DefaultConnectionService", "WANDevice.WANConnectionDevice.0.WANIPConnection.0"));
    m_Ngui.poll(s_sDc + "CPIP" + s_sIp, answer("ExternalIPAddress", "198.51.100.9"));
    // The service comes later; the PPP address answers the fault: the IP address.
    addDevice("CPLATE");
    m_Ngui.set("Gui.Device.List", makeDeviceListXml({"CPLAN", "CPIP", "CPLATE"}));
    start();
    for (const char *pszSerial : {"CPLAN", "CPIP", "CPLATE"})
        m_Ngui.set(QString("Gui.Device.%1.State").arg(pszSerial), "connected");
    EXPECT_EQ(row(0).at(2), "192.0.2.1");
    EXPECT_EQ(row(1).at(2), "198.51.100.9");
    EXPECT_EQ(row(2).at(2), "-");
    // Even with the IP address known and PPP answering a fault, the address waits for the service.
    m_Ngui.poll(s_sDc + "CPLATE" + s_sIp, answer("ExternalIPAddress", "203.0.113.3"));
    m_Ngui.poll(s_sDc + "CPLATE" + s_sPpp, CTuvoDcXMLInterfaceDefinitions::s_sFaultClient);
    EXPECT_EQ(row(2).at(2), "-");
    m_Ngui.poll(s_sDc + "CPLATE" + s_sService, answer("DefaultConnectionService", "WANIPConnection"));
    EXPECT_EQ(row(2).at(2), "203.0.113.3");

    // The service comes before any address: the address shows when it comes.
    addDevice("CPNEW");
    m_Ngui.set("Gui.Device.List", makeDeviceListXml({"CPLAN", "CPIP", "CPLATE", "CPNEW"}));
    m_Ngui.set("Gui.Device.CPNEW.State", "connected");
    // When the service arrives first, the address column stays "-" until the address itself
    // arrives.
    m_Ngui.poll(s_sDc + "CPNEW" + s_sService, answer("DefaultConnectionService", "WANDevice.WANIPConnection.0"));
    EXPECT_EQ(row(3).at(2), "-");
    m_Ngui.poll(s_sDc + "CPNEW" + s_sIp, answer("ExternalIPAddress", "203.0.113.4"));
    EXPECT_EQ(row(3).at(2), "203.0.113.4");
}

TEST_F(SelectorTest, OkOnlyWithARowAndItMakesTheDeviceActive)
{
    addDevice("CP0001");
    addDevice("CP0002");
    m_Ngui.set("Gui.Device.List", makeDeviceListXml({"CP0001", "CP0002"}));
    m_Ngui.set("Gui.Device.Selection", "auto");
    start();
    // Rows alone select nothing, so Return must write no active device.
    EXPECT_FALSE(m_pDialog->okButton()->isEnabled()) << "rows alone choose nothing";
    QTest::keyClick(m_pDialog.get(), Qt::Key_Return);
    EXPECT_TRUE(m_Ngui.writesTo("Gui.Device.Active").empty());

    m_pDialog->setDevice(table()->topLevelItem(1));
    EXPECT_TRUE(m_pDialog->okButton()->isEnabled());
    EXPECT_TRUE(table()->topLevelItem(1)->isSelected());
    // The chosen row leaves the list, and clearing the current item must disable Ok.
    m_Ngui.set("Gui.Device.List", makeDeviceListXml({"CP0001"}));
    table()->setCurrentItem(nullptr);
    EXPECT_FALSE(m_pDialog->okButton()->isEnabled()) << "the chosen row is gone";

    table()->setCurrentItem(table()->topLevelItem(0));
    EXPECT_TRUE(m_pDialog->okButton()->isEnabled()) << "a change of the current row chooses";
    // Ok writes the active serial and switches the selection from "auto" to "man". It also asks
    // for a Status widget whose sink is the dialog's, and asks to destroy widget 6.
    m_pDialog->okButton()->click();
    EXPECT_EQ(m_Ngui.writesTo("Gui.Device.Active"), std::vector<QString>{"CP0001"});
    EXPECT_EQ(m_Ngui.writesTo("Gui.Device.Selection"), (std::vector<QString>{"auto", "man"}));
    EXPECT_EQ(m_Ngui.writesTo("Ngui.Gui.Widget.Create"),
              std::vector<QString>{m_Ngui.createXml("Status", "show_status", "Gui.Widget.6.Sink")});
    EXPECT_EQ(m_Ngui.writesTo("Ngui.Gui.Widget.Destroy"), std::vector<QString>{m_Ngui.destroyXml("6", "")});
}

TEST_F(SelectorTest, KeysAndTheCloseButton)
{
    addDevice("CP0001");
    m_Ngui.set("Gui.Device.List", makeDeviceListXml({"CP0001"}));
    // With Selection missing, accepting must write no selection.
    m_Ngui.setMissing("Gui.Device.Selection");
    start();
    QTest::keyClick(m_pDialog.get(), Qt::Key_F1);
    EXPECT_EQ(m_Ngui.writesTo("Gui.Help.DisplayContext"),
              std::vector<QString>{"<help><topic>selectdevdlg</topic></help>"});
    // Each cancel, by Escape or by closing the window, writes its own destroy request.
    QTest::keyClick(m_pDialog.get(), Qt::Key_Escape);
    EXPECT_EQ(m_Ngui.writesTo("Ngui.Gui.Widget.Destroy").size(), 1u);
    m_pDialog->close();
    EXPECT_EQ(m_Ngui.writesTo("Ngui.Gui.Widget.Destroy").size(), 2u) << "closing the window cancels";

    // The row is made current without being selected, so the Space check sees a real change.
    table()->setCurrentItem(table()->topLevelItem(0), 0, QItemSelectionModel::NoUpdate);
    table()->topLevelItem(0)->setSelected(false);
    QTest::keyClick(table(), Qt::Key_Space);
    EXPECT_TRUE(table()->topLevelItem(0)->isSelected()) << "Space chooses the current row";
    // Enter accepts like Ok: a third destroy request, and an active device written.
    QTest::keyClick(m_pDialog.get(), Qt::Key_Enter);
    EXPECT_EQ(m_Ngui.writesTo("Gui.Device.Active"), std::vector<QString>{"CP0001"});
    EXPECT_TRUE(m_Ngui.writesTo("Gui.Device.Selection").empty());
    EXPECT_EQ(m_Ngui.writesTo("Ngui.Gui.Widget.Destroy").size(), 3u);
}

TEST_F(SelectorTest, Screenshot)
{
    addDevice("CP0123ABCD");
    addDevice("CP0456EFGH", "KRUSB");
    m_Ngui.set("Gui.Device.List", makeDeviceListXml({"CP0123ABCD", "CP0456EFGH"}));
    m_Ngui.poll(s_sDc + "CP0123ABCD" + s_sPpp, answer("ExternalIPAddress", "203.0.113.7"));
    m_Ngui.poll(s_sDc + "CP0123ABCD" + s_sVersion, answer("SoftwareRelease", "4.2.0"));
    m_Ngui.poll(s_sDc + "CP0123ABCD" + s_sBoard, answer("BoardName", "KR240-B"));
    start();
    m_Ngui.set("Gui.Device.CP0123ABCD.State", "ppp_connected");
    m_pDialog->setDevice(table()->topLevelItem(0));
    m_pDialog->show();
    // The directory is made first, so save does not fail for lack of it.
    QDir().mkpath(kestrel_test::binDir() + "/../screenshots/gui_report_test");
    EXPECT_TRUE(m_pDialog->grab().save(kestrel_test::binDir() + "/../screenshots/gui_report_test/device_selector.png"));
}

} // namespace

namespace {

TEST(GuiManModuleRows, OneSelectorAndOneLoggerAtATime)
{
    // The whole guimanager module is loaded through the interface, as the host program does.
    gui_test::GuiModule module(GUIMANAGER_MODULE);
    ASSERT_TRUE(module.ok()) << module.errorString().toStdString();
    FakeNgui ngui;
    CTuvoGuiItfc *pItfc = module.instance();
    pItfc->setNgui(&ngui);
    EXPECT_TRUE(pItfc->createWidget("1", "Log", ""));
    // A second Log widget is refused, and the single logger writes Logging once.
    EXPECT_FALSE(pItfc->createWidget("2", "Log", ""));
    EXPECT_EQ(ngui.writesTo("Gui.Log.Logging"), std::vector<QString>{"FALSE"});

    EXPECT_TRUE(pItfc->createWidget("3", "DeviceSelector", ""));
    QWidget *pSelector = gui_test::topLevelWidget("CTuvoDeviceSelectorDialog");
    ASSERT_NE(pSelector, nullptr);
    EXPECT_TRUE(pSelector->isVisible());
    pSelector->hide();
    // A second selector is refused, and the hidden one is shown again instead.
    EXPECT_FALSE(pItfc->createWidget("4", "DeviceSelector", "")) << "the one there is shown instead";
    EXPECT_TRUE(pSelector->isVisible());
    EXPECT_TRUE(pItfc->destroyWidget("3"));
    EXPECT_EQ(ngui.value("Gui.Widget.3.State"), "widgetDestroyed");
    EXPECT_TRUE(pItfc->createWidget("5", "DeviceSelector", ""));
    // Destroying the instance destroys the widgets still open and releases their elements.
    module.destroyInstance();
    EXPECT_EQ(ngui.value("Gui.Widget.1.State"), "widgetDestroyed");
    EXPECT_EQ(ngui.value("Gui.Widget.5.State"), "widgetDestroyed");
    EXPECT_EQ(ngui.outsideRefs("Gui.Log.FileName"), 0);
    EXPECT_EQ(ngui.outsideRefs("Gui.Device.List"), 0);
    EXPECT_TRUE(module.unload());
}

} // namespace
