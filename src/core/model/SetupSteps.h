#pragma once

#include "base/QmlValue.h"
#include "model/ModelArea.h"
#include "model/Operation.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <optional>

// The rules of installing Colima and Docker and of starting Pi-hole. SetupArea, below, holds the
// operations.
namespace SetupSteps {

// Harborly never installs Homebrew; without it the install opens this site instead.
inline const QUrl homebrewSite{QStringLiteral("https://brew.sh")};

inline constexpr int shortestPassword = 8;

// Why the admin password cannot be used, or absent when it can. The length, in user-perceived
// characters, is judged first; the characters are the ones "pihole.env" carries unchanged.
std::optional<QString> passwordProblem(const QString &password);

} // namespace SetupSteps

// Installing Colima and Docker, Colima's login start, the Docker test, and starting Pi-hole with
// its admin password. The runners (installOp, startOp) and the password in force are the model's.
class SetupArea : public ModelArea {
    Q_OBJECT
    // The host of the Homebrew site that the install opens when Homebrew is missing.
    Q_PROPERTY(QString homebrewHost READ homebrewHost CONSTANT)
    Q_PROPERTY(
        QString passwordInput READ passwordInput WRITE setPasswordInput NOTIFY passwordInputChanged)
    Q_PROPERTY(QVariant startMessage READ startMessageValue NOTIFY startMessageChanged)
    // The Docker test runs.
    Q_PROPERTY(bool testingDocker READ testingDocker NOTIFY testingDockerChanged)

public:
    explicit SetupArea(AppModel *model);

    // Without Homebrew opens its web site and starts nothing. Otherwise installs in installOp;
    // then the tools are surveyed again and a login start that is wished is put in place once
    // Colima runs.
    Q_INVOKABLE void installColimaAndDocker();
    // "colima start" in installOp (no step without colima), then a tool survey.
    Q_INVOKABLE void startColimaOnly();
    // The outcome "docker" from a fresh tool survey, with the busy key "docker" held.
    Q_INVOKABLE Operation testDocker();
    // Stores the wish and, where Colima is installed and installOp is free, switches Homebrew's
    // login service for it, asking first while Colima runs. A Cancel, or a switch while installOp
    // runs anything but the install, puts the setting back. Ends once the switch has started.
    Q_INVOKABLE Operation changeAutostart(bool enable);
    // Checks the password, Docker and the ports, stores the password (keychain, adminPassword,
    // "pihole.env") and hands the download and the start to startOp, whose success starts the
    // waiting Pi-hole tests. Ends once the steps are handed over or startMessage says why not.
    Q_INVOKABLE Operation startPihole();
    // The Pi-hole screen came into view: an empty password field gets the password in use, once
    // the keychain has answered, or else a new one. Anything typed meanwhile is kept.
    Q_INVOKABLE Operation piholeStepShown();

    // Why `password` cannot be the admin password; empty when it can.
    Q_INVOKABLE QString passwordProblem(const QString &password) const;
    // The Mac's time zone as the system names it, for the Pi-hole screen.
    Q_INVOKABLE QString timeZoneId() const;
    // 16 characters from an alphabet without look-alikes, from the system's secure source.
    Q_INVOKABLE QString generatePassword() const;
    static inline const QString passwordAlphabet =
        QStringLiteral("abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789");
    static constexpr int passwordLength = 16;

    QString homebrewHost() const;
    bool testingDocker() const;

    HARBORLY_FIELD(QString, passwordInput, setPasswordInput)
    HARBORLY_OPTIONAL(QString, startMessage, setStartMessage)

signals:
    void passwordInputChanged();
    void startMessageChanged();
    void testingDockerChanged();

private:
    QCoro::Task<> afterInstall(bool succeeded);
    // Switches the login service in installOp; afterwards waits about a minute for the engine.
    void applyAutostart(bool enable);
    QCoro::Task<> waitForEngine();
    // True, with the start's message, while the start runner has work it would not give up.
    bool refusedWhileStartRuns();

    QString m_passwordInput;
    std::optional<QString> m_startMessage;
};
