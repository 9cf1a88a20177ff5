#include "platform/RealSeams.h"
#include "platform/Platform.h"
#include "platform/mac/MacHost.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QOperatingSystemVersion>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QSysInfo>
#include <QTimeZone>

#include <QCoro/QCoroSignal>
#include <qt6keychain/keychain.h>

#include <algorithm>

SandboxRoot::SandboxRoot(QString folder)
    : m_folder(QDir::cleanPath(std::move(folder)))
{ }

QString SandboxRoot::map(const QString &macPath) const
{
    if (!macPath.startsWith(QLatin1Char('/')))
        return macPath;
    return m_folder + macPath;
}

namespace {

// Waits for a job's end for at most `timeout`, or for as long as it takes. A job that outlives
// the wait is left to finish and delete itself: deleting a job whose D-Bus call is still out would
// crash when it returns.
QCoro::Task<std::optional<QKeychain::Error>> runJob(
    QKeychain::Job *job, std::optional<std::chrono::milliseconds> timeout)
{
    job->setAutoDelete(true);
    // QCoro's own sign for a wait without a time-out.
    auto finished =
        qCoro(job, &QKeychain::Job::finished, timeout.value_or(std::chrono::milliseconds{-1}));
    job->start();
    const auto done = co_await std::move(finished);
    if (!done)
        co_return std::nullopt;
    co_return (*done)->error();
}

// Writes started so far, per item. QtKeychain runs the jobs of the whole process one after the
// other, whichever store started them, so they are counted for the whole process.
quint64 &writesStarted(const QString &item)
{
    static QHash<QString, quint64> started;
    return started[item];
}

} // namespace

QCoro::Task<SecretStore::Read> KeychainSecretStore::read(QString service, QString account)
{
    auto *job = new QKeychain::ReadPasswordJob(service);
    job->setKey(account);
    // The job deletes itself right after `finished`; take the data while it is being emitted.
    QByteArray data;
    QObject::connect(job, &QKeychain::Job::finished, job,
                     [&data, job] { data = job->binaryData(); });
    const auto error = co_await runJob(job, m_timeout);
    if (!error) {
        // `data` lives in this frame; a job that finishes later must not write to it.
        QObject::disconnect(job, &QKeychain::Job::finished, job, nullptr);
        co_return Read{Status::unanswered, {}};
    }
    if (*error == QKeychain::NoError)
        co_return Read{Status::found, data};
    if (*error == QKeychain::EntryNotFound)
        co_return Read{Status::notFound, {}};
    co_return Read{Status::failed, {}};
}

QCoro::Task<bool> KeychainSecretStore::write(QString service, QString account, QByteArray data)
{
    auto *job = new QKeychain::WritePasswordJob(service);
    job->setKey(account);
    // Text goes in as text: on the Secret Service QtKeychain would store bytes base64-encoded,
    // which no other client reads as the password.
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(data);
    if (decoder.hasError())
        job->setBinaryData(data);
    else
        job->setTextData(text);
    const QString item = service + QLatin1Char('/') + account;
    const quint64 started = ++writesStarted(item);
    const auto error = co_await runJob(job, m_timeout);
    if (!error) {
        // Given up, but still queued or under way; no event has run since the time-out, so the
        // job still exists and has not finished.
        QObject::connect(job, &QKeychain::Job::finished, job,
                         [item, started, service, account](QKeychain::Job *late) {
                             if (late->error() != QKeychain::NoError ||
                                 writesStarted(item) != started)
                                 return;
                             auto *undo = new QKeychain::DeletePasswordJob(service);
                             undo->setKey(account);
                             undo->setAutoDelete(true);
                             undo->start();
                         });
    }
    co_return error &&*error == QKeychain::NoError;
}

QCoro::Task<bool> KeychainSecretStore::remove(QString service, QString account)
{
    auto *job = new QKeychain::DeletePasswordJob(service);
    job->setKey(account);
    const auto error = co_await runJob(job, m_timeout);
    co_return error && (*error == QKeychain::NoError || *error == QKeychain::EntryNotFound);
}

namespace {

// On a Mac, QSettings keeps an organisation and an application as the preferences domain
// <reversed organisation>.<application>: the bundle identifier's parts, reversed back.
std::unique_ptr<QSettings> macSettings()
{
    QStringList parts = QString::fromLatin1(Platform::bundleIdentifier).split(QLatin1Char('.'));
    const QString application = parts.takeLast();
    std::reverse(parts.begin(), parts.end());
    auto settings = std::make_unique<QSettings>(parts.join(QLatin1Char('.')), application);
    // Earlier versions named the domain after "Harborly" alone (com.harborly.Harborly).
    QSettings earlier(QStringLiteral("Harborly"), QStringLiteral("Harborly"));
    QSettingsStore::adopt(earlier, *settings);
    return settings;
}

} // namespace

QSettingsStore::QSettingsStore()
    : m_settings(Platform::mac ? macSettings()
                               : std::make_unique<QSettings>(QStringLiteral("Harborly"),
                                                             QStringLiteral("Harborly")))
{ }

void QSettingsStore::adopt(QSettings &earlier, QSettings &settings)
{
    // Only what this application wrote: on a Mac the fallbacks include the global domain, which
    // no setting of Harborly's comes from either.
    earlier.setFallbacksEnabled(false);
    settings.setFallbacksEnabled(false);
    const QStringList keys = earlier.allKeys();
    if (keys.isEmpty() || !settings.allKeys().isEmpty())
        return;
    for (const QString &key : keys)
        settings.setValue(key, earlier.value(key));
    settings.sync();
}

QSettingsStore::QSettingsStore(const QString &iniPath)
    : m_settings(std::make_unique<QSettings>(iniPath, QSettings::IniFormat))
{ }

QVariant QSettingsStore::value(const QString &key) const { return m_settings->value(key); }

void QSettingsStore::setValue(const QString &key, const QVariant &value)
{
    m_settings->setValue(key, value);
    m_settings->sync();
}

AutostartLoginItem::AutostartLoginItem()
    : AutostartLoginItem(QDir::homePath(), QCoreApplication::applicationFilePath())
{ }

AutostartLoginItem::AutostartLoginItem(QString home, QString executable)
    : m_home(std::move(home))
    , m_executable(std::move(executable))
{ }

QString AutostartLoginItem::entryPath() const
{
    return m_home + QStringLiteral("/.config/autostart/harborly.desktop");
}

bool AutostartLoginItem::isEnabled() const { return QFileInfo(entryPath()).isFile(); }

namespace {
// Desktop entry Exec values quote with double quotes and escape these four with a backslash.
QString desktopQuoted(const QString &path)
{
    QString out;
    for (QChar c : path) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
            c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        out += c;
    }
    out.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return QLatin1Char('"') + out + QLatin1Char('"');
}
} // namespace

bool AutostartLoginItem::failed(QString why)
{
    m_lastError = std::move(why);
    return false;
}

bool AutostartLoginItem::enable()
{
    const QString path = entryPath();
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return failed(QStringLiteral("The folder %1 could not be made.").arg(folder));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return failed(file.errorString());
    const QString text =
        QStringLiteral(
            "[Desktop "
            "Entry]\nType=Application\nName=Harborly\nExec=%1\nX-GNOME-Autostart-enabled=true\n")
            .arg(desktopQuoted(m_executable));
    file.write(text.toUtf8());
    if (!file.commit())
        return failed(file.errorString());
    return true;
}

bool AutostartLoginItem::disable()
{
    const QString path = entryPath();
    QFile file(path);
    if (QFileInfo::exists(path) && !file.remove())
        return failed(file.errorString());
    return true;
}

QVersionNumber HostFacts::osVersion() const { return QOperatingSystemVersion::current().version(); }

bool HostFacts::isAppleSilicon() const
{
    if constexpr (Platform::mac)
        return MacHost::isAppleSilicon();
    return false;
}

QString HostFacts::timeZoneId() const { return QString::fromUtf8(QTimeZone::systemTimeZoneId()); }
