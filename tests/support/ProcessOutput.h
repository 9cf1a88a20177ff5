#pragma once

// Waiting for a program a test started to say something. The wait ends with the program: one
// that could not start or has already ended will never say it, and waiting out the limit after
// that only delays the failure.

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QProcess>
#include <QString>
#include <QTimer>

// Reads `process`'s standard output into `said` until it holds `text`. Empty when it came;
// otherwise why not: the program's end (its exit status and standard error) or the limit.
inline QString waitForOutput(QProcess &process, QByteArray &said, const QByteArray &text, int ms)
{
    const QDeadlineTimer deadline(ms, Qt::PreciseTimer);
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    limit.setTimerType(Qt::PreciseTimer);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    for (;;) {
        said += process.readAllStandardOutput();
        if (said.contains(text))
            return {};
        if (process.state() == QProcess::NotRunning) {
            const QString end = process.error() == QProcess::FailedToStart
                ? QStringLiteral("it did not start: ") + process.errorString()
                : process.exitStatus() == QProcess::CrashExit
                ? QStringLiteral("it was killed by signal %1").arg(process.exitCode())
                : QStringLiteral("it ended with status %1").arg(process.exitCode());
            return QStringLiteral("%1 never wrote \"%2\": %3\nits output:\n%4\nits errors:\n%5")
                .arg(process.program(), QString::fromUtf8(text), end, QString::fromUtf8(said),
                     QString::fromUtf8(process.readAllStandardError()));
        }
        if (deadline.hasExpired())
            return QStringLiteral("%1 did not write \"%2\" within %3 ms\nits output:\n%4\n"
                                  "its errors so far:\n%5")
                .arg(process.program(), QString::fromUtf8(text))
                .arg(ms)
                .arg(QString::fromUtf8(said), QString::fromUtf8(process.readAllStandardError()));
        limit.start(int(deadline.remainingTime()));
        loop.exec();
    }
}
