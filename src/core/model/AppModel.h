#pragma once

#include "api/PiholeTypes.h"
#include "base/QmlValue.h"
#include "model/ModelArea.h"
#include "model/Operation.h"
#include "model/WizardTypes.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <memory>
#include <optional>

class BackupsArea;
class ChecksArea;
class ControlArea;
class LifecycleArea;
class StatusArea;
class PiholeTestsArea;
class SettingsArea;
class WizardArea;
class SetupArea;
class DnsArea;
class BrowserArea;
class MaintenanceArea;
class OperationRunner;
struct StepFailure;
class PiholeAPI;

// The one model object, made once: its areas (each a QObject with its own state, signals and
// operations, declared in its header beside the area's pure rules) and what they share: the
// notice, the outcomes, the busy keys, the one API client with the admin password, and the four
// command-sequence runners. Main thread only. An area reaches another through the model.
class AppModel : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE("model/Control.h")
    Q_MOC_INCLUDE("model/Lifecycle.h")
    Q_MOC_INCLUDE("model/Backups.h")
    Q_MOC_INCLUDE("model/Status.h")
    Q_MOC_INCLUDE("model/PiholeTests.h")
    Q_MOC_INCLUDE("model/Settings.h")
    Q_MOC_INCLUDE("model/WizardRules.h")
    Q_MOC_INCLUDE("model/SystemChecks.h")
    Q_MOC_INCLUDE("model/SetupSteps.h")
    Q_MOC_INCLUDE("model/DnsStep.h")
    Q_MOC_INCLUDE("model/BrowserStep.h")
    Q_MOC_INCLUDE("model/Maintenance.h")

    // The areas, each with its own state and operations.
    Q_PROPERTY(ControlArea *control READ control CONSTANT)
    Q_PROPERTY(SettingsArea *settings READ settings CONSTANT)
    Q_PROPERTY(WizardArea *wizard READ wizard CONSTANT)
    Q_PROPERTY(StatusArea *status READ status CONSTANT)
    Q_PROPERTY(PiholeTestsArea *tests READ tests CONSTANT)
    Q_PROPERTY(ChecksArea *checks READ checks CONSTANT)
    Q_PROPERTY(SetupArea *setup READ setup CONSTANT)
    Q_PROPERTY(DnsArea *dns READ dns CONSTANT)
    Q_PROPERTY(BrowserArea *browser READ browser CONSTANT)
    Q_PROPERTY(LifecycleArea *lifecycle READ lifecycle CONSTANT)
    Q_PROPERTY(BackupsArea *backups READ backups CONSTANT)
    Q_PROPERTY(MaintenanceArea *maintenance READ maintenance CONSTANT)

    // What the areas share; views write none of it.
    Q_PROPERTY(QVariantMap outcomes READ outcomesMap NOTIFY outcomesChanged)
    Q_PROPERTY(QVariant notice READ noticeValue NOTIFY noticeChanged)

    Q_PROPERTY(QString adminPassword READ adminPassword NOTIFY adminPasswordChanged)
    Q_PROPERTY(OperationRunner *installOp READ installOp CONSTANT)
    Q_PROPERTY(OperationRunner *startOp READ startOp CONSTANT)
    Q_PROPERTY(OperationRunner *maintOp READ maintOp CONSTANT)
    Q_PROPERTY(OperationRunner *followOp READ followOp CONSTANT)

public:
    // Reads the settings, starts loading the stored password, reads the login item, and
    // starts the start-up task. Returns without waiting for any of it.
    explicit AppModel(QObject *parent = nullptr);
    ~AppModel() override;

    using OutcomeMap = QHash<QString, TestOutcome>; // keyed by test: "docker", "pihole", ...

    ControlArea *control() const { return m_control; }
    StatusArea *status() const { return m_status; }
    PiholeTestsArea *tests() const { return m_tests; }
    SettingsArea *settings() const { return m_settings; }
    WizardArea *wizard() const { return m_wizard; }
    ChecksArea *checks() const { return m_checks; }
    SetupArea *setup() const { return m_setup; }
    DnsArea *dns() const { return m_dns; }
    BrowserArea *browser() const { return m_browser; }
    LifecycleArea *lifecycle() const { return m_lifecycle; }
    BackupsArea *backups() const { return m_backups; }
    MaintenanceArea *maintenance() const { return m_maintenance; }

    // --- State, settings and start-up (AppModel.cpp)

    // Resolves when the start-up task has finished (tools surveyed, password loaded, client
    // configured, poll loop started) and the first status check is in.
    QCoro::Task<> ready();

    // The one client of Pi-hole's web API, created with the model.
    PiholeAPI *api() const { return m_api; }
    // Hands the current web port and admin password to the client (it keeps its session when
    // neither changed), once the stored password has been read. Every operation that talks to the
    // API awaits this first.
    QCoro::Task<> configureAPI();
    // Waits for the keychain read (unless a password was set meanwhile); true when adminPassword
    // is then the password in force, false when the keychain never answered. While it is not known,
    // nothing logs in to Pi-hole and no password is stored or written.
    QCoro::Task<bool> passwordKnown();
    // The same without waiting: false also while the read is out.
    bool passwordKnownNow() const { return m_adminPasswordSet || m_passwordAnswered; }

    // Ends the API session, which Pi-hole would otherwise keep for 30 minutes of its few. Call
    // once the application's event loop has ended: runs one of its own until the logout is done
    // or Timeouts::quitSignOut has passed (the logout may wait behind a call still out).
    void signOutBeforeQuit();

    // Something the user started still runs: a command sequence (following the log aside), a
    // wizard test, or a stretch that quitting must not cut. Quitting asks first then.
    bool operationRunning() const;
    // Quitting now would cut work off halfway (CriticalStretch); criticalStretchEnded says when
    // it may go ahead.
    bool inCriticalStretch() const;

    // --- The wizard's outcomes (WizardRules.cpp)

    // Replaces the outcome of `key` with a fresh one dated now.
    void recordOutcome(const QString &key, bool passed, QString summary);

    // --- Fields

    HARBORLY_FIELD(OutcomeMap, outcomes, setOutcomes)
    HARBORLY_FIELD(QSet<QString>, busy, setBusy)
    HARBORLY_OPTIONAL(QString, notice, setNotice)
    // The notice bar's "Dismiss".
    Q_INVOKABLE void dismissNotice() { setNotice(std::nullopt); }
    OperationRunner *installOp() const { return m_installOp; }
    // The sentence of a failed operation, read by the failed step's tool against what the
    // status knows of this Mac's DNS (Status.cpp).
    QString summariseFailure(const StepFailure &failure);
    QString adminPassword() const { return m_adminPassword; }
    void setAdminPassword(QString password);
    OperationRunner *startOp() const { return m_startOp; }
    OperationRunner *maintOp() const { return m_maintOp; }
    OperationRunner *followOp() const { return m_followOp; }

signals:
    void outcomesChanged();
    void busyChanged();
    void noticeChanged();
    void adminPasswordChanged();
    // The last stretch that quitting must not cut has ended.
    void criticalStretchEnded();

private:
    // Every operation that awaits takes one before its first await and tests it after each:
    // once the model is destroyed, the operation ends at once and touches nothing of it.
    using Alive = QPointer<AppModel>;

    QCoro::Task<> loadPassword();
    QCoro::Task<> bootstrap();

    // The QML view of the map.
    QVariantMap outcomesMap() const;

    PiholeAPI *m_api;
    OutcomeMap m_outcomes;
    QSet<QString> m_busy;
    std::optional<QString> m_notice;
    OperationRunner *m_installOp;
    QString m_adminPassword;
    OperationRunner *m_startOp;
    OperationRunner *m_maintOp;
    OperationRunner *m_followOp;
    ControlArea *m_control;
    // Made in this order: an area may reach those above it while it is made.
    SettingsArea *m_settings;
    ChecksArea *m_checks;
    SetupArea *m_setup;
    StatusArea *m_status;
    PiholeTestsArea *m_tests;
    DnsArea *m_dns;
    BrowserArea *m_browser;
    MaintenanceArea *m_maintenance;
    WizardArea *m_wizard;
    LifecycleArea *m_lifecycle;
    BackupsArea *m_backups;

    // A password set through the setter while the keychain read was out wins over the read.
    bool m_adminPasswordSet = false;
    bool m_passwordAnswered = false; // the keychain read has answered, with a password or none
    // Held so that start-up and configureAPI can await them; a task outlives its handle, and
    // both guard `this`.
    QCoro::Task<> m_passwordLoad;
    QCoro::Task<> m_startup;
};
