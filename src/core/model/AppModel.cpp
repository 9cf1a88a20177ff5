#include "model/AppModel.h"
#include "commands/Timeouts.h"
#include "model/Backups.h"
#include "model/BrowserStep.h"
#include "model/Control.h"
#include "model/DnsStep.h"
#include "model/Lifecycle.h"
#include "model/Maintenance.h"
#include "model/PiholeTests.h"
#include "model/Settings.h"
#include "model/SetupSteps.h"
#include "model/Status.h"
#include "model/SystemChecks.h"
#include "model/WizardRules.h"

#include "api/PiholeAPI.h"
#include "api/ReleaseService.h"
#include "commands/CommandRunner.h"
#include "commands/CriticalStretch.h"
#include "commands/Keychain.h"
#include "commands/OperationRunner.h"
#include "commands/Tools.h"
#include "container/DockerCLI.h"
#include "platform/Seams.h"

#include <QCoro/QCoroSignal>
#include <QEventLoop>
#include <QTimer>

namespace {

OperationRunner::FailureSummariser summariser(AppModel *model)
{
    // The runners are the model's children: they never summarise after it is gone.
    return [model](const StepFailure &failure) { return model->summariseFailure(failure); };
}

} // namespace

AppModel::AppModel(QObject *parent)
    : QObject(parent)
    , m_api(new PiholeAPI(this))
    , m_installOp(new OperationRunner(summariser(this), this))
    , m_startOp(new OperationRunner(summariser(this), this))
    , m_maintOp(new OperationRunner(summariser(this), this))
    , m_followOp(new OperationRunner(summariser(this), this))
    , m_control(new ControlArea(this))
    , m_settings(new SettingsArea(this))
    , m_checks(new ChecksArea(this))
    , m_setup(new SetupArea(this))
    , m_status(new StatusArea(this))
    , m_tests(new PiholeTestsArea(this))
    , m_dns(new DnsArea(this))
    , m_browser(new BrowserArea(this))
    , m_maintenance(new MaintenanceArea(this))
    , m_wizard(new WizardArea(this))
    , m_lifecycle(new LifecycleArea(this))
    , m_backups(new BackupsArea(this))
{
    // The keychain answers asynchronously (and may wait for its own time-out): start the read
    // now, publish it when it arrives.
    m_passwordLoad = loadPassword();

    connect(&CriticalStretch::watch(), &CriticalStretchWatch::ended, this,
            &AppModel::criticalStretchEnded);
    // As the API client does with its calls when it goes with the model: the commands still out
    // end, and their callers resume, see the model gone (Alive is null by now) and stop. Nothing
    // is left for an event loop that no longer runs once Harborly quits.
    connect(this, &QObject::destroyed, [] { CommandRunner::endAll(); });

    m_startup = bootstrap();
}

AppModel::~AppModel() = default;

QCoro::Task<> AppModel::ready()
{
    const Alive alive(this);
    co_await m_startup;
    if (!alive)
        co_return;
    co_await m_passwordLoad;
    if (!alive)
        co_return;
    while (!m_status->statusChecked()) {
        co_await qCoro(m_status, &StatusArea::statusRefreshed);
        if (!alive)
            co_return;
    }
}

QCoro::Task<> AppModel::loadPassword()
{
    const Alive alive(this);
    const Keychain::Lookup stored = co_await Keychain::lookUp();
    if (!alive)
        co_return;
    m_passwordAnswered = stored.answered;
    if (m_adminPasswordSet || !stored.answered)
        co_return;
    assignField(this, m_adminPassword, stored.password.value_or(QString()),
                &AppModel::adminPasswordChanged);
}

QCoro::Task<bool> AppModel::passwordKnown()
{
    if (!m_adminPasswordSet) {
        const Alive alive(this);
        co_await m_passwordLoad;
        if (!alive)
            co_return false;
    }
    co_return passwordKnownNow();
}

QCoro::Task<> AppModel::bootstrap()
{
    const Alive alive(this);
    co_await m_checks->refreshTools();
    if (!alive)
        co_return;
    co_await configureAPI();
    if (!alive)
        co_return;
    // An update that this run's predecessor did not see to its end: the pin may name a version
    // that does not run, or nothing may run at all.
    if (const auto update = m_maintenance->storedUpdate()) {
        co_await m_maintenance->settleUpdate(*update, false);
        if (!alive)
            co_return;
    }
    m_status->startMonitoring();
}

QCoro::Task<> AppModel::configureAPI()
{
    const Alive alive(this);
    // A call made before the keychain has answered would log in without the password.
    const bool known = co_await passwordKnown();
    if (!alive)
        co_return;
    m_api->configure(m_settings->webPort(), known ? std::optional(m_adminPassword) : std::nullopt);
}

void AppModel::signOutBeforeQuit()
{
    QEventLoop ending;
    QTimer::singleShot(Timeouts::quitSignOut, &ending, &QEventLoop::quit);
    bool ended = false; // without a session it ends at once, before the loop would run
    // The loop is also the callback's context. If the timer wins, destroying the loop on return
    // drops the callback, which would otherwise write to locals that are gone.
    QCoro::connect(m_api->logout(), &ending, [&](const PiholeDone &) {
        ended = true;
        ending.quit();
    });
    // A quit() before exec() has no effect on the later exec(), which would then sit out the whole
    // timer.
    if (!ended)
        ending.exec();
}

bool AppModel::operationRunning() const
{
    return m_installOp->running() || m_startOp->running() || m_maintOp->running() ||
        !m_busy.isEmpty() || inCriticalStretch();
}

bool AppModel::inCriticalStretch() const { return CriticalStretch::active(); }

void AppModel::setAdminPassword(QString password)
{
    m_adminPasswordSet = true;
    assignField(this, m_adminPassword, std::move(password), &AppModel::adminPasswordChanged);
}

QVariantMap AppModel::outcomesMap() const
{
    // QVariantMap orders itself by key, so the hash needs no separate sort.
    QVariantMap map;
    for (auto it = m_outcomes.cbegin(); it != m_outcomes.cend(); ++it)
        map.insert(it.key(), QVariant::fromValue(it.value()));
    return map;
}
