// The set-up from a Mac with Homebrew and nothing else to a running, tested, blocking Pi-hole,
// on the fake container engine with its stand-in Pi-hole, the real dig against the stand-in's
// dnsmasq, in a private network namespace of this test's own. And the Mac whose Colima forwards
// only TCP, until the UDP fix. The admin password never stands on any command line.

#include "FakeEngine.h"
#include "RealPeers.h"
#include "TaskWait.h"
#include "TestMain.h"
#include "TestSeams.h"
#include "commands/OperationRunner.h"
#include "commands/Tools.h"
#include "container/PiholeController.h"
#include "model/AppModel.h"
#include "model/Control.h"
#include "model/PiholeTests.h"
#include "model/Settings.h"
#include "model/SetupSteps.h"
#include "model/SystemChecks.h"
#include "model/WizardRules.h"

#include <QDir>
#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <optional>

using namespace std::chrono_literals;

namespace {

const QString passwordItem = QStringLiteral("Harborly/pihole-admin-password");

QString fileText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

class TestSetupPath : public QObject {
    Q_OBJECT
public:
    explicit TestSetupPath(QString noNamespace)
        : m_noNamespace(std::move(noNamespace))
    { }

private slots:
    void initTestCase()
    {
        if (!m_noNamespace.isEmpty())
            QSKIP(qPrintable(m_noNamespace));
        for (const char *tool : {"/usr/bin/dig", "/usr/sbin/dnsmasq", "/usr/bin/lsof"})
            if (!QFileInfo(QString::fromLatin1(tool)).isExecutable())
                QSKIP(qPrintable(QStringLiteral("no %1").arg(QLatin1StringView(tool))));
        QVERIFY(FakeEngine::adoptOrphans());
        QVERIFY(m_data.isValid());
        qputenv("XDG_DATA_HOME", m_data.path().toLocal8Bit()); // the support folder
    }

    void init()
    {
        QDir(AppPaths::supportDir()).removeRecursively();
        m_seams.emplace();
        linkRealTool(m_seams->fake, "/usr/bin/dig", "/usr/bin/dig");
        linkRealTool(m_seams->fake, "/usr/sbin/lsof", "/usr/bin/lsof");
        useClock(0.0001);
        m_leaks.clear();
    }

    void cleanup()
    {
        m_watch.stop();
        if (m_model)
            QTRY_VERIFY_WITH_TIMEOUT(m_model->busy().isEmpty(), 20000);
        m_model.reset();
        m_engine.reset();
        m_seams.reset();
    }

    void wholePath_data()
    {
        QTest::addColumn<bool>("loginStart");
        QTest::newRow("Colima started at login") << true;
        QTest::newRow("Colima started by hand") << false;
    }
    void wholePath()
    {
        QFETCH(bool, loginStart);
        FakeEngineState homebrewOnly;
        homebrewOnly.scenario.timeScale = 0.05;
        start(homebrewOnly, 8081 + int(loginStart));
        QVERIFY(m_model->checks()->hasBrew() && !m_model->checks()->hasColima() &&
                !m_model->checks()->hasDocker());
        QVERIFY(!m_model->checks()->dockerWorks());

        m_model->settings()->setAutostartColima(loginStart);
        QStringList titles;
        connect(m_model->installOp(), &OperationRunner::titleChanged, this,
                [&] { titles << m_model->installOp()->title(); });
        m_model->setup()->installColimaAndDocker();
        const QStringList expected = loginStart
            ? QStringList{"Installing Colima and Docker", "Turning on Colima at login"}
            : QStringList{"Installing Colima and Docker"};
        // The survey afterwards publishes each flag as it is known, compose last.
        QTRY_VERIFY_WITH_TIMEOUT(titles == expected && !m_model->installOp()->running() &&
                                     m_model->checks()->dockerWorks() &&
                                     m_model->checks()->composeAvailable(),
                                 20000);
        QCOMPARE(m_model->installOp()->succeeded(), std::optional(true));
        QVERIFY(m_model->checks()->hasColima() && m_model->checks()->hasDocker());
        QCOMPARE(m_engine->state().service, loginStart);

        waitTask(m_model->setup()->testDocker());
        QVERIFY(m_model->outcomes().value("docker").passed);

        m_model->setup()->setPasswordInput(m_model->setup()->generatePassword());
        const QString password = m_model->setup()->passwordInput();
        watchCommandLines(password);
        waitTask(m_model->setup()->startPihole());
        QCOMPARE(m_model->setup()->startMessage(), std::nullopt);
        QCOMPARE(m_model->startOp()->title(), "Starting Pi-hole");
        // The tests follow by themselves.
        QTRY_VERIFY_WITH_TIMEOUT(m_model->outcomes().contains("pihole"), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(m_model->busy().isEmpty(), 20000);
        QCOMPARE(m_model->startOp()->succeeded(), std::optional(true));
        for (const CheckRow &row : m_model->tests()->piholeChecks())
            QVERIFY2(row.state == CheckState::ok, qPrintable(row.id + ": " + row.detail));
        QVERIFY(m_model->outcomes().value("pihole").passed);
        QCOMPARE(m_model->adminPassword(), password);
        QCOMPARE(QString::fromUtf8(m_seams->secrets->items.value(passwordItem)), password);
        QCOMPARE(fileText(PiholeController::envFilePath()),
                 "FTLCONF_webserver_api_password=" + password + "\n");
        // The status refresh after the test logged in with the password from the file.
        QVERIFY(m_model->control()->summary());
        QCOMPARE(m_model->control()->apiMessage(), std::nullopt);

        waitTask(m_model->tests()->runBlockingTest());
        const std::optional<BlockingTestResult> blocking = m_model->tests()->blockingTest();
        QVERIFY(blocking);
        QCOMPARE(blocking->blockedDomain, std::optional<QString>("doubleclick.net"));
        QCOMPARE(blocking->blockedKind, "answered 0.0.0.0 (nowhere)");
        QCOMPARE(blocking->allowedAnswer, "93.184.215.14");
        QVERIFY2(blocking->note.isEmpty(), qPrintable(blocking->note));
        // Today's counters, from the stand-in's own query log: at least the test's queries.
        QVERIFY(blocking->queries && *blocking->queries >= 2);
        QVERIFY(blocking->blockedToday && *blocking->blockedToday >= 1);

        for (const char *key : {"docker", "pihole", "blocking"})
            QVERIFY2(m_model->outcomes().value(key).passed, key);
        QVERIFY(!m_model->wizard()->setupSucceeded()); // the Mac's DNS test is still to come
        checkNoCommandLineHeld(password);
    }

    // Colima's default forwarder carries TCP only: the test says so, and the gRPC restart mends it.
    void udpForwarding()
    {
        FakeEngineState colimaRuns;
        colimaRuns.installed = true;
        colimaRuns.engine = QStringLiteral("running");
        colimaRuns.scenario.tcpOnlyForwarding = true;
        colimaRuns.scenario.healthyAfterSeconds = 20;
        colimaRuns.scenario.timeScale = 0.05;
        start(colimaRuns, 8083);
        m_model->setup()->setPasswordInput(m_model->setup()->generatePassword());
        const QString password = m_model->setup()->passwordInput();
        watchCommandLines(password);
        waitTask(m_model->setup()->startPihole());
        QTRY_VERIFY_WITH_TIMEOUT(m_model->outcomes().contains("pihole"), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(m_model->busy().isEmpty(), 20000);

        const QList<CheckRow> rows = m_model->tests()->piholeChecks();
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0].state, CheckState::ok); // waited for its health
        QCOMPARE(rows[1].state, CheckState::ok);
        QCOMPARE(rows[2].state, CheckState::failed);
        QCOMPARE(rows[2].detail,
                 "No answer over UDP, but TCP works. UDP port 53 is probably not "
                 "reaching the Mac.");
        QVERIFY(m_model->tests()->udpProblem());
        QVERIFY(m_model->tests()->tcpWorks());
        QVERIFY(m_model->tests()->grpcFlagSupported());
        QVERIFY(!m_model->outcomes().value("pihole").passed);

        m_seams->alerts->answers = {0};
        QSignalSpy outcomes(m_model.get(), &AppModel::outcomesChanged);
        waitTask(m_model->tests()->fixUDPForwarding());
        QCOMPARE(m_model->startOp()->title(), "Restarting Colima");
        QTRY_VERIFY_WITH_TIMEOUT(outcomes.count() == 1, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(m_model->busy().isEmpty(), 20000);
        QCOMPARE(m_engine->state().forwarder, "grpc");
        for (const CheckRow &row : m_model->tests()->piholeChecks())
            QVERIFY2(row.state == CheckState::ok, qPrintable(row.id + ": " + row.detail));
        QVERIFY(m_model->outcomes().value("pihole").passed);
        QVERIFY(!m_model->tests()->udpProblem());
        QVERIFY(!m_model->tests()->tcpWorks());
        checkNoCommandLineHeld(password);
    }

private:
    // The model once its start-up check is in; then its pauses run 20 times faster while its
    // status loop still sleeps for hours.
    void start(const FakeEngineState &state, int webPort)
    {
        m_engine.emplace(m_seams->fake, state);
        m_model = std::make_unique<AppModel>();
        waitTask(m_model->ready());
        m_model->settings()->setWebPort(webPort);
        useClock(20);
    }

    // Looks at every process's command line every few milliseconds while the path runs.
    void watchCommandLines(const QString &password)
    {
        m_watch.disconnect();
        connect(&m_watch, &QTimer::timeout, this, [this, password] {
            m_leaks << commandLinesWith(password);
            m_engine->reap();
        });
        m_watch.start(5);
    }
    void checkNoCommandLineHeld(const QString &password)
    {
        m_watch.stop();
        m_leaks << commandLinesWith(password);
        // Every call of the fake tools, however short it lived, is on record.
        for (const QStringList &call : m_engine->calls())
            if (call.join(' ').contains(password))
                m_leaks << call.join(' ');
        QVERIFY2(m_leaks.isEmpty(), qPrintable(m_leaks.join('\n')));
    }

    QString m_noNamespace;
    QTemporaryDir m_data;
    std::optional<TestSeams> m_seams;
    std::optional<FakeEngine> m_engine;
    std::unique_ptr<AppModel> m_model;
    QTimer m_watch;
    QStringList m_leaks;
};

HARBORLY_TEST_MAIN(QCoreApplication, TestSetupPath, enterPrivateNetwork)

#include "test_setuppath.moc"
