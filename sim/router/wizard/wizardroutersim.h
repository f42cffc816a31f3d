#pragma once
// A simulated router that answers the setup wizard's MDAP requests: search,
// INFO with log-in, EXEC-CLI (with the resend form), file upload and
// download, in segments, with Base64 from MDAP/1.2 on. It listens on both
// MDAP groups on one interface and answers from its own address. Losses and
// faults can be switched on to exercise the wizard's retries.
#include <QByteArray>
#include <QMap>
#include <functional>
#include <memory>
#include <mutex>

namespace simwizard {

class CWizardRouterThread;

struct CWizardRouterConfig
{
    QByteArray sAntId = "CP0123ABCD";
    QByteArray sAntName = "Kestrel 240";
    QByteArray sTpVersion = "4.2.7.1";
    unsigned char uMdapVersion = 12;       // major * 10 + minor
    QByteArray sAddress = "127.0.0.2";     // answers from here; its interface joins the groups
    QByteArray sUserId;                    // empty: any user
    QByteArray sPassword;                  // empty: no log-in needed
    bool bListenV10 = true;                // 239.255.255.0:65000
    bool bListenV11 = true;                // 224.0.0.103:3235
};

// What a request looked like when it arrived, for tests to look at.
struct CSeenRequest
{
    QByteArray sMethod;   // first word of the start line
    QByteArray sVersion;  // "1.1"
    QMap<QByteArray, QByteArray> headers;
    QByteArray sBody;
    QByteArray sSender;   // "a.b.c.d:port"
    QByteArray sRaw;      // the datagram as received, checksum included
};

class CWizardRouterSim
{
public:
    explicit CWizardRouterSim(const CWizardRouterConfig &config = CWizardRouterConfig());
    ~CWizardRouterSim();

    // Starts listening; false when a socket could not be set up.
    bool Start();
    void Stop();

    // Router state; safe to call while running.
    void SetInfo(const QByteArray &sKey, const QByteArray &sValue);
    void SetFile(const QByteArray &sName, const QByteArray &sContent);
    QByteArray GetFile(const QByteArray &sName) const;
    bool HasFile(const QByteArray &sName) const;
    // Output of a CLI command; unknown commands answer "Unknown command".
    void SetCliOutput(const QByteArray &sCommand, const QByteArray &sOutput);
    QByteArray GetEnv(const QByteArray &sName) const;
    // How often a command line was run (a resend does not run it again).
    int GetCliRuns(const QByteArray &sCommand) const;

    // Faults. A drop hook that answers true drops the request unanswered;
    // a reply hook may replace the sequence field of the reply (return an
    // empty text to keep it); a reply drop hook loses the reply after the
    // request was acted on.
    using RequestHook = std::function<bool(const CSeenRequest &)>;
    using SeqHook = std::function<QByteArray(const CSeenRequest &)>;
    void SetDropRequest(RequestHook hook);
    void SetDropReply(RequestHook hook);
    void SetReplySeq(SeqHook hook);
    // Sends this many replies with a body whose checksum is wrong.
    void SetCorruptBodies(int iCount);
    // Answers with this extra delay in ms.
    void SetReplyDelay(int iMs);

    // State the CLI changes: "system reboot" (and "system reset", which also
    // goes back to the INFO and password the router started with) keeps it
    // silent for this long; "config load" takes user.ini's CONF_*, KR_LAN_*
    // and KR_DHCP_* into INFO; "ip apadd ... type=1" sets IP_MAIN, "dhcp
    // server start/stop" DHCP_STATUS and DHCP_CONFIG, "system setpassword"
    // the log-in password.
    void SetRebootSilence(int iMs);
    bool IsSilent() const;
    QByteArray GetPassword() const;
    QByteArray GetInfo(const QByteArray &sKey) const;
    // The CLI command lines received, in order (each once, resends not counted).
    QList<QByteArray> GetCliCommands() const;

    // Every request seen, in order (dropped ones included).
    QList<CSeenRequest> GetRequests() const;
    int CountRequests(const QByteArray &sMethod) const;
    void ClearRequests();

private:
    friend class CWizardRouterThread;
    std::unique_ptr<CWizardRouterThread> m_pThread;
};

// The two-digit XOR checksum of a text, written independently of the wizard.
QByteArray SimChecksum(const QByteArray &sText);

} // namespace simwizard
