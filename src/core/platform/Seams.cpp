#include "platform/Seams.h"
#include "platform/LoginItems.h"
#include "platform/NetworkWatch.h"
#include "platform/Platform.h"
#include "platform/RealSeams.h"

#include <QDir>
#include <QTimer>

#include <QCoro/QCoroSignal>

namespace {
// Awaiting QTimer::timeout itself trips UBSan inside Qt (its QPrivateSignal argument is passed
// as a null reference), so the timer is relayed through a signal of our own.
class Alarm : public QObject {
    Q_OBJECT
signals:
    void rang();
};
} // namespace

QCoro::Task<> sleepPrecisely(std::chrono::milliseconds span)
{
    Alarm alarm;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &alarm, &Alarm::rang);
    timer.start(span);
    co_await qCoro(&alarm, &Alarm::rang);
}

QCoro::Task<> Clock::sleep(std::chrono::milliseconds span) const
{
    co_await sleepPrecisely(realSpan(span));
}

std::chrono::milliseconds Clock::realSpan(std::chrono::milliseconds span) const
{
    const double factor = scale() > 0 ? scale() : 1.0;
    return std::chrono::milliseconds(qint64(double(span.count()) / factor));
}

namespace {
Seams &slot()
{
    static Seams seams = Seams::real();
    return seams;
}
} // namespace

const Seams &Seams::current() { return slot(); }

void Seams::install(Seams seams)
{
    Seams &s = slot();
    const Seams fallback = real();
    s.root = seams.root ? seams.root : fallback.root;
    s.clock = seams.clock ? seams.clock : fallback.clock;
    s.alerts = seams.alerts ? seams.alerts : fallback.alerts;
    s.workspace = seams.workspace ? seams.workspace : fallback.workspace;
    s.secrets = seams.secrets ? seams.secrets : fallback.secrets;
    s.settings = seams.settings ? seams.settings : fallback.settings;
    s.loginItem = seams.loginItem ? seams.loginItem : fallback.loginItem;
    s.facts = seams.facts ? seams.facts : fallback.facts;
    s.network = seams.network ? seams.network : fallback.network;
    s.releaseBase = seams.releaseBase.isEmpty() ? fallback.releaseBase : seams.releaseBase;
}

Seams Seams::real()
{
    Seams s;
    s.root = std::make_shared<IdentityRoot>();
    s.clock = std::make_shared<RealClock>();
    s.alerts = std::make_shared<NoAlerts>();
    s.workspace = std::make_shared<NoWorkspace>();
    s.secrets = std::make_shared<KeychainSecretStore>();
    s.settings = std::make_shared<QSettingsStore>();
    if constexpr (Platform::mac)
        s.loginItem = std::make_shared<MainAppLoginItem>(
            MacServices::mainAppService(), MainAppLoginItem::legacyAgentPath(QDir::homePath()));
    else
        s.loginItem = std::make_shared<AutostartLoginItem>();
    s.facts = std::make_shared<HostFacts>();
    s.network = std::make_shared<QtNetworkWatch>();
    s.releaseBase = QUrl(QStringLiteral("https://api.github.com"));
    return s;
}

#include "Seams.moc"
