#pragma once
// CTuvoGuiHelpImp: the "Help" widget. It follows "Gui.Help.DisplayContext"
// for requests such as "<help><topic>diagndlg</topic></help>" or
// "<help><context>42</context></help>" and opens the page in the desktop's
// browser: help/KRHelp_<language>/<topic>.htm beside the program, a context
// number through the folder's contexts.txt ("<number> <topic>" a line).
//
// A topic is a page name ([A-Za-z0-9_-]+), never a path. Every open that
// fails is reported; a request that opens nothing is reported only while no
// page was ever opened. The browser gate reads the recorded browser version
// from the registry: nothing records one on Linux, so a missing value
// passes; a recorded version below 5 is refused.
#include <QObject>
#include <QString>

#include "gui/common/tuvoguiplugin.h"

class CTuvoNguiDataElement;

class CTuvoGuiHelpImp : public QObject, public CTuvoWidget
{
    Q_OBJECT
public:
    CTuvoGuiHelpImp(const QString &rsId, CTuvoNguiItfc *pNgui);
    ~CTuvoGuiHelpImp() override;

    // The help folder of the tool's language; empty without "Ngui.Language".
    QString helpFileName() const { return m_sHelpFile; }
    bool hasOpened() const { return m_bOpened; }

    // The recorded browser version's major number, as the gate reads it:
    // -1 when none is recorded.
    static int browserVersion();
    // The number before the first "." (when that stands after the first
    // character), read as base 10; 0 when it is no number.
    static int parseBrowserVersion(const QString &rsVersion);
    static bool isTopicName(const QString &rsTopic);

public slots:
    void displayContextSlot(const QString &rsRequest);

private:
    bool openTopic(const QString &rsTopic);
    QString topicOfContext(int iContext) const;

    CTuvoNguiDataElement *m_pDisplayContext = nullptr;
    QString m_sHelpFile;
    bool m_bOpened = false;
};
