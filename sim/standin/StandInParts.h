#pragma once

#include "StandInPihole.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

// Pieces of the stand-in that stand on their own: FTL-like JSON text, a stored-only zip, the
// multipart reader and the dnsmasq log reader.
namespace standin {

// JSON written the way FTL's cJSON writes it: compact, members in the order given, integral
// numbers without a decimal point, others with up to 17 significant digits.
QByteArray jsonString(const QString &text);
QByteArray jsonNumber(double value);

class JsonObject {
public:
    JsonObject &raw(const char *key, const QByteArray &json);
    JsonObject &str(const char *key, const QString &text);
    JsonObject &strOrNull(const char *key, const QString &text); // null when empty
    JsonObject &num(const char *key, double value);
    JsonObject &boolean(const char *key, bool value);
    JsonObject &null(const char *key);
    JsonObject &obj(const char *key, const JsonObject &object);
    QByteArray text() const;

private:
    QList<std::pair<QByteArray, QByteArray>> members;
};

quint32 crc32(const QByteArray &data);

struct ZipEntry {
    QString name;
    QByteArray data;
};
QByteArray buildZip(const QList<ZipEntry> &entries); // stored entries, no compression

struct ZipRead {
    QString name;
    std::optional<QByteArray> data; // absent for a compressed entry: the stand-in writes none
};
// The entries of the archive's central directory, in its order; nothing when the archive cannot
// be walked.
std::optional<QList<ZipRead>> readZip(const QByteArray &zip, QString *error);
std::optional<QStringList> zipEntryNames(const QByteArray &zip, QString *error);

// The boolean `key` of the table `table` ("dns.blocking") in a pihole.toml; absent when the file
// does not set it. `*malformed` tells a value that is there but no boolean.
std::optional<bool> tomlBoolean(const QByteArray &toml, const QByteArray &table,
                                const QByteArray &key, bool *malformed);

struct FormPart {
    QByteArray name;
    std::optional<QByteArray> filename;
    QByteArray data;
};
// Splits a multipart/form-data body; nothing when the content type or the body is not multipart.
std::optional<QList<FormPart>> parseMultipart(const QByteArray &contentType,
                                              const QByteArray &body);

// Reads dnsmasq's log-queries lines into query-log entries, oldest first.
// A query counts as blocked when dnsmasq answered it from its own configuration (address=/.../)
// with 0.0.0.0, :: or NXDOMAIN: status GRAVITY, or SPECIAL_DOMAIN for the names Pi-hole itself
// always answers. Other configured or hosts-file answers are local records (CACHE), "cached"
// answers are CACHE, "forwarded" ones FORWARDED with their upstream, and a REFUSED or SERVFAIL
// from dnsmasq leaves the status UNKNOWN.
QList<StandInPihole::Query> parseDnsmasqLog(const QByteArray &log, const QDateTime &now);

bool isBlockedStatus(const QString &status);

} // namespace standin
