// Settings changes and removal: the admin page's port, launch at login, removing Pi-hole with
// the Mac's DNS restored first, and the API sessions that Harborly ends. On the fake container
// engine (whose container is a stand-in Pi-hole) with the fake Mac's network tools, or against a
// stand-in Pi-hole in this process where every session counts. In a private network namespace of
// this test's own.

#include "EngineRig.h"
#include "LocalRig.h"
#include "RealPeers.h"
#include "TestFiles.h"
#include "TestMain.h"
#include "ToolOverrides.h"
#include "api/PiholeAPI.h"
#include "commands/Keychain.h"
#include "commands/Tools.h"
#include "container/ColimaManager.h"
#include "container/DockerCLI.h"
#include "dns/DNSConfigurator.h"
#include "model/Control.h"
#include "model/DnsStep.h"
#include "model/Maintenance.h"
#include "model/PiholeTests.h"
#include "model/Settings.h"
#include "model/SetupSteps.h"
#include "model/Status.h"
#include "model/SystemChecks.h"
#include "model/WizardRules.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// A socket that holds a port as another program would.
class Holder {
public:
    explicit Holder(int port)
        : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        // No address-reuse option is set, so the bind fails if something else already listens on
        // the port. A failure is only recorded, and the test has to check `bound()` itself.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(quint16(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_bound = ::bind(m_fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) == 0 &&
            ::listen(m_fd, 1) == 0;
    }
    // The port is free again from here on, so a holder has to outlive the port change it is meant
    // to block.
    ~Holder() { ::close(m_fd); }
    bool bound() const { return m_bound; }

private:
    int m_fd;
    bool m_bound = false;
};

// A file that is missing or cannot be opened gives a null string, which compares equal to an empty
// one. Comparing two reads therefore also covers a file that was absent both times.
QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Reads the settings store behind the model, so a test can tell a port that was saved from one
// that only changed in memory.
QVariant stored(const QString &key) { return Seams::current().settings->value(key); }

// Uses a client of its own, so the answer does not depend on which port the model's client is set
// to.
bool webAnswersOn(int port)
{
    PiholeAPI api;
    api.configure(port, EngineRig::password);
    return waitTask(api.webAnswers());
}

// Sixty seconds is far longer than a test needs: the runner stays busy until the test cancels it
// and waits for it to stop.
CommandStep waiting()
{
    return CommandStep{QStringLiteral("sleep"), QStringLiteral("/bin/sleep"), {"60"}, {}, false};
}

// An unknown service gives a marker text and not an empty list, because an empty list is a real
// answer here: it means automatic DNS.
QStringList serversOf(const FakeMac &mac, const QString &service)
{
    const FakeMacState state = mac.state();
    const FakeNetworkService *found = state.find(service);
    return found ? found->servers : QStringList{QStringLiteral("(no such service)")};
}

// The start of the notice when the DNS step stops a removal. The rows of `removal_data` append the
// reason.
const QString notRemoved =
    QStringLiteral("Pi-hole was not removed because your DNS could not be restored: ");

} // namespace

// Qt Test runs the private slots in the order they are declared, `initTestCase` first, and takes a
// test's rows from the slot with the same name plus `_data`. A test builds its rig as a local, so
// a change to one test's model or Pi-hole does not reach the next. Only the reason for skipping is
// shared.
class TestSettings : public QObject {
    Q_OBJECT
public:
    explicit TestSettings(QString noNamespace)
        : m_noNamespace(std::move(noNamespace))
    { }

private slots:
    void initTestCase()
    {
        // A skip in `initTestCase` skips the whole class, so without the private network no test
        // gets as far as binding its fixed ports.
        if (!m_noNamespace.isEmpty())
            QSKIP(qPrintable(m_noNamespace));
        // The returned text names what is missing and becomes the reason for the skip.
        if (const auto missing = missingDnsTools())
            QSKIP(qPrintable(*missing));
        QVERIFY(FakeEngine::adoptOrphans());
    }

    void portRefused_data()
    {
        // Ports 8083 and 8085 are taken, 8091 is the first one past the upper end of the range,
        // and 8084 is free and valid, so in its two rows only the busy runner can be the reason
        // for refusing.
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("busy"); // the runner that has other work: "maint", "start"
        QTest::addColumn<QString>("notice"); // empty: none at all
        QTest::newRow("the current port, which Pi-hole holds") << 8083 << "" << QString();
        QTest::newRow("a port another program holds") << 8085 << ""
                                                      << "Port 8085 is already in use.";
        QTest::newRow("not an admin port")
            << 8091 << ""
            << "Port 8091 cannot be used: the admin page takes a port from 8080 "
               "to 8090.";
        const QString busy = "The port was not changed because another maintenance operation is "
                             "running. Try again when it has finished.";
        QTest::newRow("while another maintenance operation runs") << 8084 << "maint" << busy;
        QTest::newRow("while the set-up starts Pi-hole") << 8084 << "start" << busy;
    }

    // Nothing changes: not the setting, the files, the client's port, nor the container.
    void portRefused()
    {
        QFETCH(int, port);
        QFETCH(QString, busy);
        QFETCH(QString, notice);
        LocalRig rig;
        // Stands in every row, but matters only to the one that asks for 8085.
        Holder holder(8085);
        QVERIFY(holder.bound());
        AppModel &model = rig.start();
        // Rows without other work get the maintenance runner as well. It stays idle there, so its
        // empty title shows that no recreation began.
        OperationRunner *runner = busy == "start" ? model.startOp() : model.maintOp();
        if (!busy.isEmpty())
            runner->start(QStringLiteral("Something else"), {waiting()});
        // Read after the start, so anything the start itself writes is already part of the text
        // compared below.
        const QString compose = readText(PiholeController::composeFilePath());

        model.maintenance()->changeWebPort(port);
        QCOMPARE(model.notice().value_or(QString()), notice);
        QCOMPARE(model.settings()->webPort(), int(LocalRig::webPort));
        QCOMPARE(stored(QStringLiteral("webPort")).toInt(), int(LocalRig::webPort));
        QCOMPARE(readText(PiholeController::composeFilePath()), compose);
        // A busy runner still carries the title of its own work: the refused change neither
        // replaced it nor queued itself over it.
        QCOMPARE(runner->title(), busy.isEmpty() ? QString() : QStringLiteral("Something else"));
        // With the set-up's runner busy, the maintenance runner must not have been used either. In
        // the "maint" row its title is the other work's, checked just above.
        QVERIFY(busy == "maint" || model.maintOp()->title().isEmpty());
        // Forgets the requests made at the start, so those counted below can only come from this
        // refresh and prove that the client still talks to port 8083.
        rig.pihole.clearRequests();
        waitTask(model.control()->refreshStats());
        QVERIFY(model.control()->summary() &&
                !model.control()->apiMessage()); // still the stand-in on the old port
        QVERIFY(rig.pihole.requests().size() > 0);
        // Ends the sleeping command before the rig goes away. In rows without other work nothing
        // runs and the wait is over at once.
        runner->cancel();
        QTRY_VERIFY(!runner->running());
    }

    // Before set-up the port is only stored; the client moves to it, ending its session at the
    // old one.
    void portBeforeSetUp()
    {
        LocalRig rig(false);
        AppModel &model = rig.start();
        QVERIFY(model.control()->summary());
        // The start has already signed in for the statistics. This one session is what the move
        // must end.
        QCOMPARE(rig.pihole.sessionCount(), 1);

        model.maintenance()->changeWebPort(8086);
        QCOMPARE(model.settings()->webPort(), 8086);
        QCOMPARE(stored(QStringLiteral("webPort")).toInt(), 8086);
        QVERIFY(!QFile::exists(PiholeController::composeFilePath()));
        QVERIFY(model.maintOp()->title().isEmpty());
        QVERIFY(!model.notice());
        // The logout is still on its way when `changeWebPort` returns, so the count is polled.
        QTRY_COMPARE(rig.pihole.sessionCount(), 0);
        // Begins to listen only after the change, since a port that is already held may be
        // refused, as `portRefused` shows. It takes the same password, so the client can sign in
        // without being set up again.
        StandInPihole moved(StandInPihole::Options{LocalRig::password, {}});
        QVERIFY(moved.listen(8086));
        // Drops the summary read from the old port. One that is there after the refresh must have
        // come from 8086.
        model.control()->setSummary(std::nullopt);
        waitTask(model.control()->refreshStats());
        QVERIFY(model.control()->summary());
        QCOMPARE(moved.sessionCount(), 1);
    }

    // Files that cannot be written keep everything on the old port, the compose file included.
    void portFilesFail()
    {
        LocalRig rig;
        AppModel &model = rig.start();
        // A folder with something in it now stands where the password file belongs. It can be
        // neither opened for writing nor replaced by a file, and unlike a permission bit this also
        // stops a user with root rights.
        QVERIFY(QFile::remove(PiholeController::envFilePath()));
        QVERIFY(QDir().mkpath(PiholeController::envFilePath() + QStringLiteral("/in-the-way")));

        model.maintenance()->changeWebPort(8084);
        QCOMPARE(model.notice(),
                 QStringLiteral("Could not write the new compose file: Could not write the "
                                "password file. The admin page stays on port 8083."));
        QCOMPARE(model.settings()->webPort(), 8083);
        QCOMPARE(stored(QStringLiteral("webPort")).toInt(), 8083);
        // The password file fails as part of writing the compose file, so the port mapping is
        // checked in the text itself: a compose file already on 8084 would disagree with the
        // setting.
        const QString compose = readText(PiholeController::composeFilePath());
        QVERIFY2(compose.contains(QStringLiteral("\"127.0.0.1:8083:80/tcp\"")),
                 qPrintable(compose));
        QVERIFY(model.maintOp()->title().isEmpty());
        // Shows that something did not happen, which polling cannot do: a logout sent by mistake
        // would arrive late, so it gets time to show up before the count is read.
        spin(200ms);
        QCOMPARE(rig.pihole.sessionCount(), 1); // the client stayed too
    }

    void portAfterSetUp_data()
    {
        // Each test and row its own port: connections to one that went linger (TIME_WAIT).
        QTest::addColumn<int>("port");
        // The fake engine loses its compose command, so the recreation starts and then fails.
        QTest::addColumn<bool>("composeBreaks");
        QTest::addColumn<QString>("notice");
        QTest::newRow("recreated") << 8082 << false << QString();
        QTest::newRow("recreation fails")
            << 8087 << true
            << "Pi-hole could not be recreated on port 8087: Docker reported an error. Open 'Show "
               "details' to read it.";
    }

    // The container is made again on the new port and its admin page answers there; a
    // recreation that fails says so.
    void portAfterSetUp()
    {
        QFETCH(int, port);
        QFETCH(bool, composeBreaks);
        QFETCH(QString, notice);
        EngineRig rig;
        QVERIFY(rig.setUp());
        AppModel &model = rig.start();
        // Compose has to be found before the next line takes it away. The model then still counts
        // on it and tries the recreation, which is the failure this test wants to see.
        QVERIFY(model.checks()->composeAvailable());
        rig.engine->update([&](FakeEngineState &s) { s.scenario.noCompose = composeBreaks; });

        model.maintenance()->changeWebPort(port);
        // Right after the call the recreation has only begun, so there is no notice yet. Its
        // result is read once maintenance is idle.
        QVERIFY2(!model.notice(), qPrintable(model.notice().value_or(QString())));
        QCOMPARE(model.maintOp()->title(),
                 QStringLiteral("Recreating Pi-hole on port %1").arg(port));
        QVERIFY(rig.maintenanceIdle());
        QCOMPARE(model.notice().value_or(QString()), notice);
        // Holds in both rows: a failed recreation does not put the setting or the compose file
        // back, so both name the new port, 8087 in the failing row.
        QCOMPARE(model.settings()->webPort(), port);
        QCOMPARE(stored(QStringLiteral("webPort")).toInt(), port);
        QVERIFY(readText(PiholeController::composeFilePath())
                    .contains(QStringLiteral("\"127.0.0.1:%1:80/tcp\"").arg(port)));
        QCOMPARE(webAnswersOn(port), !composeBreaks);
        // Asked in both rows: a recreation that fails must not leave an admin page answering on
        // 8081.
        QVERIFY(!webAnswersOn(8081));
        if (!composeBreaks) {
            // Clears the old figures first, so a summary afterwards shows that the model's own
            // client moved to the new port as well.
            model.control()->setSummary(std::nullopt);
            waitTask(model.control()->refreshStats());
            QVERIFY(model.control()->summary());
        }
    }

    void launchAtLogin_data()
    {
        QTest::addColumn<bool>("on");
        QTest::addColumn<bool>("blocked"); // a file stands where the entry's folder belongs
        // What the switch must show in the end. It differs from what was asked for only in the
        // refused row.
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("notice"); // its start
        QTest::newRow("on") << true << false << true << QString();
        QTest::newRow("off") << false << false << false << QString();
        QTest::newRow("refused") << true << true << false
                                 << "Could not change launch at login: The folder ";
    }

    // The switch always shows what the login-item service reports afterwards.
    void launchAtLogin()
    {
        QFETCH(bool, on);
        QFETCH(bool, blocked);
        QFETCH(QString, notice);
        TestSeams seams;
        // Switching off needs an entry to remove, and it has to exist before the model is made, so
        // that the model begins with the switch on.
        if (!on)
            QVERIFY(seams.loginItem->enable());
        // With a plain file named `autostart`, the folder of that name cannot be made and the
        // entry has nowhere to go.
        if (blocked) {
            QVERIFY(QDir().mkpath(seams.homePath() + QStringLiteral("/.config")));
            QFile blocker(seams.homePath() + QStringLiteral("/.config/autostart"));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        AppModel model;
        waitTask(model.ready());
        // Attached only once the model is ready, so signals from its start are not counted.
        QSignalSpy changes(model.settings(), &SettingsArea::launchAtLoginChanged);

        model.settings()->setLaunchAtLogin(on);
        QTEST(model.settings()->launchAtLogin(), "enabled");
        QCOMPARE(seams.loginItem->isEnabled(), model.settings()->launchAtLogin());
        // Refused, the switch ends at off, where it began, so there is no change to signal. The
        // other two rows signal exactly one.
        QCOMPARE(changes.size(), blocked ? 0 : 1);
        // Needed beside the check below: every text starts with an empty string, so that check
        // alone would let an unexpected notice pass in the rows that want none.
        QCOMPARE(model.notice().has_value(), !notice.isEmpty());
        QVERIFY2(model.notice().value_or(QString()).startsWith(notice),
                 qPrintable(model.notice().value_or(QString())));
    }

    // The confirmation comes first; cancelled, nothing at all happens.
    void removalCancelled()
    {
        EngineRig rig;
        QVERIFY(rig.setUp());
        AppModel &model = rig.start();
        // The answer is the position of a button in the question: 0 is "Remove Pi-hole", 1 is
        // "Cancel".
        rig.seams.alerts->answers << 1;
        waitTask(model.maintenance()->removePihole());
        QCOMPARE(rig.seams.alerts->broughtToFront, 1);
        QCOMPARE(rig.seams.alerts->asked.size(), 1);
        const AlertRequest question = rig.seams.alerts->asked.first();
        QCOMPARE(question.title, QStringLiteral("Remove Pi-hole?"));
        QCOMPARE(question.informativeText,
                 QStringLiteral("This removes the container 'pihole' and its two data volumes "
                                "'pihole_etc' and 'pihole_dnsmasq'. Your saved DNS settings are "
                                "restored first (administrator prompt). Colima and Docker stay "
                                "installed."));
        QCOMPARE(question.style, AlertRequest::Style::warning);
        QCOMPARE(question.buttons, (QStringList{"Remove Pi-hole", "Cancel"}));
        QVERIFY(!model.notice());
        // The volumes' line is counted and not the container's, because the set-up already uses
        // the latter when it makes the container.
        QCOMPARE(rig.dockerCalls(DockerCLI::Lines::removeVolumes()), 0);
        QVERIFY(rig.engine->state().container);
        QVERIFY(QFile::exists(PiholeController::composeFilePath()));
        QCOMPARE(model.adminPassword(), EngineRig::password);
    }

    // A container that an update or a start is making is not removed under it.
    void removalWhileBusy_data()
    {
        QTest::addColumn<QString>("runner"); // the one with other work: "maint", "start"
        // In this row nothing is running when the removal is asked for, so a check made only
        // before the question would miss the update. It has to be made again after the answer.
        QTest::addColumn<bool>("meanwhile"); // it begins while the question is open
        QTest::newRow("an update runs") << "maint" << false;
        QTest::newRow("the set-up starts Pi-hole") << "start" << false;
        QTest::newRow("an update begun while the question is open") << "maint" << true;
    }
    void removalWhileBusy()
    {
        QFETCH(QString, runner);
        QFETCH(bool, meanwhile);
        EngineRig rig;
        QVERIFY(rig.setUp());
        AppModel &model = rig.start();
        OperationRunner *other = runner == "start" ? model.startOp() : model.maintOp();
        // The set-up made the container with the same line.
        const int removals = rig.dockerCalls(DockerCLI::Lines::removeContainer());
        // Confirms the removal. In the rows where the other work already runs, no question is
        // asked and the answer stays unused.
        rig.seams.alerts->answers << 0;
        rig.seams.alerts->holding = meanwhile;
        if (!meanwhile)
            other->start(QStringLiteral("Something else"), {waiting()});

        // The task runs up to its first wait as soon as it is called. Kept in a variable, it stays
        // suspended at the open question while the test starts the other work.
        QCoro::Task<> task = model.maintenance()->removePihole();
        if (meanwhile) {
            // The order matters: the question must be open before the update begins, and the
            // update must have begun before the answer is let through.
            QTRY_COMPARE(rig.seams.alerts->open(), 1);
            other->start(QStringLiteral("Something else"), {waiting()});
            rig.seams.alerts->release();
        }
        waitTask(task);
        // Work that already runs is refused before the user is asked anything.
        QCOMPARE(rig.seams.alerts->asked.size(), meanwhile ? 1 : 0);
        QCOMPARE(model.notice(),
                 QStringLiteral("Pi-hole was not removed because another maintenance operation "
                                "is running. Try again when it has finished."));
        // Compared with the count from before, which is not zero after the set-up.
        QCOMPARE(rig.dockerCalls(DockerCLI::Lines::removeContainer()), removals);
        QCOMPARE(rig.dockerCalls(DockerCLI::Lines::removeVolumes()), 0);
        QVERIFY(rig.engine->state().container);
        QVERIFY(QFile::exists(PiholeController::composeFilePath()));
        QCOMPARE(model.adminPassword(), EngineRig::password);
        other->cancel();
        QTRY_VERIFY(!other->running());
    }

    void removal_data()
    {
        QTest::addColumn<QStringList>("wifi"); // its servers before
        QTest::addColumn<QStringList>("bridge"); // the Thunderbolt Bridge's
        QTest::addColumn<QStringList>("saved"); // Wi-Fi's servers in the backup; absent: none
        QTest::addColumn<bool>("wifiUnreadable"); // networksetup cannot tell Wi-Fi's servers
        QTest::addColumn<bool>("cancelPrompt");
        // How many administrator prompts appear, counted as calls of osascript. It is 0 where no
        // DNS servers have to be changed.
        QTest::addColumn<int>("prompts");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QStringList>("wifiAfter");

        const QStringList pihole{"127.0.0.1"};
        const QStringList router{"192.168.1.1"};
        const QStringList none;
        // A marker, because an empty list is a valid backup: it would say that Wi-Fi was on
        // automatic DNS.
        const QStringList noBackup{"(no backup)"};
        const QString removed = QStringLiteral("Pi-hole was removed.");
        QTest::newRow("nothing points at Pi-hole, no backup")
            << none << none << noBackup << false << false << 0 << removed << none;
        QTest::newRow("servers the user set after the switch")
            << QStringList{"9.9.9.9"} << none << router << false << false << 0 << removed
            << QStringList{"9.9.9.9"};
        QTest::newRow("restored from the backup first")
            << QStringList{"127.0.0.1", "1.1.1.1"} << none << router << false << false << 1
            << removed << router;
        QTest::newRow("no backup: back to automatic")
            << pihole << none << noBackup << false << false << 1 << removed << none;
        QTest::newRow("prompt cancelled")
            << pihole << none << router << false << true << 1
            << notRemoved + "You cancelled the administrator prompt. Nothing was changed."
            << pihole;
        // Both services use Pi-hole, but the backup names only Wi-Fi. One prompt restores Wi-Fi,
        // the bridge still points at Pi-hole, and the removal stops. Wi-Fi keeps its restored
        // servers.
        QTest::newRow("a service the backup does not name")
            << pihole << pihole << router << false << false << 1
            << notRemoved + "Thunderbolt Bridge still uses 127.0.0.1." << router;
        // Unreadable servers may be Pi-hole's: put back from the backup, whose read-back then
        // cannot be confirmed; with nothing saved, nothing is touched.
        QTest::newRow("Wi-Fi unreadable, the backup holds it") << pihole << none << router << true
                                                               << false << 1
                                                               << notRemoved +
                "Could not read back the DNS servers of Wi-Fi, so it is not known whether macOS "
                "kept the old ones." << router;
        QTest::newRow("Wi-Fi unreadable, no backup")
            << pihole << none << noBackup << true << false << 0
            << "Pi-hole was not removed because the DNS servers of Wi-Fi could not be read and no "
               "saved setting holds them: they may still be 127.0.0.1."
            << pihole;
    }

    // The DNS goes back before anything is removed, and only where it points at Pi-hole; when a
    // service still does afterwards, nothing is removed. Removed, Harborly is as on a first
    // start but for the DNS backup, the settings it keeps and the login item.
    void removal()
    {
        QFETCH(QStringList, wifi);
        QFETCH(QStringList, bridge);
        QFETCH(QStringList, saved);
        QFETCH(bool, wifiUnreadable);
        QFETCH(bool, cancelPrompt);
        QFETCH(QString, notice);
        EngineRig rig;
        QVERIFY(rig.setUp());
        FakeMacState state = FakeMac::typical();
        state.find(QStringLiteral("Wi-Fi"))->servers = wifi;
        state.find(QStringLiteral("Wi-Fi"))->unreadable = wifiUnreadable;
        state.find(QStringLiteral("Thunderbolt Bridge"))->servers = bridge;
        state.cancelNextPrompt = cancelPrompt;
        // Must come before the start and the removal, which read the network through the fake
        // tools.
        rig.mac.setState(state);
        const bool backup = saved != QStringList{"(no backup)"};
        if (backup) {
            // Only Wi-Fi is ever in the backup, which is what leaves the bridge without a saved
            // value.
            NetworkService before{QStringLiteral("Wi-Fi"), saved, true, false};
            DNSConfigurator::saveBackup({before});
        }
        // Without a backup this is empty, so the comparison below also shows that the removal did
        // not create one.
        const QString backupText = readText(DNSConfigurator::backupPath());
        AppModel &model = rig.start();
        // From here to the wizard, leaves traces that a first start would not have. Without them
        // the checks for emptiness below would pass even if the removal cleared nothing.
        model.setup()->setPasswordInput(QStringLiteral("typed"));
        model.recordOutcome(WizardKeys::pihole, true, QStringLiteral("fine"));
        model.tests()->setPiholeChecks(
            {CheckRow{"container", "Container", CheckState::ok, "runs"}});
        model.wizard()->setShowWizard(false);
        // Loads the servers from before the removal, so the list checked at the end can only be
        // right if the removal had it read again.
        waitTask(model.dns()->loadServices());
        rig.seams.alerts->answers << 0;

        waitTask(model.maintenance()->removePihole(), 60s);
        // `QTEST` takes the expected value from the column it names, which is why `prompts` and
        // `wifiAfter` are not fetched above.
        QTEST(int(rig.seams.fake.calls(FakeMac::osascript).size()), "prompts");
        QTEST(model.notice().value_or(QString()), "notice");
        QTEST(serversOf(rig.mac, QStringLiteral("Wi-Fi")), "wifiAfter");
        QCOMPARE(readText(DNSConfigurator::backupPath()), backupText); // read, never written

        // The notice decides which way the checks below go. The same lines show that everything
        // went after a removal and that everything stayed after a refusal, so a half-done removal
        // fails either way.
        const bool gone = notice == QLatin1String("Pi-hole was removed.");
        QCOMPARE(!rig.engine->state().container, gone);
        QCOMPARE(rig.engine->state().volumes.isEmpty(), gone);
        QCOMPARE(QFile::exists(PiholeController::composeFilePath()), !gone);
        QCOMPARE(QFile::exists(PiholeController::envFilePath()), !gone);
        QCOMPARE(rig.seams.secrets->items.contains(EngineRig::passwordItem), !gone);
        QCOMPARE(model.adminPassword().isEmpty(), gone);
        QCOMPARE(model.setup()->passwordInput().isEmpty(), gone);
        QCOMPARE(model.outcomes().isEmpty(), gone);
        QCOMPARE(model.tests()->piholeChecks().isEmpty(), gone);
        QCOMPARE(model.settings()->wizardFinished(), !gone);
        // Opens the stored settings afresh, so the value comes from what was saved and not from
        // the model's memory.
        QCOMPARE(rig.seams.reopenSettings()->value(QStringLiteral("wizardFinished")).toBool(),
                 !gone);
        QVERIFY(!model.wizard()->showWizard()); // the window stays where it was
        if (gone) {
            QCOMPARE(model.status()->containerState(), ContainerState::missing());
            QVERIFY(!model.status()->answering());
            // The DNS step shows the servers as they are now.
            const QList<NetworkService> services = model.dns()->services();
            const auto wifiShown =
                std::find_if(services.cbegin(), services.cend(), [](const NetworkService &s) {
                    return s.name == QLatin1String("Wi-Fi");
                });
            QVERIFY(wifiShown != services.cend());
            QTEST(wifiShown->servers, "wifiAfter");
        }
    }

    // Docker's failure is reported, the container's before the volumes', and Harborly's own traces
    // go all the same.
    void removalDockerFails_data()
    {
        QTest::addColumn<bool>("dockerDown");
        // What Docker does not remove: "container", "volumes".
        QTest::addColumn<QStringList>("refused");
        QTest::addColumn<QString>("reason");
        const QString notRunning =
            QStringLiteral("Docker is not running. Start Colima first (step 3).");
        const QString denied = QStringLiteral("Docker refused access (permission denied). Check "
                                              "that your user can use Colima's Docker socket.");
        const QString other =
            QStringLiteral("Docker reported an error. Open 'Show details' to read it.");
        QTest::newRow("Docker is down") << true << QStringList{} << notRunning;
        // Docker's words "permission denied" become a sentence about access, while a volume in use
        // has only the general one. The two texts differ, so the last row can tell whose reason is
        // reported.
        QTest::newRow("the container") << false << QStringList{"container"} << denied;
        QTest::newRow("the volumes") << false << QStringList{"volumes"} << other;
        QTest::newRow("both: the container's reason")
            << false << QStringList{"container", "volumes"} << denied;
    }
    void removalDockerFails()
    {
        QFETCH(bool, dockerDown);
        QFETCH(QStringList, refused);
        QFETCH(QString, reason);
        EngineRig rig;
        QVERIFY(rig.setUp());
        AppModel &model = rig.start();
        // Stops Colima only after the start, so the model has already seen Docker running and
        // meets the failure during the removal itself.
        if (dockerDown) {
            const auto colima = Tools::find(QStringLiteral("colima"), ColimaManager::searchDirs());
            QVERIFY(colima);
            QVERIFY(waitTask(CommandRunner::run(*colima, ColimaManager::Lines::stop(), 30s))
                        .succeeded());
        }
        // Docker's own words for each refusal.
        QList<ToolOverride> overrides;
        const auto refuse = [&](const QStringList &line, const QByteArray &words) {
            // The file is named after the number of overrides so far, "0" and then "1", so the
            // name has to be taken before the append below.
            const QString said = rig.seams.state.filePath(QString::number(overrides.size()));
            writeFile(said, words);
            overrides << ToolOverride{QStringLiteral("docker"), line, std::nullopt, said, 1};
        };
        if (refused.contains("container"))
            refuse(DockerCLI::Lines::removeContainer(),
                   "Error response from daemon: cannot remove container \"/pihole\": could not "
                   "kill: permission denied\n");
        if (refused.contains("volumes"))
            refuse(DockerCLI::Lines::removeVolumes(),
                   "Error response from daemon: remove pihole_etc: volume is in use - "
                   "[4c1f0d7e9a2b]\n");
        // Written only now because the set-up uses the same line to clear the way for its
        // container, and a refusal in force earlier would have hit that as well.
        QVERIFY(ToolOverrides::write(rig.seams.fake.folder(), overrides));
        rig.seams.alerts->answers << 0;

        waitTask(model.maintenance()->removePihole(), 60s);
        QCOMPARE(model.notice().value_or(QString()),
                 QStringLiteral("Docker could not remove everything: ") + reason);
        if (!refused.contains("volumes"))
            QCOMPARE(rig.dockerCalls(DockerCLI::Lines::removeVolumes()), 1); // tried all the same
        QVERIFY(!QFile::exists(PiholeController::composeFilePath()));
        QVERIFY(!rig.seams.secrets->items.contains(EngineRig::passwordItem));
        QVERIFY(!model.settings()->wizardFinished());
    }

    // Each start signs in for the statistics and signs out as it quits: sixteen in a row leave
    // Pi-hole's sixteen seats free, and a seventeenth still gets in.
    void startsLeaveNoSessions()
    {
        LocalRig rig;
        for (int i = 0; i < 16; ++i) {
            AppModel &model = rig.start();
            QVERIFY(model.control()->summary());
            // The sign-out has to come before the model is destroyed, since it needs the model's
            // client and its session.
            model.signOutBeforeQuit();
            rig.model.reset();
        }
        // Exactly one login for each start. With the sixteen logouts below, it shows that no start
        // signed in twice and that none left without signing out.
        QCOMPARE(rig.requests(QStringLiteral("POST"), QStringLiteral("/api/auth")), 16);
        QCOMPARE(rig.requests(QStringLiteral("DELETE"), QStringLiteral("/api/auth")), 16);
        QCOMPARE(rig.pihole.sessionCount(), 0);
        AppModel &last = rig.start();
        QVERIFY(last.control()->summary());
        QVERIFY(!last.control()->apiMessage());
    }

    // A logout waiting behind a call that hangs does not hold Harborly's quit for long.
    void signOutDoesNotWaitLong()
    {
        LocalRig rig;
        AppModel &model = rig.start();
        StandInPihole::Fault slow;
        // Twenty seconds outlasts both limits that matter here, so the call cannot finish by
        // itself and let the logout through early.
        slow.delayMs = 20000;
        rig.pihole.inject(QStringLiteral("/api/stats/summary"), slow);
        // Held but not waited for: the call has to be still under way when the sign-out begins.
        [[maybe_unused]] QCoro::Task<> hanging = model.control()->refreshStats();
        QElapsedTimer took;
        took.start();
        model.signOutBeforeQuit();
        // The client itself gives up on the hanging call only after 8 s.
        QVERIFY2(took.elapsed() < 6000, qPrintable(QString::number(took.elapsed())));
    }

    // A new password ends the session made with the old one.
    void passwordChangeEndsTheSession()
    {
        LocalRig rig;
        AppModel &model = rig.start();
        QCOMPARE(rig.pihole.sessionCount(), 1);
        model.setAdminPassword(QStringLiteral("a-new-one"));
        waitTask(model.configureAPI());
        QTRY_COMPARE(rig.pihole.sessionCount(), 0);
    }

    // All of Pi-hole's seats taken: the statistics say so in a sentence of their own.
    void fullSeatTable()
    {
        LocalRig rig;
        rig.pihole.setMaxSessions(1);
        PiholeAPI stranger;
        stranger.configure(LocalRig::webPort, LocalRig::password);
        // Asking for the summary signs the stranger in. It takes the only seat before the model
        // starts and keeps it, because it lives to the end of the test.
        QVERIFY(waitTask(stranger.summary()));
        AppModel &model = rig.start();
        // The first comparison ties the message to the error for full seats, the second pins its
        // wording. Either alone would let the other change unnoticed.
        QCOMPARE(model.control()->apiMessage(), PiholeAPIError::seatsExceeded().description());
        QCOMPARE(model.control()->apiMessage(),
                 QStringLiteral("All of Pi-hole's login sessions are taken. Unused ones expire "
                                "after 30 minutes: wait a while and try again."));
    }

private:
    // Why the private network could not be entered. Empty when it could, and the tests then run.
    QString m_noNamespace;
};

// The tests use fixed ports such as 8083 and 8085, so two runs on one network would take them from
// each other.
HARBORLY_TEST_MAIN(QCoreApplication, TestSettings, enterPrivateNetwork)

#include "test_settings.moc"
