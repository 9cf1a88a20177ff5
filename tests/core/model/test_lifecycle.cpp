// Starting, stopping and restarting Pi-hole, its log snapshot, the live follower and the saved
// log, on the fake container engine whose container is a stand-in Pi-hole, with the fake Mac's
// resolver and the real dig. In a private network namespace of this test's own.

#include "EngineRig.h"
#include "FakeProcesses.h"
#include "RealPeers.h"
#include "TestMain.h"
#include "commands/Tools.h"
#include "container/ColimaManager.h"
#include "container/DockerCLI.h"
#include "model/Control.h"
#include "model/Lifecycle.h"
#include "model/Status.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>

using namespace std::chrono_literals;

namespace {

CommandResult docker(const QStringList &args) { return waitTask(DockerCLI::run(args, 30s), 40s); }

CommandResult colima(const QStringList &args)
{
    const auto path = Tools::find(QStringLiteral("colima"), ColimaManager::searchDirs());
    return path ? waitTask(CommandRunner::run(*path, args, 30s), 40s) : CommandResult{};
}

// The processes whose command line holds all of `words`. Give one that only this test's own can
// hold (its sandbox's path): the machine may run other suites and simulated Macs meanwhile.
int processesWith(const QStringList &words)
{
    int n = 0;
    QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        QFile file(it.next() + QStringLiteral("/cmdline"));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = file.readAll();
        bool all = !line.isEmpty();
        for (const QString &word : words)
            all = all && line.contains(word.toUtf8());
        n += all;
    }
    return n;
}

void appendToContainerLog(const EngineRig &rig, const QString &line)
{
    QFile log(FakeEnginePaths::containerLog(rig.engine->statePath()));
    QVERIFY(log.open(QIODevice::WriteOnly | QIODevice::Append));
    log.write((line + QLatin1Char('\n')).toUtf8());
}

// This rig's followers: the fake docker is started with its engine's state file.
QStringList followers(const EngineRig &rig)
{
    return {QStringLiteral("logs"), QStringLiteral("--follow"), rig.engine->statePath()};
}

} // namespace

class TestLifecycle : public QObject {
    Q_OBJECT
public:
    explicit TestLifecycle(QString noNamespace)
        : m_noNamespace(std::move(noNamespace))
    { }

private slots:
    void initTestCase()
    {
        if (!m_noNamespace.isEmpty())
            QSKIP(qPrintable(m_noNamespace));
        if (const auto missing = missingDnsTools())
            QSKIP(qPrintable(*missing));
        QVERIFY(FakeEngine::adoptOrphans());
    }

    // After a restart of the Mac: Colima first, on the maintenance runner, then the container
    // that was stopped, then a status refresh that finds Pi-hole answering with its statistics.
    void startStartsColimaFirst()
    {
        EngineRig rig;
        QVERIFY(rig.setUp());
        QVERIFY(docker(DockerCLI::Lines::stopContainer()).succeeded());
        QVERIFY(colima(ColimaManager::Lines::stop()).succeeded());
        rig.wifiServers({QStringLiteral("127.0.0.1")});
        AppModel &model = rig.start();
        QVERIFY(!model.status()->answering());
        model.status()->setBannerDismissed(true);

        waitTask(model.lifecycle()->startPiholeNow());
        QCOMPARE(model.maintOp()->title(), QStringLiteral("Starting Colima"));
        QVERIFY(!model.status()->bannerDismissed());
        QTRY_VERIFY_WITH_TIMEOUT(model.control()->summary(), 20000);
        QVERIFY(model.status()->answering());
        QCOMPARE(model.status()->containerState(),
                 ContainerState::running(QStringLiteral("healthy")));
        QVERIFY(model.control()->summary());
        QVERIFY(!model.notice());
        QCOMPARE(model.status()->icon(), MenuIcon::protecting);
        QVERIFY(model.maintOp()->lines().contains(QStringLiteral("> colima start")));

        const QList<QStringList> calls = rig.engine->calls();
        QStringList colimaStart{QStringLiteral("colima")};
        colimaStart += ColimaManager::Lines::start();
        QStringList dockerStart{QStringLiteral("docker")};
        dockerStart += DockerCLI::Lines::startContainer();
        QVERIFY(calls.contains(colimaStart));
        QVERIFY(calls.indexOf(colimaStart) < calls.lastIndexOf(dockerStart));
    }

    void startWithEngineUp_data()
    {
        QTest::addColumn<QString>("before"); // "stopped", "running" or "missing"
        QTest::addColumn<int>("starts"); // `docker start pihole` runs
        QTest::addColumn<bool>("answering");
        QTest::addColumn<QString>("notice");
        QTest::newRow("stopped") << "stopped" << 1 << true << QString();
        QTest::newRow("running") << "running" << 0 << true << QString();
        QTest::newRow("missing") << "missing" << 0 << false
                                 << "Pi-hole is not installed yet. Run step 4 of the wizard.";
    }

    // The container as it is: started when stopped, left alone when running; then Pi-hole gets
    // its moment to open its ports before the status refresh.
    void startWithEngineUp()
    {
        QFETCH(QString, before);
        EngineRig rig;
        if (before != "missing")
            QVERIFY(rig.setUp());
        if (before == "stopped")
            QVERIFY(docker(DockerCLI::Lines::stopContainer()).succeeded());
        AppModel &model = rig.start();
        model.status()->setBannerDismissed(true);
        model.control()->setSummary(std::nullopt);

        QElapsedTimer took;
        took.start();
        waitTask(model.lifecycle()->startPiholeNow());
        QVERIFY2(took.elapsed() >= 2900, qPrintable(QString::number(took.elapsed())));
        QVERIFY(!model.status()->bannerDismissed());
        QVERIFY(!model.maintOp()->running() && model.maintOp()->title().isEmpty());
        QTEST(int(rig.dockerCalls(DockerCLI::Lines::startContainer())), "starts");
        QTEST(model.status()->answering(), "answering");
        QCOMPARE(model.control()->summary().has_value(), model.status()->answering());
        QFETCH(QString, notice);
        QCOMPARE(model.notice().value_or(QString()), notice);
    }

    void startWithEngineDown_data()
    {
        QTest::addColumn<QString>("colimaDoes"); // "missing", "fails", "starts nothing"
        QTest::addColumn<int>("starts"); // `docker start pihole` runs
        QTest::addColumn<QString>("notice");
        QTest::newRow("no Colima")
            << "missing" << 0 << "Colima is not installed. Use step 3 of the wizard.";
        QTest::newRow("Colima fails") << "fails" << 0 << "Colima did not start. See the log.";
        // Docker may answer only a moment after Colima says it started: the container is
        // started all the same, and Docker's own word tells what went wrong.
        QTest::newRow("Colima starts, Docker stays down")
            << "starts nothing" << 1 << "Docker is not running. Start Colima first (step 3).";
    }

    // A Colima that is missing or does not start: a notice, and no container command at all. One
    // that starts without bringing Docker up: the container start says why it failed.
    void startWithEngineDown()
    {
        QFETCH(QString, colimaDoes);
        EngineRig rig;
        QVERIFY(rig.setUp());
        QVERIFY(colima(ColimaManager::Lines::stop()).succeeded());
        rig.engine->update(
            [&](FakeEngineState &s) { s.scenario.colimaStartFails = colimaDoes == "fails"; });
        const QString colimaPath = rig.engine->macPath("colima");
        if (colimaDoes == "missing")
            QVERIFY(QFile::remove(rig.seams.fake.path(colimaPath)));
        else if (colimaDoes == "starts nothing")
            rig.seams.fake.addTool(colimaPath);
        AppModel &model = rig.start();

        waitTask(model.lifecycle()->startPiholeNow());
        QVERIFY(rig.maintenanceIdle());
        QFETCH(QString, notice);
        QTRY_COMPARE(model.notice().value_or(QString()), notice);
        QCOMPARE(model.maintOp()->succeeded(),
                 colimaDoes == "missing" ? std::nullopt : std::optional(colimaDoes != "fails"));
        QTEST(int(rig.dockerCalls(DockerCLI::Lines::startContainer())), "starts");
        QVERIFY(!model.status()->answering());
    }

    // The menu's toggle stops a running container whatever its health, and starts a stopped one;
    // a restart ends with the statistics; a failed stop says why and still refreshes.
    void stopRestartAndToggle()
    {
        EngineRig rig;
        QVERIFY(rig.setUp());
        rig.engine->update([](FakeEngineState &s) { s.scenario.unhealthy = true; });
        AppModel &model = rig.start();
        QCOMPARE(model.status()->containerState(),
                 ContainerState::running(QStringLiteral("unhealthy")));

        waitTask(model.lifecycle()->toggleStartStop());
        QCOMPARE(rig.dockerCalls(DockerCLI::Lines::stopContainer()), 1);
        QCOMPARE(model.status()->containerState(),
                 ContainerState::stopped(QStringLiteral("exited")));
        QVERIFY(!model.status()->answering());
        QVERIFY(!model.control()->summary());

        waitTask(model.lifecycle()->toggleStartStop());
        QCOMPARE(rig.dockerCalls(DockerCLI::Lines::startContainer()), 1);
        QVERIFY(model.status()->answering());

        model.control()->setSummary(std::nullopt);
        QElapsedTimer took;
        took.start();
        waitTask(model.lifecycle()->restartPihole());
        QVERIFY(took.elapsed() >= 2900);
        QCOMPARE(rig.dockerCalls(DockerCLI::Lines::restartContainer()), 1);
        QVERIFY(model.status()->answering());
        QVERIFY(model.control()->summary()); // the refresh after a restart reads the statistics
        QVERIFY(!model.notice());

        QVERIFY(docker(DockerCLI::Lines::removeContainer()).succeeded());
        waitTask(model.lifecycle()->stopPihole());
        QCOMPARE(model.notice(), DockerCLI::friendlyError(QStringLiteral("No such container")));
        QCOMPARE(model.status()->containerState(), ContainerState::missing());
    }

    // The snapshot of the last lines, and what shows in its place without docker.
    void logSnapshot()
    {
        EngineRig rig;
        QVERIFY(rig.setUp());
        AppModel &model = rig.start();
        waitTask(model.lifecycle()->refreshLogText());
        QVERIFY2(model.lifecycle()->logText().contains(QStringLiteral("FTL started")),
                 qPrintable(model.lifecycle()->logText()));
        QVERIFY(rig.dockerCalls(DockerCLI::Lines::logSnapshot(300)) == 1);

        QVERIFY(QFile::remove(rig.seams.fake.path(rig.engine->macPath("docker"))));
        waitTask(model.lifecycle()->refreshLogText());
        QCOMPARE(model.lifecycle()->logText(), QStringLiteral("docker was not found."));
    }

    // One follower however often the switch goes on; new lines arrive while the container logs;
    // the switch off ends the child; a container that stops turns the switch off by itself.
    void follow()
    {
        EngineRig rig;
        QVERIFY(rig.setUp());
        AppModel &model = rig.start();
        QSignalSpy changes(model.lifecycle(), &LifecycleArea::followingChanged);

        model.lifecycle()->setFollowing(true);
        model.lifecycle()->setFollowing(true);
        QVERIFY(model.lifecycle()->following());
        QCOMPARE(changes.size(), 1);
        OperationRunner *op = model.followOp();
        QCOMPARE(op->title(), QStringLiteral("Following logs"));
        QTRY_VERIFY_WITH_TIMEOUT(op->tailText().contains(QStringLiteral("FTL started")), 20000);
        QCOMPARE(op->lines().first(), QStringLiteral("> docker logs --follow --tail 100 pihole"));
        appendToContainerLog(rig, QStringLiteral("a line written while followed"));
        QTRY_VERIFY_WITH_TIMEOUT(
            op->lines().contains(QStringLiteral("a line written while followed")), 20000);
        QCOMPARE(rig.dockerCalls(DockerCLI::Lines::followLogs()), 1);
        QCOMPARE(processesWith(followers(rig)), 1);

        model.lifecycle()->setFollowing(false);
        QVERIFY(!model.lifecycle()->following());
        QTRY_VERIFY_WITH_TIMEOUT(!op->running(), 20000);
        QCOMPARE(op->failureSummary(), QStringLiteral("Cancelled."));
        QVERIFY(!model.lifecycle()->following());
        QCOMPARE(processesWith(followers(rig)), 0);

        model.lifecycle()->setFollowing(true);
        QTRY_VERIFY_WITH_TIMEOUT(op->tailText().contains(QStringLiteral("FTL started")), 20000);
        QVERIFY(docker(DockerCLI::Lines::stopContainer()).succeeded());
        QTRY_VERIFY_WITH_TIMEOUT(!model.lifecycle()->following(), 20000);
        QVERIFY(!op->running());
        QVERIFY(op->lines().contains(
            QStringLiteral("  [i] Container will now stop or restart depending on your restart "
                           "policy")));
        QCOMPARE(processesWith(followers(rig)), 0);
    }

    // Without docker nothing starts and the switch goes back off.
    void followWithoutDocker()
    {
        TestSeams seams;
        AppModel model;
        waitTask(model.ready());
        QSignalSpy changes(model.lifecycle(), &LifecycleArea::followingChanged);
        model.lifecycle()->setFollowing(true);
        QVERIFY(!model.lifecycle()->following());
        QCOMPARE(changes.size(), 2);
        QVERIFY(!model.followOp()->running());
        QVERIFY(model.followOp()->title().isEmpty());
    }

    void saveLogs_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("chosen"); // below the scratch folder; empty: cancelled
        QTest::addColumn<QString>("notice"); // its start
        QTest::newRow("saved") << QString::fromUtf8("line one\nline \u00e4 two\n") << "log.txt"
                               << QString();
        QTest::newRow("empty text") << QString() << "empty.txt" << QString();
        QTest::newRow("cancelled") << "never written" << QString() << QString();
        QTest::newRow("no such folder")
            << "lost"
            << "missing/log.txt" << QStringLiteral("Could not save the log: ");
    }

    void saveLogs()
    {
        QFETCH(QString, text);
        QFETCH(QString, chosen);
        QFETCH(QString, notice);
        TestSeams seams;
        QTemporaryDir scratch;
        const QString path = chosen.isEmpty() ? QString() : scratch.filePath(chosen);
        seams.alerts->panelAnswers << (path.isEmpty() ? std::nullopt : std::optional(path));
        AppModel model;
        waitTask(model.ready());

        waitTask(model.lifecycle()->saveLogs(text));
        QCOMPARE(seams.alerts->broughtToFront, 1);
        QCOMPARE(seams.alerts->panels.size(), 1);
        QCOMPARE(seams.alerts->panels.first().kind, FilePanelRequest::Kind::plainText);
        QCOMPARE(seams.alerts->panels.first().suggestedName, QStringLiteral("pihole-log.txt"));
        QVERIFY(model.notice().value_or(QString()).startsWith(notice));
        QCOMPARE(model.notice().has_value(), !notice.isEmpty());
        QFile file(path);
        if (notice.isEmpty() && !path.isEmpty()) {
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(QString::fromUtf8(file.readAll()), text);
        }
        // Nothing but the chosen file was written there.
        QCOMPARE(QDir(scratch.path()).entryList(QDir::Files | QDir::Hidden).size(),
                 notice.isEmpty() && !path.isEmpty() ? 1 : 0);
    }

private:
    QString m_noNamespace;
};

HARBORLY_TEST_MAIN(QCoreApplication, TestLifecycle, enterPrivateNetwork)

#include "test_lifecycle.moc"
