#include "FakeMac.h"

#ifndef HARBORLY_FAKEMAC
#error "HARBORLY_FAKEMAC (the helper's path) comes from sim/fakemac/CMakeLists.txt"
#endif

const QString FakeMac::networksetup = QStringLiteral("/usr/sbin/networksetup");
const QString FakeMac::scutil = QStringLiteral("/usr/sbin/scutil");
const QString FakeMac::route = QStringLiteral("/sbin/route");
const QString FakeMac::osascript = QStringLiteral("/usr/bin/osascript");
const QString FakeMac::dscacheutil = QStringLiteral("/usr/bin/dscacheutil");
const QString FakeMac::killall = QStringLiteral("/usr/bin/killall");

FakeMac::FakeMac(FakeRoot &root)
    : m_root(root)
{
    setState(typical());
    const QString helper = FakeRoot::shellQuote(QStringLiteral(HARBORLY_FAKEMAC));
    const QString state = FakeRoot::shellQuote(statePath());
    const QString folder = FakeRoot::shellQuote(m_root.folder());
    const QList<std::pair<QString, QString>> tools{
        {networksetup, QStringLiteral("networksetup")},
        {scutil, QStringLiteral("scutil")},
        {route, QStringLiteral("route")},
        {osascript, QStringLiteral("osascript")},
    };
    // The script for /sbin/route ends in: exec 'helper' 'route' 'state' 'folder' "$@". exec makes
    // the helper's exit status the tool's own, and "$@" passes the arguments on without splitting
    // them again.
    for (const auto &[path, name] : tools)
        m_root.addScript(
            path, QStringLiteral("exec %1 %2 %3 %4 \"$@\"").arg(helper, name, state, folder));
    // Without answers such a tool records the call, prints nothing and exits with 0.
    m_root.addTool(dscacheutil);
    m_root.addTool(killall);
}

QString FakeMac::statePath() const
{
    return m_root.folder() + QStringLiteral("/.fake/mac-network.json");
}

void FakeMac::setState(const FakeMacState &state)
{
    // Held across the save, so that the write cannot land in the middle of another lock holder's
    // read-modify-write.
    const MacStateLock lock(statePath());
    if (!state.save(statePath()))
        FakeRoot::fail(statePath());
}

FakeMacState FakeMac::typical()
{
    FakeMacState s;
    s.services = {
        FakeNetworkService{QStringLiteral("Wi-Fi"),
                           {},
                           QStringLiteral("en0"),
                           {},
                           {OutsideWorld::router().outside}},
        FakeNetworkService{
            QStringLiteral("Bluetooth PAN"), {}, QStringLiteral("en6"), {}, {}, false},
        FakeNetworkService{
            QStringLiteral("Thunderbolt Bridge"), {}, QStringLiteral("bridge0"), {}, {}},
    };
    s.defaultDevice = QStringLiteral("en0");
    return s;
}
