#pragma once

// Fails a test when any Qt message of the process carries a secret (the admin password or a
// session id). Messages are checked as they are made; the secret itself is never printed. Every
// session id and CSRF token a stand-in Pi-hole makes is watched from the moment it is made.

#include "StandInPihole.h"

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QtTest>

namespace SecretGuard {

struct State {
    QMutex lock;
    QStringList secrets;
    int leaks = 0;
    QtMessageHandler previous = nullptr;
};

inline State &state()
{
    static State s;
    return s;
}

inline void forward(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (state().previous)
        state().previous(type, context, message);
    else
        fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

inline void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    State &s = state();
    {
        QMutexLocker locker(&s.lock);
        for (const QString &secret : std::as_const(s.secrets)) {
            if (!secret.isEmpty() && message.contains(secret)) {
                ++s.leaks;
                forward(QtWarningMsg, context,
                        QStringLiteral("[a message carrying a secret was withheld]"));
                return;
            }
        }
    }
    forward(type, context, message);
}

inline void watch(const QString &secret)
{
    QMutexLocker locker(&state().lock);
    if (!state().secrets.contains(secret))
        state().secrets << secret;
}

inline void install()
{
    state().previous = qInstallMessageHandler(handler);
    StandInPihole::setTokenObserver(
        [](const QByteArray &token) { watch(QString::fromLatin1(token)); });
}

// Every session id the stand-in saw in a request is a secret from then on (those it made itself
// are watched already).
inline void watchSessions(const StandInPihole &pihole)
{
    for (const StandInPihole::Request &r : pihole.requests())
        if (!r.sidHeader.isEmpty())
            watch(QString::fromUtf8(r.sidHeader));
}

// The leaks since the previous call, so that one test's leak fails that test alone: each test's
// cleanup() reads it once.
inline int leaks()
{
    QMutexLocker locker(&state().lock);
    return std::exchange(state().leaks, 0);
}

} // namespace SecretGuard
