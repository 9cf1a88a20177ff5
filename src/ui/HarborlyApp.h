#pragma once

#include "MenuBarItem.h"
#include "model/AppModel.h"

#include <QAction>
#include <QObject>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <memory>

class QMenuBar;

// The application as both Harborly and the simulated Mac start it, once the seams are in place:
// the one model, the QML engine with the main window, the menu-bar item, the settings window.
// Every request to quit comes through here: while an operation runs, Harborly asks first.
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
    // The settings window while it is open, else null.
    QQuickWindow *settingsWindow() const { return m_settingsWindow; }
    // The application menu's settings item (Cmd-, on macOS).
    QAction &settingsAction() { return m_settingsAction; }
    // Closes the focused Harborly window (Cmd-W on macOS).
    QAction &closeAction() { return m_closeAction; }
    // The menus of the macOS menu bar (never shown elsewhere).
    QMenuBar &applicationMenu() { return *m_applicationMenu; }

    // Shows the main window in front of other applications' windows, also after it was closed.
    void showMainWindow();
    // Brings the open settings window forward, or opens a new one showing the model as it is now.
    void openSettings();
    // The focused window, when it is the main or the settings window: as its close button does.
    void closeActiveWindow();

    // What has to happen before the process ends: Pi-hole's session is logged out.
    void beforeQuit();

    // Quits without asking, for a request that nobody is there to answer (a signal to the
    // simulated Mac): as after "Quit anyway", only a stretch that must not be cut is let end
    // first. A question open meanwhile no longer counts.
    void quitNow();

    static inline const QString quitQuestion =
        QStringLiteral("An operation is still running. Quit Harborly anyway?");
    static inline const QString quitWaitNotice = QStringLiteral(
        "Harborly quits as soon as the step under way has finished: stopping it "
        "halfway could leave this Mac without Pi-hole or with its DNS half changed.");

signals:
    // Quitting has been confirmed and now waits for a stretch that must not be cut.
    void quitDeferred();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Asks while an operation runs; once confirmed, quitAfterStretch().
    QCoro::Task<> confirmQuit();
    // Quits once no critical stretch is held, saying so while one is.
    void quitAfterStretch();

    std::unique_ptr<AppModel> m_model;
    std::unique_ptr<MenuBarItem> m_menuBar;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QPointer<QQuickWindow> m_settingsWindow;
    QAction m_settingsAction;
    QAction m_closeAction;
    std::unique_ptr<QMenuBar> m_applicationMenu;
    bool m_quitAsked = false; // the question is open, or the answer waits for the stretch
    bool m_quitNow = false; // quitNow() came: no answer counts any more
    bool m_waitingForStretch = false;
    bool m_quitAllowed = false;
    QCoro::Task<> m_quitting;
};
