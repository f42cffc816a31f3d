/*
 * Checks at start-up that the program can run: first the port-map file, loaded into g_portMaps and
 * retried with files the user picks, then an address of this PC stored in g_hostAddress. Each
 * failure shows a critical message and returns false. Two function-local function objects let
 * tests replace the file dialog and the source of the PC's network interfaces. Without them, a
 * QFileDialog and CIpMonitor::hostInfo are used. parseProgramOptions and firstUsableAddress are
 * pure helpers over the arguments and the interface list.
 */
#include "app/portwiz/pages/startup.h"

#include "app/portwiz/portmap/portmaps.h"
#include "lib/framework/application.h"
#include "lib/netcfg/iphostinfo.h"
#include "lib/netcfg/ipmonitor.h"

#include <QFileDialog>
#include <QMessageBox>

// Written only when an address is found, so an address found by an earlier check survives a later
// check that finds none.
QString g_hostAddress;

namespace {

OpenFileDialog &openFileDialog()
{
    static OpenFileDialog dialog;
    return dialog;
}

std::function<CIpHostInfo()> &hostInfoSource()
{
    static std::function<CIpHostInfo()> source;
    return source;
}

// The parent is not used; both dialogs open without one, in the root folder, and an empty string
// means nothing was chosen.
QString askForMapFile(QWidget *)
{
    const QString caption = QMessageBox::tr("Select a mapping file");
    const QString filter = QMessageBox::tr("Files (*.xml)");
    // A test's dialog, when set, answers instead of the real one.
    if (openFileDialog())
        return openFileDialog()(nullptr, caption, filter, QStringLiteral("/"));
    QFileDialog dialog(nullptr, caption, QStringLiteral("/"), filter);
    dialog.setObjectName(QStringLiteral("open file dialog"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}

bool loadPortMap(QWidget *parent)
{
    CApplication *app = CApplication::instance();
    // The file name comes from the configuration's "MapFile" resource, else the default name; it
    // is always looked for in the application directory.
    const QString name =
        app ? app->configuration().resource(QStringLiteral("MapFile"), CPortMaps::defaultFileName())
            : CPortMaps::defaultFileName();
    QString path = (app ? app->applicationDir() : QString()) + QLatin1Char('/') + name;
    delete g_portMaps;
    g_portMaps = new CPortMaps(path);
    // Each failure replaces g_portMaps with a new attempt, so after a successful load it holds the
    // loaded map.
    while (g_portMaps->getStatus() != CPortMaps::eMapLoaded) {
        const QString text =
            g_portMaps->getStatus() == CPortMaps::eMapNotOpened
                ? QMessageBox::tr("The NAT Manager can't start up because the application-to-port mapping file (%1) "
                                  "wasn't found in the current directory.\n\nDo you want to find the file yourself ?")
                : QMessageBox::tr("The NAT Manager can't start up because the application-to-port mapping file (%1) "
                                  "didn't load.\n\nDo you want to select another file ?");
        // Answering No, or closing the file dialog without a file, gives up and returns false.
        if (CApplication::messageBox(parent, text.arg(path), QMessageBox::Critical, QMessageBox::Yes, QMessageBox::No)
            != QMessageBox::Yes)
            return false;
        const QString chosen = askForMapFile(parent);
        if (chosen.isEmpty())
            return false;
        path = chosen;
        delete g_portMaps;
        g_portMaps = new CPortMaps(path);
    }
    Q_ASSERT(g_portMaps);
    return true;
}

} // namespace

void setOpenFileDialog(OpenFileDialog dialog) { openFileDialog() = std::move(dialog); }
void setHostInfoSource(std::function<CIpHostInfo()> source) { hostInfoSource() = std::move(source); }

ProgramOptions parseProgramOptions(const QStringList &arguments)
{
    ProgramOptions options;
    for (const QString &argument : arguments) {
        const QString lower = argument.toLower();
        // Only the prefix is compared in lower case; the value keeps its case, so "-F:Abc" gives
        // "Abc".
        if (lower.startsWith(QLatin1String("-f:")))
            options.finderOption = argument.mid(3);
        else if (lower.startsWith(QLatin1String("-guitest")))
            options.guiTest = true;
    }
    return options;
}

QString firstUsableAddress(CIpHostInfo &info)
{
    // Each interface is tested by its first address alone; a usable second address is not
    // considered.
    for (CIpInterface *iface = info.firstInterface(); iface; iface = info.nextInterface()) {
        const CIpAddress &first = iface->address(0);
        const QString text = first.isValid() ? first.toString() : QString();
        // Empty, unspecified and loopback addresses are skipped.
        if (!text.isEmpty() && text != QLatin1String("0.0.0.0") && text != QLatin1String("127.0.0.1"))
            return text;
    }
    return QString();
}

bool checkStartup(QWidget *parent, bool withMapFile)
{
    if (withMapFile && !loadPortMap(parent))
        return false;
    CIpHostInfo info;
    if (hostInfoSource()) {
        info = hostInfoSource()();
    } else {
        // A CIpMonitor exists while the static hostInfo is read.
        CIpMonitor monitor;
        info = CIpMonitor::hostInfo();
    }
    // No interface at all is reported apart from interfaces that only lack a usable address.
    if (info.interfaceCount() == 0) {
        CApplication::messageBox(
            parent,
            QMessageBox::tr("The NAT Manager can't continue because no network connection was found on your "
                            "computer.\nPlease make sure you have a network connection and that you have installed "
                            "the Internet Protocol (TCP/IP) on your computer and try again."),
            QMessageBox::Critical, QMessageBox::Ok);
        return false;
    }
    const QString address = firstUsableAddress(info);
    if (!address.isEmpty())
        g_hostAddress = address;
    if (g_hostAddress.isEmpty()) {
        CApplication::messageBox(
            parent,
            QMessageBox::tr("The NAT Manager can't continue because your computer doesn't have a valid IP address.\n"
                            "Please check your configuration or wait until a valid IP address is assigned "
                            "dynamically and try again."),
            QMessageBox::Critical, QMessageBox::Ok);
        return false;
    }
    return true;
}
