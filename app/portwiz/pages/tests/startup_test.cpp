// The start-up check: a missing or broken port map with the user's answers,
// and a PC without a usable address.
#include "app/portwiz/pages/startup.h"
#include "app/portwiz/portmap/portmaps.h"
#include "lib/framework/application.h"
#include "lib/netcfg/iphostinfo.h"
#include "lib/widgets/comwidgets/messagebox.h"
#include "tests/support/temp_root.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

// Builds host info with one interface per address, numbered from 1, each holding that one address.
CIpHostInfo hostWith(const QStringList &addresses)
{
    CIpHostInfo info;
    for (int i = 0; i < addresses.size(); ++i) {
        CIpInterface iface(quint32(i + 1));
        iface.addAddress(CIpAddress(addresses.at(i)));
        info.addInterface(iface);
    }
    return info;
}

class StartupTest : public kestrel_test::TempRootTest
{
protected:
    void SetUp() override
    {
        // Every message box is recorded instead of shown; queued answers are used in order, and Ok
        // once the queue is empty.
        CMessageBox::setHandler([this](CMessageBox &box) {
            texts << box.text();
            return answers.isEmpty() ? int(QMessageBox::Ok) : answers.takeFirst();
        });
        // By default the PC has one usable address, so the map tests get past the address check.
        setHostInfoSource([] { return hostWith({QStringLiteral("192.0.2.1/24")}); });
        // none.config is never written under the root.
        CApplication::instance()->configuration().load(m_root.filePath(QStringLiteral("none.config")), QString());
        // The program's folder has no port map of this name.
        CApplication::instance()->configuration().load(writeFile(QStringLiteral("c.config"),
                                                                 "<configuration><MapFile>missing-map.xml</MapFile>"
                                                                 "</configuration>"),
                                                       QString());
    }
    void TearDown() override
    {
        // These hooks are process-wide; resetting them keeps one test's fakes out of the next.
        CMessageBox::setHandler({});
        setOpenFileDialog({});
        setHostInfoSource({});
        g_hostAddress.clear();
    }
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        QFile f(m_root.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return f.fileName();
    }

    QStringList texts;
    QList<int> answers;
};

TEST_F(StartupTest, AMissingMapIsFoundWithTheUsersHelp)
{
    const QString good = writeFile(QStringLiteral("good.xml"),
                                   "<m><application name=\"Web\"><p value=\"80\" protocol=\"TCP\"/></application></m>");
    QString caption;
    // Caption, filter and starting folder are joined with '|' so one comparison checks all three;
    // the good map is returned as the user's choice.
    setOpenFileDialog([&](QWidget *, const QString &c, const QString &filter, const QString &folder) {
        caption = c + QLatin1Char('|') + filter + QLatin1Char('|') + folder;
        return good;
    });
    // Yes answers the not-found question and leads to the file dialog.
    answers << QMessageBox::Yes;
    ASSERT_TRUE(checkStartup(nullptr, true));
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts[0].contains(QStringLiteral("wasn't found in the current directory")));
    EXPECT_TRUE(texts[0].contains(QStringLiteral("missing-map.xml")));
    EXPECT_EQ(caption, QStringLiteral("Select a mapping file|Files (*.xml)|/"));
    ASSERT_NE(g_portMaps, nullptr);
    EXPECT_EQ(g_portMaps->applications(), QStringList{QStringLiteral("Web")});
    EXPECT_EQ(g_hostAddress, QStringLiteral("192.0.2.1"));
}

TEST_F(StartupTest, ABrokenMapAsksAgainAndNoEnds)
{
    const QString broken = writeFile(QStringLiteral("broken.xml"), "<m><application>");
    setOpenFileDialog([&](QWidget *, const QString &, const QString &, const QString &) { return broken; });
    // Yes opens the dialog, which returns the broken file; the load-failure message then gets No,
    // and the check returns false.
    answers << QMessageBox::Yes << QMessageBox::No;
    EXPECT_FALSE(checkStartup(nullptr, true));
    ASSERT_EQ(texts.size(), 2);
    EXPECT_TRUE(texts[1].contains(QStringLiteral("didn't load")));
    EXPECT_TRUE(texts[1].contains(broken));

    texts.clear();
    answers << QMessageBox::Yes;
    // An empty name from the dialog counts as cancel, so only the not-found message appears.
    setOpenFileDialog([](QWidget *, const QString &, const QString &, const QString &) { return QString(); });
    EXPECT_FALSE(checkStartup(nullptr, true)) << "a cancelled dialog ends";
    EXPECT_EQ(texts.size(), 1);
}

TEST_F(StartupTest, APcWithOnlyZeroAndLoopbackHasNoValidAddress)
{
    // A zero address and a loopback address do not count as valid; an empty host info instead
    // gives the no-connection message.
    setHostInfoSource([] { return hostWith({QStringLiteral("0.0.0.0"), QStringLiteral("127.0.0.1/8")}); });
    EXPECT_FALSE(checkStartup(nullptr, false));
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts[0].contains(QStringLiteral("doesn't have a valid IP address")));

    texts.clear();
    setHostInfoSource([] { return CIpHostInfo(); });
    EXPECT_FALSE(checkStartup(nullptr, false));
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts[0].contains(QStringLiteral("no network connection was found")));

    texts.clear();
    // Loopback comes first here, so the second address is chosen, with no message.
    setHostInfoSource([] { return hostWith({QStringLiteral("127.0.0.1/8"), QStringLiteral("198.51.100.4/24")}); });
    EXPECT_TRUE(checkStartup(nullptr, false));
    EXPECT_EQ(g_hostAddress, QStringLiteral("198.51.100.4"));
    EXPECT_TRUE(texts.isEmpty());
}

TEST(ProgramOptionsTest, LettersInAnyCaseAndTheLastFinderOptionCounts)
{
    // The first item is the program path; -f and -F both set the finder option and the later one
    // wins; -GuiTest matches in any case; -x is ignored.
    const ProgramOptions options = parseProgramOptions(
        {QStringLiteral("/opt/kestrel/portwiz"), QStringLiteral("-f:CP01"), QStringLiteral("-F:CP0123"),
         QStringLiteral("-GuiTest"), QStringLiteral("-x")});
    EXPECT_EQ(options.finderOption, QStringLiteral("CP0123"));
    EXPECT_TRUE(options.guiTest);
    EXPECT_FALSE(parseProgramOptions({QStringLiteral("portwiz")}).guiTest);
}

} // namespace
