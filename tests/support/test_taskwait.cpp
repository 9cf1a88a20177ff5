#include "TaskWait.h"
#include "TestMain.h"

#include <QCoreApplication>
#include <QProcess>
#include <QtTest>

#include <QCoro/QCoroTimer>

using namespace std::chrono_literals;

namespace {

QCoro::Task<int> answerLater()
{
    co_await QCoro::sleepFor(10ms);
    co_return 42;
}

// Far beyond any limit a test gives.
QCoro::Task<> never() { co_await QCoro::sleepFor(std::chrono::hours(1)); }

constexpr auto probeVariable = "HARBORLY_TASKWAIT_PROBE";

} // namespace

// The tests' one wait for a task: it returns what the task gives, and a task that never ends
// fails the binary within its limit, naming the line that waited.
class TestTaskWait : public QObject {
    Q_OBJECT

private slots:
    void givesTheResult()
    {
        QCOMPARE(waitTask(answerLater()), 42);
        auto task = answerLater();
        QCOMPARE(waitTask(task), 42);
    }

    void hungTaskFailsWithinItsLimit()
    {
        if (qEnvironmentVariableIsSet(probeVariable)) {
            waitTask(never(), 200ms);
            QFAIL("the wait returned");
        }
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(probeVariable, "1");
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {"hungTaskFailsWithinItsLimit"});
        QVERIFY(child.waitForFinished(10000));
        const QString output = QString::fromLocal8Bit(child.readAll());
        QVERIFY2(child.exitStatus() == QProcess::CrashExit || child.exitCode() != 0,
                 qPrintable(output));
        QVERIFY2(output.contains("test_taskwait.cpp:"), qPrintable(output));
        QVERIFY2(output.contains("did not end within 200 ms"), qPrintable(output));
    }
};

HARBORLY_TEST_MAIN(QCoreApplication, TestTaskWait)
#include "test_taskwait.moc"
