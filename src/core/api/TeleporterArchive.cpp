#include "api/TeleporterArchive.h"

#include <QtGlobal>

namespace TeleporterArchive {

namespace {

constexpr quint32 localSignature = 0x04034b50;
constexpr quint32 centralSignature = 0x02014b50;
constexpr quint32 endSignature = 0x06054b50;
constexpr qsizetype localSize = 30;
constexpr qsizetype centralSize = 46;
constexpr qsizetype endSize = 22;
constexpr qsizetype longestComment = 0xffff;

// Little-endian fields; the caller has checked that they lie inside the bytes.
quint32 get16(const QByteArray &in, qsizetype at)
{
    return quint32(quint8(in[at])) | quint32(quint8(in[at + 1])) << 8;
}
quint32 get32(const QByteArray &in, qsizetype at)
{
    return get16(in, at) | get16(in, at + 2) << 16;
}

bool fits(const QByteArray &in, qsizetype at, qsizetype length)
{
    return at >= 0 && length >= 0 && at <= in.size() && length <= in.size() - at;
}

// The end record whose comment reaches exactly to the end of the bytes; -1 when none does.
qsizetype endRecord(const QByteArray &in)
{
    const qsizetype last = in.size() - endSize;
    for (qsizetype at = last; at >= 0 && at >= last - longestComment; --at) {
        if (get32(in, at) == endSignature &&
            at + endSize + qsizetype(get16(in, at + 20)) == in.size())
            return at;
    }
    return -1;
}

} // namespace

std::optional<QString> problem(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return QStringLiteral("Pi-hole sent an empty answer instead of its Teleporter archive.");
    if (!fits(bytes, 0, 4) || get32(bytes, 0) != localSignature)
        return QStringLiteral("Pi-hole's answer is not a Teleporter archive (not a zip file).");
    const QString incomplete =
        QStringLiteral("Pi-hole's Teleporter archive is incomplete (its zip directory is missing "
                       "or does not match its contents).");
    const qsizetype end = endRecord(bytes);
    if (end < 0)
        return incomplete;
    const qsizetype entries = get16(bytes, end + 10);
    const qsizetype directorySize = get32(bytes, end + 12);
    const qsizetype directory = get32(bytes, end + 16);
    // One disk only, and all entries on it (zip64's markers fail here too: a Teleporter
    // archive is far too small for it).
    if (get16(bytes, end + 4) != 0 || get16(bytes, end + 6) != 0 ||
        get16(bytes, end + 8) != quint32(entries) || directory + directorySize != end)
        return incomplete;
    if (entries == 0)
        return QStringLiteral("Pi-hole's Teleporter archive holds no files.");

    qsizetype at = directory;
    for (qsizetype i = 0; i < entries; ++i) {
        if (!fits(bytes, at, centralSize) || at + centralSize > end ||
            get32(bytes, at) != centralSignature)
            return incomplete;
        const qsizetype packed = get32(bytes, at + 20);
        const qsizetype nameLength = get16(bytes, at + 28);
        const qsizetype entryEnd =
            at + centralSize + nameLength + get16(bytes, at + 30) + get16(bytes, at + 32);
        const qsizetype local = get32(bytes, at + 42);
        if (entryEnd > end || !fits(bytes, local, localSize) || local + localSize > directory ||
            get32(bytes, local) != localSignature)
            return incomplete;
        const qsizetype dataEnd =
            local + localSize + get16(bytes, local + 26) + get16(bytes, local + 28) + packed;
        if (dataEnd > directory)
            return incomplete;
        at = entryEnd;
    }
    if (at != end)
        return incomplete;
    return std::nullopt;
}

} // namespace TeleporterArchive
