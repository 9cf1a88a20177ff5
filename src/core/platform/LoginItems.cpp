#include "platform/LoginItems.h"

#include <QFile>
#include <QFileInfo>

using Status = MacServices::AppLoginService::Status;

MainAppLoginItem::MainAppLoginItem(std::unique_ptr<MacServices::AppLoginService> service,
                                   QString legacyAgent)
    : m_service(std::move(service))
    , m_legacyAgent(std::move(legacyAgent))
{ }

QString MainAppLoginItem::legacyAgentPath(const QString &home)
{
    return home + QStringLiteral("/Library/LaunchAgents/app.harborly.Harborly.plist");
}

void MainAppLoginItem::adoptLegacyAgent() const
{
    if (m_adopted)
        return;
    m_adopted = true;
    if (!QFileInfo(m_legacyAgent).isFile())
        return;
    // Kept when the service refuses: then the agent is all that starts Harborly at login.
    if (m_service->status() == Status::enabled || m_service->registerApp().empty())
        QFile::remove(m_legacyAgent);
}

bool MainAppLoginItem::isEnabled() const
{
    adoptLegacyAgent();
    return m_service->status() == Status::enabled;
}

bool MainAppLoginItem::failed(QString why)
{
    m_lastError = std::move(why);
    return false;
}

bool MainAppLoginItem::enable()
{
    adoptLegacyAgent();
    // Registering again is an error of its own ("already registered").
    if (m_service->status() != Status::enabled) {
        const std::string error = m_service->registerApp();
        if (!error.empty())
            return failed(QString::fromStdString(error));
    }
    const Status after = m_service->status();
    if (after == Status::enabled)
        return true;
    return failed(after == Status::requiresApproval ? approvalNeeded : notRegistered);
}

bool MainAppLoginItem::disable()
{
    adoptLegacyAgent();
    const Status status = m_service->status();
    if (status == Status::notRegistered || status == Status::notFound)
        return true;
    const std::string error = m_service->unregisterApp();
    if (!error.empty())
        return failed(QString::fromStdString(error));
    return true;
}
