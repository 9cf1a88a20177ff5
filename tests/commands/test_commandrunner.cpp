#include "commands/CommandRunner.h"
#include "commands/Tools.h"
#include "TestSeams.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QtTest>

class TestCommandRunner : public QObject {
    Q_OBJECT
private slots:
    void smoke()
    {
        TestSeams seams;
        seams.fake.addScript("/usr/bin/sh1", "echo hello; echo world >&2; exit 3");
        auto r = QCoro::waitFor(CommandRunner::run(seams.fake.path("/usr/bin/sh1"), {"a", "b c"}, 5));
        QCOMPARE(r.status, 3);
        QCOMPARE(r.combined(), QString("hello\nworld"));
        QCOMPARE(seams.fake.calls("/usr/bin/sh1"), (QList<QStringList>{{"a", "b c"}}));
    }
    void term()
    {
        TestSeams seams;
        seams.fake.addScript("/bin/slow", "exec sleep 10");
        QElapsedTimer t; t.start();
        auto r = QCoro::waitFor(CommandRunner::run(seams.fake.path("/bin/slow"), {}, 0.3));
        qDebug() << r.status << r.timedOut << t.elapsed();
        seams.fake.addScript("/bin/stubborn", "trap '' TERM; sleep 3 & wait; sleep 3");
        t.start();
        r = QCoro::waitFor(CommandRunner::run(seams.fake.path("/bin/stubborn"), {}, 0.3));
        qDebug() << r.status << r.timedOut << t.elapsed();
    }
};

QTEST_GUILESS_MAIN(TestCommandRunner)
#include "test_commandrunner.moc"
