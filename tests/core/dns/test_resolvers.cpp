#include "FakeMac.h"
#include "TaskWait.h"
#include "TestMain.h"
#include "TestSeams.h"
#include "dns/DNSConfigurator.h"

#include <QCoro/QCoroTask>
#include <QSemaphore>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <atomic>

#include <dlfcn.h>
#include <netdb.h>
#include <sys/socket.h>

using namespace DNSConfigurator;

// The test binary's own getaddrinfo stands in front of the C library's: it notes which thread
// called it and with which hints, and can hold the caller until the main thread lets it go.
namespace {
std::atomic<bool> holdLookups{false};
std::atomic<bool> heldTooLong{false};
std::atomic<Qt::HANDLE> lookupThread{nullptr};
std::atomic<int> seenFamily{-1}, seenSocktype{-1}, seenFlags{-1};
std::atomic<bool> seenService{false};
QSemaphore releaseLookup;
} // namespace

extern "C" int getaddrinfo(const char *node, const char *service, const struct addrinfo *hints,
                           struct addrinfo **res)
{
    using Real = int (*)(const char *, const char *, const struct addrinfo *, struct addrinfo **);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "getaddrinfo"));
    lookupThread = QThread::currentThreadId();
    seenService = service != nullptr;
    if (hints) {
        seenFamily = hints->ai_family;
        seenSocktype = hints->ai_socktype;
        seenFlags = hints->ai_flags;
    }
    if (holdLookups && !releaseLookup.tryAcquire(1, 5000))
        heldTooLong = true;
    if (node && qstrcmp(node, "unknown.harborly.test") == 0)
        return EAI_NONAME;
    return real(node, service, hints, res);
}

namespace {

const QString cannotRead = QStringLiteral("Could not read the system's DNS servers from scutil.");

QString firstNotPihole(const QString &server)
{
    return "The first DNS server macOS uses is " + server +
        ", not Pi-hole (127.0.0.1). A VPN, a configuration profile or the router (IPv6 DNS) may be "
        "overriding it.";
}

QString alsoLists(const QString &servers)
{
    return "macOS also lists other DNS servers (" + servers +
        "). Queries sent to those bypass Pi-hole.";
}

// scutil --dns text: blocks given as lists of lines, indented as the tool does.
QString scutilText(const QList<QStringList> &blocks, const QList<QStringList> &scoped = {})
{
    QString text = "DNS configuration\n\n";
    int n = 0;
    for (const QStringList &lines : blocks) {
        text += QString("resolver #%1\n").arg(++n);
        for (const QString &line : lines)
            text += "  " + line + "\n";
        text += "\n";
    }
    if (!scoped.isEmpty()) {
        text += "DNS configuration (for scoped queries)\n\n";
        n = 0;
        for (const QStringList &lines : scoped) {
            text += QString("resolver #%1\n").arg(++n);
            for (const QString &line : lines)
                text += "  " + line + "\n";
            text += "\n";
        }
    }
    return text;
}

} // namespace

class TestResolvers : public QObject {
    Q_OBJECT
private slots:
    void parse_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QList<QStringList>>("nameservers"); // per block
        QTest::addColumn<QStringList>("domains"); // per block, "-" for none

        QTest::newRow("padding around the colon")
            << scutilText({{"nameserver[0] : 192.168.1.1", "nameserver[1]   :   10.0.0.1",
                            "domain   : local"}})
            << QList<QStringList>{{"192.168.1.1", "10.0.0.1"}} << QStringList{"local"};
        QTest::newRow("IPv6 with zone and ULA kept whole")
            << scutilText({{"nameserver[0] : fe80::1%en0", "nameserver[1] : fd12:3456:789a::1"}})
            << QList<QStringList>{{"fe80::1%en0", "fd12:3456:789a::1"}} << QStringList{"-"};
        QTest::newRow("tab indented") << QString("resolver #1\n\tnameserver[0]\t:\t127.0.0.1\t\n")
                                      << QList<QStringList>{{"127.0.0.1"}} << QStringList{"-"};
        QTest::newRow("lines before the first resolver ignored")
            << QString("nameserver[0] : 9.9.9.9\ndomain : early\nresolver #1\n  nameserver[0] : "
                       "1.2.3.4\n")
            << QList<QStringList>{{"1.2.3.4"}} << QStringList{"-"};
        QTest::newRow("scoped section never read")
            << scutilText({{"nameserver[0] : 192.168.1.1"}}, {{"nameserver[0] : 10.9.9.9"}})
            << QList<QStringList>{{"192.168.1.1"}} << QStringList{"-"};
        QTest::newRow("later domain line replaces")
            << scutilText({{"domain   : first", "domain   : second"}}) << QList<QStringList>{{}}
            << QStringList{"second"};
        QTest::newRow("search domain, bare reach, other case not taken")
            << scutilText({{"search domain[0] : home", "Reachable", "Nameserver[0] : 8.8.8.8",
                            "reach    : 0x00000002 (Reachable)", "if_index : 6 (en0)",
                            "options  : mdns", "timeout  : 5", "order    : 300000"}})
            << QList<QStringList>{{}} << QStringList{"-"};
        QTest::newRow("no header, blocks without nameservers")
            << QString(
                   "resolver #1\n  flags    : Request A records\nresolver #2\n  domain   : local\n")
            << QList<QStringList>{{}, {}} << QStringList{"-", "local"};
        QTest::newRow("empty") << QString() << QList<QStringList>{} << QStringList{};
    }

    void parse()
    {
        QFETCH(QString, output);
        QFETCH(QList<QStringList>, nameservers);
        QFETCH(QStringList, domains);
        const QList<ResolverBlock> blocks = parseResolvers(output);
        QCOMPARE(blocks.size(), nameservers.size());
        for (qsizetype i = 0; i < blocks.size(); ++i) {
            QCOMPARE(blocks[i].nameservers, nameservers[i]);
            QCOMPARE(blocks[i].domain.value_or("-"), domains[i]);
        }
    }

    void report_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QStringList>("servers");
        QTest::addColumn<bool>("first");
        QTest::addColumn<QStringList>("warnings");

        QTest::newRow("Pi-hole and 1.1.1.1")
            << scutilText({{"nameserver[0] : 127.0.0.1", "nameserver[1] : 1.1.1.1"}})
            << QStringList{"127.0.0.1", "1.1.1.1"} << true << QStringList{};
        QTest::newRow("Pi-hole and the router")
            << scutilText({{"nameserver[0] : 127.0.0.1", "nameserver[1] : 192.168.1.1"}})
            << QStringList{"127.0.0.1", "192.168.1.1"} << true
            << QStringList{alsoLists("192.168.1.1")};
        QTest::newRow("others named without 1.1.1.1 and a second 127.0.0.1")
            << scutilText({{"nameserver[0] : 127.0.0.1", "nameserver[1] : fd00::1",
                            "nameserver[2] : 1.1.1.1", "nameserver[3] : 127.0.0.1",
                            "nameserver[4] : 192.168.1.1", "nameserver[5] : fd00::1"}})
            << QStringList{"127.0.0.1", "fd00::1", "1.1.1.1", "127.0.0.1", "192.168.1.1", "fd00::1"}
            << true << QStringList{alsoLists("fd00::1, 192.168.1.1, fd00::1")};
        QTest::newRow("router first, Pi-hole second")
            << scutilText({{"nameserver[0] : 192.168.1.1", "nameserver[1] : 127.0.0.1"}})
            << QStringList{"192.168.1.1", "127.0.0.1"} << false
            << QStringList{firstNotPihole("192.168.1.1")};
        QTest::newRow("IPv6 router first")
            << scutilText({{"nameserver[0] : fe80::1%en0", "nameserver[1] : 127.0.0.1"}})
            << QStringList{"fe80::1%en0", "127.0.0.1"} << false
            << QStringList{firstNotPihole("fe80::1%en0")};
        QTest::newRow("domain block before the default one skipped")
            << scutilText({{"domain   : local", "nameserver[0] : 224.0.0.251"},
                           {"nameserver[0] : 127.0.0.1"}})
            << QStringList{"127.0.0.1"} << true << QStringList{};
        QTest::newRow("VPN supplemental resolver first")
            << scutilText(
                   {{"nameserver[0] : 10.8.0.1", "flags    : Supplemental, Request A records"},
                    {"nameserver[0] : 127.0.0.1"}})
            << QStringList{"10.8.0.1"} << false << QStringList{firstNotPihole("10.8.0.1")};
        QTest::newRow("default block without nameserver, then a usable one")
            << scutilText({{"flags    : Request A records"}, {"nameserver[0] : 127.0.0.1"}})
            << QStringList{"127.0.0.1"} << true << QStringList{};
        QTest::newRow("only scoped blocks are usable")
            << scutilText({{"flags    : Request A records"},
                           {"domain   : local", "nameserver[0] : 127.0.0.1"}},
                          {{"nameserver[0] : 127.0.0.1"}})
            << QStringList{} << false << QStringList{cannotRead};
        QTest::newRow("empty output")
            << QString() << QStringList{} << false << QStringList{cannotRead};
        QTest::newRow("not scutil output") << QString("scutil: command not found\n")
                                           << QStringList{} << false << QStringList{cannotRead};
    }

    void report()
    {
        QFETCH(QString, output);
        QFETCH(QStringList, servers);
        QFETCH(bool, first);
        QFETCH(QStringList, warnings);
        const ResolverReport r = reportFrom(output);
        QCOMPARE(r.defaultServers, servers);
        QCOMPARE(r.firstIsPihole, first);
        QCOMPARE(r.warnings, warnings);
    }

    // The report as the tool gives it: from the simulated Mac's state, through the sandbox.
    void reportFromTheTool()
    {
        TestSeams seams;
        FakeMac mac(seams.fake);

        ResolverReport r = waitTask(resolverReport());
        QCOMPARE(r.defaultServers,
                 QStringList{"192.168.1.1"}); // the router's, Wi-Fi has none of its own
        QCOMPARE(r.warnings, QStringList{firstNotPihole("192.168.1.1")});
        QCOMPARE(seams.fake.calls(FakeMac::scutil), QList<QStringList>{{"--dns"}});

        FakeMacState state = mac.state();
        state.find("Wi-Fi")->servers = QStringList{"127.0.0.1", "1.1.1.1"};
        state.find("Wi-Fi")->dhcp = QStringList{"192.168.1.1", "fe80::1%en0"};
        mac.setState(state);
        r = waitTask(resolverReport());
        QCOMPARE(r.defaultServers, (QStringList{"127.0.0.1", "1.1.1.1"}));
        QVERIFY(r.firstIsPihole);
        QVERIFY(r.warnings.isEmpty());

        state.vpn = FakeVpn{{"10.8.0.1"}, {}};
        mac.setState(state);
        r = waitTask(resolverReport());
        QCOMPARE(r.defaultServers, QStringList{"10.8.0.1"});
        QCOMPARE(r.warnings, QStringList{firstNotPihole("10.8.0.1")});

        state.vpn = FakeVpn{{"10.8.0.1"}, "corp.example"};
        mac.setState(state);
        QVERIFY(waitTask(resolverReport()).firstIsPihole);

        state.defaultDevice.clear(); // nothing connected: the default resolver has no nameserver
        state.vpn.reset();
        mac.setState(state);
        QCOMPARE(waitTask(resolverReport()).warnings, QStringList{cannotRead});
    }

    // Only the output counts: a failing scutil that still printed its resolvers is believed.
    void reportWhateverTheExitStatus()
    {
        TestSeams seams;
        seams.fake.addTool(FakeMac::scutil,
                           FakeAnswer{scutilText({{"nameserver[0] : 127.0.0.1"}}),
                                      "scutil: something went wrong\n", 1});
        const ResolverReport r = waitTask(resolverReport());
        QCOMPARE(r.defaultServers, QStringList{"127.0.0.1"});
        QVERIFY(r.warnings.isEmpty());
    }

    void reportWithoutTheTool()
    {
        TestSeams seams; // an empty sandbox: no scutil at all
        const ResolverReport r = waitTask(resolverReport());
        QVERIFY(r.defaultServers.isEmpty());
        QCOMPARE(r.warnings, QStringList{cannotRead});
    }

    void systemResolveOffTheMainThread()
    {
        heldTooLong = false;
        holdLookups = true;
        // Only a main thread that keeps running can let the lookup go.
        QTimer::singleShot(100, this, [] { releaseLookup.release(); });
        const bool found = waitTask(systemResolve("localhost"));
        holdLookups = false;
        QVERIFY(!heldTooLong);
        QVERIFY(found);
        QVERIFY(lookupThread.load() != QThread::currentThreadId());
        QCOMPARE(seenFamily.load(), AF_UNSPEC);
        QCOMPARE(seenSocktype.load(), int(SOCK_STREAM));
        QCOMPARE(seenFlags.load(), 0);
        QVERIFY(!seenService);
    }

    void systemResolveFailure() { QVERIFY(!waitTask(systemResolve("unknown.harborly.test"))); }
};

HARBORLY_TEST_MAIN(QCoreApplication, TestResolvers)
#include "test_resolvers.moc"
