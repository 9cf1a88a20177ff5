// Installing Colima and Docker, the login start, the Docker test and starting Pi-hole, on the
// fake container engine (fake brew, colima and docker on one state, whose container is a
// stand-in Pi-hole), in a private network namespace of this test's own, where the ports that
// Pi-hole needs can really be taken. The model's status loop checks once at start-up and then
// sleeps, so that only the operations under test call the tools.

#include "FakeEngine.h"
#include "RealPeers.h"
#include "TaskWait.h"
#include "TestMain.h"
#include "TestSeams.h"
#include "api/PiholeAPI.h"
#include "commands/CommandRunner.h"
#include "commands/OperationRunner.h"
#include "commands/Tools.h"
#include "container/ColimaManager.h"
#include "container/DockerCLI.h"
#include "container/PiholeController.h"
#include "model/AppModel.h"
#include "model/PiholeTests.h"
#include "model/Settings.h"
#include "model/SetupSteps.h"
#include "model/SystemChecks.h"

#include <QDir>
#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <optional>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// The fake keychain's `items` map is keyed by this name, so tests both plant the old password and
// read back the stored one under it.
const QString passwordItem = QStringLiteral("Harborly/pihole-admin-password");
// Both passwords keep the app's rules (14 characters, from letters, digits and - _ . @ +), so a
// start never stops at the password check because of them. They differ so that a test can tell
// which one was kept.
const QString oldPassword = QStringLiteral("old-password-1");
const QString newPassword = QStringLiteral("New.Password+2");
// init() puts a script here that sleeps for 30 s. Tests start it as a step to keep an operation
// runner busy for as long as they need.
const QString waitingTool = QStringLiteral("/usr/bin/waiting");
// It has to match what the model uses by default, because the expected step labels and the
// engine's `unknownTags` are built from it.
const QString tag = QStringLiteral("2026.09.0"); // the default pinned version

// Waits inside an event loop, so timers, coroutines and process signals go on meanwhile. The tests
// use it to show that something does not happen: a blocking sleep would stop the model too and
// prove nothing.
void spin(std::chrono::milliseconds span)
{
    QEventLoop loop;
    QTimer::singleShot(span, &loop, &QEventLoop::quit);
    loop.exec();
}

// 127.0.0.1:port held as another program would hold it.
class Holder {
public:
    // A UDP holder only binds, a TCP holder also listens. SOCK_CLOEXEC keeps the descriptor out of
    // the tools started later, which would otherwise hold the port as well, even after this object
    // is gone.
    Holder(int port, bool udp)
        : m_fd(::socket(AF_INET, (udp ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, 0))
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(quint16(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A failure at any stage, a failed socket() included, only leaves m_bound false, so a test
        // must check bound() before it relies on the port being taken.
        m_bound = ::bind(m_fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) == 0 &&
            (udp || ::listen(m_fd, 1) == 0);
    }
    ~Holder() { ::close(m_fd); }
    bool bound() const { return m_bound; }

private:
    int m_fd;
    bool m_bound = false;
};

// A path that cannot be opened gives the same empty string as an empty file. Comparing with ""
// therefore does not prove that the file exists, and it also holds when a folder stands at the
// path.
QString fileText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The complete text of the password file, line feed included. Comparing the whole file with it
// also shows that no second line was written.
QString envLine(const QString &password)
{
    return QStringLiteral("FTLCONF_webserver_api_password=") + password + QLatin1Char('\n');
}

// The step labels an operation's log shows.
QStringList stepLabels(const OperationRunner &runner)
{
    // Lines without the "> " prefix, such as a tool's output, are passed over. "> colima start"
    // gives "colima start", since mid(2) cuts off the two prefix characters.
    QStringList labels;
    for (const QString &line : runner.lines())
        if (line.startsWith(QLatin1String("> ")))
            labels << line.mid(2);
    return labels;
}

} // namespace

// Most tests follow one pattern: describe a FakeEngineState, install it with useEngine(), build
// the model with start(), call one SetupSteps method, then compare the model, the fake keychain,
// the files and the engine's recorded calls. The order matters, because the model surveys the
// tools and reads the stored password while it starts up. init() and cleanup() run around each
// data row, so rows share nothing but the data folder and the counter that picks the web port.
class TestSetupSteps : public QObject {
    Q_OBJECT
public:
    // An empty text means that the tests can run. Any other text is the reason with which
    // initTestCase() skips them all.
    explicit TestSetupSteps(QString noNamespace)
        : m_noNamespace(std::move(noNamespace))
    { }

private slots:
    void initTestCase()
    {
        if (!m_noNamespace.isEmpty())
            QSKIP(qPrintable(m_noNamespace));
        // These are real programs, not fakes, so a machine that lacks one skips the tests instead
        // of failing them.
        for (const char *tool : {"/usr/bin/dig", "/usr/sbin/dnsmasq", "/usr/bin/lsof"})
            if (!QFileInfo(QString::fromLatin1(tool)).isExecutable())
                QSKIP(qPrintable(QStringLiteral("no %1").arg(QLatin1StringView(tool))));
        QVERIFY(FakeEngine::adoptOrphans());
        QVERIFY(m_data.isValid());
        // This has to be set before init() first asks for the support folder, because init()
        // deletes that folder with everything in it. The temporary folder keeps the user's own
        // data out of reach.
        qputenv("XDG_DATA_HOME", m_data.path().toLocal8Bit()); // the support folder
    }

    void init()
    {
        // Removes the files that the previous row wrote. Checks such as "no env file exists" in
        // badPasswords() depend on it.
        QDir(AppPaths::supportDir()).removeRecursively();
        m_seams.emplace();
        // The first path is where the app looks inside the fake tree, the second is the real
        // program on this machine. For lsof the two differ: /usr/sbin on the Mac, /usr/bin here.
        linkRealTool(m_seams->fake, "/usr/bin/dig", "/usr/bin/dig");
        linkRealTool(m_seams->fake, "/usr/sbin/lsof", "/usr/bin/lsof");
        // With `exec` the shell becomes the sleep, so cancelling the step ends the sleep itself
        // and leaves no child behind.
        m_seams->fake.addScript(waitingTool, "exec sleep 30");
        // At this scale a pause of 3 s would last 30,000 s. It has to be set before the model is
        // built, so that the status loop's first sleep is already the long one.
        useClock(0.0001);
        // A port the last test's connections may still hold in TIME_WAIT is not free to bind.
        m_webPort = SettingsArea::lowestWebPort + 1 + m_tests++ % 10;
    }

    // Brings a test to rest whether it passed, failed or returned early. Tests may therefore leave
    // a waiting step running and rely on the cancel here.
    void cleanup()
    {
        // There is no model if the test ended before it built one.
        if (m_model) {
            for (OperationRunner *op : {m_model->installOp(), m_model->startOp()}) {
                op->cancel();
                QTRY_VERIFY_WITH_TIMEOUT(!op->running(), 10000);
            }
            // Tests that follow a start by themselves are not part of the runners, so they are
            // waited for separately. The model must not be destroyed while they still work on it.
            QTRY_VERIFY_WITH_TIMEOUT(m_model->busy().isEmpty(), 20000);
        }
        // The reverse of the order of creation: the model runs the engine's tools, and the engine
        // was built on the fake tree inside the seams.
        m_model.reset();
        m_engine.reset();
        m_seams.reset();
    }

    // Homebrew is needed: without it the install opens its site and starts nothing.
    void installWithoutHomebrew()
    {
        // No useEngine() before it, so the fake tree holds no brew, colima or docker.
        start();
        QVERIFY(!m_model->checks()->hasBrew());
        m_model->setup()->installColimaAndDocker();
        QCOMPARE(m_seams->workspace->opened, QList<QUrl>{QUrl("https://brew.sh")});
        OperationRunner *op = m_model->installOp();
        QVERIFY(!op->running());
        QCOMPARE(op->title(), QString());
        QVERIFY(op->lines().isEmpty());
        // True only while there is no result at all. An optional that holds false, meaning an
        // operation that ran and failed, would not pass here.
        QVERIFY(!op->succeeded());
    }

    void changeAutostart_data()
    {
        QTest::addColumn<bool>("installed");
        QTest::addColumn<bool>("colimaRuns");
        QTest::addColumn<QString>("busyWith"); // the title of what installOp runs meanwhile
        QTest::addColumn<bool>("enable");
        QTest::addColumn<int>("answer"); // 0 Continue, 1 Cancel
        QTest::addColumn<QString>("asked"); // the question's title; empty: none
        QTest::addColumn<bool>("setting");
        QTest::addColumn<QStringList>("steps"); // of the switch; empty: none started

        const QString on = "Start Colima at login?";
        const QString off = "Stop starting Colima at login?";
        // A running Colima is stopped first so that the login service can be the one to start it.
        // When Colima is already stopped, the switch needs only the second of these steps.
        const QStringList turnOn{"colima stop (the login service restarts it)",
                                 "brew services start colima"};
        // The opposite direction: Colima ends together with its service, so it is started again by
        // hand afterwards.
        const QStringList turnOff{"brew services stop colima", "colima start"};
        QTest::newRow("Colima not installed: the wish only")
            << false << false << "" << true << 0 << "" << true << QStringList();
        QTest::newRow("Colima stopped: at once, no question")
            << true << false << "" << true << 0 << "" << true
            << QStringList{"brew services start colima"};
        QTest::newRow("Colima runs, on, Continue")
            << true << true << "" << true << 0 << on << true << turnOn;
        QTest::newRow("Colima runs, on, Cancel")
            << true << true << "" << true << 1 << on << false << QStringList();
        QTest::newRow("Colima runs, off, Continue")
            << true << true << "" << false << 0 << off << false << turnOff;
        // An answer of -1 stands for neither button and must count as Cancel: the setting goes
        // back to true and nothing is started.
        QTest::newRow("Colima runs, off, dismissed")
            << true << true << "" << false << -1 << off << true << QStringList();
        // Both this row and the next two find the runner busy, and only the title of its work
        // tells them apart. The install reads the setting itself later on, so the new wish may
        // stay. Other work would never apply it, so there the setting goes back.
        QTest::newRow("during the install: applied by it")
            << true << true << "Installing Colima and Docker" << true << 0 << "" << true
            << QStringList();
        QTest::newRow("while Colima starts: goes back")
            << true << true << "Starting Colima" << true << 0 << "" << false << QStringList();
        QTest::newRow("during another switch: goes back")
            << true << true << "Turning off Colima at login" << true << 0 << "" << false
            << QStringList();
    }
    void changeAutostart()
    {
        QFETCH(bool, installed);
        QFETCH(bool, colimaRuns);
        QFETCH(QString, busyWith);
        QFETCH(bool, enable);
        QFETCH(int, answer);
        QFETCH(QString, asked);
        QFETCH(QStringList, steps);
        FakeEngineState state;
        state.installed = installed;
        state.engine = colimaRuns ? QStringLiteral("running") : QStringLiteral("stopped");
        // The service starts out opposite to the wish. Turning off a running Colima begins with
        // the service on, the other rows begin with it off, so the final state shows that the
        // steps had an effect.
        state.service = !enable && colimaRuns;
        useEngine(state);
        start();
        // The setting also starts opposite to the wish, so a refused switch has to show up as a
        // return to this value.
        m_model->settings()->setAutostartColima(!enable);
        OperationRunner *op = m_model->installOp();
        if (!busyWith.isEmpty())
            op->start(busyWith,
                      {CommandStep{"waiting", m_seams->fake.path(waitingTool), {}, {}, false}});
        m_seams->alerts->answers = {answer};

        waitTask(m_model->setup()->changeAutostart(enable));
        QTEST(m_model->settings()->autostartColima(), "setting");
        // Reads the settings anew, to show that the value was stored and not only changed in
        // memory.
        QTEST(m_seams->reopenSettings()->value("autostartColima").toBool(), "setting");
        QCOMPARE(m_seams->alerts->asked.size(), asked.isEmpty() ? 0 : 1);
        QCOMPARE(m_seams->alerts->broughtToFront, asked.isEmpty() ? 0 : 1);
        if (!asked.isEmpty()) {
            const AlertRequest question = m_seams->alerts->asked.first();
            QCOMPARE(question.title, asked);
            QCOMPARE(question.informativeText,
                     enable ? "Colima will be stopped once and then started by Homebrew's login "
                              "service. Pi-hole is unavailable for a short moment."
                            : "Homebrew's login service for Colima will be stopped, and Colima "
                              "will be started again by hand (it will not start at login).");
            QCOMPARE(question.style, AlertRequest::Style::informational);
            QCOMPARE(question.buttons, (QStringList{"Continue", "Cancel"}));
        }
        // Here the runner is still at its waiting step. cleanup() cancels it.
        if (!busyWith.isEmpty()) {
            QCOMPARE(op->title(), busyWith); // untouched
            return;
        }
        if (steps.isEmpty()) {
            QVERIFY(!op->running());
            QCOMPARE(op->title(), QString());
            return;
        }
        QCOMPARE(op->title(),
                 enable ? "Turning on Colima at login" : "Turning off Colima at login");
        // The task can be over while the steps it started still run, so their end is waited for
        // separately.
        QTRY_VERIFY_WITH_TIMEOUT(!op->running(), 10000);
        QCOMPARE(op->succeeded(), std::optional(true));
        QCOMPARE(stepLabels(*op), steps);
        QCOMPARE(m_engine->state().service, enable);
        QTRY_VERIFY_WITH_TIMEOUT(m_model->checks()->dockerWorks(), 10000);
    }

    // A failed install or login switch is told in the words of the tool that failed, led by the
    // operation's title; a login service that launchd refuses leaves the switch off.
    void failuresReadByTheirTool_data()
    {
        QTest::addColumn<QString>("trouble"); // the engine's scenario switch
        QTest::addColumn<QString>("title"); // of the operation that fails
        QTest::addColumn<QString>("summary"); // how its summary begins
        QTest::addColumn<bool>("setting");
        const QString install = "Installing Colima and Docker";
        QTest::newRow("Homebrew's folders")
            << "brewNotWritable" << install
            << "Installing Colima and Docker failed: Homebrew's folders belong to another user"
            << true;
        QTest::newRow("Colima's machine")
            << "colimaStartFails" << install
            << "Installing Colima and Docker failed: Colima could not start its virtual machine: "
               "\"exiting, status="
            << true;
        QTest::newRow("launchd")
            << "serviceBootstrapFails"
            << "Turning on Colima at login"
            << "Turning on Colima at login failed: Colima could not be set to start at login: "
               "launchd did not take Homebrew's login service"
            << false;
    }
    void failuresReadByTheirTool()
    {
        QFETCH(QString, trouble);
        QFETCH(QString, title);
        QFETCH(QString, summary);
        FakeEngineState state;
        // Each row turns on exactly one trouble. The other two comparisons give false.
        state.scenario.brewNotWritable = trouble == "brewNotWritable";
        state.scenario.colimaStartFails = trouble == "colimaStartFails";
        state.scenario.serviceBootstrapFails = trouble == "serviceBootstrapFails";
        useEngine(state);
        start();
        // With this wish the install goes on to the login switch by itself, which is how the
        // launchd row reaches its failure.
        m_model->settings()->setAutostartColima(true);
        m_model->setup()->installColimaAndDocker();
        OperationRunner *op = m_model->installOp();
        // The title has to be part of the condition. In the launchd row the install succeeds first
        // and the switch then runs on the same runner, so waiting for a result alone could catch
        // the install's success.
        QTRY_VERIFY_WITH_TIMEOUT(op->title() == title && op->succeeded().has_value(), 20000);
        QCOMPARE(op->succeeded(), std::optional(false));
        // Only the beginning is compared, since the rest can hold the tool's own output. A missing
        // summary becomes "none", which fails with a readable message.
        QVERIFY2(op->failureSummary().value_or("none").startsWith(summary),
                 qPrintable(op->failureSummary().value_or("none")));
        // A failed install leaves the wish as it was, for the next attempt. Only the login
        // service's own failure takes it back.
        QTEST(m_model->settings()->autostartColima(), "setting");
        QTEST(m_seams->reopenSettings()->value("autostartColima").toBool(), "setting");
    }

    // After a login switch the engine is looked for every 3 s (here 15 ms), 20 times at most.
    void engineComesBack_data()
    {
        QTest::addColumn<bool>("staysDown");
        QTest::addColumn<int>("probes"); // -1: at least two
        QTest::newRow("up after 10 s") << false << -1;
        QTest::newRow("never up: 20 looks, then quiet") << true << 20;
    }
    void engineComesBack()
    {
        QFETCH(bool, staysDown);
        QFETCH(int, probes);
        FakeEngineState state;
        state.installed = true;
        state.scenario.serviceStaysDown = staysDown;
        state.scenario.serviceDelaySeconds = 10;
        state.scenario.timeScale = 0.05;
        useEngine(state);
        start(200);
        OperationRunner *op = m_model->installOp();
        // Stays at -1 until the switch has finished, then holds the number of calls made so far.
        // Calls from the start-up and from the switch itself are thus left out of the count. The
        // connection has to be in place before the switch starts.
        qsizetype before = -1;
        connect(op, &OperationRunner::finished, this, [&] { before = m_engine->calls().size(); });
        waitTask(m_model->setup()->changeAutostart(true));
        QTRY_VERIFY_WITH_TIMEOUT(before >= 0, 10000);
        // Counts only calls that equal the engine probe argument for argument, so the survey's
        // other docker calls do not add to it.
        const auto looks = [&] {
            return int(m_engine->calls().mid(before).count(QStringList{"docker"} +
                                                           DockerCLI::Lines::engineProbe()));
        };
        if (probes < 0) {
            QTRY_VERIFY_WITH_TIMEOUT(m_model->checks()->dockerWorks(), 10000);
            // At least two looks mean that the first found no engine and another followed.
            QVERIFY2(looks() >= 2, qPrintable(QString::number(looks())));
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(looks(), probes, 10000);
            // The looks come 15 ms apart, so half a second leaves room for more than 30 further
            // ones. An unlimited search would show here.
            spin(500ms);
            QCOMPARE(looks(), probes);
            QVERIFY(!m_model->checks()->dockerWorks());
        }
    }

    void testDocker_data()
    {
        QTest::addColumn<bool>("up");
        QTest::addColumn<QString>("summary");
        QTest::newRow("engine up") << true << "docker info works";
        QTest::newRow("engine down") << false << "docker info failed";
    }
    void testDocker()
    {
        QFETCH(bool, up);
        FakeEngineState state;
        state.installed = true;
        useEngine(state);
        start();
        // The engine changes only after the start-up check, so the outcome has to come from a
        // fresh look and not from the flags that the check left behind.
        m_engine->update([&](FakeEngineState &s) {
            s.engine = up ? QStringLiteral("running") : QStringLiteral("stopped");
        });
        QSignalSpy outcome(m_model.get(), &AppModel::outcomesChanged);
        // Deliberately not awaited: the next line checks that the test is marked busy as soon as
        // the call returns.
        m_model->setup()->testDocker();
        QCOMPARE(m_model->busy(), QSet<QString>{"docker"});
        QTRY_VERIFY_WITH_TIMEOUT(m_model->busy().isEmpty(), 10000);
        QCOMPARE(outcome.count(), 1);
        const TestOutcome docker = m_model->outcomes().value("docker");
        QCOMPARE(docker.passed, up);
        QTEST(docker.summary, "summary");
    }

    void startColimaOnly_data()
    {
        QTest::addColumn<bool>("installed");
        QTest::newRow("Colima installed, stopped") << true;
        QTest::newRow("no colima: no steps") << false;
    }
    void startColimaOnly()
    {
        QFETCH(bool, installed);
        FakeEngineState state;
        state.installed = installed;
        useEngine(state);
        start();
        // Stale, so that the survey afterwards shows.
        m_model->checks()->setDockerWorks(!installed);
        m_model->setup()->startColimaOnly();
        OperationRunner *op = m_model->installOp();
        QCOMPARE(op->title(), "Starting Colima");
        QTRY_VERIFY_WITH_TIMEOUT(!op->running(), 10000);
        // An operation with an empty list of steps counts as succeeded, so the row without colima
        // expects true as well.
        QCOMPARE(op->succeeded(), std::optional(true));
        QCOMPARE(stepLabels(*op), installed ? QStringList{"colima start"} : QStringList());
        // In both rows the flag was first set to the wrong value: false when Colima is installed,
        // true when it is not. It can only become right through the survey that follows the
        // operation, even when that operation had no steps.
        QTRY_COMPARE_WITH_TIMEOUT(m_model->checks()->dockerWorks(), installed, 20000);
        if (installed)
            QVERIFY(
                m_engine->calls().contains(QStringList{"colima"} + ColimaManager::Lines::start()));
    }

    // Nothing of a password that breaks the rules gets anywhere: no keychain, no file, no
    // command at all.
    void badPasswords_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message");
        const QString shortOne = "Use at least 8 characters.";
        const QString alphabet = "Use only letters, digits and - _ . @ +";
        QTest::newRow("empty") << "" << shortOne;
        // This one breaks both rules. The length is checked first, so its sentence is the one
        // shown.
        QTest::newRow("seven, one of them a blank") << "abc def" << shortOne;
        // The last e and its combining accent are two code points but one perceived character: six
        // letters and one accented e make seven, one too few.
        QTest::newRow("seven perceived, eight code points") << QString("abcdefe\u0301") << shortOne;
        QTest::newRow("a blank") << "abcd efgh" << alphabet;
        QTest::newRow("a quote") << "abcd\"efgh" << alphabet;
        // The password stands on a single line of the env file, which a line feed would split.
        QTest::newRow("a line feed") << "abcd\nefgh" << alphabet;
        // Exactly eight characters, so the length passes and only the alphabet can object.
        QTest::newRow("a non-ASCII letter") << QString("p\u00e4sswort") << alphabet;
        QTest::newRow("a dollar") << "abcd$efgh" << alphabet;
    }
    void badPasswords()
    {
        QFETCH(QString, password);
        FakeEngineState state;
        state.installed = true;
        state.engine = QStringLiteral("running");
        useEngine(state);
        start();
        // Calls of the start-up check are already on record, so the test compares the count
        // instead of expecting an empty list.
        const qsizetype calls = m_engine->calls().size();
        m_model->setup()->setPasswordInput(password);
        waitTask(m_model->setup()->startPihole());
        QTEST(m_model->setup()->startMessage().value_or(QString()), "message");
        // The check used for the input and the check made by the start must give the same
        // sentence.
        QTEST(m_model->setup()->passwordProblem(password), "message");
        QVERIFY(m_seams->secrets->items.isEmpty());
        QCOMPARE(m_model->adminPassword(), QString());
        QVERIFY(!QFile::exists(PiholeController::envFilePath()));
        QVERIFY(!QFile::exists(PiholeController::composeFilePath()));
        QCOMPARE(m_engine->calls().size(), calls);
        QCOMPARE(m_model->startOp()->title(), QString());
    }

    // Each stop before the steps: its sentence, nothing started, and the password where the
    // order of the checks leaves it.
    void stopsBeforeTheSteps_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("kept"); // the password in keychain and adminPassword after
        QTest::addColumn<QString>("envFile"); // its text after

        const QString old = envLine(oldPassword);
        QTest::newRow("Docker down")
            << "engine down"
            << "Docker is not running. Finish step 3 first." << oldPassword << old;
        QTest::newRow("port 53 taken")
            << "53 taken"
            << "A port that Pi-hole needs is taken. See what holds it below." << oldPassword << old;
        // The keychain is written before the files. When it refuses, the file is not touched and
        // both still hold the old password.
        QTest::newRow("keychain refuses: the old password stays")
            << "keychain refuses"
            << "The password could not be saved in the Keychain." << oldPassword << old;
        // The one stop that comes after the keychain has taken the new password, so that one is
        // kept although no file was written. The expected text is empty because a folder stands at
        // the file's path.
        QTest::newRow("password file cannot be written")
            << "env unwritable"
            << "Could not write the Pi-hole files: Could not write the password file."
            << newPassword << "";
    }
    void stopsBeforeTheSteps()
    {
        QFETCH(QString, situation);
        QVERIFY(useSetUpPihole(situation == "engine down" ? "stopped" : "running"));
        std::optional<Holder> holder;
        if (situation == "53 taken") {
            // UDP only, and kept until the end of the test, so the port is still taken while the
            // start checks it.
            holder.emplace(53, true);
            QVERIFY(holder->bound());
        }
        start();
        QCOMPARE(m_model->adminPassword(), oldPassword);
        // Set after start(), and counted for one write only. The old password has already been
        // read by then.
        if (situation == "keychain refuses")
            m_seams->secrets->refusedWrites = 1;
        // A folder in place of the file makes writing fail whatever rights the test's user has,
        // which changed permissions would not ensure for root.
        if (situation == "env unwritable") {
            QVERIFY(QFile::remove(PiholeController::envFilePath()));
            QVERIFY(QDir().mkpath(PiholeController::envFilePath()));
        }
        // The start has to replace this text with its own. Without it, a message could not be told
        // from a leftover one.
        m_model->setup()->setStartMessage(QStringLiteral("an earlier message"));

        m_model->setup()->setPasswordInput(newPassword);
        waitTask(m_model->setup()->startPihole());
        QTEST(m_model->setup()->startMessage().value_or(QString()), "message");
        QTEST(m_model->adminPassword(), "kept");
        QTEST(QString::fromUtf8(m_seams->secrets->items.value(passwordItem)), "kept");
        QTEST(fileText(PiholeController::envFilePath()), "envFile");
        QCOMPARE(m_model->startOp()->title(), QString());
        QVERIFY(!m_engine->state().container);
        if (situation == "53 taken") {
            const QList<PortReport> reports = m_model->checks()->portReports();
            QCOMPARE(reports.size(), 3);
            QCOMPARE(reports[0].id, "53u");
            QCOMPARE(reports[0].probe, PortProbe::inUse);
            // The holder is this very test process. The blanks around the number keep a process 12
            // from matching 123.
            QVERIFY2(reports[0].holder.contains(QStringLiteral(" %1 ").arg(::getpid())),
                     qPrintable(reports[0].holder));
        }
    }

    // What the start runs, in order; a running container is recreated without a port check;
    // the tests follow a start that worked and only such a one.
    void startSteps_data()
    {
        QTest::addColumn<bool>("compose");
        QTest::addColumn<bool>("running"); // a container runs already
        QTest::addColumn<bool>("knownTag");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("verbs"); // the docker calls of the steps

        // The removal belongs to the steps even when no container exists yet, as in the first row,
        // and must not make the start fail there.
        const QStringList composeSteps{"docker compose pull",
                                       "docker rm -f pihole (volumes are kept)",
                                       "docker compose up -d"};
        QTest::newRow("compose") << true << false << true << composeSteps
                                 << QStringList{"compose", "rm", "compose"};
        QTest::newRow("without compose: pull, removal, run")
            << false << false << true
            << QStringList{"docker pull pihole/pihole:" + tag,
                           "docker rm -f pihole (volumes are kept)",
                           "docker run -d --name pihole ..."}
            << QStringList{"pull", "rm", "run"};
        QTest::newRow("running: no port check, recreated")
            << true << true << true << composeSteps << QStringList{"compose", "rm", "compose"};
        // The image is pulled before the old container is removed, so a version that does not
        // exist ends the operation at the first step, with docker rm never run.
        QTest::newRow("unknown version: no tests")
            << true << false << false << QStringList{"docker compose pull"}
            << QStringList{"compose"};
    }
    void startSteps()
    {
        QFETCH(bool, compose);
        QFETCH(bool, running);
        QFETCH(bool, knownTag);
        FakeEngineState state;
        state.installed = true;
        state.engine = QStringLiteral("running");
        state.scenario.noCompose = !compose;
        if (!knownTag)
            state.scenario.unknownTags = {tag};
        useEngine(state);
        QString oldId;
        // Sets up the earlier container with the app's own steps but without the model, so none of
        // it runs through the runner under test.
        if (running) {
            QVERIFY(!PiholeController::writeFiles(tag, m_webPort, oldPassword));
            for (const CommandStep &s : PiholeController::upSteps(tag, m_webPort, true)) {
                const CommandResult r = waitTask(CommandRunner::run(s.exe, s.args, 30s, {}), 40s);
                QVERIFY2(r.succeeded() || s.allowFailure, qPrintable(r.combined()));
            }
            // Compared after the start: a different id shows that the container was made anew and
            // not merely left running.
            oldId = m_engine->state().container->id;
        }
        start();
        // A marker that no real check would produce, as that gives three reports. If it is still
        // there at the end, the ports were not checked.
        const QList<PortReport> earlier{
            PortReport{"53u", "an earlier report", 53, true, PortProbe::free, {}}};
        m_model->checks()->setPortReports(earlier);
        const qsizetype before = m_engine->calls().size();

        m_model->setup()->setPasswordInput(newPassword);
        waitTask(m_model->setup()->startPihole());
        QCOMPARE(m_model->setup()->startMessage().value_or("none"), "none");
        OperationRunner *op = m_model->startOp();
        QCOMPARE(op->title(), "Starting Pi-hole");
        QTRY_VERIFY_WITH_TIMEOUT(!op->running(), 20000);
        QTEST(stepLabels(*op), "steps");
        QStringList verbs;
        // `info`, `inspect` and the compose probe are the model's own looks at the engine, which
        // can come at any moment. Without them only the calls of the steps remain, in their order.
        for (const QStringList &call : m_engine->calls().mid(before))
            if (call.value(0) == "docker" && call.value(1) != "info" &&
                call.value(1) != "inspect" && call.mid(1) != DockerCLI::Lines::composeProbe())
                verbs << call.value(1);
        QTEST(verbs, "verbs");
        if (running) {
            QCOMPARE(m_model->checks()->portReports(), earlier);
            QVERIFY(m_engine->state().container->id != oldId);
        }
        if (!knownTag) {
            QCOMPARE(op->succeeded(), std::optional(false));
            QCOMPARE(op->failureSummary(),
                     std::optional<QString>("That Pi-hole version does not exist on Docker Hub."));
            // The tests would follow by themselves shortly after the operation, so they get time
            // to appear before their absence is checked.
            spin(300ms);
            QVERIFY(m_model->tests()->piholeChecks().isEmpty());
            QVERIFY(!m_model->outcomes().contains("pihole"));
            return;
        }
        QCOMPARE(op->succeeded(), std::optional(true));
        QTRY_VERIFY_WITH_TIMEOUT(m_model->outcomes().contains("pihole"), 20000);
        QVERIFY(m_model->outcomes().value("pihole").passed);
        QCOMPARE(fileText(PiholeController::envFilePath()), envLine(newPassword));
    }

    // The password checked is the one stored, whatever is typed while the start looks around.
    void passwordTakenOnce()
    {
        FakeEngineState state;
        state.installed = true;
        state.engine = QStringLiteral("running");
        useEngine(state);
        start();
        // The port reports come after the checks of the password, before it is stored.
        int typed = 0;
        // Types a password that breaks the rules just between the check and the storing. If the
        // start read the input a second time, "typed on" with its line feed would end up in the
        // keychain and in the file.
        connect(m_model->checks(), &ChecksArea::portReportsChanged, this, [&] {
            ++typed;
            m_model->setup()->setPasswordInput(QStringLiteral("typed on\n"));
        });
        m_model->setup()->setPasswordInput(newPassword);
        waitTask(m_model->setup()->startPihole());
        // Without this the test could pass although nothing had been typed in between.
        QCOMPARE(typed, 1);
        QCOMPARE(m_model->setup()->startMessage().value_or("none"), "none");
        QCOMPARE(m_model->adminPassword(), newPassword);
        QCOMPARE(QString::fromUtf8(m_seams->secrets->items.value(passwordItem)), newPassword);
        QCOMPARE(fileText(PiholeController::envFilePath()), envLine(newPassword));
    }

    // A second start while the first still checks and stores does nothing: the keychain, the
    // env file and the container keep one password.
    void secondStartWhilePreparing()
    {
        FakeEngineState state;
        state.installed = true;
        state.engine = QStringLiteral("running");
        useEngine(state);
        start();
        // Keeps the first start waiting at the keychain long enough for the second to arrive. It
        // is set after start(), so it does not slow the start-up's own read.
        m_seams->secrets->delay = 300ms;
        m_model->setup()->setPasswordInput(newPassword);
        // The task is held, not awaited, so that both starts overlap.
        QCoro::Task<> first = m_model->setup()->startPihole();
        QTRY_VERIFY_WITH_TIMEOUT(m_model->busy().contains("start"), 10000);
        // A valid password, so the second start can be turned away only because of the first, not
        // by the password check.
        m_model->setup()->setPasswordInput(QStringLiteral("Another-pass.9"));
        waitTask(m_model->setup()->startPihole());
        waitTask(std::move(first));
        // The mark has to go away again, or no later start would be possible.
        QVERIFY(!m_model->busy().contains("start"));
        QCOMPARE(m_model->adminPassword(), newPassword);
        QCOMPARE(QString::fromUtf8(m_seams->secrets->items.value(passwordItem)), newPassword);
        QCOMPARE(fileText(PiholeController::envFilePath()), envLine(newPassword));
    }

    // A start that its runner, busy with other work (the UDP fix's Colima restart), would ignore
    // says so, and stores nothing: the container keeps the password it knows.
    void startWhileTheRunnerIsBusy_data()
    {
        QTest::addColumn<bool>("meanwhile"); // the other work begins while the start checks
        QTest::newRow("busy already") << false;
        QTest::newRow("busy once the ports are checked") << true;
    }
    void startWhileTheRunnerIsBusy()
    {
        QFETCH(bool, meanwhile);
        QVERIFY(useSetUpPihole());
        start();
        OperationRunner *op = m_model->startOp();
        const auto busyWith = [&] {
            op->start(QStringLiteral("Restarting Colima"),
                      {CommandStep{"waiting", m_seams->fake.path(waitingTool), {}, {}, false}});
        };
        // The work begins after the start has looked at the ports, so a single look at the runner
        // at the beginning would miss it. The start must look again before it stores the password.
        if (meanwhile)
            connect(m_model->checks(), &ChecksArea::portReportsChanged, this, busyWith);
        else
            busyWith();

        m_model->setup()->setPasswordInput(newPassword);
        waitTask(m_model->setup()->startPihole());
        QCOMPARE(m_model->setup()->startMessage().value_or(QString()),
                 QStringLiteral("Pi-hole was not started because another operation is running. "
                                "Try again when it has finished."));
        // Memory, keychain and file must all stay with the old password. A change in just one of
        // them would no longer match the container.
        QCOMPARE(m_model->adminPassword(), oldPassword);
        QCOMPARE(QString::fromUtf8(m_seams->secrets->items.value(passwordItem)), oldPassword);
        QCOMPARE(fileText(PiholeController::envFilePath()), envLine(oldPassword));
        QCOMPARE(op->title(), QStringLiteral("Restarting Colima"));
        op->cancel();
        QTRY_VERIFY(!op->running());
    }

    // A start before the keychain has handed over the stored password stores and writes nothing
    // until it has; once it answers, the start goes on with the typed password.
    void startBeforeTheKeychainAnswers_data()
    {
        QTest::addColumn<bool>("late");
        QTest::newRow("never answers") << false;
        QTest::newRow("answers late") << true;
    }
    void startBeforeTheKeychainAnswers()
    {
        QFETCH(bool, late);
        QVERIFY(useSetUpPihole());
        // Held reads are answered later by answerReads(), in the other row they never are.
        if (late)
            m_seams->secrets->holdingReads = true;
        else
            m_seams->secrets->unanswered = true;
        // start() would wait for the start-up check first, but here the start has to be pressed
        // while the stored password is still unknown.
        m_model = std::make_unique<AppModel>();
        m_model->settings()->setWebPort(m_webPort);
        useClock(20);

        m_model->setup()->setPasswordInput(newPassword);
        QCoro::Task<> starting = m_model->setup()->startPihole();
        const auto stored = [&] {
            return QString::fromUtf8(m_seams->secrets->items.value(passwordItem));
        };
        // The reports show that the start has come as far as it can without the keychain, so the
        // checks below do not merely look too early.
        if (late) {
            // Past the port check, waiting for the keychain.
            QTRY_VERIFY_WITH_TIMEOUT(!m_model->checks()->portReports().isEmpty(), 10000);
            QCOMPARE(stored(), oldPassword);
            QCOMPARE(fileText(PiholeController::envFilePath()), envLine(oldPassword));
            m_seams->secrets->answerReads();
        }
        waitTask(std::move(starting));
        const QString kept = late ? newPassword : oldPassword;
        // In the row without an answer the start gives up with the API's "password unknown"
        // sentence and leaves the runner untouched.
        QCOMPARE(m_model->setup()->startMessage().value_or(QStringLiteral("none")),
                 late ? QStringLiteral("none") : PiholeAPIError::passwordUnknown().description());
        QCOMPARE(stored(), kept);
        QCOMPARE(fileText(PiholeController::envFilePath()), envLine(kept));
        // Empty when the keychain stays silent: the model does not take over the typed password,
        // although the old one is still in the keychain and in the file.
        QCOMPARE(m_model->adminPassword(), late ? newPassword : QString());
        QCOMPARE(m_model->startOp()->title(),
                 late ? QStringLiteral("Starting Pi-hole") : QString());
        waitTask(m_model->ready()); // nothing of the start-up is left running at the end
    }

private:
    // Call it after init(), whose fake tree the engine is built on, and before the model exists,
    // so that the start-up check already finds these tools.
    void useEngine(FakeEngineState state)
    {
        m_engine.reset();
        m_engine.emplace(m_seams->fake, state);
    }
    // An installed Colima whose engine is in `engine`, and a Pi-hole set up before: oldPassword in
    // the keychain and in its files.
    bool useSetUpPihole(const QString &engine = QStringLiteral("running"))
    {
        FakeEngineState state;
        state.installed = true;
        state.engine = engine;
        useEngine(state);
        // Put straight into the fake's store, past the model. It has to be there before start(),
        // whose start-up check reads it.
        m_seams->secrets->items.insert(passwordItem, oldPassword.toUtf8());
        // writeFiles() returns something only when it fails, hence the negation: true means that
        // the files are there.
        return !PiholeController::writeFiles(tag, m_webPort, oldPassword);
    }
    // The model once its start-up check is in; then its pauses run `scale` times faster while
    // its status loop still sleeps for hours.
    void start(double scale = 20)
    {
        m_model = std::make_unique<AppModel>();
        // The faster clock has to wait for this. Set earlier, it would shorten the status loop's
        // sleep as well, and the loop's calls would upset the tests that count or list calls.
        waitTask(m_model->ready());
        m_model->settings()->setWebPort(m_webPort);
        useClock(scale);
    }

    QString m_noNamespace;
    QTemporaryDir m_data;
    // Later members depend on earlier ones, and members are destroyed in reverse, so even without
    // cleanup() the model would go first and the seams last.
    std::optional<TestSeams> m_seams;
    std::optional<FakeEngine> m_engine;
    std::unique_ptr<AppModel> m_model;
    // Counts the runs of init(), so each data row takes the next of ten ports above the lowest:
    // the first run gets lowest + 1, the tenth lowest + 10, the eleventh lowest + 1 again.
    int m_tests = 0;
    int m_webPort = SettingsArea::defaultWebPort;
};

HARBORLY_TEST_MAIN(QCoreApplication, TestSetupSteps, enterPrivateNetwork)

#include "test_setupsteps.moc"
