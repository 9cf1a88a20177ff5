// Pictures of the Welcome, Checks, Install and Done screens in their main states, on a real
// model: screenshots/setup/ in the build folder.

#include "FakeEngine.h"
#include "SetupScenes.h"
#include "Shots.h"
#include "TaskWait.h"
#include "TestSeams.h"
#include "commands/OperationRunner.h"
#include "model/AppModel.h"
#include "model/DnsStep.h"
#include "model/Settings.h"
#include "model/SetupSteps.h"
#include "model/SystemChecks.h"

#include <QSignalSpy>

#include <memory>
#include <optional>

namespace {

// A Mac with the fake engine in the given state (none: no tools at all), and the model on it.
struct Setup {
    // The order matters: the engine and the clock are in place before the model is constructed, so
    // its startup work already meets the fakes. Without a tools state the engine stays empty.
    explicit Setup(std::optional<FakeEngineState> tools = std::nullopt)
    {
        if (tools)
            engine.emplace(seams.fake, *tools);
        // The current seams are copied, one field is changed and the whole set is installed again,
        // so the other replacements made by TestSeams stay in force.
        Seams s = Seams::current();
        s.clock = std::make_shared<ScaledClock>(0.0001); // the status loop sleeps
        Seams::install(s);
        model = std::make_unique<AppModel>();
        // Startup has to finish before a caller sets fields or shows a screen, or its late results
        // could mix with the state a picture needs.
        waitTask(model->ready());
        // With autostart off, a Colima start in these pictures comes from an explicit call, as in
        // installShots.
        model->settings()->setAutostartColima(false);
    }
    // Cancels an install that is still running and gives the model up to 20 seconds to become
    // idle. The model then goes before the engine it works on. A busy key set by hand counts as
    // work, so callers clear it first or this waits for the full limit.
    ~Setup()
    {
        model->installOp()->cancel();
        [[maybe_unused]] const bool idle = QTest::qWaitFor(
            [&] { return !model->installOp()->running() && model->busy().isEmpty(); }, 20000);
        model.reset();
        engine.reset();
    }

    // The scene holds a plain pointer to the model, so it must be destroyed before this object.
    // Callers get that by declaring the view after the Setup in the same block.
    std::unique_ptr<UiScene> show(const QString &type)
    {
        return std::make_unique<UiScene>(SetupScenes::screen(type),
                                         QVariantMap{{"model", QVariant::fromValue(model.get())}},
                                         QSize(screenWidth, 400));
    }
    // Both parts are needed: the busy keys and the install runner are separate, and either can be
    // active without the other.
    bool idle() const { return model->busy().isEmpty() && !model->installOp()->running(); }

    // Declared first and so destroyed last, because the engine is built on the fake root inside
    // it.
    TestSeams seams;
    std::optional<FakeEngine> engine;
    std::unique_ptr<AppModel> model;
};

// Builds the engine state from two switches. For example, tools(true, false) means the tools are
// there but the engine is stopped, the starting point for the failed Colima start.
FakeEngineState tools(bool installed, bool running)
{
    FakeEngineState state;
    state.installed = installed;
    state.engine = running ? QStringLiteral("running") : QStringLiteral("stopped");
    return state;
}

// This and the next text fill the two taken ports in the checks-failed picture: UDP 53 here, TCP
// 8080 below.
const QString dnsHolder =
    QStringLiteral("COMMAND   PID USER   FD   TYPE DEVICE SIZE/OFF NODE NAME\n"
                   "dnsmasq 4242 nobody    4u  IPv4  31337      0t0  UDP 127.0.0.1:53");
const QString webHolder =
    QStringLiteral("COMMAND   PID USER   FD   TYPE DEVICE SIZE/OFF NODE NAME\n"
                   "python3 5151 me       3u  IPv4  27182      0t0  TCP 127.0.0.1:8080 (LISTEN)");

void welcomeShots(Shots &shots)
{
    Setup mac;
    auto view = mac.show(QStringLiteral("WelcomeStepView"));
    shots.save(QStringLiteral("welcome"), *view);
    mac.model->setBusy({QStringLiteral("restoredns")});
    mac.model->dns()->setDnsMessage(QStringLiteral(
        "There is nothing to restore: no saved settings and no service points at Pi-hole."));
    shots.still(QStringLiteral("welcome-restoring"), *view);
    shots.save(QStringLiteral("welcome-restoring"), *view);
    // Clears the key set by hand above; the destructor of Setup waits until no key is busy.
    mac.model->setBusy({});
}

// The first block uses a fake engine and real checks. The second needs no engine, since its rows
// and port reports are written in by hand.
void checksShots(Shots &shots)
{
    {
        // Held before the screen comes: its own run of the checks then waits as a second one.
        Setup mac(tools(true, false));
        mac.model->setBusy({QStringLiteral("checks")});
        auto view = mac.show(QStringLiteral("ChecksStepView"));
        shots.still(QStringLiteral("checks-running"), *view);
        shots.save(QStringLiteral("checks-running"), *view);
        // Releases the hold, after which the checks are run explicitly. The view from the first
        // picture stays open and shows their results in the second.
        mac.model->setBusy({});
        mac.model->checks()->runSystemChecks();
        shots.wait(
            QStringLiteral("checks-after"), [&] { return mac.idle(); }, 20000);
        shots.save(QStringLiteral("checks-after"), *view);
    }
    // Homebrew missing, port 53 and the admin port taken.
    Setup mac;
    // The ports row must agree with the reports set below, where two of the three ports are in
    // use.
    mac.model->checks()->setSystemChecks(
        {{"cpu", "Apple silicon", CheckState::ok, "This is an Apple silicon Mac."},
         {"os", "macOS version", CheckState::ok, "macOS 14.5 is supported."},
         {"brew", "Homebrew", CheckState::failed,
          "Not found. It is needed to install Colima and Docker (the wizard never installs "
          "Homebrew for you)."},
         {"docker", "docker", CheckState::failed, "Not found. Step 3 can install it."},
         {"colima", "colima", CheckState::failed, "Not found. Step 3 can install it."},
         {"ports", "Ports 53 and 8080", CheckState::failed,
          "At least one port is already in use. Details are below."}});
    mac.model->checks()->setPortReports(
        {PortReport{"53u", "UDP 53 on 127.0.0.1", 53, true, PortProbe::inUse, dnsHolder},
         PortReport{"53t", "TCP 53 on 127.0.0.1", 53, false, PortProbe::free, QString()},
         PortReport{"web", "TCP 8080 on 127.0.0.1", 8080, false, PortProbe::inUse, webHolder}});
    auto view = mac.show(QStringLiteral("ChecksStepView"));
    shots.save(QStringLiteral("checks-failed"), *view);
}

// Each block has its own Setup, whose destructor ends all work before the next block installs new
// seams.
void installShots(Shots &shots)
{
    {
        Setup mac;
        auto view = mac.show(QStringLiteral("InstallStepView"));
        // Waiting for idle is enough here: there is no engine, so no tool is expected to turn up.
        shots.wait(QStringLiteral("install-no-brew"), [&] { return mac.idle(); });
        shots.save(QStringLiteral("install-no-brew"), *view);
    }
    {
        Setup mac(tools(false, false));
        auto view = mac.show(QStringLiteral("InstallStepView"));
        shots.wait(QStringLiteral("install-brew-only"),
                   [&] { return mac.idle() && mac.model->checks()->hasBrew(); });
        shots.save(QStringLiteral("install-brew-only"), *view);

        // A download that takes its time, as Homebrew's does.
        mac.seams.fake.addScript(
            QStringLiteral("/usr/local/bin/slow-brew"),
            QStringLiteral("echo '==> Fetching downloads for: colima and docker'; "
                           "echo '==> Downloading https://ghcr.io/v2/homebrew/core/lima/"
                           "manifests/1.0.3'; echo '==> Pouring lima--1.0.3.arm64_sonoma."
                           "bottle.tar.gz'; exec sleep 30"));
        CommandStep step;
        step.label = QStringLiteral("brew install colima docker");
        // The runner executes the slow script, while the label carries the brew command that
        // belongs in the picture.
        step.exe = mac.seams.fake.path(QStringLiteral("/usr/local/bin/slow-brew"));
        mac.model->installOp()->start(QStringLiteral("Installing Colima and Docker"), {step});
        shots.wait(QStringLiteral("install-running"),
                   [&] { return mac.model->installOp()->received() >= 4; });
        shots.stillWithLog(QStringLiteral("install-running"), *view, *mac.model->installOp());
        shots.save(QStringLiteral("install-running"), *view);
        // The script would sleep for 30 seconds, so it is stopped here and its end is awaited
        // before the block closes.
        mac.model->installOp()->cancel();
        shots.wait(QStringLiteral("install-running"),
                   [&] { return !mac.model->installOp()->running(); });
    }
    {
        // Colima's start fails.
        FakeEngineState state = tools(true, false);
        // Set before Setup is built, because the constructor hands the state to the engine.
        state.scenario.colimaStartFails = true;
        Setup mac(state);
        auto view = mac.show(QStringLiteral("InstallStepView"));
        shots.wait(QStringLiteral("install-failed"),
                   [&] { return mac.idle() && mac.model->checks()->hasColima(); });
        mac.model->setup()->startColimaOnly();
        // The start must be over before the Docker test begins, or the two would overlap. It gets
        // 30 seconds, and the test then runs against an engine that did not come up.
        shots.wait(
            QStringLiteral("install-failed"), [&] { return mac.idle(); }, 30000);
        mac.model->setup()->testDocker();
        shots.wait(QStringLiteral("install-failed"), [&] { return mac.idle(); });
        shots.save(QStringLiteral("install-failed"), *view);
    }
    {
        Setup mac(tools(true, true));
        auto view = mac.show(QStringLiteral("InstallStepView"));
        // The Docker state must be known as working before the test starts; idle alone could be
        // true too early.
        shots.wait(QStringLiteral("install-done"),
                   [&] { return mac.idle() && mac.model->checks()->dockerWorks(); });
        mac.model->setup()->testDocker();
        shots.wait(QStringLiteral("install-done"), [&] { return mac.idle(); });
        shots.save(QStringLiteral("install-done"), *view);
    }
}

// The first block shows the screen with no outcomes and then changes the model under the open
// view. The loop fills in all its outcomes before the view is made.
void doneShots(Shots &shots)
{
    {
        Setup mac;
        auto view = mac.show(QStringLiteral("DoneStepView"));
        shots.save(QStringLiteral("done-untested"), *view);
        mac.model->recordOutcome(QStringLiteral("docker"), true,
                                 QStringLiteral("docker info works"));
        // With Docker passed and this one failed, the remaining tests have no outcome, so the
        // picture mixes all three states.
        mac.model->recordOutcome(
            QStringLiteral("pihole"), false,
            QStringLiteral("The admin page did not answer on port 8080: Pi-hole's web API could "
                           "not be reached."));
        mac.model->setAdminPassword(QStringLiteral("Harbor-test.1"));
        shots.save(QStringLiteral("done-failed"), *view);
    }
    for (const bool piholeOnly : {true, false}) {
        Setup mac;
        ResolverReport report;
        report.defaultServers = piholeOnly
            ? QStringList{QStringLiteral("127.0.0.1")}
            : QStringList{QStringLiteral("127.0.0.1"), QStringLiteral("1.1.1.1")};
        report.firstIsPihole = true;
        mac.model->dns()->setResolverReport(report);
        mac.model->recordOutcome(QStringLiteral("docker"), true,
                                 QStringLiteral("docker info works"));
        mac.model->recordOutcome(QStringLiteral("pihole"), true,
                                 QStringLiteral("Container healthy, admin page and DNS answer."));
        mac.model->recordOutcome(QStringLiteral("blocking"), true,
                                 QStringLiteral("doubleclick.net is blocked; example.com "
                                                "resolves."));
        mac.model->recordOutcome(QStringLiteral("system"), true,
                                 QStringLiteral("3 of 3 test lookups through the system resolver "
                                                "showed up in Pi-hole's log."));
        mac.model->setAdminPassword(QStringLiteral("Harbor-test.1"));
        auto view = mac.show(QStringLiteral("DoneStepView"));
        shots.save(piholeOnly ? QStringLiteral("done-success-pihole-only")
                              : QStringLiteral("done-success"),
                   *view);
    }
}

} // namespace

// The groups follow the wizard's order, but none depends on another, since each creates its own
// Setup.
void setupScreenShots(Shots &shots)
{
    welcomeShots(shots);
    checksShots(shots);
    installShots(shots);
    doneShots(shots);
}
