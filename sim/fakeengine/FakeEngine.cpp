#include "FakeEngine.h"

#include "FakeProcesses.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#ifndef HARBORLY_FAKEENGINE
#error "HARBORLY_FAKEENGINE (the helper's path) comes from sim/fakeengine/CMakeLists.txt"
#endif

FakeEngine::FakeEngine(FakeRoot &root, const FakeEngineState &initial)
    : m_sandbox(root.folder())
{
    QDir().mkpath(QFileInfo(statePath()).absolutePath());
    {
        LockedEngineState locked(statePath());
        locked.state = initial;
        locked.save();
    }
    FakeEnginePaths::writeTool(m_sandbox, macPath(QStringLiteral("brew")), helper(),
                               QStringLiteral("brew"), statePath());
    for (const QString &tool : {QStringLiteral("colima"), QStringLiteral("docker")}) {
        if (initial.installed)
            FakeEnginePaths::writeTool(m_sandbox, macPath(tool), helper(), tool, statePath());
        else
            QFile::remove(m_sandbox + macPath(tool));
    }
}

FakeEngine::~FakeEngine() { stopAll(); }

QString FakeEngine::statePath() const { return m_sandbox + QStringLiteral("/.fake/engine.json"); }

FakeEngineState FakeEngine::state() const { return LockedEngineState(statePath()).state; }

void FakeEngine::update(const std::function<void(FakeEngineState &)> &change)
{
    LockedEngineState locked(statePath());
    change(locked.state);
    locked.save();
}

QString FakeEngine::macPath(const QString &tool) const { return macPath(state().brewPrefix, tool); }

QString FakeEngine::macPath(const QString &brewPrefix, const QString &tool)
{
    return brewPrefix + QStringLiteral("/bin/") + tool;
}

QList<QStringList> FakeEngine::calls() const
{
    QList<QStringList> out;
    QFile file(FakeEnginePaths::callLog(statePath()));
    if (!file.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        QStringList call;
        for (const QJsonValue &v : QJsonDocument::fromJson(line).array())
            call << v.toString();
        out << call;
    }
    return out;
}

QString FakeEngine::queryLogPath() const
{
    const FakeEngineState s = state();
    return s.container ? FakeEnginePaths::queryLog(statePath(), *s.container) : QString();
}

void FakeEngine::stopAll()
{
    update([](FakeEngineState &s) {
        // Everything ever started and not yet waited for: a container's processes are among them.
        for (const FakeProcess &p : s.unreaped)
            FakeProcesses::stop(p);
        if (s.container)
            s.container->processes.clear();
        s.engine = QStringLiteral("stopped");
        s.unreaped = FakeProcesses::reap(s.unreaped);
    });
}

void FakeEngine::reap()
{
    update([](FakeEngineState &s) { s.unreaped = FakeProcesses::reap(s.unreaped); });
}

bool FakeEngine::adoptOrphans() { return FakeProcesses::adoptOrphans(); }

QString FakeEngine::helper() { return QStringLiteral(HARBORLY_FAKEENGINE); }
