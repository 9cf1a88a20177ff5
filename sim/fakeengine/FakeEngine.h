#pragma once

// A fake container engine in a FakeRoot: a fake Homebrew whose `brew install colima docker` puts
// a fake `colima` and `docker` beside it, all three small scripts that run the
// harborly_fakeengine helper on one shared state (FakeEngineState). Starting the container starts
// a real stand-in Pi-hole: dnsmasq on 127.0.0.1:53 with a block list and a query log, and
// harborly-standin on the web port reading the admin password from the env file. Meant for a
// private network namespace.

#include "FakeEngineState.h"
#include "FakeRoot.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class FakeEngine {
public:
    // Writes the state `initial` into the sandbox, with `brew` in <initial.brewPrefix>/bin, and
    // `colima` and `docker` too when `initial.installed`.
    explicit FakeEngine(FakeRoot &root, const FakeEngineState &initial = {});
    // Ends the container's processes and waits for them.
    ~FakeEngine();
    FakeEngine(const FakeEngine &) = delete;
    FakeEngine &operator=(const FakeEngine &) = delete;

    QString statePath() const;
    FakeEngineState state() const;
    // Changes the state under the fakes' own lock.
    void update(const std::function<void(FakeEngineState &)> &change);

    // The macOS path of a tool (`brew`, `colima`, `docker`) in brew's bin folder.
    QString macPath(const QString &tool) const;
    // The same for an engine whose Homebrew lives in `brewPrefix`.
    static QString macPath(const QString &brewPrefix, const QString &tool);
    // Every call of the fakes, oldest first: the tool's name, then its arguments.
    QList<QStringList> calls() const;
    // The running container's dnsmasq query log (empty without a container).
    QString queryLogPath() const;

    // Stops whatever runs and waits for it, as if the Mac had been switched off.
    void stopAll();
    // Waits for the engine's processes that have ended (needs adoptOrphans).
    void reap();

    // Call once, early, in the process that owns the FakeEngine: the processes the fakes start
    // are then handed to it when their starter ends, and reap() can wait for them.
    static bool adoptOrphans();

    // The helper executable this library was built with.
    static QString helper();

private:
    QString m_sandbox;
};
