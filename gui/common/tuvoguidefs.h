/*
 * Every name here is a plain inline QString, built once per module at startup, so the plug-in code
 * compares and writes them as text: a misspelling fails only at run time, when a lookup or
 * comparison no longer matches. Derived names are built from a prefix declared above them, so each
 * prefix must stay above its users. Changing a prefix changes every name built from it, e.g.
 * "Gui.Log" + ".FileName" gives "Gui.Log.FileName". The plug-in helpers use these words to look up
 * elements, to compare what they read against s_sUnknownValue, and to write s_sTrue or s_sFalse
 * into "Gui.Lock".
 */
#pragma once
// The words the GUI plug-ins share with each other and with the main program:
// element names of the repositories, device and link states, model codes,
// user levels and the argument words of widget create requests. Every module
// compiles its own copy; the texts equal the main program's.
#include <QString>

namespace TuvoGui {
// The licence page the about dialog links to.
inline const QString s_sPhpLicenceUrl = QStringLiteral("https://www.php.net/license/3_01.txt");

// lockGui and unlockGui write these two words into "Gui.Lock"; the authentication thread reads
// Access until it sees one of them.
inline const QString s_sTrue = QStringLiteral("TRUE");
inline const QString s_sFalse = QStringLiteral("FALSE");
inline const QString s_sUnknownAccess = QStringLiteral("UnknownAccess");

inline const QString s_sLinkUp = QStringLiteral("Up");
inline const QString s_sLinkDown = QStringLiteral("Down");
inline const QString s_sLinkInitializing = QStringLiteral("Initializing");

inline const QString s_sWanIpConnection = QStringLiteral("WANIPConnection");
inline const QString s_sWanPppConnection = QStringLiteral("WANPPPConnection");

inline const QString s_sConnected = QStringLiteral("Connected");
inline const QString s_sDisconnected = QStringLiteral("Disconnected");
inline const QString s_sUnconfigured = QStringLiteral("Unconfigured");
inline const QString s_sConnecting = QStringLiteral("Connecting");

inline const QString s_sEoA = QStringLiteral("EoA");
inline const QString s_sIPoA = QStringLiteral("IPoA");
inline const QString s_sPPPoA = QStringLiteral("PPPoA");
inline const QString s_sPPPoE = QStringLiteral("PPPoE");

// makeDcPath maps any model beginning "KRU" to s_sKR120 and any beginning "KR2" or "KR3" to
// s_sKR240, so e.g. KRUSB260 and KR380 address data under those two names.
inline const QString s_sKR120 = QStringLiteral("KR120");
inline const QString s_sKRUSB = QStringLiteral("KRUSB");
inline const QString s_sKRUSBISDN = QStringLiteral("KRUSBISDN");
inline const QString s_sKRUSB260 = QStringLiteral("KRUSB260");
inline const QString s_sKR240 = QStringLiteral("KR240");
inline const QString s_sKR260 = QStringLiteral("KR260");
inline const QString s_sKR380 = QStringLiteral("KR380");

inline const QString s_sLocHost = QStringLiteral("LOC_HOST");
inline const QString s_sLocModem = QStringLiteral("LOC_MODEM");
inline const QString s_sLocIsp = QStringLiteral("LOC_ISP");
inline const QString s_sLocInternet = QStringLiteral("LOC_INTERNET");
inline const QString s_sLocNone = QStringLiteral("LOC_NONE");

inline const QString s_sStateNotConnected = QStringLiteral("not_connected");
inline const QString s_sStatePasswordProtected = QStringLiteral("password_protected");
inline const QString s_sStateDisconnected = QStringLiteral("disconnected");
inline const QString s_sStateConnected = QStringLiteral("connected");
inline const QString s_sStatePppDisconnected = QStringLiteral("ppp_disconnected");
inline const QString s_sStatePppConnected = QStringLiteral("ppp_connected");

inline const QString s_sUserLevelEU = QStringLiteral("EU");
inline const QString s_sUserLevelHD = QStringLiteral("HD");
inline const QString s_sUserLevelTEC = QStringLiteral("TEC");

inline const QString s_sSelectionAuto = QStringLiteral("auto");
inline const QString s_sSelectionMan = QStringLiteral("man");

// requestWidgetDestroy passes this as the second argument of destroyXml.
inline const QString s_sEmpty = QStringLiteral("");

// Argument words of a widget create request, matched as text.
inline const QString s_sShowIcon = QStringLiteral("show_icon");
inline const QString s_sShowAbout = QStringLiteral("show_about");
inline const QString s_sShowProperties = QStringLiteral("show_properties");
inline const QString s_sShowStatus = QStringLiteral("show_status");
inline const QString s_sShowSplash = QStringLiteral("show_splash");
inline const QString s_sShowPwd = QStringLiteral("show_pwd");
inline const QString s_sShowStatusBypass = QStringLiteral("show_status_bypass");
inline const QString s_sShowAll = QStringLiteral("show_all");
inline const QString s_sShowActive = QStringLiteral("show_active");

// Prefix of the four log names below, each of them "Gui.Log." plus a last part.
inline const QString s_sGuiLog = QStringLiteral("Gui.Log");
inline const QString s_sGuiLogSelftestResult = s_sGuiLog + QStringLiteral(".SelftestResult");
inline const QString s_sGuiLogUserInfo = s_sGuiLog + QStringLiteral(".UserInfo");
inline const QString s_sGuiLogFileName = s_sGuiLog + QStringLiteral(".FileName");
inline const QString s_sGuiLogLogging = s_sGuiLog + QStringLiteral(".Logging");
inline const QString s_sGuiDeviceActive = QStringLiteral("Gui.Device.Active");
inline const QString s_sGuiDeviceSelection = QStringLiteral("Gui.Device.Selection");
inline const QString s_sGuiUserLevel = QStringLiteral("Gui.UserLevel");
inline const QString s_sGuiDeviceList = QStringLiteral("Gui.Device.List");
// Written only when the module's lock count goes from 0 to 1 (s_sTrue) or from 1 to 0 (s_sFalse).
inline const QString s_sGuiLock = QStringLiteral("Gui.Lock");
inline const QString s_sGuiSetFocus = QStringLiteral("Gui.SetFocus");
inline const QString s_sGuiHelpDisplayContext = QStringLiteral("Gui.Help.DisplayContext");

// Ends with a dot on purpose: makeDcPath appends the model straight after it, e.g. ("KRUSB", "3",
// ".Status") gives "Dc.KR120.3.Status".
inline const QString s_sDc = QStringLiteral("Dc.");
inline const QString s_sDcHostDevice = QStringLiteral("Dc.HostDevice");
// Gives "Dc.HostDevice.Layer3InterfaceDevice.NumberOfEntries"; the first-address name below uses
// index 0 for both the interface and its address.
inline const QString s_sDcInterfaceCount = s_sDcHostDevice + QStringLiteral(".Layer3InterfaceDevice.NumberOfEntries");
inline const QString s_sDcFirstAddress =
    s_sDcHostDevice + QStringLiteral(".Layer3InterfaceDevice.0.IPAddress.0.IPAddress");

inline const QString s_sNguiVersionApplication = QStringLiteral("Ngui.Version.Application");
inline const QString s_sNguiGuiMapMap = QStringLiteral("Ngui.Gui.Map.Map");
inline const QString s_sNguiGuiWidgetList = QStringLiteral("Ngui.Gui.Widget.List");
// requestWidgetCreate and requestWidgetDestroy write the XML built by the interface object into
// these two elements; nothing happens when they do not exist.
inline const QString s_sNguiGuiWidgetCreate = QStringLiteral("Ngui.Gui.Widget.Create");
inline const QString s_sNguiGuiWidgetDestroy = QStringLiteral("Ngui.Gui.Widget.Destroy");
// requestExit writes its reason text here.
inline const QString s_sNguiExit = QStringLiteral("Ngui.Exit");
inline const QString s_sNguiDirApplication = QStringLiteral("Ngui.Dir.Application");
inline const QString s_sNguiLanguage = QStringLiteral("Ngui.Language");
inline const QString s_sNguiRestart = QStringLiteral("Ngui.Restart");

// prepareLogFile makes the log folder only when "Arg.0" reads something other than
// s_sUnknownValue. getArgValue adds the "Arg." prefix itself, so these full names are for direct
// reads.
inline const QString s_sArg0 = QStringLiteral("Arg.0");
inline const QString s_sArgLog = QStringLiteral("Arg.LOG");

inline const QString s_sSettings = QStringLiteral("Settings");
inline const QString s_sSettingsPollInterval = s_sSettings + QStringLiteral(".PollInterval");
inline const QString s_sSettingsBackgroundPollInterval = s_sSettings + QStringLiteral(".BackgroundPollInterval");
inline const QString s_sSettingsUserLevel = s_sSettings + QStringLiteral(".UserLevel");
inline const QString s_sSettingsRun = s_sSettings + QStringLiteral(".Run");
// Ends with a dot, so a key is appended to it.
inline const QString s_sSettingsPasswordList = s_sSettings + QStringLiteral(".PasswordList.");
inline const QString s_sSettingsDeletePasswordList = s_sSettings + QStringLiteral(".Delete.PasswordList");
inline const QString s_sSettingsDeleteRun = s_sSettings + QStringLiteral(".Delete.Run");

// Shared with the main program's own copy.
inline const QString s_sUnknownValue = QStringLiteral("<unknown/>");
// CTuvoWidget writes s_sWidgetCreated into "Gui.Widget.<id>.State" in its constructor and
// s_sWidgetDestroyed in its destructor.
inline const QString s_sWidgetCreated = QStringLiteral("widgetCreated");
inline const QString s_sWidgetOpened = QStringLiteral("widgetOpened");
inline const QString s_sWidgetClosed = QStringLiteral("widgetClosed");
inline const QString s_sWidgetDestroyed = QStringLiteral("widgetDestroyed");
inline const QString s_sSeparator = QStringLiteral("\t");
inline const QString s_sNoDll = QStringLiteral("NoDll");
inline const QString s_sNotCreated = QStringLiteral("NotCreated");
} // namespace TuvoGui
