// The simulated router's other methods (EXEC-CLI with a small CLI,
// DOWNLOAD-FILE, UPLOAD-FILE, GET-HTTP, EXEC-SOAP), its faults on demand and
// its restart into the boot loader.
#include <QDateTime>
#include <QNetworkInterface>
#include <QTimer>

#include "sim/router/mdap/bootloadersim.h"
#include "sim/router/mdap/mdaprouter.h"

namespace {

// Device errors as a negative SEQ-NR.
constexpr int kAborted = 2, kInvalid = 3, kInvalidSequence = 5, kInvalidContent = 6, kFileOpen = 7, kNoMoreData = 11,
              kNotSupported = 13;

// Picks the content bytes per reply datagram from the request's MDAP version: below 11 it is 344,
// otherwise 1016. For example, version 12 gives 1016. It is used only while setChunkSize has left
// m_chunk at 0 or below.
int chunkOf(int version)
{
    return version < 11 ? 344 : 1016;
}

} // namespace

// Reports whether the address is one of the IP entries of the interface with the given index, by
// comparing each address entry in turn.
bool MdapRouterSim::isOwnAddress(const QHostAddress &address, int ifIndex) const
{
    const QNetworkInterface iface = QNetworkInterface::interfaceFromIndex(ifIndex);
    for (const QNetworkAddressEntry &e : iface.addressEntries())
        if (e.ip() == address)
            return true;
    return false;
}

// Sets *answer and *deviceError before anything else, so every return leaves both defined. When
// *answer is false the caller sends no reply at all. A nonzero *deviceError is sent as a negative
// SEQ-NR. m_commandsRun records only commands that were carried out, so failed saves, busy late
// saves and unknown commands are left out.
QByteArray MdapRouterSim::runCli(const QString &command, int ifIndex, bool *answer, int *deviceError)
{
    *answer = true;
    *deviceError = 0;
    // simplified() trims the ends and collapses inner whitespace, so "  config   save " matches
    // the exact comparisons below.
    const QString c = command.simplified();
    if (c == QLatin1String("config save")) {
        // Failed saves are checked before late ones, so when both counts are set the failures are
        // used up first.
        if (m_failedSavesLeft > 0) {
            --m_failedSavesLeft;
            *deviceError = kInvalid;
            return QByteArray();
        }
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // A late save starts only when none is running. For example, with m_lateSaveMs at 4000 and
        // now at T, the deadline becomes T+4000. Every "config save" before then goes unanswered,
        // and the first one at or after it is carried out and clears the deadline.
        if (m_lateSaveUntil == 0 && m_lateSavesLeft > 0) {
            --m_lateSavesLeft;
            m_lateSaveUntil = now + m_lateSaveMs;
        }
        if (m_lateSaveUntil != 0) {
            if (now < m_lateSaveUntil) {
                *answer = false; // still busy: the PC's repeats go unanswered
                return QByteArray();
            }
            m_lateSaveUntil = 0;
        }
        m_commandsRun << c;
        return "Configuration saved.\r\n";
    }
    // Matched by prefix so arguments such as "templates=yes" can follow. The list always ends with
    // "Factory defaults".
    if (c.startsWith(QLatin1String("config list"))) {
        m_commandsRun << c;
        QByteArray list = "user.ini\r\nbackup.ini\r\n";
        if (c.contains(QLatin1String("templates=yes")))
            list += "office.tpl\r\n";
        return list + "Factory defaults\r\n";
    }
    if (c.startsWith(QLatin1String("config load"))) {
        m_commandsRun << c;
        return "Configuration loaded.\r\n";
    }
    if (c == QLatin1String("language list")) {
        m_commandsRun << c;
        return "CODE NAME\r\nen English\r\nde Deutsch\r\n";
    }
    if (c.startsWith(QLatin1String("echo "))) {
        m_commandsRun << c;
        // Returns everything after "echo " as Latin-1, with inner spaces already collapsed by
        // simplified().
        return c.mid(5).toLatin1() + "\r\n";
    }
    // No reply is sent here. Either the boot loader takes over, or m_down stays set for m_rebootMs
    // until a single-shot timer owned by this object clears it.
    if (c == QLatin1String("system reboot")) {
        m_commandsRun << c;
        *answer = false;
        if (m_rebootIntoBootLoader) {
            startBootLoader(ifIndex);
            return QByteArray();
        }
        m_down = true;
        QTimer::singleShot(m_rebootMs, this, [this] { m_down = false; });
        return QByteArray();
    }
    // Goes to the boot loader whatever setRebootIntoBootLoader says.
    if (c == QLatin1String("software upgrade")) {
        m_commandsRun << c;
        *answer = false;
        startBootLoader(ifIndex);
        return QByteArray();
    }
    *deviceError = kInvalid;
    return QByteArray();
}

// Marks the router down and creates a BootLoaderSim child with the current BOOTP ports, starting
// it 300 ms later. A received image leads on to finishUpgrade. A failure discards the loader and
// brings the router back with its old version, and inBootLoader() stays true until then.
void MdapRouterSim::startBootLoader(int ifIndex)
{
    m_down = true;
    auto *loader = new BootLoaderSim(m_id.antId, ifIndex, m_bootpServerPort, m_bootpClientPort, this);
    m_bootLoader = loader;
    connect(loader, &BootLoaderSim::imageReceived, this, &MdapRouterSim::finishUpgrade);
    connect(loader, &BootLoaderSim::failed, this, [this](const QString &) {
        // deleteLater is used because this runs inside a signal the loader itself emitted.
        m_bootLoader->deleteLater();
        m_bootLoader = nullptr;
        m_down = false;
    });
    // The boot loader comes up a moment after the command.
    QTimer::singleShot(300, loader, &BootLoaderSim::start);
    // Emitted right away, before the deferred start has run.
    emit bootLoaderStarted();
}

// Drops the loader, takes the new version from the image, and stays down one second longer before
// answering again and emitting upgraded.
void MdapRouterSim::finishUpgrade(const QByteArray &image)
{
    if (m_bootLoader) {
        m_bootLoader->deleteLater();
        m_bootLoader = nullptr;
    }
    // An image starts with "KESTREL-FW <version>" on its first line.
    const QByteArray first = image.left(image.indexOf('\n'));
    if (first.startsWith("KESTREL-FW "))
        m_id.tpVersion = QString::fromLatin1(first.mid(11)).trimmed();
    // The new software starts, then answers again.
    QTimer::singleShot(1000, this, [this] {
        m_down = false;
        emit upgraded(m_id.tpVersion);
    });
}

// Answer segment k = seq - answerFromSeq carries bytes k*chunk up to k*chunk+chunk of the answer.
// For example, a 2502-byte answer with chunk 1016 and answerFromSeq 1 goes out as: seq 1 bytes
// 0–1015, seq 2 bytes 1016–2031, seq 3 bytes 2032–2501 marked DONE. A seq 4 request then gets
// error 11.
void MdapRouterSim::sendSegment(const QByteArray &head, const QByteArray &toHost, int seq, const QByteArray &content,
                                int chunk, bool base64, int ifIndex)
{
    const int k = seq - m_exchange.answerFromSeq; // segment of the answer, from 0
    const int offset = k * chunk;
    QByteArray dgram = head;
    if (base64)
        dgram += "ENC-BASE64:1\r\n";
    // An empty answer is a single DONE segment that ends at toHost, with no content part.
    if (content.isEmpty() && k == 0) {
        dgram += "SEQ-NR:" + QByteArray::number(seq) + " DONE\r\n" + toHost;
        reply(dgram + checksum(dgram), ifIndex);
        return;
    }
    // Rebuilt from head alone, so the error datagram carries no ENC-BASE64 line.
    if (offset >= content.size()) {
        dgram = head + "SEQ-NR:-" + QByteArray::number(kNoMoreData) + "\r\n" + toHost;
        reply(dgram + checksum(dgram), ifIndex);
        return;
    }
    QByteArray part = content.mid(offset, chunk);
    const bool last = offset + part.size() >= content.size();
    // The last byte of the final segment is the second hex digit of the content checksum appended
    // in handleMore. Flipping it between '0' and '1' (anything else becomes '0') always changes
    // that digit, while the datagram checksum, computed afterwards, still matches.
    if (last && m_corruptLeft > 0) {
        --m_corruptLeft;
        part[part.size() - 1] = part.at(part.size() - 1) == '0' ? '1' : '0';
    }
    dgram += "SEQ-NR:" + QByteArray::number(seq) + (last ? " DONE" : "") + "\r\n" + toHost + "\r\n" + part;
    reply(dgram + checksum(dgram), ifIndex);
}

// Rejects unknown methods and uses up pending aborts first. It then fits the segment into
// m_exchange: request segments are acknowledged under their own SEQ-NR until the DONE one arrives.
// After that the content checksum is verified, the method is carried out once, and its answer is
// cached for sendSegment to hand out.
void MdapRouterSim::handleMore(const QByteArray &method, const QMap<QByteArray, QByteArray> &fields,
                               const QByteArray &content, bool resend, int version, const QByteArray &head,
                               const QByteArray &toHost, int ifIndex)
{
    // Sends the error code as a negative SEQ-NR with no content.
    auto deviceError = [&](int code) {
        const QByteArray d = head + "SEQ-NR:-" + QByteArray::number(code) + "\r\n" + toHost;
        reply(d + checksum(d), ifIndex);
    };
    static const QList<QByteArray> known{"EXEC-CLI", "DOWNLOAD-FILE", "UPLOAD-FILE", "GET-HTTP", "EXEC-SOAP"};
    if (!known.contains(method)) {
        deviceError(kNotSupported);
        return;
    }
    const QByteArray seqField = fields.value("SEQ-NR");
    // A field such as "3 DONE" yields seq 3 and requestDone. A missing field yields seq 0, which
    // is rejected below as an invalid sequence.
    const int seq = seqField.split(' ').first().toInt();
    const bool requestDone = seqField.contains("DONE");
    // An abort is used up by any segment of these methods, even a resend, and leaves m_exchange
    // untouched.
    if (m_abortsLeft > 0) {
        --m_abortsLeft;
        deviceError(kAborted);
        return;
    }
    Exchange &x = m_exchange;
    // Segment 1 opens a new exchange, unless it is a resend of an exchange already answered for
    // the same host and method. In that case the cached answer goes out again, and a CLI command
    // is not run twice. Any other segment must match the current exchange's host and method.
    if (seq == 1 && !(resend && x.answered && x.toHost == toHost && x.method == method)) {
        x = Exchange();
        x.toHost = toHost;
        x.method = method;
        x.fields = fields;
    } else if (seq < 1 || x.toHost != toHost || x.method != method) {
        deviceError(kInvalidSequence);
        return;
    }
    if (!x.answered) {
        x.requestContent += content;
        // For example, a 2500-character upload in three request segments: seq 1 and 2 are only
        // acknowledged, and seq 3 DONE completes it. A segment 1 with no content is a complete
        // request without a body.
        const bool complete = requestDone || (seq == 1 && content.isEmpty());
        if (!complete) {
            const QByteArray d = head + "SEQ-NR:" + QByteArray::number(seq) + "\r\n" + toHost;
            reply(d + checksum(d), ifIndex);
            return;
        }
        QByteArray body;
        if (!x.requestContent.isEmpty()) {
            // The last two bytes of the joined content are its checksum. On a mismatch the
            // exchange is cleared, so the PC has to start again from segment 1.
            body = x.requestContent.left(x.requestContent.size() - 2);
            if (checksum(body) != x.requestContent.right(2)) {
                x = Exchange();
                deviceError(kInvalidContent);
                return;
            }
        }
        bool answer = true;
        int error = 0;
        QByteArray text;
        // FILE-NAME, CLI-CMD and SOAPACTION come from x.fields, the fields of segment 1, because
        // later segments lack them.
        const QString name = QString::fromLatin1(x.fields.value("FILE-NAME"));
        if (method == "EXEC-CLI") {
            text = runCli(QString::fromLatin1(x.fields.value("CLI-CMD")), ifIndex, &answer, &error);
        } else if (method == "DOWNLOAD-FILE") {
            if (!m_files.contains(name))
                error = kFileOpen;
            else if (x.fields.contains("ENC-BASE64"))
                text = m_files.value(name).toBase64(), x.base64 = true;
            else
                text = m_files.value(name);
        } else if (method == "UPLOAD-FILE") {
            // UPLOAD-FILE stores the body and leaves text empty, so its reply is one DONE segment.
            m_files.insert(name, x.fields.contains("ENC-BASE64") ? QByteArray::fromBase64(body) : body);
        } else if (method == "GET-HTTP") {
            if (m_pages.contains(name))
                text = m_pages.value(name);
            else if (name == QLatin1String("TUVO.xml"))
                text = m_gateway->description();
            else
                error = kFileOpen;
        } else { // EXEC-SOAP
            text = m_gateway->answer(x.fields.value("SOAPACTION"), body);
        }
        // Only runCli sets answer to false: a reboot, an upgrade, or a late save still running.
        if (!answer) {
            x = Exchange();
            return; // going down: no reply
        }
        if (error) {
            x = Exchange();
            deviceError(error);
            return;
        }
        x.answered = true;
        // The answer starts at the SEQ-NR of the DONE request segment and counts upward from
        // there.
        x.answerFromSeq = seq;
        x.answer = text.isEmpty() ? QByteArray() : text + checksum(text);
    }
    const int chunk = m_chunk > 0 ? m_chunk : chunkOf(version);
    // A resend always gets the answer's first segment again.
    sendSegment(head, toHost, resend ? x.answerFromSeq : seq, x.answer, chunk, x.base64, ifIndex);
}

// "rate <bytes/s>", "uptime <s>", "maxrate <up bit/s> <down bit/s>".
bool MdapRouterSim::controlFigures(const QString &verb, const QString &value)
{
    // Each word must be a non-negative integer, otherwise it returns false with nothing changed.
    // "rate -5" and "rate x" fail here, while "uptime" gives an empty list and fails the count
    // checks below.
    const QStringList numbers = value.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QList<qint64> figures;
    for (const QString &number : numbers) {
        bool ok = false;
        const qint64 figure = number.toLongLong(&ok);
        if (!ok || figure < 0)
            return false;
        figures << figure;
    }
    // The count must match the verb: two figures for maxrate, one for rate or uptime. So "maxrate
    // 1" returns false.
    if (verb == QLatin1String("maxrate") && figures.size() == 2)
        m_gateway->setMaxRates(figures[0], figures[1]);
    else if (verb == QLatin1String("rate") && figures.size() == 1)
        m_gateway->setTrafficRate(figures[0]);
    else if (verb == QLatin1String("uptime") && figures.size() == 1)
        m_gateway->setUptime(figures[0]);
    else
        return false;
    return true;
}

bool MdapRouterSim::control(const QString &line)
{
    // Splits at the first space, case-sensitively. For example, "maxrate 640000 8000000" gives
    // verb "maxrate" and value "640000 8000000".
    const QString verb = line.section(QLatin1Char(' '), 0, 0);
    const QString value = line.section(QLatin1Char(' '), 1).trimmed();
    const bool on = value == QLatin1String("on");
    const bool onOff = on || value == QLatin1String("off");
    static const QStringList links{QStringLiteral("Up"), QStringLiteral("Down"), QStringLiteral("Initializing")};
    static const QStringList connections{QStringLiteral("Connected"), QStringLiteral("Disconnected"),
                                         QStringLiteral("Connecting"), QStringLiteral("Unconfigured")};
    // Each verb accepts only its own listed values. A known verb with a wrong value, such as "wan
    // atm", falls through to false.
    if (verb == QLatin1String("login") && onOff)
        setLoginRequired(on);
    else if (verb == QLatin1String("silence") && onOff)
        setSilent(on);
    else if (verb == QLatin1String("link") && links.contains(value))
        setLinkStatus(value);
    else if (verb == QLatin1String("connection") && connections.contains(value))
        setConnectionStatus(value);
    else if (verb == QLatin1String("description") && value == QLatin1String("change"))
        m_gateway->changeDescription();
    else if (verb == QLatin1String("wan") && (value == QLatin1String("ip") || value == QLatin1String("ppp")))
        m_gateway->setIpConnection(value == QLatin1String("ip"));
    else if (verb == QLatin1String("rate") || verb == QLatin1String("uptime") || verb == QLatin1String("maxrate"))
        return controlFigures(verb, value);
    else
        return false;
    return true;
}
