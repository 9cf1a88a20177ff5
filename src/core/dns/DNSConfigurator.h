#pragma once

#include "commands/CommandResult.h"
#include "dns/DNSTypes.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

// The saved DNS setting of one service, as "dns-backup.json" holds it.
struct DNSBackupEntry {
    QString service;
    QStringList servers; // set by hand before the change; empty means automatic

    friend bool operator==(const DNSBackupEntry &, const DNSBackupEntry &) = default;
};

// Reading and changing the Mac's DNS servers. Stateless; the backup file is the only state.
namespace DNSConfigurator {

// The Mac's second DNS server after a change, unless the user chose Pi-hole only.
inline const QString secondServer = QStringLiteral("1.1.1.1");

// Thrown by saveBackup when the file cannot be encoded or written.
class BackupError : public std::runtime_error {
public:
    explicit BackupError(const QString &description)
        : std::runtime_error(description.toStdString())
        , m_description(description)
    { }
    const QString &description() const { return m_description; }

private:
    QString m_description;
};

// --- The resolvers macOS uses

// The blocks of the unscoped section of `scutil --dns` output.
QList<ResolverBlock> parseResolvers(const QString &output);
// The report for the given `scutil --dns` output.
ResolverReport reportFrom(const QString &output);
// Runs scutil and reports; never fails.
QCoro::Task<ResolverReport> resolverReport();
// True when the system resolver finds at least one address. The lookup blocks a pool thread.
QCoro::Task<bool> systemResolve(QString host);

// --- Network services (read only)

QCoro::Task<QList<NetworkService>> listServices();
QCoro::Task<QMap<QString, QString>> serviceDevices();
QCoro::Task<std::optional<QString>> defaultRouteDevice();
// The servers set by hand on the service; absent when networksetup could not tell them (a failed
// run, or an answer that is neither the automatic sentence nor an address).
QCoro::Task<std::optional<QStringList>> readServers(QString service);
// The same, empty when they could not be told.
QCoro::Task<QStringList> currentServers(QString service);

// --- Change, backup and restore

// "dns-backup.json" in the support folder.
QString backupPath();
// The saved entries; a missing or malformed file holds none.
QList<DNSBackupEntry> readBackup();
// Merges the services' current servers into the backup without ever replacing a saved value by
// Pi-hole's own address or by servers that could not be read. The whole runs under a lock beside
// the file ("dns-backup.json.lock"), so that two Harborlys saving at once both keep their
// entries. A malformed file is first moved aside ("dns-backup.json.bad-" and the date), and
// temporary files that an interrupted save left are removed once they are older than any lock
// still honoured (Files::briefLockStale). Returns where the malformed file went, if one did.
// Throws BackupError, before anything is written, when the lock cannot be had, and also for a
// service whose servers could not be read and were never saved: its servers would be lost once
// it points at Pi-hole.
std::optional<QString> saveBackup(const QList<NetworkService> &services);
// The backup file's contents for `entries`.
QByteArray backupJson(const QList<DNSBackupEntry> &entries);

QString setCommand(const QString &service, const QStringList &servers);
// Runs one shell line as root behind macOS's administrator prompt.
QCoro::Task<CommandResult> administratorRun(QString line);
// The sentence for a failed administratorRun.
QString friendly(const CommandResult &result);
// Absent on success, else what went wrong. Both read back what macOS kept.
QCoro::Task<std::optional<QString>> apply(QStringList services, bool piholeOnly);
QCoro::Task<std::optional<QString>> restore();

} // namespace DNSConfigurator
