#include "dns/DNSConfigurator.h"
#include "commands/Timeouts.h"

#include "base/OutsideWait.h"
#include "commands/CommandRunner.h"
#include "commands/CriticalStretch.h"
#include "commands/Files.h"
#include "commands/ShownText.h"
#include "commands/Text.h"
#include "commands/Tools.h"
#include "platform/Seams.h"

#include <QCoro/QCoroFuture>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QPromise>
#include <QRegularExpression>
#include <QThreadPool>

#include <chrono>
#include <cstdlib>
#include <memory>

#include <netdb.h>
#include <sys/socket.h>
#include <sys/types.h>

namespace DNSConfigurator {

namespace {

const QString pihole = QStringLiteral("127.0.0.1");

const int osascriptError = 1;

const QString flushCommand =
    QStringLiteral("(/usr/bin/dscacheutil -flushcache; /usr/bin/killall -HUP mDNSResponder; true)");

QString afterFirstColon(const QString &line)
{
    return trimBlanks(line.mid(line.indexOf(QLatin1Char(':')) + 1));
}

QStringList trimmedLines(const QString &text)
{
    QStringList lines;
    for (const QString &line : text.split(QLatin1Char('\n')))
        lines << trimBlanks(line);
    return lines;
}

QCoro::Task<CommandResult> runTool(const QString &tool, const QStringList &args)
{
    return CommandRunner::run(macPath(tool), args, Timeouts::shortProbe);
}

bool pointsAtPihole(const QStringList &servers)
{
    return !servers.isEmpty() && servers.first() == pihole;
}

const QString backupName = QStringLiteral("dns-backup.json");
// Another save holds the lock for milliseconds; the window waits meanwhile.
constexpr std::chrono::seconds backupLockWait{2};

// The entries of a backup file; none for a missing file, absent for one that cannot be read or
// does not hold a backup.
std::optional<QList<DNSBackupEntry>> decodeBackup(const QString &path)
{
    QFile file(path);
    if (!file.exists())
        return QList<DNSBackupEntry>{};
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    if (!doc.isArray())
        return std::nullopt;
    QList<DNSBackupEntry> entries;
    for (const QJsonValue &value : doc.array()) {
        const QJsonObject object = value.toObject();
        const QJsonValue service = object.value(QLatin1String("service"));
        const QJsonValue servers = object.value(QLatin1String("servers"));
        if (!value.isObject() || !service.isString() || !servers.isArray())
            return std::nullopt;
        DNSBackupEntry entry;
        entry.service = service.toString();
        for (const QJsonValue &server : servers.toArray()) {
            if (!server.isString())
                return std::nullopt;
            entry.servers << server.toString();
        }
        entries << entry;
    }
    return entries;
}

// A save killed before its rename leaves its temporary file beside the target, named after it
// with a dot and six letters or digits. Called with the backup's lock held. A save's temporary
// is never older than its lock, so one older than any lock still honoured belongs to a save that
// counts as gone; a younger one may be a live save's (one whose lock was taken over as stale, or
// a Harborly that takes none), and stays.
void removeLeftTemporaries(QDir folder)
{
    static const QRegularExpression left(QLatin1Char('^') + QRegularExpression::escape(backupName) +
                                         QStringLiteral("\\.[A-Za-z0-9]{6}$"));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const qint64 stale = std::chrono::milliseconds(Files::briefLockStale).count();
    for (const QFileInfo &file : folder.entryInfoList(QDir::Files | QDir::Hidden)) {
        // Either way: a clock set back leaves files from the future.
        const qint64 age = file.lastModified().msecsTo(now);
        if (left.match(file.fileName()).hasMatch() && std::abs(age) > stale)
            folder.remove(file.fileName());
    }
}

// Returns where the file went.
QString setAside(const QString &path)
{
    const QString stem = path + QStringLiteral(".bad-") +
        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = stem;
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = stem + QLatin1Char('-') + QString::number(n);
    QFile file(path);
    if (!file.rename(aside))
        throw BackupError(file.errorString());
    return aside;
}

QString chained(const QList<std::pair<QString, QStringList>> &changes)
{
    QStringList commands;
    for (const auto &[service, servers] : changes)
        commands << setCommand(service, servers);
    commands << flushCommand;
    return commands.join(QStringLiteral(" && "));
}

// The first service that does not show the servers it was just given, in words; absent when all
// do. `kind` names them in the sentence ("new", "old"). A read-back that fails proves nothing.
QCoro::Task<std::optional<QString>> readBack(QList<std::pair<QString, QStringList>> changes,
                                             QString kind)
{
    for (const auto &[service, wanted] : std::as_const(changes)) {
        const std::optional<QStringList> shown = co_await readServers(service);
        if (!shown)
            co_return QStringLiteral("Could not read back the DNS servers of ") +
                ShownText::oneLine(service) +
                QStringLiteral(", so it is not known whether macOS kept the ") + kind +
                QStringLiteral(" ones.");
        if (*shown != wanted) {
            const QString what =
                shown->isEmpty() ? QStringLiteral("Automatic") : shown->join(QStringLiteral(", "));
            co_return QStringLiteral("macOS did not keep the ") + kind +
                QStringLiteral(" DNS servers for ") + ShownText::oneLine(service) +
                QStringLiteral(" (it shows: ") +
                what + QStringLiteral(").");
        }
    }
    co_return std::nullopt;
}

} // namespace

// --- The resolvers macOS uses

QList<ResolverBlock> parseResolvers(const QString &output)
{
    QList<ResolverBlock> blocks;
    for (const QString &line : trimmedLines(output)) {
        if (line.startsWith(QLatin1String("DNS configuration (for scoped queries)")))
            break;
        if (line.startsWith(QLatin1String("resolver #"))) {
            blocks.append(ResolverBlock{});
            continue;
        }
        if (blocks.isEmpty() || !line.contains(QLatin1Char(':')))
            continue;
        if (line.startsWith(QLatin1String("nameserver[")))
            blocks.last().nameservers << afterFirstColon(line);
        else if (line.startsWith(QLatin1String("domain")))
            blocks.last().domain = afterFirstColon(line);
    }
    return blocks;
}

ResolverReport reportFrom(const QString &output)
{
    ResolverReport report;
    const QList<ResolverBlock> blocks = parseResolvers(output);
    const auto picked = std::find_if(blocks.cbegin(), blocks.cend(), [](const ResolverBlock &b) {
        return !b.domain && !b.nameservers.isEmpty();
    });
    if (picked == blocks.cend()) {
        report.warnings << QStringLiteral("Could not read the system's DNS servers from scutil.");
        return report;
    }
    report.defaultServers = picked->nameservers;
    report.firstIsPihole = report.defaultServers.first() == pihole;
    if (!report.firstIsPihole) {
        report.warnings << QStringLiteral("The first DNS server macOS uses is ") +
                report.defaultServers.first() +
                QStringLiteral(", not Pi-hole (127.0.0.1). A VPN, a configuration profile or the "
                               "router (IPv6 DNS) may be overriding it.");
        return report;
    }
    QStringList others;
    for (const QString &server : std::as_const(report.defaultServers)) {
        if (server != pihole && server != secondServer)
            others << server;
    }
    if (!others.isEmpty()) {
        report.warnings << QStringLiteral("macOS also lists other DNS servers (") +
                others.join(QStringLiteral(", ")) +
                QStringLiteral("). Queries sent to those bypass Pi-hole.");
    }
    return report;
}

QCoro::Task<ResolverReport> resolverReport()
{
    const QStringList args{QStringLiteral("--dns")};
    const CommandResult result = co_await runTool(QStringLiteral("/usr/sbin/scutil"), args);
    co_return reportFrom(result.stdout);
}

QCoro::Task<bool> systemResolve(QString host)
{
    const OutsideWait::Mark waiting = co_await OutsideWait::Begin(OutsideWait::Kind::lookup, &host);
    // getaddrinfo blocks for as long as the resolver takes: a pool thread waits, the caller is resumed.
    auto promise = std::make_shared<QPromise<bool>>();
    QFuture<bool> future = promise->future();
    promise->start();
    const QByteArray name = host.toUtf8();
    QThreadPool::globalInstance()->start([promise, name] {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = 0;
        addrinfo *found = nullptr;
        const int status = ::getaddrinfo(name.constData(), nullptr, &hints, &found);
        if (found)
            ::freeaddrinfo(found);
        promise->addResult(status == 0);
        promise->finish();
    });
    co_return co_await future;
}

// --- Network services

QCoro::Task<QList<NetworkService>> listServices()
{
    const QStringList args{QStringLiteral("-listallnetworkservices")};
    const CommandResult all = co_await runTool(QStringLiteral("/usr/sbin/networksetup"), args);
    if (!all.succeeded())
        co_return QList<NetworkService>{};
    QStringList names;
    for (const QString &line : trimmedLines(all.stdout)) {
        if (line.isEmpty() || line.contains(QLatin1String("asterisk (*)")) ||
            line.startsWith(QLatin1Char('*')))
            continue;
        names << line;
    }

    const QMap<QString, QString> devices = co_await serviceDevices();
    const std::optional<QString> routeDevice = co_await defaultRouteDevice();
    QList<NetworkService> services;
    for (const QString &name : std::as_const(names)) {
        NetworkService service;
        service.name = name;
        const std::optional<QStringList> servers = co_await readServers(name);
        service.servers = servers.value_or(QStringList{});
        service.serversUnknown = !servers;
        service.isDefaultRoute = routeDevice && !devices.isEmpty() && devices.contains(name) &&
            devices.value(name) == *routeDevice;
        services << service;
    }
    co_return services;
}

QCoro::Task<QMap<QString, QString>> serviceDevices()
{
    const QStringList args{QStringLiteral("-listnetworkserviceorder")};
    const CommandResult result = co_await runTool(QStringLiteral("/usr/sbin/networksetup"), args);
    static const QRegularExpression devicePattern(QStringLiteral("Device: [^,)]+"));
    QMap<QString, QString> devices;
    std::optional<QString> current;
    for (const QString &line : trimmedLines(result.stdout)) {
        if (line.startsWith(QLatin1String("(Hardware Port:"))) {
            if (!current)
                continue;
            const QRegularExpressionMatch match = devicePattern.match(line);
            if (match.hasMatch())
                devices.insert(*current, match.captured().remove(QStringLiteral("Device: ")));
        } else if (line.startsWith(QLatin1Char('(')) && line.contains(QLatin1Char(')'))) {
            current = trimBlanks(line.mid(line.indexOf(QLatin1Char(')')) + 1));
        }
    }
    co_return devices;
}

QCoro::Task<std::optional<QString>> defaultRouteDevice()
{
    const QStringList args{QStringLiteral("-n"), QStringLiteral("get"), QStringLiteral("default")};
    const CommandResult result = co_await runTool(QStringLiteral("/sbin/route"), args);
    for (const QString &line : trimmedLines(result.stdout)) {
        if (line.startsWith(QLatin1String("interface:"))) {
            QString device = line;
            co_return trimBlanks(device.remove(QStringLiteral("interface:")));
        }
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QStringList>> readServers(QString service)
{
    const QStringList args{QStringLiteral("-getdnsservers"), service};
    const CommandResult result = co_await runTool(QStringLiteral("/usr/sbin/networksetup"), args);
    if (!result.succeeded())
        co_return std::nullopt;
    if (result.stdout.contains(QLatin1String("aren't any DNS Servers")))
        co_return QStringList{};
    QStringList servers;
    for (const QString &line : trimmedLines(result.stdout)) {
        if (!line.isEmpty() && !line.contains(QLatin1Char(' ')))
            servers << line;
    }
    if (servers.isEmpty())
        co_return std::nullopt;
    co_return servers;
}

QCoro::Task<QStringList> currentServers(QString service)
{
    const std::optional<QStringList> servers = co_await readServers(service);
    co_return servers.value_or(QStringList{});
}

// --- Change, backup and restore

QString backupPath() { return AppPaths::supportDir() + QLatin1Char('/') + backupName; }

QList<DNSBackupEntry> readBackup()
{
    return decodeBackup(backupPath()).value_or(QList<DNSBackupEntry>{});
}

std::optional<QString> saveBackup(const QList<NetworkService> &services)
{
    const QString path = backupPath();
    // Read, merged and written under one lock: another Harborly saving in between would have
    // its entries overwritten by ours.
    QLockFile lock(path + QStringLiteral(".lock"));
    if (const std::optional<QString> why = Files::lockBriefly(lock, backupLockWait))
        throw BackupError(*why);
    const std::optional<QList<DNSBackupEntry>> stored = decodeBackup(path);
    QList<DNSBackupEntry> entries = stored.value_or(QList<DNSBackupEntry>{});
    for (const NetworkService &service : services) {
        const bool onPihole = pointsAtPihole(service.servers);
        const auto saved =
            std::find_if(entries.begin(), entries.end(),
                         [&](const DNSBackupEntry &e) { return e.service == service.name; });
        if (saved != entries.end()) {
            // Neither Pi-hole's own address nor a failed read is worth keeping: the value from
            // before the change stays.
            if (!onPihole && !service.serversUnknown)
                saved->servers = service.servers;
        } else if (service.serversUnknown) {
            // Saved as automatic, a restore would wipe servers that the user may have set.
            throw BackupError(QStringLiteral("networksetup could not read the DNS servers of ") +
                              service.label() + QStringLiteral(", and none were saved before."));
        } else {
            entries << DNSBackupEntry{service.name, onPihole ? QStringList{} : service.servers};
        }
    }

    removeLeftTemporaries(QFileInfo(path).dir());
    // The file may be the user's only record of their servers, broken by hand: it is kept.
    std::optional<QString> aside;
    if (!stored && QFileInfo(path).isFile())
        aside = setAside(path);

    const QByteArray data = backupJson(entries);

    // A temporary file renamed over the old one: a reader, or a crash, never meets half a file.
    if (const auto error = Files::writeAtomically(path, data))
        throw BackupError(*error);
    return aside;
}

QByteArray backupJson(const QList<DNSBackupEntry> &entries)
{
    QJsonArray array;
    for (const DNSBackupEntry &entry : entries) {
        // QJsonObject keeps its keys sorted, so "servers" comes out before "service".
        QJsonObject object;
        object.insert(QStringLiteral("service"), entry.service);
        object.insert(QStringLiteral("servers"), QJsonArray::fromStringList(entry.servers));
        array.append(object);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

QString setCommand(const QString &service, const QStringList &servers)
{
    auto quote = [](QString word) {
        return QLatin1Char('\'') + word.replace(QLatin1Char('\''), QStringLiteral("'\\''")) +
            QLatin1Char('\'');
    };
    QString command = QStringLiteral("/usr/sbin/networksetup -setdnsservers ") + quote(service) +
        QLatin1Char(' ');
    if (servers.isEmpty())
        return command + QStringLiteral("Empty");
    QStringList quoted;
    for (const QString &server : servers)
        quoted << quote(server);
    return command + quoted.join(QLatin1Char(' '));
}

QCoro::Task<CommandResult> administratorRun(QString line)
{
    QString escaped = line;
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    escaped.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    const QString script = QStringLiteral("do shell script \"") + escaped +
        QStringLiteral("\" with administrator privileges");
    const QStringList args{QStringLiteral("-e"), script};
    // Killing osascript would take the prompt away, or the change behind it halfway.
    const CriticalStretch stretch;
    co_return co_await CommandRunner::run(macPath(QStringLiteral("/usr/bin/osascript")), args,
                                          Timeouts::adminPrompt);
}

QString friendly(const CommandResult &result)
{
    const QString couldNotRun = QStringLiteral("Could not run the administrator prompt: ");
    if (result.timedOut)
        return QStringLiteral("The administrator prompt timed out.");
    if (result.launchError)
        return couldNotRun + *result.launchError;
    const QString text = result.combined();
    if (text.contains(QLatin1String("User canceled")) || text.contains(QLatin1String("-128")))
        return QStringLiteral("You cancelled the administrator prompt. Nothing was changed.");
    // osascript ends with 1 on every error it reports; any other silent end means it was stopped.
    if (text.isEmpty() && result.status != osascriptError)
        return couldNotRun + QStringLiteral("osascript stopped before it answered.");
    const QString shown = ShownText::bounded(text);
    if (shown.isEmpty())
        return QStringLiteral("macOS refused the change.");
    return shown;
}

QCoro::Task<std::optional<QString>> apply(QStringList services, bool piholeOnly)
{
    const QStringList wanted = piholeOnly ? QStringList{pihole} : QStringList{pihole, secondServer};
    QList<std::pair<QString, QStringList>> changes;
    for (const QString &service : std::as_const(services))
        changes.append({service, wanted});
    const CommandResult result = co_await administratorRun(chained(changes));
    if (!result.succeeded())
        co_return friendly(result);
    // macOS can accept the command and still not keep the servers (a profile that manages DNS).
    const QString kind = QStringLiteral("new");
    co_return co_await readBack(changes, kind);
}

QCoro::Task<std::optional<QString>> restore()
{
    QList<std::pair<QString, QStringList>> changes;
    for (const DNSBackupEntry &entry : readBackup())
        changes.append({entry.service, entry.servers});
    if (changes.isEmpty()) {
        const QList<NetworkService> services = co_await listServices();
        for (const NetworkService &service : services) {
            if (service.servers.contains(pihole))
                changes.append({service.name, QStringList{}});
        }
    }
    if (changes.isEmpty())
        co_return QStringLiteral(
            "There is nothing to restore: no saved settings and no service points at Pi-hole.");

    const CommandResult result = co_await administratorRun(chained(changes));
    if (!result.succeeded())
        co_return friendly(result);
    const QString kind = QStringLiteral("old");
    co_return co_await readBack(changes, kind);
}

} // namespace DNSConfigurator
