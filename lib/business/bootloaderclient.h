#pragma once
// The PC side of a router's boot loader. In search mode every BOOTP request of
// a Kestrel boot loader is reported as a CBootLoaderDevice. In download mode
// the client waits for the request of one expected boot loader, finds a free
// address in the PC's subnet by ICMP echo, answers with that address and the
// image file name, and serves the image from its TFTP server.
//
// After startDownload exactly one of downloadFinished and downloadFailed ends
// the download; every failure stops the TFTP server.
#include <QPointer>
#include <QTimer>

#include "lib/kernel/winkernel/cobject.h"
#include "lib/net/bootp/bootpserver.h"
#include "lib/net/icmp.h"
#include "lib/net/tftp/tftpserver.h"
#include "lib/netcfg/ipinterface.h"
#include "lib/netcfg/macaddress.h"

struct CBootLoaderDevice {
    QString boardName;
    CMacAddress macAddress;
    quint16 subOption5 = 0;
    quint8 version[3] = {0, 0, 0};
    quint8 flags = 0;
    QString identification;
    quint16 seaVersion = 0;
    QByteArray subOption10;
    QString build;
    quint8 subOption12 = 0;
    CIpInterface interface;

    CBootLoaderDevice() = default;
    CBootLoaderDevice(const CBootpDatagram &request, const CIpInterface &arrival);
};
Q_DECLARE_METATYPE(CBootLoaderDevice)

class CBootLoaderClient : public CObject
{
    Q_OBJECT

public:
    enum Error {
        NoError = 0,
        DeviceNotFound = 1,
        SocketError = 2,
        DownloadTimeout = 3,
        FileError = 4,
        SystemError = 5,
        NoFreeAddress = 6,
    };
    Q_ENUM(Error)
    enum State {
        Idle = 0,
        SearchStarting = 2,
        Searching = 3,
        DownloadRequested = 4,
        Probing = 5,
        FreeAddressFound = 6,
        AddressAssigned = 7,
    };
    static constexpr int maxProbes = 21;
    static constexpr int probeTimeoutMs = 50;

    explicit CBootLoaderClient(QObject *parent = nullptr, const char *name = nullptr);
    ~CBootLoaderClient() override;

    bool startSearch();
    void stopSearch();
    // False while downloading, and when the BOOTP port cannot be opened (the
    // last error is then SocketError).
    bool startDownload(const QString &identification, const QString &imageFile, int timeoutMs);
    void stopDownload();

    int state() const { return m_state; }
    bool isDownloading() const { return m_state >= DownloadRequested && m_state <= AddressAssigned; }
    Error lastError() const { return m_lastError; }
    CIpAddress offeredAddress() const { return m_offered; }
    static QString errorText(int error);
    static Error errorFromTftpError(int tftpError);

signals:
    void initialized();
    void downloadAddressAssigned();
    void downloadStarted(const QString &fileName);
    void downloadFinished();
    void downloadFailed(CBootLoaderClient::Error error);
    void downloadProgress(int done, int total);
    void foundDevice(const CBootLoaderDevice &device);
    void startSearchFailed(CBootLoaderClient::Error error, const QString &text);

public slots:
    void handleBootpRequest(const CBootpDatagram &request, const CIpInterface &interface);
    void handleBootpError(CBootpServer::Error error, const QString &text);
    void bootpRequestTimeout();
    void tftpError(CTftpServer::Error error);
    void tftpTransferStarted(const QString &fileName, int id);
    void tftpTransferFinished(int id);
    void tftpTransferFailed(int id, CTftpServer::Error error);
    void tftpProgress(int id, int done, int total);
    void icmpAddressExists();
    void icmpAddressIsFree();
    void icmpProbeFailed();

private:
    void ensureBootpServer();
    void probe(const CIpAddress &candidate);
    void dropProber();
    void dropTftpServer();
    // Ends a download: everything stopped, state 0, downloadFailed(error).
    void failDownload(Error error);

    int m_state = Idle;
    CBootpServer *m_bootp = nullptr;
    QPointer<CTftpServer> m_tftp;
    QString m_expected;
    QString m_imageFile;
    CBootpDatagram m_request;
    CIpInterface m_interface;
    QTimer m_requestTimer;
    QPointer<CIcmp> m_icmp;
    CIpAddress m_offered;
    CIpAddress m_candidate;
    int m_probeCount = 0;
    int m_requestTimeout = 0;
    Error m_lastError = NoError;
};
