/*
 * Keeps the simulated network settings and turns them to and from JSON. Readers call load, and a
 * change is a load, an edit and a save under one MacStateLock; save alone takes no lock. The
 * lookups build on each other: resolverServers falls back on primary, and ordered resolves its
 * names through find.
 */
#include "FakeMacState.h"

#include "ResolvConf.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

QStringList strings(const QJsonValue &value)
{
    QStringList out;
    for (const QJsonValue &v : value.toArray())
        out << v.toString();
    return out;
}

} // namespace

FakeNetworkService *FakeMacState::find(const QString &name)
{
    for (FakeNetworkService &s : services) {
        if (s.name == name)
            return &s;
    }
    return nullptr;
}

const FakeNetworkService *FakeMacState::find(const QString &name) const
{
    // The cast is sound because the other overload only reads, and the result is const again on
    // return.
    return const_cast<FakeMacState *>(this)->find(name);
}

// The pointers lead into services and hold only until that list changes. With an order set, a name
// without a service is skipped, and a service the order does not name is left out.
QList<const FakeNetworkService *> FakeMacState::ordered() const
{
    QList<const FakeNetworkService *> out;
    if (order.isEmpty()) {
        for (const FakeNetworkService &s : services)
            out << &s;
        return out;
    }
    for (const QString &name : order) {
        if (const FakeNetworkService *s = find(name))
            out << s;
    }
    return out;
}

qsizetype FakeMacState::primary() const
{
    for (qsizetype i = 0; i < services.size(); ++i) {
        const FakeNetworkService &s = services[i];
        // Without a default route defaultDevice is empty, and so is the device of a virtual
        // service. The isEmpty test keeps those two from matching.
        if (s.enabled && !s.device.isEmpty() && s.device == defaultDevice)
            return i;
    }
    return -1;
}

QStringList FakeMacState::resolverServers() const
{
    // A VPN with a domain, or one without servers, does not take over the resolver: the primary
    // service's servers are used.
    if (vpn && vpn->domain.isEmpty() && !vpn->servers.isEmpty())
        return vpn->servers;
    const qsizetype i = primary();
    return i < 0 ? QStringList{} : services[i].inUse();
}

QByteArray FakeMacState::toJson() const
{
    QJsonArray list;
    for (const FakeNetworkService &s : services) {
        QJsonObject o;
        o["name"] = s.name;
        o["port"] = s.port;
        o["device"] = s.device;
        o["servers"] = QJsonArray::fromStringList(s.servers);
        o["dhcp"] = QJsonArray::fromStringList(s.dhcp);
        o["enabled"] = s.enabled;
        o["managed"] = s.managed;
        o["unreadable"] = s.unreadable;
        list.append(o);
    }
    QJsonObject root;
    root["services"] = list;
    root["order"] = QJsonArray::fromStringList(order);
    root["defaultDevice"] = defaultDevice;
    root["gateway"] = gateway;
    root["cancelNextPrompt"] = cancelNextPrompt;
    // The key is written only when there is a VPN, since fromJson takes its mere presence as the
    // sign of one, even with no servers and no domain.
    if (vpn) {
        QJsonObject v;
        v["servers"] = QJsonArray::fromStringList(vpn->servers);
        v["domain"] = vpn->domain;
        root["vpn"] = v;
    }
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

FakeMacState FakeMacState::fromJson(const QByteArray &json)
{
    const QJsonObject root = QJsonDocument::fromJson(json).object();
    FakeMacState state;
    for (const QJsonValue &value : root["services"].toArray()) {
        const QJsonObject o = value.toObject();
        FakeNetworkService s;
        s.name = o["name"].toString();
        s.port = o["port"].toString();
        s.device = o["device"].toString();
        s.servers = strings(o["servers"]);
        s.dhcp = strings(o["dhcp"]);
        // A service without this key counts as enabled, while the other two flags default to
        // false, matching the struct's own defaults.
        s.enabled = o["enabled"].toBool(true);
        s.managed = o["managed"].toBool(false);
        s.unreadable = o["unreadable"].toBool(false);
        state.services << s;
    }
    state.order = strings(root["order"]);
    state.defaultDevice = root["defaultDevice"].toString();
    state.gateway = root["gateway"].toString();
    state.cancelNextPrompt = root["cancelNextPrompt"].toBool(false);
    if (root.contains("vpn")) {
        const QJsonObject v = root["vpn"].toObject();
        state.vpn = FakeVpn{strings(v["servers"]), v["domain"].toString()};
    }
    return state;
}

bool FakeMacState::save(const QString &path) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(toJson());
    // commit renames the finished temporary file over the old state, and sync runs only after that
    // has succeeded. A false result can therefore also mean that the new state is in place and
    // only sync failed.
    return file.commit() && ResolvConf::sync(path);
}

FakeMacState FakeMacState::load(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return fromJson(file.readAll());
}

// The lock sits on a file of its own because save replaces the state file: a lock on the state
// itself would stay with the replaced file, and the next opener would lock a different one.
// O_CLOEXEC matters since a program started meanwhile would otherwise inherit the descriptor and
// keep the lock alive.
MacStateLock::MacStateLock(const QString &statePath)
    : m_fd(::open(QFile::encodeName(statePath + QStringLiteral(".lock")).constData(),
                  O_RDWR | O_CREAT | O_CLOEXEC, 0600))
{
    if (m_fd >= 0) {
        // A signal can interrupt the wait for the lock, so EINTR means asking again.
        while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) { }
    }
}

MacStateLock::~MacStateLock()
{
    // Closing the descriptor releases the lock; the lock file itself stays for the next holder.
    if (m_fd >= 0)
        ::close(m_fd);
}
