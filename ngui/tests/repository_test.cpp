// Repositories and their elements: references, change signals, names and
// the computed defaults of "Ngui.", "Env." and "Arg.".
#include <QKeyEvent>
#include <QSignalSpy>

#include "ngui/tests/ngui_fixture.h"
#include "ngui/tuvonguirepository.h"
#include "platform/win32/win32.h"

namespace {

using ngui_test::NguiTest;

TEST_F(NguiTest, OneElementPerNameFreedWithItsLastReference)
{
    CTuvoNguiDataElement *pFirst = ngui()->findDataElement("Gui.Device.Active");
    CTuvoNguiDataElement *pSecond = ngui()->findDataElement("Gui.Device.Active");
    // Looking the same name up twice returns the same object with two references.
    ASSERT_EQ(pFirst, pSecond);
    EXPECT_EQ(pFirst->refCount(), 2);
    EXPECT_EQ(pFirst->getValue(), "<unknown/>");
    QPointer<CTuvoNguiDataElement> pWatch = pFirst;
    pFirst->release();
    // After the first release one reference is left, so the element survives even once deferred
    // deletions have run.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(pWatch.isNull());
    pSecond->release();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The last release frees it, but only once deferred deletions run.
    EXPECT_TRUE(pWatch.isNull());
    // A new one starts afresh.
    EXPECT_EQ(value("Gui.Device.Active"), "<unknown/>");
}

TEST_F(NguiTest, ReleasingAnElementWhoseNameRepeatsThePrefixFreesOnlyThatOne)
{
    // "Gui.Gui.X" is the element "Gui.X" of "Gui.", not "X".
    CTuvoNguiDataElement *pPlain = ngui()->findDataElement("Gui.X");
    CTuvoNguiDataElement *pDoubled = ngui()->findDataElement("Gui.Gui.X");
    ASSERT_NE(pPlain, pDoubled);
    EXPECT_EQ(pDoubled->getName(), "Gui.X");
    QPointer<CTuvoNguiDataElement> pPlainWatch = pPlain, pDoubledWatch = pDoubled;
    pDoubled->release();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(pDoubledWatch.isNull());
    ASSERT_FALSE(pPlainWatch.isNull()); // still held
    // Only the plain "Gui.X" is left in the repository, so the release removed the doubled element
    // by its full stored name rather than stripping the prefix a second time.
    EXPECT_EQ(ngui()->repository("Gui.")->elementCount(), 1);
    CTuvoNguiDataElement *pAgain = ngui()->findDataElement("Gui.X");
    EXPECT_EQ(pAgain, pPlain);
    pAgain->release();
    pPlain->release();
}

TEST_F(NguiTest, AnElementHeldElsewhereOutlivesItsRepository)
{
    CTuvoNguiDataElement *pElement = ngui()->findDataElement("Gui.Lock");
    ASSERT_NE(pElement, nullptr);
    pElement->setValue("TRUE");
    QPointer<CTuvoNguiDataElement> pWatch = pElement;
    // Destroying the run while a reference is still out leaves the element alive, holding the
    // value it had.
    CTuvoNguiNgui::destroyInstance();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(pWatch.isNull());
    EXPECT_EQ(pElement->getValue(), "TRUE");
    pElement->setValue("FALSE"); // still usable, nowhere stored
    pElement->release();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(pWatch.isNull());
}

TEST_F(NguiTest, PlainElementsSignalEveryWritePolledOnesOnlyChanges)
{
    CTuvoNguiDataElement *pPlain = ngui()->findDataElement("Gui.Log.Logging");
    QSignalSpy plainSpy(pPlain, &CTuvoNguiDataElement::value);
    pPlain->setValue("TRUE");
    // A plain element emits value on every write, even when the text is unchanged, so two equal
    // writes count twice.
    pPlain->setValue("TRUE");
    EXPECT_EQ(plainSpy.count(), 2);
    pPlain->release();

    CTuvoNguiDataElement *pPolled = ngui()->findDataElement("Dc.HostDevice.Static");
    ASSERT_NE(pPolled, nullptr);
    // A polled element holds no value until its source answers.
    EXPECT_FALSE(pPolled->hasValue());
    QSignalSpy polledSpy(pPolled, &CTuvoNguiDataElement::value);
    CTuvoNguiRepository *pDc = ngui()->repository("Dc.");
    pDc->updateValue("Dc.HostDevice.Static", "<answer>1</answer>");
    // Three updates give one signal: the repeat of the same answer, here named without the prefix,
    // and the update for an element no one holds add none.
    pDc->updateValue("HostDevice.Static", "<answer>1</answer>");
    pDc->updateValue("Dc.HostDevice.Other", "<answer>1</answer>"); // nobody holds it
    EXPECT_EQ(polledSpy.count(), 1);
    EXPECT_TRUE(pPolled->hasValue());
    // A different answer is a change and signals again.
    pDc->updateValue("Dc.HostDevice.Static", "<answer>2</answer>");
    EXPECT_EQ(polledSpy.count(), 2);
    // A write goes to the data source, not into the element.
    pPolled->setValue("x");
    // Because the write goes to the data source, neither the value nor the signal count moves.
    EXPECT_EQ(pPolled->getValue(), "<answer>2</answer>");
    EXPECT_EQ(polledSpy.count(), 2);
    pPolled->release();
}

TEST_F(NguiTest, ArgumentsByPositionBySwitchAndByDefault)
{
    // Positions count every word, so Arg.0 is the program and Arg.3 is "Diagnostics". A switch
    // takes the next word as its value unless that word is another switch or absent, which gives
    // "". A position past the end, an unknown switch and a long name that is not a switch all give
    // "<unknown/>". LOG and AAA were not given and yield their defaults.
    ngui({"/opt/tuvo", "-b", "-o", "Diagnostics", "-TEST", "-s"});
    const struct
    {
        const char *name, *value;
    } cases[] = {
        {"Arg.0", "/opt/tuvo"},
        {"Arg.3", "Diagnostics"},
        {"Arg.6", "<unknown/>"},
        {"Arg.b", ""},            // given without a value
        {"Arg.o", "Diagnostics"},
        {"Arg.TEST", ""},         // followed by another switch
        {"Arg.s", ""},
        {"Arg.background", "<unknown/>"},
        {"Arg.B", "<unknown/>"},  // switches are case-sensitive
        {"Arg.LOG", "log/tuvo_log.xml"},
        {"Arg.AAA", "plugin/tuvo_aaa_en.xml"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(value(c.name), c.value) << c.name;
}

TEST_F(NguiTest, ProgramValuesAndEnvironment)
{
    // Set before the first value() call creates the run.
    qputenv("KESTREL_NGUI_TEST_VARIABLE", "from the environment");
    const struct
    {
        QString name, value;
    } cases[] = {
        {"Ngui.Version.Application", "1.0.0.17"},
        {"Ngui.Version", "<unknown/>"},
        {"Ngui.VersionNgui.Ngui", "2.2.0.b"},
        {"Ngui.NrRepositories", "6"},
        {"Ngui.Dir.Application", programFolder()},
        {"Ngui.Dir.Nowhere", "<unknown/>"},
        {"Ngui.Language", "en"},
        {"Env.KESTREL_NGUI_TEST_VARIABLE", "from the environment"},
        {"Env.KESTREL_NGUI_NO_SUCH_VARIABLE", "<unknown/>"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(value(c.name), c.value) << c.name.toStdString();
    qunsetenv("KESTREL_NGUI_TEST_VARIABLE");
    // With the fixture's system language the English files load directly, so no lookup raises a
    // message.
    EXPECT_TRUE(m_Messages.isEmpty());
}

TEST_F(NguiTest, AMissingTranslationFallsBackToEnglishOnce)
{
    // A German system and no language set: German is missing beside the
    // program, English is there.
    CTuvoNguiNgui::setSystemLanguageForTesting(0x07);
    ngui();
    EXPECT_EQ(value("Ngui.Language"), "en");
    // Exactly one message is recorded, the fallback notice, and the language then reads "en".
    ASSERT_EQ(m_Messages.count(), 1);
    EXPECT_TRUE(m_Messages.value(0).startsWith("Tuvo Assistant was unable to load the proper language files."));
}

TEST_F(NguiTest, TheStoredLanguageComesFirst)
{
    {
        CTuvoNguiNgui *pNgui = ngui();
        CTuvoNguiDataElement *pLanguage = pNgui->findDataElement("Settings.Language");
        pLanguage->setValue("sv");
        pLanguage->release();
        // The stored "sv" must outlive this run so that the next run reads it from the settings.
        CTuvoNguiNgui::destroyInstance();
    }
    m_Messages.clear();
    // With another system language set, the one message and the "en" result show that the stored
    // "sv" was tried first, was missing, and fell back.
    CTuvoNguiNgui::setSystemLanguageForTesting(0x0C);
    ngui();
    EXPECT_EQ(m_Messages.count(), 1); // "sv" is missing
    EXPECT_EQ(value("Ngui.Language"), "en");
}

TEST_F(NguiTest, NoElementsAfterTheRepositoriesQuit)
{
    CTuvoNguiRepository *pGui = ngui()->repository("Gui.");
    // After quit, lookups through the run give null even for a name that normally resolves.
    pGui->quit();
    EXPECT_TRUE(pGui->quitRequested());
    EXPECT_EQ(ngui()->findDataElement("Gui.Lock"), nullptr);
}

} // namespace

namespace {

// Each append after the first starts a new line indented by four spaces. A line of 1000 characters
// is kept whole, while one of 20000 leaves only the indent, as the expected text shows.
TEST(NguiTextBufferTest, LinesAreIndentedAndOversizedLinesEmpty)
{
    CTuvoNguiTextBuffer buffer;
    buffer.append("%s: %d", "first", 1);
    const std::string sLong(1000, 'x'); // past the first scratch size
    buffer.append("%s", sLong.c_str());
    const std::string sHuge(20000, 'y'); // past the largest
    buffer.append("%s", sHuge.c_str());
    buffer.append("last");
    EXPECT_EQ(std::string(buffer.text()), "first: 1\n    " + sLong + "\n    \n    last");
}

TEST_F(NguiTest, ARepositoryDumpListsItsElementsAndChildren)
{
    // The element is held so the dump has one to list. Each dump line starts with the given
    // prefix, elements are numbered and shown without the repository prefix, and the child
    // repository "Delete." is nested two spaces deeper.
    CTuvoNguiDataElement *pPassword = ngui()->findDataElement("Settings.PasswordList.x");
    CTuvoNguiTextBuffer buffer;
    ngui()->repository("Settings.")->dump("> ", &buffer);
    const QString sDump = QString::fromUtf8(buffer.text());
    EXPECT_TRUE(sDump.contains("> Name:                Settings.")) << sDump.toStdString();
    EXPECT_TRUE(sDump.contains(">   1. [01] PasswordList.x")) << sDump.toStdString();
    EXPECT_TRUE(sDump.contains(">     Name:                Delete.")) << sDump.toStdString();
    // "Settings." is not polled and prints no "Polled:" line; "Dc." is polled and prints "Yes".
    EXPECT_FALSE(sDump.contains("Polled:"));
    pPassword->release();
    CTuvoNguiTextBuffer dcBuffer;
    ngui()->repository("Dc.")->dump("", &dcBuffer);
    EXPECT_TRUE(QString(dcBuffer.text()).contains("Polled:              Yes"));
}

} // namespace

namespace {

using ngui_test::NguiTest;

TEST_F(NguiTest, OnlyTheOutsideReachesTheRunThroughTheCloseWidget)
{
    CTuvoNguiCloseWidget *pClose = ngui()->closeWidget();
    EXPECT_EQ(pClose->windowTitle(), "TUVO Main Window");
    EXPECT_FALSE(pClose->isVisible());
    // Events sent by the program itself change nothing.
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    // A key event sent from inside the process leaves Gui.SetFocus unknown; only the external
    // calls below write to it.
    QCoreApplication::sendEvent(pClose, &key);
    EXPECT_EQ(value("Gui.SetFocus"), "<unknown/>");
    CTuvoNguiDataElement *pFocus = ngui()->findDataElement("Gui.SetFocus");
    // externalFocus and externalClose each write a fixed text, one to Gui.SetFocus and one to
    // Ngui.Exit.
    pClose->externalFocus(); // a second start
    EXPECT_EQ(pFocus->getValue(), "Received external focus event");
    pFocus->release();
    CTuvoNguiDataElement *pExit = ngui()->findDataElement("Ngui.Exit");
    pClose->externalClose(); // an installer
    EXPECT_EQ(pExit->getValue(), "Install exit request (probably).");
    pExit->release();
}

} // namespace

namespace {

using ngui_test::NguiTest;

TEST_F(NguiTest, OneInstancePerUser)
{
    auto pFirst = std::make_unique<CTuvoNguiSingleInstance>();
    EXPECT_EQ(pFirst->errorCode(), 0) << pFirst->errorString().toStdString();
    CTuvoNguiSingleInstance second;
    // While the first object exists, a second one reports error code 183 instead of 0.
    EXPECT_EQ(second.errorCode(), 183);
    // Destroying the first object lets a later one start with code 0.
    pFirst.reset();
    CTuvoNguiSingleInstance third;
    EXPECT_EQ(third.errorCode(), 0);
}

} // namespace
