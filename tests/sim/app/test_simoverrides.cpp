#include "PrivateNetwork.h"
#include "RealPeers.h"
#include "SimMac.h"
#include "SimSession.h"
#include "TaskWait.h"
#include "TestMain.h"
#include "api/ReleaseService.h"
#include "commands/Keychain.h"
#include "dns/DNSConfigurator.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// `scutil --dns` as Macs print it: a VPN's resolver without a domain ahead of Wi-Fi's.
const QByteArray vpnFirst = "DNS configuration\n"
                            "\n"
                            "resolver #1\n"
                            "  nameserver[0] : 10.64.0.1\n"
                            "  if_index : 19 (utun4)\n"
                            "  flags    : Supplemental, Request A records\n"
                            "  reach    : 0x00000003 (Reachable,Transient Connection)\n"
                            "  order    : 102400\n"
                            "\n"
                            "resolver #2\n"
                            "  search domain[0] : home\n"
                            "  nameserver[0] : 127.0.0.1\n"
                            "  nameserver[1] : 1.1.1.1\n"
                            "  if_index : 6 (en0)\n"
                            "  flags    : Request A records, Request AAAA records\n"
                            "  reach    : 0x00020002 (Reachable,Directly Reachable Address)\n"
                            "\n"
                            "resolver #3\n"
                            "  domain   : local\n"
                            "  options  : mdns\n"
                            "  timeout  : 5\n"
                            "  flags    : Request A records, Request AAAA records\n"
                            "  reach    : 0x00000000 (Not Reachable)\n"
                            "  order    : 300000\n"
                            "\n"
                            "DNS configuration (for scoped queries)\n"
                            "\n"
                            "resolver #1\n"
                            "  search domain[0] : home\n"
                            "  nameserver[0] : 127.0.0.1\n"
                            "  nameserver[1] : 1.1.1.1\n"
                            "  if_index : 6 (en0)\n"
                            "  flags    : Scoped, Request A records, Request AAAA records\n"
                            "  reach    : 0x00020002 (Reachable,Directly Reachable Address)\n";

// Pi-hole first, and the router's IPv6 DNS server beside it.
const QByteArray routerIpv6 = "DNS configuration\n"
                              "\n"
                              "resolver #1\n"
                              "  search domain[0] : home\n"
                              "  nameserver[0] : 127.0.0.1\n"
                              "  nameserver[1] : 1.1.1.1\n"
                              "  nameserver[2] : fd12:3456:789a::1\n"
                              "  if_index : 6 (en0)\n"
                              "  flags    : Request A records, Request AAAA records\n"
                              "  reach    : 0x00020002 (Reachable,Directly Reachable Address)\n";

} // namespace

// What the application makes of the simulated Mac when a real output stands in for its answer.
class TestSimOverrides : public QObject {
    Q_OBJECT

public:
    explicit TestSimOverrides(QString noNamespace)
        : m_noNamespace(std::move(noNamespace))
    { }

private slots:
    void initTestCase()
    {
        if (!m_noNamespace.isEmpty())
            QSKIP(qPrintable(m_noNamespace));
        if (!QFileInfo(QStringLiteral("/usr/sbin/dnsmasq")).isExecutable())
            QSKIP("no /usr/sbin/dnsmasq (Debian package dnsmasq-base)");
    }

    void resolverReport_data()
    {
        QTest::addColumn<QByteArray>("scutil"); // empty: the fake's own answer
        QTest::addColumn<QString>("warning"); // empty: none
        QTest::newRow("the fake's own answer") << QByteArray() << QString();
        QTest::newRow("a VPN's resolver first")
            << vpnFirst
            << QStringLiteral("The first DNS server macOS uses is 10.64.0.1, not Pi-hole");
        QTest::newRow("the router's IPv6 server beside Pi-hole")
            << routerIpv6
            << QStringLiteral("macOS also lists other DNS servers (fd12:3456:789a::1)");
    }

    // On a Mac pointed at Pi-hole, the resolver report warns exactly when the output says so.
    void resolverReport()
    {
        QFETCH(QByteArray, scutil);
        QFETCH(QString, warning);
        QTemporaryDir dir;
        QStringList args;
        if (!scutil.isEmpty()) {
            QFile file(dir.filePath(QStringLiteral("scutil.txt")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(scutil);
            file.close();
            args << QStringLiteral("--tool-output") << QStringLiteral("scutil --dns")
                 << file.fileName();
        }
        SimOptions options;
        QCOMPARE(options.parse(args), QString());
        SimMac mac(options);
        QCOMPARE(mac.build(), QString());
        QCOMPARE(mac.runTool(QStringLiteral("networksetup -setdnsservers Wi-Fi 127.0.0.1 1.1.1.1")),
                 0);

        const ResolverReport report = waitTask(DNSConfigurator::resolverReport());
        if (warning.isEmpty()) {
            QVERIFY2(report.warnings.isEmpty(), qPrintable(report.warnings.join('\n')));
            QVERIFY(report.firstIsPihole);
        } else {
            QCOMPARE(report.warnings.size(), 1);
            QVERIFY2(report.warnings.first().startsWith(warning),
                     qPrintable(report.warnings.first()));
        }
    }

    // What a script's expect-prompts and expect-opened read: every administrator prompt shown,
    // a cancelled one too, and every address the browser was asked to open.
    void promptsAndOpenedAddresses()
    {
        SimOptions options;
        QCOMPARE(
            options.parse({QStringLiteral("--scenario"), QStringLiteral("cancel-admin-prompt")}),
            QString());
        SimMac mac(options);
        QCOMPARE(mac.build(), QString());
        QCOMPARE(mac.adminPrompts(), 0);
        QVERIFY(!waitTask(DNSConfigurator::administratorRun(QStringLiteral("true"))).succeeded());
        QCOMPARE(mac.adminPrompts(), 1);
        QVERIFY(waitTask(DNSConfigurator::administratorRun(QStringLiteral("true"))).succeeded());
        QCOMPARE(mac.adminPrompts(), 2);
        QCOMPARE(mac.runTool(QStringLiteral("osascript -e \"display dialog\"")), 1);
        QCOMPARE(mac.adminPrompts(), 2);

        const QUrl address(QStringLiteral("http://hb-0a1b2c.example.com/"));
        QVERIFY(Seams::current().workspace->open(address));
        QCOMPARE(mac.opened(), QList<QUrl>{address});
    }

    // The release route answers what --release-answer and --release-header say, and the update
    // check reads it as GitHub's refusal.
    void releaseAnswer()
    {
        QTemporaryDir dir;
        QFile body(dir.filePath(QStringLiteral("limit.json")));
        QVERIFY(body.open(QIODevice::WriteOnly));
        body.write("{\"message\":\"API rate limit exceeded for 203.0.113.7. (But here's the good "
                   "news: Authenticated requests get a higher rate limit. Check out the "
                   "documentation for more details.)\",\"documentation_url\":\"https://docs."
                   "github.com/rest/overview/rate-limits-for-the-rest-api\"}");
        body.close();
        SimOptions options;
        QCOMPARE(options.parse({"--release-answer", "403", body.fileName(), "--release-header",
                                "x-ratelimit-remaining: 0", "--release-header",
                                "x-ratelimit-reset: 4102444800"}),
                 QString());
        SimMac mac(options);
        QCOMPARE(mac.build(), QString());
        const ReleaseService::LatestRelease release = waitTask(ReleaseService::latestRelease());
        QCOMPARE(release.description,
                 "GitHub's hourly limit for asking without an account is used up for this internet "
                 "address, which every Mac and device on this network shares. Try again after "
                 "01:00 on 1 January 2100.");
    }

    // --describe tells from the options alone what building the Mac makes of them; only what
    // differs from run to run (ids, processes, times, the sandbox's place) is left out.
    void describedAsBuilt()
    {
        SimSession::prepare();
        const QList<QStringList> rows{
            // First: the application's bus connection, made at the first use, stays with the
            // session that was there then.
            // The set-up prepares its Mac with the very pull and start an override may stand
            // in for: they run the tools' own answers, the application the override.
            {"--scenario", "set-up", "--scenario", "unknown-tag", "--time-scale", "20",
             "--scenario", "pull-limit", "--tool-status", "docker compose -f", "1"},
            {},
            {"--scenario", "intel", "--scenario", "no-homebrew", "--scenario", "offline",
             "--scenario", "vpn-resolver-first", "--scenario", "profile-managed"},
        };
        for (const QStringList &args : rows) {
            SimOptions options;
            QCOMPARE(options.parse(args), QString());
            SimMac mac(options);
            // A session of the Mac's own: the keyring the set-up writes to ends with it.
            struct Ending {
                SimMac &mac;
                ~Ending()
                {
                    mac.shutDown();
                    SimSession::endChildren();
                }
            } ending{mac};
            QCOMPARE(SimSession::start(mac.home(), mac.runtimeDir()), QString());
            QCOMPARE(mac.build(), QString());
            if (options.has("set-up"))
                QCOMPARE(waitTask(mac.setUp(), std::chrono::seconds(60)), QString());
            if (!options.overrides.isEmpty())
                QCOMPARE(mac.runTool(QStringLiteral("docker compose -f compose.yml pull")), 1);

            FakeEngineState engine = mac.engine();
            engine.unreaped.clear();
            if (engine.container) {
                engine.container->id.clear();
                engine.container->processes.clear();
                engine.container->startedAt = 0;
                engine.container->envFile.remove(0, mac.sandbox().size());
            }
            QFile backup(DNSConfigurator::backupPath());
            const QStringList built{
                QStringLiteral("Homebrew: ") +
                    (mac.toolPath("brew").isEmpty()
                         ? QStringLiteral("none")
                         : mac.toolPath("brew").mid(mac.sandbox().size())),
                // Only the set-up writes to the keychain.
                QStringLiteral("keychain: ") +
                    (options.has("set-up") && waitTask(Keychain::load())
                         ? QStringLiteral("Pi-hole's password")
                         : QStringLiteral("empty")),
                QStringLiteral("DNS backup: ") +
                    (backup.open(QIODevice::ReadOnly)
                         ? QString::fromUtf8(backup.readAll()).simplified()
                         : QStringLiteral("none")),
                QStringLiteral("network: ") +
                    QString::fromUtf8(mac.network().toJson()).simplified(),
                QStringLiteral("engine: ") + QString::fromUtf8(engine.toJson()).simplified(),
            };
            const QStringList described = SimMac::describe(options).split(u'\n');
            for (const QString &line : built)
                QVERIFY2(described.contains(line),
                         qPrintable(line + "\nnot in:\n" + described.join(u'\n')));
        }
    }

private:
    QString m_noNamespace;
};

HARBORLY_TEST_MAIN(QApplication, TestSimOverrides, enterPrivateNetwork)

#include "test_simoverrides.moc"
