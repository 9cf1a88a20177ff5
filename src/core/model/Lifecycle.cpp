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

QCoro::Task<> AppModel::startPiholeNow()
{
    const Alive alive(this);
    // A warning the user closed may show again if the start does not help.
    m_status->setBannerDismissed(false);
    co_await m_checks->refreshTools();
    if (!alive)
        co_return;
    if (m_checks->dockerWorks()) {
        co_await finishStart();
        co_return;
    }
    if (!m_checks->hasColima()) {
        setNotice(QStringLiteral("Colima is not installed. Use step 3 of the wizard."));
        co_return;
    }
    // A runner already at work ignores this start, callback and all.
    m_maintOp->start(colimaTitle, ColimaManager::startSteps(), [alive](bool started) {
        if (!alive)
            return;
        if (!started) {
            alive->setNotice(QStringLiteral("Colima did not start. See the log."));
            return;
        }
        [[maybe_unused]] QCoro::Task<> task = alive->finishStart();
    });
}

QCoro::Task<> AppModel::finishStart()
{
    const Alive alive(this);
    co_await m_checks->refreshTools();
    if (!alive)
        co_return;
    const ContainerState state = co_await PiholeController::containerState();
    if (!alive)
        co_return;
    switch (state.kind()) {
    case ContainerState::Kind::stopped:
    case ContainerState::Kind::dockerDown: {
        const CommandResult run =
            co_await DockerCLI::run(DockerCLI::Lines::startContainer(), Timeouts::containerStart);
        if (!alive)
            co_return;
        if (!run.succeeded())
            setNotice(DockerCLI::friendlyError(run.combined()));
        break;
    }
    case ContainerState::Kind::running:
        break;
    case ContainerState::Kind::missing:
        setNotice(QStringLiteral("Pi-hole is not installed yet. Run step 4 of the wizard."));
        break;
    }
    co_await SleepWhileAlive::onClock(this, startSettle);
    if (!alive)
        co_return;
    co_await m_status->refreshStatus(true);
}

QCoro::Task<> AppModel::stopPihole()
{
    const Alive alive(this);
    const CommandResult run =
        co_await DockerCLI::run(DockerCLI::Lines::stopContainer(), Timeouts::containerLifecycle);
    if (!alive)
        co_return;
    if (!run.succeeded())
        setNotice(DockerCLI::friendlyError(run.combined()));
    co_await m_status->refreshStatus(false);
}

QCoro::Task<> AppModel::restartPihole()
{
    const Alive alive(this);
    const CommandResult run =
        co_await DockerCLI::run(DockerCLI::Lines::restartContainer(), Timeouts::containerLifecycle);
    if (!alive)
        co_return;
    if (!run.succeeded())
        setNotice(DockerCLI::friendlyError(run.combined()));
    co_await SleepWhileAlive::onClock(this, startSettle);
    if (!alive)
        co_return;
    co_await m_status->refreshStatus(true);
}

QCoro::Task<> AppModel::toggleStartStop()
{
    if (m_status->containerState().isRunning())
        co_await stopPihole();
    else
        co_await startPiholeNow();
}

void AppModel::launchStartPiholeNow() { [[maybe_unused]] QCoro::Task<> task = startPiholeNow(); }

void AppModel::launchStopPihole() { [[maybe_unused]] QCoro::Task<> task = stopPihole(); }

void AppModel::launchRestartPihole() { [[maybe_unused]] QCoro::Task<> task = restartPihole(); }

void AppModel::launchToggleStartStop() { [[maybe_unused]] QCoro::Task<> task = toggleStartStop(); }

QCoro::Task<> AppModel::refreshLogText()
{
    const Alive alive(this);
    const QString text = co_await PiholeController::logs(logSnapshotLines);
    if (!alive)
        co_return;
    setLogText(text);
}

void AppModel::launchRefreshLogText() { [[maybe_unused]] QCoro::Task<> task = refreshLogText(); }

QString AppModel::logRefreshHint()
{
    const QStringList command = QStringList(QString::fromLatin1(DockerCLI::programName)) +
        DockerCLI::Lines::logSnapshot(logSnapshotLines);
    return QStringLiteral("Press Refresh to load the last %1 lines (%2).")
        .arg(QString::number(logSnapshotLines), command.join(QLatin1Char(' ')));
}

void AppModel::setFollowing(bool on)
{
    assign(m_following, on, &AppModel::followingChanged);
    if (!on) {
        // The follower's end turns following off (it is already).
        m_followOp->cancel();
        return;
    }
    const std::optional<QString> docker = DockerCLI::find();
    if (!docker) {
        assign(m_following, false, &AppModel::followingChanged);
        return;
    }
    const QStringList args = DockerCLI::Lines::followLogs();
    const CommandStep follower{DockerCLI::Lines::stepLabel(args), *docker, args, {}, false};
    // While a follower runs, this start is ignored and that one goes on.
    const Alive alive(this);
    m_followOp->start(QString::fromLatin1(DockerCLI::Lines::followTitle), {follower},
                      [alive](bool) {
                          if (alive)
                              alive->assign(alive->m_following, false, &AppModel::followingChanged);
                      });
}

QCoro::Task<> AppModel::saveLogs(QString text)
{
    const Alive alive(this);
    const std::shared_ptr<Alerts> alerts = Seams::current().alerts;
    alerts->bringToFront();
    // Made outside the co_await: g++ 12 cannot take a braced list inside one.
    FilePanelRequest panel;
    panel.kind = FilePanelRequest::Kind::plainText;
    panel.suggestedName = QStringLiteral("pihole-log.txt");
    const std::optional<QString> path = co_await alerts->savePanel(panel);
    if (!alive || !path)
        co_return;
    if (const std::optional<QString> error = Files::writeAtomically(*path, text.toUtf8()))
        setNotice(QStringLiteral("Could not save the log: ") + *error);
}

void AppModel::launchSaveLogs(const QString &text)
{
    [[maybe_unused]] QCoro::Task<> task = saveLogs(text);
}
