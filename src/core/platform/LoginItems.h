#pragma once

#include "platform/Seams.h"
#include "platform/mac/MacServices.h"

#include <memory>

// Harborly itself as a login item through ServiceManagement's main-app service, which System
// Settings > General > Login Items lists under Harborly's name. Its state is the service's own,
// read at every ask: a login item that the user turned off there reads as off.
class MainAppLoginItem final : public LoginItem {
public:
    // `legacyAgent`: where earlier versions put a launch agent of their own instead.
    MainAppLoginItem(std::unique_ptr<MacServices::AppLoginService> service, QString legacyAgent);
    bool isEnabled() const override;
    bool enable() override;
    bool disable() override;
    QString lastError() const override { return m_lastError; }

    // The launch agent that earlier versions wrote below `home`.
    static QString legacyAgentPath(const QString &home);
    static inline const QString approvalNeeded = QStringLiteral(
        "macOS asks you to allow Harborly in System Settings > General > Login Items.");
    static inline const QString notRegistered =
        QStringLiteral("macOS did not take Harborly as a login item.");

private:
    // An earlier version's launch agent becomes the registered app, once: with both, Harborly
    // would start twice at login, and the agent's start could not be turned off here.
    void adoptLegacyAgent() const;
    bool failed(QString why);

    std::unique_ptr<MacServices::AppLoginService> m_service;
    QString m_legacyAgent;
    mutable bool m_adopted = false;
    QString m_lastError;
};
