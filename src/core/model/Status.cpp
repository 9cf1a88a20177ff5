#include "model/Status.h"

#include "commands/SleepWhileAlive.h"
#include "container/FailureReaders.h"
#include "container/PiholeProbes.h"
#include "dns/DNSConfigurator.h"
#include "model/AppModel.h"
#include "model/Control.h"
#include "model/Maintenance.h"
#include "model/Settings.h"
#include "model/SharedNames.h"
#include "platform/KeepAwake.h"
#include "platform/NetworkWatch.h"
#include "platform/Seams.h"

#include <QPointer>
#include <QTimer>

#include <coroutine>
#include <memory>
#include <utility>

namespace StatusRules {

MenuIcon menuIcon(bool statusChecked, bool answering, bool usedByMac)
{
    if (!statusChecked)
        return MenuIcon::checking;
    if (answering)
        return usedByMac ? MenuIcon::protecting : MenuIcon::notUsed;
    return usedByMac ? MenuIcon::notAnswering : MenuIcon::inactive;
}

QString statusLine(MenuIcon icon, const ContainerState &state)
{
    switch (icon) {
    case MenuIcon::protecting:
        return QStringLiteral("Pi-hole is answering and this Mac uses it");
    case MenuIcon::notUsed:
        return QStringLiteral("Pi-hole is answering, but this Mac does not use it");
    case MenuIcon::notAnswering:
        return QStringLiteral("This Mac uses Pi-hole, but Pi-hole is not answering");
    case MenuIcon::inactive:
        if (state.kind() == ContainerState::Kind::dockerDown)
            return QStringLiteral("Stopped (Docker/Colima is not running)");
        if (state.kind() == ContainerState::Kind::missing)
            return QStringLiteral("Pi-hole is not installed yet");
        return QStringLiteral("Pi-hole is stopped");
    case MenuIcon::checking:
        break;
    }
    return QStringLiteral("Checking Pi-hole...");
}

bool dnsDead(bool statusChecked, bool answering, bool usedByMac)
{
    return statusChecked && usedByMac && !answering;
}

bool deadDNSBanner(bool statusChecked, bool answering, bool usedByMac, bool dismissed)
{
    return dnsDead(statusChecked, answering, usedByMac) && !dismissed;
}

std::optional<QUrl> dashboardURL(int webPort)
{
    const QUrl url(
        QStringLiteral("http://%1:%2/admin").arg(SharedNames::piholeAddress).arg(webPort));
    if (!url.isValid())
        return std::nullopt;
    return url;
}

} // namespace StatusRules

namespace {

// Holds the model weakly: it ends when the model is gone, whether it was refreshing or asleep.
QCoro::Task<> pollLoop(QPointer<AppModel> model)
{
    // The dot must follow Pi-hole also while no window is open, the time App Nap would come.
    const KeepAwake awake("Watching Pi-hole and the Mac's DNS");
    for (qint64 pass = 0; model; ++pass) {
        // Statistics every second pass.
        co_await model->status()->refreshStatus(pass % 2 == 0);
        if (!model)
            co_return;
        co_await SleepWhileAlive(model, Seams::current().clock->realSpan(StatusRules::pollPeriod));
    }
}

} // namespace

StatusArea::StatusArea(AppModel *model)
    : ModelArea(model)
{
    for (auto input : {&StatusArea::statusCheckedChanged, &StatusArea::answeringChanged,
                       &StatusArea::usedByMacChanged, &StatusArea::containerStateChanged,
                       &StatusArea::bannerDismissedChanged})
        connect(this, input, this, &StatusArea::statusChanged);
    connect(model->settings(), &SettingsArea::webPortChanged, this, &StatusArea::dashboardURLChanged);
}

void StatusArea::startMonitoring()
{
    NetworkWatch *watch = Seams::current().network.get();
    connect(watch, &NetworkWatch::changed, this, &StatusArea::networkChanged,
            Qt::UniqueConnection);
    watch->start();
    m_pollTask = pollLoop(model());
}

void StatusArea::networkChanged()
{
    // The status is likely wrong right now; the poll loop's rhythm stays as it is.
    if (m_refreshing) {
        m_refreshAgain = true;
        return;
    }
    [[maybe_unused]] QCoro::Task<> task = refreshStatus(false);
}

QCoro::Task<> StatusArea::refreshStatus(bool includeStats)
{
    if (m_refreshing)
        co_return;
    const Alive alive = this->alive();
    m_refreshing = true;
    bool stats = includeStats;
    do {
        co_await statusPass(stats);
        if (!alive)
            co_return;
        stats = false;
    } while (std::exchange(m_refreshAgain, false));
    m_refreshing = false;
    emit statusRefreshed();
}

QCoro::Task<> StatusArea::statusPass(bool includeStats)
{
    const Alive alive = this->alive();
    const ContainerState state = co_await PiholeController::containerState();
    if (!alive)
        co_return;
    setContainerState(state);
    if (state.kind() != ContainerState::Kind::dockerDown)
        model()->maintenance()->settleUpdateLeftForLater();

    const DigResult answer = co_await PiholeController::dig(
        SharedNames::normalName, QStringLiteral("A"), false, SharedNames::piholeAddress);
    if (!alive)
        co_return;
    setAnswering(answer.answered());

    const ResolverReport resolvers = co_await DNSConfigurator::resolverReport();
    if (!alive)
        co_return;
    setUsedByMac(resolvers.firstIsPihole);
    setStatusChecked(true);

    if (!m_answering) {
        // Nothing can be known about a Pi-hole that does not answer.
        model()->control()->setSummary(std::nullopt);
        model()->control()->setBlocking(std::nullopt);
    } else if (includeStats && !model()->adminPassword().isEmpty()) {
        co_await model()->control()->refreshStats();
    }
}

MenuIcon StatusArea::icon() const
{
    return StatusRules::menuIcon(m_statusChecked, m_answering, m_usedByMac);
}

QString StatusArea::statusLine() const
{
    return StatusRules::statusLine(icon(), m_containerState);
}

bool StatusArea::showDeadDNSBanner() const
{
    return StatusRules::deadDNSBanner(m_statusChecked, m_answering, m_usedByMac, m_bannerDismissed);
}

QString AppModel::summariseFailure(const StepFailure &failure)
{
    FailureReaders::Context context;
    context.dnsPointsAtSilentPihole = StatusRules::dnsDead(
        m_status->statusChecked(), m_status->answering(), m_status->usedByMac());
    const FailureReaders::Reading reading = FailureReaders::summarise(failure, context);
    // The sentence sends the user to the banner's buttons: a banner closed before shows again.
    if (reading.unreachable && context.dnsPointsAtSilentPihole)
        m_status->setBannerDismissed(false);
    return reading.sentence;
}

std::optional<QUrl> StatusArea::dashboardURL() const
{
    return StatusRules::dashboardURL(model()->settings()->webPort());
}

void StatusArea::openDashboard()
{
    if (const std::optional<QUrl> address = dashboardURL())
        Seams::current().workspace->open(*address);
}
