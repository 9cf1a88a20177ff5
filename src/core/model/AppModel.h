#pragma once

#include "api/PiholeTypes.h"
#include "base/QmlValue.h"
#include "container/ContainerState.h"
#include "diagnostics/BrowserTypes.h"
#include "diagnostics/PortTypes.h"
#include "dns/DNSTypes.h"
#include "model/BlockingTestResult.h"
#include "model/Maintenance.h"
#include "model/Status.h"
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

class OperationRunner;
struct StepFailure;
class PiholeAPI;
class SettingsStore;

// Getter and change-only setter of the observable field m_<name>; <name>Changed is its signal.
#define HARBORLY_FIELD(Type, name, setter)                                                         \
    Type name() const { return m_##name; }                                                         \
    void setter(Type value) { assign(m_##name, std::move(value), &AppModel::name##Changed); }

// The same for an optional field; QML reads <name>Value(), null when absent.
#define HARBORLY_OPTIONAL(Type, name, setter)                                                      \
    std::optional<Type> name() const { return m_##name; }                                          \
    void setter(std::optional<Type> value)                                                         \
    {                                                                                              \
        assign(m_##name, std::move(value), &AppModel::name##Changed);                              \
    }                                                                                              \
    QVariant name##Value() const { return qmlValue(m_##name); }

// The one model object: every piece of state a screen shows, the five persisted settings,
// the command-sequence runners, and the operations. Main thread only. The operations are
// defined by area, one source file each, as the groups below name them; an area's pure rules
// sit beside them in a header of the same name.
class AppModel : public QObject {
    Q_OBJECT

    // Only fields that views set are writable from QML: the five settings, showWizard,
    // passwordInput, piholeOnly, bannerDismissed and logText. The model's operations set the rest.

    // Persisted: every set writes the store at once.
    Q_PROPERTY(int webPort READ webPort WRITE setWebPort NOTIFY webPortChanged)
    Q_PROPERTY(QString pinnedTag READ pinnedTag WRITE setPinnedTag NOTIFY pinnedTagChanged)
    Q_PROPERTY(bool autostartColima READ autostartColima WRITE setAutostartColima NOTIFY
                   autostartColimaChanged)
    Q_PROPERTY(bool wizardFinished READ wizardFinished WRITE setWizardFinished NOTIFY
                   wizardFinishedChanged)
    Q_PROPERTY(bool browserReadAllowed READ browserReadAllowed WRITE setBrowserReadAllowed NOTIFY
                   browserReadAllowedChanged)

    Q_PROPERTY(bool showWizard READ showWizard WRITE setShowWizard NOTIFY showWizardChanged)
    Q_PROPERTY(int step READ step NOTIFY stepChanged)
    Q_PROPERTY(QVariantList visited READ visitedList NOTIFY visitedChanged)
    Q_PROPERTY(QVariantMap outcomes READ outcomesMap NOTIFY outcomesChanged)
    Q_PROPERTY(QStringList busy READ busyList NOTIFY busyChanged)
    Q_PROPERTY(QVariant notice READ noticeValue NOTIFY noticeChanged)

    Q_PROPERTY(bool hasBrew READ hasBrew NOTIFY hasBrewChanged)
    Q_PROPERTY(bool hasDocker READ hasDocker NOTIFY hasDockerChanged)
    Q_PROPERTY(bool hasColima READ hasColima NOTIFY hasColimaChanged)
    Q_PROPERTY(bool dockerWorks READ dockerWorks NOTIFY dockerWorksChanged)
    Q_PROPERTY(bool composeAvailable READ composeAvailable NOTIFY composeAvailableChanged)
    Q_PROPERTY(QList<CheckRow> systemChecks READ systemChecks NOTIFY systemChecksChanged)
    Q_PROPERTY(QList<PortReport> portReports READ portReports NOTIFY portReportsChanged)
    Q_PROPERTY(OperationRunner *installOp READ installOp CONSTANT)
    Q_PROPERTY(QString homebrewHost READ homebrewHost CONSTANT)

    Q_PROPERTY(
        QString passwordInput READ passwordInput WRITE setPasswordInput NOTIFY passwordInputChanged)
    Q_PROPERTY(QString adminPassword READ adminPassword NOTIFY adminPasswordChanged)
    Q_PROPERTY(QVariant startMessage READ startMessageValue NOTIFY startMessageChanged)
    Q_PROPERTY(QList<CheckRow> piholeChecks READ piholeChecks NOTIFY piholeChecksChanged)
    Q_PROPERTY(bool udpProblem READ udpProblem NOTIFY udpProblemChanged)
    Q_PROPERTY(bool tcpWorks READ tcpWorks NOTIFY tcpWorksChanged)
    Q_PROPERTY(bool grpcFlagSupported READ grpcFlagSupported NOTIFY grpcFlagSupportedChanged)
    Q_PROPERTY(OperationRunner *startOp READ startOp CONSTANT)

    Q_PROPERTY(QVariant blockingTest READ blockingTestValue NOTIFY blockingTestChanged)
    Q_PROPERTY(QList<CheckRow> blockingRows READ blockingRows NOTIFY blockingTestChanged)
    Q_PROPERTY(QList<NetworkService> services READ services NOTIFY servicesChanged)
    Q_PROPERTY(
        QStringList selectedServices READ selectedServicesList NOTIFY selectedServicesChanged)
    Q_PROPERTY(bool piholeOnly READ piholeOnly WRITE setPiholeOnly NOTIFY piholeOnlyChanged)
    Q_PROPERTY(QVariant dnsMessage READ dnsMessageValue NOTIFY dnsMessageChanged)
    Q_PROPERTY(QVariant resolverReport READ resolverReportValue NOTIFY resolverReportChanged)
    Q_PROPERTY(bool macHasBackupServer READ macHasBackupServer NOTIFY resolverReportChanged)
    Q_PROPERTY(QString systemTestDetail READ systemTestDetail NOTIFY systemTestDetailChanged)
    Q_PROPERTY(QList<BrowserInfo> browsers READ browsers NOTIFY browsersChanged)
    Q_PROPERTY(QString browserTestDetail READ browserTestDetail NOTIFY browserTestDetailChanged)
    Q_PROPERTY(QString browserTestExplanation READ browserTestExplanation CONSTANT)

    Q_PROPERTY(ContainerState containerState READ containerState NOTIFY containerStateChanged)
    Q_PROPERTY(bool answering READ answering NOTIFY answeringChanged)
    Q_PROPERTY(bool usedByMac READ usedByMac NOTIFY usedByMacChanged)
    Q_PROPERTY(bool statusChecked READ statusChecked NOTIFY statusCheckedChanged)
    Q_PROPERTY(QVariant summary READ summaryValue NOTIFY summaryChanged)
    Q_PROPERTY(QVariant blocking READ blockingValue NOTIFY blockingChanged)
    Q_PROPERTY(QVariant apiMessage READ apiMessageValue NOTIFY apiMessageChanged)
    Q_PROPERTY(bool bannerDismissed READ bannerDismissed WRITE setBannerDismissed NOTIFY
                   bannerDismissedChanged)
    Q_PROPERTY(QString logText READ logText WRITE setLogText NOTIFY logTextChanged)
    Q_PROPERTY(QString logRefreshHint READ logRefreshHint CONSTANT)
    Q_PROPERTY(bool following READ following NOTIFY followingChanged)
    Q_PROPERTY(QVariant latestTag READ latestTagValue NOTIFY latestTagChanged)
    Q_PROPERTY(QVariant updateMessage READ updateMessageValue NOTIFY updateMessageChanged)
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin NOTIFY launchAtLoginChanged)
    Q_PROPERTY(OperationRunner *maintOp READ maintOp CONSTANT)
    Q_PROPERTY(OperationRunner *followOp READ followOp CONSTANT)

    // Computed (WizardRules.cpp, Status.cpp).
    Q_PROPERTY(QStringList stepTitles READ stepTitles CONSTANT)
    Q_PROPERTY(bool setupSucceeded READ setupSucceeded NOTIFY outcomesChanged)
    Q_PROPERTY(QList<CheckRow> doneRows READ doneRows NOTIFY outcomesChanged)
    Q_PROPERTY(QVariantList doneSteps READ doneStepsList NOTIFY doneStepsChanged)
    Q_PROPERTY(StatusTypes::MenuIcon icon READ icon NOTIFY statusChanged)
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY statusChanged)
    Q_PROPERTY(bool showDeadDNSBanner READ showDeadDNSBanner NOTIFY statusChanged)
    Q_PROPERTY(QVariant dashboardURL READ dashboardURLValue NOTIFY webPortChanged)
    Q_PROPERTY(QVariantList webPorts READ webPortsList CONSTANT)
    // Control.cpp: the statistics and the blocking state as the dashboard shows them.
    Q_PROPERTY(QString queriesText READ queriesText NOTIFY summaryChanged)
    Q_PROPERTY(QString blockedText READ blockedText NOTIFY summaryChanged)
    Q_PROPERTY(QString percentBlockedText READ percentBlockedText NOTIFY summaryChanged)
    Q_PROPERTY(QString blockingText READ blockingText NOTIFY blockingChanged)
    Q_PROPERTY(QString pauseTitle READ pauseTitle NOTIFY blockingChanged)

public:
    // Reads the settings, starts loading the stored password, reads the login item, and
    // starts the start-up task. Returns without waiting for any of it.
    explicit AppModel(QObject *parent = nullptr);
    ~AppModel() override;

    using OutcomeMap = QHash<QString, TestOutcome>; // keyed by test: "docker", "pihole", ...

    static constexpr int defaultWebPort = 8080;
    static constexpr int lowestWebPort = 8080;
    static constexpr int highestWebPort = 8090;
    // The admin page's ports, lowest first: what the settings' picker offers.
    static QVariantList webPortsList()
    {
        QVariantList ports;
        for (int port = lowestWebPort; port <= highestWebPort; ++port)
            ports << port;
        return ports;
    }
    static inline const QString defaultPinnedTag = QStringLiteral("2026.09.0");

    // --- State, settings and start-up (AppModel.cpp)

    // Resolves when the start-up task has finished (tools surveyed, password loaded, client
    // configured, poll loop started) and the first status check is in.
    QCoro::Task<> ready();

    // Surveys brew, docker, colima, the engine and compose; publishes each flag as soon as it is known.
    QCoro::Task<> refreshTools();
    Q_INVOKABLE void launchRefreshTools();

    // The one client of Pi-hole's web API, created with the model.
    PiholeAPI *api() const { return m_api; }
    // Hands the current web port and admin password to the client (it keeps its session when
    // neither changed), once the stored password has been read. Every operation that talks to the
    // API awaits this first.
    QCoro::Task<> configureAPI();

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

    // 16 characters from an alphabet without look-alikes, from the system's secure source.
    Q_INVOKABLE QString generatePassword() const;
    static inline const QString passwordAlphabet =
        QStringLiteral("abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789");
    static constexpr int passwordLength = 16;

    // --- The wizard's rules (WizardRules.cpp)

    static QStringList stepTitles();
    // Shows the step (clamped to 0 to 7) and marks it visited.
    Q_INVOKABLE void go(int index);
    Q_INVOKABLE bool isStepDone(int index) const;
    // isStepDone of every step, 0 to 7; doneStepsChanged says when one of them changed, so
    // that a binding that reads it follows the done marks.
    QList<bool> doneSteps() const { return m_doneSteps; }
    // The Pi-hole test and the Mac DNS test both passed in this run of the application.
    bool setupSucceeded() const;
    // The tests' outcomes as the lines of the last step.
    QList<CheckRow> doneRows() const;
    // Replaces the outcome of `key` with a fresh one dated now.
    void recordOutcome(const QString &key, bool passed, QString summary);

    // --- Status (Status.cpp)

    // Container state, DNS answer and whether this Mac uses Pi-hole, then (when asked, answering
    // and a password is known) the statistics. Returns at once while another refresh runs; a
    // network change meanwhile gets one more pass before it ends.
    QCoro::Task<> refreshStatus(bool includeStats);
    MenuIcon icon() const;
    QString statusLine() const;
    bool showDeadDNSBanner() const;
    std::optional<QUrl> dashboardURL() const;
    QVariant dashboardURLValue() const { return qmlValue(dashboardURL()); }
    Q_INVOKABLE void openDashboard();

    // --- Set-up steps (SystemChecks.cpp)

    // The six rows of the Mac check and the port reports, published at the end.
    QCoro::Task<> runSystemChecks();
    Q_INVOKABLE void launchRunSystemChecks();

    // --- Installing Colima and Docker, starting Pi-hole (SetupSteps.cpp)

    // Without Homebrew opens its web site and starts nothing. Otherwise installs in installOp;
    // then the tools are surveyed again and a login start that is wished is put in place once
    // Colima runs.
    Q_INVOKABLE void installColimaAndDocker();
    // "colima start" in installOp (no step without colima), then a tool survey.
    Q_INVOKABLE void startColimaOnly();
    // The outcome "docker" from a fresh tool survey.
    QCoro::Task<> testDocker();
    // testDocker with the busy key "docker" held, for the install screen.
    Q_INVOKABLE void launchTestDocker();
    // Stores the wish and, where Colima is installed and installOp is free, switches Homebrew's
    // login service for it, asking first while Colima runs. A Cancel, or a switch while installOp
    // runs anything but the install, puts the setting back. Ends once the switch has started.
    QCoro::Task<> changeAutostart(bool enable);
    Q_INVOKABLE void launchChangeAutostart(bool enable);
    // Checks the password, Docker and the ports, stores the password (keychain, adminPassword,
    // "pihole.env") and hands the download and the start to startOp, whose success starts the
    // waiting Pi-hole tests. Ends once the steps are handed over or startMessage says why not.
    QCoro::Task<> startPihole();
    Q_INVOKABLE void launchStartPihole();
    // Why `password` cannot be the admin password; empty when it can.
    Q_INVOKABLE QString passwordProblem(const QString &password) const;
    // The host of the Homebrew site that the install opens when Homebrew is missing.
    QString homebrewHost() const;
    // The Mac's time zone as the system names it, for the Pi-hole screen.
    Q_INVOKABLE QString timeZoneId() const;
    // The Pi-hole screen came into view: an empty password field gets the password in use, once
    // the keychain has answered, or else a new one. Anything typed meanwhile is kept.
    QCoro::Task<> piholeStepShown();
    Q_INVOKABLE void launchPiholeStepShown();

    // --- The Pi-hole tests and the blocking test (PiholeTests.cpp)

    // Container, admin page and DNS: piholeChecks, the UDP diagnosis and the outcome "pihole",
    // then a status refresh. `wait` gives the container up to 90 s to become healthy. Returns at
    // once while a test runs.
    QCoro::Task<> runPiholeTests(bool wait);
    Q_INVOKABLE void launchRunPiholeTests(bool wait);
    // Asks, then restarts Colima with the gRPC forwarder in startOp and tests again, waiting.
    QCoro::Task<> fixUDPForwarding();
    Q_INVOKABLE void launchFixUDPForwarding();
    // Tracker names until one comes back blocked, the normal name, today's counters:
    // blockingTest and the outcome "blocking". Returns at once while a test runs.
    QCoro::Task<> runBlockingTest();
    Q_INVOKABLE void launchRunBlockingTest();
    // The last blocking result as the lines of the blocking screen; none before the first test.
    QList<CheckRow> blockingRows() const;
    // --- DNS step (DnsStep.cpp)

    // The enabled network services; the ticks keep what still exists, or else the service in use.
    QCoro::Task<> loadServices();
    // Asks, saves the ticked services' servers as they are now, changes them behind one
    // administrator prompt, then runs the system test. Returns at once while a restore runs.
    QCoro::Task<> applyDNS();
    // Three made-up names through the system resolver, then looks for them in Pi-hole's log.
    QCoro::Task<> runSystemTest();
    // Asks, then puts the saved servers back. Returns at once while a change runs.
    QCoro::Task<> restoreOldSettings();
    // Ticks or unticks one service for the change.
    Q_INVOKABLE void setServiceSelected(const QString &name, bool selected);
    // The servers of the listed service of that name, as the screen shows them.
    Q_INVOKABLE QString currentServersText(const QString &name) const;
    Q_INVOKABLE void launchLoadServices();
    Q_INVOKABLE void launchApplyDNS();
    Q_INVOKABLE void launchRunSystemTest();
    Q_INVOKABLE void launchRestoreOldSettings();
    // The servers the last system test found macOS using include the second server, 1.1.1.1;
    // false after "Pi-hole only" and before any test.
    bool macHasBackupServer() const;

    // --- Browser step (BrowserStep.cpp)

    // The three moments that read the browsers' settings, and only with consent: consent given
    // (it is stored), the screen shown while nothing was read yet, "check again".
    QCoro::Task<> allowBrowserCheck();
    QCoro::Task<> browserStepShown();
    QCoro::Task<> checkBrowsersAgain();
    // Opens a made-up name in the default browser and looks for it in Pi-hole's log.
    QCoro::Task<> runBrowserTest();
    Q_INVOKABLE void launchAllowBrowserCheck();
    Q_INVOKABLE void launchBrowserStepShown();
    Q_INVOKABLE void launchCheckBrowsersAgain();
    Q_INVOKABLE void launchRunBrowserTest();
    // Opens the settings page of the scanned browser with this id (System Settings for Safari).
    QCoro::Task<> openBrowserSettings(QString id);
    Q_INVOKABLE void launchOpenBrowserSettings(const QString &id);
    // What the live test opens, with a made-up example name, and how long it looks.
    static QString browserTestExplanation();

    // --- Day-to-day control (Control.cpp)

    // Today's statistics and the blocking state; on failure apiMessage says why and the old
    // figures stay.
    QCoro::Task<> refreshStats();
    // Blocking off for five minutes (Pi-hole ends the pause itself), or on again; the result goes
    // to notice.
    QCoro::Task<> pauseBlocking();
    QCoro::Task<> resumeBlocking();
    // Resumes while blocking is known to be off, otherwise pauses.
    QCoro::Task<> togglePause();
    Q_INVOKABLE void launchPauseBlocking();
    Q_INVOKABLE void launchResumeBlocking();
    Q_INVOKABLE void launchTogglePause();
    static constexpr int pauseSeconds = 300;
    // "-" for what is not known; see ControlRules (Control.h).
    QString queriesText() const;
    QString blockedText() const;
    QString percentBlockedText() const;
    QString blockingText() const;
    // The title of the toggle of togglePause.
    QString pauseTitle() const;
    // The Pi-hole tests (not waiting), the blocking test and the Mac DNS test, one after the other.
    QCoro::Task<> runTestsAgain();
    Q_INVOKABLE void launchRunTestsAgain();

    // --- Container lifecycle and logs (Lifecycle.cpp)

    // Starts the container, starting Colima on maintOp first when the engine does not answer;
    // ends with a status refresh. Problems go to notice.
    QCoro::Task<> startPiholeNow();
    QCoro::Task<> stopPihole();
    QCoro::Task<> restartPihole();
    // Stops a running container (whatever its health), starts any other.
    QCoro::Task<> toggleStartStop();
    Q_INVOKABLE void launchStartPiholeNow();
    Q_INVOKABLE void launchStopPihole();
    Q_INVOKABLE void launchRestartPihole();
    Q_INVOKABLE void launchToggleStartStop();
    // The last logSnapshotLines lines the container printed, into logText.
    QCoro::Task<> refreshLogText();
    Q_INVOKABLE void launchRefreshLogText();
    static constexpr int logSnapshotLines = 300;
    // What the log pane says before the first refresh: how many lines come, and the command.
    static QString logRefreshHint();
    // Follows the container's log on followOp while on. following turns itself off when the
    // follower ends, whatever ended it.
    Q_INVOKABLE void setFollowing(bool on);
    // Asks for a text file and writes `text` to it; only a failure says something, in notice.
    QCoro::Task<> saveLogs(QString text);
    Q_INVOKABLE void launchSaveLogs(const QString &text);

    // --- Backup and restore (Backups.cpp)

    // Downloads Pi-hole's Teleporter archive, then asks where to save it.
    QCoro::Task<> exportBackup();
    // Asks for an archive and, after a warning, has Pi-hole import it; waits out the restart
    // that the import causes before the status refresh.
    QCoro::Task<> importBackup();
    Q_INVOKABLE void launchExportBackup();
    Q_INVOKABLE void launchImportBackup();

    // --- Updates, settings and removal (Maintenance.cpp)

    // Asks the release service for the newest version; the result goes to updateMessage, and a
    // newer version to latestTag.
    QCoro::Task<> checkForUpdates();
    // After a confirmation: a backup, the new pin and files, then pull and recreation on maintOp;
    // on failure the pin and files go back and the container is made again on the old version.
    QCoro::Task<> performUpdate();
    Q_INVOKABLE void launchCheckForUpdates();
    Q_INVOKABLE void launchPerformUpdate();
    // Moves the admin page to `port`; once Pi-hole is set up, recreates the container there.
    // Refused with a notice while maintOp runs, for a port outside the admin ports or one in use,
    // and while a set-up Pi-hole's password is not known (its files could not be written).
    Q_INVOKABLE void changeWebPort(int port);
    // Registers or unregisters Harborly as a login item; launchAtLogin then shows the real state.
    Q_INVOKABLE void setLaunchAtLogin(bool on);
    // Reads the login item's state again: System Settings can change it while Harborly runs.
    void refreshLaunchAtLogin();
    // After a confirmation: restores the Mac's DNS where it points at Pi-hole, then removes the
    // container, its volumes, the files and the password.
    QCoro::Task<> removePihole();
    Q_INVOKABLE void launchRemovePihole();

    // --- Fields

    int webPort() const { return m_webPort; }
    // A value that is no TCP port at all (below 0 or above 65535) is ignored.
    void setWebPort(int port);
    QString pinnedTag() const { return m_pinnedTag; }
    void setPinnedTag(QString tag);
    bool autostartColima() const { return m_autostartColima; }
    void setAutostartColima(bool on);
    bool wizardFinished() const { return m_wizardFinished; }
    void setWizardFinished(bool finished);
    bool browserReadAllowed() const { return m_browserReadAllowed; }
    void setBrowserReadAllowed(bool allowed);

    HARBORLY_FIELD(bool, showWizard, setShowWizard)
    HARBORLY_FIELD(int, step, setStep)
    HARBORLY_FIELD(QSet<int>, visited, setVisited)
    HARBORLY_FIELD(OutcomeMap, outcomes, setOutcomes)
    HARBORLY_FIELD(QSet<QString>, busy, setBusy)
    HARBORLY_OPTIONAL(QString, notice, setNotice)
    // The notice bar's "Dismiss".
    Q_INVOKABLE void dismissNotice() { setNotice(std::nullopt); }
    HARBORLY_FIELD(bool, hasBrew, setHasBrew)
    HARBORLY_FIELD(bool, hasDocker, setHasDocker)
    HARBORLY_FIELD(bool, hasColima, setHasColima)
    HARBORLY_FIELD(bool, dockerWorks, setDockerWorks)
    HARBORLY_FIELD(bool, composeAvailable, setComposeAvailable)
    HARBORLY_FIELD(QList<CheckRow>, systemChecks, setSystemChecks)
    HARBORLY_FIELD(QList<PortReport>, portReports, setPortReports)
    OperationRunner *installOp() const { return m_installOp; }
    // The sentence of a failed operation, read by the failed step's tool against what the
    // status knows of this Mac's DNS (Status.cpp).
    QString summariseFailure(const StepFailure &failure);
    HARBORLY_FIELD(QString, passwordInput, setPasswordInput)
    QString adminPassword() const { return m_adminPassword; }
    void setAdminPassword(QString password);
    HARBORLY_OPTIONAL(QString, startMessage, setStartMessage)
    HARBORLY_FIELD(QList<CheckRow>, piholeChecks, setPiholeChecks)
    HARBORLY_FIELD(bool, udpProblem, setUdpProblem)
    HARBORLY_FIELD(bool, tcpWorks, setTcpWorks)
    HARBORLY_FIELD(bool, grpcFlagSupported, setGrpcFlagSupported)
    OperationRunner *startOp() const { return m_startOp; }
    HARBORLY_OPTIONAL(BlockingTestResult, blockingTest, setBlockingTest)
    HARBORLY_FIELD(QList<NetworkService>, services, setServices)
    HARBORLY_FIELD(QSet<QString>, selectedServices, setSelectedServices)
    HARBORLY_FIELD(bool, piholeOnly, setPiholeOnly)
    HARBORLY_OPTIONAL(QString, dnsMessage, setDnsMessage)
    HARBORLY_OPTIONAL(ResolverReport, resolverReport, setResolverReport)
    HARBORLY_FIELD(QString, systemTestDetail, setSystemTestDetail)
    HARBORLY_FIELD(QList<BrowserInfo>, browsers, setBrowsers)
    HARBORLY_FIELD(QString, browserTestDetail, setBrowserTestDetail)
    HARBORLY_FIELD(ContainerState, containerState, setContainerState)
    HARBORLY_FIELD(bool, answering, setAnswering)
    HARBORLY_FIELD(bool, usedByMac, setUsedByMac)
    HARBORLY_FIELD(bool, statusChecked, setStatusChecked)
    HARBORLY_OPTIONAL(PiholeSummary, summary, setSummary)
    HARBORLY_OPTIONAL(PiholeBlocking, blocking, setBlocking)
    HARBORLY_OPTIONAL(QString, apiMessage, setApiMessage)
    HARBORLY_FIELD(bool, bannerDismissed, setBannerDismissed)
    HARBORLY_FIELD(QString, logText, setLogText)
    bool following() const { return m_following; } // written by setFollowing and its follower
    HARBORLY_OPTIONAL(QString, latestTag, setLatestTag)
    HARBORLY_OPTIONAL(QString, updateMessage, setUpdateMessage)
    bool launchAtLogin() const { return m_launchAtLogin; } // written by setLaunchAtLogin
    OperationRunner *maintOp() const { return m_maintOp; }
    OperationRunner *followOp() const { return m_followOp; }

    // Not observed by any screen: guards the status refresh against overlap.
    bool refreshing() const { return m_refreshing; }
    void setRefreshing(bool on) { m_refreshing = on; }

signals:
    void webPortChanged();
    void pinnedTagChanged();
    void autostartColimaChanged();
    void wizardFinishedChanged();
    void browserReadAllowedChanged();
    void showWizardChanged();
    void stepChanged();
    void visitedChanged();
    void outcomesChanged();
    void busyChanged();
    void noticeChanged();
    void hasBrewChanged();
    void hasDockerChanged();
    void hasColimaChanged();
    void dockerWorksChanged();
    void composeAvailableChanged();
    void systemChecksChanged();
    void portReportsChanged();
    void passwordInputChanged();
    void adminPasswordChanged();
    void startMessageChanged();
    void piholeChecksChanged();
    void udpProblemChanged();
    void tcpWorksChanged();
    void grpcFlagSupportedChanged();
    void blockingTestChanged();
    void servicesChanged();
    void selectedServicesChanged();
    void piholeOnlyChanged();
    void dnsMessageChanged();
    void resolverReportChanged();
    void systemTestDetailChanged();
    void browsersChanged();
    void browserTestDetailChanged();
    void containerStateChanged();
    void answeringChanged();
    void usedByMacChanged();
    void statusCheckedChanged();
    void summaryChanged();
    void blockingChanged();
    void apiMessageChanged();
    void bannerDismissedChanged();
    void logTextChanged();
    void followingChanged();
    void latestTagChanged();
    void updateMessageChanged();
    void launchAtLoginChanged();
    void doneStepsChanged();
    // Any input of icon, statusLine or showDeadDNSBanner changed.
    void statusChanged();
    // A status refresh has ended (not one that returned at once).
    void statusRefreshed();
    // The last stretch that quitting must not cut has ended.
    void criticalStretchEnded();

private:
    // Every operation that awaits takes one before its first await and tests it after each:
    // once the model is destroyed, the operation ends at once and touches nothing of it.
    using Alive = QPointer<AppModel>;

    template <typename T, typename U> void assign(T &field, U &&value, void (AppModel::*changed)())
    {
        if (field == value)
            return;
        field = std::forward<U>(value);
        emit(this->*changed)();
    }
    void persist(const QString &key, const QVariant &value);

    QCoro::Task<> loadPassword();
    // Waits for the keychain read (unless a password was set meanwhile); true when adminPassword
    // is then the password in force, false when the keychain never answered. While it is not known,
    // nothing logs in to Pi-hole and no password is stored or written.
    QCoro::Task<bool> passwordKnown();
    // The same without waiting: false also while the read is out.
    bool passwordKnownNow() const { return m_adminPasswordSet || m_passwordAnswered; }
    QCoro::Task<> bootstrap();
    // Starts the poll loop (Status.cpp) and the re-check on network changes.
    void startMonitoring();
    void networkChanged();
    QCoro::Task<> statusPass(bool includeStats);

    // WizardRules.cpp: keeps doneSteps current as its inputs change.
    void watchDoneSteps();
    void updateDoneSteps();
    QVariantList doneStepsList() const;

    // QML views of the sets and the map.
    QVariantList visitedList() const;
    QVariantMap outcomesMap() const;
    QStringList busyList() const;
    QStringList selectedServicesList() const;

    // BrowserStep.cpp
    QCoro::Task<> scanBrowsers();

    // Control.cpp
    QCoro::Task<> changeBlocking(bool enabled, std::optional<qint64> timerSeconds, QString success,
                                 QString failurePrefix);

    // SetupSteps.cpp
    QCoro::Task<> afterInstall(bool succeeded);
    // Switches the login service in installOp; afterwards waits about a minute for the engine.
    void applyAutostart(bool enable);
    QCoro::Task<> waitForEngine();

    // PiholeTests.cpp
    QCoro::Task<> afterUdpFix(bool succeeded);

    // Lifecycle.cpp
    QCoro::Task<> finishStart();

    // Backups.cpp
    // Pi-hole restarts itself after an import: waits until its API has gone and come back.
    QCoro::Task<> waitOutRestart();

    // SetupSteps.cpp
    // True, with the start's message, while the start runner has work it would not give up.
    bool refusedWhileStartRuns();

    // Maintenance.cpp
    QCoro::Task<> finishUpdate(bool succeeded, MaintenanceRules::UpdateUnderWay update);
    // The update under way as stored, or none.
    std::optional<MaintenanceRules::UpdateUnderWay> storedUpdate() const;
    void storeUpdate(const std::optional<MaintenanceRules::UpdateUnderWay> &update);
    // Brings an update that did not reach its end to one: the pin and a running container on
    // the same version. `failedNow`: its sequence has just failed in this run.
    QCoro::Task<> settleUpdate(MaintenanceRules::UpdateUnderWay update, bool failedNow);
    // From the status poll: settles an update left for later once Docker answers.
    void settleUpdateLeftForLater();
    // Either runner may be recreating or updating the container.
    bool containerWorkRuns() const;

    std::shared_ptr<SettingsStore> m_defaults;
    PiholeAPI *m_api;
    int m_webPort = defaultWebPort;
    QString m_pinnedTag = defaultPinnedTag;
    bool m_autostartColima = true;
    bool m_wizardFinished = false;
    bool m_browserReadAllowed = false;
    bool m_showWizard = true;
    int m_step = 0;
    QSet<int> m_visited{0};
    OutcomeMap m_outcomes;
    QList<bool> m_doneSteps;
    QSet<QString> m_busy;
    std::optional<QString> m_notice;
    bool m_hasBrew = false;
    bool m_hasDocker = false;
    bool m_hasColima = false;
    bool m_dockerWorks = false;
    bool m_composeAvailable = false;
    QList<CheckRow> m_systemChecks;
    QList<PortReport> m_portReports;
    OperationRunner *m_installOp;
    QString m_passwordInput;
    QString m_adminPassword;
    std::optional<QString> m_startMessage;
    QList<CheckRow> m_piholeChecks;
    bool m_udpProblem = false;
    bool m_tcpWorks = false;
    bool m_grpcFlagSupported = false;
    OperationRunner *m_startOp;
    std::optional<BlockingTestResult> m_blockingTest;
    QList<NetworkService> m_services;
    QSet<QString> m_selectedServices;
    bool m_piholeOnly = false;
    std::optional<QString> m_dnsMessage;
    std::optional<ResolverReport> m_resolverReport;
    QString m_systemTestDetail;
    QList<BrowserInfo> m_browsers;
    QString m_browserTestDetail;
    ContainerState m_containerState = ContainerState::dockerDown();
    bool m_answering = false;
    bool m_usedByMac = false;
    bool m_statusChecked = false;
    std::optional<PiholeSummary> m_summary;
    std::optional<PiholeBlocking> m_blocking;
    std::optional<QString> m_apiMessage;
    bool m_bannerDismissed = false;
    QString m_logText;
    bool m_following = false;
    std::optional<QString> m_latestTag;
    std::optional<QString> m_updateMessage;
    // An update that could not be settled yet (Docker did not answer), and whether one is being
    // settled now.
    std::optional<MaintenanceRules::UpdateUnderWay> m_updateLeftForLater;
    bool m_settlingUpdate = false;
    bool m_launchAtLogin = false;
    OperationRunner *m_maintOp;
    OperationRunner *m_followOp;
    bool m_refreshing = false;
    QCoro::Task<> m_pollTask;
    // A network change came during a refresh: it runs once more before it ends.
    bool m_refreshAgain = false;

    // A password set through the setter while the keychain read was out wins over the read.
    bool m_adminPasswordSet = false;
    bool m_passwordAnswered = false; // the keychain read has answered, with a password or none
    // Held so that start-up and configureAPI can await them; a task outlives its handle, and
    // both guard `this`.
    QCoro::Task<> m_passwordLoad;
    QCoro::Task<> m_startup;
};

#undef HARBORLY_FIELD
#undef HARBORLY_OPTIONAL
