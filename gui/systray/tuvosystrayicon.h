#pragma once
// CTuvoSystrayIcon: the device state in the desktop's notification area, as
// an icon (by name, see tuvosystrayimages.h) with a tool tip and a menu.
// A left click emits clicked, a double click doubleClicked, the right
// button opens the menu. Hidden until show(); while hidden, setIcon and
// setToolTip only store. With no notification area the icon appears once
// one comes up, and again when it restarts.
#include <QObject>
#include <QPoint>
#include <QString>

#include <memory>

class QMenu;
class QSystemTrayIcon;

class CTuvoSystrayIcon : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString icon READ icon WRITE setIcon)
    Q_PROPERTY(QString toolTip READ toolTip WRITE setToolTip)

public:
    static constexpr int s_iMaxTipLength = 63;

    CTuvoSystrayIcon(const QString &rsIconName, const QString &rsToolTip, QMenu *pMenu, QObject *pParent = nullptr,
                     const char *pszName = nullptr);
    ~CTuvoSystrayIcon() override;

    QString icon() const { return m_sIconName; }
    QString toolTip() const { return m_sToolTip; }
    bool isShown() const { return m_pTray != nullptr; }
    // The toolkit's icon while shown (tests read its geometry).
    QSystemTrayIcon *trayIcon() const { return m_pTray.get(); }
    // What the notification area shows of a tool tip: at most 63 characters,
    // one line on Windows 95/98/Me; a text that could be taken for markup
    // is escaped, so device texts stay plain.
    static QString shownToolTip(const QString &rsToolTip, bool bWin9x);

public slots:
    void show();
    void hide();
    void setIcon(const QString &rsIconName);
    void setToolTip(const QString &rsToolTip);

signals:
    void clicked(const QPoint &rPos);
    void doubleClicked(const QPoint &rPos);

private:
    void apply();

    QMenu *m_pMenu;
    QString m_sIconName;
    QString m_sToolTip;
    std::unique_ptr<QSystemTrayIcon> m_pTray;
};
