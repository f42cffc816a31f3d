/*
 * Resolves a tray picture name to a file and loads it. A name without suffix gets ".png". The
 * folder Customisation/Images under the current directory is searched first, then the built-in
 * resource folder, with names compared without case. An empty path gives a null pixmap or icon.
 */
#include "gui/systray/tuvosystrayimages.h"

#include <QDir>
#include <QFileInfo>

// The pictures are in this static library: make sure they are linked and registered.
static void initSystrayResources()
{
    Q_INIT_RESOURCE(tuvosystray);
}

namespace {
QString findIn(const QString &rsFolder, const QString &rsFile)
{
    const QDir dir(rsFolder);
    // Returns the first entry that matches without case; a missing folder lists nothing and gives
    // an empty text.
    for (const QString &rsEntry : dir.entryList(QDir::Files))
        if (rsEntry.compare(rsFile, Qt::CaseInsensitive) == 0)
            return dir.filePath(rsEntry);
    return QString();
}
} // namespace

QString findSystrayImage(const QString &rsName)
{
    // The static makes resource registration run once, before the first lookup.
    static const bool s_bResources = (initSystrayResources(), true);
    Q_UNUSED(s_bResources)
    const QString sFile = QFileInfo(rsName).suffix().isEmpty() ? rsName + QStringLiteral(".png") : rsName;
    const QString sCustom = findIn(QDir::current().filePath(QStringLiteral("Customisation/Images")), sFile);
    if (!sCustom.isEmpty())
        return sCustom;
    return findIn(QStringLiteral(":/tuvosystray/images"), sFile);
}

QPixmap loadSystrayPixmap(const QString &rsName)
{
    const QString sPath = findSystrayImage(rsName);
    return sPath.isEmpty() ? QPixmap() : QPixmap(sPath);
}

QIcon loadTrayIcon(const QString &rsName)
{
    const QString sPath = findSystrayImage(rsName);
    return sPath.isEmpty() ? QIcon() : QIcon(sPath);
}
