// Status monitoring: the refresh against real peers (the real dig asking a real dnsmasq on
// 127.0.0.1:53, the fake Mac's scutil, a fake docker, the stand-in Pi-hole), its rules, the
// poll loop under a scaled clock, the model going away under it, and the re-check when the
// network changes. Runs in a private network namespace of its own.

#include "FakeMac.h"
#include "RealPeers.h"
#include "StandInPihole.h"
#include "TaskWait.h"
#include "TestMain.h"
#include "TestSeams.h"
#include "container/DockerCLI.h"
#include "container/PiholeProbes.h"
#include "model/AppModel.h"
#include "model/Control.h"
#include "model/Status.h"
#include "model/Settings.h"

#include <QCoro/QCoroTask>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <optional>

using namespace std::chrono_literals;

namespace {

const QString password = QStringLiteral("status password");
const QString dockerPath = QStringLiteral("/opt/homebrew/bin/docker");
// Both kinds of test use this path: most put a fake answer here, while endToEnd() links the real
// program to it. initTestCase() checks that the real one is executable.
const QString digPath = QStringLiteral("/usr/bin/dig");
const QString passwordItem = QStringLiteral("Harborly/pihole-admin-password");

// What the inspection prints for a healthy container; endToEnd() expects the model to turn it into
// ContainerState::running("healthy").
const QString running = QStringLiteral("running|healthy");

// `inspect` is what the inspection prints (empty: it fails, no such container), after `delay`.
QString dockerScript(const QString &inspect, int infoStatus = 0, double delay = 0)
{
    // The sleep stands before the emptiness test, so a missing container takes as long to report
    // as a running one. The inspection text is filled in last, so a percent sign in it can't be
    // taken for one of the other placeholders.
    return QStringLiteral("case \"$1\" in\n"
                          "  info) echo 27.3.1; exit %1 ;;\n"
                          "  compose) echo 'Docker Compose version v2.29.7' ;;\n"
                          "  inspect) sleep %2; [ -n %3 ] || exit 1; echo %3 ;;\n"
                          "esac\n")
        .arg(infoStatus)
        .arg(delay)
        .arg(FakeRoot::shellQuote(inspect));
}

// The status and the answer count vary separately because the tests need NOERROR with no answers
// as well as NXDOMAIN.
QString digHeader(const QString &status, int answers)
{
    return QStringLiteral(";; Got answer:\n"
                          ";; ->>HEADER<<- opcode: QUERY, status: %1, id: 4242\n"
                          ";; flags: qr aa rd ra; QUERY: 1, ANSWER: %2, AUTHORITY: 0, "
                          "ADDITIONAL: 1\n\n")
        .arg(status)
        .arg(answers);
}

FakeAnswer digAnswers()
{
    // The header announces one answer and the record below it supplies the address; the two must
    // agree for this to stand for a normal reply.
    return {digHeader(QStringLiteral("NOERROR"), 1) +
                QStringLiteral("example.com.\t\t0\tIN\tA\t93.184.215.14\n"),
            {},
            0};
}

// Keeps the event loop running for real time that useClock() does not scale. A plain sleep would
// hold back timers and process results, so work left over from a destroyed model could never show
// itself.
void spin(std::chrono::milliseconds span)
{
    QEventLoop loop;
    QTimer::singleShot(span, &loop, &QEventLoop::quit);
    loop.exec();
}

int summaryRequests(const StandInPihole &pihole)
{
    int n = 0;
    for (const StandInPihole::Request &r : pihole.requests())
        n += r.path == QLatin1String("/api/stats/summary");
    return n;
}

// A model in a sandbox Mac that uses Pi-hole, with a running container. The poll loop sleeps
// for hours unless a test scales the clock otherwise, so that only the test refreshes.
struct Rig {
    // The order of these members matters: mac is built on seams.fake, and destruction runs
    // backwards, so the model goes first while the fakes it talks to still exist.
    TestSeams seams;
    FakeMac mac{seams.fake};
    std::unique_ptr<AppModel> model;

    Rig()
    {
        // At this scale the 15 s pause becomes 15 / 0.0001 = 150,000 s, about 42 hours. Since the
        // constructor sets the clock, a test that wants another scale must call useClock() after
        // it has made its Rig and before it creates the model.
        useClock(0.0001);
        docker(running);
        usePihole(true);
    }
    // May be called again while the model lives: the new script replaces the old one and the next
    // refresh sees the changed container.
    void docker(const QString &inspect, int infoStatus = 0, double delay = 0)
    {
        seams.fake.addScript(dockerPath, dockerScript(inspect, infoStatus, delay));
    }
    void usePihole(bool used)
    {
        FakeMacState state = FakeMac::typical();
        if (used)
            state.find(QStringLiteral("Wi-Fi"))->servers = QStringList{QStringLiteral("127.0.0.1")};
        mac.setState(state);
    }
    // Leaves the first refresh pending, for tests that look at the model before it or connect to
    // its signals. Clock, scripts and secrets have to be in place by now.
    void create() { model = std::make_unique<AppModel>(); }
    void start()
    {
        create();
        // ready() finishes after the first refresh, so a started Rig already has probe results,
        // and its call counts may not be zero. Tests that count calls take a baseline first or
        // arrange for a known start.
        waitTask(model->ready());
    }
    int inspections() const
    {
        // A refresh pass asks for the container state once, which makes this a count of passes;
        // the script's other commands, info and compose, are left out.
        int n = 0;
        for (const QStringList &call : seams.fake.calls(dockerPath))
            n += call == DockerCLI::Lines::inspectState();
        return n;
    }
};

} // namespace

// A macro and not a function, because QSKIP returns from the function it stands in: inside a
// helper it would end the helper and let the test run on.
#define NEEDS_REAL_PEERS()                                                                         \
    do {                                                                                           \
        if (!m_peers.isEmpty())                                                                    \
            QSKIP(qPrintable(m_peers));                                                            \
    } while (false)

// Tests with fakes run everywhere; those that need the private network or the real programs skip
// themselves when m_peers holds a reason. The pure rules are checked through StatusRules, the rest
// through a whole AppModel.
class TestStatus : public QObject {
    Q_OBJECT
public:
    explicit TestStatus(QString noNamespace)
        : m_peers(std::move(noNamespace))
    { }

private slots:
    void initTestCase()
    {
        // Without the namespace dnsmasq must not be started, as it would reach for port 53 of the
        // host's own loopback. Returning here also keeps the first reason, so the skip message
        // names the real cause.
        if (!m_peers.isEmpty())
            return;
        if (!QFileInfo(digPath).isExecutable())
            m_peers = QStringLiteral("no /usr/bin/dig (Debian package bind9-dnsutils)");
        else
            m_peers = m_dns.start();
    }
    // Runs even when initTestCase() returned early, so stop() may meet a server that was never
    // started.
    void cleanupTestCase() { m_dns.stop(); }

    void checkingBeforeTheFirstRefresh()
    {
        Rig rig;
        rig.seams.fake.addTool(digPath, digAnswers());
        rig.create();
        // No event loop has run since create(), so the first refresh can't have completed and the
        // model still shows its initial state.
        QCOMPARE(rig.model->status()->icon(), MenuIcon::checking);
        QCOMPARE(rig.model->status()->statusLine(), QStringLiteral("Checking Pi-hole..."));
        QVERIFY(!rig.model->status()->showDeadDNSBanner());
        waitTask(rig.model->ready());
        QCOMPARE(rig.model->status()->icon(), MenuIcon::protecting);
    }

    // The first three flags pick the icon; the container's state then words the line for the
    // inactive icon. For example, checked, silent and unused gives inactive, and a missing
    // container turns that into "not installed yet".
    void statusTable_data()
    {
        QTest::addColumn<bool>("checked");
        QTest::addColumn<bool>("answering");
        QTest::addColumn<bool>("used");
        QTest::addColumn<ContainerState>("state");
        QTest::addColumn<MenuIcon>("icon");
        QTest::addColumn<QString>("line");

        const auto up = ContainerState::running(QStringLiteral("healthy"));
        QTest::newRow("not checked yet")
            << false << true << true << up << MenuIcon::checking << "Checking Pi-hole...";
        // Together with the row above it shows that an unfinished check outranks whatever the
        // probes say.
        QTest::newRow("not checked yet, silent")
            << false << false << true << up << MenuIcon::checking << "Checking Pi-hole...";
        QTest::newRow("protecting") << true << true << true << up << MenuIcon::protecting
                                    << "Pi-hole is answering and this Mac uses it";
        // Docker being down doesn't matter here: an answer on the address counts, whoever gives
        // it, and the line does not mention the container.
        QTest::newRow("not used") << true << true << false << ContainerState::dockerDown()
                                  << MenuIcon::notUsed
                                  << "Pi-hole is answering, but this Mac does not use it";
        QTest::newRow("not answering") << true << false << true << up << MenuIcon::notAnswering
                                       << "This Mac uses Pi-hole, but Pi-hole is not answering";
        QTest::newRow("inactive, Docker down")
            << true << false << false << ContainerState::dockerDown() << MenuIcon::inactive
            << "Stopped (Docker/Colima is not running)";
        QTest::newRow("inactive, no container")
            << true << false << false << ContainerState::missing() << MenuIcon::inactive
            << "Pi-hole is not installed yet";
        QTest::newRow("inactive, stopped")
            << true << false << false << ContainerState::stopped(QStringLiteral("exited"))
            << MenuIcon::inactive << "Pi-hole is stopped";
        // A running container that gives no answers gets the same line as a stopped one; its state
        // alone is not taken as proof of service.
        QTest::newRow("inactive, running but silent")
            << true << false << false << up << MenuIcon::inactive << "Pi-hole is stopped";
    }
    void statusTable()
    {
        QFETCH(bool, checked);
        QFETCH(bool, answering);
        QFETCH(bool, used);
        QFETCH(ContainerState, state);
        QFETCH(MenuIcon, icon);
        const MenuIcon got = StatusRules::menuIcon(checked, answering, used);
        QCOMPARE(got, icon);
        // The line is built from the icon just computed, which the comparison above has shown to
        // equal the expected one, so a wrong icon is reported as such and not as a wrong text.
        QTEST(StatusRules::statusLine(got, state), "line");
        // The banner: this Mac depends on a silent Pi-hole; closing it changes nothing else.
        const bool dead = icon == MenuIcon::notAnswering;
        QCOMPARE(StatusRules::deadDNSBanner(checked, answering, used, false), dead);
        QCOMPARE(StatusRules::deadDNSBanner(checked, answering, used, true), false);
    }

    // Real dig, real dnsmasq, the fake Mac's scutil, the stand-in's statistics.
    void endToEnd()
    {
        NEEDS_REAL_PEERS();
        // A failed check returns from the test at once, possibly between stop() and start() below.
        // The guard then brings the shared dnsmasq back for the tests that follow. It is declared
        // after the skip, so it never starts a server where there are no peers.
        auto dnsBack = qScopeGuard([this] {
            if (m_dns.pid() <= 0)
                m_dns.start();
        });
        Rig rig;
        linkRealTool(rig.seams.fake, digPath, digPath);
        StandInPihole pihole(StandInPihole::Options{password, {}});
        QVERIFY(pihole.listen());
        // 50 blocked of 200 queries is the 25.0 percent expected below.
        pihole.setSummary(200, 50);
        rig.start();
        // The port is known once listen() has succeeded, and the first refresh has already ended
        // without a password. The explicit refresh below is therefore the first that can fetch
        // statistics.
        rig.model->settings()->setWebPort(pihole.port());
        rig.model->setAdminPassword(password);

        waitTask(rig.model->status()->refreshStatus(true));
        QCOMPARE(rig.model->status()->containerState(),
                 ContainerState::running(QStringLiteral("healthy")));
        QCOMPARE(rig.model->status()->icon(), MenuIcon::protecting);
        QCOMPARE(rig.model->status()->statusLine(),
                 QStringLiteral("Pi-hole is answering and this Mac uses it"));
        QVERIFY(!rig.model->status()->showDeadDNSBanner());
        QCOMPARE(rig.model->control()->summary(), std::optional(PiholeSummary{200, 50, 25.0}));
        QVERIFY(rig.model->control()->blocking());

        // The computed values tell the screens when they change.
        StatusArea *status = rig.model->status();
        // The signal is looked up through the property's own metadata, as a binding does it, so
        // the test also fails if "icon" names no notifier or the wrong one.
        QSignalSpy iconChanged(status,
                               status->metaObject()
                                   ->property(status->metaObject()->indexOfProperty("icon"))
                                   .notifySignal());
        m_dns.stop();
        // Statistics are not asked for, yet the old figures must go: a silent Pi-hole clears
        // summary and blocking in either kind of refresh.
        waitTask(rig.model->status()->refreshStatus(false));
        QVERIFY(iconChanged.count() > 0);
        QCOMPARE(rig.model->status()->icon(), MenuIcon::notAnswering);
        QCOMPARE(rig.model->status()->statusLine(),
                 QStringLiteral("This Mac uses Pi-hole, but Pi-hole is not answering"));
        QVERIFY(rig.model->status()->showDeadDNSBanner());
        QVERIFY(!rig.model->control()->summary());
        QVERIFY(!rig.model->control()->blocking());
        rig.model->status()->setBannerDismissed(true);
        QVERIFY(!rig.model->status()->showDeadDNSBanner());
        QCOMPARE(rig.model->status()->icon(), MenuIcon::notAnswering);

        const QString failure = m_dns.start();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        // dnsmasq has to be answering again first; otherwise a silent and unused Pi-hole would
        // give inactive instead of notUsed.
        rig.usePihole(false);
        waitTask(rig.model->status()->refreshStatus(false));
        QCOMPARE(rig.model->status()->icon(), MenuIcon::notUsed);
        QCOMPARE(rig.model->status()->statusLine(),
                 QStringLiteral("Pi-hole is answering, but this Mac does not use it"));
    }

    void answeringNeedsAnAddress_data()
    {
        QTest::addColumn<FakeAnswer>("dig");
        QTest::addColumn<bool>("answering");
        QTest::newRow("an address") << digAnswers() << true;
        QTest::newRow("NXDOMAIN") << FakeAnswer{digHeader(QStringLiteral("NXDOMAIN"), 0), {}, 0}
                                  << false;
        // A NOERROR status is not enough: with ANSWER: 0 there is no address, so the result is
        // false.
        QTest::newRow("no answer records")
            << FakeAnswer{digHeader(QStringLiteral("NOERROR"), 0), {}, 0} << false;
        // This output has no header at all, so there is neither a status nor an answer count to
        // read, and the exit status is 9 instead of 0.
        QTest::newRow("no reply")
            << FakeAnswer{QStringLiteral(";; communications error to 127.0.0.1#53: connection "
                                         "refused\n;; no servers could be reached\n"),
                          {},
                          9}
            << false;
    }
    void answeringNeedsAnAddress()
    {
        QFETCH(FakeAnswer, dig);
        QFETCH(bool, answering);
        Rig rig;
        rig.seams.fake.addTool(digPath, dig);
        rig.start();
        QCOMPARE(rig.model->status()->answering(), answering);
        // The normal name, over UDP, at Pi-hole's address.
        QCOMPARE(rig.seams.fake.calls(digPath).value(0),
                 PiholeController::digArguments(QStringLiteral("example.com"), QStringLiteral("A"),
                                                false, QStringLiteral("127.0.0.1")));
    }

    void statistics_data()
    {
        QTest::addColumn<bool>("answering");
        QTest::addColumn<QString>("adminPassword");
        QTest::addColumn<bool>("includeStats");
        QTest::addColumn<QString>("after"); // "new", "old" or "none"
        // "new" needs all three: an answer, a password and the wish for statistics. Lacking one of
        // the last two keeps the old figures, while lacking the answer removes them, wanted or
        // not.
        QTest::newRow("wanted") << true << password << true << "new";
        QTest::newRow("not wanted") << true << password << false << "old";
        QTest::newRow("no password") << true << QString() << true << "old";
        QTest::newRow("not answering, wanted") << false << password << true << "none";
        QTest::newRow("not answering") << false << password << false << "none";
    }
    void statistics()
    {
        QFETCH(bool, answering);
        QFETCH(QString, adminPassword);
        QFETCH(bool, includeStats);
        QFETCH(QString, after);
        Rig rig;
        rig.seams.fake.addTool(
            digPath,
            answering ? digAnswers() : FakeAnswer{digHeader(QStringLiteral("NXDOMAIN"), 0), {}, 0});
        StandInPihole pihole(StandInPihole::Options{password, {}});
        QVERIFY(pihole.listen());
        pihole.setSummary(200, 50);
        rig.start();
        rig.model->settings()->setWebPort(pihole.port());
        rig.model->setAdminPassword(adminPassword);
        const PiholeSummary old{7, 7, 100.0};
        rig.model->control()->setSummary(old);
        rig.model->control()->setBlocking(PiholeBlocking{false, 12.0});
        const QString earlier = QStringLiteral("an earlier failure");
        rig.model->control()->setApiMessage(earlier);
        // From here on, requests come from the refresh under test.
        pihole.clearRequests();

        waitTask(rig.model->status()->refreshStatus(includeStats));
        const bool fetched = after == QLatin1String("new");
        QCOMPARE(summaryRequests(pihole), fetched ? 1 : 0);
        // Not even tried: no request at all, and the last statistics message stays.
        if (!fetched) {
            QCOMPARE(pihole.requests().size(), 0);
            QCOMPARE(rig.model->control()->apiMessage(), std::optional(earlier));
        }
        if (after == QLatin1String("none")) {
            QVERIFY(!rig.model->control()->summary());
            QVERIFY(!rig.model->control()->blocking());
        } else {
            QCOMPARE(*rig.model->control()->summary(),
                     after == QLatin1String("new") ? (PiholeSummary{200, 50, 25.0}) : old);
            QVERIFY(rig.model->control()->blocking());
        }
    }

    void refreshDuringAnotherReturnsAtOnce()
    {
        Rig rig;
        rig.seams.fake.addTool(digPath, digAnswers());
        // The 0.3 s inspection holds the first refresh open long enough for the second call to
        // find it in progress.
        rig.docker(running, 0, 0.3);
        rig.start();
        const int inspections = rig.inspections();
        const qsizetype digs = rig.seams.fake.calls(digPath).size();

        QCoro::Task<> first = rig.model->status()->refreshStatus(false);
        QCoro::Task<> second = rig.model->status()->refreshStatus(true);
        // Ready without the event loop having run: the second call is dropped, not queued, even
        // though it asked for statistics and the first did not. The counts below confirm it, with
        // one more inspection and one more dig for two calls.
        QVERIFY(second.isReady());
        waitTask(first);
        QCOMPARE(rig.inspections(), inspections + 1);
        QCOMPARE(rig.seams.fake.calls(digPath).size(), digs + 1);
        // And the flag is down again.
        waitTask(rig.model->status()->refreshStatus(false));
        // If the first refresh left its flag up, this call would return at once too and the count
        // would stay at +1.
        QCOMPARE(rig.inspections(), inspections + 2);
    }

    void dashboardAddress_data()
    {
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("address"); // empty: absent
        QTest::newRow("8081") << 8081 << "http://127.0.0.1:8081/admin";
        QTest::newRow("8080") << 8080 << "http://127.0.0.1:8080/admin";
        // Ports end at 65535, so 70000 can't form an address and the result is absent, not cut
        // down to a valid number.
        QTest::newRow("beyond 65535") << 70000 << "";
        QTest::newRow("negative") << -1 << "";
    }
    void dashboardAddress()
    {
        QFETCH(int, port);
        QFETCH(QString, address);
        const std::optional<QUrl> url = StatusRules::dashboardURL(port);
        QCOMPARE(url.has_value(), !address.isEmpty());
        // An absent address becomes an empty QUrl, whose text is empty like the expected column,
        // so one comparison serves both cases.
        QCOMPARE(url.value_or(QUrl()).toString(), address);
    }

    void openDashboard()
    {
        // Declared before the model so that it outlives it. The workspace seam records the opened
        // addresses, which lets the test check them without a browser.
        TestSeams seams;
        AppModel model;
        // Its first probes end before the test does; the poll then sleeps, which ends with it.
        waitTask(model.ready());
        // A screen that shows the address follows the port.
        QSignalSpy urlChanged(model.status(), &StatusArea::dashboardURLChanged);
        model.settings()->setWebPort(8081);
        QCOMPARE(urlChanged.count(), 1);
        QCOMPARE(model.status()->dashboardURL(), QUrl("http://127.0.0.1:8081/admin"));
        model.status()->openDashboard();
        QCOMPARE(seams.workspace->opened, QList<QUrl>{QUrl("http://127.0.0.1:8081/admin")});
    }

    // 15 s are 150 ms: statistics on the even passes, counted at the end of each pass.
    void pollLoop()
    {
        NEEDS_REAL_PEERS(); // the stand-in takes 8080, the port the model starts with
        Rig rig;
        // Has to follow the Rig, whose constructor slows the clock down.
        useClock(100);
        rig.seams.fake.addTool(digPath, digAnswers());
        // Stored before the model exists, so that the very first pass already has a password and
        // can fetch statistics.
        rig.seams.secrets->items.insert(passwordItem, password.toUtf8());
        StandInPihole pihole(StandInPihole::Options{password, {}});
        QVERIFY(pihole.listen(8080));
        rig.create();
        QList<int> statsSeen;
        connect(rig.model->status(), &StatusArea::statusRefreshed, this,
                [&] { statsSeen << summaryRequests(pihole); });
        // The three probes count as the check; the statistics come after it.
        std::optional<bool> checkedWhileReading;
        // Keeps the value seen at the first request and ignores later ones, since after a complete
        // pass the flag would be true anyway and prove nothing.
        connect(&pihole, &StandInPihole::requested, this, [&] {
            if (!checkedWhileReading)
                checkedWhileReading = rig.model->status()->statusChecked();
        });
        QTRY_VERIFY_WITH_TIMEOUT(statsSeen.size() >= 5, 10000);
        // Passes 0, 2 and 4 each add a request and passes 1 and 3 add none, which gives 1, 1, 2,
        // 2, 3. More than five passes may have ended before the wait notices, hence mid().
        QCOMPARE(statsSeen.mid(0, 5), (QList<int>{1, 1, 2, 2, 3}));
        QCOMPARE(rig.inspections(), statsSeen.size());
        QCOMPARE(checkedWhileReading, std::optional(true));
    }

    // The loop ends with the model, asleep or waiting for a probe, and touches nothing after.
    void modelGoesWhileTheLoopSleeps_data()
    {
        QTest::addColumn<double>("scale");
        // At scale 1 the sleep is still far from over when the test ends; at scale 100 a loop that
        // survived would wake about three times within the 500 ms below and add inspections.
        QTest::newRow("15 s sleep") << 1.0;
        QTest::newRow("150 ms sleep") << 100.0;
    }
    void modelGoesWhileTheLoopSleeps()
    {
        QFETCH(double, scale);
        Rig rig;
        useClock(scale);
        rig.seams.fake.addTool(digPath, digAnswers());
        rig.start();
        const int inspections = rig.inspections();
        // ready() has completed, so the model is destroyed during the pause between two passes.
        rig.model.reset();
        spin(500ms);
        QCOMPARE(rig.inspections(), inspections);
    }

    void modelGoesWhileTheLoopProbes()
    {
        Rig rig;
        rig.seams.fake.addTool(digPath, digAnswers());
        rig.docker(running, 0, 0.4);
        rig.create();
        // The call is counted while the script still sleeps its 0.4 s, so the model is destroyed
        // in the middle of the inspection.
        QTRY_COMPARE_WITH_TIMEOUT(rig.inspections(), 1, 20000);
        rig.model.reset();
        // Twice the script's delay, so the inspection has time to end and a surviving loop would
        // go on to dig and scutil.
        spin(800ms);
        QCOMPARE(rig.seams.fake.calls(digPath), QList<QStringList>{});
        QCOMPARE(rig.seams.fake.calls(FakeMac::scutil), QList<QStringList>{});
        QCOMPARE(rig.inspections(), 1);
    }

    // A change while idle refreshes once; during a refresh it adds exactly one pass, however
    // many changes came.
    void networkChange_data()
    {
        QTest::addColumn<bool>("duringRefresh");
        QTest::addColumn<int>("changes");
        QTest::addColumn<int>("passes");
        QTest::newRow("idle") << false << 1 << 1;
        // The control row: the handler runs but announces nothing, so any extra pass in the rows
        // below comes from the changes themselves.
        QTest::newRow("during, none") << true << 0 << 1;
        QTest::newRow("during, one") << true << 1 << 2;
        // Three changes still give 2 passes: they set one request for a further pass instead of
        // adding up.
        QTest::newRow("during, three") << true << 3 << 2;
    }
    void networkChange()
    {
        QFETCH(bool, duringRefresh);
        QFETCH(int, changes);
        QFETCH(int, passes);
        Rig rig;
        rig.seams.fake.addTool(digPath, digAnswers());
        rig.docker({}, 1); // Docker down at first, so that the container's state changes next
        rig.start();
        rig.docker(running);
        // Counted from here, so the refresh that start() waited for is not included.
        int refreshes = 0;
        connect(rig.model->status(), &StatusArea::statusRefreshed, this, [&] { ++refreshes; });
        const auto announce = [&] {
            for (int i = 0; i < changes; ++i)
                emit rig.seams.network->changed();
        };

        if (duringRefresh) {
            // Published in the middle of the refresh, before dig and scutil have run.
            connect(rig.model->status(), &StatusArea::containerStateChanged, this, announce);
            waitTask(rig.model->status()->refreshStatus(false));
        } else {
            announce();
            QTRY_COMPARE_WITH_TIMEOUT(refreshes, 1, 20000);
        }
        // No baseline is subtracted: the start with Docker down leaves nothing in this count.
        QCOMPARE(rig.inspections(), passes);
        // Gives a surplus pass time to appear; the numbers must stay as they were.
        spin(300ms);
        QCOMPARE(rig.inspections(), passes);
        // Two passes still make one refresh: the extra pass runs inside it, and statusRefreshed
        // comes once at the end.
        QCOMPARE(refreshes, 1);
    }

private:
    QString m_peers; // why the real peers are not there; empty when they are
    // One server for the whole class, so a test that stops it has to start it again.
    LocalDnsServer m_dns;
};

HARBORLY_TEST_MAIN(QCoreApplication, TestStatus, enterPrivateNetwork)

#include "test_status.moc"
