#pragma once

// The seams that need windows: modal alerts, open and save panels, and the default browser.

#include "platform/Seams.h"

class DesktopAlerts final : public Alerts {
public:
    QCoro::Task<int> ask(AlertRequest request) override;
    QCoro::Task<std::optional<QString>> openPanel(FilePanelRequest request) override;
    QCoro::Task<std::optional<QString>> savePanel(FilePanelRequest request) override;
    void bringToFront() override;
};

class DesktopWorkspace final : public Workspace {
public:
    bool open(const QUrl &address) override;
    bool isInstalled(const QString &bundleId) const override;
};

// Seams::real() with the two above in place of core's window-less stand-ins.
Seams desktopSeams();
