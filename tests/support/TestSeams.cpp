#include "TestSeams.h"

#include <QDir>

namespace {
struct SuspendReader {
    std::coroutine_handle<> &slot;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> caller) noexcept { slot = caller; }
    void await_resume() const noexcept { }
};
} // namespace

InMemorySecretStore::~InMemorySecretStore()
{
    while (!m_held.empty()) {
        const std::shared_ptr<Held> held = m_held.front();
        m_held.pop_front();
        held->reader.resume();
    }
}

void InMemorySecretStore::answerReads()
{
    holdingReads = false;
    while (!m_held.empty()) {
        const std::shared_ptr<Held> held = m_held.front();
        m_held.pop_front();
        held->answered = true;
        held->reader.resume();
    }
}

QCoro::Task<SecretStore::Read> InMemorySecretStore::read(QString service, QString account)
{
    if (delay.count() > 0)
        co_await sleepPrecisely(delay);
    if (holdingReads) {
        const auto held = std::make_shared<Held>();
        m_held.push_back(held);
        co_await SuspendReader{held->reader};
        if (!held->answered)
            co_return Read{Status::unanswered, {}};
    }
    if (unanswered)
        co_return Read{Status::unanswered, {}};
    if (failing)
        co_return Read{Status::failed, {}};
    const auto it = items.constFind(service + QLatin1Char('/') + account);
    if (it == items.cend())
        co_return Read{Status::notFound, {}};
    co_return Read{Status::found, *it};
}

QCoro::Task<bool> InMemorySecretStore::write(QString service, QString account, QByteArray data)
{
    if (delay.count() > 0)
        co_await sleepPrecisely(delay);
    if (failing)
        co_return false;
    if (refusedWrites > 0) {
        --refusedWrites;
        co_return false;
    }
    items.insert(service + QLatin1Char('/') + account, data);
    co_return true;
}

QCoro::Task<bool> InMemorySecretStore::remove(QString service, QString account)
{
    if (delay.count() > 0)
        co_await sleepPrecisely(delay);
    if (failing)
        co_return false;
    items.remove(service + QLatin1Char('/') + account);
    co_return true;
}

namespace {
struct Suspend {
    ScriptedAlerts::Open &question;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> asker) noexcept { question.asker = asker; }
    void await_resume() const noexcept { }
};
} // namespace

ScriptedAlerts::~ScriptedAlerts()
{
    // Dismissed: every asker goes on at once, with the answer of a closed dialog.
    while (!m_open.empty()) {
        const std::shared_ptr<Open> question = m_open.front();
        m_open.pop_front();
        question->asker.resume();
    }
}

void ScriptedAlerts::release()
{
    while (!m_open.empty()) {
        const std::shared_ptr<Open> question = m_open.front();
        m_open.pop_front();
        if (question->panel)
            question->path = panelAnswers.isEmpty() ? std::nullopt : panelAnswers.takeFirst();
        else
            question->answer = answers.isEmpty() ? -1 : answers.takeFirst();
        question->asker.resume();
    }
}

QCoro::Task<int> ScriptedAlerts::ask(AlertRequest request)
{
    asked << request;
    if (!holding)
        co_return answers.isEmpty() ? -1 : answers.takeFirst();
    auto question = std::make_shared<Open>();
    m_open.push_back(question);
    co_await Suspend{*question};
    // The alerts may be gone by now: only the question is looked at.
    co_return question->answer;
}

QCoro::Task<std::optional<QString>> ScriptedAlerts::openPanel(FilePanelRequest request)
{
    panels << request;
    if (!holding)
        co_return panelAnswers.isEmpty() ? std::nullopt : panelAnswers.takeFirst();
    auto question = std::make_shared<Open>();
    question->panel = true;
    m_open.push_back(question);
    co_await Suspend{*question};
    co_return question->path;
}

QCoro::Task<std::optional<QString>> ScriptedAlerts::savePanel(FilePanelRequest request)
{
    co_return co_await openPanel(std::move(request));
}

TestSeams::TestSeams()
    : secrets(std::make_shared<InMemorySecretStore>())
    , alerts(std::make_shared<ScriptedAlerts>())
    , workspace(std::make_shared<RecordingWorkspace>())
    , network(std::make_shared<NetworkWatch>())
    , m_previous(Seams::current())
{
    QDir().mkpath(homePath());
    loginItem = std::make_shared<AutostartLoginItem>(
        homePath(), QStringLiteral("/Applications/Harborly.app/Contents/MacOS/Harborly"));
    Seams s;
    s.root = fake.root();
    s.clock = std::make_shared<RealClock>();
    s.alerts = alerts;
    s.workspace = workspace;
    s.secrets = secrets;
    s.settings = std::make_shared<QSettingsStore>(settingsPath());
    s.loginItem = loginItem;
    s.facts =
        std::make_shared<FixedFacts>(QVersionNumber(14, 5), true, QStringLiteral("Europe/Berlin"));
    s.network = network;
    // Never the real service: nothing listens here; a test that asks sets its stand-in.
    s.releaseBase = QUrl(QStringLiteral("http://127.0.0.1:1"));
    Seams::install(s);
}

TestSeams::~TestSeams() { Seams::install(m_previous); }

std::shared_ptr<SettingsStore> TestSeams::reopenSettings()
{
    Seams s = Seams::current();
    s.settings = std::make_shared<QSettingsStore>(settingsPath());
    Seams::install(s);
    return s.settings;
}

void useClock(double scale)
{
    Seams s = Seams::current();
    s.clock = std::make_shared<ScaledClock>(scale);
    Seams::install(s);
}
