#pragma once

// A Mac in a sandbox for the model's day-to-day operations: the fake Mac's network tools, the fake
// container engine whose container is a stand-in Pi-hole, the real dig, and a support folder of
// its own. Meant for a private network namespace (the stand-in takes 127.0.0.1:53).

#include "FakeEngine.h"
#include "FakeMac.h"
#include "RealPeers.h"
#include "TaskWait.h"
#include "TestSeams.h"
#include "commands/CommandRunner.h"
#include "commands/OperationRunner.h"
#include "container/PiholeController.h"
#include "model/AppModel.h"

#include <QtTest>

#include <memory>

struct EngineRig {
    static inline const QString tag = QStringLiteral("2026.09.0");
    static inline const QString password = QStringLiteral("Harbor-test.1");
    static inline const QString passwordItem = QStringLiteral("Harborly/pihole-admin-password");
    static constexpr int webPort = 8081;

    TestSeams seams;
    FakeMac mac{seams.fake};
    std::optional<FakeEngine> engine;
    QTemporaryDir data; // XDG_DATA_HOME: the support folder lies below it
    std::unique_ptr<AppModel> model;

    // Colima and Docker installed, the engine running, no container yet.
    EngineRig()
    {
        qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
        linkRealTool(seams.fake, QStringLiteral("/usr/bin/dig"), QStringLiteral("/usr/bin/dig"));
        FakeEngineState running;
        running.installed = true;
        running.engine = QStringLiteral("running");
        engine.emplace(seams.fake, running);
    }
    ~EngineRig()
    {
        model.reset();
        engine.reset();
    }

    // What the wizard leaves behind: the files, the password in the keychain and the settings,
    // and a running container made from them.
    bool setUp(bool compose = true)
    {
        if (PiholeController::writeFiles(tag, webPort, password))
            return false;
        seams.secrets->items.insert(passwordItem, password.toUtf8());
        Seams::current().settings->setValue(QStringLiteral("webPort"), webPort);
        Seams::current().settings->setValue(QStringLiteral("wizardFinished"), true);
        for (const CommandStep &step : PiholeController::pullSteps(tag, compose) +
                 PiholeController::upSteps(tag, webPort, compose)) {
            const CommandResult run = waitTask(
                CommandRunner::run(step.exe, step.args, std::chrono::seconds(30), step.env),
                std::chrono::seconds(40));
            if (!run.succeeded() && !step.allowFailure) {
                qWarning("%s: %s", qPrintable(step.label), qPrintable(run.combined()));
                return false;
            }
        }
        return true;
    }

    // The Wi-Fi's DNS servers: empty for automatic.
    void wifiServers(const QStringList &servers)
    {
        FakeMacState state = FakeMac::typical();
        state.find(QStringLiteral("Wi-Fi"))->servers = servers;
        mac.setState(state);
    }

    AppModel &start()
    {
        model = std::make_unique<AppModel>();
        waitTask(model->ready());
        return *model;
    }

    // Waits until the maintenance runner is idle; false when it still runs after `limit`.
    bool maintenanceIdle(std::chrono::milliseconds limit = std::chrono::seconds(60))
    {
        return QTest::qWaitFor([&] { return !model->maintOp()->running(); }, int(limit.count()));
    }

    // Every `docker` call of the fakes with these arguments.
    qsizetype dockerCalls(const QStringList &args) const
    {
        QStringList call{QStringLiteral("docker")};
        call += args;
        return engine->calls().count(call);
    }

    QString containerImage() const
    {
        const FakeEngineState state = engine->state();
        return state.container ? state.container->image : QString();
    }
};

// Lets queued work (and the fakes' processes) run for a while.
inline void spin(std::chrono::milliseconds span)
{
    QEventLoop loop;
    QTimer::singleShot(span, &loop, &QEventLoop::quit);
    loop.exec();
}
