#include "TaskWait.h"
#include "TestMain.h"
#include "TestSeams.h"
#include "commands/CommandRunner.h"
#include "commands/OutputBounds.h"
#include "commands/Tools.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>

using namespace std::chrono_literals;

namespace {

CommandResult runNow(const QString &exe, const QStringList &args, std::chrono::milliseconds timeout,
                     const Environment &env = {})
{
    return waitTask(CommandRunner::run(exe, args, timeout, env));
}

// A pid written by a child; 0 when the file never appeared.
pid_t readPid(const QString &file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return 0;
    return pid_t(in.readAll().trimmed().toInt());
}

// Running or sleeping, not a zombie waiting to be reaped.
bool isAlive(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close > 0 && text.size() > close + 2 && text.at(close + 2) != 'Z';
}

bool isGone(pid_t pid) { return ::kill(pid, 0) == -1 && errno == ESRCH; }

QString fill(qsizetype bytes)
{
    return QStringLiteral("head -c %1 /dev/zero | tr '\\000' o").arg(bytes);
}

Environment parseEnv(const QString &text)
{
    Environment env;
    for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq > 0)
            env.insert(line.left(eq), line.mid(eq + 1));
    }
    return env;
}

} // namespace

class TestCommandRunner : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Orphaned grandchildren come to us rather than to a pid 1 that never reaps them.
        QCOMPARE(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    }

    void finishedChild_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        QTest::addColumn<QString>("combined");

        QTest::newRow("silent") << "exit 0" << 0 << ""
                                << ""
                                << "";
        QTest::newRow("white space only")
            << R"(printf ' \n\t \n'; printf '\n  \r\n' >&2)" << 0 << " \n\t \n"
            << "\n  \r\n"
            << "";
        QTest::newRow("one word each") << "echo out; echo err >&2" << 0 << "out\n"
                                       << "err\n"
                                       << "out\nerr";
        QTest::newRow("only stderr") << "echo '  err  ' >&2" << 0 << ""
                                     << "  err  \n"
                                     << "err";
        QTest::newRow("non-zero status") << "echo no >&2; exit 3" << 3 << ""
                                         << "no\n"
                                         << "no";
        // With anything but the null device on standard input, cat would wait for the time-out.
        QTest::newRow("stdin is the null device") << "cat" << 0 << ""
                                                  << ""
                                                  << "";
        QTest::newRow("invalid UTF-8")
            << R"(printf 'a\377b\300')" << 0 << QString::fromUtf8("a\uFFFDb\uFFFD") << ""
            << QString::fromUtf8("a\uFFFDb\uFFFD");
        QTest::newRow("UTF-8") << "printf 'Grüße ✓'" << 0 << QString::fromUtf8("Grüße ✓") << ""
                               << QString::fromUtf8("Grüße ✓");
    }

    void finishedChild()
    {
        QFETCH(QString, body);
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QFETCH(QString, combined);

        TestSeams seams;
        seams.fake.addScript("/usr/bin/child", body);
        const QStringList args{"one", "two words", "", "--x=$HOME"};
        const CommandResult r = runNow(seams.fake.path("/usr/bin/child"), args, 10s);

        QCOMPARE(r.status, status);
        QCOMPARE(r.stdout, out);
        QCOMPARE(r.stderr, err);
        QCOMPARE(r.combined(), combined);
        QVERIFY(!r.timedOut);
        QVERIFY(!r.launchError);
        QCOMPARE(seams.fake.calls("/usr/bin/child"), QList<QStringList>{args});
    }

    void notStartable_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("missing") << "missing";
        QTest::newRow("not executable") << "plain";
        QTest::newRow("directory") << "directory";
    }

    void notStartable()
    {
        QFETCH(QString, kind);
        TestSeams seams;
        const QString macPath = QStringLiteral("/usr/local/bin/tool");
        if (kind == "plain")
            seams.fake.addFile(macPath, "#!/bin/sh\necho hi\n");
        else if (kind == "directory")
            QVERIFY(QDir().mkpath(seams.fake.path(macPath)));

        // A failed start must come back at once, not after the time-out (nor never).
        auto task = CommandRunner::run(seams.fake.path(macPath), {}, 60s);
        QTRY_VERIFY_WITH_TIMEOUT(task.isReady(), 20000);
        const CommandResult r = waitTask(task);

        QCOMPARE(r.status, -1);
        QVERIFY(r.launchError);
        QVERIFY(!r.launchError->isEmpty());
        QVERIFY(r.stdout.isEmpty());
        QVERIFY(r.stderr.isEmpty());
        QVERIFY(!r.timedOut);
        QVERIFY(r.combined().isEmpty());
    }

    void largeOutputDrains()
    {
        // Both streams far beyond a pipe's capacity (and within the bound), standard error
        // first: a runner that reads one pipe to its end before the other would stall until the
        // time-out.
        TestSeams seams;
        seams.fake.addScript("/usr/bin/chatty",
                             "head -c 3000000 /dev/zero | tr '\\000' e >&2; head -c 4000000 "
                             "/dev/zero | tr '\\000' o");
        const CommandResult r = runNow(seams.fake.path("/usr/bin/chatty"), {}, 60s);

        QVERIFY(!r.timedOut);
        QCOMPARE(r.status, 0);
        QCOMPARE(r.stdout.size(), 4000000);
        QCOMPARE(r.stderr.size(), 3000000);
        QCOMPARE(r.stdout.count(QLatin1Char('o')), 4000000);
        QCOMPARE(r.stderr.count(QLatin1Char('e')), 3000000);
    }

    void outputIsBounded_data()
    {
        QTest::addColumn<QString>("body"); // run once for each stream
        QTest::addColumn<qsizetype>("kept"); // how many 'o' come before the marker
        QTest::addColumn<bool>("dropped");

        const qsizetype bound = OutputBounds::commandBytes;
        QTest::newRow("the bound exactly") << fill(bound) << bound << false;
        QTest::newRow("one byte more") << fill(bound) + "; printf x" << bound << true;
        QTest::newRow("a flood") << fill(16 * bound) << bound << true;
        // Cut before the character, not through it.
        QTest::newRow("a character across the bound")
            << fill(bound - 1) + "; printf '\\303\\251'" << bound - 1 << true;
        QTest::newRow("a line end at the bound")
            << fill(bound - 1) + "; echo; echo more" << bound - 1 << true;
    }

    void outputIsBounded()
    {
        QFETCH(QString, body);
        QFETCH(qsizetype, kept);
        QFETCH(bool, dropped);
        TestSeams seams;
        seams.fake.addScript("/usr/bin/chatty", QString("%1\n{ %1; } >&2").arg(body));
        const CommandResult r = runNow(seams.fake.path("/usr/bin/chatty"), {}, 60s);

        QCOMPARE(r.status, 0);
        QVERIFY(!r.timedOut);
        // The marker on a line of its own, whether or not the kept part ended one.
        QString expected(kept, QLatin1Char('o'));
        if (dropped)
            expected += QLatin1Char('\n') + QLatin1String(OutputBounds::droppedMarker);
        QCOMPARE(r.stdout.size(), expected.size());
        QVERIFY(r.stdout == expected);
        QVERIFY(r.stderr == expected);
    }

    void floodIsDroppedWhileItComes()
    {
        // What lies beyond the bound must not pile up anywhere until the child ends: not in
        // what is kept, not unread in the process object.
        TestSeams seams;
        const qsizetype flood = qsizetype(512) << 20;
        seams.fake.addScript("/usr/bin/flood", fill(flood));
        CommandRunner::resetMostOutputHeld();
        const CommandResult r = runNow(seams.fake.path("/usr/bin/flood"), {}, 60s);

        QCOMPARE(r.status, 0);
        QVERIFY(r.stdout.endsWith(QLatin1String(OutputBounds::droppedMarker)));
        // The bound plus what one read of the pipe brings.
        const qsizetype held = CommandRunner::mostOutputHeld();
        const qsizetype bound = OutputBounds::commandBytes;
        QVERIFY2(held >= bound && held < bound + (4 << 20),
                 qPrintable(QString("held %1 KiB of %2 MiB").arg(held / 1024).arg(flood >> 20)));
    }

    void childEnvironment_data()
    {
        QTest::addColumn<Environment>("extra");
        QTest::addColumn<bool>("extraPath");
        QTest::newRow("extra variable") << Environment{{"HARBORLY_EXTRA", "given"}} << false;
        QTest::newRow("extra PATH wins")
            << Environment{{"HARBORLY_EXTRA", "given"}, {"PATH", "/only/here"}} << true;
    }

    void childEnvironment()
    {
        QFETCH(Environment, extra);
        QFETCH(bool, extraPath);
        TestSeams seams;
        qputenv("HARBORLY_INHERITED", "from the parent");

        const CommandResult r = runNow(QStringLiteral("/usr/bin/env"), {}, 10s, extra);
        qunsetenv("HARBORLY_INHERITED");
        QCOMPARE(r.status, 0);
        const Environment seen = parseEnv(r.stdout);

        QStringList path;
        for (const QString dir :
             {"/opt/homebrew/bin", "/usr/local/bin", "/usr/bin", "/bin", "/usr/sbin", "/sbin",
              "/Applications/Docker.app/Contents/Resources/bin"})
            path << seams.fake.path(dir);
        QCOMPARE(seen.value("PATH"), extraPath ? QStringLiteral("/only/here") : path.join(':'));
        QCOMPARE(seen.value("HARBORLY_EXTRA"), QStringLiteral("given"));
        QCOMPARE(seen.value("HARBORLY_INHERITED"), QStringLiteral("from the parent"));
    }

    void timeoutEndsChildOnTerm()
    {
        TestSeams seams;
        seams.fake.addScript("/usr/bin/slow", "echo before; echo before-err >&2; exec sleep 30");

        QElapsedTimer clock;
        clock.start();
        const CommandResult r = runNow(seams.fake.path("/usr/bin/slow"), {}, 300ms);

        QVERIFY(r.timedOut);
        QCOMPARE(r.status, SIGTERM); // what the platform reports for a child ended by the signal
        QVERIFY(!r.launchError);
        QCOMPARE(r.stdout, QStringLiteral("before\n"));
        QCOMPARE(r.stderr, QStringLiteral("before-err\n"));
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
    }

    void timeoutIgnoredTermIsNotKilled()
    {
        TestSeams seams;
        const QString pidFile = seams.fake.folder() + QStringLiteral("/child.pid");
        // An ignored signal stays ignored across exec, so the pid written is the one that lingers.
        seams.fake.addScript(
            "/usr/bin/stubborn",
            QStringLiteral("trap '' TERM; echo $$ > %1; echo partial; exec sleep 30")
                .arg(FakeRoot::shellQuote(pidFile)));

        QElapsedTimer clock;
        clock.start();
        const CommandResult r = runNow(seams.fake.path("/usr/bin/stubborn"), {}, 300ms);
        const qint64 elapsed = clock.elapsed();
        const pid_t pid = readPid(pidFile);
        QVERIFY(pid > 0);
        const bool aliveAfterReturn = isAlive(pid);

        // End it ourselves; the runner's abandoned process object reaps it from the event loop.
        ::kill(pid, SIGKILL);
        QTRY_VERIFY_WITH_TIMEOUT(isGone(pid), 10000);

        QVERIFY(r.timedOut);
        QCOMPARE(r.status, -1);
        QVERIFY(!r.launchError);
        QCOMPARE(r.stdout, QStringLiteral("partial\n"));
        // The time-out plus the 2-second grace period, with room for a busy machine.
        QVERIFY2(elapsed >= 1800 && elapsed <= 4300, qPrintable(QString::number(elapsed)));
        QVERIFY2(aliveAfterReturn, "the child must not be killed harder than with SIGTERM");
    }

    void timeoutWithGrandchildHoldingPipes()
    {
        TestSeams seams;
        const QString pidFile = seams.fake.folder() + QStringLiteral("/grandchild.pid");
        seams.fake.addScript("/usr/bin/spawner",
                             QStringLiteral("sleep 30 & echo $! > %1; echo spawned; exec sleep 30")
                                 .arg(FakeRoot::shellQuote(pidFile)));

        QElapsedTimer clock;
        clock.start();
        const CommandResult r = runNow(seams.fake.path("/usr/bin/spawner"), {}, 300ms);
        const qint64 elapsed = clock.elapsed();

        const pid_t grandchild = readPid(pidFile);
        QVERIFY(grandchild > 0);
        const bool stillHolding = isAlive(grandchild);
        ::kill(grandchild, SIGKILL);
        ::waitpid(grandchild, nullptr, 0); // ours as the subreaper once its parent ended

        QVERIFY(stillHolding);
        QVERIFY(r.timedOut);
        QCOMPARE(r.status, SIGTERM);
        QCOMPARE(r.stdout, QStringLiteral("spawned\n"));
        QVERIFY2(elapsed <= 4300, qPrintable(QString::number(elapsed)));
    }

    // What an owner that goes needs: every run still out ends inside endAll(), with no event
    // loop turning, and its caller resumes there; a caller that goes on to its next command finds
    // that one ended before it starts. A child that ignores SIGTERM is left running, as after a
    // time-out, and the runs after endAll() are ordinary again.
    void endAllEndsEveryRunAtOnce()
    {
        TestSeams seams;
        const QString folder = seams.fake.folder();
        const QString obeysPid = folder + QStringLiteral("/obeys.pid");
        const QString stubbornPid = folder + QStringLiteral("/stubborn.pid");
        const QString nextRan = folder + QStringLiteral("/next-ran");
        seams.fake.addScript(
            "/usr/bin/obeys",
            QStringLiteral("echo $$ > %1; exec sleep 30").arg(FakeRoot::shellQuote(obeysPid)));
        seams.fake.addScript("/usr/bin/stubborn",
                             QStringLiteral("trap '' TERM; echo $$ > %1; exec sleep 30")
                                 .arg(FakeRoot::shellQuote(stubbornPid)));
        seams.fake.addScript("/usr/bin/next",
                             QStringLiteral("touch %1").arg(FakeRoot::shellQuote(nextRan)));
        const QString next = seams.fake.path("/usr/bin/next");

        struct Seen {
            std::optional<CommandResult> first;
            std::optional<CommandResult> second;
        };
        const auto caller = [](QString first, QString second, Seen &seen) -> QCoro::Task<> {
            seen.first = co_await CommandRunner::run(first, QStringList(), 60s);
            seen.second = co_await CommandRunner::run(second, QStringList(), 60s);
        };
        Seen obeying;
        Seen stubborn;
        QCoro::Task<> a = caller(seams.fake.path("/usr/bin/obeys"), next, obeying);
        QCoro::Task<> b = caller(seams.fake.path("/usr/bin/stubborn"), next, stubborn);
        QTRY_VERIFY(readPid(obeysPid) > 0 && readPid(stubbornPid) > 0);
        const pid_t obeys = readPid(obeysPid);
        const pid_t lingers = readPid(stubbornPid);

        CommandRunner::endAll();
        const bool obeyingEnded = isGone(obeys); // reaped inside endAll() too
        const bool stubbornLeft = isAlive(lingers);
        ::kill(lingers, SIGKILL);
        QTRY_VERIFY_WITH_TIMEOUT(isGone(lingers), 10000); // the abandoned process object reaps it

        for (const Seen *seen : {&obeying, &stubborn}) {
            QVERIFY(seen->first && seen->second);
            QVERIFY(seen->first->ended && !seen->first->succeeded());
            QVERIFY(seen->second->ended && !seen->second->succeeded());
            QVERIFY(!seen->second->launchError);
        }
        QCOMPARE(obeying.first->status, SIGTERM);
        QCOMPARE(stubborn.first->status, -1);
        QVERIFY(obeyingEnded);
        QVERIFY2(stubbornLeft, "the child must not be killed harder than with SIGTERM");
        QVERIFY(!QFile::exists(nextRan));

        const CommandResult after = runNow(next, {}, 60s);
        QVERIFY(after.succeeded());
        QVERIFY(QFile::exists(nextRan));
    }
};

HARBORLY_TEST_MAIN(QCoreApplication, TestCommandRunner)
#include "test_commandrunner.moc"
