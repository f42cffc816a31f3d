#pragma once
// What the NAT manager's end-to-end tests share: the simulated router as
// child processes, a plain FTP client that reads the simulator's NAT table,
// an answerer for the modal dialogs the wizard opens, and screenshots.
#include <QApplication>
#include <QProcess>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace portwiz_test {

const QString kRouter = QStringLiteral("198.51.100.1");
const QString kPc = QStringLiteral("192.0.2.1");
const QString kAntId = QStringLiteral("CP0123ABCD");
const QString kUser = QStringLiteral("admin");

// The simulated router: its MDAP side and its CLI over FTP, each a child
// process, with a password made for the run.
class RouterProcesses
{
public:
    RouterProcesses(const QString &folder, const QStringList &mdapOptions = {});
    ~RouterProcesses();
    bool start(QString *why);
    QString password() const { return m_password; }

private:
    bool startOne(QProcess &process, const QString &program, const QStringList &arguments, const QByteArray &ready,
                  QString *why);
    QString m_folder;
    QStringList m_mdapOptions;
    QString m_password;
    QProcess m_mdap, m_ftp;
};

// "nat list" and "nat defserver" as the simulator answers them, read over a
// connection of its own (not through the program's code).
QStringList routerCli(const QString &command, const QString &password);

// Answers modal dialogs as they come: each step waits for a modal widget
// that it accepts (returns true), in order.
class ModalAnswerer : public QObject
{
public:
    using Step = std::function<bool(QWidget *modal)>;
    ModalAnswerer();
    void add(Step step) { m_steps.push_back(std::move(step)); }
    bool done() const { return m_steps.empty(); }
    int answered() const { return m_answered; }

private:
    void poll();
    QTimer m_timer;
    std::vector<Step> m_steps;
    int m_answered = 0;
};

// Saves the window as build/<preset>/screenshots/<name>.png.
QString saveScreenshot(QWidget *window, const QString &name);

} // namespace portwiz_test
