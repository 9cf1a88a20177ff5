#include "model/SetupSteps.h"

#include "api/PiholeAPI.h"
#include "commands/Keychain.h"
#include "commands/OperationRunner.h"
#include "commands/SleepWhileAlive.h"
#include "container/ColimaManager.h"
#include "container/PiholeController.h"
#include "container/PiholeProbes.h"
#include "diagnostics/PortChecker.h"
#include "model/AppModel.h"
#include "model/BusyGuard.h"
#include "model/WizardRules.h"
#include "platform/Seams.h"

#include <QTextBoundaryFinder>

#include <algorithm>

using namespace std::chrono_literals;

namespace SetupSteps {

namespace {
int perceivedLength(const QString &text)
{
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (graphemes.toNextBoundary() > 0)
        ++count;
    return count;
}
} // namespace

std::optional<QString> passwordProblem(const QString &password)
{
    if (perceivedLength(password) < shortestPassword)
        return QStringLiteral("Use at least 8 characters.");
    if (!PiholeController::passwordFitsEnvFile(password))
        return QStringLiteral("Use only letters, digits and - _ . @ +");
    return std::nullopt;
}

} // namespace SetupSteps

namespace {

const QString installTitle = QStringLiteral("Installing Colima and Docker");

// Between the engine checks after a login switch: 20 passes of 3 seconds, about a minute.
constexpr int engineChecks = 20;
constexpr std::chrono::seconds engineCheckPause{3};

} // namespace

void AppModel::installColimaAndDocker()
{
    if (!m_hasBrew) {
        Seams::current().workspace->open(SetupSteps::homebrewSite);
        return;
    }
    m_installOp->start(installTitle, ColimaManager::installSteps(),
                       [alive = Alive(this)](bool succeeded) {
                           if (alive) [[maybe_unused]]
                               QCoro::Task<> task = alive->afterInstall(succeeded);
                       });
}

QCoro::Task<> AppModel::afterInstall(bool succeeded)
{
    const Alive alive(this);
    co_await refreshTools();
    if (!alive)
        co_return;
    // A login start chosen before or during the install goes in once Colima runs.
    if (succeeded && m_autostartColima && m_dockerWorks)
        applyAutostart(true);
}

void AppModel::startColimaOnly()
{
    m_installOp->start(QStringLiteral("Starting Colima"), ColimaManager::startSteps(),
                       [alive = Alive(this)](bool) {
                           if (alive)
                               alive->launchRefreshTools();
                       });
}

QCoro::Task<> AppModel::testDocker()
{
    const Alive alive(this);
    co_await refreshTools();
    if (!alive)
        co_return;
    recordOutcome(WizardKeys::docker, m_dockerWorks,
                  m_dockerWorks ? QStringLiteral("docker info works")
                                : QStringLiteral("docker info failed"));
}

void AppModel::launchTestDocker()
{
    [[maybe_unused]] QCoro::Task<> task = [](AppModel *model) -> QCoro::Task<> {
        const BusyGuard busy(model, WizardKeys::docker, BusyGuard::Mode::always);
        co_await model->testDocker();
    }(this);
}

QCoro::Task<> AppModel::changeAutostart(bool enable)
{
    const Alive alive(this);
    setAutostartColima(enable);
    // Only the wish is kept: the install applies it.
    if (!m_hasBrew || !m_hasColima)
        co_return;
    if (m_installOp->running()) {
        // Only an install's follow-up applies the wish; after anything else the switch would show
        // a login start that nothing puts in place.
        if (m_installOp->title() != installTitle)
            setAutostartColima(!enable);
        co_return;
    }
    if (m_dockerWorks) {
        // Colima runs and will be restarted.
        const auto alerts = Seams::current().alerts;
        alerts->bringToFront();
        AlertRequest question;
        question.title = enable ? QStringLiteral("Start Colima at login?")
                                : QStringLiteral("Stop starting Colima at login?");
        question.informativeText = enable
            ? QStringLiteral("Colima will be stopped once and then started by Homebrew's login "
                             "service. Pi-hole is unavailable for a short moment.")
            : QStringLiteral("Homebrew's login service for Colima will be stopped, and Colima will "
                             "be started again by hand (it will not start at login).");
        question.style = AlertRequest::Style::informational;
        question.buttons = QStringList{QStringLiteral("Continue"), QStringLiteral("Cancel")};
        const int answer = co_await alerts->ask(std::move(question));
        if (!alive)
            co_return;
        if (answer != 0) {
            setAutostartColima(!enable);
            co_return;
        }
    }
    applyAutostart(enable);
}

void AppModel::launchChangeAutostart(bool enable)
{
    [[maybe_unused]] QCoro::Task<> task = changeAutostart(enable);
}

void AppModel::applyAutostart(bool enable)
{
    const QList<CommandStep> steps = ColimaManager::autostartSteps(enable, m_dockerWorks);
    if (steps.isEmpty())
        return;
    m_installOp->start(enable ? QStringLiteral("Turning on Colima at login")
                              : QStringLiteral("Turning off Colima at login"),
                       steps, [alive = Alive(this), enable](bool succeeded) {
                           if (!alive)
                               return;
                           // Without its login service Colima does not start at login, whatever
                           // was wished: the switch says so.
                           if (enable && !succeeded)
                               alive->setAutostartColima(false);
                           [[maybe_unused]] QCoro::Task<> task = alive->waitForEngine();
                       });
}

QCoro::Task<> AppModel::waitForEngine()
{
    const Alive alive(this);
    for (int pass = 0; pass < engineChecks; ++pass) {
        co_await refreshTools();
        if (!alive || m_dockerWorks)
            co_return;
        // Ends at once with the model, so that nothing is left waiting at quit.
        co_await SleepWhileAlive::onClock(this, engineCheckPause);
        if (!alive)
            co_return;
    }
}

QString AppModel::passwordProblem(const QString &password) const
{
    return SetupSteps::passwordProblem(password).value_or(QString());
}

QString AppModel::homebrewHost() const { return SetupSteps::homebrewSite.host(); }
QString AppModel::timeZoneId() const { return Seams::current().facts->timeZoneId(); }

QCoro::Task<> AppModel::piholeStepShown()
{
    const Alive alive(this);
    if (!m_passwordInput.isEmpty())
        co_return;
    // Before the keychain has answered, an empty adminPassword does not yet mean there is none.
    const bool known = co_await passwordKnown();
    if (!alive || !m_passwordInput.isEmpty())
        co_return;
    // A new password offered here would look like the one in force; the start would refuse it.
    const QString unknown = PiholeAPIError::passwordUnknown().description();
    if (!known) {
        setStartMessage(unknown);
        co_return;
    }
    if (m_startMessage == unknown)
        setStartMessage(std::nullopt);
    setPasswordInput(m_adminPassword.isEmpty() ? generatePassword() : m_adminPassword);
}

void AppModel::launchPiholeStepShown() { [[maybe_unused]] QCoro::Task<> task = piholeStepShown(); }

bool AppModel::refusedWhileStartRuns()
{
    if (!m_startOp->running())
        return false;
    setStartMessage(QStringLiteral("Pi-hole was not started because another operation is "
                                   "running. Try again when it has finished."));
    return true;
}

QCoro::Task<> AppModel::startPihole()
{
    const Alive alive(this);
    // A second click while the first still checks and stores would save and write a second
    // password beside the first.
    const BusyGuard busy(this, WizardKeys::start);
    if (!busy)
        co_return;
    setStartMessage(std::nullopt);
    // The runner would ignore this start: the password stored below would not reach the container.
    if (refusedWhileStartRuns())
        co_return;
    // Taken once: what is typed meanwhile was never checked.
    const QString password = m_passwordInput;
    if (const std::optional<QString> problem = SetupSteps::passwordProblem(password)) {
        setStartMessage(problem);
        co_return;
    }

    co_await refreshTools();
    if (!alive)
        co_return;
    if (!m_dockerWorks) {
        setStartMessage(QStringLiteral("Docker is not running. Finish step 3 first."));
        co_return;
    }

    const ContainerState state = co_await PiholeController::containerState();
    if (!alive)
        co_return;
    setContainerState(state);
    // A running Pi-hole holds the ports itself; it is recreated below.
    if (!state.isRunning()) {
        const QList<PortReport> reports = co_await PortChecker::checkAll(m_webPort);
        if (!alive)
            co_return;
        setPortReports(reports);
        if (std::any_of(reports.cbegin(), reports.cend(),
                        [](const PortReport &r) { return r.probe == PortProbe::inUse; })) {
            setStartMessage(
                QStringLiteral("A port that Pi-hole needs is taken. See what holds it below."));
            co_return;
        }
    }

    // The password that the keychain, adminPassword and "pihole.env" agree on now, once read. Not
    // known, it may be in Pi-hole's files and the keychain still: neither is touched.
    const bool known = co_await passwordKnown();
    if (!alive)
        co_return;
    if (!known) {
        setStartMessage(PiholeAPIError::passwordUnknown().description());
        co_return;
    }
    if (refusedWhileStartRuns())
        co_return;
    const QString previous = m_adminPassword;
    const bool saved = co_await Keychain::save(password);
    if (!alive)
        co_return;
    if (!saved) {
        // The save removed the old item before its add failed: put the old one back, so that the
        // three still agree.
        if (!previous.isEmpty())
            co_await Keychain::save(previous);
        if (!alive)
            co_return;
        setStartMessage(QStringLiteral("The password could not be saved in the Keychain."));
        co_return;
    }
    setAdminPassword(password);

    if (const auto error = PiholeController::writeFiles(m_pinnedTag, m_webPort, m_adminPassword)) {
        setStartMessage(QStringLiteral("Could not write the Pi-hole files: ") + error->description);
        co_return;
    }
    co_await configureAPI();
    if (!alive)
        co_return;

    const QList<CommandStep> steps = PiholeController::pullSteps(m_pinnedTag, m_composeAvailable) +
        PiholeController::upSteps(m_pinnedTag, m_webPort, m_composeAvailable);
    m_startOp->start(QStringLiteral("Starting Pi-hole"), steps, [alive](bool succeeded) {
        if (succeeded && alive)
            alive->launchRunPiholeTests(true);
    });
}

void AppModel::launchStartPihole() { [[maybe_unused]] QCoro::Task<> task = startPihole(); }
