#include "HarborlyApp.h"
#include "model/Settings.h"

#include "QmlTypes.h"
#include "mac/MacDesktop.h"
#include "platform/Platform.h"
#include "platform/Seams.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMenuBar>
#include <QQmlComponent>
#include <QQuickItem>

HarborlyApp::HarborlyApp(QObject *parent)
    : QObject(parent)
    , m_model(std::make_unique<AppModel>())
    , m_menuBar(std::make_unique<MenuBarItem>(*m_model))
    , m_engine(std::make_unique<QQmlApplicationEngine>())
    , m_settingsAction(QStringLiteral("Settings..."))
    , m_closeAction(QStringLiteral("Close Window"))
{
    addQmlImports(*m_engine);
    connect(m_menuBar.get(), &MenuBarItem::openWindowRequested, this, &HarborlyApp::showMainWindow);

    m_settingsAction.setMenuRole(QAction::PreferencesRole);
    m_settingsAction.setShortcut(QKeySequence::Preferences);
    connect(&m_settingsAction, &QAction::triggered, this, &HarborlyApp::openSettings);
    m_closeAction.setShortcut(QKeySequence::Close);
    m_closeAction.setMenuRole(QAction::NoRole); // stays in File
    connect(&m_closeAction, &QAction::triggered, this, &HarborlyApp::closeActiveWindow);
    // Without a parent it is the menu bar of every window on macOS (elsewhere it stays hidden).
    // Qt moves Settings into the application menu; Close Window keeps File from being left
    // empty beside it.
    m_applicationMenu = std::make_unique<QMenuBar>();
    QMenu *file = m_applicationMenu->addMenu(QStringLiteral("File"));
    file->addAction(&m_closeAction);
    file->addAction(&m_settingsAction);

    QCoreApplication::instance()->installEventFilter(this);
}

// The windows first: they still hold the model.
HarborlyApp::~HarborlyApp()
{
    delete m_settingsWindow.data();
    // The items go first, and one more frame lets the scene graph let go of their pictures: a
    // window that goes with its items keeps them until the process ends.
    if (QQuickWindow *window = mainWindow()) {
        if (auto *content = window->property("contentItem").value<QQuickItem *>()) {
            qDeleteAll(content->childItems());
            window->grabWindow();
        }
    }
    m_engine.reset();
}

bool HarborlyApp::load()
{
    m_engine->setInitialProperties({{QStringLiteral("model"), QVariant::fromValue(m_model.get())}});
    m_engine->load(QUrl(QStringLiteral("qrc:/Harborly/qml/Main.qml")));
    // Started from Terminal, the first window would open behind it. Once the event loop runs:
    // an activation before it is lost.
    if constexpr (Platform::mac)
        QMetaObject::invokeMethod(
            this, [] { MacDesktop::activateApplication(); }, Qt::QueuedConnection);
    return mainWindow() != nullptr;
}

QQuickWindow *HarborlyApp::mainWindow() const
{
    const auto roots = m_engine->rootObjects();
    return roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.first());
}

void HarborlyApp::showMainWindow()
{
    QQuickWindow *window = mainWindow();
    if (!window)
        return;
    if constexpr (Platform::mac)
        MacDesktop::activateApplication();
    if (window->windowStates() & Qt::WindowMinimized)
        window->showNormal();
    else
        window->show();
    window->raise();
    window->requestActivate();
}

void HarborlyApp::closeActiveWindow()
{
    QWindow *window = QGuiApplication::focusWindow();
    if (window && (window == mainWindow() || window == m_settingsWindow))
        window->close();
}

void HarborlyApp::openSettings()
{
    if (!m_settingsWindow) {
        m_model->settings()->refreshLaunchAtLogin();
        QQmlComponent component(m_engine.get(),
                                QUrl(QStringLiteral("qrc:/Harborly/qml/SettingsWindow.qml")));
        QObject *made = component.createWithInitialProperties(
            {{QStringLiteral("model"), QVariant::fromValue(m_model.get())}});
        auto *window = qobject_cast<QQuickWindow *>(made);
        if (!window) {
            qWarning("%s", qPrintable(component.errorString()));
            delete made;
            return;
        }
        // Made anew at every opening, so that it starts from the model as it is then.
        connect(window, &QWindow::visibleChanged, window, [window](bool visible) {
            if (!visible)
                window->deleteLater();
        });
        m_settingsWindow = window;
    }
    if constexpr (Platform::mac)
        MacDesktop::activateApplication();
    m_settingsWindow->show();
    m_settingsWindow->raise();
    m_settingsWindow->requestActivate();
}

void HarborlyApp::beforeQuit() { m_model->signOutBeforeQuit(); }

bool HarborlyApp::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == QCoreApplication::instance()) {
        // Every way of quitting (the menu, Cmd-Q, the last window closed) comes as this event.
        if (event->type() == QEvent::Quit && !m_quitAllowed &&
            (m_quitAsked || m_model->operationRunning())) {
            event->ignore();
            if (!m_quitAsked)
                m_quitting = confirmQuit();
            return true;
        }
        if (event->type() == QEvent::ApplicationActivate) {
            // Back from System Settings, where the login item may have been turned off.
            m_model->settings()->refreshLaunchAtLogin();
            // A click on the Dock icon activates Harborly, also when it is active already.
            if constexpr (Platform::mac) {
                if (QQuickWindow *window = mainWindow(); window && !window->isVisible())
                    showMainWindow();
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

QCoro::Task<> HarborlyApp::confirmQuit()
{
    const QPointer<HarborlyApp> self(this);
    m_quitAsked = true;
    const std::shared_ptr<Alerts> alerts = Seams::current().alerts;
    alerts->bringToFront();
    const AlertRequest question{
        quitQuestion,
        QStringLiteral("Quitting stops it before it has finished. A step that must not be cut off "
                       "halfway, such as making Pi-hole's container again or the administrator "
                       "prompt, is allowed to finish first."),
        AlertRequest::Style::warning,
        {QStringLiteral("Quit anyway"), QStringLiteral("Cancel")}};
    const int answer = co_await alerts->ask(question);
    if (!self || m_quitNow)
        co_return;
    if (answer != 0) {
        m_quitAsked = false;
        // Without a menu-bar item a closed window could not come back.
        if (QQuickWindow *window = mainWindow();
            window && !window->isVisible() && QGuiApplication::quitOnLastWindowClosed())
            showMainWindow();
        co_return;
    }
    quitAfterStretch();
}

void HarborlyApp::quitNow()
{
    m_quitNow = true;
    m_quitAsked = true; // Quit events from elsewhere wait with this one
    quitAfterStretch();
}

void HarborlyApp::quitAfterStretch()
{
    if (m_waitingForStretch)
        return;
    if (m_model->inCriticalStretch()) {
        m_waitingForStretch = true;
        m_model->setNotice(quitWaitNotice);
        emit quitDeferred();
        // A connection rather than an awaited signal: nothing is left suspended when the
        // application ends some other way meanwhile.
        connect(
            m_model.get(), &AppModel::criticalStretchEnded, this,
            [this] {
                if (!m_model->inCriticalStretch()) {
                    m_quitAllowed = true;
                    QCoreApplication::quit();
                }
            },
            Qt::QueuedConnection);
        return;
    }
    m_quitAllowed = true;
    QCoreApplication::quit();
}
