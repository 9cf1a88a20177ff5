// Renders the view components in their main states to PNG files, in the light and the dark
// palette, for people to look at: screenshots/components/<shot>-<light|dark>.png in the build
// folder. Nothing compares them.

#include "QmlTypes.h"
#include "RealPeers.h"
#include "Shots.h"
#include "TestSeams.h"
#include "UiScene.h"
#include "commands/OperationRunner.h"
#include "model/AppModel.h"
#include "model/SystemChecks.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

const QString detail =
    QStringLiteral("Port 53 is used by another program, so Pi-hole cannot answer DNS questions "
                   "until it stops; the panel below shows which one holds it.");

// Wraps `content` in a StepScaffold whose id is `screen`, which is how the content reaches the
// declared properties, as in `screen.runner` or `screen.model`. `properties` may be empty. The
// title goes between double quotes unchanged, so it must hold no double quote or backslash.
QString frame(const QString &title, const QString &properties, const QString &content)
{
    // One arg() call with three arguments fills the markers in a single pass, so a %1 inside the
    // content would stay as written; chained calls would replace it.
    return QStringLiteral("StepScaffold {\nid: screen\n%1\ntitle: \"%2\"\n%3\n}\n")
        .arg(properties, title, content);
}

// The fake `job` in the sandbox, run by `runner`, which calls every failure `summary`.
void startJob(TestSeams &seams, OperationRunner &runner, const QString &title,
              const QString &script)
{
    // The script has to exist before start() launches it.
    seams.fake.addScript(QStringLiteral("/usr/local/bin/job"), script);
    CommandStep step;
    // The step is labelled as a docker command, but the program that runs is the fake job.
    step.label = QStringLiteral("docker compose up -d");
    step.exe = seams.fake.path(QStringLiteral("/usr/local/bin/job"));
    runner.start(title, {step});
}

// Blocks, with the event loop turning, until the operation ends. True if it has ended or ends
// within 10 seconds, false on a timeout.
bool waitEnd(OperationRunner &runner)
{
    // An operation that ended earlier has already sent finished(); without this check the spy
    // would wait the full 10 seconds for a signal that does not come again.
    if (!runner.running())
        return true;
    QSignalSpy finished(&runner, &OperationRunner::finished);
    return finished.wait(10000);
}

// Prints six lines: four layers, the digest and the status. The trailing "; " lets a caller append
// the command that decides how the job ends; with nothing appended, the last echo ends it with
// exit code 0. The Status line comes last, so operationShots can take it as the sign that all the
// output has arrived.
const QString pullLines =
    QStringLiteral("for layer in 3f4ca61aafcd 8f2b0b1a5e3c 1c9e0f0d7a44 b0e9d8c7a6f5; do "
                   "echo \"$layer: Pull complete\"; done; echo 'Digest: sha256:9c1e5f0b7a'; "
                   "echo 'Status: Downloaded newer image for pihole/pihole:2026.09.0'; ");

// Draws the operation log running, finished, failed and cancelled. The snippet is the same
// throughout; the script's ending and the two flags of a case make the difference.
void operationShots(Shots &shots)
{
    const QString scene = frame(QStringLiteral("Start Pi-hole"),
                                QStringLiteral("required property OperationRunner runner"),
                                QStringLiteral("OperationLogView { op: screen.runner }"));
    // `cancel` stops the job once its output is in; `expand` opens the details after the end,
    // before the picture.
    struct Case {
        QString name;
        QString script;
        bool cancel = false;
        bool expand = false;
    };
    // `exec sleep 30` keeps a job running long enough to be pictured or cancelled. With exec the
    // sleep takes over the shell's own process, so there is no second process behind it to stop.
    const QList<Case> cases{
        {QStringLiteral("operation-running"), pullLines + QStringLiteral("exec sleep 30")},
        {QStringLiteral("operation-finished"), pullLines},
        {QStringLiteral("operation-failed"), pullLines + QStringLiteral("exit 1")},
        {QStringLiteral("operation-failed-details"), pullLines + QStringLiteral("exit 1"), false,
         true},
        {QStringLiteral("operation-cancelled"), pullLines + QStringLiteral("exec sleep 30"), true},
    };
    for (const Case &c : cases) {
        TestSeams seams;
        // The summary is the same whatever the failure was, so the failed shots do not depend on
        // what the script printed.
        OperationRunner runner([](const StepFailure &) {
            return QStringLiteral("Docker could not start the container: port 53 on 127.0.0.1 "
                                  "is already taken by another program. Stop it, then press "
                                  "Start Pi-hole again.");
        });
        // Declared after the runner, so it is destroyed first: the snippet holds a bare pointer to
        // the runner.
        UiScene view(scene, {{"runner", QVariant::fromValue(&runner)}}, QSize(screenWidth, 300));
        startJob(seams, runner, QStringLiteral("Starting Pi-hole"), c.script);
        // This picture has to be taken while the job still sleeps, so the case cancels only after
        // saving and skips the common path below, which saves after the end.
        if (c.name == QLatin1String("operation-running")) {
            // value(0) gives an empty string while the log has no lines, so the condition is
            // merely false until output arrives.
            shots.wait(c.name, [&] { return runner.tail(1).value(0).startsWith("Status"); });
            shots.stillWithLog(c.name, view, runner);
            shots.save(c.name, view);
            runner.cancel();
            waitEnd(runner);
            continue;
        }
        // Cancelling before the Status line came would leave a log of varying length in the
        // picture.
        if (c.cancel) {
            shots.wait(c.name, [&] { return runner.tail(1).value(0).startsWith("Status"); });
            runner.cancel();
        }
        // A cancelled job ends because of the cancel above, the others by running to the end of
        // their script.
        waitEnd(runner);
        if (c.expand)
            view.click(view.shownText(QStringLiteral("Show details")));
        shots.save(c.name, view);
    }
}

// Draws the log view with far more lines than fit, while the job is still running.
void longLogShot(Shots &shots)
{
    TestSeams seams;
    // The job is cancelled rather than left to fail, so no summary text is needed.
    OperationRunner runner([](const StepFailure &) { return QString(); });
    UiScene view(frame(QStringLiteral("Install Colima and Docker"),
                       QStringLiteral("required property OperationRunner runner"),
                       QStringLiteral("OperationLogView { op: screen.runner }")),
                 {{"runner", QVariant::fromValue(&runner)}}, QSize(screenWidth, 300));
    startJob(seams, runner, QStringLiteral("Installing Colima and Docker"),
             QStringLiteral("i=1; while [ $i -le 1200 ]; do echo \"==> Pouring layer $i of 1200 "
                            "(a long line that wraps at the pane's edge: "
                            "/opt/homebrew/Cellar/colima/0.8.1/bin/colima)\"; i=$((i+1)); "
                            "done; exec sleep 30"));
    // The script prints 1200 lines and the wait asks for 1201: the count takes in one line beyond
    // the script's own output. Changing the loop's limit means changing this number too.
    shots.wait(QStringLiteral("operation-long-log"), [&] { return runner.received() >= 1201; });
    shots.stillWithLog(QStringLiteral("operation-long-log"), view, runner);
    shots.save(QStringLiteral("operation-long-log"), view);
    // Ends the sleeping job while the runner and the sandbox still exist; both go at the end of
    // this function.
    runner.cancel();
    waitEnd(runner);
}

// Draws the parts that need no running job. The blocks keep the scenes apart: one window and its
// model are gone before the next is made.
void basicShots(Shots &shots)
{
    {
        UiScene view(frame(QStringLiteral("Test blocking"), {},
                           QStringLiteral("subtitle: \"The test looks up a tracker domain that "
                                          "Pi-hole's default list blocks, and a normal one. On "
                                          "the very first start Pi-hole downloads its block "
                                          "lists, which takes about a minute.\"\n"
                                          "TestButton { title: \"Test\"; action: () => {} }")),
                     {}, QSize(screenWidth, 300));
        shots.save(QStringLiteral("scaffold"), view);
    }
    {
        UiScene view(frame(QStringLiteral("Done"), {},
                           QStringLiteral("Label { text: \"No subtitle: this line comes 14 "
                                          "under the title.\" }")),
                     {}, QSize(screenWidth, 300));
        shots.save(QStringLiteral("scaffold-no-subtitle"), view);
    }
    {
        // Runs through the five check states and writes the icon's accessible name beside it, so
        // the picture also shows what a screen reader would say.
        UiScene view(frame(QStringLiteral("State icons"), {}, QStringLiteral(R"(
Repeater {
    model: [WizardTypes.CheckState.unknown, WizardTypes.CheckState.running,
            WizardTypes.CheckState.ok, WizardTypes.CheckState.warning,
            WizardTypes.CheckState.failed]
    RowLayout {
        required property int modelData
        spacing: 10
        StateIcon { id: icon; state: parent.modelData }
        Label { text: icon.Accessible.name }
    }
}
)")),
                     {}, QSize(screenWidth, 300));
        shots.save(QStringLiteral("state-icons"), view);
    }
    {
        // Declared before the model, so the sandbox outlives it.
        TestSeams seams;
        AppModel model;
        // Six rows cover the five states. `ok` comes twice, with a detail and with an empty one,
        // to show the row both ways.
        model.checks()->setSystemChecks(
            {{"cpu", "Apple silicon", CheckState::ok, "This Mac has an arm64 processor."},
             {"macos", "macOS 14.5", CheckState::ok, QString()},
             {"brew", "Homebrew", CheckState::running, "Looking for brew..."},
             {"ports", "Ports 53 and 8080", CheckState::warning, detail},
             {"docker", "Docker engine", CheckState::failed, "Docker is not running yet (step 3)."},
             {"colima", "Colima", CheckState::unknown, "Not checked yet."}});
        UiScene view(frame(QStringLiteral("Check this Mac"),
                           QStringLiteral("required property AppModel model"), QStringLiteral(R"(
Repeater {
    model: screen.model.checks.systemChecks
    CheckRowView { required property var modelData; row: modelData }
}
)")),
                     {{"model", QVariant::fromValue(&model)}}, QSize(screenWidth, 300));
        shots.save(QStringLiteral("check-rows"), view);
    }
    {
        // The same button idle and busy, for comparison.
        UiScene view(frame(QStringLiteral("Test buttons"), {}, QStringLiteral(R"(
TestButton { title: "Test"; action: () => {} }
TestButton { title: "Run tests again"; busy: true; action: () => {} }
)")),
                     {}, QSize(screenWidth, 300));
        shots.save(QStringLiteral("test-buttons"), view);
    }
}

// Draws the ports panel from reports written by hand, so the result does not hang on what uses
// ports 53 and 8080 on the machine. Only the listeners opened for `held` touch real ports.
void portShots(Shots &shots)
{
    const auto taken = [](const QString &id, int port, bool udp, const QString &holder) {
        const QString label = id == QLatin1String("web")
            ? QStringLiteral("TCP %1 on 127.0.0.1").arg(port)
            : QStringLiteral("%1 53 on 127.0.0.1").arg(udp ? "UDP" : "TCP");
        return PortReport{id, label, port, udp, PortProbe::inUse, holder};
    };
    // A free port has no holder, and its label is left empty here.
    const auto free = [](const QString &id, int port, bool udp) {
        return PortReport{id, QString(), port, udp, PortProbe::free, QString()};
    };
    // The holder texts follow the column layout of lsof.
    const QString dns =
        QStringLiteral("COMMAND   PID USER   FD   TYPE DEVICE SIZE/OFF NODE NAME\n"
                       "dnsmasq 4242 nobody    4u  IPv4  31337      0t0  UDP 127.0.0.1:53");
    const QString web = QStringLiteral(
        "COMMAND   PID USER   FD   TYPE DEVICE SIZE/OFF NODE NAME\n"
        "python3 5151 me       3u  IPv4  27182      0t0  TCP 127.0.0.1:8080 (LISTEN)");
    // `held` lists the loopback ports kept busy while the panel is shown.
    struct Case {
        QString name;
        QList<PortReport> reports;
        QList<int> held;
    };
    // The second case blocks 8081 and 8082, the third the whole run from 8081 to 8090, so the two
    // differ in which ports near 8080 are left to offer.
    const QList<Case> cases{
        {QStringLiteral("ports-53"),
         {taken("53u", 53, true, dns), taken("53t", 53, false, dns), free("web", 8080, false)},
         {}},
        {QStringLiteral("ports-web-offers"),
         {free("53u", 53, true), free("53t", 53, false), taken("web", 8080, false, web)},
         {8081, 8082}},
        {QStringLiteral("ports-web-none-free"),
         {taken("53u", 53, true, dns), free("53t", 53, false), taken("web", 8080, false, web)},
         {8081, 8082, 8083, 8084, 8085, 8086, 8087, 8088, 8089, 8090}},
    };
    for (const Case &c : cases) {
        // Held ports are only ours to take inside a private network.
        if (!c.held.isEmpty() && !shots.privateNetwork)
            continue;
        // Sockets stay open as long as this vector. Declared first in the pass, it is destroyed
        // after the view and the model, and the ports are released before the next case listens on
        // 8081 again. The pointers are needed because a QTcpServer can be neither copied nor
        // moved.
        std::vector<std::unique_ptr<QTcpServer>> held;
        for (const int port : c.held) {
            held.push_back(std::make_unique<QTcpServer>());
            held.back()->listen(QHostAddress::LocalHost, quint16(port));
        }
        TestSeams seams;
        AppModel model;
        model.checks()->setPortReports(c.reports);
        UiScene view(frame(QStringLiteral("Start Pi-hole"),
                           QStringLiteral("required property AppModel model"),
                           QStringLiteral("PortsPanel { model: screen.model }")),
                     {{"model", QVariant::fromValue(&model)}}, QSize(screenWidth, 300));
        shots.save(c.name, view);
    }
}

} // namespace

void componentShots(Shots &shots)
{
    basicShots(shots);
    operationShots(shots);
    longLogShot(shots);
    portShots(shots);
}

// Draws the areas once per palette, then lists the files written on stdout and the failures on
// stderr. Exits with 1 if the folder cannot be made or a shot failed.
int main(int argc, char **argv)
{
    // Runs before the application object exists. An empty result means the private network is in
    // place; otherwise it holds the reason, printed below.
    const QString noNamespace = PrivateNetwork::enter(argc, argv);
    // A QApplication: QtTest's key and mouse events take one when Widgets is linked.
    QApplication app(argc, argv);
    // Has to come before the first snippet loads, since snippets name types such as AppModel and
    // OperationRunner.
    registerQmlTypes();
    Shots shots;
    shots.root = QStringLiteral(HARBORLY_SCREENS_DIR);
    shots.privateNetwork = noNamespace.isEmpty();
    // mkpath() also succeeds when the folder is already there, so repeated runs are fine.
    if (!QDir().mkpath(shots.root)) {
        std::fprintf(stderr, "screens: cannot make %s\n", qPrintable(shots.root));
        return 1;
    }
    // Only a notice: missing the private network does not by itself change the exit code.
    if (!noNamespace.isEmpty())
        std::printf("screens: no private network (%s): the shots that need one are left out\n",
                    qPrintable(noNamespace));
    const QList<std::pair<QString, void (*)(Shots &)>> areas{
        {QStringLiteral("components"), componentShots},
        {QStringLiteral("setup"), setupScreenShots},
        {QStringLiteral("pihole"), piholeScreenShots},
        {QStringLiteral("dns"), dnsScreenShots},
        {QStringLiteral("window"), windowShots},
        {QStringLiteral("dashboard"), dashboardShots},
    };
    for (const bool dark : {false, true}) {
        // Set before any scene of this pass is made, because UiScene takes the application palette
        // as its default argument at construction.
        QGuiApplication::setPalette(dark ? darkPalette() : lightPalette());
        shots.appearance = dark ? QStringLiteral("dark") : QStringLiteral("light");
        for (const auto &[area, draw] : areas) {
            // Set before drawing, so that the shots are filed under the right area.
            shots.area = area;
            draw(shots);
        }
    }
    for (const QString &file : shots.written)
        std::printf("%s\n", qPrintable(file));
    for (const QString &failure : shots.failed)
        std::fprintf(stderr, "screens: failed: %s\n", qPrintable(failure));
    return shots.failed.isEmpty() ? 0 : 1;
}
