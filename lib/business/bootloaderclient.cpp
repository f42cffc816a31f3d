/*
 * Lets the PC talk to a device's boot loader over BOOTP, ICMP and TFTP. In search mode, each BOOTP
 * request is turned into a CBootLoaderDevice and reported through foundDevice. In download mode,
 * the first matching request triggers several steps: a TFTP server is started, ICMP echoes probe
 * the hosts after the PC's own address until one stays silent, and a later matching request is
 * answered with that address. m_state drives all of this; every slot checks it before acting.
 * failDownload is the common way out: it tears down the prober, the TFTP server and the timer.
 */
#include "lib/business/bootloaderclient.h"

#include <QFileInfo>

CBootLoaderDevice::CBootLoaderDevice(const CBootpDatagram &request, const CIpInterface &arrival)
{
    const CBootpVendorArea &v = request.vendorArea();
    boardName = request.file();
    // chaddr is a fixed-size hardware-address field, and only its first six bytes form the MAC.
    const QByteArray mac = request.chaddr().left(6);
    macAddress = CMacAddress(reinterpret_cast<const unsigned char *>(mac.constData()));
    subOption5 = v.subOption5();
    const QByteArray ver = v.bootLoaderVersion();
    // QByteArray::at needs a valid index, so the boot loader version must carry at least three
    // bytes.
    for (int i = 0; i < 3; ++i)
        version[i] = quint8(ver.at(i));
    flags = v.flags();
    // The identification is trimmed so that handleBootpRequest can compare it directly with the
    // identification passed to startDownload.
    identification = v.identification().trimmed();
    seaVersion = v.seaVersion();
    subOption10 = v.subOption10();
    build = v.buildText();
    subOption12 = v.subOption12();
    interface = arrival;
}

// Registering these metatypes lets CBootLoaderDevice and Error travel through queued signal
// connections. The request timer is single-shot, so each start arms one deadline for
// bootpRequestTimeout.
CBootLoaderClient::CBootLoaderClient(QObject *parent, const char *name) : CObject(parent, name)
{
    qRegisterMetaType<CBootLoaderDevice>("CBootLoaderDevice");
    qRegisterMetaType<CBootLoaderClient::Error>("CBootLoaderClient::Error");
    m_requestTimer.setSingleShot(true);
    connect(&m_requestTimer, &QTimer::timeout, this, &CBootLoaderClient::bootpRequestTimeout);
}

// Teardown order: the timer is stopped first so no timeout fires mid-teardown, then the prober and
// the TFTP server are dropped, and finally the BOOTP server this object created is deleted.
CBootLoaderClient::~CBootLoaderClient()
{
    m_requestTimer.stop();
    dropProber();
    dropTftpServer();
    delete m_bootp;
}

// Takes an int rather than Error so that any stored code can be printed; values outside the enum
// give "unknown".
QString CBootLoaderClient::errorText(int error)
{
    switch (error) {
    case DeviceNotFound: return QStringLiteral("Device not found");
    case SocketError: return QStringLiteral("Socket error");
    case DownloadTimeout: return QStringLiteral("Download failed on timeout");
    case FileError: return QStringLiteral("Download failed on file error");
    case SystemError: return QStringLiteral("Download failed - system error");
    case NoFreeAddress: return QStringLiteral("Download failed - no free address found");
    default: return QStringLiteral("unknown");
    }
}

// Maps the TFTP server's numeric error codes onto this client's errors. Codes 1 and 2 both become
// SocketError, and 3 and 6 both become SystemError. Any unlisted code gives NoError, which
// failDownload then reports as the error.
CBootLoaderClient::Error CBootLoaderClient::errorFromTftpError(int tftpError)
{
    switch (tftpError) {
    case 1:
    case 2: return SocketError;
    case 3: return SystemError;
    case 4: return DownloadTimeout;
    case 5: return FileError;
    case 6: return SystemError;
    default: return NoError;
    }
}

// Creates the BOOTP server at most once, with no parent. The destructor deletes it, and start and
// stop reuse the same instance across searches and downloads.
void CBootLoaderClient::ensureBootpServer()
{
    if (m_bootp)
        return;
    m_bootp = new CBootpServer(nullptr, "bootloader-bootp");
    connect(m_bootp, &CBootpServer::requestReceived, this, &CBootLoaderClient::handleBootpRequest);
    connect(m_bootp, &CBootpServer::error, this, &CBootLoaderClient::handleBootpError);
}

// State is SearchStarting only while m_bootp->start() runs, so handleBootpError reports just the
// errors raised during that call. The method itself always returns true; a bind failure arrives as
// startSearchFailed.
bool CBootLoaderClient::startSearch()
{
    m_lastError = NoError;
    m_state = SearchStarting;
    ensureBootpServer();
    m_bootp->start();
    m_state = Searching;
    return true;
}

void CBootLoaderClient::stopSearch()
{
    if (m_state == Idle)
        return;
    if (m_bootp)
        m_bootp->stop();
    m_state = Idle;
}

bool CBootLoaderClient::startDownload(const QString &identification, const QString &imageFile, int timeoutMs)
{
    if (isDownloading())
        return false;
    // A running search already has the BOOTP server open, so the server is started and checked
    // only from Idle.
    if (m_state == Idle) {
        ensureBootpServer();
        m_bootp->start();
        if (m_bootp->hasError()) {
            // The boot loader could never be heard: say so, not "not found".
            m_bootp->stop();
            m_lastError = SocketError;
            return false;
        }
    }
    // Example: with timeoutMs = 20000, the boot loader's first request must arrive within 20 s.
    // After a free address is found, the second request gets 10 s.
    m_lastError = NoError;
    m_expected = identification;
    m_imageFile = imageFile;
    m_state = DownloadRequested;
    m_requestTimeout = timeoutMs;
    m_requestTimer.start(timeoutMs);
    // Each download gets a fresh prober; dropping the old one first keeps stale echo results out
    // of the probing slots.
    dropProber();
    m_icmp = new CIcmp(nullptr, "bootloader-icmp");
    connect(m_icmp, &CIcmp::echoReply, this, &CBootLoaderClient::icmpAddressExists);
    connect(m_icmp, &CIcmp::timeout, this, &CBootLoaderClient::icmpAddressIsFree);
    connect(m_icmp, &CIcmp::probeFailed, this, &CBootLoaderClient::icmpProbeFailed);
    return true;
}

void CBootLoaderClient::stopDownload()
{
    if (!isDownloading())
        return;
    m_requestTimer.stop();
    if (m_bootp)
        m_bootp->stop();
    dropProber();
    dropTftpServer();
    m_state = Idle;
}

// The device is built for every request, but it is only used as the state allows. Searching
// reports it. DownloadRequested and FreeAddressFound act only when its identification equals the
// expected one. Every other state ignores the request.
void CBootLoaderClient::handleBootpRequest(const CBootpDatagram &request, const CIpInterface &interface)
{
    const CBootLoaderDevice device(request, interface);
    switch (m_state) {
    case Searching:
        emit foundDevice(device);
        return;
    case DownloadRequested: {
        if (device.identification != m_expected)
            return;
        // The request and interface are kept because the eventual reply must be sent as an answer
        // to this request, on this interface.
        m_requestTimer.stop();
        m_request = request;
        m_interface = interface;
        dropTftpServer();
        // The TFTP server runs on the first address of the interface the request came in on.
        // Probing also counts up from that address.
        const CIpAddress own = interface.address(0);
        m_tftp = new CTftpServer(own, nullptr, "bootloader-tftp");
        m_tftp->setImageFile(m_imageFile, QFileInfo(m_imageFile).fileName());
        connect(m_tftp, &CTftpServer::error, this, &CBootLoaderClient::tftpError);
        connect(m_tftp, &CTftpServer::transferStarted, this, &CBootLoaderClient::tftpTransferStarted);
        connect(m_tftp, &CTftpServer::transferFinished, this, &CBootLoaderClient::tftpTransferFinished);
        connect(m_tftp, &CTftpServer::transferFailed, this, &CBootLoaderClient::tftpTransferFailed);
        connect(m_tftp, &CTftpServer::progress, this, &CBootLoaderClient::tftpProgress);
        m_tftp->start();
        // start() can emit error synchronously; tftpError then calls failDownload, which sets
        // Idle, so the state check catches a port that could not be opened.
        if (m_state != DownloadRequested)
            return; // the TFTP port could not be opened: already failed
        // On loopback nothing is probed: a fixed address is offered at once and the second request
        // is given half the timeout.
        if (own.isEqual(CIpAddress(QStringLiteral("127.0.0.1")), true)) {
            m_offered = CIpAddress(QStringLiteral("10.0.0.138"));
            m_requestTimer.start(m_requestTimeout / 2);
            m_state = FreeAddressFound;
            return;
        }
        m_probeCount = 0;
        m_state = Probing;
        probe(own.nextHost());
        return;
    }
    case FreeAddressFound:
        if (device.identification != m_expected)
            return;
        // A second matching request is answered with the address the probing chose.
        m_requestTimer.stop();
        // The boot loader fetches the image by its file name; the folders of
        // this PC are none of its business.
        m_bootp->setBootFile(QFileInfo(m_imageFile).fileName());
        m_bootp->sendReply(m_request, m_interface, m_offered);
        emit downloadAddressAssigned();
        // A receiver of downloadAddressAssigned may already have stopped or failed the download;
        // the BOOTP server and the state are then left as that receiver set them.
        if (m_state != FreeAddressFound)
            return;
        m_bootp->stop();
        m_state = AddressAssigned;
        return;
    default:
        return;
    }
}

// Each candidate gets one echo with a 50 ms timeout. A missing prober, or an echo that cannot be
// sent, ends the download with SystemError.
void CBootLoaderClient::probe(const CIpAddress &candidate)
{
    m_candidate = candidate;
    if (!m_icmp || !m_icmp->echo(candidate, probeTimeoutMs))
        failDownload(SystemError);
}

// An answer means the address is taken. The next host is tried until 21 answered probes have been
// counted or the next host would be the PC's own address; then the download fails with
// NoFreeAddress.
void CBootLoaderClient::icmpAddressExists()
{
    if (m_state != Probing)
        return;
    ++m_probeCount;
    const CIpAddress next = m_candidate.nextHost();
    if (m_probeCount < maxProbes && !next.isEqual(m_interface.address(0), true)) {
        probe(next);
        return;
    }
    failDownload(NoFreeAddress);
}

// A silent candidate becomes the offered address. The prober is no longer needed, and the boot
// loader then has half the original timeout to send its next request.
void CBootLoaderClient::icmpAddressIsFree()
{
    if (m_state != Probing)
        return;
    m_offered = m_candidate;
    dropProber();
    m_requestTimer.start(m_requestTimeout / 2);
    m_state = FreeAddressFound;
}

void CBootLoaderClient::icmpProbeFailed()
{
    // Nothing was learnt about the address: it must not be handed out.
    if (m_state == Probing)
        failDownload(SystemError);
}

// Errors are reported only during startSearch's start() call; startDownload checks hasError itself
// instead.
void CBootLoaderClient::handleBootpError(CBootpServer::Error, const QString &text)
{
    if (m_state != SearchStarting)
        return;
    m_lastError = SocketError;
    emit startSearchFailed(SocketError, QStringLiteral("Failed to bind BOOTP port: ") + text);
}

// The timer is also armed while waiting for the second request, so a boot loader that falls silent
// in either phase ends as DeviceNotFound.
void CBootLoaderClient::bootpRequestTimeout()
{
    if (isDownloading())
        failDownload(DeviceNotFound);
}

void CBootLoaderClient::tftpError(CTftpServer::Error error)
{
    failDownload(errorFromTftpError(error));
}

void CBootLoaderClient::tftpTransferStarted(const QString &fileName, int)
{
    emit downloadStarted(fileName);
}

// A finished transfer ends the download without failDownload: the TFTP server is dropped, the
// state goes back to Idle, and downloadFinished follows.
void CBootLoaderClient::tftpTransferFinished(int)
{
    dropTftpServer();
    m_state = Idle;
    emit downloadFinished();
}

void CBootLoaderClient::tftpTransferFailed(int, CTftpServer::Error error)
{
    failDownload(errorFromTftpError(error));
}

void CBootLoaderClient::tftpProgress(int, int done, int total)
{
    emit downloadProgress(done, total);
}

// The prober is disconnected from this object before it is released, so any echo result still
// queued cannot reach the probing slots.
void CBootLoaderClient::dropProber()
{
    if (!m_icmp)
        return;
    m_icmp->disconnect(this);
    m_icmp->deleteWhenSafe();
    m_icmp = nullptr;
}

// Same pattern as dropProber: disconnect, then stop, then release. A transfer signal arriving
// during teardown therefore cannot re-enter failDownload.
void CBootLoaderClient::dropTftpServer()
{
    if (!m_tftp)
        return;
    m_tftp->disconnect(this);
    m_tftp->stop();
    m_tftp->deleteWhenSafe();
    m_tftp = nullptr;
}

// Always emits downloadFailed, even when called from NoError mapping or a non-download state. The
// BOOTP server is stopped except while a search is running.
void CBootLoaderClient::failDownload(Error error)
{
    m_requestTimer.stop();
    dropProber();
    dropTftpServer();
    if (m_bootp && m_state != Searching)
        m_bootp->stop();
    m_state = Idle;
    m_lastError = error;
    emit downloadFailed(error);
}
