#include "TaskWait.h"
#include "TestMain.h"
#include "TestSeams.h"
#include "container/ColimaManager.h"

#include <QCoro/QCoroTask>
#include <QtTest>

namespace {

const QString brewBrew = "/opt/homebrew/bin/brew";
const QString brewColima = "/opt/homebrew/bin/colima";
const QString localBrew = "/usr/local/bin/brew";
const QString localColima = "/usr/local/bin/colima";

const QStringList startArgs{"start", "--cpu", "2", "--memory", "2", "--disk", "10"};

// A step as the table below spells it, with the executable as a macOS path.
struct Expected {
    QString label;
    QString exe;
    QStringList args;
    Environment env;
    bool allowFailure;
};

enum class Builder { install, autostartOn, autostartOff, grpc };

QList<CommandStep> build(Builder builder, bool colimaRunning)
{
    switch (builder) {
    case Builder::install:
        return ColimaManager::installSteps();
    case Builder::autostartOn:
        return ColimaManager::autostartSteps(true, colimaRunning);
    case Builder::autostartOff:
        return ColimaManager::autostartSteps(false, colimaRunning);
    case Builder::grpc:
        return ColimaManager::restartWithGrpcSteps();
    }
    return {};
}

} // namespace

Q_DECLARE_METATYPE(QList<Expected>)
Q_DECLARE_METATYPE(Builder)

class TestColimaManager : public QObject {
    Q_OBJECT
private slots:
    void expectedPath_data()
    {
        QTest::addColumn<QStringList>("tools"); // executables present, as macOS paths
        QTest::addColumn<QStringList>("plain"); // plain files of a tool's name
        QTest::addColumn<QString>("expected"); // macOS path, empty for none

        QTest::newRow("colima in Homebrew's folder")
            << QStringList{brewColima, brewBrew} << QStringList{} << brewColima;
        QTest::newRow("colima found before brew's folder")
            << QStringList{brewBrew, localColima} << QStringList{} << localColima;
        QTest::newRow("brew in /usr/local/bin, no colima")
            << QStringList{localBrew} << QStringList{} << localColima;
        QTest::newRow("first brew decides")
            << QStringList{brewBrew, localBrew} << QStringList{} << brewColima;
        QTest::newRow("colima that is not executable")
            << QStringList{localBrew} << QStringList{brewColima} << localColima;
        QTest::newRow("only outside the two folders")
            << QStringList{"/usr/bin/colima", "/usr/bin/brew"} << QStringList{} << "";
        QTest::newRow("neither") << QStringList{} << QStringList{brewBrew} << "";
    }

    void expectedPath()
    {
        QFETCH(QStringList, tools);
        QFETCH(QStringList, plain);
        QFETCH(QString, expected);
        TestSeams seams;
        for (const QString &tool : tools)
            seams.fake.addTool(tool);
        for (const QString &file : plain)
            seams.fake.addFile(file, "#!/bin/sh\n");
        const auto path = ColimaManager::expectedColimaPath();
        QCOMPARE(path,
                 expected.isEmpty() ? std::nullopt
                                    : std::optional<QString>(seams.fake.path(expected)));
    }

    void steps_data()
    {
        QTest::addColumn<Builder>("builder");
        QTest::addColumn<bool>("colimaRunning");
        QTest::addColumn<QStringList>("tools");
        QTest::addColumn<QList<Expected>>("expected");

        const Environment hints{{"HOMEBREW_NO_ENV_HINTS", "1"}};
        const Expected serviceStop{
            "brew services stop colima", brewBrew, {"services", "stop", "colima"}, {}, true};
        const Expected startByHand{"colima start", brewColima, startArgs, {}, false};
        const Expected stopForService{
            "colima stop (the login service restarts it)", brewColima, {"stop"}, {}, true};
        const Expected serviceStart{
            "brew services start colima", brewBrew, {"services", "start", "colima"}, {}, false};
        const QStringList both{brewBrew, brewColima};

        QTest::newRow("install")
            << Builder::install << false << both
            << QList<Expected>{
                   {"brew install colima docker",
                    brewBrew,
                    {"install", "colima", "docker"},
                    hints,
                    false},
                   {"colima start --cpu 2 --memory 2 --disk 10", brewColima, startArgs, {}, false}};
        QTest::newRow("install names the colima brew will make")
            << Builder::install << false << QStringList{localBrew}
            << QList<Expected>{{"brew install colima docker",
                                localBrew,
                                {"install", "colima", "docker"},
                                hints,
                                false},
                               {"colima start --cpu 2 --memory 2 --disk 10",
                                localColima,
                                startArgs,
                                {},
                                false}};
        QTest::newRow("install uses the colima already there")
            << Builder::install << false << QStringList{brewBrew, localColima}
            << QList<Expected>{{"brew install colima docker",
                                brewBrew,
                                {"install", "colima", "docker"},
                                hints,
                                false},
                               {"colima start --cpu 2 --memory 2 --disk 10",
                                localColima,
                                startArgs,
                                {},
                                false}};
        QTest::newRow("install without brew")
            << Builder::install << false << QStringList{brewColima} << QList<Expected>{};
        QTest::newRow("install without either")
            << Builder::install << false << QStringList{} << QList<Expected>{};

        QTest::newRow("login start off, running")
            << Builder::autostartOff << true << both << QList<Expected>{serviceStop, startByHand};
        QTest::newRow("login start off, stopped")
            << Builder::autostartOff << false << both << QList<Expected>{serviceStop, startByHand};
        QTest::newRow("login start on, running") << Builder::autostartOn << true << both
                                                 << QList<Expected>{stopForService, serviceStart};
        QTest::newRow("login start on, stopped")
            << Builder::autostartOn << false << both << QList<Expected>{serviceStart};
        QTest::newRow("login start without brew")
            << Builder::autostartOn << true << QStringList{brewColima} << QList<Expected>{};
        QTest::newRow("login start off without colima")
            << Builder::autostartOff << false << QStringList{brewBrew} << QList<Expected>{};
        QTest::newRow("login start from /usr/local/bin")
            << Builder::autostartOn << true << QStringList{localBrew, localColima}
            << QList<Expected>{{stopForService.label, localColima, {"stop"}, {}, true},
                               {serviceStart.label, localBrew, serviceStart.args, {}, false}};

        QTest::newRow("gRPC restart")
            << Builder::grpc << false << QStringList{brewColima}
            << QList<Expected>{{"colima stop", brewColima, {"stop"}, {}, true},
                               {"colima start --port-forwarder grpc",
                                brewColima,
                                {"start", "--cpu", "2", "--memory", "2", "--disk", "10",
                                 "--port-forwarder", "grpc"},
                                {},
                                false}};
        QTest::newRow("gRPC restart without colima")
            << Builder::grpc << false << QStringList{brewBrew} << QList<Expected>{};
    }

    void steps()
    {
        QFETCH(Builder, builder);
        QFETCH(bool, colimaRunning);
        QFETCH(QStringList, tools);
        QFETCH(QList<Expected>, expected);
        TestSeams seams;
        for (const QString &tool : tools)
            seams.fake.addTool(tool);

        const QList<CommandStep> steps = build(builder, colimaRunning);
        QCOMPARE(steps.size(), expected.size());
        for (qsizetype i = 0; i < steps.size(); ++i) {
            QCOMPARE(steps[i].label, expected[i].label);
            QCOMPARE(steps[i].exe, seams.fake.path(expected[i].exe));
            QCOMPARE(steps[i].args, expected[i].args);
            QCOMPARE(steps[i].env, expected[i].env);
            QCOMPARE(steps[i].allowFailure, expected[i].allowFailure);
        }
        // Building a sequence runs nothing.
        for (const QString &tool : tools)
            QVERIFY(seams.fake.calls(tool).isEmpty());
    }

    void portForwarderFlag_data()
    {
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("supported");

        const QString usage =
            "Start Colima with the specified runtime\n\nFlags:\n  -c, --cpu int   number of CPUs\n";
        QTest::newRow("in the flags on stdout") << usage +
                "      --port-forwarder string   port forwarder to use (ssh, grpc) (default "
                "\"ssh\")\n"
                                                << "" << 0 << true;
        QTest::newRow("on stderr only, non-zero status")
            << "" << usage + "      --port-forwarder string\n"
            << 1 << true;
        QTest::newRow("older Colima") << usage << "" << 0 << false;
        QTest::newRow("name without the dashes") << usage + "  port-forwarder: ssh\n"
                                                 << "" << 0 << false;
        QTest::newRow("other case") << usage + "  --Port-Forwarder\n"
                                    << "" << 0 << false;
        QTest::newRow("unknown command") << ""
                                         << "Error: unknown flag: --help\n"
                                         << 2 << false;
    }

    void portForwarderFlag()
    {
        QFETCH(QString, out);
        QFETCH(QString, err);
        QFETCH(int, status);
        QFETCH(bool, supported);
        TestSeams seams;
        seams.fake.addTool(localColima, FakeAnswer{out, err, status});
        QCOMPARE(waitTask(ColimaManager::supportsPortForwarderFlag()), supported);
        QCOMPARE(seams.fake.calls(localColima), (QList<QStringList>{{"start", "--help"}}));
    }

    void portForwarderFlagAsksTheColimaFoundFirst()
    {
        TestSeams seams;
        seams.fake.addTool(brewColima, FakeAnswer{"  --port-forwarder string\n", "", 0});
        seams.fake.addTool(localColima, FakeAnswer{"no such option\n", "", 0});
        QVERIFY(waitTask(ColimaManager::supportsPortForwarderFlag()));
        QVERIFY(seams.fake.calls(localColima).isEmpty());
    }

    void portForwarderFlagWithoutColima()
    {
        TestSeams seams;
        // A colima outside the two folders is never asked.
        seams.fake.addTool("/usr/bin/colima", FakeAnswer{"--port-forwarder\n", "", 0});
        seams.fake.addTool(brewBrew);
        QVERIFY(!waitTask(ColimaManager::supportsPortForwarderFlag()));
        QVERIFY(seams.fake.calls("/usr/bin/colima").isEmpty());
    }
};

HARBORLY_TEST_MAIN(QCoreApplication, TestColimaManager)
#include "test_colimamanager.moc"
