#pragma once

// Real programs as test peers: a private network namespace where port 53 is ours, a dnsmasq
// answering on 127.0.0.1:53 inside it; real tools at macOS paths of a FakeRoot (RealTools.h).

#include "LoopbackDns.h"
#include "PrivateNetwork.h"
#include "RealTools.h"

#include <QString>
#include <QStringList>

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

// The command line of every process of this machine that holds `secret`, arguments joined by
// blanks. Give a secret drawn for the run: a fixed one may stand in anyone's command line.
QStringList commandLinesWith(const QString &secret);
