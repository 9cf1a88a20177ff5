#include "model/Status.h"
#include "model/SystemChecks.h"

#include "commands/Timeouts.h"
#include "commands/Tools.h"
#include "container/DockerCLI.h"
#include "container/PiholeProbes.h"
#include "diagnostics/PortChecker.h"
#include "model/AppModel.h"
#include "model/BusyGuard.h"
#include "model/Settings.h"
#include "model/WizardRules.h"
#include "platform/Seams.h"

#include <algorithm>

namespace SystemChecks {

CheckRow cpuRow(bool appleSilicon)
{
    CheckRow row{QStringLiteral("cpu"), QStringLiteral("Apple silicon"), CheckState::ok,
                 QStringLiteral("This is an Apple silicon Mac.")};
    if (!appleSilicon) {
        row.state = CheckState::warning;
        row.detail = QStringLiteral("This looks like an Intel Mac. Pi-hole also has an Intel "
                                    "image, but this wizard was designed for Apple silicon.");
    }
    return row;
}

CheckRow osRow(const QVersionNumber &version)
{
    const bool supported = version.majorVersion() >= lowestMacOS;
    // The patch number is not shown.
    const QString shown =
        QStringLiteral("macOS %1.%2").arg(version.majorVersion()).arg(version.minorVersion());
    return CheckRow{QStringLiteral("os"), QStringLiteral("macOS version"),
                    supported ? CheckState::ok : CheckState::failed,
                    shown +
                        (supported ? QStringLiteral(" is supported.")
                                   : QStringLiteral(" is too old. macOS 13 or newer is needed."))};
}

CheckRow brewRow(bool hasBrew, bool hasDocker, bool hasColima)
{
    CheckRow row{QStringLiteral("brew"), QStringLiteral("Homebrew"), CheckState::ok,
                 QStringLiteral("Found.")};
    if (hasBrew)
        return row;
    // Homebrew only matters for installing what is missing.
    if (!(hasDocker && hasColima)) {
        row.state = CheckState::failed;
        row.detail = QStringLiteral("Not found. It is needed to install Colima and Docker (the "
                                    "wizard never installs Homebrew for you).");
    } else {
        row.state = CheckState::warning;
        row.detail = QStringLiteral("Not found, but you do not need it right now.");
    }
    return row;
}

CheckRow toolRow(const QString &name, bool present, const std::optional<QString> &path)
{
    if (!present)
        return CheckRow{name, name, CheckState::failed,
                        QStringLiteral("Not found. Step 3 can install it.")};
    return CheckRow{name, name, CheckState::ok, path.value_or(QStringLiteral("Found."))};
}

CheckRow portsRow(int webPort, bool containerRunning, const QList<PortReport> &reports)
{
    CheckRow row{QStringLiteral("ports"), QStringLiteral("Ports 53 and %1").arg(webPort),
                 CheckState::ok, QStringLiteral("Used by the Pi-hole container, as expected.")};
    if (containerRunning)
        return row;
    const auto any = [&](std::initializer_list<PortProbe> probes) {
        return std::any_of(reports.cbegin(), reports.cend(), [&](const PortReport &report) {
            return std::find(probes.begin(), probes.end(), report.probe) != probes.end();
        });
    };
    // In use wins over denied: a taken port stops Pi-hole for sure.
    if (any({PortProbe::inUse})) {
        row.state = CheckState::failed;
        row.detail = QStringLiteral("At least one port is already in use. Details are below.");
    } else if (any({PortProbe::denied, PortProbe::failed})) {
        row.state = CheckState::warning;
        row.detail = QStringLiteral("macOS did not let this app test every port without "
                                    "administrator rights. The real test happens when Pi-hole "
                                    "starts.");
    } else {
        row.detail = QStringLiteral("All free.");
    }
    return row;
}

} // namespace SystemChecks

ChecksArea::ChecksArea(AppModel *model)
    : ModelArea(model)
{
    connect(model, &AppModel::busyChanged, this, &ChecksArea::checkingChanged);
}

bool ChecksArea::checking() const { return model()->busy().contains(WizardKeys::checks); }

QList<CheckRow> ChecksArea::toolRows() const
{
    return {
        SystemChecks::brewRow(m_hasBrew, m_hasDocker, m_hasColima),
        SystemChecks::toolRow(QStringLiteral("docker"), m_hasDocker,
                              Tools::find(QStringLiteral("docker"), DockerCLI::searchDirs())),
        SystemChecks::toolRow(QStringLiteral("colima"), m_hasColima,
                              Tools::find(QStringLiteral("colima"), Tools::homebrewDirs())),
    };
}

void ChecksArea::followTools()
{
    // A run of the checks publishes its own rows at its end.
    if (m_systemChecks.isEmpty() || checking())
        return;
    QList<CheckRow> rows = m_systemChecks;
    for (const CheckRow &fresh : toolRows())
        for (CheckRow &row : rows)
            if (row.id == fresh.id)
                row = fresh;
    setSystemChecks(std::move(rows));
}

Operation ChecksArea::refreshTools()
{
    const Alive alive = this->alive();
    setHasBrew(Tools::find(QStringLiteral("brew"), Tools::homebrewDirs()).has_value());
    setHasDocker(Tools::find(QStringLiteral("docker"), DockerCLI::searchDirs()).has_value());
    setHasColima(Tools::find(QStringLiteral("colima"), Tools::homebrewDirs()).has_value());
    followTools();
    if (!m_hasDocker) {
        setDockerWorks(false);
        setComposeAvailable(false);
        co_return;
    }

    const CommandResult engine =
        co_await DockerCLI::run(DockerCLI::Lines::engineProbe(), Timeouts::shortProbe);
    if (!alive)
        co_return;
    if (engine.launchError) {
        setDockerWorks(false);
        setComposeAvailable(false);
        co_return;
    }
    const bool engineAnswered = engine.status == 0 && !engine.timedOut;
    setDockerWorks(engineAnswered);
    if (!engineAnswered) {
        setComposeAvailable(false);
        co_return;
    }

    const CommandResult compose =
        co_await DockerCLI::run(DockerCLI::Lines::composeProbe(), Timeouts::shortProbe);
    if (!alive)
        co_return;
    setComposeAvailable(!compose.launchError && !compose.timedOut && compose.status == 0);
}

Operation ChecksArea::runSystemChecks()
{
    const BusyGuard busy(model(), WizardKeys::checks);
    if (!busy)
        co_return;
    const Alive alive = this->alive();
    co_await refreshTools();
    if (!alive)
        co_return;

    const SystemFacts &facts = *Seams::current().facts;
    QList<CheckRow> rows{
        SystemChecks::cpuRow(facts.isAppleSilicon()),
        SystemChecks::osRow(facts.osVersion()),
    };

    const int webPort = model()->settings()->webPort();
    const ContainerState state = co_await PiholeController::containerState();
    if (!alive)
        co_return;
    model()->status()->setContainerState(state);
    QList<PortReport> reports;
    // Pi-hole itself holds the ports while it runs: probing them would only find it.
    if (!state.isRunning()) {
        reports = co_await PortChecker::checkAll(webPort);
        if (!alive)
            co_return;
    }
    setPortReports(reports);
    // From the latest survey: one made meanwhile (an install's end) left the old rows alone.
    rows << toolRows();
    rows << SystemChecks::portsRow(webPort, state.isRunning(), reports);
    setSystemChecks(rows);
}
