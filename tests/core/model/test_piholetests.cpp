// The Pi-hole test and the blocking test on scripted peers: a fake docker whose inspection says
// what the row asks, a fake dig that answers each name as scripted, the stand-in's admin page and
// statistics, and a clock sped up so that the pauses of the tests take milliseconds.

#include "StandInPihole.h"
#include "TaskWait.h"
#include "TestMain.h"
#include "TestSeams.h"
#include "api/PiholeAPI.h"
#include "commands/OperationRunner.h"
#include "container/DockerCLI.h"
#include "model/AppModel.h"
#include "model/PiholeTests.h"
#include "model/Settings.h"
#include "model/Status.h"
#include "model/SystemChecks.h"
#include "model/WizardRules.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace std::chrono_literals;

namespace {

const QString password = QStringLiteral("Harbor-tests.4");
const QString passwordItem = QStringLiteral("Harborly/pihole-admin-password");
const QString dockerPath = QStringLiteral("/opt/homebrew/bin/docker");
const QString colimaPath = QStringLiteral("/opt/homebrew/bin/colima");
const QString digPath = QStringLiteral("/usr/bin/dig");
const QString address = QStringLiteral("93.184.215.14");
// The order counts. The blocking test asks these names from first to last, and its rows refer to
// them by position.
const QStringList trackers{"doubleclick.net", "googleadservices.com", "google-analytics.com",
                           "googlesyndication.com"};

using S = CheckState;

// What dig prints for a reply with `status` and one A record per address.
QString reply(const QString &name, const QString &status, const QStringList &addresses)
{
    // The ANSWER count follows the list. With no addresses the reply says "ANSWER: 0" under
    // whatever status was given, which is how the rows get a NOERROR reply without records.
    QString text = QStringLiteral(";; Got answer:\n;; ->>HEADER<<- opcode: QUERY, status: %1, "
                                  "id: 4242\n;; flags: qr rd ra; QUERY: 1, ANSWER: %2, "
                                  "AUTHORITY: 0, ADDITIONAL: 1\n\n")
                       .arg(status)
                       .arg(addresses.size());
    for (const QString &a : addresses)
        text += name + QStringLiteral(".\t\t2\tIN\tA\t") + a + QLatin1Char('\n');
    return text;
}

// A fake dig: `answers` maps "<name>" (UDP) or "<name> tcp" to the printed reply; no entry means
// no reply at all, as when nothing listens.
void useDig(TestSeams &seams, const QHash<QString, QString> &answers)
{
    // The loop leaves the last argument in type and the one before it in name: for "...
    // example.com A" that is example.com. With +tcp among the arguments the name becomes
    // "example.com tcp", the key of the TCP answers. The spaces put around $* make the pattern
    // match +tcp only as a whole word.
    QString body = QStringLiteral("for a; do name=$type; type=$a; done\n"
                                  "case \" $* \" in *' +tcp '*) name=\"$name tcp\" ;; esac\n"
                                  "case \"$name\" in\n");
    // One case branch for each entry. Quoting makes the shell take the name literally and keeps
    // the semicolons and line breaks of the reply intact; printf %s keeps the reply from being
    // read as a format.
    for (auto it = answers.cbegin(); it != answers.cend(); ++it)
        body += QStringLiteral("  %1) printf %s %2; exit 0 ;;\n")
                    .arg(FakeRoot::shellQuote(it.key()), FakeRoot::shellQuote(it.value()));
    // Reached when no branch matched. Exit code 9 is what dig gives when no server replied, in
    // contrast to a reply that merely holds no address, which ends with 0.
    body += QStringLiteral("esac\nprintf ';; communications error to 127.0.0.1#53: connection "
                           "refused\\n;; no servers could be reached\\n'\nexit 9\n");
    seams.fake.addScript(digPath, body);
}

// A fake docker: the engine answers with `infoStatus`; the inspection prints `inspect` (empty:
// no such container), but "running|starting" until `healthyAtMs` (ms since the epoch).
void useDocker(TestSeams &seams, const QString &inspect, int infoStatus = 0, qint64 healthyAtMs = 0)
{
    // An empty inspect becomes '' in the script, so the -n test fails and the script reports a
    // missing container. Otherwise the time in ms (nanoseconds divided by 1000000) is compared
    // with healthyAtMs; the default of 0 is long past, so inspect is printed at once. info prints
    // the same version either way, and only its exit code tells whether the engine is up.
    seams.fake.addScript(
        dockerPath,
        QStringLiteral(
            "case \"$1\" in\n"
            "  info) echo 27.3.1; exit %1 ;;\n"
            "  compose) echo 'Docker Compose version v2.29.7' ;;\n"
            "  inspect) [ -n %2 ] || { echo 'Error: No such object: pihole' >&2; exit 1; }\n"
            "    if [ $(($(date +%s%N) / 1000000)) -lt %3 ]; then echo 'running|starting'\n"
            "    else echo %2; fi ;;\n"
            "esac\n")
            .arg(infoStatus)
            .arg(FakeRoot::shellQuote(inspect))
            .arg(healthyAtMs));
}

// The two variants differ only in the help line for --port-forwarder, so whether the model takes
// the option as supported rests on that text.
void useColima(TestSeams &seams, bool knowsForwarder)
{
    seams.fake.addTool(colimaPath,
                       FakeAnswer{QStringLiteral("Usage:\n  colima start [profile] [flags]\n") +
                                      (knowsForwarder ? QStringLiteral("      --port-forwarder "
                                                                       "string   port forwarder "
                                                                       "to use (ssh, grpc)\n")
                                                      : QString()),
                                  {},
                                  0});
}

// A model whose status poll loop sleeps for hours (it checked once at start-up), whose own
// pauses then run `scale` times faster, with the stand-in's admin page as its web port.
struct Rig {
    TestSeams seams;
    StandInPihole pihole{StandInPihole::Options{password, {}}};
    std::unique_ptr<AppModel> model;

    Rig()
    {
        // At this scale a pause of 1 s lasts 10000 s, nearly three hours. The status loop enters
        // its sleep during start-up and so stays out of the counts that the tests make.
        useClock(0.0001);
        useDocker(seams, QStringLiteral("running|healthy"));
        useDig(seams,
               {{QStringLiteral("example.com"), reply("example.com", "NOERROR", {address})}});
        useColima(seams, true);
        seams.secrets->items.insert(passwordItem, password.toUtf8());
        QVERIFY(pihole.listen());
    }
    // The order matters. The start-up has to end on the slow clock, so that the status loop is
    // already asleep; only then is the clock sped up for the test's own pauses. mark() comes last,
    // which leaves the calls of the start-up out of the counts.
    void start(double scale = 1000)
    {
        model = std::make_unique<AppModel>();
        waitTask(model->ready());
        model->settings()->setWebPort(pihole.port());
        useClock(scale);
        mark();
    }
    // Counts the calls from here on; again after a tool is scripted anew (which forgets its calls).
    void mark()
    {
        pihole.clearRequests();
        m_dockerCalls = seams.fake.calls(dockerPath).size();
        m_digCalls = seams.fake.calls(digPath).size();
    }
    int inspections() const
    {
        // Compares whole argument lists, so other docker calls such as info and compose are not
        // counted.
        return int(seams.fake.calls(dockerPath)
                       .mid(m_dockerCalls)
                       .count(DockerCLI::Lines::inspectState()));
    }
    // The names asked since start(), "<name> tcp" for TCP.
    QStringList digs() const
    {
        QStringList names;
        // The name is the last argument but one, as in the fake dig's script. value() gives an
        // empty string for a call that is too short, where indexing would be out of range.
        for (const QStringList &call : seams.fake.calls(digPath).mid(m_digCalls))
            names << call.value(call.size() - 2) +
                    (call.contains(QStringLiteral("+tcp")) ? QStringLiteral(" tcp") : QString());
        return names;
    }
    int pageRequests() const
    {
        int n = 0;
        // Only the exact path /admin counts, so calls to the statistics or the login do not add to
        // the number.
        for (const StandInPihole::Request &r : pihole.requests())
            n += r.path == QLatin1String("/admin");
        return n;
    }

private:
    qsizetype m_dockerCalls = 0;
    qsizetype m_digCalls = 0;
};

CheckRow row(const char *id, const QString &title, S state, const QString &detail)
{
    return CheckRow{QString::fromLatin1(id), title, state, detail};
}

} // namespace

class TestPiholeTests : public QObject {
    Q_OBJECT

private slots:
    // The first eight columns, up to knowsForwarder, set up the peers and the call; the other ten
    // are the expected rows, flags and counts. The flags start out as true in the test, so a false
    // in a row means that the test cleared it.
    void piholeTest_data()
    {
        QTest::addColumn<QString>("inspect"); // empty: no container
        QTest::addColumn<int>("infoStatus");
        QTest::addColumn<bool>("wait");
        QTest::addColumn<bool>("page");
        QTest::addColumn<QString>(
            "udp"); // the status of the UDP reply without records; empty: none
        QTest::addColumn<bool>("udpAnswers");
        QTest::addColumn<bool>("tcpAnswers");
        QTest::addColumn<bool>("knowsForwarder");
        QTest::addColumn<S>("containerState");
        QTest::addColumn<QString>("containerDetail");
        QTest::addColumn<S>("digState");
        QTest::addColumn<QString>("digDetail");
        QTest::addColumn<bool>("udpProblem");
        QTest::addColumn<bool>("tcpWorks");
        QTest::addColumn<bool>("grpc"); // it was true before
        QTest::addColumn<QStringList>("digs");
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("inspections");

        const QString healthy = "running|healthy";
        const QString answer = "Answer: " + address;
        const QString down = "No answer on 127.0.0.1 port 53.";
        const QString tcpOnly = "No answer over UDP, but TCP works. UDP port 53 is probably not "
                                "reaching the Mac.";
        const QString neither = "No answer over UDP (or TCP). UDP port 53 is probably not "
                                "reaching the Mac, or Pi-hole is still starting.";
        const QString repliedWith = "Pi-hole replied over UDP, but with the status %1 and no "
                                    "address. UDP reaches it; its upstream DNS server or the "
                                    "internet connection is probably the trouble.";
        // How often the name is asked depends on the container. If its check failed, one UDP query
        // is enough; if it is healthy, a query without an address is tried three times. TCP
        // follows only when UDP brought no reply at all.
        const QStringList once{"example.com"};
        const QStringList thrice{"example.com", "example.com", "example.com"};

        QTest::newRow("healthy, all answer") << healthy << 0 << false << true << "" << true << false
                                             << false << S::ok << "Running and healthy." << S::ok
                                             << answer << false << false << true << once << 1 << 1;
        // A running container without a health status passes at once: although the call may wait,
        // there is 1 inspection.
        QTest::newRow("no health check")
            << "running|none" << 0 << true << true << "" << true << false << false << S::ok
            << "Running (this image reports no health status)." << S::ok << answer << false << false
            << true << once << 1 << 1;
        QTest::newRow("starting, not waiting")
            << "running|starting" << 0 << false << true << "" << false << false << false
            << S::failed
            << "Running, but its health is 'starting'. It may still be starting; wait a minute "
               "and press Test."
            << S::failed << down << false << false << true << once << 1 << 1;
        // Waiting is for a container that is starting. A missing one will not appear by itself, so
        // it fails after 1 inspection even with wait set.
        QTest::newRow("no container, waiting")
            << "" << 0 << true << false << "" << false << false << false << S::failed
            << "No container named 'pihole' yet. Press Start Pi-hole." << S::failed << down << false
            << false << true << once << 1 << 1;
        // The part before the bar is judged first: a container that is not running is reported as
        // 'exited', and its health is not mentioned.
        QTest::newRow("exited") << "exited|unhealthy" << 0 << false << false << "" << false << false
                                << false << S::failed << "The container exists but is 'exited'."
                                << S::failed << down << false << false << true << once << 1 << 1;
        // The inspection would say healthy, but the engine does not answer info, so it is not
        // asked at all: 0 inspections.
        QTest::newRow("Docker down") << healthy << 1 << true << false << "" << false << false
                                     << false << S::failed << "Docker is not running." << S::failed
                                     << down << false << false << true << once << 1 << 0;
        // The admin page is tried three times before it counts as silent. Its failure does not
        // stop the DNS check, which still passes.
        QTest::newRow("page silent: three tries")
            << healthy << 0 << false << false << "" << true << false << false << S::ok
            << "Running and healthy." << S::ok << answer << false << false << true << once << 3
            << 1;
        // TCP is asked once, after the third UDP query in vain. Its answer proves that Pi-hole
        // itself works, so the row sets both udpProblem and tcpWorks.
        QTest::newRow("UDP lost, TCP answers")
            << healthy << 0 << false << true << "" << false << true << true << S::ok
            << "Running and healthy." << S::failed << tcpOnly << true << true << true
            << thrice + QStringList{"example.com tcp"} << 1 << 1;
        // The one row where the forwarder flag ends as false: UDP is lost, so Colima's help is
        // read, and the option is not in it.
        QTest::newRow("UDP and TCP lost, Colima without the forwarder option")
            << healthy << 0 << false << true << "" << false << false << false << S::ok
            << "Running and healthy." << S::failed << neither << true << false << false
            << thrice + QStringList{"example.com tcp"} << 1 << 1;
        // A reply shows that UDP gets through, whatever its status, so udpProblem is cleared and
        // TCP is not asked, though it would answer here. The detail names the status instead.
        for (const char *status : {"NOERROR", "SERVFAIL", "REFUSED"})
            QTest::addRow("UDP reply %s without records", status)
                << healthy << 0 << false << true << status << false << true << true << S::ok
                << "Running and healthy." << S::failed << repliedWith.arg(status) << false << false
                << true << thrice << 1 << 1;
    }

    void piholeTest()
    {
        QFETCH(QString, inspect);
        QFETCH(int, infoStatus);
        QFETCH(bool, wait);
        QFETCH(bool, page);
        QFETCH(QString, udp);
        QFETCH(bool, udpAnswers);
        QFETCH(bool, tcpAnswers);
        QFETCH(bool, knowsForwarder);
        QFETCH(S, containerState);
        QFETCH(QString, containerDetail);
        QFETCH(S, digState);
        QFETCH(QString, digDetail);
        Rig rig;
        // The start-up runs against the healthy peers of Rig. The row's own scripts replace them
        // only afterwards, so the row affects the test alone.
        rig.start();
        useDocker(rig.seams, inspect, infoStatus);
        QHash<QString, QString> digAnswers;
        // An answer with an address takes precedence. Without one, a non-empty udp gives a reply
        // that has this status and no records, and an empty one gives no reply.
        if (udpAnswers)
            digAnswers.insert("example.com", reply("example.com", "NOERROR", {address}));
        else if (!udp.isEmpty())
            digAnswers.insert("example.com", reply("example.com", udp, {}));
        if (tcpAnswers)
            digAnswers.insert("example.com tcp", reply("example.com", "NOERROR", {address}));
        useDig(rig.seams, digAnswers);
        useColima(rig.seams, knowsForwarder);
        rig.mark();
        if (!page)
            rig.pihole.inject("/admin", StandInPihole::Fault{100, 0, 503, {}, false, false, {}});
        // Left by an earlier test.
        rig.model->tests()->setUdpProblem(true);
        rig.model->tests()->setTcpWorks(true);
        // Unlike the two flags above, this one is not cleared by a test that finds UDP working: it
        // stays true unless Colima's help was read and lacks the option.
        rig.model->tests()->setGrpcFlagSupported(true);

        QList<QList<CheckRow>> seen;
        // Keeps a copy of the rows at each change, so that the steps in between can be checked and
        // not only the end.
        connect(rig.model->tests(), &PiholeTestsArea::piholeChecksChanged, this,
                [&] { seen << rig.model->tests()->piholeChecks(); });
        // What the test itself asked, before the status refresh that follows it.
        QStringList digs;
        // Starts at -1, as does inspections, because 0 is a valid result ("Docker down" has 0
        // inspections). If the outcome is never announced, the comparison fails instead of passing
        // by chance.
        int pages = -1;
        int inspections = -1;
        // The outcome is announced after the last check but before the status refresh, which runs
        // docker and dig as well. Counting here keeps those calls out; counting after waitTask
        // would include them.
        connect(rig.model.get(), &AppModel::outcomesChanged, this, [&] {
            digs = rig.digs();
            pages = rig.pageRequests();
            inspections = rig.inspections();
        });
        QSignalSpy refreshed(rig.model->status(), &StatusArea::statusRefreshed);
        QCoro::Task<> test = rig.model->tests()->runPiholeTests(wait);
        // Already true before the event loop runs again: the task starts on the call and marks
        // itself busy before its first wait. That mark is what turns away a second call.
        QVERIFY(rig.model->busy().contains("pihole"));
        waitTask(test);
        QVERIFY(!rig.model->busy().contains("pihole"));

        const int port = rig.pihole.port();
        const QString webTitle = QStringLiteral("Admin page answers on 127.0.0.1:%1").arg(port);
        const QString digTitle = "dig @127.0.0.1 example.com returns an answer";
        const QString containerTitle = "Container running and healthy";
        // The start, then each row as its check ends, the later ones still waiting.
        QCOMPARE(seen.size(), 4);
        // The first row is already running when the list appears, while the other two wait.
        QCOMPARE(seen[0],
                 (QList<CheckRow>{row("container", containerTitle, S::running, "Checking..."),
                                  row("web", webTitle, S::unknown, "Waiting..."),
                                  row("dig", digTitle, S::unknown, "Waiting...")}));
        // Together with the next check this fixes the order: after the container's result the
        // other two rows are unchanged, and after the page's result the dig row still is.
        QCOMPARE(seen[1].mid(1), seen[0].mid(1));
        QCOMPARE(seen[2][2], seen[0][2]);

        const QList<CheckRow> expected{
            row("container", containerTitle, containerState, containerDetail),
            page ? row("web", webTitle, S::ok,
                       QStringLiteral("http://127.0.0.1:%1/admin answered.").arg(port))
                 : row("web", webTitle, S::failed,
                       QStringLiteral("No answer on port %1.").arg(port)),
            row("dig", digTitle, digState, digDetail),
        };
        QCOMPARE(seen.last(), expected);
        QCOMPARE(rig.model->tests()->piholeChecks(), expected);
        QTEST(rig.model->tests()->udpProblem(), "udpProblem");
        QTEST(rig.model->tests()->tcpWorks(), "tcpWorks");
        QTEST(rig.model->tests()->grpcFlagSupported(), "grpc");
        QTEST(digs, "digs");
        QTEST(pages, "pages");
        QTEST(inspections, "inspections");

        // The summary depends on the three rows alone. One failed row is enough to fail the test,
        // whichever it is.
        const bool passed = containerState == S::ok && page && digState == S::ok;
        const TestOutcome outcome = rig.model->outcomes().value("pihole");
        QCOMPARE(outcome.passed, passed);
        QCOMPARE(outcome.summary,
                 passed ? QStringLiteral("Container, admin page and DNS answer all passed")
                        : QStringLiteral("At least one Pi-hole check failed"));
        QVERIFY(outcome.date.isValid());
        // The status follows the test.
        QCOMPARE(refreshed.count(), 1);
        // The refresh asks dig itself. A reply without an address does not count as answering, so
        // the rows with only a status expect false here.
        QCOMPARE(rig.model->status()->answering(), udpAnswers);
    }

    // 20 s of starting take 200 ms here, a pause 20 ms, the whole allowance 900 ms.
    void waitsForHealth_data()
    {
        QTest::addColumn<int>("healthyAfterMs"); // real time; -1: never
        QTest::addColumn<QString>("detail");
        QTest::newRow("healthy after 20 s") << 200 << "Running and healthy.";
        QTest::newRow("still starting after 90 s")
            << -1
            << "Running, but its health is 'starting'. It may still be starting; wait a minute "
               "and press Test.";
    }
    void waitsForHealth()
    {
        QFETCH(int, healthyAfterMs);
        Rig rig;
        // At 100 times the speed a pause of 2 s takes 20 ms, still long enough for real processes
        // to run in between and for the bounds below to mean something.
        rig.start(100);
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // "Never" is an hour from now, far beyond the allowance of 900 ms. The other row switches
        // to healthy 200 ms after the time taken above.
        useDocker(rig.seams, "running|healthy", 0,
                  healthyAfterMs < 0 ? now + 3600000 : now + healthyAfterMs);
        rig.mark();
        QElapsedTimer took;
        took.start();
        waitTask(rig.model->tests()->runPiholeTests(true));
        const qint64 elapsed = took.elapsed();
        QTEST(rig.model->tests()->piholeChecks().value(0).detail, "detail");
        const int inspections = rig.inspections() - 1; // the status refresh's
        // Looked every 2 s (20 ms), not in a tight loop, until healthy or the deadline.
        const int span = healthyAfterMs < 0 ? 900 : healthyAfterMs;
        // For 200 ms the upper bound is 200 / 20 + 2 = 12 inspections, for 900 ms it is 47.
        // Running docker takes time of its own, so there are usually fewer; at least 3 shows that
        // it did look again.
        QVERIFY2(inspections >= 3 && inspections <= span / 20 + 2,
                 qPrintable(QString::number(inspections)));
        // The allowance must be used up before giving up: 900 ms, less 50 ms of tolerance. The
        // other row must instead end as passed.
        if (healthyAfterMs < 0)
            QVERIFY2(elapsed >= 850, qPrintable(QString::number(elapsed)));
        else
            QCOMPARE(rig.model->outcomes().value("pihole").passed, true);
    }

    void secondCallReturnsAtOnce_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("pihole") << "pihole";
        QTest::newRow("blocking") << "blocking";
    }
    void secondCallReturnsAtOnce()
    {
        QFETCH(QString, key);
        Rig rig;
        rig.start();
        const QList<CheckRow> rows{row("container", "an earlier row", S::ok, "kept")};
        rig.model->tests()->setPiholeChecks(rows);
        // Stands in for a test that is already running: the busy key is the only thing that a
        // second call can see of it.
        rig.model->setBusy({key});
        QCoro::Task<> second = key == "pihole" ? rig.model->tests()->runPiholeTests(false)
                                               : rig.model->tests()->runBlockingTest();
        // Ready without the event loop having run, so the call came back without waiting for
        // anything.
        QVERIFY(second.isReady());
        // The key belongs to the first run. The call that was turned away must not remove it, or a
        // third one could start beside the first.
        QCOMPARE(rig.model->busy(), QSet<QString>{key});
        QCOMPARE(rig.model->tests()->piholeChecks(), rows);
        QVERIFY(!rig.model->tests()->blockingTest());
        QVERIFY(rig.model->outcomes().isEmpty());
        QCOMPARE(rig.digs(), QStringList{});
    }

    // The model goes while the test waits for a program: once that ends, the test ends too and
    // starts nothing more.
    void modelGoesWhileWaiting_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("held"); // an argument of the held call; empty: the first call
        QTest::newRow("the container's state") << dockerPath << "";
        QTest::newRow("DNS") << digPath << "";
        QTest::newRow("DNS over TCP") << digPath << "+tcp";
        QTest::newRow("Colima's forwarder flag") << colimaPath << "";
    }
    void modelGoesWhileWaiting()
    {
        QFETCH(QString, tool);
        QFETCH(QString, held);
        Rig rig;
        rig.start();
        // While this file is missing the held script sleeps in a loop. Creating it lets the
        // program end, at a moment the test chooses.
        const QString gate = rig.seams.state.path() + QStringLiteral("/gate");
        const QString wait = QStringLiteral("while [ ! -e %1 ]; do sleep 0.01; done\n")
                                 .arg(FakeRoot::shellQuote(gate));
        const QString noReply =
            QStringLiteral("printf ';; no servers could be reached\\n'\nexit 9\n");
        // Each branch lets the test run freely up to the call that is to be held. For +tcp the UDP
        // queries fail at once and only the TCP query waits.
        if (tool == dockerPath)
            rig.seams.fake.addScript(dockerPath, wait + QStringLiteral("exit 1\n"));
        else if (held == "+tcp")
            rig.seams.fake.addScript(
                digPath,
                QStringLiteral("case \" $* \" in *' +tcp '*) %1 ;; esac\n").arg(wait) + noReply);
        else if (tool == digPath)
            rig.seams.fake.addScript(digPath, wait + noReply);
        else {
            // Colima is asked only when neither UDP nor TCP brought a reply, so dig has to fail
            // straight away for the test to get that far.
            rig.seams.fake.addScript(digPath, noReply);
            rig.seams.fake.addScript(colimaPath, wait);
        }
        const auto heldCalls = [&] {
            int n = 0;
            for (const QStringList &call : rig.seams.fake.calls(tool))
                n += held.isEmpty() || call.contains(held);
            return n;
        };
        const auto allCalls = [&] {
            return rig.seams.fake.calls(dockerPath).size() + rig.seams.fake.calls(digPath).size() +
                rig.seams.fake.calls(colimaPath).size();
        };

        const auto openGate = [&gate] {
            QFile file(gate);
            return file.open(QIODevice::WriteOnly);
        };
        // Declared after rig, so it runs before rig is destroyed: the script can end while its
        // folder is still there.
        const auto leavesNoLoop = qScopeGuard(openGate); // also when a check below fails
        QCoro::Task<> test = rig.model->tests()->runPiholeTests(false);
        // Waits until the held program has really started. Otherwise the model might go before the
        // test has reached the wait in question.
        QTRY_COMPARE_WITH_TIMEOUT(heldCalls(), 1, 20000);
        // Taken while the program is held, before the model goes. Any call or request beyond these
        // would come from a test that carried on.
        const qsizetype calls = allCalls();
        const qsizetype requests = rig.pihole.requests().size();
        // The model, and with it the object whose task is still waiting, is destroyed first; the
        // gate opens only afterwards. The task thus resumes when its owner no longer exists and
        // must end without touching it.
        rig.model.reset();
        QVERIFY(openGate());
        waitTask(test);
        QCOMPARE(allCalls(), calls);
        QCOMPARE(rig.pihole.requests().size(), requests);
    }

    // The answer is the position of the button: 0 is Restart Colima, 1 is Cancel and -1 is no
    // button. "no colima" is given 0, which would be a yes, so nothing happening there is due to
    // the missing tool and not to the answer.
    void udpFixNeedsAYes_data()
    {
        QTest::addColumn<bool>("colima");
        QTest::addColumn<int>("answer");
        QTest::newRow("Cancel") << true << 1;
        QTest::newRow("dismissed") << true << -1;
        QTest::newRow("no colima") << false << 0;
    }
    void udpFixNeedsAYes()
    {
        QFETCH(bool, colima);
        QFETCH(int, answer);
        Rig rig;
        // Removed before start(), so that the tool is already missing when the model starts up.
        if (!colima)
            QFile::remove(rig.seams.fake.path(colimaPath));
        rig.start();
        rig.seams.alerts->answers = {answer};
        waitTask(rig.model->tests()->fixUDPForwarding());
        // An operation without a title that is not running is one that never started.
        QCOMPARE(rig.model->startOp()->title(), QString());
        QVERIFY(!rig.model->startOp()->running());
        QCOMPARE(rig.seams.fake.calls(colimaPath).size(), 0);
        if (!colima) {
            QVERIFY(rig.seams.alerts->asked.isEmpty());
            return;
        }
        QCOMPARE(rig.seams.alerts->broughtToFront, 1);
        QCOMPARE(rig.seams.alerts->asked.size(), 1);
        const AlertRequest asked = rig.seams.alerts->asked.first();
        QCOMPARE(asked.title, "Restart Colima with UDP forwarding?");
        QCOMPARE(asked.informativeText,
                 "Colima will be stopped and started again with the gRPC port forwarder, which "
                 "also forwards UDP. Pi-hole comes back by itself afterwards.");
        QCOMPARE(asked.style, AlertRequest::Style::informational);
        QCOMPARE(asked.buttons, (QStringList{"Restart Colima", "Cancel"}));
    }

    // After Colima's restart with the forwarder that also carries UDP, the Pi-hole test runs again
    // by itself; after a restart that failed it does not, and its rows stay as they were.
    void udpFixThenTests_data()
    {
        // Both rows say yes to the alert. They differ in the exit of Colima, and with it in
        // whether the Pi-hole test follows.
        QTest::addColumn<bool>("restarts");
        QTest::newRow("Colima restarted") << true;
        QTest::newRow("Colima did not restart") << false;
    }
    void udpFixThenTests()
    {
        QFETCH(bool, restarts);
        Rig rig;
        rig.start();
        // Replaced only after the start-up, so the failure meets the restart and nothing before
        // it.
        if (!restarts)
            rig.seams.fake.addTool(
                colimaPath,
                FakeAnswer{{}, QStringLiteral("FATA[0002] error starting vm: exit status 1\n"), 1});
        // The failed DNS row makes the outcome visible: after a restart all rows must be ok, which
        // these could not show, and after a failure exactly these must remain.
        const QList<CheckRow> before{
            row("container", "Container", S::ok, "running"),
            row("admin", "Admin page", S::ok, "answers"),
            row("dns", "DNS", S::failed, "No answer over UDP, but TCP works.")};
        rig.model->tests()->setPiholeChecks(before);
        // The follow-up's tool refresh finds compose again: the moment it has ended.
        rig.model->checks()->setComposeAvailable(false);
        // Set up after start(), so it hears only what the fix sets off. The Pi-hole test marks
        // itself busy, so no signal means that it was not started.
        QSignalSpy busy(rig.model.get(), &AppModel::busyChanged);
        rig.seams.alerts->answers = {0};

        waitTask(rig.model->tests()->fixUDPForwarding());
        QCOMPARE(rig.model->startOp()->title(), QStringLiteral("Restarting Colima"));
        // The task above does not cover the follow-up, so this waits for the tool refresh. It
        // happens after a failed restart too, which gives the checks for "nothing more happened" a
        // definite moment.
        QTRY_VERIFY_WITH_TIMEOUT(rig.model->checks()->composeAvailable(), 20000);
        QCOMPARE(rig.model->startOp()->succeeded(), std::optional(restarts));
        QCOMPARE(busy.isEmpty(), !restarts);
        if (restarts) {
            // The Pi-hole test may still be running at this point. Its outcome is written when its
            // checks are over, so the rows are read only after that.
            QTRY_VERIFY_WITH_TIMEOUT(rig.model->outcomes().contains(WizardKeys::pihole), 20000);
            QVERIFY(rig.model->outcomes().value(WizardKeys::pihole).passed);
            QCOMPARE(rig.model->tests()->piholeChecks().size(), 3);
            for (const CheckRow &r : rig.model->tests()->piholeChecks())
                QVERIFY2(r.state == S::ok, qPrintable(r.id + ": " + r.detail));
        } else {
            QVERIFY(rig.model->outcomes().isEmpty());
            QCOMPARE(rig.model->tests()->piholeChecks(), before);
            // Both counts run from the mark in start(), so 0 means that the container and the page
            // were left alone after the failed restart.
            QCOMPARE(rig.inspections(), 0);
            QCOMPARE(rig.pageRequests(), 0);
        }
    }

    void blockingTest_data()
    {
        // How each tracker name, in order, and the normal name come back: "nx", "zero",
        // "zero+real", "real", "empty", "none" (no reply), "servfail", "two".
        QTest::addColumn<QStringList>("trackerReplies");
        QTest::addColumn<QString>("normalReply");
        QTest::addColumn<bool>("statistics");
        QTest::addColumn<QString>("blocked"); // empty: none
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("allowed");
        QTest::addColumn<int>("trackerQueries");
        QTest::addColumn<bool>("passed");

        const QString nx = "NXDOMAIN (the name does not exist)";
        const QString zero = "answered 0.0.0.0 (nowhere)";
        const QStringList none{"real", "real", "real", "real"};
        QTest::newRow("first NXDOMAIN: one tracker query")
            << QStringList{"nx", "zero", "zero", "zero"} << "one" << true << trackers[0] << nx
            << address << 1 << true;
        // Trackers that the row does not list have no entry in the fake dig and would get no
        // reply. Only the first is asked here, since the search stops at the first blocked name.
        QTest::newRow("first 0.0.0.0")
            << QStringList{"zero"} << "one" << true << trackers[0] << zero << address << 1 << true;
        // One real address among the records is enough for the name to count as reachable, so the
        // second tracker is the one reported.
        QTest::newRow("0.0.0.0 with a real address is not blocked")
            << QStringList{"zero+real", "zero"} << "one" << true << trackers[1] << zero << address
            << 2 << true;
        // Neither a reply without records nor silence proves blocking, so both are passed over and
        // the third name decides: 3 tracker queries.
        QTest::newRow("NOERROR without records is not blocked")
            << QStringList{"empty", "none", "nx"} << "one" << true << trackers[2] << nx << address
            << 3 << true;
        // All four trackers are asked before giving up, and the normal name is still asked
        // afterwards, so its answer is shown although the test fails.
        QTest::newRow("nothing blocked") << none << "one" << true << ""
                                         << "" << address << 4 << false;
        QTest::newRow("normal name with two addresses")
            << QStringList{"nx"} << "two" << true << trackers[0] << nx
            << address + ", 93.184.215.15" << 1 << true;
        // A blocked tracker alone does not pass the test: the normal name must get an address as
        // well. Without one, the status of the reply is given in brackets, or "timeout" when there
        // was no reply.
        QTest::newRow("normal name SERVFAIL")
            << QStringList{"nx"} << "servfail" << true << trackers[0] << nx
            << "no answer (SERVFAIL)" << 1 << false;
        QTest::newRow("normal name NOERROR without records")
            << QStringList{"nx"} << "empty" << true << trackers[0] << nx << "no answer (NOERROR)"
            << 1 << false;
        QTest::newRow("Pi-hole silent")
            << QStringList{"none", "none", "none", "none"} << "none" << false << ""
            << ""
            << "no answer (timeout)" << 4 << false;
        // The statistics are extra. When they cannot be read, the result has no numbers and a
        // note, but the test still passes.
        QTest::newRow("statistics refused, blocked")
            << QStringList{"zero"} << "one" << false << trackers[0] << zero << address << 1 << true;
    }
    void blockingTest()
    {
        QFETCH(QStringList, trackerReplies);
        QFETCH(QString, normalReply);
        QFETCH(bool, statistics);
        Rig rig;
        rig.start();
        const auto printed = [](const QString &name, const QString &how) -> std::optional<QString> {
            if (how == "nx")
                return reply(name, "NXDOMAIN", {});
            if (how == "zero")
                return reply(name, "NOERROR", {"0.0.0.0"});
            if (how == "zero+real")
                return reply(name, "NOERROR", {"0.0.0.0", "142.250.185.78"});
            if (how == "real")
                return reply(name, "NOERROR", {"142.250.185.78"});
            if (how == "empty")
                return reply(name, "NOERROR", {});
            if (how == "servfail")
                return reply(name, "SERVFAIL", {});
            if (how == "one")
                return reply(name, "NOERROR", {address});
            if (how == "two")
                return reply(name, "NOERROR", {address, "93.184.215.15"});
            // Reached for "none": with no entry for the name, the fake dig reports that no server
            // could be reached.
            return std::nullopt;
        };
        QHash<QString, QString> answers;
        for (qsizetype i = 0; i < trackerReplies.size(); ++i)
            if (const auto text = printed(trackers[i], trackerReplies[i]))
                answers.insert(trackers[i], *text);
        if (const auto text = printed("example.com", normalReply))
            answers.insert("example.com", *text);
        useDig(rig.seams, answers);
        rig.mark();
        rig.pihole.setSummary(1234, 56);
        if (!statistics)
            rig.pihole.setPassword("another-password");

        QCoro::Task<> test = rig.model->tests()->runBlockingTest();
        QVERIFY(rig.model->busy().contains("blocking"));
        waitTask(test);
        QVERIFY(rig.model->busy().isEmpty());

        QFETCH(QString, blocked);
        QFETCH(int, trackerQueries);
        // The first trackerQueries names in their order, followed by example.com. For 2 that is
        // doubleclick.net, googleadservices.com, example.com. A repeated query or one over TCP
        // would make the lists differ.
        QStringList expectedDigs = trackers.mid(0, trackerQueries);
        QCOMPARE(rig.digs(), expectedDigs << "example.com");
        const std::optional<BlockingTestResult> result = rig.model->tests()->blockingTest();
        QVERIFY(result);
        QCOMPARE(result->blockedDomain, blocked.isEmpty() ? std::nullopt : std::optional(blocked));
        QTEST(result->blockedKind, "kind");
        QTEST(result->allowedAnswer, "allowed");
        // Statistics that could not be read stay without a value and are not shown as 0, which
        // would look like a real count.
        QCOMPARE(result->queries, statistics ? std::optional<qint64>(1234) : std::nullopt);
        QCOMPARE(result->blockedToday, statistics ? std::optional<qint64>(56) : std::nullopt);
        // Both remarks can apply, as in "Pi-hole silent"; the one on the statistics then comes
        // first, with a space between them. With neither, the note is empty.
        QStringList note;
        if (!statistics)
            note << "Could not read the statistics: " +
                    PiholeAPIError::unauthorized().description();
        if (blocked.isEmpty())
            note << "None of the test domains was blocked. The block lists are downloaded on the "
                    "first start, which takes about a minute. Press Test again soon.";
        QCOMPARE(result->note, note.join(' '));

        QFETCH(bool, passed);
        const TestOutcome outcome = rig.model->outcomes().value("blocking");
        QCOMPARE(outcome.passed, passed);
        QCOMPARE(outcome.summary,
                 passed ? QStringLiteral("A tracker domain was blocked and a normal one allowed")
                        : QStringLiteral("Blocking test did not pass"));
    }
};

HARBORLY_TEST_MAIN(QCoreApplication, TestPiholeTests)

#include "test_piholetests.moc"
