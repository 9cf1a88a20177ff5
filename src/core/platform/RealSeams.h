#pragma once

// The implementations of the seams that need nothing above core. The UI adds real alerts,
// file panels and the workspace on top (src/ui).

#include "platform/Seams.h"

#include <QSettings>

#include <chrono>
#include <optional>

class IdentityRoot final : public SystemRoot {
public:
    QString map(const QString &macPath) const override { return macPath; }
};

// Everything under one folder: /usr/sbin/scutil becomes <folder>/usr/sbin/scutil.
class SandboxRoot final : public SystemRoot {
public:
    explicit SandboxRoot(QString folder);
    QString map(const QString &macPath) const override;
    const QString &folder() const { return m_folder; }

private:
    QString m_folder;
};

class RealClock : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    double scale() const override { return 1.0; }
};

class ScaledClock final : public Clock {
public:
    explicit ScaledClock(double factor)
        : m_factor(factor)
    { }
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    double scale() const override { return m_factor; }

private:
    double m_factor;
};

// Core alone has no windows: every question is answered "no".
class NoAlerts final : public Alerts {
public:
    QCoro::Task<int> ask(AlertRequest) override { co_return -1; }
    QCoro::Task<std::optional<QString>> openPanel(FilePanelRequest) override
    {
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<QString>> savePanel(FilePanelRequest) override
    {
        co_return std::nullopt;
    }
    void bringToFront() override { }
};

class NoWorkspace final : public Workspace {
public:
    bool open(const QUrl &) override { return false; }
    bool isInstalled(const QString &) const override { return false; }
};

// QtKeychain: the login keychain on a Mac, the Secret Service on Linux. A job may have a
// time-out (absent: it waits as long as it takes). A read given up at it is unanswered, not
// failed. A write given up at it still runs: when it lands after all, and no newer write of the
// item has started meanwhile, it is deleted again, so that a write reported as failed never
// leaves its secret stored.
class KeychainSecretStore final : public SecretStore {
public:
    // None on a Mac: macOS asks the person before it hands an item to an app whose signature
    // changed (an ad hoc signed app has a new one at every build), and the answer takes as long as
    // the person takes. A time-out there would neither end the prompt nor the job (QtKeychain
    // cannot cancel one and runs the next only after it), it would only throw the coming answer
    // away. Elsewhere a locked Secret Service can wait for an unlock prompt that nobody sees.
#ifdef __APPLE__
    static constexpr std::optional<std::chrono::milliseconds> defaultJobTimeout{};
#else
    static constexpr std::optional<std::chrono::milliseconds> defaultJobTimeout{
        std::chrono::seconds{10}};
#endif

    explicit KeychainSecretStore(
        std::optional<std::chrono::milliseconds> jobTimeout = defaultJobTimeout)
        : m_timeout(jobTimeout)
    { }
    QCoro::Task<Read> read(QString service, QString account) override;
    QCoro::Task<bool> write(QString service, QString account, QByteArray data) override;
    QCoro::Task<bool> remove(QString service, QString account) override;

private:
    std::optional<std::chrono::milliseconds> m_timeout;
};

// QSettings: the standard per-user store, or an INI file at a chosen path (tests, simulated Mac).
// On a Mac the standard store is the preferences domain named by the bundle identifier.
class QSettingsStore final : public SettingsStore {
public:
    QSettingsStore();
    explicit QSettingsStore(const QString &iniPath);
    // Copies every value of `earlier` into `settings` while `settings` holds none; `earlier`
    // stays as it is, for an older version still to read.
    static void adopt(QSettings &earlier, QSettings &settings);
    QVariant value(const QString &key) const override;
    void setValue(const QString &key, const QVariant &value) override;

private:
    std::unique_ptr<QSettings> m_settings;
};

// An XDG autostart entry below `home`: Linux and the simulated Mac (a Mac: MainAppLoginItem).
class AutostartLoginItem final : public LoginItem {
public:
    AutostartLoginItem(); // the user's home and this executable
    AutostartLoginItem(QString home, QString executable);
    bool isEnabled() const override;
    bool enable() override;
    bool disable() override;
    QString lastError() const override { return m_lastError; }
    QString entryPath() const;

private:
    bool failed(QString why);

    QString m_home;
    QString m_executable;
    QString m_lastError;
};

class HostFacts final : public SystemFacts {
public:
    QVersionNumber osVersion() const override;
    bool isAppleSilicon() const override;
    QString timeZoneId() const override;
};

class FixedFacts final : public SystemFacts {
public:
    FixedFacts(QVersionNumber version, bool appleSilicon, QString timeZone)
        : m_version(std::move(version))
        , m_arm(appleSilicon)
        , m_zone(std::move(timeZone))
    { }
    QVersionNumber osVersion() const override { return m_version; }
    bool isAppleSilicon() const override { return m_arm; }
    QString timeZoneId() const override { return m_zone; }

private:
    QVersionNumber m_version;
    bool m_arm;
    QString m_zone;
};
