#include "model/PiholeTests.h"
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
#include "model/Settings.h"
#include "model/Status.h"
#include "model/SystemChecks.h"
#include "model/WizardRules.h"
#include "platform/Seams.h"

#include <QRandomGenerator>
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

SetupArea::SetupArea(AppModel *model)
    : ModelArea(model)
{
    connect(model, &AppModel::busyChanged, this, &SetupArea::testingDockerChanged);
}

bool SetupArea::testingDocker() const { return model()->busy().contains(WizardKeys::docker); }

void SetupArea::installColimaAndDocker()
{
    if (!model()->checks()->hasBrew()) {
        Seams::current().workspace->open(SetupSteps::homebrewSite);
        return;
    }
    model()->installOp()->start(installTitle, ColimaManager::installSteps(),
                                [this, alive = alive()](bool succeeded) {
                                    if (alive) [[maybe_unused]]
                                        QCoro::Task<> task = afterInstall(succeeded);
                                });
}

QCoro::Task<> SetupArea::afterInstall(bool succeeded)
{
    const Alive alive = this->alive();
    co_await model()->checks()->refreshTools();
    if (!alive)
        co_return;
    // A login start chosen before or during the install goes in once Colima runs.
    if (succeeded && model()->settings()->autostartColima() && model()->checks()->dockerWorks())
        applyAutostart(true);
}

void SetupArea::startColimaOnly()
{
    model()->installOp()->start(QStringLiteral("Starting Colima"), ColimaManager::startSteps(),
                                [alive = alive()](bool) {
                                    if (alive)
                                        alive->checks()->refreshTools();
                                });
}

Operation SetupArea::testDocker()
{
    const BusyGuard busy(model(), WizardKeys::docker, BusyGuard::Mode::always);
    const Alive alive = this->alive();
    ChecksArea *checks = model()->checks();
    co_await checks->refreshTools();
    if (!alive)
        co_return;
    model()->recordOutcome(WizardKeys::docker, checks->dockerWorks(),
                           checks->dockerWorks() ? QStringLiteral("docker info works")
                                                 : QStringLiteral("docker info failed"));
}

Operation SetupArea::changeAutostart(bool enable)
{
    const Alive alive = this->alive();
    model()->settings()->setAutostartColima(enable);
    // Only the wish is kept: the install applies it.
    if (!model()->checks()->hasBrew() || !model()->checks()->hasColima())
        co_return;
    if (model()->installOp()->running()) {
        // Only an install's follow-up applies the wish; after anything else the switch would show
        // a login start that nothing puts in place.
        if (model()->installOp()->title() != installTitle)
            model()->settings()->setAutostartColima(!enable);
        co_return;
    }
    if (model()->checks()->dockerWorks()) {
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
            model()->settings()->setAutostartColima(!enable);
            co_return;
        }
    }
    applyAutostart(enable);
}

void SetupArea::applyAutostart(bool enable)
{
    const QList<CommandStep> steps =
        ColimaManager::autostartSteps(enable, model()->checks()->dockerWorks());
    if (steps.isEmpty())
        return;
    model()->installOp()->start(enable ? QStringLiteral("Turning on Colima at login")
                                       : QStringLiteral("Turning off Colima at login"),
                                steps, [this, alive = alive(), enable](bool succeeded) {
                                    if (!alive)
                                        return;
                                    // Without its login service Colima does not start at login,
                                    // whatever was wished: the switch says so.
                                    if (enable && !succeeded)
                                        alive->settings()->setAutostartColima(false);
                                    [[maybe_unused]] QCoro::Task<> task = waitForEngine();
                                });
}

QCoro::Task<> SetupArea::waitForEngine()
{
    const Alive alive = this->alive();
    for (int pass = 0; pass < engineChecks; ++pass) {
        co_await model()->checks()->refreshTools();
        if (!alive || model()->checks()->dockerWorks())
            co_return;
        // Ends at once with the model, so that nothing is left waiting at quit.
        co_await SleepWhileAlive::onClock(model(), engineCheckPause);
        if (!alive)
            co_return;
    }
}

QString SetupArea::passwordProblem(const QString &password) const
{
    return SetupSteps::passwordProblem(password).value_or(QString());
}

QString SetupArea::homebrewHost() const { return SetupSteps::homebrewSite.host(); }
QString SetupArea::timeZoneId() const { return Seams::current().facts->timeZoneId(); }

QString SetupArea::generatePassword() const
{
    // Unbiased: a byte below 224 (= 4 * 56) picks byte % 56, every index four ways; the rest
    // are drawn again. QRandomGenerator::bounded() maps by multiplication, without rejection.
    constexpr quint32 limit = 224;
    static_assert(limit % 56 == 0 && limit <= 256);
    Q_ASSERT(passwordAlphabet.size() == 56);

    QString password;
    password.reserve(passwordLength);
    QRandomGenerator *source = QRandomGenerator::system();
    while (password.size() < passwordLength) {
        quint32 word = source->generate();
        for (int i = 0; i < 4 && password.size() < passwordLength; ++i, word >>= 8) {
            const quint32 byte = word & 0xff;
            if (byte < limit)
                password += passwordAlphabet.at(int(byte % 56));
        }
    }
    return password;
}

Operation SetupArea::piholeStepShown()
{
    const Alive alive = this->alive();
    if (!m_passwordInput.isEmpty())
        co_return;
    // Before the keychain has answered, an empty adminPassword does not yet mean there is none.
    const bool known = co_await model()->passwordKnown();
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
    const QString inForce = model()->adminPassword();
    setPasswordInput(inForce.isEmpty() ? generatePassword() : inForce);
}

bool SetupArea::refusedWhileStartRuns()
{
    if (!model()->startOp()->running())
        return false;
    setStartMessage(QStringLiteral("Pi-hole was not started because another operation is "
                                   "running. Try again when it has finished."));
    return true;
}

Operation SetupArea::startPihole()
{
    const Alive alive = this->alive();
    // A second click while the first still checks and stores would save and write a second
    // password beside the first.
    const BusyGuard busy(model(), WizardKeys::start);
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

    co_await model()->checks()->refreshTools();
    if (!alive)
        co_return;
    if (!model()->checks()->dockerWorks()) {
        setStartMessage(QStringLiteral("Docker is not running. Finish step 3 first."));
        co_return;
    }

    const ContainerState state = co_await PiholeController::containerState();
    if (!alive)
        co_return;
    model()->status()->setContainerState(state);
    // A running Pi-hole holds the ports itself; it is recreated below.
    if (!state.isRunning()) {
        const QList<PortReport> reports = co_await PortChecker::checkAll(model()->settings()->webPort());
        if (!alive)
            co_return;
        model()->checks()->setPortReports(reports);
        if (std::any_of(reports.cbegin(), reports.cend(),
                        [](const PortReport &r) { return r.probe == PortProbe::inUse; })) {
            setStartMessage(
                QStringLiteral("A port that Pi-hole needs is taken. See what holds it below."));
            co_return;
        }
    }

    // The password that the keychain, adminPassword and "pihole.env" agree on now, once read. Not
    // known, it may be in Pi-hole's files and the keychain still: neither is touched.
    const bool known = co_await model()->passwordKnown();
    if (!alive)
        co_return;
    if (!known) {
        setStartMessage(PiholeAPIError::passwordUnknown().description());
        co_return;
    }
    if (refusedWhileStartRuns())
        co_return;
    const QString previous = model()->adminPassword();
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
    model()->setAdminPassword(password);

    if (const auto error = PiholeController::writeFiles(model()->settings()->pinnedTag(), model()->settings()->webPort(),
                                                        model()->adminPassword())) {
        setStartMessage(QStringLiteral("Could not write the Pi-hole files: ") + error->description);
        co_return;
    }
    co_await model()->configureAPI();
    if (!alive)
        co_return;

    const bool compose = model()->checks()->composeAvailable();
    const QList<CommandStep> steps = PiholeController::pullSteps(model()->settings()->pinnedTag(), compose) +
        PiholeController::upSteps(model()->settings()->pinnedTag(), model()->settings()->webPort(), compose);
    model()->startOp()->start(QStringLiteral("Starting Pi-hole"), steps, [alive](bool succeeded) {
        if (succeeded && alive)
            alive->tests()->runPiholeTests(true);
    });
}
