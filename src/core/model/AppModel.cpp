#include "model/AppModel.h"
#include "commands/Timeouts.h"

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
#include <QRandomGenerator>
#include <QTimer>

#include <algorithm>

namespace {

const QString webPortKey = QStringLiteral("webPort");
const QString pinnedTagKey = QStringLiteral("pinnedTag");
const QString autostartColimaKey = QStringLiteral("autostartColima");
const QString wizardFinishedKey = QStringLiteral("wizardFinished");
const QString browserReadAllowedKey = QStringLiteral("browserReadAllowed");

// A bool written in one run comes back from QSettings as the string "true" or "false" in the
// next; anything else is not a boolean.
std::optional<bool> storedBool(const QVariant &value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString();
        if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return false;
    }
    return std::nullopt;
}

OperationRunner::FailureSummariser summariser(AppModel *model)
{
    // The runners are the model's children: they never summarise after it is gone.
    return [model](const StepFailure &failure) { return model->summariseFailure(failure); };
}

int storedWebPort(const QVariant &value)
{
    bool ok = false;
    const int port = value.toInt(&ok);
    if (!ok || port < AppModel::lowestWebPort || port > AppModel::highestWebPort)
        return AppModel::defaultWebPort;
    return port;
}

} // namespace

AppModel::AppModel(QObject *parent)
    : QObject(parent)
    , m_defaults(Seams::current().settings)
    , m_api(new PiholeAPI(this))
    , m_installOp(new OperationRunner(summariser(this), this))
    , m_startOp(new OperationRunner(summariser(this), this))
    , m_maintOp(new OperationRunner(summariser(this), this))
    , m_followOp(new OperationRunner(summariser(this), this))
{
    m_webPort = storedWebPort(m_defaults->value(webPortKey));
    // The tag goes into the compose file: anything but a version number (a line break would add
    // lines of its own) reads as the default.
    const QString tag = m_defaults->value(pinnedTagKey).toString();
    m_pinnedTag = ReleaseService::isReleaseTag(tag) ? tag : defaultPinnedTag;
    m_autostartColima = storedBool(m_defaults->value(autostartColimaKey)).value_or(true);
    m_wizardFinished = storedBool(m_defaults->value(wizardFinishedKey)).value_or(false);
    m_browserReadAllowed = storedBool(m_defaults->value(browserReadAllowedKey)).value_or(false);
    m_showWizard = !m_wizardFinished;

    // The keychain answers asynchronously (and may wait for its own time-out): start the read
    // now, publish it when it arrives.
    m_passwordLoad = loadPassword();
    m_launchAtLogin = Seams::current().loginItem->isEnabled();

    for (auto input :
         {&AppModel::statusCheckedChanged, &AppModel::answeringChanged, &AppModel::usedByMacChanged,
          &AppModel::containerStateChanged, &AppModel::bannerDismissedChanged})
        connect(this, input, this, &AppModel::statusChanged);
    watchDoneSteps();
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
    while (!m_statusChecked) {
        co_await qCoro(this, &AppModel::statusRefreshed);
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
    assign(m_adminPassword, stored.password.value_or(QString()), &AppModel::adminPasswordChanged);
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
    co_await refreshTools();
    if (!alive)
        co_return;
    co_await configureAPI();
    if (!alive)
        co_return;
    // An update that this run's predecessor did not see to its end: the pin may name a version
    // that does not run, or nothing may run at all.
    if (const auto update = storedUpdate()) {
        co_await settleUpdate(*update, false);
        if (!alive)
            co_return;
    }
    startMonitoring();
}

QCoro::Task<> AppModel::refreshTools()
{
    const Alive alive(this);
    setHasBrew(Tools::find(QStringLiteral("brew"), Tools::homebrewDirs()).has_value());
    setHasDocker(Tools::find(QStringLiteral("docker"), DockerCLI::searchDirs()).has_value());
    setHasColima(Tools::find(QStringLiteral("colima"), Tools::homebrewDirs()).has_value());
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

void AppModel::launchRefreshTools()
{
    // The task runs on by itself once its handle is gone.
    [[maybe_unused]] QCoro::Task<> task = refreshTools();
}

QCoro::Task<> AppModel::configureAPI()
{
    const Alive alive(this);
    // A call made before the keychain has answered would log in without the password.
    const bool known = co_await passwordKnown();
    if (!alive)
        co_return;
    m_api->configure(m_webPort, known ? std::optional(m_adminPassword) : std::nullopt);
}

void AppModel::signOutBeforeQuit()
{
    QEventLoop ending;
    QTimer::singleShot(Timeouts::quitSignOut, &ending, &QEventLoop::quit);
    bool ended = false; // without a session it ends at once, before the loop would run
    QCoro::connect(m_api->logout(), &ending, [&](const PiholeDone &) {
        ended = true;
        ending.quit();
    });
    if (!ended)
        ending.exec();
}

bool AppModel::operationRunning() const
{
    return m_installOp->running() || m_startOp->running() || m_maintOp->running() ||
        !m_busy.isEmpty() || inCriticalStretch();
}

bool AppModel::inCriticalStretch() const { return CriticalStretch::active(); }

QString AppModel::generatePassword() const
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

void AppModel::persist(const QString &key, const QVariant &value)
{
    m_defaults->setValue(key, value);
}

void AppModel::setWebPort(int port)
{
    if (port < 0 || port > 65535)
        return;
    // Stored as given otherwise: the range is checked when the next start reads it back.
    persist(webPortKey, port);
    assign(m_webPort, port, &AppModel::webPortChanged);
}

void AppModel::setPinnedTag(QString tag)
{
    persist(pinnedTagKey, tag);
    assign(m_pinnedTag, std::move(tag), &AppModel::pinnedTagChanged);
}

void AppModel::setAutostartColima(bool on)
{
    persist(autostartColimaKey, on);
    assign(m_autostartColima, on, &AppModel::autostartColimaChanged);
}

void AppModel::setWizardFinished(bool finished)
{
    persist(wizardFinishedKey, finished);
    assign(m_wizardFinished, finished, &AppModel::wizardFinishedChanged);
}

void AppModel::setBrowserReadAllowed(bool allowed)
{
    persist(browserReadAllowedKey, allowed);
    assign(m_browserReadAllowed, allowed, &AppModel::browserReadAllowedChanged);
}

void AppModel::setAdminPassword(QString password)
{
    m_adminPasswordSet = true;
    assign(m_adminPassword, std::move(password), &AppModel::adminPasswordChanged);
}

QVariantList AppModel::visitedList() const
{
    QList<int> steps(m_visited.cbegin(), m_visited.cend());
    std::sort(steps.begin(), steps.end());
    QVariantList list;
    for (int s : steps)
        list << s;
    return list;
}

QVariantMap AppModel::outcomesMap() const
{
    QVariantMap map;
    for (auto it = m_outcomes.cbegin(); it != m_outcomes.cend(); ++it)
        map.insert(it.key(), QVariant::fromValue(it.value()));
    return map;
}

namespace {
QStringList sorted(const QSet<QString> &set)
{
    QStringList list(set.cbegin(), set.cend());
    list.sort();
    return list;
}
} // namespace

QStringList AppModel::busyList() const { return sorted(m_busy); }

QStringList AppModel::selectedServicesList() const { return sorted(m_selectedServices); }
