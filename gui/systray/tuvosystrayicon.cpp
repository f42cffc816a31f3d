/*
 * Keeps an icon name, a tool tip and a menu, and creates the toolkit's QSystemTrayIcon only
 * between show() and hide(). show() builds the toolkit icon, connects its activation to the
 * clicked and doubleClicked signals and applies the stored values. setIcon and setToolTip always
 * store their value but pass it on only while the icon is shown. Tool tips go through shownToolTip
 * before display.
 */
#include "gui/systray/tuvosystrayicon.h"

#include <QCursor>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTextDocument>

#include "gui/common/tuvoosversion.h"
#include "gui/systray/tuvosystrayimages.h"

CTuvoSystrayIcon::CTuvoSystrayIcon(const QString &rsIconName, const QString &rsToolTip, QMenu *pMenu,
                                   QObject *pParent, const char *pszName)
    : QObject(pParent), m_pMenu(pMenu), m_sIconName(rsIconName), m_sToolTip(rsToolTip)
{
    if (pszName)
        setObjectName(QString::fromLatin1(pszName));
}

CTuvoSystrayIcon::~CTuvoSystrayIcon()
{
    // Removes the toolkit icon from the notification area before the object goes.
    hide();
}

// Example: a 70-character tip is cut to 63; with bWin9x, "a\nb" becomes "a / b". A null text stays
// null.
QString CTuvoSystrayIcon::shownToolTip(const QString &rsToolTip, bool bWin9x)
{
    if (rsToolTip.isNull())
        return QString();
    QString sTip = rsToolTip.left(s_iMaxTipLength);
    if (bWin9x)
        sTip.replace(QLatin1Char('\n'), QStringLiteral(" / "));
    // Text that could be read as markup is escaped and wrapped so its line breaks survive: "<b>x"
    // shows literally.
    if (Qt::mightBeRichText(sTip))
        sTip = QStringLiteral("<p style='white-space:pre'>") + sTip.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")) +
               QStringLiteral("</p>");
    return sTip;
}

void CTuvoSystrayIcon::show()
{
    // A second show() while shown does nothing.
    if (m_pTray)
        return;
    m_pTray = std::make_unique<QSystemTrayIcon>(this);
    if (m_pMenu)
        m_pTray->setContextMenu(m_pMenu);
    // Trigger and DoubleClick map to the two signals with the cursor position; other reasons emit
    // nothing.
    connect(m_pTray.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            emit clicked(QCursor::pos());
        else if (reason == QSystemTrayIcon::DoubleClick)
            emit doubleClicked(QCursor::pos());
    });
    apply();
    m_pTray->show();
}

void CTuvoSystrayIcon::hide()
{
    if (!m_pTray)
        return;
    m_pTray->hide();
    // Destroying the toolkit icon makes isShown() false, so a later show() builds a new one.
    m_pTray.reset();
}

void CTuvoSystrayIcon::apply()
{
    if (!m_pTray)
        return;
    m_pTray->setIcon(loadTrayIcon(m_sIconName));
    // The Windows version is checked anew each time the tip is applied.
    m_pTray->setToolTip(shownToolTip(m_sToolTip, CTuvoOsVersion().isWin9x()));
}

void CTuvoSystrayIcon::setIcon(const QString &rsIconName)
{
    m_sIconName = rsIconName;
    if (m_pTray)
        m_pTray->setIcon(loadTrayIcon(m_sIconName));
}

void CTuvoSystrayIcon::setToolTip(const QString &rsToolTip)
{
    m_sToolTip = rsToolTip;
    if (m_pTray)
        m_pTray->setToolTip(shownToolTip(m_sToolTip, CTuvoOsVersion().isWin9x()));
}
