#pragma once

#include "MenuBarItem.h"
#include "model/AppModel.h"

#include <QObject>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <memory>

// The application as both Harborly and the simulated Mac start it, once the seams are in place:
// the one model, the QML engine with the main window, the menu-bar item.
class HarborlyApp : public QObject {
    Q_OBJECT
public:
    explicit HarborlyApp(QObject *parent = nullptr);
    ~HarborlyApp() override;

    // Loads the main window; false (with QML's warnings printed) when it cannot.
    bool load();

    AppModel &model() { return *m_model; }
    QQmlApplicationEngine &engine() { return *m_engine; }
    MenuBarItem &menuBar() { return *m_menuBar; }
    QQuickWindow *mainWindow() const;

    // What has to happen before the process ends: Pi-hole's session is logged out.
    void beforeQuit();

private:
    std::unique_ptr<AppModel> m_model;
    std::unique_ptr<MenuBarItem> m_menuBar;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
};
