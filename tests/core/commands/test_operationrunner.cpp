#include "TaskWait.h"
#include "TestMain.h"
#include "TestSeams.h"
#include "commands/OperationRunner.h"
#include "commands/OutputBounds.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include <cerrno>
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
    QStringList shownAtFinish; // the log as a view that follows linesChanged had it at `finished`
};

Outcome runToEnd(OperationRunner &runner, const QList<CommandStep> &steps,
                 const QString &title = QStringLiteral("Job"))
{
    Outcome out;
    QStringList shown;
    QObject::connect(&runner, &OperationRunner::linesChanged, &runner,
                     [&] { shown = runner.lines(); });
    QObject::connect(&runner, &OperationRunner::finished, &runner,
                     [&] { out.shownAtFinish = shown; });
    QSignalSpy finished(&runner, &OperationRunner::finished);
    runner.start(title, steps, [&out](bool ok) { out.onFinish << ok; });
    if (!finished.wait(20000))
        qWarning("the sequence did not end");
    QTest::qWait(10); // room for a second (wrong) end
    QObject::disconnect(&runner, nullptr, &runner, nullptr);
    for (const auto &args : finished)
        out.finishedSignal << args.at(0).toBool();
    return out;
}

// Stands for the owner's sentence; shows what it was told: the title, the step that failed,
// what that step printed, and the whole log.
QString summaryOf(const StepFailure &f)
{
    return QStringLiteral("Summary of %1, %2:\n%3\n(log)\n%4")
        .arg(f.title, f.step.label, f.output, f.log);
}
QString expectedSummary(const QString &label, const QStringList &output, const QStringList &log)
{
    return summaryOf(StepFailure{QStringLiteral("Job"), CommandStep{label, {}, {}, {}},
                                 output.join('\n'), log.join('\n')});
}

bool isGone(pid_t pid) { return ::kill(pid, 0) == -1 && errno == ESRCH; }

pid_t readPid(const QString &file)
{
    QFile in(file);
    return in.open(QIODevice::ReadOnly) ? pid_t(in.readAll().trimmed().toInt()) : 0;
}

qint64 readNumber(const QString &file)
{
    QFile in(file);
    return in.open(QIODevice::ReadOnly) ? in.readAll().trimmed().toLongLong() : 0;
}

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

    void commandCancelledWhileStarting()
    {
        // The cancel comes once the launch has begun but before the child is known to run, when
        // there is nothing to terminate yet: the command must end the child once it has started.
        TestSeams seams;
        seams.fake.addScript("/usr/local/bin/tool", "exec sleep 3");
        StreamingCommand command;
        auto task =
            command.run(seams.fake.path("/usr/local/bin/tool"), {}, {}, [](const QString &) {});
        command.cancel();
        QCOMPARE(waitTask(task), std::optional<int>(SIGTERM));
    }

    void commandLineBeyondTheBound()
    {
        // One line far longer than the bound (and than a pipe holds), then a short one.
        TestSeams seams;
        seams.fake.addScript(
            "/usr/local/bin/tool",
            QString("head -c %1 /dev/zero | tr '\\000' x; echo; echo next").arg(8 << 20));
        StreamingCommand command;
        QStringList got;
        const auto result = waitTask(command.run(seams.fake.path("/usr/local/bin/tool"), {}, {},
                                                 [&got](const QString &line) { got << line; }));
        QCOMPARE(result, std::optional<int>(0));
        QCOMPARE(got.size(), 2);
        QCOMPARE(got[0],
                 QString(OutputBounds::lineCharacters, 'x') + " " +
                     QLatin1String(OutputBounds::droppedMarker));
        QCOMPARE(got[1], QString("next"));
    }

    void sequence_data()
    {
        QTest::addColumn<QList<StepSpec>>("steps");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("succeeded");
        QTest::addColumn<QStringList>("notRun");
        // Of a failure: the step the summariser is told of, and the lines it printed.
        QTest::addColumn<QString>("failedStep");
        QTest::addColumn<QStringList>("failedOutput");

        QTest::newRow("no steps") << QList<StepSpec>{} << QStringList{} << true << QStringList{}
                                  << QString() << QStringList{};
        QTest::newRow("two steps") << QList<StepSpec>{{"a", "echo one"}, {"b", "echo two"}}
                                   << QStringList{"> a --go", "one", "> b --go", "two"} << true
                                   << QStringList{} << QString() << QStringList{};
        QTest::newRow("allowed failure, then success")
            << QList<StepSpec>{{"a", "echo oops; exit 1", true}, {"b", "echo fine"}}
            << QStringList{"> a --go", "oops", "> b --go", "fine"} << true << QStringList{}
            << QString() << QStringList{};
        QTest::newRow("last step ends with status 2")
            << QList<StepSpec>{{"a", "echo one"}, {"b", "echo bad; exit 2"}}
            << QStringList{"> a --go", "one", "> b --go", "bad", "Command ended with status 2."}
            << false << QStringList{} << "b --go"
            << QStringList{"bad", "Command ended with status 2."};
        QTest::newRow("a failure stops the sequence")
            << QList<StepSpec>{{"a", "exit 3"}, {"b", "echo never"}}
            << QStringList{"> a --go", "Command ended with status 3."} << false << QStringList{"b"}
            << "a --go" << QStringList{"Command ended with status 3."};
        QTest::newRow("an allowed failure is not the one told of")
            << QList<StepSpec>{{"a", "echo oops; exit 1", true}, {"b", "echo bad; exit 4"}}
            << QStringList{"> a --go", "oops", "> b --go", "bad", "Command ended with status 4."}
            << false << QStringList{} << "b --go"
            << QStringList{"bad", "Command ended with status 4."};
    }
    void sequence()
    {
        QFETCH(QList<StepSpec>, steps);
        QFETCH(QStringList, lines);
        QFETCH(bool, succeeded);
        QFETCH(QStringList, notRun);
        QFETCH(QString, failedStep);
        QFETCH(QStringList, failedOutput);
        TestSeams seams;
        for (const QString &name : notRun)
            seams.fake.addScript(toolPath(name), "echo ran");
        OperationRunner runner(summaryOf);
        QSignalSpy running(&runner, &OperationRunner::runningChanged);
        const Outcome out = runToEnd(runner, makeSteps(seams.fake, steps));

        QCOMPARE(out.onFinish, QList<bool>{succeeded});
        QCOMPARE(out.finishedSignal, QList<bool>{succeeded});
        QCOMPARE(running.size(), 2);
        QVERIFY(!runner.running());
        QCOMPARE(runner.title(), QString("Job"));
        QCOMPARE(runner.lines(), lines);
        QCOMPARE(out.shownAtFinish, lines); // the last lines were announced before the end
        QCOMPARE(runner.succeeded(), std::optional<bool>(succeeded));
        QCOMPARE(runner.failureSummary(),
                 succeeded
                     ? std::nullopt
                     : std::optional<QString>(expectedSummary(failedStep, failedOutput, lines)));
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
        OperationRunner runner(summaryOf);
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
            QCOMPARE(runner.failureSummary(),
                     std::optional<QString>(expectedSummary("missing --go", lines.mid(1), lines)));
            QVERIFY(seams.fake.calls(toolPath("b")).isEmpty());
        }
    }

    void cancelBeforeFirstStep()
    {
        TestSeams seams;
        OperationRunner runner(summaryOf);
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
        OperationRunner runner(summaryOf);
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

    void cancelOfAChildThatIgnoresTerm()
    {
        TestSeams seams;
        const QString pidFile = seams.fake.folder() + "/pid";
        const QString stopFile = seams.fake.folder() + "/stop";
        // Survives SIGTERM, says so, and ends only when told to, leaving no orphan behind.
        const QString stubborn =
            QString("trap 'echo TERM' TERM\necho $$ > %1\necho started\n"
                    "while [ ! -e %2 ]; do sleep 0.1; done")
                .arg(FakeRoot::shellQuote(pidFile), FakeRoot::shellQuote(stopFile));
        OperationRunner runner(summaryOf);
        QSignalSpy finished(&runner, &OperationRunner::finished);
        runner.start("Job", makeSteps(seams.fake, {{"stubborn", stubborn}, {"b", "echo never"}}));
        QTRY_VERIFY_WITH_TIMEOUT(runner.lines().contains("started"), 10000);
        runner.cancel();
        QTRY_VERIFY_WITH_TIMEOUT(runner.lines().contains("TERM"), 20000);
        runner.cancel(); // a second press sends no second signal

        QVERIFY(finished.wait(10000));
        const pid_t pid = readPid(pidFile);
        QVERIFY(pid > 0);
        const bool leftRunning = !isGone(pid);
        QFile stop(stopFile);
        QVERIFY(stop.open(QIODevice::WriteOnly));
        stop.close();
        QTRY_VERIFY_WITH_TIMEOUT(isGone(pid), 10000); // reaped once it ends

        QVERIFY2(leftRunning, "the child must not be killed harder than with SIGTERM");
        QCOMPARE(runner.lines(), (QStringList{"> stubborn --go", "started", "TERM"}));
        QCOMPARE(runner.succeeded(), std::optional<bool>(false));
        QCOMPARE(runner.failureSummary(), std::optional<QString>("Cancelled."));
        QVERIFY(seams.fake.calls(toolPath("b")).isEmpty());

        // Free for the next sequence.
        const Outcome next = runToEnd(runner, makeSteps(seams.fake, {{"c", "echo again"}}));
        QCOMPARE(next.onFinish, QList<bool>{true});
        QCOMPARE(runner.lines(), (QStringList{"> c --go", "again"}));
    }

    void pauseAfterEachStep()
    {
        // A tenth of a second after each step's command, the last one included.
        TestSeams seams;
        const QString aEnd = seams.fake.folder() + "/a";
        const QString bStart = seams.fake.folder() + "/b";
        const QString stamp = QStringLiteral("date +%s%3N > %1");
        OperationRunner runner(summaryOf);
        qint64 finishedAt = 0;
        connect(&runner, &OperationRunner::finished, this,
                [&finishedAt] { finishedAt = QDateTime::currentMSecsSinceEpoch(); });
        runToEnd(runner,
                 makeSteps(seams.fake,
                           {{"a", stamp.arg(FakeRoot::shellQuote(aEnd))},
                            {"b", stamp.arg(FakeRoot::shellQuote(bStart))}}));
        const qint64 a = readNumber(aEnd);
        const qint64 b = readNumber(bStart);
        QVERIFY(a > 0 && b > 0 && finishedAt > 0);
        QVERIFY2(b - a >= 100, qPrintable(QString("%1 ms between the steps").arg(b - a)));
        QVERIFY2(finishedAt - b >= 100,
                 qPrintable(QString("%1 ms before the end").arg(finishedAt - b)));
    }

    void secondStartBeginsClean()
    {
        TestSeams seams;
        OperationRunner runner(summaryOf);
        runToEnd(runner, makeSteps(seams.fake, {{"a", "echo first; exit 1"}}), "First");
        QVERIFY(runner.failureSummary());
        QSignalSpy summary(&runner, &OperationRunner::failureSummaryChanged);
        QSignalSpy result(&runner, &OperationRunner::succeededChanged);

        QSignalSpy finished(&runner, &OperationRunner::finished);
        runner.start("Second", makeSteps(seams.fake, {{"b", "echo second"}}));
        // At once: the screens must not show the last run's end beside the new title.
        QVERIFY(runner.lines().isEmpty());
        QCOMPARE(runner.failureSummary(), std::nullopt);
        QCOMPARE(runner.succeeded(), std::nullopt);
        QCOMPARE(summary.size(), 1);
        QCOMPARE(result.size(), 1);

        QVERIFY(finished.wait(10000));
        QCOMPARE(runner.lines(), (QStringList{"> b --go", "second"}));
        QCOMPARE(runner.failureSummary(), std::nullopt);
        QCOMPARE(runner.succeeded(), std::optional<bool>(true));
    }

    void startWhileRunning()
    {
        TestSeams seams;
        OperationRunner runner(summaryOf);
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
        OperationRunner runner(summaryOf);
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
        OperationRunner runner(summaryOf);
        runToEnd(runner, makeSteps(seams.fake, {{"a", "seq 1 3500"}}));
        const QStringList lines = runner.lines();
        QCOMPARE(lines.size(), 3000);
        QCOMPARE(lines.first(), QString("501"));
        QCOMPARE(lines.last(), QString("3500"));
    }

    void linesChangedIsCoalesced()
    {
        OperationRunner runner(summaryOf);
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
        OperationRunner runner(summaryOf);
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

    void runnerDestroyedMidSequence_data()
    {
        QTest::addColumn<bool>("ignoresTerm");
        QTest::newRow("child ends on SIGTERM") << false;
        QTest::newRow("child ignores SIGTERM") << true;
    }

    // As when its owner goes at quit, with no event loop turning afterwards: the command ends
    // inside the destructor (one SIGTERM, one grace period, no harder), and the sequence ends
    // quietly without its runner.
    void runnerDestroyedMidSequence()
    {
        QFETCH(bool, ignoresTerm);
        TestSeams seams;
        const QString pidFile = seams.fake.folder() + "/pid";
        const QString script =
            QString("%1echo $$ > %2; echo started; exec sleep 30")
                .arg(ignoresTerm ? "trap '' TERM; " : "", FakeRoot::shellQuote(pidFile));
        auto *runner = new OperationRunner(summaryOf);
        bool called = false;
        runner->start("Job", makeSteps(seams.fake, {{"long", script}, {"b", "echo never"}}),
                      [&](bool) { called = true; });
        QTRY_VERIFY_WITH_TIMEOUT(runner->lines().contains("started"), 10000);
        const pid_t pid = readPid(pidFile);
        QVERIFY(pid > 0);

        delete runner;
        const bool gone = isGone(pid); // ended and reaped by now, or left running
        if (!gone) {
            ::kill(pid, SIGKILL);
            QTRY_VERIFY_WITH_TIMEOUT(isGone(pid), 10000); // the abandoned process object reaps it
        }
        QCOMPARE(gone, !ignoresTerm);
        QTest::qWait(300);
        QVERIFY(!called);
        QVERIFY(seams.fake.calls(toolPath("b")).isEmpty());
    }
};

HARBORLY_TEST_MAIN(QCoreApplication, TestOperationRunner)
#include "test_operationrunner.moc"
