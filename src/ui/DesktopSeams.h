#pragma once

// The seams that need windows: modal alerts, open and save panels, and the default browser.

#include "platform/Seams.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>

class QDialog;

// The alerts own their dialogs: when they go away, or the application quits, the dialogs still
// open close, and each question ends as dismissed (-1, or no file) instead of waiting forever.
class DesktopAlerts final : public Alerts {
public:
    DesktopAlerts();
    ~DesktopAlerts() override;
    QCoro::Task<int> ask(AlertRequest request) override;
    QCoro::Task<std::optional<QString>> openPanel(FilePanelRequest request) override;
    QCoro::Task<std::optional<QString>> savePanel(FilePanelRequest request) override;
    void bringToFront() override;

private:
    QCoro::Task<std::optional<QString>> runPanel(FilePanelRequest request, bool save);
    // Opens the dialog and resumes when it has finished (true) or was destroyed first (false).
    QCoro::Task<bool> show(QDialog *dialog);
    void closeAll();

    std::unique_ptr<QObject> m_owner; // context of the quit hook and the list below
    QList<QPointer<QDialog>> m_open;
};

class DesktopWorkspace final : public Workspace {
public:
    bool open(const QUrl &address) override;
    bool isInstalled(const QString &bundleId) const override;
};

// Seams::real() with the two above in place of core's window-less stand-ins.
Seams desktopSeams();
