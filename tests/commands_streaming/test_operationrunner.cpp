#include "TaskWait.h"
#include "TestSeams.h"
#include "commands/OperationRunner.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include <csignal>
#include <sys/types.h>

namespace {

// One step of a table: a fake at /usr/local/bin/<name> running `script`; no script, no fake.
struct StepSpec {
    QString name;
    QString script;
    bool allowFailure = false;
};

QString toolPath(const QString &name) { return QStringLiteral("/usr/local/bin/") + name; }

QList<CommandStep> makeSteps(FakeRoot &fake, const QList<StepSpec> &specs)
{
    QList<CommandStep> steps;
    for (const StepSpec &planned : specs) {
        if (!planned.script.isNull())
            fake.addScript(toolPath(planned.name), planned.script);
        CommandStep step;
        step.label = planned.name + QStringLiteral(" --go");
        step.exe = fake.path(toolPath(planned.name));
        step.args = QStringList{QStringLiteral("--go")};
        step.allowFailure = planned.allowFailure;
        steps << step;
    }
    return steps;
}

// What a finished sequence told its caller.
struct Outcome {
    QList<bool> onFinish;
    QList<bool> finishedSignal;
};

Outcome runToEnd(OperationRunner &runner, const QList<CommandStep> &steps,
                 const QString &title = QStringLiteral("Job"))
{
    Outcome out;
    QSignalSpy finished(&runner, &OperationRunner::finished);
    runner.start(title, steps, [&out](bool ok) { out.onFinish << ok; });
    if (!finished.wait(20000))
        qWarning("the sequence did not end");
    QTest::qWait(10); // room for a second (wrong) end
    for (const auto &args : finished)
        out.finishedSignal << args.at(0).toBool();
    return out;
}

const QString genericSummary =
    QStringLiteral("Docker reported an error. Open 'Show details' to read it.");

} // namespace

Q_DECLARE_METATYPE(QList<StepSpec>)

class TestOperationRunner : public QObject {
    Q_OBJECT
private slots:
    void command_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("status");
        QTest::newRow("streams interleaved in write order")
            << "echo one; echo two >&2; echo three; echo four >&2"
            << QStringList{"one", "two", "three", "four"} << 0;
        QTest::newRow("blank lines, CR LF, last line without end")
            << "printf '\\n  \\r\\nfirst\\r\\n  second\\nlast'"
            << QStringList{"first", "  second", "last"} << 0;
        QTest::newRow("status and arguments")
            << "echo \"$#:$1\"; exit 7" << QStringList{"1:--go"} << 7;
        QTest::newRow("extra environment")
            << "echo \"$HARBORLY_TEST_VALUE\"" << QStringList{"from the step"} << 0;
    }
    void command()
    {
        QFETCH(QString, script);
        QFETCH(QStringList, lines);
        QFETCH(int, status);
        TestSeams seams;
        seams.fake.addScript("/usr/local/bin/tool", script);
        StreamingCommand command;
        QStringList got;
        const Environment env{{"HARBORLY_TEST_VALUE", "from the step"}};
        const QStringList args{"--go"};
        const auto result = waitTask(command.run(seams.fake.path("/usr/local/bin/tool"), args, env,
                                                 [&got](const QString &line) { got << line; }));
        QCOMPARE(result, std::optional<int>(status));
        QCOMPARE(got, lines);
        QCOMPARE(seams.fake.calls("/usr/local/bin/tool"), QList<QStringList>{args});
    }

    void commandWithMuchOutput()
    {
        // Far more than a pipe holds: nothing stalls, nothing is lost, the order holds.
        TestSeams seams;
        seams.fake.addScript("/usr/local/bin/tool", "seq 1 200000");
        StreamingCommand command;
        qsizetype count = 0;
        bool inOrder = true;
        const auto result = waitTask(
            command.run(seams.fake.path("/usr/local/bin/tool"), {}, {}, [&](const QString &line) {
                inOrder = inOrder && line == QString::number(++count);
            }));
        QCOMPARE(result, std::optional<int>(0));
        QCOMPARE(count, 200000);
        QVERIFY(inOrder);
    }

    void commandCancelledBeforeStart()
    {
        TestSeams seams;
        seams.fake.addScript("/usr/local/bin/tool", "echo ran");
        StreamingCommand command;
        command.cancel();
        QStringList got;
        const auto result = waitTask(command.run(seams.fake.path("/usr/local/bin/tool"), {}, {},
                                                 [&got](const QString &line) { got << line; }));
        QCOMPARE(result, std::nullopt);
        QVERIFY(got.isEmpty());
        QVERIFY(seams.fake.calls("/usr/local/bin/tool").isEmpty());
    }

    void commandThatCannotStart()
    {
        TestSeams seams;
        StreamingCommand command;
        QStringList got;
        const auto result = waitTask(command.run(seams.fake.path("/usr/local/bin/missing"), {}, {},
                                                 [&got](const QString &line) { got << line; }));
        QCOMPARE(result, std::nullopt);
        QCOMPARE(got.size(), 1);
        const QString prefix = "Could not start missing: ";
        QVERIFY2(got[0].startsWith(prefix) && got[0].size() > prefix.size(), qPrintable(got[0]));
    }

    void sequence_data()
    {
        QTest::addColumn<QList<StepSpec>>("steps");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("succeeded");
        QTest::addColumn<QString>("summary"); // null: none
        QTest::addColumn<QStringList>("notRun");

        QTest::newRow("no steps") << QList<StepSpec>{} << QStringList{} << true << QString()
                                  << QStringList{};
        QTest::newRow("two steps") << QList<StepSpec>{{"a", "echo one"}, {"b", "echo two"}}
                                   << QStringList{"> a --go", "one", "> b --go", "two"} << true
                                   << QString() << QStringList{};
        QTest::newRow("allowed failure, then success")
            << QList<StepSpec>{{"a", "echo oops; exit 1", true}, {"b", "echo fine"}}
            << QStringList{"> a --go", "oops", "> b --go", "fine"} << true << QString()
            << QStringList{};
        QTest::newRow("last step ends with status 2")
            << QList<StepSpec>{{"a", "echo one"}, {"b", "echo bad; exit 2"}}
            << QStringList{"> a --go", "one", "> b --go", "bad", "Command ended with status 2."}
            << false << genericSummary << QStringList{};
        QTest::newRow("a failure stops the sequence")
            << QList<StepSpec>{{"a", "exit 3"}, {"b", "echo never"}}
            << QStringList{"> a --go", "Command ended with status 3."} << false << genericSummary
            << QStringList{"b"};
        QTest::newRow("friendly summary of the log")
            << QList<StepSpec>{{"docker",
                                "echo 'Cannot connect to the Docker daemon at unix:///x.sock.' "
                                ">&2; exit 1"}}
            << QStringList{"> docker --go",
                           "Cannot connect to the Docker daemon at unix:///x.sock.",
                           "Command ended with status 1."}
            << false << QStringLiteral("Docker is not running. Start Colima first (step 3).")
            << QStringList{};
    }
    void sequence()
    {
        QFETCH(QList<StepSpec>, steps);
        QFETCH(QStringList, lines);
        QFETCH(bool, succeeded);
        QFETCH(QString, summary);
        QFETCH(QStringList, notRun);
        TestSeams seams;
        for (const QString &name : notRun)
            seams.fake.addScript(toolPath(name), "echo ran");
        OperationRunner runner;
        QSignalSpy running(&runner, &OperationRunner::runningChanged);
        const Outcome out = runToEnd(runner, makeSteps(seams.fake, steps));

        QCOMPARE(out.onFinish, QList<bool>{succeeded});
        QCOMPARE(out.finishedSignal, QList<bool>{succeeded});
        QCOMPARE(running.size(), 2);
        QVERIFY(!runner.running());
        QCOMPARE(runner.title(), QString("Job"));
        QCOMPARE(runner.lines(), lines);
        QCOMPARE(runner.succeeded(), std::optional<bool>(succeeded));
        QCOMPARE(runner.failureSummary(),
                 summary.isNull() ? std::nullopt : std::optional<QString>(summary));
        for (const QString &name : notRun)
            QVERIFY2(seams.fake.calls(toolPath(name)).isEmpty(), qPrintable(name));
    }

    void stepThatCannotStart_data()
    {
        QTest::addColumn<bool>("allowFailure");
        QTest::newRow("required") << false;
        QTest::newRow("allowed to fail") << true;
    }
    void stepThatCannotStart()
    {
        QFETCH(bool, allowFailure);
        TestSeams seams;
        OperationRunner runner;
        const Outcome out = runToEnd(
            runner,
            makeSteps(seams.fake, {{"missing", QString(), allowFailure}, {"b", "echo fine"}}));
        const QStringList lines = runner.lines();
        QCOMPARE(lines.value(0), QString("> missing --go"));
        QVERIFY2(lines.value(1).startsWith("Could not start missing: "),
                 qPrintable(lines.value(1)));
        if (allowFailure) {
            QCOMPARE(lines.mid(2), (QStringList{"> b --go", "fine"}));
            QCOMPARE(out.onFinish, QList<bool>{true});
            QCOMPARE(runner.failureSummary(), std::nullopt);
        } else {
            QCOMPARE(lines.size(), 2);
            QCOMPARE(out.onFinish, QList<bool>{false});
            QCOMPARE(runner.failureSummary(), std::optional<QString>(genericSummary));
            QVERIFY(seams.fake.calls(toolPath("b")).isEmpty());
        }
    }

    void cancelBeforeFirstStep()
    {
        TestSeams seams;
        OperationRunner runner;
        QSignalSpy finished(&runner, &OperationRunner::finished);
        std::optional<bool> result;
        runner.start("Job", makeSteps(seams.fake, {{"a", "echo ran"}}),
                     [&result](bool ok) { result = ok; });
        runner.cancel();
        QVERIFY(finished.wait(5000));
        QCOMPARE(result, std::optional<bool>(false));
        QCOMPARE(runner.succeeded(), std::optional<bool>(false));
        QCOMPARE(runner.failureSummary(), std::optional<QString>("Cancelled."));
        QVERIFY(seams.fake.calls(toolPath("a")).isEmpty());
        QVERIFY(runner.lines().isEmpty());
    }

    void cancelRunningStep()
    {
        TestSeams seams;
        // Says when SIGTERM came; reaps its own child so nothing is left behind.
        const QString longStep =
            "trap '{ kill $p; wait $p; } 2>/dev/null; echo terminated; exit 143' TERM\n"
            "sleep 30 & p=$!\necho started\nwait $p";
        OperationRunner runner;
        QSignalSpy finished(&runner, &OperationRunner::finished);
        runner.start("Job", makeSteps(seams.fake, {{"long", longStep}, {"b", "echo never"}}));
        QTRY_VERIFY_WITH_TIMEOUT(runner.lines().contains("started"), 10000);
        runner.cancel();
        QVERIFY(finished.wait(10000));
        QCOMPARE(runner.lines(), (QStringList{"> long --go", "started", "terminated"}));
        QCOMPARE(runner.succeeded(), std::optional<bool>(false));
        QCOMPARE(runner.failureSummary(), std::optional<QString>("Cancelled."));
        QVERIFY(seams.fake.calls(toolPath("b")).isEmpty());
    }

    void startWhileRunning()
    {
        TestSeams seams;
        OperationRunner runner;
        QSignalSpy finished(&runner, &OperationRunner::finished);
        runner.start("First", makeSteps(seams.fake, {{"a", "echo one; sleep 0.5"}}));
        QTRY_VERIFY_WITH_TIMEOUT(runner.lines().contains("one"), 10000);

        bool secondFinished = false;
        QSignalSpy title(&runner, &OperationRunner::titleChanged);
        runner.start("Second", makeSteps(seams.fake, {{"b", "echo two"}}),
                     [&](bool) { secondFinished = true; });
        QCOMPARE(runner.title(), QString("First"));
        QCOMPARE(runner.lines(), (QStringList{"> a --go", "one"}));
        QVERIFY(title.isEmpty());

        QVERIFY(finished.wait(10000));
        QTest::qWait(300);
        QCOMPARE(finished.size(), 1);
        QVERIFY(!secondFinished);
        QVERIFY(seams.fake.calls(toolPath("b")).isEmpty());
        QCOMPARE(runner.succeeded(), std::optional<bool>(true));
    }

    void logIsCapped()
    {
        OperationRunner runner;
        for (int i = 0; i < OperationRunner::maxLines; ++i)
            runner.append(QString::number(i));
        QCOMPARE(runner.lines().size(), 3000);
        QCOMPARE(runner.lines().first(), QString("0"));
        runner.append("3000");
        QCOMPARE(runner.lines().size(), 3000);
        QCOMPARE(runner.lines().first(), QString("1"));
        QCOMPARE(runner.lines().last(), QString("3000"));
        for (int i = 3001; i < 10000; ++i)
            runner.append(QString::number(i));
        QCOMPARE(runner.lines().size(), 3000);
        QCOMPARE(runner.lines().first(), QString("7000"));

        QCOMPARE(runner.tail(3), (QStringList{"9997", "9998", "9999"}));
        QCOMPARE(runner.tail(0), QStringList{});
        QCOMPARE(runner.tail(5000).size(), 3000);
        const QStringList shown = runner.tailText().split('\n');
        QCOMPARE(shown.size(), OperationRunner::tailLines);
        QCOMPARE(shown.first(), QString("9600"));
        QCOMPARE(shown.last(), QString("9999"));
    }

    void logOfAVerboseCommandIsCapped()
    {
        TestSeams seams;
        OperationRunner runner;
        runToEnd(runner, makeSteps(seams.fake, {{"a", "seq 1 3500"}}));
        const QStringList lines = runner.lines();
        QCOMPARE(lines.size(), 3000);
        QCOMPARE(lines.first(), QString("501"));
        QCOMPARE(lines.last(), QString("3500"));
    }

    void linesChangedIsCoalesced()
    {
        OperationRunner runner;
        QSignalSpy changed(&runner, &OperationRunner::linesChanged);
        for (int i = 0; i < 10000; ++i)
            runner.append("line");
        QCOMPARE(changed.size(), 0);
        QTRY_COMPARE(changed.size(), 1);
        QTest::qWait(120);
        QCOMPARE(changed.size(), 1);
        runner.append("more");
        QTRY_COMPARE(changed.size(), 2);
        runner.reset(); // at once
        QCOMPARE(changed.size(), 3);
    }

    void resetKeepsTitle()
    {
        TestSeams seams;
        OperationRunner runner;
        runToEnd(runner, makeSteps(seams.fake, {{"a", "exit 1"}}), "Install");
        QVERIFY(runner.failureSummary());
        QSignalSpy summary(&runner, &OperationRunner::failureSummaryChanged);
        QSignalSpy result(&runner, &OperationRunner::succeededChanged);
        runner.reset();
        QVERIFY(runner.lines().isEmpty());
        QCOMPARE(runner.failureSummary(), std::nullopt);
        QCOMPARE(runner.succeeded(), std::nullopt);
        QCOMPARE(runner.property("succeeded"),
                 QVariant::fromValue(nullptr)); // null, not undefined, in QML
        QCOMPARE(summary.size(), 1);
        QCOMPARE(result.size(), 1);
        QCOMPARE(runner.title(), QString("Install"));
    }

    void runnerDestroyedMidSequence()
    {
        TestSeams seams;
        const QString pidFile = seams.fake.folder() + "/pid";
        const QString script =
            QString("echo $$ > %1; echo started; exec sleep 30").arg(FakeRoot::shellQuote(pidFile));
        auto *runner = new OperationRunner;
        bool called = false;
        runner->start("Job", makeSteps(seams.fake, {{"long", script}, {"b", "echo never"}}),
                      [&](bool) { called = true; });
        QTRY_VERIFY_WITH_TIMEOUT(runner->lines().contains("started"), 10000);
        QFile file(pidFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const pid_t pid = file.readAll().trimmed().toInt();
        QVERIFY(pid > 0);

        delete runner;
        // The child is terminated and reaped; the sequence ends quietly without its runner.
        QTRY_VERIFY_WITH_TIMEOUT(::kill(pid, 0) != 0, 10000);
        QTest::qWait(300);
        QVERIFY(!called);
        QVERIFY(seams.fake.calls(toolPath("b")).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestOperationRunner)
#include "test_operationrunner.moc"
