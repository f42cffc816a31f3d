#pragma once
// CTuvoSplashDialog: the device search at start-up. It starts the device
// incubator and the tray icon, shows a picture with a progress bar while
// the data collector looks for devices, waits longer when the PC's only
// interface has no address yet, and at the end opens the status window,
// the device selector, or offers troubleshooting. With "b"/"background" it
// does the same without any window. The wait for the interface count and
// address is bounded (s_iInterfaceWaitMs), so the GUI lock always ends.
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>

#include "gui/common/tuvoguiplugin.h"

class CTuvoSplashDialog : public QDialog, public CTuvoWidget
{
    Q_OBJECT

public:
    static constexpr int s_iSteps = 28;
    static constexpr int s_iStepsWithoutAddress = 180;
    static constexpr int s_iFoundStep = 14;
    static constexpr int s_iTickMs = 500;
    // How long the search waits for the interface count and address.
    static int interfaceWaitMs();
    static void setInterfaceWaitMs(int iMs);

    CTuvoSplashDialog(const QString &rsId, CTuvoNguiItfc *pNgui);
    ~CTuvoSplashDialog() override;

    QProgressBar *bar() const { return m_pBar; }
    QLabel *addressLabel() const { return m_pAutoIPLabel; }
    bool ticking() const { return m_Timer.isActive(); }
    bool followsList() const { return m_bFollowsList; }
    bool ended() const { return m_bEnded; }

public slots:
    void updateDevices(const QString &rsXml);
    void timerEvent();
    void updateAutoIPAddress(const QString &rsValue);
    void updateInterfaceCount(const QString &rsValue);

protected:
    void keyPressEvent(QKeyEvent *pEvent) override;
    void closeEvent(QCloseEvent *pEvent) override;

private:
    using QDialog::timerEvent;
    bool background() const;
    void startSearch();
    void followList();
    void interfaceWaitOver();
    // Hidden, and the menu lock given back: the common part of both ends.
    void end();
    void finish();
    void closeQuietly();

    QProgressBar *m_pBar;
    QLabel *m_pSearchLabel;
    QLabel *m_pAutoIPLabel;
    QTimer m_Timer;
    QTimer m_InterfaceWait;
    CTuvoNguiDataElement *m_pInterfaceCount = nullptr;
    CTuvoNguiDataElement *m_pAddress = nullptr;
    CTuvoNguiDataElement *m_pList = nullptr;
    bool m_bFound = false;
    bool m_bSeveral = false;
    bool m_bFollowsList = false;
    bool m_bLocked = false;
    bool m_bEnded = false;
};
