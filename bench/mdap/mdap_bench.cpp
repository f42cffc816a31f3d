// Building and parsing MDAP datagrams: full-size segmented requests and
// replies, as an upload or a long CLI answer moves them.
#include <benchmark/benchmark.h>

#include <QString>
#include <vector>

#include "lib/net/mdap/mdapreply.h"
#include "lib/net/mdap/mdaprequest.h"

namespace {

// Repeats the alphabet "abc…z" up to the given length; a size of 0 gives an empty string.
QString text(int size)
{
    QString t;
    t.reserve(size);
    for (int i = 0; i < size; ++i)
        t += QChar('a' + i % 26);
    return t;
}

// Every datagram of an upload of the given content size, segment by segment.
void BuildSegmentedUpload(benchmark::State &state)
{
    // range(0) is the content length: 1016 × 64 or 1016 characters.
    const QString content = text(int(state.range(0)));
    int64_t datagrams = 0, bytes = 0;
    for (auto _ : state) {
        // A fresh request each iteration, so setup and segmentation are both measured.
        CMdapRequest up(CMdapHeader::MethodUploadFile, 11);
        up.setToAnt(QStringLiteral("CP0123ABCD"));
        up.setCredentials(QStringLiteral("admin"), QStringLiteral("pw"));
        up.setUploadFile(QStringLiteral("config.tpl"), content);
        // Segment numbers start at 1; n is passed to datagram() as the segment to build.
        for (int n = 1;; ++n) {
            const QByteArray d = up.datagram(false, n);
            benchmark::DoNotOptimize(d.constData());
            ++datagrams;
            bytes += d.size();
            // Stops once this segment's chunk reaches the end of the content. With empty content,
            // 0 + chunk ≥ 0 holds at once, so exactly one datagram is built.
            if (up.contentOffset() + up.chunkLength() >= up.content().size())
                break;
        }
    }
    // kIsRate divides the total by the elapsed time, giving datagrams per second.
    state.counters["datagrams/s"] = benchmark::Counter(double(datagrams), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BuildSegmentedUpload)->Arg(1016 * 64)->Arg(1016);

// A reply datagram of the largest size, as a device sends each segment.
QByteArray fullReply(int seq, bool last)
{
    // Only the final segment carries " DONE" after its sequence number.
    QByteArray d = "REPLY-EXEC-CLI MDAP/1.1\r\nANT-ID:CP0123ABCD\r\nSEQ-NR:" + QByteArray::number(seq)
                   + (last ? " DONE" : "") + "\r\nTO-HOST:192.0.2.1:40000\r\n\r\n";
    // Pads the datagram to 1470 minus two characters, leaving room for the checksum text appended
    // on return.
    d += text(1470 - 2 - d.size()).toLatin1();
    return d + CMdapHeader::checksumText(d);
}

void ParseFullSizeReplies(benchmark::State &state)
{
    std::vector<QByteArray> segments;
    // 64 full-size segments, with only the 64th marked as last.
    for (int i = 1; i <= 64; ++i)
        segments.push_back(fullReply(i, i == 64));
    int64_t parsed = 0, bytes = 0;
    for (auto _ : state) {
        QByteArray joined;
        for (const QByteArray &s : segments) {
            const CMdapReply r(s);
            if (!r.isValid())
                state.SkipWithError("reply did not parse");
            // The segments' contents are joined in order, as a long CLI answer would be
            // reassembled.
            joined += r.content();
            bytes += s.size();
            ++parsed;
        }
        benchmark::DoNotOptimize(CMdapHeader::checksumText(joined.left(joined.size() - 2)));
    }
    state.counters["datagrams/s"] = benchmark::Counter(double(parsed), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(bytes);
}
BENCHMARK(ParseFullSizeReplies);

void Base64Upload(benchmark::State &state)
{
    // 256 KiB of a single repeated byte, built once outside the timed loop.
    const QByteArray bytes(int(state.range(0)), '\x5A');
    for (auto _ : state) {
        CMdapRequest up(CMdapHeader::MethodUploadFile, 12);
        benchmark::DoNotOptimize(up.setUploadFileBase64(QStringLiteral("image.bin"), bytes));
    }
    // Counts the raw input bytes, not the encoded size.
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(Base64Upload)->Arg(256 * 1024);

} // namespace

BENCHMARK_MAIN();
