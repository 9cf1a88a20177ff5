// The Mac check: each row's rule and words, and the whole operation with the facts from the
// system-facts seam, fake tools, and ports really taken in a private network namespace, their
// holders named by the real lsof.

#include "RealPeers.h"
#include "TaskWait.h"
#include "TestMain.h"
#include "TestSeams.h"
#include "model/AppModel.h"
#include "model/Status.h"
#include "model/SystemChecks.h"
#include "model/WizardRules.h"

#include <QCoro/QCoroTask>
#include <QtTest>

#include <memory>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A path as it is on a Mac. The fake root keeps its own file for it, so the docker row is compared
// with seams.fake.path(dockerPath) and not with this string.
const QString dockerPath = QStringLiteral("/usr/local/bin/docker");
const QString lsofPath = QStringLiteral("/usr/sbin/lsof");

using S = CheckState;

// Starts with a space because it is joined to the version: "macOS 12.7" + tooOld gives the whole
// detail text of the row.
const QString tooOld = QStringLiteral(" is too old. macOS 13 or newer is needed.");
const QString installable = QStringLiteral("Not found. Step 3 can install it.");
const QString inUse = QStringLiteral("At least one port is already in use. Details are below.");
const QString asExpected = QStringLiteral("Used by the Pi-hole container, as expected.");

// Only the probe result differs between the reports made here. The rule for the ports row is
// tested on the mix of results, so each report can carry the same port number.
PortReport report(PortProbe probe) { return PortReport{{}, {}, 53, true, probe, {}}; }

// 127.0.0.1:port held for the life of the object (TCP listens).
class Held {
public:
    // A constructor cannot fail the test, so the outcome is kept in m_ok. A test has to check ok()
    // before it relies on the port being taken.
    Held(int port, bool udp)
    {
        // Close-on-exec keeps the socket out of the tools the model starts. An inherited copy
        // would make a child process a second holder of the port and could keep it taken after
        // this object is gone.
        m_fd = ::socket(AF_INET, (udp ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(quint16(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The order matters: bind is tried only on a valid descriptor, and listen only after a
        // successful bind. UDP has no listening state, so there the bind alone decides.
        m_ok = m_fd >= 0 &&
            ::bind(m_fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0 &&
            (udp || ::listen(m_fd, 1) == 0);
    }
    ~Held()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would own the same descriptor, and the second destructor would close a number that
    // may belong to something else by then.
    Held(const Held &) = delete;
    Held &operator=(const Held &) = delete;
    bool ok() const { return m_ok; }

private:
    int m_fd = -1;
    bool m_ok = false;
};

// Docker answers the engine probe with `infoStatus` and the inspection with `inspect` (empty:
// no such container), each after `delay` seconds.
void useDocker(TestSeams &seams, const QString &inspect, int infoStatus = 0, double delay = 0)
{
    // The sleep stands before the case, so each subcommand takes the delay. With an infoStatus
    // other than 0, `info` still prints a version but exits with that status, which the model has
    // to read as an engine that does not answer. The quoted inspection text is filled in last, so
    // a % inside it is not taken for a place marker.
    seams.fake.addScript(dockerPath,
                         QStringLiteral("sleep %1\n"
                                        "case \"$1\" in\n"
                                        "  info) echo 27.3.1; exit %2 ;;\n"
                                        "  compose) echo v2.29.7 ;;\n"
                                        "  inspect) [ -n %3 ] || exit 1; echo %3 ;;\n"
                                        "esac\n")
                             .arg(delay)
                             .arg(infoStatus)
                             .arg(FakeRoot::shellQuote(inspect)));
}

// Needs a TestSeams already in place, since it changes a copy of the current seams and installs
// that. It may be called again while a model lives: busyWhileChecking does so and expects the next
// run to report the new facts.
void useFacts(const QVersionNumber &version, bool appleSilicon)
{
    Seams s = Seams::current();
    s.facts = std::make_shared<FixedFacts>(version, appleSilicon, QStringLiteral("Europe/Berlin"));
    // The poll loop sleeps for hours: only the checks ask for the container's state.
    s.clock = std::make_shared<ScaledClock>(0.0001);
    Seams::install(s);
}

// Keeps the order of the rows, so a comparison with the result also pins the positions that the
// tests use as indexes.
QStringList ids(const QList<CheckRow> &rows)
{
    QStringList list;
    for (const CheckRow &r : rows)
        list << r.id;
    return list;
}

} // namespace

// A macro and not a function, because QSKIP returns from the function it stands in; inside a
// helper it would leave only the helper and the test would go on. The do/while makes it a single
// statement.
#define NEEDS_REAL_PEERS()                                                                         \
    do {                                                                                           \
        if (!m_peers.isEmpty())                                                                    \
            QSKIP(qPrintable(m_peers));                                                            \
    } while (false)

class TestSystemChecks : public QObject {
    Q_OBJECT
public:
    // Takes the reason why there is no private namespace. An empty text means that there is one
    // and the tests with real ports can run.
    explicit TestSystemChecks(QString noNamespace)
        : m_peers(std::move(noNamespace))
    { }

private slots:
    // Only notes the reason instead of skipping here: a QSKIP in initTestCase would skip the whole
    // class, and rows() needs neither lsof nor a namespace. A missing namespace is the first
    // reason and is not overwritten.
    void initTestCase()
    {
        if (m_peers.isEmpty() && !QFileInfo(QStringLiteral("/usr/bin/lsof")).isExecutable())
            m_peers = QStringLiteral("no /usr/bin/lsof (Debian package lsof)");
    }

    // The rule functions are called while the table is built, so each line holds a finished row
    // beside the row written out by hand.
    void rows_data()
    {
        QTest::addColumn<CheckRow>("row");
        QTest::addColumn<CheckRow>("expected");
        using namespace SystemChecks;

        QTest::newRow("Apple silicon")
            << cpuRow(true)
            << CheckRow{"cpu", "Apple silicon", S::ok, "This is an Apple silicon Mac."};
        QTest::newRow("Intel") << cpuRow(false)
                               << CheckRow{"cpu", "Apple silicon", S::warning,
                                           "This looks like an Intel Mac. Pi-hole also has an "
                                           "Intel image, but this wizard was designed for Apple "
                                           "silicon."};
        // 13.0 is the lowest version that passes; the other side of the limit is 12.7.4 below.
        QTest::newRow("macOS 13.0")
            << osRow(QVersionNumber(13, 0))
            << CheckRow{"os", "macOS version", S::ok, "macOS 13.0 is supported."};
        QTest::newRow("macOS 14.5.1: no patch number")
            << osRow(QVersionNumber(14, 5, 1))
            << CheckRow{"os", "macOS version", S::ok, "macOS 14.5 is supported."};
        QTest::newRow("macOS 12.7.4")
            << osRow(QVersionNumber(12, 7, 4))
            << CheckRow{"os", "macOS version", S::failed, "macOS 12.7" + tooOld};
        // Homebrew being there is enough, even with both tools missing.
        QTest::newRow("brew found")
            << brewRow(true, false, false) << CheckRow{"brew", "Homebrew", S::ok, "Found."};
        // The arguments say whether Homebrew, docker and colima were found, in that order: (false,
        // true, true) lacks only Homebrew and gives a warning, while (false, true, false) also
        // lacks colima and fails.
        QTest::newRow("brew missing, not needed")
            << brewRow(false, true, true)
            << CheckRow{"brew", "Homebrew", S::warning,
                        "Not found, but you do not need it right now."};
        // One missing tool is enough for the failure, and the text is the same whichever it is.
        const CheckRow brewNeeded{"brew", "Homebrew", S::failed,
                                  "Not found. It is needed to install Colima and Docker (the "
                                  "wizard never installs Homebrew for you)."};
        QTest::newRow("brew missing, colima missing") << brewRow(false, true, false) << brewNeeded;
        QTest::newRow("brew missing, docker missing") << brewRow(false, false, true) << brewNeeded;
        QTest::newRow("docker found")
            << toolRow("docker", true, QString("/opt/homebrew/bin/docker"))
            << CheckRow{"docker", "docker", S::ok, "/opt/homebrew/bin/docker"};
        // Without a path the detail falls back to a plain word, so the row is never left blank.
        QTest::newRow("docker found, no path") << toolRow("docker", true, std::nullopt)
                                               << CheckRow{"docker", "docker", S::ok, "Found."};
        QTest::newRow("colima missing") << toolRow("colima", false, std::nullopt)
                                        << CheckRow{"colima", "colima", S::failed, installable};
        // The second argument says that the container runs. It outranks the reports: a port in use
        // is then the wanted state.
        QTest::newRow("container runs, ports taken")
            << portsRow(8080, true, {report(PortProbe::inUse)})
            << CheckRow{"ports", "Ports 53 and 8080", S::ok, asExpected};
        // The title follows the web port that was passed in, here 8085, while 53 is fixed.
        QTest::newRow("all free") << portsRow(8085, false,
                                              {report(PortProbe::free), report(PortProbe::free),
                                               report(PortProbe::free)})
                                  << CheckRow{"ports", "Ports 53 and 8085", S::ok, "All free."};
        // Shared by the denied and the failed probe: in both cases the port's state is unknown,
        // which is a warning and not a failure.
        const QString notEvery = "macOS did not let this app test every port without "
                                 "administrator rights. The real test happens when Pi-hole "
                                 "starts.";
        // One port that could not be tested is enough to lose "All free.", though the other one is
        // free.
        QTest::newRow("denied") << portsRow(8080, false,
                                            {report(PortProbe::free), report(PortProbe::denied)})
                                << CheckRow{"ports", "Ports 53 and 8080", S::warning, notEvery};
        QTest::newRow("probe failed")
            << portsRow(8080, false, {report(PortProbe::failed)})
            << CheckRow{"ports", "Ports 53 and 8080", S::warning, notEvery};
        // The port in use stands second in the list, so a rule that looked at the first report
        // alone would give a warning here and be caught.
        QTest::newRow("in use wins over denied")
            << portsRow(8080, false, {report(PortProbe::denied), report(PortProbe::inUse)})
            << CheckRow{"ports", "Ports 53 and 8080", S::failed, inUse};
    }
    void rows()
    {
        // Compared field by field, so that a failure names the field and shows both values.
        QFETCH(CheckRow, row);
        QFETCH(CheckRow, expected);
        QCOMPARE(row.id, expected.id);
        QCOMPARE(row.title, expected.title);
        QCOMPARE(row.state, expected.state);
        QCOMPARE(row.detail, expected.detail);
    }

    // The facts come from the seam; 53 over UDP and the web port are really taken.
    void takenPortsAndTheirHolders()
    {
        NEEDS_REAL_PEERS();
        TestSeams seams;
        useFacts(QVersionNumber(12, 6, 1), false);
        // The engine answers but knows no container. That makes the state "missing", and the ports
        // are really probed.
        useDocker(seams, {});
        linkRealTool(seams.fake, lsofPath, QStringLiteral("/usr/bin/lsof"));
        // Port 53 over TCP is left free on purpose, so the reports must tell the two protocols of
        // one port number apart.
        const Held dns(53, true), web(8080, false);
        QVERIFY(dns.ok() && web.ok());

        AppModel model;
        waitTask(model.ready());
        // Installed after start-up: the checks survey the tools again.
        seams.fake.addTool(QStringLiteral("/opt/homebrew/bin/colima"));
        waitTask(model.checks()->runSystemChecks());

        const QList<CheckRow> rows = model.checks()->systemChecks();
        // The indexes below rest on this order, so it is checked first.
        QCOMPARE(ids(rows), (QStringList{"cpu", "os", "brew", "docker", "colima", "ports"}));
        QCOMPARE(rows[0].state, S::warning);
        QCOMPARE(rows[1].detail, "macOS 12.6" + tooOld);
        QCOMPARE(rows[2].state, S::warning); // both tools are there: Homebrew is not needed
        QCOMPARE(rows[3].detail, seams.fake.path(dockerPath));
        QCOMPARE(rows[4].detail, seams.fake.path(QStringLiteral("/opt/homebrew/bin/colima")));
        QCOMPARE(rows[5].title, QStringLiteral("Ports 53 and 8080"));
        QCOMPARE(rows[5].state, S::failed);
        QCOMPARE(rows[5].detail, inUse);
        QCOMPARE(model.status()->containerState(), ContainerState::missing());

        const QList<PortReport> reports = model.checks()->portReports();
        QCOMPARE(reports.size(), 3);
        // The sockets belong to this process, so lsof has to name its number. The spaces on both
        // sides keep a part of a longer number from matching: " 42 " is not found in " 420 ".
        const QString me = QStringLiteral(" %1 ").arg(::getpid());
        for (const PortReport &r : reports) {
            // Of the three reports only "53t" stands for a port that nobody holds.
            const bool taken = r.id != QLatin1String("53t");
            QCOMPARE(r.probe, taken ? PortProbe::inUse : PortProbe::free);
            // The holder is asked for only where the port is taken; the message shows the text
            // that lsof led to.
            QVERIFY2(!taken || r.holder.contains(me), qPrintable(r.id + ": " + r.holder));
        }
        QVERIFY(model.busy().isEmpty());
    }

    void runningContainerSkipsThePortProbe()
    {
        NEEDS_REAL_PEERS();
        TestSeams seams;
        useFacts(QVersionNumber(14, 5), true);
        // State and health, split by a bar: this must come back as running("healthy") at the end
        // of the test.
        useDocker(seams, QStringLiteral("running|healthy"));
        // The fake lsof is there to count its calls; none may come.
        seams.fake.addTool(lsofPath);
        // With 53 really taken, a probe that ran after all would leave a report and turn the row
        // to failed.
        const Held dns(53, true);
        QVERIFY(dns.ok());

        AppModel model;
        waitTask(model.ready());
        // An old report is planted so that the empty list below shows the run clearing it, not
        // just a list that was never filled.
        model.checks()->setPortReports({report(PortProbe::inUse)});
        waitTask(model.checks()->runSystemChecks());
        QCOMPARE(model.checks()->portReports(), QList<PortReport>{});
        // value() gives a default row when the list is too short, so a missing row fails the
        // comparisons instead of ending the program.
        const CheckRow ports = model.checks()->systemChecks().value(5);
        QCOMPARE(ports.state, S::ok);
        QCOMPARE(ports.detail, asExpected);
        QCOMPARE(seams.fake.calls(lsofPath), QList<QStringList>{});
        QCOMPARE(model.status()->containerState(),
                 ContainerState::running(QStringLiteral("healthy")));
    }

    // A survey after the check (the one at an install's end) brings the Homebrew, docker and
    // colima rows up to date, and with them the step's mark; the other rows stay as checked.
    void toolRowsFollowTheSurvey_data()
    {
        QTest::addColumn<bool>("brew");
        QTest::addColumn<CheckRow>("brewBefore");
        QTest::addColumn<CheckRow>("brewAfter");
        const CheckRow found{"brew", "Homebrew", S::ok, "Found."};
        QTest::newRow("installed with Homebrew") << true << found << found;
        // Before the survey neither tool is there, so the missing Homebrew is a failure.
        // Afterwards both are there and the same missing Homebrew is only a warning.
        QTest::newRow("installed without Homebrew")
            << false << SystemChecks::brewRow(false, false, false)
            << SystemChecks::brewRow(false, true, true);
    }
    void toolRowsFollowTheSurvey()
    {
        QFETCH(bool, brew);
        QFETCH(CheckRow, brewBefore);
        QFETCH(CheckRow, brewAfter);
        NEEDS_REAL_PEERS();
        TestSeams seams;
        useFacts(QVersionNumber(14, 5), true);
        seams.fake.addTool(lsofPath);
        if (brew)
            seams.fake.addTool(QStringLiteral("/opt/homebrew/bin/brew"));
        AppModel model;
        waitTask(model.ready());
        waitTask(model.checks()->runSystemChecks());
        const QList<CheckRow> before = model.checks()->systemChecks();
        QCOMPARE(before.value(2), brewBefore);
        QCOMPARE(before.value(3).detail, installable);
        QCOMPARE(before.value(4).detail, installable);
        // The failed docker and colima rows hold the step open; what changes the answer below is
        // the survey alone, not a second check.
        QVERIFY(!model.wizard()->isStepDone(1));

        useDocker(seams, {});
        const QString colima = QStringLiteral("/opt/homebrew/bin/colima");
        seams.fake.addTool(colima);
        waitTask(model.checks()->refreshTools());
        const QList<CheckRow> after = model.checks()->systemChecks();
        QCOMPARE(after.size(), 6);
        QCOMPARE(after.value(2), brewAfter);
        QCOMPARE(after.value(3),
                 (CheckRow{"docker", "docker", S::ok, seams.fake.path(dockerPath)}));
        QCOMPARE(after.value(4), (CheckRow{"colima", "colima", S::ok, seams.fake.path(colima)}));
        // Mac type, macOS version and ports: a survey of tools learns nothing new about these.
        for (const int kept : {0, 1, 5})
            QCOMPARE(after.value(kept), before.value(kept));
        // Holds for both lines of the table, so a Homebrew row that is only a warning does not
        // keep the step from being done.
        QVERIFY(model.wizard()->isStepDone(1));

        // Before any check there are no rows to follow.
        AppModel fresh;
        // Docker and colima are found in this model too, yet the survey must not make up rows for
        // a check that was never run.
        waitTask(fresh.ready());
        waitTask(fresh.checks()->refreshTools());
        QCOMPARE(fresh.checks()->systemChecks(), QList<CheckRow>{});
    }

    // While the checks run, the old rows stay and a second run does nothing; the key goes
    // whatever the probes said.
    void busyWhileChecking()
    {
        NEEDS_REAL_PEERS();
        TestSeams seams;
        useFacts(QVersionNumber(14, 5), true);
        useDocker(seams, {}, 1); // the engine does not answer
        AppModel model;
        waitTask(model.ready());
        waitTask(model.checks()->runSystemChecks());
        // The run could not reach the engine, and still its key is gone.
        QVERIFY(model.busy().isEmpty());
        QCOMPARE(model.status()->containerState(), ContainerState::dockerDown());
        const QList<CheckRow> before = model.checks()->systemChecks();
        QCOMPARE(before.size(), 6);

        // Each docker call now takes 0.3 seconds, which keeps the run open. The engine answers
        // this time, so the state goes from dockerDown to missing, and that change is what sends
        // the signal used below.
        useDocker(seams, {}, 0, 0.3);
        useFacts(QVersionNumber(12, 0), false);
        // The run's own survey finds colima; its row waits for the run's end like the others.
        seams.fake.addTool(QStringLiteral("/opt/homebrew/bin/colima"));
        // The container's state comes in while the ports are still to be probed.
        std::optional<QList<CheckRow>> rowsMeanwhile;
        connect(model.status(), &StatusArea::containerStateChanged, this,
                [&] { rowsMeanwhile = model.checks()->systemChecks(); });
        // The rows come first, then the key goes.
        std::optional<bool> busyWithNewRows;
        connect(model.checks(), &ChecksArea::systemChecksChanged, this,
                [&] { busyWithNewRows = model.busy().contains(QStringLiteral("checks")); });
        // The log of the fake also holds the calls of the earlier run, so only differences are
        // compared.
        const qsizetype callsBefore = seams.fake.calls(dockerPath).size();
        // The coroutine starts at once and runs to its first wait, so the key is already set when
        // the next line looks, before the event loop has turned.
        QCoro::Task<> first = model.checks()->runSystemChecks();
        QCOMPARE(model.busy(), QSet<QString>{QStringLiteral("checks")});
        // The second ends at once and starts nothing. (The fakes write down their calls when
        // they run, so only once the first has ended do the counts hold still.)
        QCoro::Task<> second = model.checks()->runSystemChecks();
        QVERIFY(second.isReady());

        waitTask(first);
        const qsizetype callsOfBoth = seams.fake.calls(dockerPath).size() - callsBefore;
        // Compared as optionals: a signal that never came leaves the value empty and fails the
        // test too.
        QCOMPARE(rowsMeanwhile, std::optional(before));
        QCOMPARE(busyWithNewRows, std::optional(true));
        QVERIFY(model.busy().isEmpty());
        // The new facts and the new colima came in with the run's end: the Mac is now an Intel one
        // and colima is found.
        QCOMPARE(model.checks()->systemChecks().value(0).state, S::warning);
        QCOMPARE(model.checks()->systemChecks().value(4).state, S::ok);
        QCOMPARE(model.status()->containerState(), ContainerState::missing());

        // A run on its own gives the measure: had the second call above started anything,
        // callsOfBoth would be larger than this count. The check that it is above 0 keeps two
        // empty logs from passing as equal.
        const qsizetype callsBeforeAlone = seams.fake.calls(dockerPath).size();
        waitTask(model.checks()->runSystemChecks());
        QVERIFY(callsOfBoth > 0);
        QCOMPARE(callsOfBoth, seams.fake.calls(dockerPath).size() - callsBeforeAlone);
    }

private:
    // Why the tests with real ports cannot run; empty when they can.
    QString m_peers;
};

HARBORLY_TEST_MAIN(QCoreApplication, TestSystemChecks, enterPrivateNetwork)

#include "test_systemchecks.moc"
