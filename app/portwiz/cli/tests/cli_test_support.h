#pragma once
// What the CLI tests share: a recorder of the client's signals and a way to
// make an address that swallows connection attempts.
#include "app/portwiz/cli/ftpcliclient.h"

#include <QObject>
#include <QProcess>
#include <QStringList>
#include <vector>

namespace cli_test {

struct Finished
{
    QString reply, host, command;
};

struct Failed
{
    CFtpCliClient::cmdError error;
    QString host, text;
};

class Recorder
{
public:
    explicit Recorder(CFtpCliClient &client)
    {
        QObject::connect(&client, &CFtpCliClient::requestFinished, &client,
                         [this](const QString &r, const QString &h, const QString &c) {
                             finished.push_back({r, h, c});
                         });
        QObject::connect(&client, &CFtpCliClient::requestFailed, &client,
                         [this](CFtpCliClient::cmdError e, const QString &h, const QString &t) {
                             failed.push_back({e, h, t});
                         });
    }
    size_t outcomes() const { return finished.size() + failed.size(); }
    std::vector<Finished> finished;
    std::vector<Failed> failed;
};

// A neighbour entry for an address on the test link with a hardware address
// that nobody has: connection attempts to it are never answered.
inline bool makeBlackHole(const QString &address, const QString &device)
{
    return QProcess::execute(QStringLiteral("ip"), {QStringLiteral("neigh"), QStringLiteral("replace"), address,
                                                    QStringLiteral("lladdr"), QStringLiteral("02:00:00:00:00:99"),
                                                    QStringLiteral("dev"), device, QStringLiteral("nud"),
                                                    QStringLiteral("permanent")})
           == 0;
}

} // namespace cli_test
