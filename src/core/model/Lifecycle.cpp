/*
 * Starts, stops and restarts the Pi-hole container and handles its log. A start goes straight to
 * finishStart when Docker works; otherwise Colima is started on the model's maintenance runner,
 * whose callback calls finishStart. Start, stop and restart put a failed command into the model's
 * notice and still refresh the status afterwards. Following the log runs on a separate runner, so
 * it can go on beside maintenance work.
 */
#include "model/Lifecycle.h"

#include "model/AppModel.h"
#include "model/Status.h"
#include "model/SystemChecks.h"

#include "commands/Files.h"
#include "commands/OperationRunner.h"
#include "commands/SleepWhileAlive.h"
#include "commands/Timeouts.h"
#include "container/ColimaManager.h"
#include "container/DockerCLI.h"
#include "container/PiholeProbes.h"
#include "platform/Seams.h"

#include <chrono>

using namespace std::chrono_literals;

namespace {

// Pi-hole's moment to open its ports after a start, before the status is looked at.
constexpr std::chrono::seconds startSettle{3};

const QString colimaTitle = QStringLiteral("Starting Colima");

} // namespace

LifecycleArea::LifecycleArea(AppModel *model)
    : ModelArea(model)
{ }

// When Colima has to be started, this operation ends as soon as the steps are handed to the
// runner; Pi-hole itself is started later, from the callback.
Operation LifecycleArea::startPiholeNow()
{
    const Alive alive = this->alive();
    // A warning the user closed may show again if the start does not help.
    model()->status()->setBannerDismissed(false);
    // The two questions below are answered from what this refresh finds, so it has to come first.
    co_await model()->checks()->refreshTools();
    if (!alive)
        co_return;
    if (model()->checks()->dockerWorks()) {
        co_await finishStart();
        co_return;
    }
    if (!model()->checks()->hasColima()) {
        model()->setNotice(QStringLiteral("Colima is not installed. Use step 3 of the wizard."));
        co_return;
    }
    // A runner already at work ignores this start, callback and all.
    model()->maintOp()->start(
        colimaTitle, ColimaManager::startSteps(), [this, alive](bool started) {
            // Called when the runner is done, possibly long after this coroutine has ended; the
            // captured handle tells whether the area may still be used.
            if (!alive)
                return;
            if (!started) {
                alive->setNotice(QStringLiteral("Colima did not start. See the log."));
                return;
            }
            // A plain callback cannot co_await, so the task is started here and goes on by itself.
            // finishStart makes its own checks after each wait.
            [[maybe_unused]] QCoro::Task<> task = finishStart();
        });
}

QCoro::Task<> LifecycleArea::finishStart()
{
    const Alive alive = this->alive();
    // Looked at again because Colima may have come up since startPiholeNow asked.
    co_await model()->checks()->refreshTools();
    if (!alive)
        co_return;
    const ContainerState state = co_await PiholeController::containerState();
    if (!alive)
        co_return;
    switch (state.kind()) {
    case ContainerState::Kind::stopped:
    // The start is tried even when Docker seems down: if it really is, the command fails and its
    // error becomes the notice.
    case ContainerState::Kind::dockerDown: {
        const CommandResult run =
            co_await DockerCLI::run(DockerCLI::Lines::startContainer(), Timeouts::containerStart);
        if (!alive)
            co_return;
        if (!run.succeeded())
            model()->setNotice(DockerCLI::friendlyError(run.combined()));
        break;
    }
    // Nothing to start, but the pause and the status refresh below still follow, as they do for a
    // missing container.
    case ContainerState::Kind::running:
        break;
    case ContainerState::Kind::missing:
        model()->setNotice(
            QStringLiteral("Pi-hole is not installed yet. Run step 4 of the wizard."));
        break;
    }
    co_await SleepWhileAlive::onClock(model(), startSettle);
    if (!alive)
        co_return;
    co_await model()->status()->refreshStatus(true);
}

Operation LifecycleArea::stopPihole()
{
    const Alive alive = this->alive();
    const CommandResult run =
        co_await DockerCLI::run(DockerCLI::Lines::stopContainer(), Timeouts::containerLifecycle);
    if (!alive)
        co_return;
    if (!run.succeeded())
        model()->setNotice(DockerCLI::friendlyError(run.combined()));
    // No settling pause as after a start: there are no ports to wait for.
    co_await model()->status()->refreshStatus(false);
}

Operation LifecycleArea::restartPihole()
{
    const Alive alive = this->alive();
    const CommandResult run =
        co_await DockerCLI::run(DockerCLI::Lines::restartContainer(), Timeouts::containerLifecycle);
    if (!alive)
        co_return;
    if (!run.succeeded())
        model()->setNotice(DockerCLI::friendlyError(run.combined()));
    // Also waited for after a failed restart, since the old container may still be there and the
    // refresh tells what really runs.
    co_await SleepWhileAlive::onClock(model(), startSettle);
    if (!alive)
        co_return;
    co_await model()->status()->refreshStatus(true);
}

Operation LifecycleArea::toggleStartStop()
{
    // Goes by the state the status area holds, without asking Docker first. If the container was
    // stopped elsewhere since, this sends another stop instead of a start.
    if (model()->status()->containerState().isRunning())
        co_await stopPihole();
    else
        co_await startPiholeNow();
}

Operation LifecycleArea::refreshLogText()
{
    const Alive alive = this->alive();
    const QString text = co_await PiholeController::logs(logSnapshotLines);
    if (!alive)
        co_return;
    setLogText(text);
}

QString LifecycleArea::logRefreshHint()
{
    // Number and command come from the same constant that refreshLogText uses, so the hint cannot
    // name another count than the one loaded.
    const QStringList command = QStringList(QString::fromLatin1(DockerCLI::programName)) +
        DockerCLI::Lines::logSnapshot(logSnapshotLines);
    return QStringLiteral("Press Refresh to load the last %1 lines (%2).")
        .arg(QString::number(logSnapshotLines), command.join(QLatin1Char(' ')));
}

void LifecycleArea::setFollowing(bool on)
{
    // Set before Docker is looked for and before the runner starts, so a follower that ends at
    // once finds the flag on and can turn it off.
    assignField(this, m_following, on, &LifecycleArea::followingChanged);
    if (!on) {
        // The follower's end turns following off (it is already).
        model()->followOp()->cancel();
        return;
    }
    const std::optional<QString> docker = DockerCLI::find();
    if (!docker) {
        // The flag was already turned on above; without this the switch would stay on with nothing
        // following.
        assignField(this, m_following, false, &LifecycleArea::followingChanged);
        return;
    }
    const QStringList args = DockerCLI::Lines::followLogs();
    const CommandStep follower{DockerCLI::Lines::stepLabel(args), *docker, args, {}, false};
    // While a follower runs, this start is ignored and that one goes on.
    const Alive alive = this->alive();
    model()->followOp()->start(
        QString::fromLatin1(DockerCLI::Lines::followTitle), {follower}, [this, alive](bool) {
            if (alive)
                assignField(this, m_following, false, &LifecycleArea::followingChanged);
        });
}

// The text is taken by value: it lives in the coroutine while the panel is open, and the file gets
// what was passed in, even if the pane is refreshed meanwhile.
Operation LifecycleArea::saveLogs(QString text)
{
    const Alive alive = this->alive();
    const std::shared_ptr<Alerts> alerts = Seams::current().alerts;
    alerts->bringToFront();
    // Made outside the co_await: g++ 12 cannot take a braced list inside one.
    FilePanelRequest panel;
    panel.kind = FilePanelRequest::Kind::plainText;
    panel.suggestedName = QStringLiteral("pihole-log.txt");
    const std::optional<QString> path = co_await alerts->savePanel(panel);
    // No path means no file was chosen, which is not a failure and gives no notice.
    if (!alive || !path)
        co_return;
    // A value returned here is the error; an empty optional means the file was written.
    if (const std::optional<QString> error = Files::writeAtomically(*path, text.toUtf8()))
        model()->setNotice(QStringLiteral("Could not save the log: ") + *error);
}
