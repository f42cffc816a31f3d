#pragma once
// CTuvoStatusDialog: the status window of the active device. The General
// tab shows the device state, line speeds, connection durations and byte
// counters; the Performance tab the throughput with a bar and a 56-second
// history each way. Everything comes from repository elements; a device
// that asks for a password hands over to the password window. Hidden key
// sequences typed into the window raise the session's user level.
#include <QDialog>
#include <QTimer>
#include <QVector>

#include "gui/common/tuvoguiplugin.h"
#include "gui/systray/tuvoratemeter.h"

class QLabel;
class QTabWidget;
class QPushButton;
class QGroupBox;
class QFrame;
class CTuvoHistoryPlot;
class CTuvoVerticalProgressBar;

// The "Dc." element suffixes the window reads. Module-wide: the connection
// service of the last device switches the counters to the PPP column.
struct CTuvoStatusPaths
{
    QString maxUpstream;
    QString maxDownstream;
    QString connectionService;
    QString pppUptime;
    QString dslUptime;
    QString modemInternetReceived;
    QString modemInternetSent;
    QString hostModemSent;
    QString hostModemReceived;

    static CTuvoStatusPaths &current();
    static CTuvoStatusPaths defaults();
    // Counters read from the PPP connection instead of the line.
    void usePppCounters(bool bPpp);
};

// The hidden key sequences as one table of 20 keys: technician at 0-4,
// help desk at 5-9, end user at 10-12, test window at 13-19. A setting
// replaces the built-in table.
QVector<int> parseHiddenKeys(const QString &rsText);
QString defaultHiddenKeys();

class CTuvoStatusDialog : public QDialog, public CTuvoWidget
{
    Q_OBJECT

public:
    CTuvoStatusDialog(const QString &rsId, CTuvoNguiItfc *pNgui);
    ~CTuvoStatusDialog() override;

    virtual void showWhenReady();

    // Read by the tests.
    bool ready() const { return m_bReady; }
    QString deviceState() const { return m_sDeviceState; }
    QString advancedId() const { return m_sAdvancedId; }
    bool performanceTicking() const { return m_PerformanceTimer.isActive(); }
    int keyCount() const { return m_iKeyCount; }
    QTabWidget *tabs() const { return m_pTabWidget; }
    CTuvoHistoryPlot *upstreamPlot() const { return m_pUpstreamPlot; }
    CTuvoHistoryPlot *downstreamPlot() const { return m_pDownstreamPlot; }
    // Both meters read this clock from now on.
    void setMeterClock(const CTuvoRateMeter::Clock &rClock);

public slots:
    void closeDialog();
    void openDiagnostics();
    void openHelp();
    void openAdvanced();
    void tabChanged(QWidget *pPage);
    void updateActiveDevice(const QString &rsId);
    void updateState(const QString &rsState);
    void updateConnectionService(const QString &rsValue);
    void updateDSLDuration(const QString &rsValue);
    void updatePPPDuration(const QString &rsValue);
    void updateMaxUpstream(const QString &rsValue);
    void updateMaxDownstream(const QString &rsValue);
    void updateHostModemSent(const QString &rsValue);
    void updateHostModemReceived(const QString &rsValue);
    void updateModemInternetSent(const QString &rsValue);
    void updateModemInternetReceived(const QString &rsValue);
    void updateUserLevel(const QString &rsValue);
    void updatePerformance();
    void updateFocus(const QString &rsValue);

protected:
    void keyPressEvent(QKeyEvent *pEvent) override;
    void closeEvent(QCloseEvent *pEvent) override;
    void reject() override;

private:
    struct Direction
    {
        CTuvoRateMeter meter;
        double dLastRate = 0;
        unsigned uMaximum = 0;
        QLabel *pMax = nullptr;
        QLabel *pCurrent = nullptr;
        CTuvoVerticalProgressBar *pBar = nullptr;
        CTuvoHistoryPlot *pPlot = nullptr;
    };

    void buildWindow();
    void buildGeneralTab();
    void buildPerformanceGroup(QWidget *pPage, bool bUpstream);
    void resetTexts();
    void setCompactLayout(bool bCompact);
    QString dcPath(const QString &rsSuffix) const;
    // Follows a "Dc." element unless already followed, and applies its value.
    bool followDc(CTuvoNguiDataElement *&rpElement, const QString &rsSuffix, const char *pszSlot,
                  void (CTuvoStatusDialog::*pApply)(const QString &));
    void stopFollowingDc();
    void followConnectionService();
    void followMaxRates();
    void followCounters(bool bHostModem, bool bModemInternet);
    void refreshModemInternet();
    void showDuration(QLabel *pLabel, const QString &rsPath, const QString &rsValue, bool bUnknownClears);
    void showMaxRate(Direction &rDirection, CTuvoNguiDataElement *&rpElement, QString &rsText,
                     const QString &rsValue);
    void showModemInternet(Direction &rDirection, QLabel *pValue, QLabel *pHostValue, const QString &rsValue);
    void performanceStep(Direction &rDirection, unsigned uDivisor);
    void handleHiddenKey(int iKey);
    void setIcons(const QString &rsModem, const QString &rsInternet);

    QString m_sDeviceId;
    QString m_sDeviceType;
    QString m_sMaxUpstream;
    QString m_sMaxDownstream;
    QString m_sDeviceState;
    QString m_sAdvancedId;
    QString m_sDSLUptimePath;
    QString m_sPPPUptimePath;
    bool m_bLanDevice = false;

    QTabWidget *m_pTabWidget = nullptr;
    QLabel *m_pLogo = nullptr;
    QPushButton *m_pHelpButton = nullptr;
    QPushButton *m_pCloseButton = nullptr;
    QWidget *m_pGeneralTab = nullptr;
    QWidget *m_pPerformanceTab = nullptr;
    QPushButton *m_pDiagnosticsButton = nullptr;
    QPushButton *m_pAdvancedButton = nullptr;
    QGroupBox *m_pDeviceGroup = nullptr;
    QLabel *m_pStatusText = nullptr;
    QLabel *m_pStatusValue = nullptr;
    QLabel *m_pDSLDurationText = nullptr;
    QLabel *m_pPPPDurationText = nullptr;
    QLabel *m_pDSLDurationValue = nullptr;
    QLabel *m_pPPPDurationValue = nullptr;
    QLabel *m_pSpeedText = nullptr;
    QLabel *m_pSpeedValue = nullptr;
    QLabel *m_pImage = nullptr;
    QLabel *m_pModemText = nullptr;
    QLabel *m_pInternetText = nullptr;
    QLabel *m_pModemIcon = nullptr;
    QLabel *m_pInternetIcon = nullptr;
    QLabel *m_pBytesText = nullptr;
    QLabel *m_pSentText = nullptr;
    QLabel *m_pReceivedText = nullptr;
    QLabel *m_pHostModemSentValue = nullptr;
    QLabel *m_pHostModemReceivedValue = nullptr;
    QLabel *m_pModemInternetSentValue = nullptr;
    QLabel *m_pModemInternetReceivedValue = nullptr;
    CTuvoHistoryPlot *m_pUpstreamPlot = nullptr;
    CTuvoHistoryPlot *m_pDownstreamPlot = nullptr;

    CTuvoNguiDataElement *m_pActiveDevice = nullptr;
    CTuvoNguiDataElement *m_pDeviceStateElement = nullptr;
    CTuvoNguiDataElement *m_pDSLUptime = nullptr;
    CTuvoNguiDataElement *m_pPPPUptime = nullptr;
    CTuvoNguiDataElement *m_pMaxUpstream = nullptr;
    CTuvoNguiDataElement *m_pMaxDownstream = nullptr;
    CTuvoNguiDataElement *m_pHostModemSent = nullptr;
    CTuvoNguiDataElement *m_pHostModemReceived = nullptr;
    CTuvoNguiDataElement *m_pModemInternetSent = nullptr;
    CTuvoNguiDataElement *m_pModemInternetReceived = nullptr;
    CTuvoNguiDataElement *m_pConnectionService = nullptr;
    CTuvoNguiDataElement *m_pUserLevel = nullptr;
    CTuvoNguiDataElement *m_pSetFocus = nullptr;

    QTimer m_PerformanceTimer;
    Direction m_Up;
    Direction m_Down;
    bool m_bReady = false;
    bool m_bPerformanceVisible = false;
    bool m_bFirstConnection = true;
    bool m_bClosing = false;
    int m_iKeyCount = 0;
    QVector<int> m_HiddenKeys;
};
