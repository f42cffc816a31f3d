#pragma once
// The NAT manager's start-up check: the port-map file (with the user's help
// when it is missing or broken), then a usable address of this PC.
#include <QString>
#include <QStringList>

#include <functional>

class CIpHostInfo;
class QWidget;

// Loads the port map first when withMapFile is set (g_portMaps), then always
// looks for this PC's address (g_hostAddress). False (after a message) ends
// the program.
bool checkStartup(QWidget *parent, bool withMapFile);

// What the program's own options say: "-f:<text>" (the finder option; the
// last one counts) and "-guitest"; the letters of both in any case.
struct ProgramOptions {
    QString finderOption;
    bool guiTest = false;
};
ProgramOptions parseProgramOptions(const QStringList &arguments);

// The first address of the first interface that is not empty, 0.0.0.0 or
// 127.0.0.1; empty when none.
QString firstUsableAddress(CIpHostInfo &info);

// Seams for tests: the file dialog that asks for another port map, and the
// PC's network picture (by default read through a CIpMonitor).
using OpenFileDialog = std::function<QString(QWidget *parent, const QString &caption, const QString &filter,
                                             const QString &folder)>;
void setOpenFileDialog(OpenFileDialog dialog);
void setHostInfoSource(std::function<CIpHostInfo()> source);

// This PC's address as the start-up check found it; empty until then.
extern QString g_hostAddress;
