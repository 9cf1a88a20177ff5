#include "TestSeams.h"

#include <QDir>

QCoro::Task<SecretStore::Read> InMemorySecretStore::read(QString service, QString account)
{
    if (failing)
        co_return Read{Status::failed, {}};
    const auto it = items.constFind(service + QLatin1Char('/') + account);
    if (it == items.cend())
        co_return Read{Status::notFound, {}};
    co_return Read{Status::found, *it};
}

QCoro::Task<bool> InMemorySecretStore::write(QString service, QString account, QByteArray data)
{
    if (failing)
        co_return false;
    items.insert(service + QLatin1Char('/') + account, data);
    co_return true;
}

QCoro::Task<bool> InMemorySecretStore::remove(QString service, QString account)
{
    if (failing)
        co_return false;
    items.remove(service + QLatin1Char('/') + account);
    co_return true;
}

QCoro::Task<int> ScriptedAlerts::ask(AlertRequest request)
{
    asked << request;
    co_return answers.isEmpty() ? -1 : answers.takeFirst();
}

QCoro::Task<std::optional<QString>> ScriptedAlerts::openPanel(FilePanelRequest request)
{
    panels << request;
    co_return panelAnswers.isEmpty() ? std::nullopt : panelAnswers.takeFirst();
}

QCoro::Task<std::optional<QString>> ScriptedAlerts::savePanel(FilePanelRequest request)
{
    panels << request;
    co_return panelAnswers.isEmpty() ? std::nullopt : panelAnswers.takeFirst();
}

TestSeams::TestSeams()
    : secrets(std::make_shared<InMemorySecretStore>())
    , alerts(std::make_shared<ScriptedAlerts>())
    , workspace(std::make_shared<RecordingWorkspace>())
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
