// Throughput of the live log: LineSplitter feeding OperationRunner::append, on 50 MB of
// output shaped like `docker pull`, in 64 KiB chunks (as the pipe delivers it); then one
// 32 MiB line without a line end, in the same chunks.
// Prints the median of 5 runs of each.

#include "Median.h"

#include "commands/OperationRunner.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <vector>

namespace {

constexpr qsizetype streamBytes = 50 * 1000 * 1000;
constexpr qsizetype chunkBytes = 64 * 1024;
constexpr int runs = 5;

struct Random {
    quint64 state = 0x9E3779B97F4A7C15ull;
    quint32 next()
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return quint32(state >> 33);
    }
    int below(int n) { return int(next() % quint32(n)); }
};

QByteArray hex(Random &random, int digits)
{
    static const char alphabet[] = "0123456789abcdef";
    QByteArray out(digits, '0');
    for (char &c : out)
        c = alphabet[random.below(16)];
    return out;
}

QByteArray bar(int percent)
{
    const int filled = percent / 10;
    QByteArray out("[");
    out += QByteArray(filled, '=');
    out += '>';
    out += QByteArray(10 - filled, ' ');
    out += ']';
    return out;
}

QByteArray size(double megabytes) { return QByteArray::number(megabytes, 'f', 1) + "MB"; }

QByteArray makeStream(qsizetype *lineCount)
{
    Random random;
    QByteArray out;
    out.reserve(streamBytes + 4096);
    qsizetype lines = 0;
    auto line = [&](const QByteArray &text) {
        out += text;
        out += '\n';
        ++lines;
    };
    while (out.size() < streamBytes) {
        line("latest: Pulling from pihole/pihole");
        QList<QByteArray> layers;
        for (int i = 0; i < 8; ++i)
            layers << hex(random, 12);
        for (const QByteArray &layer : layers)
            line(layer + ": Pulling fs layer");
        for (const QByteArray &layer : layers) {
            const double total = 1.0 + random.below(900) / 10.0;
            // Half of the layers as compose prints them, behind a spinner glyph (3 bytes).
            const QByteArray prefix = random.below(2) ? QByteArray(" \xE2\xA0\xBF ") : QByteArray();
            for (int step = 1; step <= 40; ++step) {
                const int percent = step * 100 / 40;
                line(prefix + layer + ": Downloading " + bar(percent) + "  " +
                     size(total * percent / 100) + "/" + size(total));
            }
            line(layer + ": Verifying Checksum");
            line(layer + ": Download complete");
            for (int step = 1; step <= 20; ++step) {
                const int percent = step * 100 / 20;
                // Compose's progress uses "…" and "✔": multi-byte characters that chunks cut.
                line(layer + ": Extracting " + bar(percent) + "  " + size(total * percent / 100) +
                     "/" + size(total) + (step % 4 == 0 ? " \xE2\x80\xA6" : ""));
            }
            line(" \xE2\x9C\x94 " + layer + " Pull complete");
        }
        line("Digest: sha256:" + hex(random, 64));
        line("Status: Downloaded newer image for pihole/pihole:latest");
    }
    *lineCount = lines;
    return out;
}

bool isContinuation(char c) { return (uchar(c) & 0xC0) == 0x80; }

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);

    qsizetype expectedLines = 0;
    const QByteArray stream = makeStream(&expectedLines);
    std::vector<QByteArray> chunks;
    qsizetype cutCharacters = 0;
    for (qsizetype at = 0; at < stream.size(); at += chunkBytes) {
        chunks.push_back(stream.mid(at, chunkBytes));
        if (at > 0 && isContinuation(stream.at(at)))
            ++cutCharacters;
    }
    std::printf(
        "stream: %.1f MB, %lld lines, %zu chunks of 64 KiB, %lld chunk ends inside a character\n",
        stream.size() / 1e6, qlonglong(expectedLines), chunks.size(), qlonglong(cutCharacters));

    std::vector<double> seconds;
    for (int run = 0; run < runs; ++run) {
        OperationRunner runner([](const StepFailure &failure) { return failure.log; });
        qsizetype delivered = 0;
        LineSplitter splitter([&](const QString &line) {
            ++delivered;
            runner.append(line);
        });
        QElapsedTimer timer;
        timer.start();
        for (const QByteArray &chunk : chunks)
            splitter.feed(chunk);
        splitter.flush();
        const double elapsed = timer.nsecsElapsed() / 1e9;
        seconds.push_back(elapsed);

        const QStringList kept = runner.tail(1);
        if (delivered != expectedLines || runner.lines().size() != OperationRunner::maxLines ||
            kept.value(0) !=
                QStringLiteral("Status: Downloaded newer image for pihole/pihole:latest")) {
            std::fprintf(stderr, "wrong result: %lld lines delivered, %lld expected\n",
                         qlonglong(delivered), qlonglong(expectedLines));
            return 1;
        }
        std::printf("run %d: %.3f s\n", run + 1, elapsed);
    }
    const double pull = median(seconds);
    std::printf("median: %.3f s, %.2f million lines/s, %.1f MB/s\n", pull,
                expectedLines / pull / 1e6, stream.size() / pull / 1e6);

    const QByteArray longChunk(chunkBytes, 'x');
    const qsizetype longChunks = (qsizetype(32) << 20) / chunkBytes;
    std::vector<double> longSeconds;
    for (int run = 0; run < runs; ++run) {
        qsizetype delivered = 0;
        LineSplitter splitter([&](const QString &) { ++delivered; });
        QElapsedTimer timer;
        timer.start();
        for (qsizetype i = 0; i < longChunks; ++i)
            splitter.feed(longChunk);
        splitter.flush();
        longSeconds.push_back(timer.nsecsElapsed() / 1e9);
        if (delivered != 1) {
            std::fprintf(stderr, "wrong result: %lld lines for one\n", qlonglong(delivered));
            return 1;
        }
    }
    std::printf("one 32 MiB line: median %.4f s\n", median(longSeconds));
    return 0;
}
