// The browser step: the three moments that read the browsers' settings (and only with consent),
// the sentence about automatic secure DNS, and the live browser test against a real resolver and
// the stand-in's query log. In a private network namespace of its own.

#include "FakeMac.h"
#include "MacResolver.h"
#include "OpenWatch.h"
#include "RealPeers.h"
#include "RunningPihole.h"
#include "SimulatedBrowser.h"
#include "TaskWait.h"
#include "TestFiles.h"
#include "TestMain.h"
#include "TestSeams.h"
#include "model/AppModel.h"
#include "model/BrowserStep.h"
#include "model/Settings.h"
#include "model/WizardRules.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

const QString support = QStringLiteral("/Library/Application Support/");
const QString chromeFolder = support + QStringLiteral("Google/Chrome");
const QString profilesFolder = support + QStringLiteral("Firefox/Profiles");

const QString chromeAutomatic =
    QStringLiteral("Secure DNS is on 'automatic': it is used only if the system DNS server "
                   "supports it, so Pi-hole stays in charge.");
const QString chromeNotSet =
    QStringLiteral("Not set by you. The default only upgrades to secure DNS when the system DNS "
                   "server supports it, which Pi-hole does not.");
const QString firefoxNotSet =
    QStringLiteral("Not set by you. Firefox enables secure DNS by default in some countries, "
                   "so check the setting.");

QString upgradeNote(const QString &server)
{
    return QStringLiteral(" This Mac lists ") + server +
        QStringLiteral(" as a DNS server, and the browser knows its secure DNS, so in automatic "
                       "mode it may send every lookup there and never ask Pi-hole: choose "
                       "'Pi-hole only' in step 6, or switch the browser's secure DNS off.");
}

QByteArray localState(const QString &mode)
{
    if (mode.isEmpty())
        return "{\"browser\":{\"enabled_labs_experiments\":[]}}";
    return "{\"dns_over_https\":{\"mode\":\"" + mode.toUtf8() + "\"}}";
}

// A model on the fake Mac, whose /etc/resolv.conf follows the Mac's DNS servers, with the
// browsers' files in the sandbox home and a simulated default browser; optionally the stand-in
// Pi-hole container, which the Mac asks first. The poll loop sleeps for hours after its first pass,
// the step's own waits run twenty times faster than real time.
struct Rig {
    QTemporaryDir data;
    TestSeams seams;
    FakeMac mac{seams.fake};
    MacResolver resolver{mac};
    std::shared_ptr<SimulatedBrowser> browserApp;
    std::optional<RunningPihole> pihole;
    QByteArray previousHome = qgetenv("HOME");
    std::unique_ptr<AppModel> model;

    explicit Rig(
        std::shared_ptr<SimulatedBrowser> defaultBrowser = std::make_shared<ResolvingBrowser>(),
        bool withPihole = false)
        : browserApp(std::move(defaultBrowser))
    {
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
        qputenv("HOME", QFile::encodeName(seams.homePath()));
        if (const QString why = resolver.start(); !why.isEmpty())
            qFatal("no resolver that follows the fake Mac: %s", qPrintable(why));
        for (const char *id : {"com.apple.Safari", "com.google.Chrome", "org.mozilla.firefox"})
            browserApp->installed.insert(QString::fromLatin1(id));
        Seams s = Seams::current();
        s.workspace = browserApp;
        Seams::install(s);
        writeFile(home(chromeFolder + "/Local State"), localState("off"));
        writeFile(home(profilesFolder + "/x.default-release/prefs.js"),
                  "user_pref(\"browser.startup.page\", 3);\n");
        if (withPihole) {
            macServers({QStringLiteral("127.0.0.1")});
            pihole.emplace(seams.fake);
            if (const QString why = pihole->start(); !why.isEmpty())
                qFatal("the stand-in Pi-hole did not start: %s", qPrintable(why));
        }
        useClock(0.0001);
        model = std::make_unique<AppModel>();
        waitTask(model->ready());
        useClock(20);
        if (pihole) {
            model->settings()->setWebPort(RunningPihole::webPort);
            model->setAdminPassword(RunningPihole::password);
        }
    }
    ~Rig()
    {
        model.reset();
        qputenv("HOME", previousHome);
    }
    QString home(const QString &path) const { return seams.homePath() + path; }
    void macServers(const QStringList &servers)
    {
        FakeMacState s = mac.state();
        s.find("Wi-Fi")->servers = servers;
        mac.setState(s);
    }
    BrowserInfo browser(const QString &id) const
    {
        for (const BrowserInfo &b : model->browser()->browsers()) {
            if (b.id == id)
                return b;
        }
        return {};
    }
};

} // namespace

class TestBrowserStep : public QObject {
    Q_OBJECT
public:
    explicit TestBrowserStep(QString noNamespace)
        : m_noNamespace(std::move(noNamespace))
    { }

private slots:
    void initTestCase()
    {
        if (!m_noNamespace.isEmpty())
            QSKIP(qPrintable(m_noNamespace));
        if (const auto missing = missingDnsTools(false))
            QSKIP(qPrintable(*missing));
        QVERIFY(FakeEngine::adoptOrphans());
    }

    // A browser that asks the system resolver (here Pi-hole) shows up at the first read; one with
    // its own secure DNS never does. Two quick presses open one page.
    void liveTest_data()
    {
        QTest::addColumn<bool>("secureDns");
        QTest::newRow("resolving browser") << false;
        QTest::newRow("secure-DNS browser") << true;
    }
    void liveTest()
    {
        QFETCH(bool, secureDns);
        std::shared_ptr<SimulatedBrowser> app;
        if (secureDns)
            app = std::make_shared<SecureDnsBrowser>();
        else
            app = std::make_shared<ResolvingBrowser>();
        Rig rig(app, true);
        // The stand-in's query log, like FTL's, shows a query one to three seconds after it was
        // made: the application's first read, two of its seconds after opening, comes after that.
        // The secure-DNS browser's name never comes, so its 20 seconds may pass quickly.
        if (!secureDns)
            useClock(0.5);
        const int readsBefore = rig.pihole->requests("/api/queries");
        const QDateTime started = QDateTime::currentDateTime();

        QCoro::Task<> first = rig.model->browser()->runBrowserTest();
        waitTask(rig.model->browser()->runBrowserTest());
        QCOMPARE(app->opened.size(), 1);
        const QString host = app->opened.first().host();
        QVERIFY2(QRegularExpression("^hb-[0-9a-f]{6}\\.example\\.com$").match(host).hasMatch(),
                 qPrintable(host));
        QCOMPARE(app->opened.first(), QUrl("http://" + host + "/"));
        QCOMPARE(rig.model->browser()->browserTestDetail(),
                 "Opened " + host +
                     " in your default browser. An error page there is expected: the name does "
                     "not exist. Looking in Pi-hole's log...");
        QVERIFY(rig.model->busy().contains(WizardKeys::browser));
        waitTask(first);

        const TestOutcome outcome = rig.model->outcomes().value(WizardKeys::browser);
        const int reads = rig.pihole->requests("/api/queries") - readsBefore;
        const QString sentence = secureDns ? host +
                " did not show up in Pi-hole's log within 20 seconds. Your default browser "
                "may be using its own secure DNS, a VPN or a proxy."
                                           : host +
                " appeared in Pi-hole's query log, so your default browser uses Pi-hole. "
                "(The browser's error page was expected.)";
        QCOMPARE(rig.model->browser()->browserTestDetail(), sentence);
        QCOMPARE(outcome.summary, sentence);
        QCOMPARE(outcome.passed, !secureDns);
        QCOMPARE(rig.pihole->askedNames().contains(host), !secureDns);
        const qint64 deadline = Seams::current().clock->realSpan(std::chrono::seconds(20)).count();
        if (secureDns) {
            QVERIFY2(reads >= 5, qPrintable(QString::number(reads)));
            QVERIFY(started.msecsTo(outcome.date) >= deadline);
        } else {
            QCOMPARE(reads, 1);
        }
        QVERIFY(rig.model->busy().isEmpty());
        QCOMPARE(app->opened.size(), 1);
    }

    // Nothing is read before consent; once the list is there a revisit reads nothing again, and
    // "check again" does.
    void readsOnlyWithConsent()
    {
        Rig rig;
        OpenWatch watch({rig.home(chromeFolder), rig.home(profilesFolder),
                         rig.home(profilesFolder + "/x.default-release")});
        QVERIFY(watch.watching());

        waitTask(rig.model->browser()->browserStepShown());
        waitTask(rig.model->browser()->checkBrowsersAgain());
        QCOMPARE(watch.opened(), 0);
        QVERIFY(rig.model->browser()->browsers().isEmpty());
        QVERIFY(!rig.model->settings()->browserReadAllowed());

        // The list is there at once, before the servers macOS uses have been read.
        QCoro::Task<> allowed = rig.model->browser()->allowBrowserCheck();
        QCOMPARE(rig.model->browser()->browsers().size(), 5);
        waitTask(allowed);
        QVERIFY(watch.opened() > 0);
        QCOMPARE(rig.model->browser()->browsers().size(), 5);
        QCOMPARE(rig.browser("chrome").detail, "Secure DNS is off. Good.");
        QVERIFY(rig.seams.reopenSettings()->value("browserReadAllowed").toBool());

        writeFile(rig.home(chromeFolder + "/Local State"), localState("secure"));
        watch.opened();
        waitTask(rig.model->browser()->browserStepShown());
        QCOMPARE(watch.opened(), 0);
        QCOMPARE(rig.browser("chrome").state, SecureDNSState::off);

        waitTask(rig.model->browser()->checkBrowsersAgain());
        QVERIFY(watch.opened() > 0);
        QCOMPARE(rig.browser("chrome").state, SecureDNSState::on);

        // A new start of the application remembers the consent and reads when shown.
        rig.model = std::make_unique<AppModel>();
        QVERIFY(rig.model->browser()->browsers().isEmpty());
        waitTask(rig.model->browser()->browserStepShown());
        QCOMPARE(rig.browser("chrome").state, SecureDNSState::on);
        waitTask(rig.model->ready()); // its first probes end before the test does
    }

    // Chromium in automatic mode takes the secure DNS of a public server the Mac lists.
    void automaticUpgrade_data()
    {
        QTest::addColumn<QString>("mode"); // empty: never set
        QTest::addColumn<QStringList>("servers");
        QTest::addColumn<QString>("detail");
        const QStringList fallback{"127.0.0.1", "1.1.1.1"};
        QTest::newRow("automatic, 1.1.1.1 listed")
            << "automatic" << fallback << chromeAutomatic + upgradeNote("1.1.1.1");
        QTest::newRow("automatic, Pi-hole only")
            << "automatic" << QStringList{"127.0.0.1"} << chromeAutomatic;
        QTest::newRow("never set, 1.1.1.1 listed")
            << "" << fallback << chromeNotSet + upgradeNote("1.1.1.1");
        QTest::newRow("off") << "off" << fallback << "Secure DNS is off. Good.";
        QTest::newRow("secure") << "secure" << QStringList{"127.0.0.1", "8.8.8.8"}
                                << "Secure DNS is ON. This bypasses Pi-hole.";
        QTest::newRow("automatic, IPv6 spelled out")
            << "automatic" << QStringList{"127.0.0.1", "2606:4700:4700:0:0:0:0:1111"}
            << chromeAutomatic + upgradeNote("2606:4700:4700:0:0:0:0:1111");
        QTest::newRow("automatic, the router only")
            << "automatic" << QStringList{"192.168.1.1"} << chromeAutomatic;
    }
    void automaticUpgrade()
    {
        QFETCH(QString, mode);
        QFETCH(QStringList, servers);
        Rig rig;
        rig.macServers(servers);
        writeFile(rig.home(chromeFolder + "/Local State"), localState(mode));
        waitTask(rig.model->browser()->allowBrowserCheck());
        QTEST(rig.browser("chrome").detail, "detail");
        QCOMPARE(rig.browser("firefox").detail, firefoxNotSet);
    }

    // With no log to read, the browser is not blamed.
    void unreadableLog()
    {
        Rig rig;
        waitTask(rig.model->browser()->runBrowserTest());

        const QString sentence = "Pi-hole's query log could not be read, so this test cannot tell "
                                 "whether your default browser uses Pi-hole: Pi-hole did not "
                                 "answer on 127.0.0.1.";
        QCOMPARE(rig.model->browser()->browserTestDetail(), sentence);
        const TestOutcome outcome = rig.model->outcomes().value(WizardKeys::browser);
        QVERIFY(!outcome.passed);
        QCOMPARE(outcome.summary, sentence);
        QVERIFY(rig.model->busy().isEmpty());
        QCOMPARE(rig.browserApp->opened.size(), 1);
    }

private:
    QString m_noNamespace;
};

HARBORLY_TEST_MAIN(QCoreApplication, TestBrowserStep, enterPrivateNetwork)

#include "test_browserstep.moc"
