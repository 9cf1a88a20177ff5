// Port probes with real sockets. Runs in a private network namespace of its own, so that
// port 53 and the web ports are ours to take and a parallel test never holds one of them.

#include "RealPeers.h"
#include "TaskWait.h"
#include "TestMain.h"
#include "TestSeams.h"
#include "diagnostics/PortChecker.h"

#include <QCoro/QCoroTask>
#include <QtTest>

#include <cerrno>
#include <memory>

#include <arpa/inet.h>
#include <linux/capability.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

const QString lsof = "/usr/sbin/lsof";
const QString noHolder = PortChecker::noVisibleHolder;

// A socket holding 127.0.0.1 (or every address) on a port for the life of the object.
class Held {
public:
    Held(int port, bool udp, bool everyAddress = false, bool reuse = false)
    {
        m_fd = ::socket(AF_INET, (udp ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, 0);
        const int on = 1;
        if (reuse)
            ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(quint16(port));
        address.sin_addr.s_addr = htonl(everyAddress ? INADDR_ANY : INADDR_LOOPBACK);
        m_ok = m_fd >= 0 &&
            ::bind(m_fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0 &&
            (udp || ::listen(m_fd, 1) == 0);
        socklen_t length = sizeof address;
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~Held()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int fd() const { return m_fd; }
    Held(const Held &) = delete;
    Held &operator=(const Held &) = delete;
    bool ok() const { return m_ok; }
    int port() const { return m_port; }

private:
    int m_fd = -1;
    bool m_ok = false;
    int m_port = 0;
};

// A port nothing holds right now: one the system just handed out and took back.
int unusedPort(bool udp)
{
    Held probe(0, udp);
    return probe.port();
}

// A port whose only socket left is a connection in TIME_WAIT, as after a stopped server that
// closed its side first. Its listener asks for address reuse as publishers do: on Linux the
// connection keeps that of its listener, and without it even a reusing bind is refused.
int portInTimeWait()
{
    Held listener(0, false, false, true);
    if (!listener.ok())
        return 0;
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(listener.port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool done =
        ::connect(client, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    if (done) {
        ::close(::accept(listener.fd(), nullptr, nullptr));
        char byte = 0;
        // The server's end of stream: its side now waits for ours.
        done = ::read(client, &byte, 1) == 0 && ::shutdown(client, SHUT_WR) == 0;
    }
    // Ours is acknowledged once the server's side has taken it: from then on it is in TIME_WAIT.
    while (done) {
        tcp_info info{};
        socklen_t length = sizeof info;
        done = ::getsockopt(client, IPPROTO_TCP, TCP_INFO, &info, &length) == 0;
        if (done && info.tcpi_state == TCP_CLOSE)
            break;
        QTest::qWait(1);
    }
    ::close(client);
    return done ? listener.port() : 0;
}

// Takes CAP_NET_BIND_SERVICE out of this thread's effective set, so that root too is refused
// ports below 1024; puts it back afterwards. Does nothing for a user without it.
class WithoutLowPorts {
public:
    WithoutLowPorts()
    {
        m_header.version = _LINUX_CAPABILITY_VERSION_3;
        if (::syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct lowered[2];
        std::copy(std::begin(m_saved), std::end(m_saved), lowered);
        lowered[0].effective &= ~(1u << CAP_NET_BIND_SERVICE);
        m_changed = ::syscall(SYS_capset, &m_header, lowered) == 0;
    }
    ~WithoutLowPorts()
    {
        if (m_changed)
            ::syscall(SYS_capset, &m_header, m_saved);
    }

private:
    __user_cap_header_struct m_header{};
    __user_cap_data_struct m_saved[2]{};
    bool m_changed = false;
};

// Ports below this need CAP_NET_BIND_SERVICE; some containers lower it to 0.
int unprivilegedPortStart()
{
    QFile file("/proc/sys/net/ipv4/ip_unprivileged_port_start");
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toInt() : 1024;
}

QStringList udpLookup(int port) { return {"-nP", QString("-iUDP:%1").arg(port)}; }
QStringList tcpLookup(int port) { return {"-nP", QString("-iTCP:%1").arg(port), "-sTCP:LISTEN"}; }

} // namespace

class TestPortChecker : public QObject {
    Q_OBJECT
public:
    explicit TestPortChecker(QString noNamespace)
        : m_noNamespace(std::move(noNamespace))
    { }

private slots:
    void errnoMapping_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<PortProbe>("probe");
        QTest::newRow("EADDRINUSE") << EADDRINUSE << PortProbe::inUse;
        QTest::newRow("EPERM") << EPERM << PortProbe::denied;
        QTest::newRow("EACCES") << EACCES << PortProbe::denied;
        QTest::newRow("EADDRNOTAVAIL") << EADDRNOTAVAIL << PortProbe::failed;
        QTest::newRow("EINVAL") << EINVAL << PortProbe::failed;
        QTest::newRow("48, the Mac's EADDRINUSE, is not Linux's")
            << 48 << (EADDRINUSE == 48 ? PortProbe::inUse : PortProbe::failed);
    }

    void errnoMapping()
    {
        QFETCH(int, error);
        QTEST(PortChecker::probeFromErrno(error), "probe");
    }

    void probe_data()
    {
        QTest::addColumn<bool>("holderUdp"); // how the port is held
        QTest::addColumn<bool>("everyAddress");
        QTest::addColumn<bool>("held");
        QTest::addColumn<bool>("udp"); // how it is probed
        QTest::addColumn<PortProbe>("probe");
        QTest::newRow("free TCP") << false << false << false << false << PortProbe::free;
        QTest::newRow("free UDP") << true << false << false << true << PortProbe::free;
        QTest::newRow("TCP listener") << false << false << true << false << PortProbe::inUse;
        QTest::newRow("UDP socket") << true << false << true << true << PortProbe::inUse;
        QTest::newRow("TCP on every address") << false << true << true << false << PortProbe::inUse;
        QTest::newRow("UDP held, TCP probed") << true << false << true << false << PortProbe::free;
        QTest::newRow("TCP held, UDP probed") << false << false << true << true << PortProbe::free;
    }

    void probe()
    {
        QFETCH(bool, holderUdp);
        QFETCH(bool, everyAddress);
        QFETCH(bool, held);
        QFETCH(bool, udp);
        std::unique_ptr<Held> holder;
        int port = unusedPort(holderUdp);
        if (held) {
            holder = std::make_unique<Held>(0, holderUdp, everyAddress);
            QVERIFY(holder->ok());
            port = holder->port();
        }
        QTEST(PortChecker::probe(quint16(port), udp), "probe");
        // The probe lets go at once: the port can be taken right after.
        if (!held)
            QVERIFY(Held(port, udp).ok());
    }

    void reusingHolders_data()
    {
        QTest::addColumn<bool>("udp");
        QTest::addColumn<bool>("everyAddress");
        QTest::newRow("TCP on 127.0.0.1") << false << false;
        QTest::newRow("TCP on every address") << false << true;
        QTest::newRow("UDP on 127.0.0.1") << true << false;
    }

    // A holder that asked for address reuse itself still holds the port against the probe.
    void reusingHolders()
    {
        QFETCH(bool, udp);
        QFETCH(bool, everyAddress);
        Held holder(0, udp, everyAddress, true);
        QVERIFY(holder.ok());
        QCOMPARE(PortChecker::probe(quint16(holder.port()), udp), PortProbe::inUse);
    }

    // Right after a stop the port is free to publish again, though its last connection lingers.
    void connectionInTimeWait()
    {
        const int port = portInTimeWait();
        QVERIFY(port > 0);
        // What makes it a TIME_WAIT case: a bind without address reuse is still refused.
        QCOMPARE(Held(port, false).ok(), false);
        QCOMPARE(PortChecker::probe(quint16(port), false), PortProbe::free);
        QVERIFY(Held(port, false, false, true).ok());
    }

    void deniedLowPort()
    {
        if (unprivilegedPortStart() <= 80)
            QSKIP("this network lets everyone bind ports below 1024 (ip_unprivileged_port_start)");
        WithoutLowPorts refuse;
        QCOMPARE(PortChecker::probe(80, false), PortProbe::denied);
        QCOMPARE(PortChecker::probe(53, true), PortProbe::denied);
    }

    void checkAll_data()
    {
        QTest::addColumn<int>("webPort");
        QTest::addColumn<QStringList>("taken"); // "u53", "t53", "t8080", ...
        QTest::addColumn<bool>("refuseLowPorts");
        QTest::addColumn<bool>("silentLsof");
        QTest::addColumn<QList<PortProbe>>("probes");
        QTest::addColumn<QList<QStringList>>("lookups");

        using P = PortProbe;
        QTest::newRow("all free: no lsof")
            << 8080 << QStringList{} << false << false << QList<P>{P::free, P::free, P::free}
            << QList<QStringList>{};
        QTest::newRow("DNS server on 53: UDP looked up first")
            << 8080 << QStringList{"t53", "u53"} << false << false
            << QList<P>{P::inUse, P::inUse, P::free}
            << QList<QStringList>{udpLookup(53), tcpLookup(53)};
        QTest::newRow("web port taken")
            << 8085 << QStringList{"t8085"} << false << false
            << QList<P>{P::free, P::free, P::inUse} << QList<QStringList>{tcpLookup(8085)};
        QTest::newRow("web port 53 probed twice")
            << 53 << QStringList{"t53"} << false << false << QList<P>{P::free, P::inUse, P::inUse}
            << QList<QStringList>{tcpLookup(53), tcpLookup(53)};
        QTest::newRow("refused low web port: no lookup")
            << 80 << QStringList{} << true << false << QList<P>{P::denied, P::denied, P::denied}
            << QList<QStringList>{};
        QTest::newRow("negative web port probed as 0, not wrapped to 65535")
            << -1 << QStringList{"t65535"} << false << false << QList<P>{P::free, P::free, P::free}
            << QList<QStringList>{};
        QTest::newRow("web port above 65535 probed as 65535")
            << 70000 << QStringList{"t65535"} << false << false
            << QList<P>{P::free, P::free, P::inUse} << QList<QStringList>{tcpLookup(65535)};
        QTest::newRow("lsof prints nothing")
            << 8080 << QStringList{"u53"} << false << true << QList<P>{P::inUse, P::free, P::free}
            << QList<QStringList>{udpLookup(53)};
    }

    void checkAll()
    {
        if (!m_noNamespace.isEmpty())
            QSKIP(qPrintable(m_noNamespace));
        QFETCH(int, webPort);
        QFETCH(QStringList, taken);
        QFETCH(bool, refuseLowPorts);
        QFETCH(bool, silentLsof);
        QFETCH(QList<PortProbe>, probes);
        QFETCH(QList<QStringList>, lookups);
        if (refuseLowPorts && unprivilegedPortStart() <= 80)
            QSKIP("this network lets everyone bind ports below 1024 (ip_unprivileged_port_start)");

        TestSeams seams;
        // Each look-up notes its start and end, to show that none overlaps another.
        const QString trace = seams.fake.folder() + "/trace";
        seams.fake.addScript(
            lsof,
            QString("echo \"start $2\" >> %1\nsleep 0.1\necho \"end $2\" >> %1\n%2")
                .arg(FakeRoot::shellQuote(trace),
                     silentLsof ? "exit 1"
                                : "printf 'COMMAND PID USER\\nholder%s 42 me\\n\\n' \"$2\""));
        std::vector<std::unique_ptr<Held>> held;
        for (const QString &t : taken) {
            held.push_back(std::make_unique<Held>(t.mid(1).toInt(), t.startsWith('u')));
            QVERIFY2(held.back()->ok(), qPrintable(t));
        }

        QList<PortReport> reports;
        {
            std::optional<WithoutLowPorts> refuse;
            if (refuseLowPorts)
                refuse.emplace();
            reports = waitTask(PortChecker::checkAll(webPort));
        }

        QCOMPARE(reports.size(), 3);
        const QStringList ids{"53u", "53t", "web"};
        const QStringList labels{"UDP 53 on 127.0.0.1", "TCP 53 on 127.0.0.1",
                                 QString("TCP %1 on 127.0.0.1").arg(webPort)};
        const QList<int> ports{53, 53, webPort};
        for (int i = 0; i < 3; ++i) {
            const PortReport &r = reports[i];
            QCOMPARE(r.id, ids[i]);
            QCOMPARE(r.label, labels[i]);
            QCOMPARE(r.port, ports[i]);
            QCOMPARE(r.udp, i == 0);
            QCOMPARE(r.probe, probes[i]);
            if (r.probe != PortProbe::inUse)
                QCOMPARE(r.holder, QString());
            else if (silentLsof)
                QCOMPARE(r.holder, noHolder);
            else
                QCOMPARE(r.holder,
                         QString("COMMAND PID USER\nholder%1 42 me")
                             .arg(r.udp ? "-iUDP:53" : holderFlag(r.port)));
        }
        QCOMPARE(seams.fake.calls(lsof), lookups);

        QFile file(trace);
        const QStringList events = file.open(QIODevice::ReadOnly)
            ? QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)
            : QStringList{};
        QCOMPARE(events.size(), 2 * lookups.size());
        for (qsizetype i = 0; i < events.size(); ++i)
            QVERIFY2(events[i].startsWith(i % 2 ? "end " : "start "),
                     qPrintable(events.join(", ")));
    }

    void realLsof_data()
    {
        QTest::addColumn<bool>("udp");
        QTest::newRow("TCP") << false;
        QTest::newRow("UDP") << true;
    }

    // lsof passes on what a process calls itself: one endless line, escapes, tabs.
    void hostileHolder()
    {
        TestSeams seams;
        seams.fake.addScript(lsof, "printf '\\033]0;owned\\007COMMAND\\tPID\\n'\n"
                                   "head -c 1048576 /dev/zero | tr '\\0' a\n"
                                   "printf '\\n\\033[31mnode\\033[0m 42\\n'");
        QCOMPARE(waitTask(PortChecker::holder(8080, false)),
                 "COMMAND PID\n" + QString(389, 'a') + "...");
    }

    // The real lsof names this very process as the holder of a port it binds.
    void realLsof()
    {
        QFETCH(bool, udp);
        if (!QFileInfo("/usr/bin/lsof").isExecutable())
            QSKIP("no /usr/bin/lsof (Debian package lsof)");
        TestSeams seams;
        linkRealTool(seams.fake, lsof, "/usr/bin/lsof");

        const int freePort = unusedPort(udp);
        QCOMPARE(waitTask(PortChecker::holder(freePort, udp)), noHolder);

        Held held(0, udp);
        QVERIFY(held.ok());
        const QString text = waitTask(PortChecker::holder(held.port(), udp));
        const QStringList lines = text.split('\n');
        QVERIFY2(lines.size() >= 2, qPrintable(text));
        QVERIFY2(lines[0].startsWith("COMMAND") && lines[0].contains("PID"), qPrintable(text));
        const QString ours = QString(" %1 ").arg(::getpid());
        const QString name = QString("127.0.0.1:%1").arg(held.port());
        QVERIFY2(std::any_of(lines.begin() + 1, lines.end(),
                             [&](const QString &line) {
                                 return line.startsWith("test_port") && line.contains(ours) &&
                                     line.contains(name) && line.contains(udp ? "UDP" : "TCP");
                             }),
                 qPrintable(text));
        QVERIFY2(udp || text.contains("(LISTEN)"), qPrintable(text));
    }

    // A real DNS server on 53, found by the real lsof, UDP first.
    void realDnsServer()
    {
        if (!m_noNamespace.isEmpty())
            QSKIP(qPrintable(m_noNamespace));
        if (!QFileInfo("/usr/bin/lsof").isExecutable() ||
            !QFileInfo("/usr/sbin/dnsmasq").isExecutable())
            QSKIP("needs /usr/bin/lsof and /usr/sbin/dnsmasq (Debian packages lsof, dnsmasq-base)");
        LocalDnsServer dns;
        const QString failure = dns.start();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        TestSeams seams;
        linkRealTool(seams.fake, lsof, "/usr/bin/lsof");

        const QList<PortReport> reports = waitTask(PortChecker::checkAll(8080));
        QCOMPARE(reports[0].probe, PortProbe::inUse);
        QCOMPARE(reports[1].probe, PortProbe::inUse);
        QCOMPARE(reports[2].probe, PortProbe::free);
        const QString pid = QString(" %1 ").arg(dns.pid());
        for (int i = 0; i < 2; ++i) {
            QVERIFY2(reports[i].holder.contains("dnsmasq") && reports[i].holder.contains(pid),
                     qPrintable(reports[i].holder));
            QVERIFY2(reports[i].holder.contains(reports[i].udp ? "UDP 127.0.0.1:53"
                                                               : "TCP 127.0.0.1:53 (LISTEN)"),
                     qPrintable(reports[i].holder));
        }
        QVERIFY(reports[2].holder.isEmpty());
    }

    void freeWebPorts_data()
    {
        QTest::addColumn<int>("excluding");
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QList<int>>("free");
        QTest::newRow("8085 excluded, 8081 taken")
            << 8085 << QStringList{"t8081"}
            << QList<int>{8082, 8083, 8084, 8086, 8087, 8088, 8089, 8090};
        QTest::newRow("UDP does not count")
            << 8080 << QStringList{"u8090"}
            << QList<int>{8081, 8082, 8083, 8084, 8085, 8086, 8087, 8088, 8089, 8090};
        QTest::newRow("all taken")
            << 8080 << QStringList{"t8081", "t8082", "t8083", "t8084", "t8085",
                                   "t8086", "t8087", "t8088", "t8089", "t8090"}
            << QList<int>{};
    }

    void freeWebPorts()
    {
        if (!m_noNamespace.isEmpty())
            QSKIP(qPrintable(m_noNamespace));
        QFETCH(int, excluding);
        QFETCH(QStringList, taken);
        std::vector<std::unique_ptr<Held>> held;
        for (const QString &t : taken) {
            held.push_back(std::make_unique<Held>(t.mid(1).toInt(), t.startsWith('u')));
            QVERIFY2(held.back()->ok(), qPrintable(t));
        }
        QTEST(PortChecker::freeWebPorts(excluding), "free");
    }

private:
    static QString holderFlag(int port)
    {
        return QString("-iTCP:%1").arg(std::clamp(port, 0, 65535));
    }

    QString m_noNamespace;
};

HARBORLY_TEST_MAIN(QCoreApplication, TestPortChecker, enterPrivateNetwork)

#include "test_portchecker.moc"
