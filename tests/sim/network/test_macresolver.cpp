// The system resolver of the simulated Mac, for real: getaddrinfo in a private namespace asks the
// servers that the fake Mac's state says macOS uses, each outside one through its loopback
// stand-in, and follows every change the fake tools make.

#include "FakeMac.h"
#include "MacResolver.h"
#include "OutsideResolvers.h"
#include "OutsideWorld.h"
#include "RealPeers.h"
#include "SimulatedBrowser.h"
#include "TaskWait.h"
#include "TestMain.h"
#include "TestSeams.h"
#include "dns/DNSConfigurator.h"

#include <QFile>
#include <QRegularExpression>
#include <QtTest>

#include <memory>
#include <optional>

#include <arpa/inet.h>
#include <csignal>

namespace {

const QString tracker = QStringLiteral("doubleclick.net");

// A simulated Mac (typical: Wi-Fi on the router's DHCP) whose /etc/resolv.conf follows it.
struct Mac {
    QTemporaryDir data;
    TestSeams seams;
    FakeMac mac{seams.fake};
    MacResolver resolver{mac};

    Mac()
    {
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
        if (!DNSConfigurator::backupPath().startsWith(data.path()))
            qFatal("the backup would not be in the test's folder");
    }
    void setWifi(const QStringList &servers)
    {
        FakeMacState s = mac.state();
        s.find(QStringLiteral("Wi-Fi"))->servers = servers;
        mac.setState(s);
    }
};

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList nameservers(const QByteArray &resolvConf)
{
    static const QRegularExpression line(QStringLiteral("^nameserver\\s+(\\S+)\\s*$"),
                                         QRegularExpression::MultilineOption);
    QStringList out;
    for (auto it = line.globalMatch(QString::fromLatin1(resolvConf)); it.hasNext();)
        out << it.next().captured(1);
    return out;
}

bool onLoopback(const QString &address)
{
    in_addr v4{};
    if (::inet_pton(AF_INET, address.toLatin1().constData(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    return address == QLatin1String("::1");
}

} // namespace

class TestMacResolver : public QObject {
    Q_OBJECT

public:
    explicit TestMacResolver(QString noNamespace)
        : m_noNamespace(std::move(noNamespace))
    { }

private slots:
    void initTestCase()
    {
        if (!m_noNamespace.isEmpty())
            QSKIP(qPrintable(m_noNamespace));
        const QString outside = m_outside.start();
        QVERIFY2(outside.isEmpty(), qPrintable(outside));
        const QString pihole = m_pihole.start();
        QVERIFY2(pihole.isEmpty(), qPrintable(pihole));
    }

    void init()
    {
        m_mac.emplace();
        const QString why = m_mac->resolver.start();
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }

    void cleanup()
    {
        if (m_pihole.pid() <= 0)
            QCOMPARE(m_pihole.start(), QString());
        m_mac.reset();
    }

    // What macOS would use, as scutil shows it, and only ever on loopback.
    void followsWhatMacosUses_data()
    {
        QTest::addColumn<QStringList>("wifi");
        QTest::addColumn<QString>("defaultDevice");
        QTest::addColumn<QStringList>("ethernet");
        QTest::addColumn<QStringList>("vpn"); // none when empty
        QTest::addColumn<QString>("vpnDomain");
        QTest::addColumn<QStringList>("expected");

        const QString router = OutsideWorld::router().loopback;
        const QString fallback = OutsideWorld::publicResolver().loopback;
        const QString nowhere = OutsideWorld::nowhere();
        const QString en0 = QStringLiteral("en0");
        const QStringList none;
        const QString plain;
        QTest::newRow("automatic: the router by DHCP")
            << none << en0 << none << none << plain << QStringList{router};
        QTest::newRow("Pi-hole, then the fallback")
            << QStringList{"127.0.0.1", "1.1.1.1"} << en0 << none << none << plain
            << QStringList{"127.0.0.1", fallback};
        QTest::newRow("the router first") << QStringList{"192.168.1.1", "127.0.0.1"} << en0 << none
                                          << none << plain << QStringList{router, "127.0.0.1"};
        QTest::newRow("no stand-in: left out")
            << QStringList{"8.8.8.8", "127.0.0.1", "fe80::1%en0"} << en0 << none << none << plain
            << QStringList{"127.0.0.1"};
        QTest::newRow("nothing with a stand-in")
            << QStringList{"9.9.9.9", "2606:4700:4700::1111"} << en0 << none << none << plain
            << QStringList{nowhere};
        QTest::newRow("IPv6 loopback")
            << QStringList{"::1"} << en0 << none << none << plain << QStringList{"::1"};
        QTest::newRow("no default route")
            << QStringList{"127.0.0.1"} << plain << none << none << plain << QStringList{nowhere};
        QTest::newRow("the default route on Ethernet")
            << QStringList{"192.168.1.1"} << QStringLiteral("en1") << QStringList{"127.0.0.1"}
            << none << plain << QStringList{"127.0.0.1"};
        QTest::newRow("a VPN's resolver without domain first")
            << QStringList{"127.0.0.1"} << en0 << none << QStringList{"1.1.1.1"} << plain
            << QStringList{fallback};
        QTest::newRow("a VPN's resolver for its own domain")
            << QStringList{"127.0.0.1"} << en0 << none << QStringList{"10.8.0.1"}
            << QStringLiteral("corp.example") << QStringList{"127.0.0.1"};
    }
    void followsWhatMacosUses()
    {
        QFETCH(QStringList, wifi);
        QFETCH(QString, defaultDevice);
        QFETCH(QStringList, ethernet);
        QFETCH(QStringList, vpn);
        QFETCH(QString, vpnDomain);
        QFETCH(QStringList, expected);

        FakeMacState s = FakeMac::typical();
        s.find(QStringLiteral("Wi-Fi"))->servers = wifi;
        s.services << FakeNetworkService{
            QStringLiteral("Ethernet"), {}, QStringLiteral("en1"), ethernet, {}};
        s.defaultDevice = defaultDevice;
        if (!vpn.isEmpty())
            s.vpn = FakeVpn{vpn, vpnDomain};
        m_mac->mac.setState(s);

        const QByteArray text = fileBytes(QStringLiteral("/etc/resolv.conf"));
        QCOMPARE(text, fileBytes(m_mac->resolver.path()));
        QCOMPARE(nameservers(text), expected);
        for (const QString &server : nameservers(text))
            QVERIFY2(onLoopback(server), qPrintable(server));
        for (const QString &server : wifi + ethernet + vpn) {
            if (!onLoopback(server))
                QVERIFY2(!text.contains(server.toLatin1()), text.constData());
        }

        // The same servers as scutil --dns shows first, where they have somewhere to go.
        QStringList shown;
        for (const QString &server : waitTask(DNSConfigurator::resolverReport()).defaultServers) {
            if (const auto to = OutsideWorld::reachable(server))
                shown << *to;
        }
        QCOMPARE(shown.isEmpty() ? QStringList{OutsideWorld::nowhere()} : shown, expected);
    }

    // The DNS step's own commands move the lookups from the router to Pi-hole and back.
    void followsTheDnsChange()
    {
        QVERIFY(systemLookup(tracker).contains(OutsideResolvers::routerAnswer));
        const qsizetype routerAsked = m_outside.router.queries().count(tracker);
        QVERIFY(routerAsked >= 1);
        QCOMPARE(m_pihole.queries().count(tracker), 0);

        const QList<NetworkService> services = waitTask(DNSConfigurator::listServices());
        DNSConfigurator::saveBackup(services);
        QCOMPARE(waitTask(DNSConfigurator::apply({QStringLiteral("Wi-Fi")}, true)), std::nullopt);
        QVERIFY(systemLookup(tracker).contains(QStringLiteral("0.0.0.0")));
        QVERIFY(m_pihole.queries().count(tracker) >= 1);
        const QString test = QStringLiteral("hb-1a2b3c.example.com");
        QVERIFY(!waitTask(DNSConfigurator::systemResolve(test))); // Pi-hole knows no such name
        QVERIFY(m_pihole.queries().contains(test));
        QCOMPARE(m_outside.router.queries().count(tracker), routerAsked);
        QVERIFY(!m_outside.router.queries().contains(test));

        QCOMPARE(waitTask(DNSConfigurator::restore()), std::nullopt);
        QVERIFY(systemLookup(tracker).contains(OutsideResolvers::routerAnswer));
        QVERIFY(m_outside.router.queries().count(tracker) > routerAsked);
    }

    // 1.1.1.1 after Pi-hole is asked at its stand-in, when Pi-hole refuses or is gone.
    void fallbackGoesToThePublicStandIn()
    {
        m_mac->setWifi({QStringLiteral("127.0.0.1"), QStringLiteral("1.1.1.1")});
        QVERIFY(systemLookup(tracker).contains(QStringLiteral("0.0.0.0")));
        QVERIFY(!m_outside.publicResolver.queries().contains(tracker));

        const QString unknown = QStringLiteral("hb-fa11ba.example.com");
        QVERIFY(systemLookup(unknown).contains(OutsideResolvers::publicAnswer));
        QVERIFY(m_pihole.queries().contains(unknown));
        QVERIFY(m_outside.publicResolver.queries().contains(unknown));

        m_pihole.stop();
        QVERIFY(systemLookup(tracker).contains(OutsideResolvers::publicAnswer));
        QVERIFY(!m_outside.router.queries().contains(unknown));
    }

    // Not even Pi-hole on 127.0.0.1, which a resolv.conf without servers would mean.
    void aServerWithoutStandInIsNeverAsked()
    {
        m_mac->setWifi({QStringLiteral("8.8.8.8")});
        const QString name = QStringLiteral("hb-00d0d0.example.com");
        QCOMPARE(systemLookup(name), QStringList{});
        QVERIFY(!m_pihole.queries().contains(name));
        QVERIFY(!m_outside.router.queries().contains(name));
        QVERIFY(!m_outside.publicResolver.queries().contains(name));
    }

    // Each change is seen by the very next lookup, also when the file keeps its size.
    void everyChangeIsSeenAtOnce()
    {
        for (int i = 0; i < 40; ++i) {
            const bool router = i % 2 == 0;
            m_mac->setWifi(
                {router ? OutsideWorld::router().outside : OutsideWorld::publicResolver().outside});
            const QString expected =
                router ? OutsideResolvers::routerAnswer : OutsideResolvers::publicAnswer;
            QVERIFY2(systemLookup(QStringLiteral("hb-%1.example.com").arg(i)).contains(expected),
                     qPrintable(QString::number(i)));
        }
    }

    void resolvingBrowserAsksTheSystemResolver()
    {
        auto browser = std::make_shared<ResolvingBrowser>();
        browser->installed << QStringLiteral("com.google.Chrome");
        install(browser);
        const QUrl page(QStringLiteral("http://hb-b0b0b0.example.com/"));
        QVERIFY(Seams::current().workspace->open(page));
        QVERIFY(Seams::current().workspace->isInstalled(QStringLiteral("com.google.Chrome")));
        QVERIFY(!Seams::current().workspace->isInstalled(QStringLiteral("org.mozilla.firefox")));
        QCOMPARE(browser->opened, QList<QUrl>{page});
        const QList<ResolvingBrowser::Visit> visits = waitTask(browser->visits());
        QCOMPARE(visits.size(), 1);
        QCOMPARE(visits[0].host, page.host());
        QVERIFY(visits[0].addresses.contains(OutsideResolvers::routerAnswer));
        QVERIFY(m_outside.router.queries().contains(page.host()));
    }

    // The lookup runs beside the caller: a router that answers only once open() has returned
    // still answers it.
    void resolvingBrowserDoesNotHoldTheCaller()
    {
        ResolvingBrowser browser;
        QCOMPARE(::kill(m_outside.router.pid(), SIGSTOP), 0);
        browser.open(QUrl(QStringLiteral("http://hb-5105ed.example.com/")));
        QCOMPARE(::kill(m_outside.router.pid(), SIGCONT), 0);
        const QList<ResolvingBrowser::Visit> visits = waitTask(browser.visits());
        QCOMPARE(visits.size(), 1);
        QVERIFY(visits[0].addresses.contains(OutsideResolvers::routerAnswer));
    }

    void secureDnsBrowserLeavesTheSystemResolverAlone()
    {
        auto browser = std::make_shared<SecureDnsBrowser>();
        install(browser);
        const QUrl page(QStringLiteral("http://hb-5ec0de.example.com/"));
        QVERIFY(Seams::current().workspace->open(page));
        QCOMPARE(browser->opened, QList<QUrl>{page});
        // A lookup after it reaches the router, so one that it had started would have by then.
        QVERIFY(systemLookup(QStringLiteral("hb-af7e20.example.com")).size() > 0);
        QVERIFY(!m_outside.router.queries().contains(page.host()));
    }

private:
    static void install(std::shared_ptr<Workspace> workspace)
    {
        Seams s = Seams::current();
        s.workspace = std::move(workspace);
        Seams::install(s);
    }

    QString m_noNamespace;
    OutsideResolvers m_outside;
    // Pi-hole's DNS on 127.0.0.1: blocks the tracker, knows example.com, refuses the rest.
    LoopbackDns m_pihole{QStringLiteral("127.0.0.1"),
                         {QStringLiteral("address=/doubleclick.net/0.0.0.0"),
                          QStringLiteral("address=/doubleclick.net/::"),
                          QStringLiteral("host-record=example.com,93.184.215.14")}};
    std::optional<Mac> m_mac;
};

HARBORLY_TEST_MAIN(QCoreApplication, TestMacResolver, enterPrivateNetwork)

#include "test_macresolver.moc"
