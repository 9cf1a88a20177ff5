// The Pi-hole and blocking screens in their main states, at the width of the smallest window.

#include "PiholeScenes.h"
#include "Shots.h"
#include "TestSeams.h"
#include "commands/OperationRunner.h"
#include "model/AppModel.h"
#include "model/PiholeTests.h"
#include "model/SetupSteps.h"
#include "model/SystemChecks.h"

#include <QSignalSpy>

#include <functional>

namespace {

// A shell fragment that prints seven lines: one for the pull, four for the layers, the digest and
// the status. It ends with a semicolon and a space so that callers can append more commands. Run
// alone it exits with 0, since its last command is an echo. The pihole-starting case waits for the
// final line by its first word, so keep Status last.
const QString pulls =
    QStringLiteral("echo '2026.09.0: Pulling from pihole/pihole'; "
                   "for layer in 3f4ca61aafcd 8f2b0b1a5e3c 1c9e0f0d7a44 b0e9d8c7a6f5; do "
                   "echo \"$layer: Pull complete\"; done; echo 'Digest: sha256:9c1e5f0b7a'; "
                   "echo 'Status: Downloaded newer image for pihole/pihole:2026.09.0'; ");

// Runs `script` in the model's start runner under `title`; waits for its end unless it sleeps.
void runStart(TestSeams &seams, AppModel &model, const QString &title, const QString &script,
              const QString &label = QStringLiteral("docker compose up -d"))
{
    // The script always goes to the same path in the fake root, and the step runs it from there.
    // After start() this returns without waiting: callers that need the end call waitEnd, and
    // those with a sleeping script wait for its output instead.
    seams.fake.addScript(QStringLiteral("/usr/local/bin/job"), script);
    CommandStep step;
    // The label is independent of what is executed: the step carries the text of a docker or
    // colima command while the job script runs.
    step.label = label;
    step.exe = seams.fake.path(QStringLiteral("/usr/local/bin/job"));
    model.startOp()->start(title, {step});
}

// Returns true if the runner has ended, or false if it is still going after 10 seconds. The check
// comes first because a runner that has already ended sends no further finished signal, and the
// spy would then wait out the whole limit.
bool waitEnd(OperationRunner *runner)
{
    if (!runner->running())
        return true;
    QSignalSpy finished(runner, &OperationRunner::finished);
    return finished.wait(10000);
}

// The first two rows are fixed as passed; only the dig row varies. The order is container, web,
// dig, and the pihole-testing case replaces rows by index, so a new row must not go in front of
// them.
QList<CheckRow> piholeRows(CheckState dig, const QString &digDetail)
{
    return {{"container", "Container running and healthy", CheckState::ok, "Running and healthy."},
            {"web", "Admin page answers on 127.0.0.1:8080", CheckState::ok,
             "http://127.0.0.1:8080/admin answered."},
            {"dig", "dig @127.0.0.1 example.com returns an answer", dig, digDetail}};
}

// Used alone as the note of one result and as the second half of another in blockingShots.
const QString noneBlocked =
    QStringLiteral("None of the test domains was blocked. The block lists are downloaded on the "
                   "first start, which takes about a minute. Press Test again soon.");

// The result of a successful test. It fills blockedDomain and blockedKind, which the two
// unsuccessful results in blockingShots leave unset, and it sets no note.
BlockingTestResult passed()
{
    BlockingTestResult r;
    r.blockedDomain = QStringLiteral("doubleclick.net");
    r.blockedKind = QStringLiteral("answered 0.0.0.0 (nowhere)");
    r.allowedAnswer = QStringLiteral("93.184.215.14");
    r.queries = 1234;
    r.blockedToday = 56;
    return r;
}

// Each case changes the model after the view has been made, so the screen reacts to the changes as
// it would in use. What happens next depends on the start runner: a case may leave it running for
// the picture, and the loop then stops it.
void piholeShots(Shots &shots)
{
    // The function receives the seams as well as the model because some cases must add a script to
    // the fake root before they start it.
    struct Case {
        QString name;
        std::function<void(TestSeams &, AppModel &)> set;
    };
    // Three cases capture this by reference, so it has to stay in scope until the loop at the end
    // has run them.
    const QString tcpOnly = QStringLiteral(
        "No answer over UDP, but TCP works. UDP port 53 is probably not reaching the Mac.");
    // The first case does nothing: a new model on which setDockerWorks was not called is itself
    // the state to show.
    const QList<Case> cases{
        {QStringLiteral("pihole-docker-down"), [](TestSeams &, AppModel &) {}},
        {QStringLiteral("pihole-ready"),
         [](TestSeams &, AppModel &m) { m.checks()->setDockerWorks(true); }},
        {QStringLiteral("pihole-password-short"),
         [](TestSeams &, AppModel &m) {
             m.checks()->setDockerWorks(true);
             // Replaces the generated password that the loop puts in before each case.
             m.setup()->setPasswordInput(QStringLiteral("abc"));
         }},
        {QStringLiteral("pihole-port-taken"),
         [](TestSeams &, AppModel &m) {
             m.checks()->setDockerWorks(true);
             m.setup()->setStartMessage(
                 QStringLiteral("A port that Pi-hole needs is taken. See what holds it below."));
             const QString holder = QStringLiteral(
                 "COMMAND   PID USER   FD   TYPE DEVICE SIZE/OFF NODE NAME\n"
                 "dnsmasq 4242 nobody    4u  IPv4  31337      0t0  UDP 127.0.0.1:53");
             // Only UDP 53 is taken, and only that row carries a holder text. The TCP row for the
             // same port is free, which shows that the two protocols are reported separately.
             m.checks()->setPortReports(
                 {{"53u", "UDP 53 on 127.0.0.1", 53, true, PortProbe::inUse, holder},
                  {"53t", "TCP 53 on 127.0.0.1", 53, false, PortProbe::free, ""},
                  {"web", "TCP 8080 on 127.0.0.1", 8080, false, PortProbe::free, ""}});
         }},
        {QStringLiteral("pihole-starting"),
         [&](TestSeams &seams, AppModel &m) {
             m.checks()->setDockerWorks(true);
             // The exec lets sleep take over the shell's process, so cancelling does not leave a
             // separate child behind. The 30 seconds only have to outlast the wait and the
             // picture; the loop cancels the runner afterwards.
             runStart(seams, m, QStringLiteral("Starting Pi-hole"),
                      pulls + QStringLiteral("exec sleep 30"));
             shots.wait(QStringLiteral("pihole-starting"), [&] {
                 // Before any output arrives the tail is empty, and value(0) then gives an empty
                 // string instead of reading out of range, so the test is simply false.
                 return m.startOp()->tail(1).value(0).startsWith(QLatin1String("Status"));
             });
         }},
        {QStringLiteral("pihole-start-failed"),
         [](TestSeams &seams, AppModel &m) {
             m.checks()->setDockerWorks(true);
             runStart(seams, m, QStringLiteral("Starting Pi-hole"),
                      pulls +
                          QStringLiteral("echo 'Error response from daemon: driver failed "
                                         "programming external connectivity on endpoint "
                                         "pihole: Bind for 127.0.0.1:53 failed: port is "
                                         "already allocated' >&2; exit 1"));
             // Once the script has exited with 1 the runner is no longer running, so the loop
             // takes the branch without a live log.
             waitEnd(m.startOp());
         }},
        {QStringLiteral("pihole-testing"),
         [](TestSeams &seams, AppModel &m) {
             m.checks()->setDockerWorks(true);
             runStart(seams, m, QStringLiteral("Starting Pi-hole"), pulls);
             waitEnd(m.startOp());
             // The start has already ended here; the busy key alone marks the tests as under way.
             m.setBusy({QStringLiteral("pihole")});
             QList<CheckRow> rows = piholeRows(CheckState::unknown, "Waiting...");
             // piholeRows gives the first two rows as passed, so both are overwritten. The result
             // is one running row followed by two that wait, as when the checks go from top to
             // bottom.
             rows[0] = {"container", "Container running and healthy", CheckState::running,
                        "Checking..."};
             rows[1].state = CheckState::unknown;
             rows[1].detail = QStringLiteral("Waiting...");
             m.tests()->setPiholeChecks(rows);
         }},
        {QStringLiteral("pihole-tested"),
         [](TestSeams &seams, AppModel &m) {
             m.checks()->setDockerWorks(true);
             runStart(seams, m, QStringLiteral("Starting Pi-hole"), pulls);
             waitEnd(m.startOp());
             m.tests()->setPiholeChecks(piholeRows(CheckState::ok, "Answer: 93.184.215.14"));
         }},
        {QStringLiteral("pihole-udp-problem"),
         [&](TestSeams &seams, AppModel &m) {
             m.checks()->setDockerWorks(true);
             runStart(seams, m, QStringLiteral("Starting Pi-hole"), pulls);
             waitEnd(m.startOp());
             m.tests()->setPiholeChecks(piholeRows(CheckState::failed, tcpOnly));
             m.tests()->setUdpProblem(true);
             // This flag is what separates the case from pihole-udp-old-colima, which has the same
             // failed dig row and UDP problem but leaves the flag at its initial value.
             m.tests()->setGrpcFlagSupported(true);
         }},
        {QStringLiteral("pihole-udp-old-colima"),
         [&](TestSeams &, AppModel &m) {
             m.checks()->setDockerWorks(true);
             m.tests()->setPiholeChecks(piholeRows(CheckState::failed, tcpOnly));
             m.tests()->setUdpProblem(true);
         }},
        {QStringLiteral("pihole-udp-fixing"),
         [&](TestSeams &seams, AppModel &m) {
             m.checks()->setDockerWorks(true);
             m.tests()->setPiholeChecks(piholeRows(CheckState::failed, tcpOnly));
             m.tests()->setUdpProblem(true);
             m.tests()->setGrpcFlagSupported(true);
             // The restart goes through the same start runner under another title and label, so
             // the loop's running check and cancel cover it too.
             runStart(seams, m, QStringLiteral("Restarting Colima"),
                      QStringLiteral("echo 'INFO[0000] stopping colima'; echo 'INFO[0003] done'; "
                                     "echo 'INFO[0004] starting colima'; exec sleep 30"),
                      QStringLiteral("colima stop"));
             shots.wait(QStringLiteral("pihole-udp-fixing"),
                        [&] { return m.startOp()->received() >= 4; });
         }},
    };
    for (const Case &c : cases) {
        TestSeams seams;
        AppModel model;
        // A generated password is the starting point of every case, so only pihole-password-short
        // shows a poor one.
        model.setup()->setPasswordInput(model.setup()->generatePassword());
        UiScene view(PiholeScenes::piholeScreen(), {{"model", QVariant::fromValue(&model)}},
                     QSize(screenWidth, 400));
        c.set(seams, model);
        // A case that leaves its script sleeping is still running here, and its runner is handed
        // over so that the log is taken into account too.
        if (model.startOp()->running())
            shots.stillWithLog(c.name, view, *model.startOp());
        else
            shots.still(c.name, view);
        shots.save(c.name, view);
        // A sleeping script would outlive the picture by up to 30 seconds. It is cancelled and
        // waited for before the model and the seams it uses are destroyed at the end of this pass.
        if (model.startOp()->running()) {
            model.startOp()->cancel();
            waitEnd(model.startOp());
        }
    }
}

// The stored result and the busy key vary independently: no result with busy is a first run, while
// an old result with busy is a repeated one.
void blockingShots(Shots &shots)
{
    BlockingTestResult none;
    none.allowedAnswer = QStringLiteral("93.184.215.14");
    none.queries = 20;
    none.blockedToday = 0;
    none.note = noneBlocked;
    // The counts are not set, because this result stands for statistics that could not be read.
    // Its note joins that reason to the usual text.
    BlockingTestResult silent;
    silent.allowedAnswer = QStringLiteral("no answer (timeout)");
    silent.note = QStringLiteral("Could not read the statistics: Pi-hole did not answer on "
                                 "127.0.0.1. ") +
        noneBlocked;
    struct Case {
        QString name;
        std::optional<BlockingTestResult> result;
        // The default lets the cases that are not busy leave this value out.
        bool busy = false;
    };
    const QList<Case> cases{
        {QStringLiteral("blocking-before"), std::nullopt},
        {QStringLiteral("blocking-first-run"), std::nullopt, true},
        {QStringLiteral("blocking-passed"), passed()},
        {QStringLiteral("blocking-again"), none, true},
        {QStringLiteral("blocking-none-blocked"), none},
        {QStringLiteral("blocking-pihole-silent"), silent},
    };
    for (const Case &c : cases) {
        TestSeams seams;
        AppModel model;
        // An empty optional is passed on as it is and means that no test has been run yet.
        model.tests()->setBlockingTest(c.result);
        if (c.busy)
            model.setBusy({QStringLiteral("blocking")});
        UiScene view(PiholeScenes::blockingScreen(), {{"model", QVariant::fromValue(&model)}},
                     QSize(screenWidth, 300));
        shots.still(c.name, view);
        shots.save(c.name, view);
    }
}

} // namespace

// Each group builds its own models, so the two calls share nothing but the Shots object.
void piholeScreenShots(Shots &shots)
{
    piholeShots(shots);
    blockingShots(shots);
}
