// The dashboard in its main states, and its log section opened while following.

#include "DashboardScenes.h"
#include "Shots.h"
#include "TaskWait.h"
#include "TestSeams.h"
#include "commands/OperationRunner.h"
#include "model/AppModel.h"
#include "model/Control.h"
#include "model/Lifecycle.h"
#include "model/Maintenance.h"
#include "model/Status.h"

#include <QTest>

#include <memory>

namespace {

// The main window's content at its smallest.
const QSize windowSize(860, 620);

// Answers `docker logs` with 18 query lines, stamped 20:39:11 to 20:39:28, and one status line,
// then sleeps so that following goes on. Other subcommands match no branch and end at once with no
// output and exit code 0.
const QString dockerScript =
    QStringLiteral("case \"$1\" in\n"
                   "  logs)\n"
                   "    for n in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18; do\n"
                   "      echo \"2026-12-18 20:39:$((10 + n)).123 UTC [213M] INFO: query[A] "
                   "host-$n.example.com from 127.0.0.1\"\n"
                   "    done\n"
                   "    echo '  [i] Pi-hole blocking is enabled'\n"
                   "    exec sleep 60 ;;\n"
                   "esac\n");

// A model that the poll loop leaves alone after its first pass, in the state a shot sets.
struct Dashboard {
    // Brings the model to the healthy state that the shots start from; a shot then changes only
    // what differs. The order matters: clock and docker script first, then the model, then its
    // values.
    Dashboard()
    {
        // Copies the seams in force, replaces the clock alone and installs the result, so the
        // other seams stay as they were.
        Seams s = Seams::current();
        s.clock = std::make_shared<ScaledClock>(0.0001);
        Seams::install(s);
        seams.fake.addScript(QStringLiteral("/opt/homebrew/bin/docker"), dockerScript);
        // Made here rather than in an initialiser, because a member initialiser would run before
        // the clock and the script are in place.
        model = std::make_unique<AppModel>();
        // The first pass must be over before the values are set, or it could overwrite them.
        waitTask(model->ready());
        model->status()->setStatusChecked(true);
        model->status()->setAnswering(true);
        model->status()->setUsedByMac(true);
        model->status()->setContainerState(ContainerState::running(QStringLiteral("healthy")));
        // The figures agree with one another: 2291 of 18342 is 12.49 percent.
        model->control()->setSummary(PiholeSummary{18342, 2291, 12.49});
        model->control()->setBlocking(PiholeBlocking{true, std::nullopt});
    }
    // Stops both operations and lets the event loop run up to 5 seconds until they have ended, so
    // that no job outlives the model or the sandbox. If neither is running, the wait ends at once.
    ~Dashboard()
    {
        model->followOp()->cancel();
        model->maintOp()->cancel();
        [[maybe_unused]] const bool ended = QTest::qWaitFor(
            [&] { return !model->followOp()->running() && !model->maintOp()->running(); }, 5000);
    }

    // Starts `script` directly on the maintenance operation, without the model's own update steps.
    // It returns while the job runs, so the caller has to wait for the state it wants to show.
    void runMaintenance(const QString &script)
    {
        seams.fake.addScript(QStringLiteral("/usr/local/bin/job"), script);
        CommandStep pull;
        pull.label = QStringLiteral("docker compose pull");
        pull.exe = seams.fake.path(QStringLiteral("/usr/local/bin/job"));
        model->maintOp()->start(QStringLiteral("Updating Pi-hole to 2026.10.0"), {pull});
    }

    // Hands out a bare pointer that stays owned here; a scene using it must be declared after its
    // Dashboard, so that it goes first.
    QVariantMap properties() { return {{"model", QVariant::fromValue(model.get())}}; }

    // Before `model` on purpose: members are destroyed in reverse order, so the sandbox outlives
    // the model.
    TestSeams seams;
    std::unique_ptr<AppModel> model;
};

// Prints four lines; the trailing "; " is there for the command that ends the script.
const QString pullLines =
    QStringLiteral("for layer in 3f4ca61aafcd 8f2b0b1a5e3c 1c9e0f0d7a44 b0e9d8c7a6f5; do "
                   "echo \"$layer: Pull complete\"; done; ");

// The disclosure arrows are drawn a frame after they are shown.
void save(Shots &shots, const QString &name, UiScene &scene)
{
    shots.still(name, scene);
    shots.save(name, scene);
}

} // namespace

// Draws one dashboard state per block, with a fresh model and window, so nothing set for one shot
// shows up in the next.
void dashboardShots(Shots &shots)
{
    {
        Dashboard d;
        UiScene scene(DashboardScenes::dashboard(), d.properties(), windowSize);
        save(shots, QStringLiteral("protecting"), scene);
    }
    {
        Dashboard d;
        // Blocking is off here and carries a second value, which the healthy state leaves empty.
        d.model->control()->setBlocking(PiholeBlocking{false, 241.0});
        d.model->maintenance()->setLatestTag(QStringLiteral("2026.10.0"));
        d.model->maintenance()->setUpdateMessage(
            QStringLiteral("Version 2026.10.0 is available (you have 2026.09.0)."));
        UiScene scene(DashboardScenes::dashboard(), d.properties(), windowSize);
        save(shots, QStringLiteral("paused-update-available"), scene);
    }
    {
        Dashboard d;
        d.model->status()->setAnswering(false);
        // Clears the figures set by the constructor; otherwise the picture would show statistics
        // beside a Pi-hole that does not answer.
        d.model->control()->setSummary(std::nullopt);
        d.model->control()->setBlocking(std::nullopt);
        d.model->status()->setContainerState(ContainerState::running(QStringLiteral("unhealthy")));
        d.model->control()->setApiMessage(QStringLiteral("Pi-hole's web API did not answer."));
        UiScene scene(DashboardScenes::dashboard(), d.properties(), windowSize);
        save(shots, QStringLiteral("not-answering"), scene);
    }
    {
        Dashboard d;
        // The rest stays healthy, so the message is seen together with the statistics.
        d.model->control()->setApiMessage(
            QStringLiteral("Pi-hole refused the password. Set it again in step 4 of the wizard."));
        UiScene scene(DashboardScenes::dashboard(), d.properties(), windowSize);
        save(shots, QStringLiteral("api-message"), scene);
    }
    {
        Dashboard d;
        d.model->status()->setAnswering(false);
        d.model->status()->setUsedByMac(false);
        d.model->control()->setSummary(std::nullopt);
        d.model->control()->setBlocking(std::nullopt);
        // Unlike in not-answering, the container itself is down, the Mac does not use Pi-hole and
        // there is no API message.
        d.model->status()->setContainerState(ContainerState::stopped(QStringLiteral("exited")));
        UiScene scene(DashboardScenes::dashboard(), d.properties(), windowSize);
        save(shots, QStringLiteral("stopped"), scene);
    }
    {
        Dashboard d;
        d.model->maintenance()->setLatestTag(QStringLiteral("2026.10.0"));
        UiScene scene(DashboardScenes::dashboard(), d.properties(), windowSize);
        d.runMaintenance(pullLines + QStringLiteral("exec sleep 60"));
        // Four layer lines plus the one line that the count holds beyond the script's output make
        // 5. The sleep then keeps the operation running for the picture.
        shots.wait(QStringLiteral("maintenance-running"),
                   [&] { return d.model->maintOp()->received() >= 5; });
        shots.stillWithLog(QStringLiteral("maintenance-running"), scene, *d.model->maintOp());
        save(shots, QStringLiteral("maintenance-running"), scene);
    }
    {
        Dashboard d;
        UiScene scene(DashboardScenes::dashboard(), d.properties(), windowSize);
        d.runMaintenance(pullLines +
                         QStringLiteral("echo 'Error response from daemon: manifest "
                                        "for pihole/pihole:2026.10.0 not found'; "
                                        "exit 1"));
        // Waits for the failed result, not for a line count, since the details can be opened only
        // once the failure is shown.
        shots.wait(QStringLiteral("maintenance-failed"),
                   [&] { return d.model->maintOp()->succeeded() == false; });
        // The job ran without the update steps that would set this text, so it is set by hand.
        d.model->maintenance()->setUpdateMessage(
            QStringLiteral("The update did not finish; the pinned version is back to "
                           "2026.09.0. Use Start/Restart if Pi-hole is not running."));
        // Missing details are recorded as a failure, which makes the program exit with 1; the
        // picture is still saved, to show what was there instead.
        if (!scene.error().isEmpty() || !scene.shownText(QStringLiteral("Show details")))
            shots.failed << QStringLiteral("dashboard/maintenance-failed: no details");
        else
            scene.click(scene.shownText(QStringLiteral("Show details")));
        save(shots, QStringLiteral("maintenance-failed"), scene);
    }
    {
        Dashboard d;
        UiScene scene(DashboardScenes::dashboard(), d.properties(), windowSize);
        // The section is opened without following, so no log lines are requested.
        if (QQuickItem *logs = scene.shownText(QStringLiteral("Logs")))
            scene.click(logs);
        save(shots, QStringLiteral("logs-empty"), scene);
    }
    {
        Dashboard d;
        UiScene scene(DashboardScenes::dashboard(), d.properties(), windowSize);
        if (QQuickItem *logs = scene.shownText(QStringLiteral("Logs")))
            scene.click(logs);
        // Turned on with the section already open; this starts the operation that runs the docker
        // script.
        d.model->lifecycle()->setFollowing(true);
        // 18 query lines, the status line and the one extra line in the count make 20, so the
        // picture holds the whole output.
        shots.wait(QStringLiteral("logs-following"),
                   [&] { return d.model->followOp()->received() >= 20; });
        shots.stillWithLog(QStringLiteral("logs-following"), scene, *d.model->followOp());
        save(shots, QStringLiteral("logs-following"), scene);
    }
}
