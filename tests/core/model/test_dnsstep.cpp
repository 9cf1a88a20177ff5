// The DNS step on the fake Mac: the ticks, the questions line for line, the change with its backup,
// the mends that keep the user's own servers, the exclusion of change and restore, and the system
// test. In a private network namespace of its own: the system test really looks names up.

#include "FakeMac.h"
#include "MacResolver.h"
#include "OutsideResolvers.h"
#include "RealPeers.h"
#include "RunningPihole.h"
#include "TaskWait.h"
#include "TestFiles.h"
#include "TestMain.h"
#include "TestSeams.h"
#include "dns/DNSConfigurator.h"
#include "model/AppModel.h"
#include "model/DnsStep.h"
#include "model/Settings.h"
#include "model/Status.h"
#include "model/WizardRules.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// The one path has two uses in Rig: a canned answer is put there, or the real dig is linked in
// under it.
const QString digPath = QStringLiteral("/usr/bin/dig");
// The tests compare whole dialog texts, so any change of wording in the dialog has to be made here
// too, down to the double space between sentences or lines where the rows add it.
const QString backupText = QStringLiteral(
    "Your old values are saved first in dns-backup.json (Application Support/Harborly). The DNS "
    "cache is flushed. macOS will ask for your administrator password once.");
const QString piholeOnlyWarning = QStringLiteral(
    "Pi-hole only: if Pi-hole stops, this Mac has no DNS until you restore your old settings.");
// Only the lead-in. The reason follows straight after the space, so a test can check that a
// message is longer than this as well as starting with it.
const QString notSaved =
    QStringLiteral("The old settings could not be saved, so nothing was changed: ");

// A file that cannot be opened gives an empty array, the same as an empty file. Where the
// difference matters, the tests ask QFile::exists instead.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Sets just the name and the servers, which is enough for saveBackup; the other fields keep their
// defaults.
NetworkService service(const QString &name, const QStringList &servers)
{
    NetworkService s;
    s.name = name;
    s.servers = servers;
    return s;
}

// Picks the system test's own lookups out of a query log, which may hold other names too.
// "hb-0a1b2c.example.com" is kept; "example.com" and "hb-0A1B2C.example.com" are not, since the
// form wants six lower-case hex digits. The result is a set, so a name asked twice, say for two
// record types, counts once.
QSet<QString> testNames(const QSet<QString> &names)
{
    static const QRegularExpression form(QStringLiteral("^hb-[0-9a-f]{6}\\.example\\.com$"));
    QSet<QString> found;
    for (const QString &name : names) {
        if (form.match(name).hasMatch())
            found << name;
    }
    return found;
}

// Every value busy took, in turn, and whether the status had the Mac on Pi-hole then.
struct BusyLog {
    // These two lists grow together in the signal handler: usedByMac[i] belongs to seen[i], and
    // usedByMacWhenTaken relies on that.
    QList<QSet<QString>> seen;
    QList<bool> usedByMac;
    explicit BusyLog(AppModel *model)
    {
        // The status is read inside the handler because it may have changed again by the time the
        // test looks. The handler keeps a pointer to this log, so the log has to stay at its
        // address while the model can still send busyChanged.
        QObject::connect(model, &AppModel::busyChanged, model, [this, model] {
            seen << model->busy();
            usedByMac << model->status()->usedByMac();
        });
    }
    // True if the key was held at any moment, even when it has been given back since; busy() alone
    // would show only the present.
    bool held(const QString &key) const
    {
        return std::any_of(seen.cbegin(), seen.cend(),
                           [&](const QSet<QString> &keys) { return keys.contains(key); });
    }
    // The status when `key` was first taken; absent when it never was.
    std::optional<bool> usedByMacWhenTaken(const QString &key) const
    {
        // The scan runs from the oldest entry and stops at the first one that has the key, so a
        // later change of the status while the key is still held does not alter the result.
        for (qsizetype i = 0; i < seen.size(); ++i) {
            if (seen[i].contains(key))
                return usedByMac[i];
        }
        return std::nullopt;
    }
};

// A model on the fake Mac, whose /etc/resolv.conf follows the Mac's DNS servers, with the support
// folder in a folder of the test's own. Pi-hole is the stand-in container, or only a fake dig that
// says whether it answers. The poll loop sleeps for hours after its first pass; the step's own
// waits run ten times faster than real time.
struct Rig {
    enum class Pihole { answers, silent, running };

    // The order of these members matters. FakeMac is built on seams.fake and MacResolver on mac,
    // so each must be declared after what it uses; destruction then runs the other way round, with
    // the model going first.
    QTemporaryDir data;
    TestSeams seams;
    FakeMac mac{seams.fake};
    MacResolver resolver{mac};
    std::optional<RunningPihole> pihole;
    std::unique_ptr<AppModel> model;

    explicit Rig(Pihole kind = Pihole::answers)
    {
        // Set before the model is made and before any backup path is asked for, so that both find
        // the test's own folder and not the real user's.
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
        // qFatal and not QVERIFY: a QVERIFY here would only leave the constructor, and the test
        // would go on with a half-built rig.
        if (const QString why = resolver.start(); !why.isEmpty())
            qFatal("no resolver that follows the fake Mac: %s", qPrintable(why));
        if (kind == Pihole::running) {
            linkRealTool(seams.fake, digPath, digPath);
            pihole.emplace(seams.fake);
            if (const QString why = pihole->start(); !why.isEmpty())
                qFatal("the stand-in Pi-hole did not start: %s", qPrintable(why));
        } else {
            // Only the status word differs between the two kinds; the A record stays in the text
            // even with NXDOMAIN. The application therefore has to judge by the status, and a
            // check that just looked for an address would take the silent Pi-hole for a working
            // one.
            const QString status =
                kind == Pihole::answers ? QStringLiteral("NOERROR") : QStringLiteral("NXDOMAIN");
            seams.fake.addTool(
                digPath,
                FakeAnswer{QStringLiteral(";; ->>HEADER<<- opcode: QUERY, status: %1, id: 1\n"
                                          ";; flags: qr rd ra; QUERY: 1, ANSWER: 1\n\n"
                                          "example.com.\t0\tIN\tA\t93.184.215.14\n")
                               .arg(status),
                           {},
                           0});
        }
        // The factor divides every wait: at 0.0001 a sleep of 5 seconds would last 50,000 seconds,
        // nearly 14 hours. It has to be set before the model exists, and the faster clock may come
        // only after ready() has ended, when the first poll is over. Otherwise later polls could
        // change the status in the middle of a test.
        useClock(0.0001);
        model = std::make_unique<AppModel>();
        waitTask(model->ready());
        useClock(10);
        if (pihole) {
            model->settings()->setWebPort(RunningPihole::webPort);
            model->setAdminPassword(RunningPihole::password);
        }
    }
    ~Rig() { model.reset(); }
    // The stand-in's query log, like FTL's, shows a query one to three seconds after it was made:
    // a test that looks for its names there waits as long as the application does.
    void inRealTime() { useClock(1); }
    // Edits a copy and hands it back in one piece, so several changes in one call reach the fake
    // Mac together, with no half-changed state in between.
    void change(const std::function<void(FakeMacState &)> &edit)
    {
        FakeMacState s = mac.state();
        edit(s);
        mac.setState(s);
    }
    // The administrator prompt goes through osascript, so the number of calls is the number of
    // password prompts, and an empty list means that none was shown.
    QList<QStringList> prompts() const { return seams.fake.calls(FakeMac::osascript); }
    QString backup() const { return DNSConfigurator::backupPath(); }
    // The ticks must be set after loading, because loadServices makes a selection of its own (see
    // selection()). The servers are also read at this point; confirmation() changes them
    // afterwards on purpose.
    void loadAndTick(const QSet<QString> &ticks)
    {
        waitTask(model->dns()->loadServices());
        model->dns()->setSelectedServices(ticks);
    }
};

} // namespace

class TestDnsStep : public QObject {
    Q_OBJECT
public:
    // An empty text means that the private namespace was entered; any other text is the reason why
    // not, and becomes the skip message.
    explicit TestDnsStep(QString noNamespace)
        : m_noNamespace(std::move(noNamespace))
    { }

private slots:
    // A QSKIP in here skips every test of the class. The namespace is checked first, before any
    // program is started, since the lookups are real ones and must not leave the private network.
    void initTestCase()
    {
        if (!m_noNamespace.isEmpty())
            QSKIP(qPrintable(m_noNamespace));
        for (const char *tool : {"/usr/bin/dig", "/usr/sbin/dnsmasq"}) {
            if (!QFileInfo(tool).isExecutable())
                QSKIP(qPrintable(QStringLiteral("no %1").arg(tool)));
        }
        QVERIFY(FakeEngine::adoptOrphans());
        const QString why = m_outside.start();
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }

    void cleanup()
    {
        // systemTestFails stops the router in one of its rows. It is started again here, and not
        // at the end of that test, because a failed check returns early, while cleanup runs after
        // each row whatever its result.
        if (m_outside.router.pid() <= 0)
            QCOMPARE(m_outside.router.start(), QString());
    }

    // The whole step on the fake Mac, through its real resolver and the stand-in's query log.
    void wholeStep_data()
    {
        QTest::addColumn<QStringList>("wifi");
        QTest::addColumn<bool>("piholeOnly");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<bool>("piholeTested"); // the Pi-hole test passed before: set-up succeeds
        // An empty server list stands for "Automatic" throughout these tests, in the fake Mac's
        // state as in the backup.
        QTest::newRow("automatic Wi-Fi, Pi-hole only")
            << QStringList{} << true << "Change DNS on 1 network service(s)?"
            << "• Wi-Fi: Automatic  ->  127.0.0.1 only\n\n" + backupText + "\n\n" +
                piholeOnlyWarning
            << QStringList{"127.0.0.1"} << true;
        QTest::newRow("two servers, with the fallback")
            << QStringList{"192.168.1.1", "9.9.9.9"} << false
            << "Change DNS on 1 network service(s)?"
            << "• Wi-Fi: 192.168.1.1, 9.9.9.9  ->  127.0.0.1, then 1.1.1.1\n\n" + backupText
            << QStringList{"127.0.0.1", "1.1.1.1"} << false;
    }
    // One pass through the step and back: load, confirm, change, automatic system test, restore.
    // It runs in real time, so both long waits are allowed 30 seconds.
    void wholeStep()
    {
        QFETCH(QStringList, wifi);
        QFETCH(bool, piholeOnly);
        QFETCH(QStringList, after);
        QFETCH(bool, piholeTested);
        Rig rig(Rig::Pihole::running);
        rig.inRealTime();
        // Done before loadServices, so that the question, the backup and the later restore all
        // have these servers to work with.
        rig.change([&](FakeMacState &s) { s.find("Wi-Fi")->servers = wifi; });
        if (piholeTested)
            rig.model->recordOutcome(WizardKeys::pihole, true, QStringLiteral("tested"));
        // Attached after the set-up and before the step, so the log holds only what the step
        // itself does to busy.
        BusyLog busy(rig.model.get());
        // Names already in the log are taken off later, so that the count of three covers this run
        // alone.
        const QSet<QString> before = testNames(rig.pihole->askedNames());

        waitTask(rig.model->dns()->loadServices());
        QCOMPARE(rig.model->dns()->selectedServices(), QSet<QString>{"Wi-Fi"});
        QCOMPARE(rig.model->status()->icon(), MenuIcon::notUsed);
        rig.model->dns()->setPiholeOnly(piholeOnly);
        // Answers are positions in the dialog's list of buttons: 0 is "Change DNS", or "Restore"
        // in the other question. With no answer set, the question counts as cancelled, as
        // confirmation() shows.
        rig.seams.alerts->answers = {0};
        waitTask(rig.model->dns()->applyDNS(), std::chrono::seconds(30));

        QCOMPARE(rig.seams.alerts->asked.size(), 1);
        QTEST(rig.seams.alerts->asked.first().title, "title");
        QTEST(rig.seams.alerts->asked.first().informativeText, "text");
        QCOMPARE(rig.model->dns()->dnsMessage(), std::optional<QString>("DNS changed."));
        // The backup holds the servers from before the change, and an automatic service is saved
        // as an empty list instead of being left out.
        QCOMPARE(DNSConfigurator::readBackup(), (QList<DNSBackupEntry>{{"Wi-Fi", wifi}}));
        QCOMPARE(rig.mac.state().find("Wi-Fi")->servers, after);
        // The test does not load the list a second time: applyDNS itself must have refreshed it
        // after the change.
        QCOMPARE(rig.model->dns()->services().first().servers, after);

        // The system test ran by itself: three names of its own reached Pi-hole, not the router.
        const QString passed = "3 of 3 test lookups through the system resolver showed up in "
                               "Pi-hole's log.";
        QCOMPARE(rig.model->dns()->systemTestDetail(), passed);
        const TestOutcome outcome = rig.model->outcomes().value(WizardKeys::system);
        QVERIFY(outcome.passed);
        QCOMPARE(outcome.summary, passed);
        QVERIFY(rig.model->dns()->resolverReport()->firstIsPihole);
        // What the done screen tells of a second server is what macOS now uses.
        QCOMPARE(rig.model->dns()->macHasBackupServer(), !piholeOnly);
        // Pi-hole's own log must agree with the sentence. The loop then makes sure that none of
        // the names also went to the router, which would mean that the Mac did not rely on Pi-hole
        // alone for them.
        const QSet<QString> names = testNames(rig.pihole->askedNames()) - before;
        QCOMPARE(names.size(), 3);
        for (const QString &name : names)
            QVERIFY2(!m_outside.router.queries().contains(name), qPrintable(name));
        // The wizard is finished only when both the Pi-hole test and the system test have passed.
        // The next line reads the setting from a reopened store, so a value that was kept in
        // memory but never written would fail.
        QCOMPARE(rig.model->settings()->wizardFinished(), piholeTested);
        QCOMPARE(rig.seams.reopenSettings()->value("wizardFinished").toBool(), piholeTested);
        QVERIFY(busy.held(WizardKeys::applydns) && busy.held(WizardKeys::system));
        QVERIFY(rig.model->busy().isEmpty());
        // The status knew of the change before its test began, not only after.
        QCOMPARE(busy.usedByMacWhenTaken(WizardKeys::system), std::optional(true));
        QCOMPARE(rig.model->status()->icon(), MenuIcon::protecting);

        // And back: macOS is asked what it kept, and the step is no longer tested.
        rig.seams.alerts->answers = {0};
        waitTask(rig.model->dns()->restoreOldSettings(), std::chrono::seconds(30));
        const QString back = QStringLiteral("Your old DNS settings are back.");
        QCOMPARE(rig.model->dns()->dnsMessage(), std::optional(back));
        QCOMPARE(rig.model->notice(), std::optional(back));
        QCOMPARE(rig.mac.state().find("Wi-Fi")->servers, wifi);
        const QList<QStringList> calls = rig.seams.fake.calls(FakeMac::networksetup);
        const qsizetype set = calls.lastIndexOf(QStringList{"-setdnsservers", "Wi-Fi"} +
                                                (wifi.isEmpty() ? QStringList{"Empty"} : wifi));
        // Needed before the next check: with -1 that check would look at the very first call
        // instead.
        QVERIFY(set >= 0);
        // The call right after the change must read the servers back. If the list ends there,
        // value() gives an empty list, so the comparison fails instead of reading past the end.
        QCOMPARE(calls.value(set + 1), (QStringList{"-getdnsservers", "Wi-Fi"}));
        QVERIFY(!rig.model->outcomes().contains(WizardKeys::system));
        QCOMPARE(rig.model->status()->icon(), MenuIcon::notUsed); // at once, not at the next poll
        QVERIFY(busy.held(WizardKeys::restoredns));
        QVERIFY(rig.model->busy().isEmpty());
    }

    // A Mac that asks the router first never passes, even when the names reach Pi-hole second;
    // a log that cannot be read still gives a sentence and an outcome.
    void systemTestFails_data()
    {
        QTest::addColumn<QStringList>("wifi");
        QTest::addColumn<bool>("routerUp");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("webPort");
        QTest::addColumn<QString>("sentence");
        QTest::addColumn<int>("reads"); // of the query log; -1: not fixed
        const QString notFirst = " The first DNS server macOS uses is not Pi-hole.";
        const QStringList routerFirst{"192.168.1.1", "127.0.0.1"};
        const QStringList onPihole{"127.0.0.1"};
        // The router answers each lookup, so the system resolver has no reason to try the second
        // server and nothing reaches Pi-hole. The test reads the log four times before it gives
        // up.
        QTest::newRow("the router answers")
            << routerFirst << true << RunningPihole::password << RunningPihole::webPort
            << "0 of 3 test lookups through the system resolver showed up in Pi-hole's log." +
                notFirst
            << 4;
        // With the router silent the resolver falls back to the second server, so all three names
        // arrive. The outcome must still be a failure, because the order of the servers counts and
        // not only the log.
        QTest::newRow("the router is down: Pi-hole second")
            << routerFirst << false << RunningPihole::password << RunningPihole::webPort
            << "3 of 3 test lookups through the system resolver showed up in Pi-hole's log." +
                notFirst
            << -1;
        // The Mac does use Pi-hole here, so the sentence has no remark about the first server; the
        // zero comes from the log that could not be opened. Without a session no read of the
        // queries may be tried.
        QTest::newRow("wrong password")
            << onPihole << true << "not-the-password" << RunningPihole::webPort
            << "0 of 3 test lookups through the system resolver showed up in Pi-hole's log. "
               "(Could not read the log: Pi-hole refused the admin password.)"
            << 0;
        QTest::newRow("no API on the port")
            << onPihole << true << RunningPihole::password << RunningPihole::webPort + 1
            << "0 of 3 test lookups through the system resolver showed up in Pi-hole's log. "
               "(Could not read the log: Pi-hole did not answer on 127.0.0.1.)"
            << -1;
    }
    void systemTestFails()
    {
        QFETCH(QStringList, wifi);
        QFETCH(bool, routerUp);
        QFETCH(QString, password);
        QFETCH(int, webPort);
        QFETCH(QString, sentence);
        Rig rig(Rig::Pihole::running);
        rig.change([&](FakeMacState &s) { s.find("Wi-Fi")->servers = wifi; });
        // Replaces the password the rig has already set, and the next line does the same for the
        // port.
        rig.model->setAdminPassword(password);
        rig.model->settings()->setWebPort(webPort);
        // With the Pi-hole test passed, only the system test stands between this model and a
        // finished wizard, so the check of wizardFinished at the end really depends on the
        // failure.
        rig.model->recordOutcome(WizardKeys::pihole, true, QStringLiteral("tested"));
        // Here the names do reach Pi-hole, and they show up in its log only after a delay, so the
        // test has to wait at normal speed. The other rows never find the names and can run fast.
        if (!routerUp) {
            m_outside.router.stop();
            rig.inRealTime();
        }

        const QSet<QString> before = testNames(rig.pihole->askedNames());
        const int readsBefore = rig.pihole->requests("/api/queries");
        // A QCoro task starts running when it is called, not when it is awaited, so the first run
        // already holds its key when the second press comes on the next line.
        QCoro::Task<> test = rig.model->dns()->runSystemTest();
        waitTask(rig.model->dns()->runSystemTest()); // a second press while it runs does nothing
        QVERIFY(rig.model->busy().contains(WizardKeys::system));
        waitTask(test, std::chrono::seconds(30));
        QCOMPARE(rig.model->dns()->systemTestDetail(), sentence);
        // Four reads for names that never come, none without a session.
        const int made = rig.pihole->requests("/api/queries") - readsBefore;
        QFETCH(int, reads);
        if (reads >= 0)
            QCOMPARE(made, reads);
        else
            QVERIFY2(made <= 4, qPrintable(QString::number(made)));
        // A second run that was not turned away would have sent three names more.
        QVERIFY((testNames(rig.pihole->askedNames()) - before).size() <= 3);
        const TestOutcome outcome = rig.model->outcomes().value(WizardKeys::system);
        // value() gives a default outcome for a key that is not there, which could pass for a
        // recorded failure; contains() makes sure that one was really stored.
        QVERIFY(rig.model->outcomes().contains(WizardKeys::system));
        QVERIFY(!outcome.passed);
        QCOMPARE(outcome.summary, sentence);
        QVERIFY(!rig.model->settings()->wizardFinished());
        QVERIFY(rig.model->busy().isEmpty());
    }

    void selection_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QString>("routeDevice");
        QTest::addColumn<QStringList>("after");
        // The rows tie a device to its service: en0 belongs to Wi-Fi and bridge0 to Thunderbolt
        // Bridge. The service of the default route is ticked only when no valid tick is left.
        QTest::newRow("fresh: the service in use")
            << QStringList{} << "en0" << QStringList{"Wi-Fi"};
        QTest::newRow("the user's ticks stay, gone ones go")
            << QStringList{"Thunderbolt Bridge", "Gone"} << "en0"
            << QStringList{"Thunderbolt Bridge"};
        QTest::newRow("only gone ones: the service in use")
            << QStringList{"Gone"} << "bridge0" << QStringList{"Thunderbolt Bridge"};
        // Without a route there is no service in use to fall back on, so nothing is ticked and the
        // user has to choose.
        QTest::newRow("no default route") << QStringList{} << "" << QStringList{};
    }
    void selection()
    {
        QFETCH(QStringList, before);
        QFETCH(QString, routeDevice);
        Rig rig;
        rig.change([&](FakeMacState &s) { s.defaultDevice = routeDevice; });
        // Ticks are set before the list is loaded, even for a service that does not exist; it is
        // loadServices that sorts them out.
        rig.model->dns()->setSelectedServices(QSet<QString>(before.cbegin(), before.cend()));
        waitTask(rig.model->dns()->loadServices());
        QFETCH(QStringList, after);
        QCOMPARE(rig.model->dns()->selectedServices(), QSet<QString>(after.cbegin(), after.cend()));
        QCOMPARE(rig.model->dns()->services().size(), 2); // Bluetooth PAN is disabled
        QVERIFY(rig.model->busy().isEmpty());
    }

    void stopsBeforeAsking_data()
    {
        QTest::addColumn<bool>("answering");
        QTest::addColumn<bool>("ticked");
        QTest::addColumn<QString>("message");
        QTest::newRow("Pi-hole silent") << false << true
                                        << "Pi-hole is not answering yet, so the Mac's DNS was "
                                           "not changed. Finish step 4 first.";
        QTest::newRow("nothing ticked") << true << false << "Pick at least one network service.";
    }
    // Both cases must end before the question. No dialog appears and no backup is written, so a
    // Mac that was not changed has no backup that says otherwise.
    void stopsBeforeAsking()
    {
        QFETCH(bool, answering);
        QFETCH(bool, ticked);
        Rig rig(answering ? Rig::Pihole::answers : Rig::Pihole::silent);
        rig.loadAndTick(ticked ? QSet<QString>{"Wi-Fi"} : QSet<QString>{});
        waitTask(rig.model->dns()->applyDNS());
        // value_or turns a missing message into a text that no row expects, so the failure shows
        // up as a plain difference.
        QTEST(rig.model->dns()->dnsMessage().value_or("absent"), "message");
        QVERIFY(rig.seams.alerts->asked.isEmpty());
        QVERIFY(!QFile::exists(rig.backup()));
    }

    // Line for line, with the servers read again just before asking; a "Cancel" changes nothing.
    void confirmation_data()
    {
        QTest::addColumn<QStringList>("wifi"); // servers when the list was loaded
        QTest::addColumn<QStringList>("wifiNow"); // and when the question comes
        QTest::addColumn<QStringList>("bridge"); // empty: not ticked
        QTest::addColumn<bool>("piholeOnly");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("automatic Wi-Fi, Pi-hole only")
            << QStringList{} << QStringList{} << QStringList{} << true
            << "Change DNS on 1 network service(s)?"
            << "• Wi-Fi: Automatic  ->  127.0.0.1 only\n\n" + backupText + "\n\n" +
                piholeOnlyWarning;
        // Each ticked service has a line of its own, with its own old servers and the same new
        // ones, and the title counts the lines. IPv6 addresses are shown as they are, without
        // brackets.
        QTest::newRow("two servers, with the fallback")
            << QStringList{"192.168.1.1", "fd00::1"} << QStringList{"192.168.1.1", "fd00::1"}
            << QStringList{"10.0.0.53"} << false << "Change DNS on 2 network service(s)?"
            << "• Wi-Fi: 192.168.1.1, fd00::1  ->  127.0.0.1, then 1.1.1.1\n"
               "• Thunderbolt Bridge: 10.0.0.53  ->  127.0.0.1, then 1.1.1.1\n\n" +
                backupText;
        QTest::newRow("changed since the list was loaded")
            << QStringList{"192.168.1.1"} << QStringList{"9.9.9.9"} << QStringList{} << false
            << "Change DNS on 1 network service(s)?"
            << "• Wi-Fi: 9.9.9.9  ->  127.0.0.1, then 1.1.1.1\n\n" + backupText;
    }
    void confirmation()
    {
        QFETCH(QStringList, wifi);
        QFETCH(QStringList, wifiNow);
        QFETCH(QStringList, bridge);
        QFETCH(bool, piholeOnly);
        Rig rig;
        rig.change([&](FakeMacState &s) {
            s.find("Wi-Fi")->servers = wifi;
            s.find("Thunderbolt Bridge")->servers = bridge;
        });
        QSet<QString> ticks{"Wi-Fi"};
        if (!bridge.isEmpty())
            ticks << "Thunderbolt Bridge";
        rig.loadAndTick(ticks);
        rig.model->dns()->setPiholeOnly(piholeOnly);
        // Changed behind the model's back: there is no loadServices after this, so only a fresh
        // read inside applyDNS can find the new servers.
        rig.change([&](FakeMacState &s) { s.find("Wi-Fi")->servers = wifiNow; });
        // An old message must not stay on screen after a new attempt, so a cancelled change leaves
        // none at all.
        rig.model->dns()->setDnsMessage(QStringLiteral("from before"));

        waitTask(rig.model->dns()->applyDNS());
        QCOMPARE(rig.seams.alerts->asked.size(), 1);
        const AlertRequest asked = rig.seams.alerts->asked.first();
        QTEST(asked.title, "title");
        QTEST(asked.informativeText, "text");
        QCOMPARE(asked.style, AlertRequest::Style::informational);
        QCOMPARE(asked.buttons, (QStringList{"Change DNS", "Cancel"}));
        QCOMPARE(rig.seams.alerts->broughtToFront, 1);
        QCOMPARE(rig.model->dns()->dnsMessage(), std::nullopt);
        QVERIFY(!QFile::exists(rig.backup()));
        QVERIFY(rig.prompts().isEmpty());

        // Confirmed, the backup holds the servers of the question.
        rig.seams.alerts->answers = {0};
        waitTask(rig.model->dns()->applyDNS());
        const QList<DNSBackupEntry> saved = DNSConfigurator::readBackup();
        QCOMPARE(saved.value(0), (DNSBackupEntry{"Wi-Fi", wifiNow}));
        // Two services still need only one prompt: the changes are made together under a single
        // password.
        QCOMPARE(rig.prompts().size(), 1);
    }

    // Nothing is changed, and no password asked for, when the old servers cannot be kept.
    void stopsBeforeThePrompt_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("reason"); // after the lead-in; empty: the platform's words
        // A folder stands at the path of the backup file, so the file cannot be written. The
        // reason then comes from the platform and may vary; the test checks only that there is
        // one.
        QTest::newRow("backup not writable") << "folder" << QString();
        QTest::newRow("servers unreadable, none saved")
            << "unreadable"
            << "networksetup could not read the DNS servers of Thunderbolt Bridge, and none were "
               "saved before.";
    }
    void stopsBeforeThePrompt()
    {
        QFETCH(QString, fault);
        QFETCH(QString, reason);
        Rig rig;
        rig.change([](FakeMacState &s) { s.find("Thunderbolt Bridge")->servers = {"10.0.0.53"}; });
        rig.loadAndTick({"Wi-Fi", "Thunderbolt Bridge"});
        // Either fault comes after loading, when the list looks fine, so it is applyDNS that has
        // to notice it.
        if (fault == "folder")
            QVERIFY(QDir().mkpath(rig.backup()));
        else
            rig.change([](FakeMacState &s) { s.find("Thunderbolt Bridge")->unreadable = true; });
        // Taken after the fault was set, so the comparison at the end shows only what applyDNS
        // did.
        const FakeMacState before = rig.mac.state();
        rig.seams.alerts->answers = {0};

        waitTask(rig.model->dns()->applyDNS());
        const QString message = rig.model->dns()->dnsMessage().value_or(QString());
        QVERIFY2(message.startsWith(notSaved) && message.size() > notSaved.size(),
                 qPrintable(message));
        if (!reason.isEmpty())
            QCOMPARE(message, notSaved + reason);
        QVERIFY(rig.prompts().isEmpty());
        QCOMPARE(rig.mac.state(), before);
        QVERIFY(rig.model->busy().isEmpty());
        // In the other case the folder made by the test is still at that path, so the check would
        // mean nothing there.
        if (fault == "unreadable")
            QVERIFY(!QFile::exists(rig.backup()));
    }

    // networksetup failing on a later run must not cost the servers saved on the first.
    void failedReadKeepsTheSavedServers()
    {
        Rig rig;
        rig.change([](FakeMacState &s) { s.find("Wi-Fi")->servers = {"192.168.1.1"}; });
        rig.loadAndTick({"Wi-Fi"});
        // One answer for each of the three questions to come: the change, the second change and
        // the restore.
        rig.seams.alerts->answers = {0, 0, 0};
        waitTask(rig.model->dns()->applyDNS());
        QCOMPARE(DNSConfigurator::readBackup(),
                 (QList<DNSBackupEntry>{{"Wi-Fi", {"192.168.1.1"}}}));
        const QByteArray saved = fileBytes(rig.backup());

        rig.change([](FakeMacState &s) { s.find("Wi-Fi")->unreadable = true; });
        waitTask(rig.model->dns()->loadServices());
        QVERIFY(rig.model->dns()->services().first().serversUnknown);
        waitTask(rig.model->dns()->applyDNS());
        QCOMPARE(rig.seams.alerts->asked.at(1).informativeText.section('\n', 0, 0),
                 "• Wi-Fi: could not be read  ->  127.0.0.1, then 1.1.1.1");
        QCOMPARE(fileBytes(rig.backup()), saved);

        rig.change([](FakeMacState &s) { s.find("Wi-Fi")->unreadable = false; });
        waitTask(rig.model->dns()->restoreOldSettings());
        QCOMPARE(rig.mac.state().find("Wi-Fi")->servers, QStringList{"192.168.1.1"});
    }

    // A broken backup is kept beside the new one, and the user learns where.
    void unreadableBackupIsKept()
    {
        Rig rig;
        // The closing brace and bracket are missing, so this does not parse as JSON, although a
        // person could still read the old server in it.
        const QByteArray broken = "[{\"servers\": [\"10.1.1.1\"], \"service\": \"Wi-Fi\"";
        writeFile(rig.backup(), broken);
        rig.loadAndTick({"Wi-Fi"});
        rig.seams.alerts->answers = {0};
        waitTask(rig.model->dns()->applyDNS());

        const QFileInfo backup(rig.backup());
        const QFileInfoList aside = backup.dir().entryInfoList({backup.fileName() + ".bad-*"});
        QCOMPARE(aside.size(), 1);
        QCOMPARE(fileBytes(aside.first().filePath()), broken);
        QCOMPARE(rig.model->dns()->dnsMessage(),
                 std::optional<QString>("DNS changed. The old dns-backup.json could not be read; "
                                        "it is kept, unchanged, as " +
                                        aside.first().filePath() + "."));
        // The new backup holds what the Mac had just before this change, which was Automatic;
        // nothing is guessed from the broken file.
        QCOMPARE(DNSConfigurator::readBackup(), (QList<DNSBackupEntry>{{"Wi-Fi", {}}}));
    }

    void restoreQuestion_data()
    {
        QTest::addColumn<bool>("saved");
        QTest::addColumn<QString>("text");
        QTest::newRow("backup") << true
                                << "The DNS servers saved before the wizard changed them will be "
                                   "put back. macOS will ask for your administrator password.";
        QTest::newRow("no backup")
            << false
            << "No saved settings were found. Network services that point at Pi-hole will be set "
               "back to Automatic. macOS will ask for your administrator password.";
    }
    void restoreQuestion()
    {
        QFETCH(bool, saved);
        Rig rig;
        if (saved)
            DNSConfigurator::saveBackup({service("Wi-Fi", {"192.168.1.1"})});
        // The row without a backup needs this: with no saved settings and no service on Pi-hole
        // there would be no question at all, only a message. No answer is set, so the question
        // ends as cancelled and no prompt may follow.
        rig.change([](FakeMacState &s) { s.find("Wi-Fi")->servers = {"127.0.0.1"}; });
        waitTask(rig.model->dns()->restoreOldSettings());
        QCOMPARE(rig.seams.alerts->asked.size(), 1);
        const AlertRequest asked = rig.seams.alerts->asked.first();
        QCOMPARE(asked.title, "Restore my old DNS settings?");
        QTEST(asked.informativeText, "text");
        QCOMPARE(asked.style, AlertRequest::Style::informational);
        QCOMPARE(asked.buttons, (QStringList{"Restore", "Cancel"}));
        QCOMPARE(rig.seams.alerts->broughtToFront, 1);
        QVERIFY(rig.prompts().isEmpty());
        QCOMPARE(rig.model->dns()->dnsMessage(), std::nullopt);
    }

    // A restore that does not happen, or that macOS does not keep, is said so, and the Mac still
    // counts as tested.
    void restoreThatDoesNotRestore_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("message");
        QTest::newRow("nothing to restore") << "nothing"
                                            << "There is nothing to restore: no saved settings "
                                               "and no service points at Pi-hole.";
        QTest::newRow("a profile keeps Pi-hole")
            << "managed"
            << "macOS did not keep the old DNS servers for Wi-Fi (it shows: 127.0.0.1).";
        QTest::newRow("prompt cancelled")
            << "cancelled"
            << "You cancelled the administrator prompt. Nothing was changed.";
    }
    // The scenario's name switches on one fault at most: the service is managed, or the next
    // prompt is cancelled. "nothing" leaves the fake Mac as it is and saves no backup.
    void restoreThatDoesNotRestore()
    {
        QFETCH(QString, scenario);
        QFETCH(QString, message);
        Rig rig;
        if (scenario != "nothing") {
            DNSConfigurator::saveBackup({service("Wi-Fi", {"192.168.1.1"})});
            rig.change([&](FakeMacState &s) {
                s.find("Wi-Fi")->servers = {"127.0.0.1"};
                s.find("Wi-Fi")->managed = scenario == "managed";
                s.cancelNextPrompt = scenario == "cancelled";
            });
        }
        // A successful restore removes this outcome, as wholeStep shows. Here the Mac still uses
        // the servers it was tested with, so the outcome has to survive.
        rig.model->recordOutcome(WizardKeys::system, true, QStringLiteral("tested"));
        rig.seams.alerts->answers = {0};
        waitTask(rig.model->dns()->restoreOldSettings());
        QCOMPARE(rig.model->dns()->dnsMessage(), std::optional(message));
        QCOMPARE(rig.model->notice(), std::optional(message));
        QVERIFY(rig.model->outcomes().value(WizardKeys::system).passed);
        QVERIFY(rig.model->busy().isEmpty());
    }

    // A change and a restore never run side by side: each returns at once while the other holds
    // its key, whether that was so from the start or came while the question was open.
    void changeAndRestoreExclude_data()
    {
        QTest::addColumn<bool>("change"); // the operation tried: applyDNS, else restoreOldSettings
        QTest::addColumn<bool>("meanwhile"); // the other one starts while the question is open
        QTest::newRow("change during a restore") << true << false;
        QTest::newRow("restore during a change") << false << false;
        QTest::newRow("restore begun while the change asked") << true << true;
        QTest::newRow("change begun while the restore asked") << false << true;
    }
    void changeAndRestoreExclude()
    {
        QFETCH(bool, change);
        QFETCH(bool, meanwhile);
        Rig rig;
        DNSConfigurator::saveBackup({service("Wi-Fi", {"192.168.1.1"})});
        const QByteArray saved = fileBytes(rig.backup());
        rig.loadAndTick({"Wi-Fi"});
        // The key of the operation that is not being tried. Only the key is set and the other
        // operation never runs, so any prompt or changed backup would come from the one under
        // test.
        const QString other = change ? WizardKeys::restoredns : WizardKeys::applydns;
        const QString earlier = QStringLiteral("an earlier message");
        rig.model->dns()->setDnsMessage(earlier);
        // The question would be confirmed if asked, so it is the other key alone that can stop the
        // operation.
        rig.seams.alerts->answers = {0};
        // While holding is set, a question stays open until release() is called, which leaves time
        // to take the other key in between.
        rig.seams.alerts->holding = meanwhile;
        if (!meanwhile)
            rig.model->setBusy({other});

        QCoro::Task<> task =
            change ? rig.model->dns()->applyDNS() : rig.model->dns()->restoreOldSettings();
        if (meanwhile) {
            QTRY_COMPARE(rig.seams.alerts->open(), 1);
            // setBusy replaces the whole set, so the other key is the only one held when the
            // question closes. The operation must look at the keys again after the answer; the
            // check made at its start is out of date by then.
            rig.model->setBusy({other});
            rig.seams.alerts->release();
        }
        waitTask(task);
        QCOMPARE(rig.seams.alerts->asked.size(), meanwhile ? 1 : 0);
        // On its way out the operation may give back only its own key. Clearing the set would let
        // a third operation start while the other one is still at work.
        QCOMPARE(rig.model->busy(), QSet<QString>{other});
        QVERIFY(rig.prompts().isEmpty());
        QCOMPARE(fileBytes(rig.backup()), saved);
        // An operation turned away at once leaves the message alone, since it may belong to the
        // one that is running.
        if (!meanwhile)
            QCOMPARE(rig.model->dns()->dnsMessage(), std::optional(earlier));
    }

    // A second click while the first change asks gives no second question nor prompt, and the key
    // stays held until the first has ended.
    void secondChangeWhileTheFirstRuns()
    {
        Rig rig;
        rig.loadAndTick({"Wi-Fi"});
        // There is an answer ready for a second question too, so a second change that slipped
        // through would go on to a second prompt and be seen.
        rig.seams.alerts->answers = {0, 0};
        rig.seams.alerts->holding = true;

        QCoro::Task<> first = rig.model->dns()->applyDNS();
        QTRY_COMPARE(rig.seams.alerts->open(), 1);
        QVERIFY(rig.model->busy().contains(WizardKeys::applydns));
        // This has to return while the first question is still open; if it waited for the first
        // change, the test would hang here, because release() comes later.
        waitTask(rig.model->dns()->applyDNS());
        QCOMPARE(rig.seams.alerts->open(), 1);
        rig.seams.alerts->release();
        waitTask(first);
        QCOMPARE(rig.seams.alerts->asked.size(), 1);
        QCOMPARE(rig.prompts().size(), 1);
        QVERIFY(!rig.model->busy().contains(WizardKeys::applydns));
    }

private:
    QString m_noNamespace;
    // Started once in initTestCase and shared by all tests, so its list of queries goes on
    // growing. The tests look for particular names in it and do not count its entries.
    OutsideResolvers m_outside;
};

HARBORLY_TEST_MAIN(QCoreApplication, TestDnsStep, enterPrivateNetwork)

#include "test_dnsstep.moc"
