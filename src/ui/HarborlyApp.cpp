#include "HarborlyApp.h"

#include "QmlTypes.h"

HarborlyApp::HarborlyApp(QObject *parent)
    : QObject(parent)
    , m_model(std::make_unique<AppModel>())
    , m_menuBar(std::make_unique<MenuBarItem>())
    , m_engine(std::make_unique<QQmlApplicationEngine>())
{
    addQmlImports(*m_engine);
}

// The engine first: its windows still hold the model.
HarborlyApp::~HarborlyApp() { m_engine.reset(); }

bool HarborlyApp::load()
{
    m_engine->setInitialProperties({{QStringLiteral("model"), QVariant::fromValue(m_model.get())}});
    m_engine->load(QUrl(QStringLiteral("qrc:/Harborly/qml/Main.qml")));
    return mainWindow() != nullptr;
}

QQuickWindow *HarborlyApp::mainWindow() const
{
    const auto roots = m_engine->rootObjects();
    return roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.first());
}

void HarborlyApp::beforeQuit() { m_model->signOutBeforeQuit(); }
