#pragma once

// What the fake tools share inside the helper: the engine's life (the VM coming up and going
// down, the container's restart policy), the container's stand-in Pi-hole, and its log.

#include "FakeEngineState.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// What one call prints and how it ends.
struct Out {
    QByteArray out;
    QByteArray err;
    int status = 0;
};

struct Context {
    QString statePath;
    QString sandbox;
    QString helper; // this executable
};

namespace Engine {

qint64 nowMs();
// A delay of the scenario in milliseconds, after its time scale.
qint64 scaledMs(const FakeEngineState &state, double seconds);

// Brings a pending engine start to its end once its time has come. Every fake calls it first.
void settle(FakeEngineState &state, const Context &context);

// The VM and its Docker engine come up: containers that were running come back (restart policy).
void up(FakeEngineState &state, const Context &context);
// The VM stops: the container's processes end; a running container counts as running still, so
// that its restart policy brings it back.
void down(FakeEngineState &state, const Context &context);

// What `docker` says when the engine does not answer.
QByteArray daemonDown();

// A random container id.
QString newId();

// The published ports of the container, read from its "ip:host:container/proto" items.
struct Published {
    QString address; // host side; "0.0.0.0" when none was given
    int port = 0;
};
std::optional<Published> published(const FakeContainer &container, const QString &inside);

// Starts the stand-in Pi-hole of the container; on failure nothing of it runs and the text is
// Docker's complaint (a taken port: "Bind for 127.0.0.1:53 failed: port is already allocated").
std::optional<QString> start(FakeEngineState &state, FakeContainer &container,
                             const Context &context);
// Ends the stand-in's processes and waits for them; the container's status is the caller's.
void stop(const Context &context, FakeContainer &container);

// The health word that `docker inspect` prints for a running container.
QString health(const FakeEngineState &state, const FakeContainer &container);

// Lines in the container's log, as Pi-hole's start and stop scripts write them.
void appendLog(const Context &context, const QStringList &lines);

} // namespace Engine
