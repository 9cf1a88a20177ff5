#include "model/Maintenance.h"

#include "api/PiholeAPI.h"
#include "api/ReleaseService.h"
#include "api/TeleporterArchive.h"
#include "commands/Files.h"
#include "commands/Keychain.h"
#include "commands/OperationRunner.h"
#include "commands/Timeouts.h"
#include "commands/Tools.h"
#include "container/DockerCLI.h"
#include "container/PiholeController.h"
#include "container/PiholeProbes.h"
#include "diagnostics/PortChecker.h"
#include "dns/DNSConfigurator.h"
#include "model/AppModel.h"
#include "model/Backups.h"
#include "model/PiholeTests.h"
#include "model/Settings.h"
#include "model/SetupSteps.h"
#include "model/DnsStep.h"
#include "model/SharedNames.h"
#include "model/Status.h"
#include "model/SystemChecks.h"
#include "platform/Seams.h"

#include <QFile>

#include <algorithm>

namespace MaintenanceRules {

// "2024.07.0" gives 2024, 7, 0. A piece that is not wholly a number counts as 0, so "latest" gives
// a single 0 and "1-beta" loses its 1; an empty tag gives no parts.
QList<qint64> versionParts(const QString &tag)
{
    QList<qint64> parts;
    for (const QString &piece : tag.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
        bool ok = false;
        const qint64 n = piece.toLongLong(&ok);
        parts << (ok ? n : 0);
    }
    return parts;
}

bool isOlder(const QString &tag, const QString &than)
{
    const QList<qint64> a = versionParts(tag);
    const QList<qint64> b = versionParts(than);
    return std::lexicographical_compare(a.cbegin(), a.cend(), b.cbegin(), b.cend());
}

// A failed or unreadable answer sets keepsLatestTag, so checkForUpdates leaves an offer it made
// earlier alone. An answer without a newer version carries an empty tag instead, which replaces
// that offer.
UpdateCheck judge(const ReleaseService::LatestRelease &release, const QString &pinnedTag)
{
    using Outcome = ReleaseService::LatestRelease::Outcome;
    switch (release.outcome) {
    case Outcome::failed:
        return {QStringLiteral("Could not check for updates: ") + release.description, {}, true};
    case Outcome::unreadable:
        return {QStringLiteral("Could not read the newest version."), {}, true};
    case Outcome::found:
        break;
    }
    // Both tests are needed, as a tag is not older than itself. With 2024.07.0 pinned, 2024.08.0
    // is offered, while 2024.07.0 and 2024.06.0 both count as having the newest.
    if (!isOlder(release.tag, pinnedTag) && release.tag != pinnedTag) {
        return {QStringLiteral("Version ") + release.tag +
                    QStringLiteral(" is available (you have ") + pinnedTag + QStringLiteral(")."),
                release.tag};
    }
    return {QStringLiteral("You have the newest version (") + pinnedTag + QStringLiteral(")."), {}};
}

QString storedForm(const UpdateUnderWay &update)
{
    return update.from + QLatin1Char(' ') + update.to;
}

std::optional<UpdateUnderWay> fromStored(const QString &text)
{
    const QStringList tags = text.split(QLatin1Char(' '));
    if (tags.size() != 2 || !ReleaseService::isReleaseTag(tags[0]) ||
        !ReleaseService::isReleaseTag(tags[1]))
        return std::nullopt;
    return UpdateUnderWay{tags[0], tags[1]};
}

Unfinished unfinished(const ContainerState &state, const std::optional<QString> &runningTag,
                      const UpdateUnderWay &update, const QString &pinnedTag)
{
    switch (state.kind()) {
    case ContainerState::Kind::dockerDown:
        return Unfinished::later;
    case ContainerState::Kind::missing:
        return Unfinished::remakeOld;
    case ContainerState::Kind::running:
    case ContainerState::Kind::stopped:
        break;
    }
    if (!runningTag)
        return Unfinished::later;
    // A pin already back on the old version means the rollback had begun.
    if (state.isRunning() && *runningTag == update.to && pinnedTag == update.to)
        return Unfinished::keepNew;
    if (state.isRunning() && *runningTag == update.from)
        return Unfinished::keepOld;
    // Stopped, made from another version, or half made: nothing the pin could name runs.
    return Unfinished::remakeOld;
}

QStringList servicesOnPihole(const QList<NetworkService> &services)
{
    QStringList names;
    for (const NetworkService &service : services) {
        if (service.servers.contains(SharedNames::piholeAddress))
            names << service.name;
    }
    return names;
}

QStringList unreadNotSaved(const QList<NetworkService> &services,
                           const QList<DNSBackupEntry> &saved)
{
    QStringList names;
    for (const NetworkService &service : services) {
        const bool inBackup =
            std::any_of(saved.cbegin(), saved.cend(), [&service](const DNSBackupEntry &entry) {
                return entry.service == service.name;
            });
        if (service.serversUnknown && !inBackup)
            names << service.name;
    }
    return names;
}

} // namespace MaintenanceRules

namespace {

const QString writeFailed = QStringLiteral("Could not write the new compose file: ");
const QString notRemoved =
    QStringLiteral("Pi-hole was not removed because your DNS could not be restored: ");
const QString updateUnderWayKey = QStringLiteral("updateUnderWay");

QString updatedTo(const QString &tag)
{
    return QStringLiteral("Updated to ") + tag + QLatin1Char('.');
}

QString rolledBackTo(const QString &tag)
{
    return QStringLiteral("The update did not finish; the pinned version is back to ") + tag +
        QLatin1Char('.');
}

} // namespace

MaintenanceArea::MaintenanceArea(AppModel *model)
    : ModelArea(model)
{ }

// --- Update

Operation MaintenanceArea::checkForUpdates()
{
    const Alive alive = this->alive();
    setUpdateMessage(QStringLiteral("Asking ") + ReleaseService::serviceName() +
                     QStringLiteral(" for the newest version number (nothing about you is "
                                    "sent)..."));
    const ReleaseService::LatestRelease release = co_await ReleaseService::latestRelease();
    if (!alive)
        co_return;
    const MaintenanceRules::UpdateCheck check =
        MaintenanceRules::judge(release, model()->settings()->pinnedTag());
    if (!check.keepsLatestTag)
        setLatestTag(check.latestTag);
    setUpdateMessage(check.message);
}

Operation MaintenanceArea::performUpdate()
{
    if (!m_latestTag)
        co_return;
    const QString newTag = *m_latestTag;
    // A sequence the busy runner ignored would leave the new pin and files with nothing to undo
    // them: refuse before anything changes. So would one on top of an update not yet settled.
    const auto refusedWhileBusy = [this] {
        if (!model()->maintOp()->running() && !m_updateLeftForLater && !m_settlingUpdate)
            return false;
        setUpdateMessage(QStringLiteral("The update was not started because another maintenance "
                                        "operation is running. Try again when it has finished."));
        return true;
    };
    if (refusedWhileBusy())
        co_return;

    const Alive alive = this->alive();
    const std::shared_ptr<Alerts> alerts = Seams::current().alerts;
    alerts->bringToFront();
    // Made outside the co_await: g++ 12 cannot take a braced list inside one.
    const AlertRequest question{
        QStringLiteral("Update Pi-hole to ") + newTag + QLatin1Char('?'),
        QStringLiteral("A backup is saved first, then the new image is downloaded and Pi-hole "
                       "restarts. Your data volumes are never deleted."),
        AlertRequest::Style::informational,
        {QStringLiteral("Update"), QStringLiteral("Cancel")}};
    const int answer = co_await alerts->ask(question);
    if (!alive || answer != 0)
        co_return;
    co_await model()->configureAPI();
    if (!alive)
        co_return;

    const QString backupFailed =
        QStringLiteral("The update was not started because the backup failed: ");
    const PiholeResult<QByteArray> archive = co_await model()->api()->teleporterDownload();
    if (!alive)
        co_return;
    if (!archive) {
        setUpdateMessage(backupFailed + archive.error().description());
        co_return;
    }
    if (const std::optional<QString> problem = TeleporterArchive::problem(archive.value())) {
        setUpdateMessage(backupFailed + *problem);
        co_return;
    }
    if (refusedWhileBusy())
        co_return;
    // Atomic: a failure or a crash never leaves a cut archive that looks like a good backup.
    const QString backupPath = AppPaths::backupsDir() + QLatin1Char('/') +
        BackupRules::beforeUpdateName(Seams::current().clock->now(), newTag);
    if (const std::optional<QString> error = Files::writeAtomically(backupPath, archive.value())) {
        setUpdateMessage(backupFailed + *error);
        co_return;
    }

    const MaintenanceRules::UpdateUnderWay update{model()->settings()->pinnedTag(), newTag};
    // Kept before the first change: a run that ends before the update does leaves it to the
    // next start to finish or undo.
    storeUpdate(update);
    model()->settings()->setPinnedTag(newTag);
    if (const auto error = PiholeController::writeFiles(newTag, model()->settings()->webPort(),
                                                        model()->adminPassword())) {
        model()->settings()->setPinnedTag(update.from);
        // The compose file may name the new version already.
        PiholeController::writeFiles(update.from, model()->settings()->webPort(),
                                     model()->adminPassword());
        storeUpdate(std::nullopt);
        setUpdateMessage(writeFailed + error->description);
        co_return;
    }
    model()->maintOp()->start(
        QStringLiteral("Updating Pi-hole to ") + newTag,
        PiholeController::pullSteps(newTag, model()->checks()->composeAvailable()) +
            PiholeController::upSteps(newTag, model()->settings()->webPort(),
                                      model()->checks()->composeAvailable()),
        [this, alive, update](bool succeeded) {
            if (alive) {
                [[maybe_unused]] QCoro::Task<> task = finishUpdate(succeeded, update);
            }
        });
}

QCoro::Task<> MaintenanceArea::finishUpdate(bool succeeded, MaintenanceRules::UpdateUnderWay update)
{
    const Alive alive = this->alive();
    if (succeeded) {
        storeUpdate(std::nullopt);
        setLatestTag(std::nullopt);
        setUpdateMessage(updatedTo(update.to));
        // The wizard's Pi-hole checks then tell of the new version.
        co_await model()->tests()->runPiholeTests(true);
        co_return;
    }

    model()->settings()->setPinnedTag(update.from);
    PiholeController::writeFiles(update.from, model()->settings()->webPort(),
                                 model()->adminPassword()); // best effort
    co_await settleUpdate(update, true);
}

std::optional<MaintenanceRules::UpdateUnderWay> MaintenanceArea::storedUpdate() const
{
    return MaintenanceRules::fromStored(model()->settings()->stored(updateUnderWayKey).toString());
}

void MaintenanceArea::storeUpdate(const std::optional<MaintenanceRules::UpdateUnderWay> &update)
{
    model()->settings()->store(updateUnderWayKey,
                               update ? MaintenanceRules::storedForm(*update) : QString());
}

QCoro::Task<> MaintenanceArea::settleUpdate(MaintenanceRules::UpdateUnderWay update, bool failedNow)
{
    using MaintenanceRules::Unfinished;
    const Alive alive = this->alive();
    m_settlingUpdate = true;
    const ContainerState state = co_await PiholeController::containerState();
    if (!alive)
        co_return;
    std::optional<QString> tag;
    if (state.kind() == ContainerState::Kind::running ||
        state.kind() == ContainerState::Kind::stopped) {
        tag = co_await PiholeController::containerTag();
        if (!alive)
            co_return;
    }
    m_settlingUpdate = false;
    Unfinished next =
        MaintenanceRules::unfinished(state, tag, update, model()->settings()->pinnedTag());
    // A runner already at work would ignore the remaking, and its own work may change what runs.
    if (next == Unfinished::remakeOld && containerWorkRuns())
        next = Unfinished::later;

    const QString rolledBack = rolledBackTo(update.from);
    const QString useStart = QStringLiteral(" Use Start/Restart if Pi-hole is not running.");
    if (next == Unfinished::later) {
        // Stays stored; the status poll tries again once Docker answers.
        m_updateLeftForLater = update;
        if (failedNow)
            setUpdateMessage(rolledBack + useStart);
        co_return;
    }
    m_updateLeftForLater.reset();
    if (next == Unfinished::keepNew) {
        storeUpdate(std::nullopt);
        setLatestTag(std::nullopt);
        setUpdateMessage(updatedTo(update.to));
        co_return;
    }

    model()->settings()->setPinnedTag(update.from);
    const auto written = PiholeController::writeFiles(update.from, model()->settings()->webPort(),
                                                      model()->adminPassword());
    if (next == Unfinished::keepOld) {
        storeUpdate(std::nullopt);
        // Seen running: only a failure just now keeps the words for one that may not be.
        setUpdateMessage(failedNow ? rolledBack + useStart : rolledBack);
        co_return;
    }
    const QString notRemade = QStringLiteral(" Pi-hole could not be made again on it: ");
    if (written) {
        // The compose file may still name the new version. Stays stored for the next start.
        setUpdateMessage(rolledBack + notRemade + written->description);
        co_return;
    }
    // The old container went when the recreation began: a Mac that uses Pi-hole alone would stay
    // without DNS. The old image is still there to make it again.
    const QString oldTag = update.from;
    setUpdateMessage(rolledBack + QStringLiteral(" Pi-hole is being made again on ") + oldTag +
                     QStringLiteral("..."));
    model()->maintOp()->start(
        QStringLiteral("Recreating Pi-hole on ") + oldTag,
        PiholeController::upSteps(oldTag, model()->settings()->webPort(),
                                  model()->checks()->composeAvailable()),
        [this, alive, rolledBack, notRemade, oldTag](bool remade) {
            if (!alive)
                return;
            // Told either way; only a run cut off here leaves the next start to try again.
            storeUpdate(std::nullopt);
            if (remade) {
                setUpdateMessage(rolledBack + QStringLiteral(" Pi-hole runs again on ") + oldTag +
                                 QLatin1Char('.'));
                return;
            }
            setUpdateMessage(rolledBack + notRemade +
                             alive->maintOp()->failureSummary().value_or(QString()));
        });
}

void MaintenanceArea::settleUpdateLeftForLater()
{
    if (!m_updateLeftForLater || m_settlingUpdate || containerWorkRuns())
        return;
    [[maybe_unused]] QCoro::Task<> task = settleUpdate(*m_updateLeftForLater, false);
}

// --- Settings

bool MaintenanceArea::containerWorkRuns() const
{
    return model()->startOp()->running() || model()->maintOp()->running();
}

void MaintenanceArea::changeWebPort(int port)
{
    if (port == model()->settings()->webPort())
        return;
    // The recreation a busy runner ignores would leave the container on the old port, and one
    // beside the start's would make the container twice at once.
    if (containerWorkRuns()) {
        model()->setNotice(
            QStringLiteral("The port was not changed because another maintenance operation "
                           "is running. Try again when it has finished."));
        return;
    }
    // Only these are read back at the next start; any other would be replaced by the default there,
    // away from the container's port.
    if (port < SettingsArea::lowestWebPort || port > SettingsArea::highestWebPort) {
        model()->setNotice(
            QStringLiteral("Port %1 cannot be used: the admin page takes a port from %2 to %3.")
                .arg(port)
                .arg(SettingsArea::lowestWebPort)
                .arg(SettingsArea::highestWebPort));
        return;
    }
    if (PortChecker::probe(quint16(port), false) == PortProbe::inUse) {
        model()->setNotice(QStringLiteral("Port %1 is already in use.").arg(port));
        return;
    }

    // Pi-hole's files need the password: without it the container would stay on the old port.
    if (!model()->passwordKnownNow() && QFile::exists(PiholeController::composeFilePath())) {
        model()->setNotice(QStringLiteral("The port was not changed. ") +
                           PiholeAPIError::passwordUnknown().description());
        return;
    }
    const bool setUp =
        !model()->adminPassword().isEmpty() && QFile::exists(PiholeController::composeFilePath());
    if (setUp) {
        if (const auto error = PiholeController::writeFiles(model()->settings()->pinnedTag(), port,
                                                            model()->adminPassword())) {
            // Everything stays on the old port, files included.
            PiholeController::writeFiles(model()->settings()->pinnedTag(),
                                         model()->settings()->webPort(), model()->adminPassword());
            model()->setNotice(writeFailed + error->description +
                               QStringLiteral(" The admin page stays on port %1.")
                                   .arg(model()->settings()->webPort()));
            return;
        }
    }
    model()->settings()->setWebPort(port);
    // The client ends its session at the old port and uses the new one from now on.
    [[maybe_unused]] QCoro::Task<> configured = model()->configureAPI();
    if (!setUp)
        return; // the next start in the wizard uses the new port

    const Alive alive = this->alive();
    model()->maintOp()->start(
        QStringLiteral("Recreating Pi-hole on port %1").arg(port),
        PiholeController::upSteps(model()->settings()->pinnedTag(), port,
                                  model()->checks()->composeAvailable()),
        [alive, port](bool recreated) {
            if (alive && !recreated)
                alive->setNotice(
                    QStringLiteral("Pi-hole could not be recreated on port %1: ").arg(port) +
                    alive->maintOp()->failureSummary().value_or(QString()));
        });
}

// --- Removal

Operation MaintenanceArea::removePihole()
{
    // A container that an update or a start is making would come back after the removal.
    const auto refusedWhileBusy = [this] {
        if (!containerWorkRuns())
            return false;
        model()->setNotice(
            QStringLiteral("Pi-hole was not removed because another maintenance operation "
                           "is running. Try again when it has finished."));
        return true;
    };
    if (refusedWhileBusy())
        co_return;
    const Alive alive = this->alive();
    const std::shared_ptr<Alerts> alerts = Seams::current().alerts;
    alerts->bringToFront();
    const QString container = QString::fromLatin1(DockerCLI::containerName);
    const QString etc = QString::fromLatin1(DockerCLI::etcVolume);
    const QString dnsmasq = QString::fromLatin1(DockerCLI::dnsmasqVolume);
    const AlertRequest question{
        QStringLiteral("Remove Pi-hole?"),
        QStringLiteral("This removes the container '") + container +
            QStringLiteral("' and its two data volumes '") + etc + QStringLiteral("' and '") +
            dnsmasq +
            QStringLiteral("'. Your saved DNS settings are restored first (administrator "
                           "prompt). Colima and Docker stay installed."),
        AlertRequest::Style::warning,
        {QStringLiteral("Remove Pi-hole"), QStringLiteral("Cancel")}};
    const int answer = co_await alerts->ask(question);
    if (!alive || answer != 0 || refusedWhileBusy())
        co_return;

    // Only a service that points at Pi-hole needs its DNS back: servers the user set after the
    // switch are theirs to keep. The backup decides only when no service could be listed. A
    // service that cannot be read may point at Pi-hole: the backup puts it back, and with no
    // saved setting for it nothing is removed.
    const QList<NetworkService> before = co_await DNSConfigurator::listServices();
    if (!alive)
        co_return;
    const QList<DNSBackupEntry> saved = DNSConfigurator::readBackup();
    const QStringList unread = MaintenanceRules::unreadNotSaved(before, saved);
    if (!unread.isEmpty()) {
        model()->setNotice(
            QStringLiteral("Pi-hole was not removed because the DNS servers of ") +
            unread.join(QStringLiteral(", ")) +
            QStringLiteral(" could not be read and no saved setting holds them: they may "
                           "still be ") +
            SharedNames::piholeAddress + QLatin1Char('.'));
        co_return;
    }
    const bool anyUnread =
        std::any_of(before.cbegin(), before.cend(),
                    [](const NetworkService &service) { return service.serversUnknown; });
    const bool restore = !MaintenanceRules::servicesOnPihole(before).isEmpty() || anyUnread ||
        (before.isEmpty() && !saved.isEmpty());
    if (restore) {
        const std::optional<QString> failure = co_await DNSConfigurator::restore();
        if (!alive)
            co_return;
        if (failure) {
            model()->setNotice(notRemoved + *failure);
            co_return;
        }
    }
    // A restore from the backup leaves services alone that it does not name: none may still
    // point at a Pi-hole that is about to go.
    const QList<NetworkService> after = co_await DNSConfigurator::listServices();
    if (!alive)
        co_return;
    const QStringList still = MaintenanceRules::servicesOnPihole(after);
    if (!still.isEmpty()) {
        model()->setNotice(
            notRemoved + still.join(QStringLiteral(", ")) +
            (still.size() == 1 ? QStringLiteral(" still uses ") : QStringLiteral(" still use ")) +
            SharedNames::piholeAddress + QLatin1Char('.'));
        co_return;
    }

    const CommandResult removed =
        co_await DockerCLI::run(DockerCLI::Lines::removeContainer(), Timeouts::containerLifecycle);
    if (!alive)
        co_return;
    const CommandResult volumes =
        co_await DockerCLI::run(DockerCLI::Lines::removeVolumes(), Timeouts::containerStart);
    if (!alive)
        co_return;
    // An update left for later would make the container again once Docker answers.
    m_updateLeftForLater.reset();
    storeUpdate(std::nullopt);
    const QString partly = QStringLiteral("Docker could not remove everything: ");
    if (!removed.succeeded())
        model()->setNotice(partly + DockerCLI::friendlyError(removed.combined()));
    else if (!volumes.succeeded())
        model()->setNotice(partly + DockerCLI::friendlyError(volumes.combined()));
    else
        model()->setNotice(QStringLiteral("Pi-hole was removed."));

    QFile::remove(PiholeController::composeFilePath());
    QFile::remove(PiholeController::envFilePath());
    co_await Keychain::remove();
    if (!alive)
        co_return;
    model()->setAdminPassword(QString());
    model()->setup()->setPasswordInput(QString());
    model()->setOutcomes({});
    model()->tests()->setPiholeChecks({});
    model()->settings()->setWizardFinished(false);
    // The DNS step shows the servers as they are now.
    co_await model()->dns()->loadServices();
    if (!alive)
        co_return;
    co_await model()->status()->refreshStatus(false);
}
