#pragma once

#include <optional>

// Real programs as test peers: a private network namespace where port 53 is ours, a dnsmasq
// answering on 127.0.0.1:53 inside it, and real tools placed at macOS paths of a FakeRoot.

#include "FakeRoot.h"
#include "LoopbackDns.h"

#include <QString>
#include <QStringList>

namespace PrivateNetwork {

// Call first thing in main(), before any thread exists. Outside a private namespace it
// re-executes this program under unshare (as root with --net --mount, otherwise, or when that
// fails, with --user --map-root-user as well) and does not return. Inside, it brings the
// loopback up and returns an empty text. Where no namespace can be had it returns why.
QString enter(int argc, char **argv);

// True when this process runs in the namespace made by enter().
bool inside();

} // namespace PrivateNetwork

// dnsmasq on 127.0.0.1:53 of the current (private) namespace, ended by pid and waited for
// when the object goes. The records: example.com and www.example.com with an address,
// alias.example.com a CNAME of www.example.com, doubleclick.net blocked as 0.0.0.0,
// blocked-nx.test answering NXDOMAIN; any other name is REFUSED (no upstream servers).
class LocalDnsServer {
public:
    static constexpr auto address = "93.184.215.14";

    LocalDnsServer();

    // Empty once it answers on TCP 127.0.0.1:53, else why it does not.
    QString start() { return m_dns.start(); }
    void stop() { m_dns.stop(); }
    pid_t pid() const { return m_dns.pid(); }

private:
    LoopbackDns m_dns;
};

// The command line of every process of this machine that holds `secret`, arguments joined by blanks.
QStringList commandLinesWith(const QString &secret);

// A symbolic link at macPath in the sandbox to a real program of this machine.
void linkRealTool(const FakeRoot &fake, const QString &macPath, const QString &target);

// Why the real dig and dnsmasq cannot be used here (the Debian package to install), or nothing.
std::optional<QString> missingDnsTools(bool needsDig = true);
