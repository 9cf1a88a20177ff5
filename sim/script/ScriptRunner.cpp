#include "ScriptRunner.h"

#include <QTimer>

ScriptRunner::ScriptRunner(ScriptWorld world, QString scriptPath, QString shotsFolder,
                           QObject *parent)
    : QObject(parent)
    , m_world(std::move(world))
    , m_scriptPath(std::move(scriptPath))
    , m_shotsFolder(std::move(shotsFolder))
{ }

ScriptRunner::~ScriptRunner() = default;

bool ScriptRunner::load()
{
    m_error = QStringLiteral("script mode is not built yet");
    return false;
}

void ScriptRunner::start()
{
    QTimer::singleShot(0, this, [this] { emit finished(1); });
}
