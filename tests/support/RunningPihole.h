#pragma once

// A stand-in Pi-hole container on the fake engine, started with the very steps Harborly runs:
// dnsmasq on 127.0.0.1:53 with its query log, and the stand-in API on the web port, which reads
// that log. For a private network namespace, with FakeEngine::adoptOrphans() called once.

#include "FakeEngine.h"
#include "FakeEngineState.h"
#include "TaskWait.h"
#include "commands/CommandRunner.h"
#include "container/PiholeController.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <chrono>

class RunningPihole {
public:
    static constexpr int webPort = 8081;
    static inline const QString password = QStringLiteral("step-test.1");

    explicit RunningPihole(FakeRoot &root)
        : m_engine(root, runningEngine())
    { }

    // Empty once the container answers, else what went wrong.
    QString start()
    {
        using namespace std::chrono_literals;
        const QString tag = QStringLiteral("2025.11.0");
        if (const auto failed = PiholeController::writeFiles(tag, webPort, password))
            return failed->description;
        for (const CommandStep &step : PiholeController::pullSteps(tag, true) +
                 PiholeController::upSteps(tag, webPort, true)) {
            const CommandResult r =
                waitTask(CommandRunner::run(step.exe, step.args, 30s, step.env), 40s);
            if (!r.succeeded() && !step.allowFailure)
                return r.combined();
        }
        return {};
    }

    // Every name asked of Pi-hole's DNS so far, as dnsmasq logged it.
    QSet<QString> askedNames() const
    {
        static const QRegularExpression query(QStringLiteral("query\\[\\w+\\] (\\S+) from "));
        QFile log(m_engine.queryLogPath());
        QSet<QString> names;
        if (!log.open(QIODevice::ReadOnly))
            return names;
        for (auto it = query.globalMatch(QString::fromUtf8(log.readAll())); it.hasNext();)
            names << it.next().captured(1);
        return names;
    }

    // How many requests for `path` the API has had.
    int requests(const QString &path) const
    {
        QFile out(FakeEnginePaths::containerDir(m_engine.statePath()) + QStringLiteral("/api.out"));
        if (!out.open(QIODevice::ReadOnly))
            return -1;
        return int(QString::fromUtf8(out.readAll()).count(QStringLiteral(" ") + path + '\n'));
    }

    FakeEngine &engine() { return m_engine; }

private:
    static FakeEngineState runningEngine()
    {
        FakeEngineState s;
        s.installed = true;
        s.engine = QStringLiteral("running");
        return s;
    }

    FakeEngine m_engine;
};
