#include "FakeMac.h"
#include "TaskWait.h"
#include "TestMain.h"
#include "TestSeams.h"
#include "dns/DNSConfigurator.h"
#include "model/DnsStep.h"

#include <QtTest>

using namespace DNSConfigurator;

Q_DECLARE_METATYPE(FakeMacState)

namespace {

NetworkService service(const QString &name, const QStringList &servers, bool defaultRoute)
{
    NetworkService s;
    s.name = name;
    s.servers = servers;
    s.isDefaultRoute = defaultRoute;
    return s;
}

FakeMacState with(std::function<void(FakeMacState &)> change)
{
    FakeMacState s = FakeMac::typical();
    change(s);
    return s;
}

FakeAnswer answer(const QString &out, int status = 0)
{
    FakeAnswer a;
    a.stdout = out;
    a.status = status;
    return a;
}

using DeviceMap = QMap<QString, QString>;

} // namespace

class TestServices : public QObject {
    Q_OBJECT
private slots:
    void list_data()
    {
        QTest::addColumn<FakeMacState>("state");
        QTest::addColumn<QList<NetworkService>>("expected");

        QTest::newRow("typical: disabled one left out")
            << FakeMac::typical()
            << QList<NetworkService>{service("Wi-Fi", {}, true),
                                     service("Thunderbolt Bridge", {}, false)};
        QTest::newRow("servers set by hand, in order, IPv6 kept") << with([](FakeMacState &s) {
            s.find("Wi-Fi")->servers = QStringList{"127.0.0.1", "1.1.1.1"};
            s.find("Thunderbolt Bridge")->servers = QStringList{"fe80::1%bridge0", "fd00::53"};
        })
                                                                  << QList<NetworkService>{
                                                                         service("Wi-Fi",
                                                                                 {"127.0.0.1",
                                                                                  "1.1.1.1"},
                                                                                 true),
                                                                         service(
                                                                             "Thunderbolt Bridge",
                                                                             {"fe80::1%bridge0",
                                                                              "fd00::53"},
                                                                             false)};
        QTest::newRow("no default route")
            << with([](FakeMacState &s) { s.defaultDevice.clear(); })
            << QList<NetworkService>{service("Wi-Fi", {}, false),
                                     service("Thunderbolt Bridge", {}, false)};
        QTest::newRow("default route on the other service")
            << with([](FakeMacState &s) { s.defaultDevice = "bridge0"; })
            << QList<NetworkService>{service("Wi-Fi", {}, false),
                                     service("Thunderbolt Bridge", {}, true)};
        QTest::newRow("VPN default route: its empty device maps nothing")
            << with([](FakeMacState &s) {
                   s.services.append(FakeNetworkService{"Work VPN", "L2TP", {}, {"10.8.0.1"}, {}});
                   s.defaultDevice = "utun3";
               })
            << QList<NetworkService>{service("Wi-Fi", {}, false),
                                     service("Thunderbolt Bridge", {}, false),
                                     service("Work VPN", {"10.8.0.1"}, false)};
        QTest::newRow("name differs from the hardware port, order differs from the list")
            << with([](FakeMacState &s) {
                   s.find("Wi-Fi")->name = "Home (Wi-Fi)";
                   s.services[0].port = "Wi-Fi";
                   s.order = QStringList{"Thunderbolt Bridge", "Home (Wi-Fi)", "Bluetooth PAN"};
               })
            << QList<NetworkService>{service("Home (Wi-Fi)", {}, true),
                                     service("Thunderbolt Bridge", {}, false)};
        QTest::newRow("hostile name")
            << with([](FakeMacState &s) {
                   s.find("Wi-Fi")->name = R"(Guest's "Wi-Fi" $(touch X); \)";
               })
            << QList<NetworkService>{service(R"(Guest's "Wi-Fi" $(touch X); \)", {}, true),
                                     service("Thunderbolt Bridge", {}, false)};
        NetworkService unread = service("Wi-Fi", {}, true);
        unread.serversUnknown = true;
        QTest::newRow("servers that cannot be read are marked")
            << with([](FakeMacState &s) { s.find("Wi-Fi")->unreadable = true; })
            << QList<NetworkService>{unread, service("Thunderbolt Bridge", {}, false)};
        QTest::newRow("every service disabled") << with([](FakeMacState &s) {
            for (FakeNetworkService &x : s.services)
                x.enabled = false;
        }) << QList<NetworkService>{};
    }

    void list()
    {
        QFETCH(FakeMacState, state);
        QFETCH(QList<NetworkService>, expected);
        TestSeams seams;
        FakeMac mac(seams.fake);
        mac.setState(state);

        QCOMPARE(waitTask(listServices()), expected);

        // One after another: the list, the order, the route, then each service's servers.
        QList<QStringList> calls{{"-listallnetworkservices"}, {"-listnetworkserviceorder"}};
        for (const NetworkService &s : expected)
            calls << QStringList{"-getdnsservers", s.name};
        QCOMPARE(seams.fake.calls(FakeMac::networksetup), calls);
        QCOMPARE(seams.fake.calls(FakeMac::route), (QList<QStringList>{{"-n", "get", "default"}}));
    }

    // The commands need the name exactly as networksetup printed it; the screen gets it clean.
    void nameWithEscapes()
    {
        const QString raw = "\x1b]0;owned\x07\x1b[31mWi-Fi\x1b[0m\b\b\tCafe";
        TestSeams seams;
        FakeMac mac(seams.fake);
        mac.setState(with([&raw](FakeMacState &s) { s.find("Wi-Fi")->name = raw; }));
        const QList<NetworkService> services = waitTask(listServices());
        QCOMPARE(services.size(), 2);
        QCOMPARE(services[0].name, raw);
        QCOMPARE(services[0].label(), "Wi-Fi Cafe");
        const AlertRequest question = DnsStep::changeQuestion(services.mid(0, 1), false);
        QVERIFY2(question.informativeText.startsWith("• Wi-Fi Cafe: Automatic"),
                 qPrintable(question.informativeText));
    }

    void failedListingRunsNothingElse()
    {
        TestSeams seams;
        FakeMac mac(seams.fake);
        seams.fake.addTool(FakeMac::networksetup, answer("", 1));
        QVERIFY(waitTask(listServices()).isEmpty());
        QCOMPARE(seams.fake.calls(FakeMac::networksetup).size(), 1);
        QVERIFY(seams.fake.calls(FakeMac::route).isEmpty());
    }

    void devices_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<DeviceMap>("expected");
        QTest::addColumn<int>("status");
        const QString header = "An asterisk (*) denotes that a network service is disabled.\n\n";
        QTest::newRow("pair of lines")
            << header + "(1) Wi-Fi\n(Hardware Port: Wi-Fi, Device: en0)\n\n"
            << DeviceMap{{"Wi-Fi", "en0"}} << 0;
        QTest::newRow("read whatever the exit status")
            << header + "(1) Wi-Fi\n(Hardware Port: Wi-Fi, Device: en0)\n\n"
            << DeviceMap{{"Wi-Fi", "en0"}} << 1;
        QTest::newRow("empty device maps nothing") << header +
                "(1) Work VPN\n(Hardware Port: L2TP, Device: )\n\n(2) Wi-Fi\n(Hardware Port: "
                "Wi-Fi, Device: en0)\n" << DeviceMap{{"Wi-Fi", "en0"}}
                                                   << 0;
        QTest::newRow("disabled named the same")
            << header + "(*) Bluetooth PAN\n(Hardware Port: Bluetooth PAN, Device: en6)\n"
            << DeviceMap{{"Bluetooth PAN", "en6"}} << 0;
        QTest::newRow("hardware line without a current name ignored")
            << header + "(Hardware Port: Wi-Fi, Device: en0)\n(1) Wi-Fi\n"
            << DeviceMap{} << 0;
        QTest::newRow("name keeps its own parentheses")
            << header +
                "(3) USB 10/100/1000 LAN (2)\n(Hardware Port: USB 10/100/1000 LAN, Device: en7)\n"
            << DeviceMap{{"USB 10/100/1000 LAN (2)", "en7"}} << 0;
    }

    void devices()
    {
        QFETCH(QString, output);
        QFETCH(DeviceMap, expected);
        QFETCH(int, status);
        TestSeams seams;
        seams.fake.addTool(FakeMac::networksetup, answer(output, status));
        QCOMPARE(waitTask(serviceDevices()), expected);
    }

    void routeDevice()
    {
        TestSeams seams;
        FakeMac mac(seams.fake);
        QCOMPARE(waitTask(defaultRouteDevice()), std::optional<QString>("en0"));

        FakeMacState state = mac.state();
        state.defaultDevice = "utun3";
        mac.setState(state);
        QCOMPARE(waitTask(defaultRouteDevice()), std::optional<QString>("utun3"));

        state.defaultDevice.clear();
        mac.setState(state);
        QCOMPARE(waitTask(defaultRouteDevice()), std::nullopt);

        seams.fake.addTool(FakeMac::route); // prints nothing
        QCOMPARE(waitTask(defaultRouteDevice()), std::nullopt);

        // Only the output counts, whatever the exit status.
        seams.fake.addTool(FakeMac::route, answer("  interface: en0\n", 1));
        QCOMPARE(waitTask(defaultRouteDevice()), std::optional<QString>("en0"));
    }

    void servers_data()
    {
        QTest::addColumn<FakeAnswer>("reply");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<bool>("known"); // the answer tells the servers, automatic included
        QTest::newRow("automatic")
            << answer("There aren't any DNS Servers set on Wi-Fi.\n") << QStringList{} << true;
        QTest::newRow("automatic, trailing space")
            << answer("There aren't any DNS Servers set on Wi-Fi. \n") << QStringList{} << true;
        QTest::newRow("two by hand")
            << answer("127.0.0.1\n1.1.1.1\n") << QStringList{"127.0.0.1", "1.1.1.1"} << true;
        QTest::newRow("unknown name, failed run")
            << answer("** Error: The parameters were not valid.\n", 4) << QStringList{} << false;
        QTest::newRow("unknown name, a sentence")
            << answer("Wi-Fo is not a recognized network service.\n") << QStringList{} << false;
        QTest::newRow("nothing printed") << answer("") << QStringList{} << false;
    }

    void servers()
    {
        QFETCH(FakeAnswer, reply);
        QFETCH(QStringList, expected);
        QFETCH(bool, known);
        TestSeams seams;
        seams.fake.addTool(FakeMac::networksetup, reply);
        QCOMPARE(waitTask(currentServers("Wi-Fi")), expected);
        QCOMPARE(waitTask(readServers("Wi-Fi")),
                 known ? std::optional(expected) : std::optional<QStringList>());
        QCOMPARE(seams.fake.calls(FakeMac::networksetup),
                 (QList<QStringList>{{"-getdnsservers", "Wi-Fi"}, {"-getdnsservers", "Wi-Fi"}}));
    }

    void serversFromTheFake()
    {
        TestSeams seams;
        FakeMac mac(seams.fake);
        QCOMPARE(waitTask(currentServers("Wi-Fi")), QStringList{});
        QCOMPARE(waitTask(currentServers("Wi-Fo")), QStringList{});
        FakeMacState state = mac.state();
        state.find("Wi-Fi")->servers = QStringList{"127.0.0.1", "1.1.1.1"};
        mac.setState(state);
        QCOMPARE(waitTask(currentServers("Wi-Fi")), (QStringList{"127.0.0.1", "1.1.1.1"}));
    }
};

HARBORLY_TEST_MAIN(QCoreApplication, TestServices)
#include "test_services.moc"
