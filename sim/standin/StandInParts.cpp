#include "StandInParts.h"

#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QTimeZone>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace standin {

QByteArray jsonString(const QString &text)
{
    QByteArray out = "\"";
    for (const char c : text.toUtf8()) {
        if (c == '"')
            out += "\\\"";
        else if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else if (static_cast<unsigned char>(c) < 0x20)
            out += "\\u00" +
                QByteArray::number(static_cast<unsigned char>(c), 16).rightJustified(2, '0');
        else
            out += c;
    }
    return out + '"';
}

QByteArray jsonNumber(double value)
{
    // JSON has no way to write NaN or infinity.
    if (!std::isfinite(value))
        return "null";
    // The bound keeps the cast within qint64 and leaves whole numbers without an exponent; a
    // negative zero comes out as 0.
    if (value == std::floor(value) && std::fabs(value) < 1e15)
        return QByteArray::number(static_cast<qint64>(value));
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%1.15g", value);
    // Fifteen digits keep 0.1 short, but not every double survives them: 0.1 + 0.2 first prints as
    // 0.3, reads back as another value, and is printed again as 0.30000000000000004. Seventeen
    // digits are enough for any double.
    if (std::strtod(buffer, nullptr) != value)
        std::snprintf(buffer, sizeof buffer, "%1.17g", value);
    return QByteArray(buffer);
}

// The other setters all end here. `json` goes into the text unchecked, so it must already be a
// complete JSON value; setting a key twice writes it twice.
JsonObject &JsonObject::raw(const char *key, const QByteArray &json)
{
    members.append({QByteArray(key), json});
    return *this;
}
JsonObject &JsonObject::str(const char *key, const QString &text)
{
    return raw(key, jsonString(text));
}
JsonObject &JsonObject::strOrNull(const char *key, const QString &text)
{
    return text.isEmpty() ? null(key) : str(key, text);
}
JsonObject &JsonObject::num(const char *key, double value) { return raw(key, jsonNumber(value)); }
JsonObject &JsonObject::boolean(const char *key, bool value)
{
    return raw(key, value ? "true" : "false");
}
JsonObject &JsonObject::null(const char *key) { return raw(key, "null"); }
JsonObject &JsonObject::obj(const char *key, const JsonObject &object)
{
    // The inner object is turned into text now, so later changes to it do not show in this one.
    return raw(key, object.text());
}

QByteArray JsonObject::text() const
{
    QByteArray out = "{";
    for (qsizetype i = 0; i < members.size(); ++i) {
        if (i)
            out += ',';
        out += jsonString(QString::fromUtf8(members[i].first)) + ':' + members[i].second;
    }
    return out + '}';
}

// The CRC-32 that ZIP uses, in its reflected form: the bytes "123456789" give 0xCBF43926, and
// empty data gives 0.
quint32 crc32(const QByteArray &data)
{
    // Entry n is what eight single-bit steps make of the byte n, so the loop below can take a
    // whole byte at a time.
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    // Starting from all ones makes leading zero bytes count; from zero they would leave the
    // checksum unchanged.
    quint32 crc = 0xFFFFFFFFu;
    for (const char ch : data)
        crc = table[(crc ^ static_cast<quint8>(ch)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

namespace {

void put16(QByteArray &out, quint16 v)
{
    out += char(v & 0xFF);
    out += char(v >> 8);
}
// Low half first, so 0x04034b50 is written as the bytes 50 4b 03 04, the "PK" mark of a local
// header.
void put32(QByteArray &out, quint32 v)
{
    put16(out, quint16(v & 0xFFFF));
    put16(out, quint16(v >> 16));
}
// Checks no bounds: the caller must know that `at` + 1 lies within the data. The casts keep a byte
// of 0x80 or more from being sign-extended into the high byte.
quint16 get16(const QByteArray &in, qsizetype at)
{
    return quint16(quint8(in[at]) | quint8(in[at + 1]) << 8);
}
quint32 get32(const QByteArray &in, qsizetype at)
{
    return quint32(get16(in, at)) | quint32(get16(in, at + 2)) << 16;
}

} // namespace

// Writes each entry's header and data straight to `out` and gathers the central directory beside
// it, to be appended once all offsets are known. The fields allow at most 65535 entries, and 32
// bits for sizes and offsets.
QByteArray buildZip(const QList<ZipEntry> &entries)
{
    // DOS time 2026-01-01 00:00:00; the archive's contents matter, not its dates.
    const quint16 dosTime = 0;
    // The year since 1980 sits from bit 9 up, the month from bit 5, the day below: 46, 1 and 1
    // make 0x5C21.
    const quint16 dosDate = quint16(((2026 - 1980) << 9) | (1 << 5) | 1);
    QByteArray out;
    QByteArray central;
    for (const ZipEntry &entry : entries) {
        const QByteArray name = entry.name.toUtf8();
        const quint32 crc = crc32(entry.data);
        // Taken before the header is written, because the directory must point at the header and
        // not at the data.
        const quint32 offset = quint32(out.size());
        put32(out, 0x04034b50);
        put16(out, 20); // version needed
        put16(out, 0x0800); // UTF-8 names
        put16(out, 0); // stored
        put16(out, dosTime);
        put16(out, dosDate);
        put32(out, crc);
        // Compressed and plain size, the same for a stored entry.
        put32(out, quint32(entry.data.size()));
        put32(out, quint32(entry.data.size()));
        put16(out, quint16(name.size()));
        put16(out, 0);
        out += name;
        out += entry.data;

        put32(central, 0x02014b50);
        put16(central, 0x0314); // made by: Unix, 2.0
        put16(central, 20);
        put16(central, 0x0800);
        put16(central, 0);
        put16(central, dosTime);
        put16(central, dosDate);
        put32(central, crc);
        put32(central, quint32(entry.data.size()));
        put32(central, quint32(entry.data.size()));
        put16(central, quint16(name.size()));
        put16(central, 0); // extra
        put16(central, 0); // comment
        put16(central, 0); // disk
        put16(central, 0); // internal attributes
        // The mode belongs in the upper 16 bits, and is read as a Unix mode because the "made by"
        // field above names Unix.
        put32(central, 0100644u << 16); // external attributes: a regular file, rw-r--r--
        put32(central, offset);
        central += name;
    }
    // Must be taken before the directory is appended, as it is where the directory starts.
    const quint32 centralOffset = quint32(out.size());
    out += central;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    // Entries on this disk, then entries in all; a single-disk archive has the same number in
    // both.
    put16(out, quint16(entries.size()));
    put16(out, quint16(entries.size()));
    put32(out, quint32(central.size()));
    put32(out, centralOffset);
    put16(out, 0);
    return out;
}

// On failure sets `*error`, which must not be null, and returns nullopt, dropping the entries read
// so far. An entry that is not stored is still listed, but without data.
std::optional<QList<ZipRead>> readZip(const QByteArray &zip, QString *error)
{
    // Walks the central directory found through the end record, as unzip tools do.
    const qsizetype minEnd = 22;
    qsizetype end = -1;
    // The end record is 22 bytes plus a comment of up to 65535, so the search runs backwards over
    // that stretch. Input shorter than 22 bytes starts below zero and falls through to the error.
    for (qsizetype at = zip.size() - minEnd; at >= 0 && at >= zip.size() - minEnd - 65535; --at) {
        if (get32(zip, at) == 0x06054b50) {
            end = at;
            break;
        }
    }
    if (end < 0) {
        *error = QStringLiteral("no end of central directory record");
        return std::nullopt;
    }
    const quint16 count = get16(zip, end + 10);
    qsizetype at = get32(zip, end + 16);
    QList<ZipRead> entries;
    for (quint16 i = 0; i < count; ++i) {
        // The bounds test has to come before get32, which would otherwise read past the end.
        if (at < 0 || at + 46 > zip.size() || get32(zip, at) != 0x02014b50) {
            *error = QStringLiteral("broken central directory");
            return std::nullopt;
        }
        const quint16 method = get16(zip, at + 10);
        // Held in 64 bits so that adding offsets to a full 32-bit value does not wrap before it is
        // compared with the archive's size.
        const qint64 size = get32(zip, at + 20);
        const quint16 nameLength = get16(zip, at + 28);
        const quint16 extraLength = get16(zip, at + 30);
        const quint16 commentLength = get16(zip, at + 32);
        const qint64 local = get32(zip, at + 42);
        if (at + 46 + nameLength > zip.size() || local + 30 > zip.size() ||
            get32(zip, local) != 0x04034b50) {
            *error = QStringLiteral("broken central directory");
            return std::nullopt;
        }
        ZipRead entry{QString::fromUtf8(zip.mid(at + 46, nameLength)), std::nullopt};
        // The local header has its own name and extra lengths, and the extra field may differ from
        // the directory's, so the data's start is worked out from the local ones.
        const qint64 data = local + 30 + get16(zip, local + 26) + get16(zip, local + 28);
        if (data + size > zip.size()) {
            *error = QStringLiteral("entry %1 is cut short").arg(entry.name);
            return std::nullopt;
        }
        if (method == 0)
            entry.data = zip.mid(data, size);
        entries.append(entry);
        at += 46 + nameLength + extraLength + commentLength;
    }
    return entries;
}

std::optional<QStringList> zipEntryNames(const QByteArray &zip, QString *error)
{
    // Names come back even for compressed entries, whose data readZip leaves out.
    const auto entries = readZip(zip, error);
    if (!entries)
        return std::nullopt;
    QStringList names;
    for (const ZipRead &entry : *entries)
        names.append(entry.name);
    return names;
}

// Nullopt has two meanings that `*malformed` tells apart: false when the table lacks the key, true
// when its value is neither true nor false.
std::optional<bool> tomlBoolean(const QByteArray &toml, const QByteArray &table,
                                const QByteArray &key, bool *malformed)
{
    // Enough of TOML for the file FTL writes: one "[table]" header per line, "key = value" lines
    // with "#" comments (FTL marks changed values with one).
    *malformed = false;
    QByteArray current;
    std::optional<bool> value;
    for (const QByteArray &raw : toml.split('\n')) {
        const qsizetype hash = raw.indexOf('#');
        const QByteArray line = (hash < 0 ? raw : raw.left(hash)).trimmed();
        if (line.startsWith('[') && line.endsWith(']')) {
            current = line.mid(1, line.size() - 2).trimmed();
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        // The table name must match in full: a key under "[dns.cache]" is not found when "dns" is
        // asked for.
        if (current != table || equals < 0 || line.left(equals).trimmed() != key)
            continue;
        const QByteArray text = line.mid(equals + 1).trimmed();
        if (text == "true" || text == "false") {
            // Reading goes on after a match, so a later line for the same key wins, or makes the
            // result malformed.
            value = text == "true";
        } else {
            *malformed = true;
            return std::nullopt;
        }
    }
    return value;
}

// Returns nullopt for another content type, and also when the body ends without its closing
// delimiter, even if whole parts came before.
std::optional<QList<FormPart>> parseMultipart(const QByteArray &contentType, const QByteArray &body)
{
    static const QRegularExpression boundaryPattern(
        QStringLiteral("^\\s*multipart/form-data\\s*;.*boundary=(\"([^\"]+)\"|([^;\\s]+))"),
        QRegularExpression::CaseInsensitiveOption);
    const auto match = boundaryPattern.match(QString::fromLatin1(contentType));
    if (!match.hasMatch())
        return std::nullopt;
    // Group 2 is a quoted boundary and group 3 a bare one. In the body each delimiter has two
    // dashes before it, so boundary=x is looked for as "--x".
    const QByteArray boundary =
        "--" + (match.captured(2).isEmpty() ? match.captured(3) : match.captured(2)).toLatin1();

    qsizetype at = body.indexOf(boundary);
    if (at < 0)
        return std::nullopt;
    QList<FormPart> parts;
    // At the top of each turn `at` stands on the first dash of a delimiter. What follows it
    // decides: two dashes end the form, a line break opens another part.
    while (true) {
        at += boundary.size();
        if (body.mid(at, 2) == "--")
            return parts; // closing delimiter
        if (body.mid(at, 2) != "\r\n")
            return std::nullopt;
        at += 2;
        const qsizetype headerEnd = body.indexOf("\r\n\r\n", at);
        if (headerEnd < 0)
            return std::nullopt;
        // The line break before a delimiter belongs to the delimiter, so it is part of the search
        // and stays out of the data. An empty part finds it right at headerEnd + 4.
        const qsizetype next = body.indexOf("\r\n" + boundary, headerEnd + 4);
        if (next < 0)
            return std::nullopt;
        FormPart part;
        for (const QByteArray &line : body.mid(at, headerEnd - at).split('\n')) {
            const QByteArray header = line.trimmed();
            if (!header.toLower().startsWith("content-disposition:"))
                continue;
            // The leading semicolon keeps the "name" in "filename" from being taken for the name
            // parameter.
            static const QRegularExpression param(
                QStringLiteral(";\\s*(name|filename)=\"([^\"]*)\""),
                QRegularExpression::CaseInsensitiveOption);
            auto it = param.globalMatch(QString::fromUtf8(header));
            while (it.hasNext()) {
                const auto m = it.next();
                if (m.captured(1).compare(QLatin1String("name"), Qt::CaseInsensitive) == 0)
                    part.name = m.captured(2).toUtf8();
                else
                    part.filename = m.captured(2).toUtf8();
            }
        }
        part.data = body.mid(headerEnd + 4, next - headerEnd - 4);
        parts.append(part);
        // Steps over the line break only, back onto the delimiter's dashes.
        at = next + 2;
    }
}

// The match is exact and case-sensitive. Of the statuses parseDnsmasqLog gives, GRAVITY and
// SPECIAL_DOMAIN count as blocked.
bool isBlockedStatus(const QString &status)
{
    static const QSet<QString> blocked = {QStringLiteral("GRAVITY"),
                                          QStringLiteral("REGEX"),
                                          QStringLiteral("DENYLIST"),
                                          QStringLiteral("EXTERNAL_BLOCKED_IP"),
                                          QStringLiteral("EXTERNAL_BLOCKED_NULL"),
                                          QStringLiteral("EXTERNAL_BLOCKED_NXRA"),
                                          QStringLiteral("EXTERNAL_BLOCKED_EDE15"),
                                          QStringLiteral("GRAVITY_CNAME"),
                                          QStringLiteral("REGEX_CNAME"),
                                          QStringLiteral("DENYLIST_CNAME"),
                                          QStringLiteral("DBBUSY"),
                                          QStringLiteral("SPECIAL_DOMAIN")};
    return blocked.contains(status);
}

namespace {

// Expects a lower-case name, as the log parser stores it. The dot in the suffix keeps
// "notresolver.arpa" out.
bool isSpecialName(const QString &name)
{
    return name == QLatin1String("use-application-dns.net") ||
        name == QLatin1String("mask.icloud.com") || name == QLatin1String("mask-h2.icloud.com") ||
        name == QLatin1String("resolver.arpa") || name.endsWith(QLatin1String(".resolver.arpa"));
}

QString replyWord(const QString &answer)
{
    if (answer == QLatin1String("NXDOMAIN"))
        return QStringLiteral("NXDOMAIN");
    if (answer.startsWith(QLatin1String("NODATA")))
        return QStringLiteral("NODATA");
    if (answer == QLatin1String("REFUSED"))
        return QStringLiteral("REFUSED");
    if (answer == QLatin1String("SERVFAIL"))
        return QStringLiteral("SERVFAIL");
    if (answer.startsWith(QLatin1String("<CNAME>")))
        return QStringLiteral("CNAME");
    // Anything not recognised above is taken to be an address.
    return QStringLiteral("IP");
}

QDateTime logTime(const QString &stamp, const QDateTime &now)
{
    // Syslog-style stamps carry no year: take the one that does not lie in the future.
    const QString simplified = stamp.simplified();
    // The C locale reads English month names whatever the system's language; simplifying first
    // turns the padded "Jan  5" into the single space the format expects.
    const QLocale c = QLocale::c();
    for (int year : {now.date().year(), now.date().year() - 1}) {
        QDateTime t = c.toDateTime(QString::number(year) + QLatin1Char(' ') + simplified,
                                   QStringLiteral("yyyy MMM d HH:mm:ss"));
        // On 2 January 2026 "Dec 31 23:59:00" would lie months ahead in 2026, so 2025 is taken.
        // The day of slack keeps the current year for a stamp slightly ahead of `now`. If neither
        // year fits, `now` stands in.
        if (t.isValid() && t <= now.addDays(1))
            return t;
    }
    return now;
}

} // namespace

// Each query line starts a record, and later lines naming the same domain fill it in until an
// answer closes it. A query for a.test, then "forwarded a.test to" a server, then "reply a.test is
// NXDOMAIN" gives status FORWARDED and reply NXDOMAIN. Queries never answered are returned too.
QList<StandInPihole::Query> parseDnsmasqLog(const QByteArray &log, const QDateTime &now)
{
    // The optional group skips a serial number and a requester where the log puts them before the
    // message.
    static const QRegularExpression linePattern(
        QStringLiteral("^(\\w{3}\\s+\\d+\\s+\\d\\d:\\d\\d:\\d\\d)\\s+dnsmasq\\[\\d+\\]:\\s+(?:\\d+"
                       "\\s+\\S+\\s+)?(.*)$"));
    static const QRegularExpression queryPattern(
        QStringLiteral("^query\\[([^\\]]+)\\]\\s+(\\S+)\\s+from\\s+(\\S+)"));
    static const QRegularExpression answerPattern(
        QStringLiteral("^(\\S+)\\s+(\\S+)\\s+is\\s+(\\S+)"));
    static const QRegularExpression forwardPattern(
        QStringLiteral("^forwarded\\s+(\\S+)\\s+to\\s+(\\S+)"));

    QList<StandInPihole::Query> queries;
    // Indexes rather than pointers, because `queries` may move its elements as it grows.
    QList<qsizetype> open; // queries still without an outcome, oldest first

    auto target = [&](const QString &name) -> qsizetype {
        // Newest first: when a name is asked for twice before an answer, the answer goes to the
        // later query.
        for (qsizetype i = open.size() - 1; i >= 0; --i)
            if (queries[open[i]].domain == name)
                return open[i];
        // "config error is REFUSED" names no query: it answers the newest open one.
        return name == QLatin1String("error") && !open.isEmpty() ? open.last() : -1;
    };
    auto settle = [&](qsizetype index) { open.removeAll(index); };

    for (const QByteArray &rawLine : log.split('\n')) {
        const auto line = linePattern.match(QString::fromUtf8(rawLine).trimmed());
        if (!line.hasMatch())
            continue;
        const QString text = line.captured(2);
        if (const auto q = queryPattern.match(text); q.hasMatch()) {
            StandInPihole::Query query;
            query.type = q.captured(1);
            query.domain = q.captured(2).toLower();
            query.client = q.captured(3);
            query.time = logTime(line.captured(1), now);
            query.status = QStringLiteral("UNKNOWN");
            query.reply = QStringLiteral("UNKNOWN");
            queries.append(query);
            open.append(queries.size() - 1);
            continue;
        }
        if (const auto f = forwardPattern.match(text); f.hasMatch()) {
            const qsizetype i = target(f.captured(1).toLower());
            // The query stays open here, since its reply is still to come; a second forward
            // replaces the upstream.
            if (i >= 0) {
                queries[i].status = QStringLiteral("FORWARDED");
                queries[i].upstream = f.captured(2);
            }
            continue;
        }
        const auto a = answerPattern.match(text);
        if (!a.hasMatch())
            continue;
        const QString source = a.captured(1);
        const QString name = a.captured(2).toLower();
        const QString answer = a.captured(3);
        const qsizetype i = target(name);
        // The first answer closes a query, so further address lines of the same reply end here
        // unless another query for that name is open.
        if (i < 0)
            continue;
        StandInPihole::Query &query = queries[i];
        query.reply = replyWord(answer);
        if (source == QLatin1String("reply")) {
            // A reply implies an upstream was asked, even where no forward line was seen.
            if (query.status == QLatin1String("UNKNOWN"))
                query.status = QStringLiteral("FORWARDED");
        } else if (source == QLatin1String("cached") || source == QLatin1String("cached-stale")) {
            query.status = QStringLiteral("CACHE");
        } else if (answer == QLatin1String("REFUSED") || answer == QLatin1String("SERVFAIL")) {
            // Tested before the config branch, so "config error is REFUSED" ends as UNKNOWN with
            // reply REFUSED and does not count as blocked.
            query.status = QStringLiteral("UNKNOWN");
        } else if ((source == QLatin1String("config") || source.startsWith(QLatin1Char('/'))) &&
                   (answer == QLatin1String("0.0.0.0") || answer == QLatin1String("::") ||
                    answer == QLatin1String("NXDOMAIN"))) {
            query.status = isSpecialName(query.domain) ? QStringLiteral("SPECIAL_DOMAIN")
                                                       : QStringLiteral("GRAVITY");
        } else if (source != QLatin1String("validation")) {
            query.status = QStringLiteral("CACHE"); // a local record: config, hosts file, DHCP
        }
        settle(i);
    }
    return queries;
}

} // namespace standin
