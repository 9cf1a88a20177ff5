#pragma once

// Everything that differs between a real Mac, a Linux test run and the simulated Mac.
// One set is installed at start-up (Seams::install) and read through Seams::current();
// the rest of the code never knows which one it got.

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVersionNumber>

#include <chrono>
#include <memory>
#include <optional>

// Maps every absolute macOS path ("/opt/homebrew/bin", "/usr/sbin/scutil") to where it lives here.
class SystemRoot {
public:
    virtual ~SystemRoot() = default;
    // macPath is absolute; the result is the path to open or run on this machine.
    virtual QString map(const QString &macPath) const = 0;
};

// Real time, or real time sped up by a factor so that a 90-second wait takes a second in tests.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    // How many times faster than real time the application's own waits run (1 on a real Mac).
    virtual double scale() const = 0;
    // Suspends the caller for the given span of application time, precisely.
    QCoro::Task<> sleep(std::chrono::milliseconds span) const;
    // How long a span of application time lasts in real time.
    std::chrono::milliseconds realSpan(std::chrono::milliseconds span) const;
};

struct AlertRequest {
    enum class Style { informational, warning, critical };
    QString title;
    QString informativeText;
    Style style = Style::informational;
    QStringList buttons; // the first one confirms
};

struct FilePanelRequest {
    enum class Kind { zipArchive, plainText };
    QString title;
    Kind kind = Kind::zipArchive;
    QString suggestedName; // save panels only
};

// Modal questions to the user. Answers are asynchronous so that no caller blocks the event loop.
class Alerts {
public:
    virtual ~Alerts() = default;
    // Index of the chosen button, or -1 when the alert was dismissed without one.
    virtual QCoro::Task<int> ask(AlertRequest request) = 0;
    // The chosen file's path, absent when cancelled.
    virtual QCoro::Task<std::optional<QString>> openPanel(FilePanelRequest request) = 0;
    virtual QCoro::Task<std::optional<QString>> savePanel(FilePanelRequest request) = 0;
    virtual void bringToFront() = 0;
};

class Workspace {
public:
    virtual ~Workspace() = default;
    virtual bool open(const QUrl &address) = 0;
    virtual bool isInstalled(const QString &bundleId) const = 0;
};

// Generic-password items, one secret per service and account.
class SecretStore {
public:
    // unanswered: the store gave no answer in time, so the item may well exist.
    enum class Status { found, notFound, failed, unanswered };
    struct Read {
        Status status = Status::failed;
        QByteArray data;
    };
    virtual ~SecretStore() = default;
    virtual QCoro::Task<Read> read(QString service, QString account) = 0;
    // True exactly when the item is stored: a write reported as failed leaves nothing behind,
    // even when it completes later.
    virtual QCoro::Task<bool> write(QString service, QString account, QByteArray data) = 0;
    // Deleting an item that does not exist succeeds.
    virtual QCoro::Task<bool> remove(QString service, QString account) = 0;
};

// The per-user settings. Values may come back in another type than they were written in
// (QSettings on Linux gives strings back in a new process): readers convert.
class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    virtual QVariant value(const QString &key) const = 0; // invalid QVariant when absent
    virtual void setValue(const QString &key, const QVariant &value) = 0;
};

// The application's own start at login.
class LoginItem {
public:
    virtual ~LoginItem() = default;
    virtual bool isEnabled() const = 0;
    virtual bool enable() = 0;
    virtual bool disable() = 0;
    // Why the last enable() or disable() failed, in the platform's words.
    virtual QString lastError() const = 0;
};

class NetworkWatch;

class SystemFacts {
public:
    virtual ~SystemFacts() = default;
    virtual QVersionNumber osVersion() const = 0;
    virtual bool isAppleSilicon() const = 0;
    virtual QString timeZoneId() const = 0;
};

struct Seams {
    std::shared_ptr<SystemRoot> root;
    std::shared_ptr<Clock> clock;
    std::shared_ptr<Alerts> alerts;
    std::shared_ptr<Workspace> workspace;
    std::shared_ptr<SecretStore> secrets;
    std::shared_ptr<SettingsStore> settings;
    std::shared_ptr<LoginItem> loginItem;
    std::shared_ptr<SystemFacts> facts;
    std::shared_ptr<NetworkWatch> network;
    // The release service's API (scheme, host, port): https://api.github.com, or a stand-in.
    QUrl releaseBase;

    // The set in force. Before any install(), the real implementations of core
    // (alerts answer -1 until the UI installs its own).
    static const Seams &current();
    static void install(Seams seams);
    // The real implementations that core can provide without a UI.
    static Seams real();
};

// Suspends the caller for `span` of real time, on a precise timer (a coarse one wakes up to 5 %
// early). Not scaled: for waits that belong to the platform rather than to the application.
QCoro::Task<> sleepPrecisely(std::chrono::milliseconds span);

// Shorthand for the one place where every absolute macOS path is turned into a local one.
inline QString macPath(const QString &path) { return Seams::current().root->map(path); }
