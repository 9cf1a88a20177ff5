#pragma once

// The simulated Mac's network settings: one small JSON file in the sandbox that every fake
// network tool reads (and networksetup writes), so that they all tell the same story.

#include "OutsideWorld.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

struct FakeNetworkService {
    QString name; // as networksetup prints it
    QString port; // hardware port; the name when empty
    QString device; // en0; empty for a virtual service ("Device: " with nothing after it)
    QStringList servers; // set by hand; empty = automatic
    QStringList dhcp; // what the network hands out
    bool enabled = true;
    bool managed = false; // a configuration profile pins the DNS servers: setting them is ignored
    bool unreadable = false; // -getdnsservers fails for it

    // What the service asks: its own servers, else those from DHCP.
    const QStringList &inUse() const { return servers.isEmpty() ? dhcp : servers; }

    friend bool operator==(const FakeNetworkService &, const FakeNetworkService &) = default;
};

struct FakeVpn {
    QStringList servers;
    QString domain; // empty: a domain-less supplemental resolver ahead of the default one
    friend bool operator==(const FakeVpn &, const FakeVpn &) = default;
};

struct FakeMacState {
    QList<FakeNetworkService> services; // networksetup's list order
    QStringList order; // the service order; the list order when empty
    QString defaultDevice; // device of the default route; empty = no route
    QString gateway = OutsideWorld::router().outside;
    bool cancelNextPrompt = false; // the user dismisses the next administrator prompt
    std::optional<FakeVpn> vpn;

    FakeNetworkService *find(const QString &name);
    const FakeNetworkService *find(const QString &name) const;
    // The service order, resolved to services.
    QList<const FakeNetworkService *> ordered() const;
    // The index of the enabled service that carries the default route; -1 when none does.
    qsizetype primary() const;
    // The name servers macOS uses, as scutil --dns shows them first: those of a domain-less VPN
    // resolver, else those the primary service asks.
    QStringList resolverServers() const;

    QByteArray toJson() const;
    static FakeMacState fromJson(const QByteArray &json);
    // Atomic replace, so that a reader never sees half a state; the resolver follows (ResolvConf).
    bool save(const QString &path) const;
    static FakeMacState load(const QString &path);

    friend bool operator==(const FakeMacState &, const FakeMacState &) = default;
};

// The state file held under an exclusive lock (flock on "<state>.lock") for the life of the
// object, for a read-modify-write of the state: the fakes run concurrently.
class MacStateLock {
public:
    explicit MacStateLock(const QString &statePath);
    ~MacStateLock();
    MacStateLock(const MacStateLock &) = delete;
    MacStateLock &operator=(const MacStateLock &) = delete;

private:
    int m_fd = -1;
};
