/*
 * Replaces the Qt message handler with a static one that appends every message to a shared list,
 * which the constructor clears. The destructor puts the previous handler back.
 */
#pragma once
// Collects the Qt debug messages written while it lives.
#include <QString>
#include <QStringList>
#include <QtGlobal>

class MessageCapture
{
public:
    MessageCapture() { s_messages.clear(); m_previous = qInstallMessageHandler(handler); }
    ~MessageCapture() { qInstallMessageHandler(m_previous); }
    QStringList messages() const { return s_messages; }

private:
    static void handler(QtMsgType, const QMessageLogContext &, const QString &message) { s_messages << message; }
    static inline QStringList s_messages;
    QtMessageHandler m_previous;
};
