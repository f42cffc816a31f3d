#pragma once
// CTuvoSystrayDeviceIcon: the widget behind "Systray"/"show_icon". It shows
// the active device's state as the notification-area icon and tool tip and
// offers the tool's main menu there. A five-state machine decides whether
// the icon stands for one device, for none, or asks the user to pick one.
// Never shown itself: it parents the menus, the blink timer and the icon.
#include <QAction>
#include <QMenu>
#include <QTimer>
#include <QWidget>

#include "gui/common/tuvoguiplugin.h"

class CTuvoSystrayIcon;

// The parent of the save-file dialog: a minimized top-level window.
class CTuvoWriteLogDialog : public QWidget
{
    Q_OBJECT
public:
    CTuvoWriteLogDialog();
    QString fileName(const QString &rsStart);
};

class CTuvoSystrayDeviceIcon : public QWidget, public CTuvoWidget
{
    Q_OBJECT

public:
    enum State { Searching = 0, NoDevice = 1, DeviceActive = 2, ManualSelection = 3, NoDeviceSelected = 4 };
    Q_ENUM(State)
    enum Event { NoDeviceListed, OneDeviceListed, SeveralDevicesListed, ManualSelectionRequested };

    CTuvoSystrayDeviceIcon(const QString &rsId, CTuvoNguiItfc *pNgui);
    ~CTuvoSystrayDeviceIcon() override;

    State state() const { return m_eState; }
    // The next state of the table, or the same one with changed false ("-").
    static State next(State eState, Event eEvent, bool *pbChanged);
    CTuvoSystrayIcon *trayIcon() const { return m_pIcon; }
    QMenu *mainMenu() const { return m_pMainMenu; }
    QMenu *advancedMenu() const { return m_pAdvancedMenu; }
    QAction *statusItem() const { return m_pShowStatus; }
    QAction *selectItem() const { return m_pSelectDevice; }
    QAction *explorerItem() const { return m_pExplorer; }
    bool blinking() const { return m_BlinkTimer.isActive(); }
    // What a double click does now: "status", "select" or "" (nothing).
    QString doubleClickAction() const { return m_sDoubleClick; }
    static bool isBold(const QAction *pAction) { return pAction->font().weight() > QFont::Normal; }
    // The model text of a device type in the tool tip: "KR240" gives "240".
    static QString modelText(const QString &rsType);

public slots:
    void updateLock(const QString &rsValue);
    void updateSink(const QString &rsValue);
    void updateActiveDevice(const QString &rsValue);
    void updateDeviceList(const QString &rsValue);
    void updateSelection(const QString &rsValue);
    void updateUserLevel(const QString &rsValue);
    void timerEvent();
    void showStatus();
    void showStatusEx();
    void selectDevice();
    void showDiagnostics();
    void writeLog();
    void showProperties();
    void showHelp();
    void showAbout();
    void quit();
    void updateStatus(const QString &rsState);
    void updateFocus(const QString &rsValue);

private:
    using QWidget::timerEvent;
    CTuvoNguiDataElement *follow(const QString &rsName, const char *pszSlot);
    void transition(Event eEvent);
    void enterState();
    void setupActiveDevice();
    void setDoubleClick(const QString &rsAction);
    void setBold(QAction *pAction, bool bBold);

    QString m_sCurrentId;
    QString m_sType;
    QString m_sActiveId;
    CTuvoSystrayIcon *m_pIcon = nullptr;
    QMenu *m_pMainMenu;
    QMenu *m_pAdvancedMenu;
    QAction *m_pShowStatus;
    QAction *m_pSelectDevice;
    QAction *m_pExit;
    QAction *m_pExplorer = nullptr;
    QTimer m_BlinkTimer;
    CTuvoNguiDataElement *m_pLock = nullptr;
    CTuvoNguiDataElement *m_pSelection = nullptr;
    CTuvoNguiDataElement *m_pActive = nullptr;
    CTuvoNguiDataElement *m_pUserLevel = nullptr;
    CTuvoNguiDataElement *m_pDeviceState = nullptr;
    CTuvoNguiDataElement *m_pDeviceList = nullptr;
    CTuvoNguiDataElement *m_pSink = nullptr;
    CTuvoNguiDataElement *m_pSetFocus = nullptr;
    State m_eState = Searching;
    QString m_sDoubleClick;
};
