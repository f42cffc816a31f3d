#pragma once
// CTuvoGuiLogger: the background widget "Log" that writes the XML diagnostic
// report. A file name written to "Gui.Log.FileName" asks for a report; the
// logger answers on "Gui.Log.Logging": "TRUE" at once, then, within the
// answer bound, "FALSE" after a written report or "FAILED" after a failed
// one (shown to the user first). A name that arrives while a report is made
// is ignored. The report takes the next value of "Dc." (the whole tree), or
// its current value when none comes within the bound.
//
// Report and copied stylesheet are made with mode 0600: the report can hold
// personal data. GUI thread only.
#include <QObject>
#include <QTimer>

#include <functional>

#include "gui/common/tuvoguiplugin.h"

class CTuvoGuiLogger : public QObject, public CTuvoWidget
{
    Q_OBJECT

public:
    static const QString s_sFailed; // "FAILED"

    CTuvoGuiLogger(const QString &rsId, CTuvoNguiItfc *pNgui);
    ~CTuvoGuiLogger() override;

    bool isBusy() const { return m_pDc != nullptr || m_bFailing; }

    // How long a report waits for a new "Dc." value.
    static void setAnswerTimeoutMs(int iMs);
    // Shows the write failure; by default a critical message box with the GUI locked.
    using MessagePresenter = std::function<void(const QString &rsTitle, const QString &rsText)>;
    static void setMessagePresenter(MessagePresenter presenter);
    // The folder the stylesheet is copied from; by default "plugin" beside the program.
    static void setPluginFolder(const QString &rsFolder);

    // Writes the report for the answer to the file; false on any failure.
    bool writeReport(const QString &rsAnswer);

public slots:
    void fileNameSlot(const QString &rsFileName);
    void finishWriteFile(const QString &rsAnswer);

private slots:
    void answerTimedOut();
    void failWithoutAnswer();

private:
    void end(bool bWritten);
    bool placeStylesheet(const QString &rsReportFile);
    void showFailure();

    CTuvoNguiDataElement *m_pLogging = nullptr;
    CTuvoNguiDataElement *m_pUserInfo = nullptr;
    CTuvoNguiDataElement *m_pSelftestResult = nullptr;
    CTuvoNguiDataElement *m_pFileName = nullptr;
    CTuvoNguiDataElement *m_pActive = nullptr;
    CTuvoNguiDataElement *m_pDc = nullptr; // only while a report waits for its answer
    bool m_bFailing = false;                // a request without "Dc." ends on the next turn
    QTimer m_AnswerTimer;
    QTimer m_FailTimer;
};
