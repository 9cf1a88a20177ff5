#pragma once

#include "DesktopSeams.h"

// The simulated Mac's alerts and file panels: real dialogs on screen, which a script can read
// and answer.
class ScriptAlerts final : public Alerts {
public:
    QCoro::Task<int> ask(AlertRequest request) override;
    QCoro::Task<std::optional<QString>> openPanel(FilePanelRequest request) override;
    QCoro::Task<std::optional<QString>> savePanel(FilePanelRequest request) override;
    void bringToFront() override { m_desktop.bringToFront(); }

private:
    DesktopAlerts m_desktop;
};
