#include "TaskWait.h"
#include "TestMain.h"
#include "TestSeams.h"
#include "commands/Keychain.h"
#include "commands/OperationRunner.h"
#include "container/DockerCLI.h"
#include "model/AppModel.h"
#include "model/Settings.h"
#include "model/SetupSteps.h"
#include "model/Status.h"
#include "model/SystemChecks.h"
#include "model/WizardRules.h"

#include <QEventLoop>
#include <QFile>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <memory>

using namespace std::chrono_literals;

namespace {

const QString passwordItem = QStringLiteral("Harborly/pihole-admin-password");

// A stored password in a keychain that answers only after a while, like one behind D-Bus.
void answerSlowly(TestSeams &seams)
{
    seams.secrets->items.insert(passwordItem, "from-keychain");
    seams.secrets->delay = 150ms;
}

// The properties of `meta` (not of its bases) that QML may set, and those of the areas it holds
// as "area.name".
QSet<QString> writableProperties(const QMetaObject &meta, const QString &prefix = {})
{
    QSet<QString> found;
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
        const QMetaProperty property = meta.property(i);
        const QString name = prefix + QString::fromLatin1(property.name());
        const QMetaObject *held = property.metaType().metaObject();
        if (held && held->inherits(&ModelArea::staticMetaObject))
            found += writableProperties(*held, name + QLatin1Char('.'));
        else if (property.isWritable())
            found.insert(name);
    }
    return found;
}

// A setting as QML reads and writes it, through its property; wizardFinished, which no view
// shows, through its accessors.
QVariant settingValue(const SettingsArea &settings, const QString &key)
{
    if (key == QLatin1String("wizardFinished"))
        return settings.wizardFinished();
    return settings.property(key.toLatin1().constData());
}

bool setSetting(SettingsArea &settings, const QString &key, const QVariant &value)
{
    if (key == QLatin1String("wizardFinished")) {
        settings.setWizardFinished(value.toBool());
        return true;
    }
    return settings.setProperty(key.toLatin1().constData(), value);
}

// Lets queued work (and the fakes' processes) run for a while.
void spin(std::chrono::milliseconds span)
{
    QEventLoop loop;
    QTimer::singleShot(span, &loop, &QEventLoop::quit);
    loop.exec();
}

// Replaces the settings file as a new process would find it: every value as text.
void writeIni(TestSeams &seams, const QString &lines)
{
    QFile file(seams.settingsPath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("[General]\n" + lines.toUtf8() + "\n");
    file.close();
    seams.reopenSettings();
}

QString dockerScript(int infoStatus, int composeStatus)
{
    return QStringLiteral("case \"$1\" in\n"
                          "  info) echo 27.3.1; exit %1 ;;\n"
                          "  compose) echo 'Docker Compose version v2.29.7'; exit %2 ;;\n"
                          "esac\nexit 9\n")
        .arg(infoStatus)
        .arg(composeStatus);
}

bool isGone(pid_t pid) { return ::kill(pid, 0) == -1 && errno == ESRCH; }

} // namespace

class TestAppModel : public QObject {
    Q_OBJECT

private slots:
    void defaultsWithEmptyStore()
    {
        TestSeams seams;
        AppModel model;
        QCOMPARE(model.settings()->webPort(), 8080);
        QCOMPARE(model.settings()->pinnedTag(), QStringLiteral("2026.09.0"));
        QCOMPARE(model.settings()->autostartColima(), true);
        QCOMPARE(model.settings()->wizardFinished(), false);
        QCOMPARE(model.settings()->browserReadAllowed(), false);
        QCOMPARE(model.wizard()->showWizard(), true);
        QCOMPARE(model.wizard()->step(), 0);
        QCOMPARE(model.wizard()->visited(), QSet<int>{0});
        QCOMPARE(model.status()->containerState(), ContainerState::dockerDown());
        QVERIFY(!model.notice());
        QVERIFY(!model.settings()->launchAtLogin());
        QVERIFY(model.installOp() && model.startOp() && model.maintOp() && model.followOp());
        QCOMPARE(model.installOp()->parent(), static_cast<QObject *>(&model));
        waitTask(model.ready());
        // Reading changed nothing in the store.
        QVERIFY(!seams.reopenSettings()->value(QStringLiteral("webPort")).isValid());
    }

    // Every runner tells a failed step in docker's own sentence, not the raw log.
    void runnersSummariseWithDockersSentences()
    {
        TestSeams seams;
        seams.fake.addScript("/usr/bin/failing",
                             "echo 'Cannot connect to the Docker daemon at "
                             "unix:///x.sock. Is the docker daemon running?' "
                             ">&2; exit 1");
        AppModel model;
        for (OperationRunner *runner :
             {model.installOp(), model.startOp(), model.maintOp(), model.followOp()}) {
            QSignalSpy finished(runner, &OperationRunner::finished);
            runner->start(
                "Job",
                {CommandStep{"failing", seams.fake.path("/usr/bin/failing"), {}, {}, false}});
            QVERIFY(finished.wait(5000));
            QCOMPARE(runner->failureSummary(),
                     std::optional<QString>(DockerCLI::friendlyError("Cannot connect to the Docker "
                                                                     "daemon")));
            QVERIFY(!runner->failureSummary()->contains("unix:///x.sock"));
        }
    }

    // ... and a failed Homebrew step in Homebrew's, led by the operation's title.
    void runnersReadHomebrewAsHomebrew()
    {
        TestSeams seams;
        seams.fake.addScript("/opt/homebrew/bin/brew",
                             "echo 'Error: Permission denied @ dir_s_mkdir - /opt/homebrew/Cellar' "
                             ">&2; exit 1");
        AppModel model;
        for (OperationRunner *runner :
             {model.installOp(), model.startOp(), model.maintOp(), model.followOp()}) {
            QSignalSpy finished(runner, &OperationRunner::finished);
            runner->start("Job",
                          {CommandStep{"brew install colima docker",
                                       seams.fake.path("/opt/homebrew/bin/brew"),
                                       {"install", "colima", "docker"},
                                       {},
                                       false}});
            QVERIFY(finished.wait(5000));
            QCOMPARE(runner->failureSummary(),
                     std::optional<QString>(
                         "Job failed: Homebrew's folders belong to another user, so Homebrew "
                         "cannot write into them. Give them back to your user: run 'sudo chown -R "
                         "$(whoami) /opt/homebrew' in Terminal, then try again."));
        }
    }

    void settingsReadBack_data()
    {
        QTest::addColumn<QString>("ini"); // the file's lines; empty: nothing stored
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("typed"); // written through the store in this process instead
        QTest::addColumn<QVariant>("expected");

        const QVariant none;
        QTest::newRow("webPort 8090") << "webPort=8090"
                                      << "webPort" << none << QVariant(8090);
        QTest::newRow("webPort 8080") << "webPort=8080"
                                      << "webPort" << none << QVariant(8080);
        QTest::newRow("webPort 8091") << "webPort=8091"
                                      << "webPort" << none << QVariant(8080);
        QTest::newRow("webPort 8079") << "webPort=8079"
                                      << "webPort" << none << QVariant(8080);
        QTest::newRow("webPort text 8085") << "webPort=8085"
                                           << "webPort" << none << QVariant(8085);
        QTest::newRow("webPort abc") << "webPort=abc"
                                     << "webPort" << none << QVariant(8080);
        QTest::newRow("webPort absent") << ""
                                        << "webPort" << none << QVariant(8080);
        QTest::newRow("webPort int") << ""
                                     << "webPort" << QVariant(8085) << QVariant(8085);
        QTest::newRow("pinnedTag stored") << "pinnedTag=2025.11.1"
                                          << "pinnedTag" << none << QVariant("2025.11.1");
        QTest::newRow("pinnedTag absent") << ""
                                          << "pinnedTag" << none << QVariant("2026.09.0");
        // The tag lands in the compose file: what is no version number must not get there.
        QTest::newRow("pinnedTag with a line added")
            << ""
            << "pinnedTag" << QVariant("2026.09.0\n    privileged: true") << QVariant("2026.09.0");
        QTest::newRow("pinnedTag with a line break at the end")
            << ""
            << "pinnedTag" << QVariant("2025.11.1\n") << QVariant("2026.09.0");
        QTest::newRow("pinnedTag latest") << "pinnedTag=latest"
                                          << "pinnedTag" << none << QVariant("2026.09.0");
        QTest::newRow("pinnedTag empty") << "pinnedTag="
                                         << "pinnedTag" << none << QVariant("2026.09.0");
        QTest::newRow("autostartColima bool false")
            << ""
            << "autostartColima" << QVariant(false) << QVariant(false);
        QTest::newRow("autostartColima text false") << "autostartColima=false"
                                                    << "autostartColima" << none << QVariant(false);
        QTest::newRow("autostartColima text true") << "autostartColima=true"
                                                   << "autostartColima" << none << QVariant(true);
        QTest::newRow("autostartColima absent") << ""
                                                << "autostartColima" << none << QVariant(true);
        QTest::newRow("autostartColima yes") << "autostartColima=yes"
                                             << "autostartColima" << none << QVariant(true);
        QTest::newRow("autostartColima int 0")
            << ""
            << "autostartColima" << QVariant(0) << QVariant(true);
        QTest::newRow("wizardFinished text true") << "wizardFinished=true"
                                                  << "wizardFinished" << none << QVariant(true);
        QTest::newRow("wizardFinished text false") << "wizardFinished=false"
                                                   << "wizardFinished" << none << QVariant(false);
        QTest::newRow("wizardFinished bool true")
            << ""
            << "wizardFinished" << QVariant(true) << QVariant(true);
        QTest::newRow("wizardFinished absent") << ""
                                               << "wizardFinished" << none << QVariant(false);
        QTest::newRow("browserReadAllowed text true")
            << "browserReadAllowed=true"
            << "browserReadAllowed" << none << QVariant(true);
        QTest::newRow("browserReadAllowed absent")
            << ""
            << "browserReadAllowed" << none << QVariant(false);
    }

    void settingsReadBack()
    {
        QFETCH(QString, ini);
        QFETCH(QString, key);
        QFETCH(QVariant, typed);
        QFETCH(QVariant, expected);

        TestSeams seams;
        writeIni(seams, ini);
        if (typed.isValid())
            Seams::current().settings->setValue(key, typed);
        AppModel model;
        const QVariant value = settingValue(*model.settings(), key);
        // The type counts too: the string "false" must never reach QML, where it is truthy.
        QCOMPARE(value.metaType(), expected.metaType());
        QCOMPARE(value, expected);
        waitTask(model.ready());
    }

    void showWizardFollowsWizardFinishedAtStart()
    {
        TestSeams seams;
        writeIni(seams, QStringLiteral("wizardFinished=true"));
        AppModel model;
        QCOMPARE(model.wizard()->showWizard(), false);
        // Only creation derives it; later changes of the setting leave it alone.
        model.settings()->setWizardFinished(false);
        QCOMPARE(model.wizard()->showWizard(), false);
        waitTask(model.ready());
    }

    void settingsWriteThrough_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("iniLine");
        QTest::newRow("webPort") << "webPort" << QVariant(8085) << "webPort=8085";
        QTest::newRow("webPort out of range") << "webPort" << QVariant(9999) << "webPort=9999";
        QTest::newRow("pinnedTag") << "pinnedTag" << QVariant("2026.10.0") << "pinnedTag=2026.10.0";
        QTest::newRow("autostartColima")
            << "autostartColima" << QVariant(false) << "autostartColima=false";
        QTest::newRow("wizardFinished")
            << "wizardFinished" << QVariant(true) << "wizardFinished=true";
        QTest::newRow("browserReadAllowed")
            << "browserReadAllowed" << QVariant(true) << "browserReadAllowed=true";
    }

    void settingsWriteThrough()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QFETCH(QString, iniLine);

        TestSeams seams;
        AppModel model;
        waitTask(model.ready());
        // Through the property, as a QML binding writes it.
        QVERIFY(setSetting(*model.settings(), key, value));
        QCOMPARE(settingValue(*model.settings(), key), value);

        // On disk at once, not at some later sync.
        QFile file(seams.settingsPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY2(QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')).contains(iniLine),
                 qPrintable(iniLine));
    }

    // What is no TCP port is neither taken nor stored; anything else is stored as given.
    void webPortOutsideAnyPortIsIgnored_data()
    {
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("taken");
        QTest::newRow("-1") << -1 << false;
        QTest::newRow("65536") << 65536 << false;
        QTest::newRow("0") << 0 << true;
        QTest::newRow("65535") << 65535 << true;
    }
    void webPortOutsideAnyPortIsIgnored()
    {
        QFETCH(int, port);
        QFETCH(bool, taken);
        TestSeams seams;
        AppModel model;
        waitTask(model.ready());
        model.settings()->setWebPort(8085);
        model.settings()->setWebPort(port);
        QCOMPARE(model.settings()->webPort(), taken ? port : 8085);
        QCOMPARE(seams.reopenSettings()->value(QStringLiteral("webPort")).toInt(),
                 taken ? port : 8085);
    }

    void webPortSurvivesRestart()
    {
        TestSeams seams;
        {
            AppModel model;
            model.settings()->setWebPort(8085);
            waitTask(model.ready());
        }
        seams.reopenSettings();
        AppModel next;
        QCOMPARE(next.settings()->webPort(), 8085);
        waitTask(next.ready());
    }

    void settingWrittenEvenWhenEqual()
    {
        TestSeams seams;
        AppModel model;
        waitTask(model.ready());
        QSignalSpy changed(model.settings(), &SettingsArea::webPortChanged);
        model.settings()->setWebPort(8080); // the default, never stored so far
        QCOMPARE(changed.count(), 0);
        QCOMPARE(Seams::current().settings->value(QStringLiteral("webPort")).toInt(), 8080);
    }

    void settersNotifyOnlyOnChange()
    {
        TestSeams seams;
        AppModel model;
        waitTask(model.ready());

        QSignalSpy brew(model.checks(), &ChecksArea::hasBrewChanged);
        model.checks()->setHasBrew(true);
        model.checks()->setHasBrew(true);
        QCOMPARE(brew.count(), 1);

        QSignalSpy notice(&model, &AppModel::noticeChanged);
        model.setNotice(QStringLiteral("Pi-hole was restarted."));
        model.setNotice(QStringLiteral("Pi-hole was restarted."));
        model.setNotice(std::nullopt);
        QCOMPARE(notice.count(), 2);
        QCOMPARE(model.property("notice"), QVariant::fromValue(nullptr));

        QSignalSpy rows(model.checks(), &ChecksArea::systemChecksChanged);
        const QList<CheckRow> checks{
            {QStringLiteral("cpu"), QStringLiteral("Apple silicon"), CheckState::ok, {}}};
        model.checks()->setSystemChecks(checks);
        model.checks()->setSystemChecks(checks);
        QCOMPARE(rows.count(), 1);

        QSignalSpy state(model.status(), &StatusArea::containerStateChanged);
        model.status()->setContainerState(ContainerState::running(QStringLiteral("starting")));
        model.status()->setContainerState(ContainerState::running(QStringLiteral("starting")));
        model.status()->setContainerState(ContainerState::running(QStringLiteral("healthy")));
        QCOMPARE(state.count(), 2);
    }

    void launchAtLoginReadAtCreation_data()
    {
        QTest::addColumn<bool>("registered");
        QTest::newRow("registered") << true;
        QTest::newRow("not registered") << false;
    }
    void launchAtLoginReadAtCreation()
    {
        QFETCH(bool, registered);
        TestSeams seams;
        if (registered)
            QVERIFY(seams.loginItem->enable());
        AppModel model;
        QCOMPARE(model.settings()->launchAtLogin(), registered);
        waitTask(model.ready());
    }

    // QML may set only what a view sets; every other field is the model's to write. An area's
    // fields are named by their path from the model.
    void viewsWriteOnlyTheirFields()
    {
        const QSet<QString> writable{"settings.webPort",
                                     "settings.pinnedTag",
                                     "settings.autostartColima",
                                     "settings.browserReadAllowed",
                                     "wizard.showWizard",
                                     "setup.passwordInput",
                                     "dns.piholeOnly",
                                     "status.bannerDismissed",
                                     "lifecycle.logText"};
        QCOMPARE(writableProperties(AppModel::staticMetaObject), writable);
    }

    void storedPasswordReachesModel_data()
    {
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QByteArray>("secret");
        QTest::addColumn<QString>("expected");
        QTest::newRow("stored") << true << QByteArray("s3cret-Pw") << "s3cret-Pw";
        QTest::newRow("stored empty") << true << QByteArray() << "";
        QTest::newRow("none") << false << QByteArray() << "";
    }

    void storedPasswordReachesModel()
    {
        QFETCH(bool, stored);
        QFETCH(QByteArray, secret);
        QFETCH(QString, expected);

        TestSeams seams;
        if (stored)
            seams.secrets->items.insert(passwordItem, secret);
        AppModel model;
        waitTask(model.ready());
        QCOMPARE(model.adminPassword(), expected);
    }

    void failingKeychainGivesEmptyPassword()
    {
        TestSeams seams;
        seams.secrets->items.insert(passwordItem, "unreachable");
        seams.secrets->failing = true;
        AppModel model;
        waitTask(model.ready());
        QCOMPARE(model.adminPassword(), QString());
    }

    void creationDoesNotWaitForKeychain()
    {
        TestSeams seams;
        answerSlowly(seams);
        AppModel model;
        QCOMPARE(model.adminPassword(), QString()); // not there yet, and the constructor returned
        QSignalSpy arrived(&model, &AppModel::adminPasswordChanged);
        waitTask(model.ready());
        QCOMPARE(model.adminPassword(), QStringLiteral("from-keychain"));
        QCOMPARE(arrived.count(), 1);
    }

    void passwordSetMeanwhileIsKept()
    {
        TestSeams seams;
        answerSlowly(seams);
        AppModel model;
        model.setAdminPassword(QStringLiteral("typed-by-user"));
        // No new wait for a read whose answer no longer counts.
        waitTask(model.configureAPI(), 100ms);
        waitTask(model.ready()); // after the read
        QCOMPARE(model.adminPassword(), QStringLiteral("typed-by-user"));
    }

    void destroyedWhileStartingUp_data()
    {
        QTest::addColumn<bool>("slowKeychain");
        QTest::addColumn<bool>("slowDocker");
        QTest::newRow("keychain pending") << true << false;
        QTest::newRow("docker probe pending") << false << true;
    }

    void destroyedWhileStartingUp()
    {
        QFETCH(bool, slowKeychain);
        QFETCH(bool, slowDocker);

        TestSeams seams;
        if (slowKeychain)
            answerSlowly(seams);
        if (slowDocker)
            seams.fake.addScript(QStringLiteral("/opt/homebrew/bin/docker"),
                                 QStringLiteral("sleep 0.2; exit 0"));
        auto model = std::make_unique<AppModel>();
        model.reset();
        // The pending work ends after the model is gone and must not touch it.
        spin(500ms);
    }

    void commandsEndWithTheModel_data()
    {
        // What waits: a runner's step, an operation's command, or ready() behind the start-up's.
        QTest::addColumn<QString>("waiting");
        QTest::addColumn<bool>("ignoresTerm");
        for (const char *waiting : {"sequence", "command", "ready"}) {
            QTest::addRow("%s, ends on SIGTERM", waiting) << QString(waiting) << false;
            QTest::addRow("%s, ignores SIGTERM", waiting) << QString(waiting) << true;
        }
    }

    // As at quit, when no event loop turns after the model goes: its commands end inside its
    // destruction (one SIGTERM, one grace period, no harder) and their callers resume there,
    // see the model gone and stop. In the sanitizer build a frame left waiting is a leak.
    void commandsEndWithTheModel()
    {
        QFETCH(QString, waiting);
        QFETCH(bool, ignoresTerm);
        const bool sequence = waiting == QLatin1String("sequence");
        TestSeams seams;
        const QString pids = seams.fake.folder() + QStringLiteral("/pids");
        const QString slow = QStringLiteral("%1echo $$ >> %2; exec sleep 30")
                                 .arg(ignoresTerm ? QStringLiteral("trap '' TERM; ") : QString(),
                                      FakeRoot::shellQuote(pids));
        seams.fake.addScript(sequence ? QStringLiteral("/opt/homebrew/bin/brew")
                                      : QStringLiteral("/opt/homebrew/bin/docker"),
                             slow);
        const auto started = [&pids] {
            QFile file(pids);
            QList<pid_t> found;
            if (file.open(QIODevice::ReadOnly))
                for (const QByteArray &line : file.readAll().split('\n'))
                    if (!line.isEmpty())
                        found << pid_t(line.toInt());
            return found;
        };

        auto model = std::make_unique<AppModel>();
        bool resumed = false;
        QCoro::Task<> caller;
        if (sequence) {
            model->setup()->installColimaAndDocker();
            QVERIFY(model->installOp()->running());
        } else if (waiting == QLatin1String("command")) {
            caller = [](AppModel *m, bool &back) -> QCoro::Task<> {
                co_await m->checks()->refreshTools();
                back = true;
            }(model.get(), resumed);
        } else {
            caller = [](AppModel *m, bool &back) -> QCoro::Task<> {
                co_await m->ready();
                back = true;
            }(model.get(), resumed);
        }
        // The start-up's own probe of the engine runs beside the caller's.
        const qsizetype children = waiting == QLatin1String("command") ? 2 : 1;
        QTRY_COMPARE(started().size(), children);

        model.reset();
        const bool resumedInside = resumed;
        QList<bool> gone;
        for (const pid_t pid : started())
            gone << isGone(pid);
        for (const pid_t pid : started()) {
            ::kill(pid, SIGKILL);
            QTRY_VERIFY_WITH_TIMEOUT(isGone(pid), 10000); // an abandoned process object reaps it
        }
        QCOMPARE(gone, QList<bool>(children, !ignoresTerm));
        QCOMPARE(resumedInside, !sequence);
        spin(300ms); // whatever was still queued must not touch the model
    }

    void refreshTools_data()
    {
        QTest::addColumn<QStringList>(
            "tools"); // macOS paths of executables; "!" first: a plain file
        QTest::addColumn<int>("infoStatus");
        QTest::addColumn<int>("composeStatus");
        QTest::addColumn<QList<bool>>(
            "flags"); // hasBrew, hasDocker, hasColima, dockerWorks, composeAvailable
        QTest::addColumn<QList<QStringList>>("dockerCalls");

        const QStringList info{"info", "--format", "{{.ServerVersion}}"};
        const QStringList compose{"compose", "version"};
        using Calls = QList<QStringList>;
        using Flags = QList<bool>;

        QTest::newRow("nothing installed")
            << QStringList{} << 0 << 0 << Flags{false, false, false, false, false} << Calls{};
        QTest::newRow("docker missing")
            << QStringList{"/opt/homebrew/bin/brew", "/usr/local/bin/colima"} << 0 << 0
            << Flags{true, false, true, false, false} << Calls{};
        QTest::newRow("engine down") << QStringList{"/opt/homebrew/bin/docker"} << 1 << 0
                                     << Flags{false, true, false, false, false} << Calls{info};
        QTest::newRow("compose missing")
            << QStringList{"/opt/homebrew/bin/docker"} << 0 << 1
            << Flags{false, true, false, true, false} << Calls{info, compose};
        QTest::newRow("everything works")
            << QStringList{"/opt/homebrew/bin/brew", "/opt/homebrew/bin/colima",
                           "/opt/homebrew/bin/docker"}
            << 0 << 0 << Flags{true, true, true, true, true} << Calls{info, compose};
        QTest::newRow("Intel Homebrew prefix")
            << QStringList{"/usr/local/bin/brew", "/usr/local/bin/colima", "/usr/local/bin/docker"}
            << 0 << 0 << Flags{true, true, true, true, true} << Calls{info, compose};
        QTest::newRow("Docker Desktop's client")
            << QStringList{"/Applications/Docker.app/Contents/Resources/bin/docker"} << 0 << 0
            << Flags{false, true, false, true, true} << Calls{info, compose};
        QTest::newRow("not executable")
            << QStringList{"!/opt/homebrew/bin/brew", "!/usr/local/bin/colima",
                           "!/opt/homebrew/bin/docker"}
            << 0 << 0 << Flags{false, false, false, false, false} << Calls{};
        // Only Homebrew's folders count for brew and colima, whatever else is on the Mac.
        QTest::newRow("outside the search folders")
            << QStringList{"/usr/bin/brew",
                           "/Applications/Docker.app/Contents/Resources/bin/colima",
                           "/usr/bin/docker"}
            << 0 << 0 << Flags{false, false, false, false, false} << Calls{};
    }

    void refreshTools()
    {
        QFETCH(QStringList, tools);
        QFETCH(int, infoStatus);
        QFETCH(int, composeStatus);
        QFETCH(QList<bool>, flags);
        QFETCH(QList<QStringList>, dockerCalls);

        TestSeams seams;
        QString docker;
        for (QString path : tools) {
            const bool executable = !path.startsWith(QLatin1Char('!'));
            if (!executable)
                path.remove(0, 1);
            if (path.endsWith(QLatin1String("/docker")))
                docker = path;
            if (!executable)
                seams.fake.addFile(path, "#!/bin/sh\nexit 0\n");
            else if (path.endsWith(QLatin1String("/docker")))
                seams.fake.addScript(path, dockerScript(infoStatus, composeStatus));
            else
                seams.fake.addTool(path);
        }

        // Start-up surveys the tools; a second call must come to the same result.
        AppModel model;
        waitTask(model.ready());
        for (int round = 0; round < 2; ++round) {
            const QList<bool> got{model.checks()->hasBrew(), model.checks()->hasDocker(),
                                  model.checks()->hasColima(), model.checks()->dockerWorks(),
                                  model.checks()->composeAvailable()};
            QCOMPARE(got, flags);
            if (round == 0)
                waitTask(model.checks()->refreshTools());
        }

        // Start-up ends with the first status check, which asks the engine and the container.
        QList<QStringList> statusCalls;
        if (!dockerCalls.isEmpty())
            statusCalls << DockerCLI::Lines::engineProbe();
        if (!dockerCalls.isEmpty() && infoStatus == 0)
            statusCalls << DockerCLI::Lines::inspectState();
        QList<QStringList> expectedCalls = dockerCalls + statusCalls + dockerCalls;
        if (!docker.isEmpty())
            QCOMPARE(seams.fake.calls(docker), expectedCalls);
        // The survey itself runs nothing but docker.
        for (const QString &path : tools) {
            if (!path.endsWith(QLatin1String("/docker")))
                QCOMPARE(seams.fake.calls(path.startsWith(QLatin1Char('!')) ? path.mid(1) : path),
                         QList<QStringList>{});
        }
    }

    void flagsArriveOneByOne()
    {
        TestSeams seams;
        seams.fake.addTool(QStringLiteral("/opt/homebrew/bin/brew"));
        seams.fake.addScript(QStringLiteral("/opt/homebrew/bin/docker"),
                             QStringLiteral("sleep 0.3\n") + dockerScript(0, 0));
        AppModel model;
        // The folders are looked at before the engine has answered.
        QVERIFY(model.checks()->hasBrew());
        QVERIFY(model.checks()->hasDocker());
        QVERIFY(!model.checks()->dockerWorks());
        waitTask(model.ready());
        QVERIFY(model.checks()->dockerWorks());
        QVERIFY(model.checks()->composeAvailable());
    }

    void generatedPasswordShape()
    {
        TestSeams seams;
        AppModel model;
        waitTask(model.ready());
        const QString alphabet = SetupArea::passwordAlphabet;
        QCOMPARE(alphabet.size(), 56);
        for (QChar excluded : QStringLiteral("loIO01"))
            QVERIFY(!alphabet.contains(excluded));

        QSet<QString> seen;
        for (int i = 0; i < 200; ++i) {
            const QString password = model.setup()->generatePassword();
            QCOMPARE(password.size(), 16);
            for (QChar c : password)
                QVERIFY2(alphabet.contains(c), qPrintable(password));
            seen.insert(password);
        }
        QCOMPARE(seen.size(), 200);
    }

    void generatedPasswordDistribution()
    {
        TestSeams seams;
        AppModel model;
        waitTask(model.ready());
        const QString alphabet = SetupArea::passwordAlphabet;
        QHash<QChar, int> counts;
        constexpr int passwords = 2000;
        for (int i = 0; i < passwords; ++i) {
            for (QChar c : model.setup()->generatePassword())
                ++counts[c];
        }
        constexpr int draws = passwords * 16;
        constexpr double expected = double(draws) / 56; // about 571, standard deviation about 24
        for (QChar c : alphabet) {
            QVERIFY2(counts.value(c) > expected / 2 && counts.value(c) < expected * 2,
                     qPrintable(QStringLiteral("%1 drawn %2 times").arg(c).arg(counts.value(c))));
        }
        // A plain byte % 56 would give the first 32 characters 5/256 each instead of 4/224:
        // a share of 0.625 instead of 0.571. The line between lies ten deviations from both.
        int firstPart = 0;
        for (int i = 0; i < 32; ++i)
            firstPart += counts.value(alphabet.at(i));
        QVERIFY2(double(firstPart) / draws < 0.598,
                 qPrintable(QString::number(double(firstPart) / draws)));
    }
};

HARBORLY_TEST_MAIN(QCoreApplication, TestAppModel)
#include "test_appmodel.moc"
