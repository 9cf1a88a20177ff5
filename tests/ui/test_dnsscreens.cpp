// The DNS and browser screens on a real model over the fake Mac: what the user sees in each state,
// the switches that show only what the model holds, the change and its test through the real
// resolver and the stand-in Pi-hole, the consent gate of the browser check (watched by the
// kernel), and keyboard, names, wrapping and contrast in both appearances. In a private network
// namespace of its own.

#include "DnsScenes.h"
#include "FakeMac.h"
#include "MacResolver.h"
#include "OpenWatch.h"
#include "OutsideResolvers.h"
#include "QmlTypes.h"
#include "RealPeers.h"
#include "RunningPihole.h"
#include "TaskWait.h"
#include "TestFiles.h"
#include "TestMain.h"
#include "TestSeams.h"
#include "UiScene.h"
#include "diagnostics/BrowserInspector.h"
#include "model/AppModel.h"
#include "model/BrowserStep.h"
#include "model/DnsStep.h"
#include "model/Settings.h"
#include "model/Status.h"
#include "model/WizardRules.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// dig is the one tool that can be real here: for the running Pi-hole the path names both the tool
// the model calls and the program linked in its place. The other two cases use a canned answer or
// no dig at all.
const QString digPath = QStringLiteral("/usr/bin/dig");
const QString openPath = QStringLiteral("/usr/bin/open");

// The tests find controls and texts by these exact words, so a change of wording on a screen has
// to be made here as well.
const QString reading = QStringLiteral("Reading network services...");
const QString noServices = QStringLiteral("No network services found.");
const QString change = QStringLiteral("Change DNS...");
const QString restore = QStringLiteral("Restore my old settings");
const QString reload = QStringLiteral("Reload list");
const QString onlySwitch = QStringLiteral("Pi-hole only (no 1.1.1.1 backup)");
const QString honestNote = QStringLiteral(
    "Honest note: macOS may sometimes ask 1.1.1.1 instead of Pi-hole, so a few ads can get "
    "through. 'Pi-hole only' avoids that, with the risk above.");
const QString onlyWarning = QStringLiteral(
    "Warning: with Pi-hole only, nothing can be looked up while Pi-hole is stopped (for example "
    "after a restart before Colima is up) until you restore your old settings.");
const QString cancelled =
    QStringLiteral("You cancelled the administrator prompt. Nothing was changed.");

const QString consentText = QStringLiteral(
    "To check, this app will read each browser's settings file (Chrome, Edge and Brave: 'Local "
    "State'; Firefox: 'prefs.js') in your Library folder. Nothing is changed or sent anywhere.");
const QString allow = QStringLiteral("Allow the read-only check");
const QString checkAgain = QStringLiteral("Check again");
const QString explanation = QStringLiteral(
    "This opens a made-up name like hb-1a2b3c.example.com in your default browser. An error page "
    "is expected: the name does not exist. The test only looks for the name in Pi-hole's query "
    "log for up to 20 seconds.");

// Both paths start with a slash because Rig::home() puts them straight behind the home folder,
// with no separator of its own.
const QString chromeFolder = QStringLiteral("/Library/Application Support/Google/Chrome");
const QString profilesFolder = QStringLiteral("/Library/Application Support/Firefox/Profiles");

// The part of Chrome's 'Local State' that holds the secure DNS mode: "off" gives
// {"dns_over_https":{"mode":"off"}}. The mode goes in unescaped, so pass plain words without
// quotes or backslashes.
QByteArray localState(const QString &mode)
{
    return "{\"dns_over_https\":{\"mode\":\"" + mode.toUtf8() + "\"}}";
}

bool ofType(const QQuickItem *item, const char *type)
{
    // A type written in QML gets a generated class name, such as StateIcon_QMLTYPE_12, whose
    // number can differ between runs. The underscore ends the match at the full type name, so a
    // type called StateIconRow would not pass for StateIcon.
    return QString::fromLatin1(item->metaObject()->className())
        .startsWith(QLatin1String(type) + QLatin1Char('_'));
}

// The shown control (button or switch) titled so.
QQuickItem *control(const UiScene &scene, const QString &title) { return scene.button(title); }

bool spinnerShown(const UiScene &scene)
{
    // inherits() looks at the C++ class underneath, so a styled busy indicator counts too,
    // whatever its QML type is called.
    return !scene.shownItems([](QQuickItem *i) { return i->inherits("QQuickBusyIndicator"); })
                .isEmpty();
}

// Colours as #AARRGGBB, which rounds away the fractions of a computed colour.
QString colourOf(const UiScene &scene, const QString &text)
{
    // A text that is not shown gives an empty string, which equals no colour name. A comparison
    // with themed() then fails as it should and needs no separate check that the text is there.
    QQuickItem *item = scene.shownText(text);
    return item ? item->property("color").value<QColor>().name(QColor::HexArgb) : QString();
}

// The expected colour comes from the theme itself, evaluated inside the scene with the scene's own
// palette: "orange" becomes Theme.orange(palette). The tests therefore hold no colour values and
// work in both appearances.
QString themed(const UiScene &scene, const QString &colour)
{
    return scene.eval(QStringLiteral("Theme.%1(palette)").arg(colour))
        .value<QColor>()
        .name(QColor::HexArgb);
}

// The pictures shown, by file name, top to bottom.
QStringList pictures(const UiScene &scene)
{
    auto images = scene.shownItems([](QQuickItem *i) { return i->inherits("QQuickImage"); });
    // An item's own y counts from its parent, so pictures in different rows compare only after
    // mapping to the scene. The stable sort keeps the order of shownItems for pictures at the same
    // height.
    std::stable_sort(images.begin(), images.end(), [](QQuickItem *a, QQuickItem *b) {
        return a->mapToScene({0, 0}).y() < b->mapToScene({0, 0}).y();
    });
    QStringList names;
    // Only the last part of the source address is kept, so the expected lists can say "ok.svg"
    // wherever the pictures are stored.
    for (QQuickItem *image : images)
        names << image->property("source").toUrl().fileName();
    return names;
}

// A model on the fake Mac, whose /etc/resolv.conf follows the Mac's DNS servers, with the support
// folder and the home folder (the browsers' files) in the sandbox. Pi-hole is missing, only a
// fake dig that answers (so the model takes it for answering), or the stand-in container. The
// poll loop sleeps for hours after its first pass.
struct Rig {
    enum class Pihole { missing, answers, running };

    QTemporaryDir data;
    TestSeams seams;
    // The order of these members matters: the fake Mac is built on seams.fake and the resolver on
    // the fake Mac. C++ builds members from top to bottom and destroys them in reverse, so each
    // outlives what uses it.
    FakeMac mac{seams.fake};
    MacResolver resolver{mac};
    std::optional<RunningPihole> pihole;
    // Read while the members are initialised, thus before the constructor's body points HOME at
    // the sandbox. The destructor puts this value back.
    QByteArray previousHome = qgetenv("HOME");
    std::unique_ptr<AppModel> model;
    std::unique_ptr<UiScene> scene;

    explicit Rig(Pihole kind = Pihole::missing, double speed = 10)
    {
        // Both variables must be set before the model is made, so that it finds its support folder
        // and the browsers' files in the sandbox from the start and not in the home of whoever
        // runs the tests.
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
        qputenv("HOME", QFile::encodeName(seams.homePath()));
        // qFatal ends the whole run. A QVERIFY would only return from the function it stands in,
        // and a constructor that gave up halfway would leave the test running on an incomplete
        // rig.
        if (const QString why = resolver.start(); !why.isEmpty())
            qFatal("no resolver that follows the fake Mac: %s", qPrintable(why));
        seams.fake.addTool(openPath);
        if (kind == Pihole::running) {
            linkRealTool(seams.fake, digPath, digPath);
            pihole.emplace(seams.fake);
            if (const QString why = pihole->start(); !why.isEmpty())
                qFatal("the stand-in Pi-hole did not start: %s", qPrintable(why));
        } else if (kind == Pihole::answers) {
            // The text is dig's form of a successful reply, with status NOERROR and one A record.
            // That is enough for the model to count Pi-hole as answering without any server
            // running; changeRefused checks this before it relies on it.
            seams.fake.addTool(
                digPath,
                FakeAnswer{QStringLiteral(";; ->>HEADER<<- opcode: QUERY, status: "
                                          "NOERROR, id: 1\n;; flags: qr rd ra; QUERY: 1, "
                                          "ANSWER: 1\n\nexample.com.\t0\tIN\tA\t"
                                          "93.184.215.14\n"),
                           {},
                           0});
        }
        // At this speed a sleep of one second lasts 10,000 seconds, almost three hours. The poll
        // loop falls asleep under it, so no later pass changes the model in the middle of a test.
        // The wait for ready() has to come before the clock is set to its working speed.
        useClock(0.0001);
        model = std::make_unique<AppModel>();
        waitTask(model->ready());
        useClock(speed);
        // The port and the password are needed only with the container, the one case that has a
        // Pi-hole to talk to.
        if (pihole) {
            model->settings()->setWebPort(RunningPihole::webPort);
            model->setAdminPassword(RunningPihole::password);
        }
    }
    ~Rig()
    {
        // The scene goes first because its bindings hold a plain pointer to the model. HOME is put
        // back only after the model is gone, so nothing of the model runs with the real home
        // folder.
        scene.reset();
        model.reset();
        qputenv("HOME", previousHome);
    }

    UiScene &show(const QString &screen, const QPalette &palette = lightPalette())
    {
        // The scene gets the model as a plain pointer and does not own it. The returned reference
        // is good until the next show() or the end of the rig, since both destroy this scene.
        scene = std::make_unique<UiScene>(DnsScenes::step(screen),
                                          QVariantMap{{"model", QVariant::fromValue(model.get())}},
                                          QSize(609, 620), palette);
        return *scene;
    }
    // Leaves the step and comes back to it.
    void revisit()
    {
        // Both assignments are needed: setting a property to the value it already has signals no
        // change, so with true alone the step would not notice a new visit.
        scene->root()->setProperty("shown", false);
        scene->root()->setProperty("shown", true);
    }
    // Runs the event loop until no key is busy and returns false on timeout. An empty set can also
    // mean that the work has not begun, so after a click that starts something later, wait for a
    // visible effect first.
    bool idle(int ms = 20000)
    {
        return QTest::qWaitFor([&] { return model->busy().isEmpty(); }, ms);
    }
    // The edit works on a copy that is written back whole, so several changes reach the fake Mac
    // together. Something changed between the read and the write would be lost; call this while no
    // DNS operation runs.
    void change(const std::function<void(FakeMacState &)> &edit)
    {
        FakeMacState s = mac.state();
        edit(s);
        mac.setState(s);
    }
    QString home(const QString &path) const { return seams.homePath() + path; }
    void installBrowsers(const QStringList &bundleIds)
    {
        for (const QString &id : bundleIds)
            seams.workspace->installed.insert(id);
    }
    // Every read of the servers macOS uses waits from here on until the gate is opened.
    void holdResolverReads()
    {
        const QString tool = seams.fake.path(FakeMac::scutil);
        // The working fake is copied aside before the script takes its place, since the script
        // hands over to that copy. QFile::copy refuses to overwrite, so a second call on the same
        // rig fails the check.
        const QString aside = tool + QStringLiteral(".held");
        QVERIFY(QFile::copy(tool, aside));
        // The script looks for the gate file every 10 ms and then becomes the copy through exec,
        // with the same arguments, so a held read ends with the usual answer and not with an
        // error.
        seams.fake.addScript(
            FakeMac::scutil,
            QStringLiteral("while [ ! -e %1 ]; do sleep 0.01; done\nexec %2 \"$@\"\n")
                .arg(FakeRoot::shellQuote(resolverGate()), FakeRoot::shellQuote(aside)));
    }
    // The script tests only that the file exists, so an empty one will do. Opening the gate twice
    // is harmless, which lets consentGate do it both in its course and in its scope guard.
    void releaseResolverReads() { writeFile(resolverGate(), {}); }
    QString resolverGate() const { return seams.state.path() + QStringLiteral("/resolver-gate"); }
};

} // namespace

class TestDnsScreens : public QObject {
    Q_OBJECT

public:
    // The text says why the process has no private network; empty means it has one. It is kept for
    // initTestCase, because a test can only be skipped once QtTest is running.
    explicit TestDnsScreens(QString noNamespace)
        : m_noNamespace(std::move(noNamespace))
    { }

private slots:
    void initTestCase()
    {
        // A skip in initTestCase skips every test of the class. It comes before anything is
        // started, so without the private network no outside resolver is launched.
        if (!m_noNamespace.isEmpty())
            QSKIP(qPrintable(m_noNamespace));
        if (const auto missing = missingDnsTools())
            QSKIP(qPrintable(*missing));
        registerQmlTypes();
        QGuiApplication::setPalette(lightPalette());
        QVERIFY(FakeEngine::adoptOrphans());
        const QString why = m_outside.start();
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }

    // The pattern matches every message, even an empty one, so a warning such as a failed QML
    // binding fails the test in which it appears. QtTest forgets the setting after each test
    // function, hence init() and not initTestCase().
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".?"))); }

    // The list as it loads, empty and full; every visit reads it afresh.
    void servicesList()
    {
        Rig rig;
        // The services are removed before the screen exists, so that its very first read finds
        // none.
        rig.change([](FakeMacState &s) { s.services.clear(); });
        UiScene &scene = rig.show(QStringLiteral("DNSStepView"));
        QVERIFY2(scene.error().isEmpty(), qPrintable(scene.error()));
        QVERIFY(rig.idle());
        QVERIFY(scene.shows(noServices));
        QVERIFY(!scene.shows(reading));
        // A change needs a service to act on. Restoring and reloading do not, and must stay usable
        // with an empty list.
        QVERIFY(!control(scene, change)->isEnabled());
        QVERIFY(control(scene, restore)->isEnabled());
        QVERIFY(control(scene, reload)->isEnabled());

        // While a load runs the empty list says so.
        rig.model->setBusy({WizardKeys::services});
        // The key is set by hand, so the loading state holds still for these checks and cannot end
        // too early as a real load might. It has to be cleared afterwards, or idle() would wait
        // for it until its timeout.
        QVERIFY(scene.shows(reading));
        QVERIFY(!scene.shows(noServices));
        QVERIFY(!control(scene, change)->isEnabled());
        rig.model->setBusy({});

        // Coming back reads the services again; the one in use is ticked.
        rig.change([](FakeMacState &s) {
            // The bridge gets two servers while Wi-Fi keeps the typical state, so one visit shows
            // both forms of the line: a list joined by a comma and "Automatic".
            s = FakeMac::typical();
            s.find("Thunderbolt Bridge")->servers = {"192.168.2.1", "9.9.9.9"};
        });
        rig.revisit();
        QTRY_VERIFY(scene.shows(QStringLiteral("Wi-Fi  (used for your internet connection)")));
        QVERIFY(rig.idle());
        QVERIFY(!scene.shows(noServices) && !scene.shows(reading));
        // The service switches count as buttons here, so the comparison fixes their order, that of
        // the controls below them, and that there is nothing else to press.
        QCOMPARE(scene.buttons(),
                 (QStringList{"Wi-Fi", "Thunderbolt Bridge", onlySwitch, change, restore, reload,
                              "Test"}));
        QVERIFY(scene.shows(QStringLiteral("Current DNS: Automatic")));
        QVERIFY(scene.shows(QStringLiteral("Current DNS: 192.168.2.1, 9.9.9.9")));
        QVERIFY(control(scene, "Wi-Fi")->property("checked").toBool());
        QVERIFY(!control(scene, "Thunderbolt Bridge")->property("checked").toBool());
        QVERIFY(control(scene, change)->isEnabled());

        // A server list that networksetup could not read is not called automatic.
        rig.change([](FakeMacState &s) { s.find("Thunderbolt Bridge")->unreadable = true; });
        scene.click(control(scene, reload));
        // The bridge still holds its two addresses in the fake Mac, so this also shows that the
        // old list does not stay on screen after a read that failed.
        QTRY_VERIFY(scene.shows(QStringLiteral("Current DNS: could not be read")));
        QVERIFY(rig.idle());
    }

    // The switches write the model and show only what it holds; the note follows Pi-hole only.
    void switchesFollowModel()
    {
        Rig rig;
        UiScene &scene = rig.show(QStringLiteral("DNSStepView"));
        QVERIFY2(scene.error().isEmpty(), qPrintable(scene.error()));
        QTRY_VERIFY(control(scene, "Thunderbolt Bridge"));
        QVERIFY(rig.idle());
        QCOMPARE(colourOf(scene, honestNote), themed(scene, "secondary"));
        QVERIFY(!scene.shows(onlyWarning));

        scene.click(control(scene, "Thunderbolt Bridge"));
        // One click gives two services because Wi-Fi, the one in use, was already selected when
        // the list was read.
        QCOMPARE(rig.model->dns()->selectedServices(),
                 (QSet<QString>{"Wi-Fi", "Thunderbolt Bridge"}));
        scene.click(control(scene, onlySwitch));
        QVERIFY(rig.model->dns()->piholeOnly());
        QVERIFY(!scene.shows(honestNote));
        QCOMPARE(colourOf(scene, onlyWarning), themed(scene, "orange"));

        // The model has the last word, also after the user's click.
        rig.model->dns()->setSelectedServices({"Wi-Fi"});
        // Clicking a Qt Quick switch changes its own checked state, which can part it from the
        // model. These writes therefore come after the clicks: both switches must still follow.
        rig.model->dns()->setPiholeOnly(false);
        QVERIFY(!control(scene, "Thunderbolt Bridge")->property("checked").toBool());
        QVERIFY(!control(scene, onlySwitch)->property("checked").toBool());
        QVERIFY(scene.shows(honestNote));
        scene.click(control(scene, "Wi-Fi"));
        // The last service may be unticked too. An empty selection is refused only when the change
        // is asked for, as the row "nothing ticked" of changeRefused shows.
        QVERIFY(rig.model->dns()->selectedServices().isEmpty());
        QVERIFY(!control(scene, "Wi-Fi")->property("checked").toBool());
    }

    // One change of the Mac's DNS at a time: the model refuses a change or a restore while the
    // other runs, and the buttons show it.
    void oneChangeAtATime_data()
    {
        // The third row is the contrast: reading the list changes nothing on the Mac, so with
        // services already shown it blocks neither button. In servicesList the same key leaves the
        // change disabled because the list is empty.
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("usable");
        QTest::newRow("a change runs") << WizardKeys::applydns << false;
        QTest::newRow("a restore runs") << WizardKeys::restoredns << false;
        QTest::newRow("the list is read") << WizardKeys::services << true;
    }
    void oneChangeAtATime()
    {
        QFETCH(QString, key);
        QFETCH(bool, usable);
        Rig rig;
        UiScene &scene = rig.show(QStringLiteral("DNSStepView"));
        QVERIFY2(scene.error().isEmpty(), qPrintable(scene.error()));
        QTRY_VERIFY(control(scene, "Wi-Fi"));
        QVERIFY(rig.idle());
        QVERIFY(control(scene, change)->isEnabled() && control(scene, restore)->isEnabled());
        // No operation holds the key set here, so none gives it back before the model goes.
        const auto giveBack = qScopeGuard([&] { rig.model->setBusy({}); });
        rig.model->setBusy({key});
        QCOMPARE(control(scene, change)->isEnabled(), usable);
        QCOMPARE(control(scene, restore)->isEnabled(), usable);
    }

    // A change that ends before anything is changed says why, and leaves the switches, the
    // servers shown and the Mac's DNS as they were.
    void changeRefused_data()
    {
        // The four rows stop the change at different points, and the two counts tell where. An
        // answer of 0 accepts the confirmation and 1 cancels it: accepting leads to one
        // administrator prompt, cancelling to none.
        QTest::addColumn<bool>("answering");
        QTest::addColumn<bool>("tick");
        QTest::addColumn<QList<int>>("answers"); // of the confirmation
        QTest::addColumn<bool>("cancelPrompt");
        QTest::addColumn<QString>("message"); // empty: none
        QTest::addColumn<int>("asked"); // confirmations
        QTest::addColumn<int>("prompts");
        QTest::newRow("administrator prompt cancelled")
            << true << true << QList<int>{0} << true << cancelled << 1 << 1;
        QTest::newRow("confirmation cancelled")
            << true << true << QList<int>{1} << false << "" << 1 << 0;
        // No question is expected in this row or the next, although an accepting answer lies
        // ready: both refusals come before the user is asked.
        QTest::newRow("nothing ticked") << true << false << QList<int>{0} << false
                                        << "Pick at least one network service." << 0 << 0;
        QTest::newRow("Pi-hole not answering")
            << false << true << QList<int>{0} << false
            << "Pi-hole is not answering yet, so the Mac's DNS was not changed. Finish step 4 "
               "first."
            << 0 << 0;
    }
    void changeRefused()
    {
        QFETCH(bool, answering);
        QFETCH(bool, tick);
        QFETCH(QList<int>, answers);
        QFETCH(bool, cancelPrompt);
        QFETCH(QString, message);
        QFETCH(int, asked);
        QFETCH(int, prompts);
        Rig rig(answering ? Rig::Pihole::answers : Rig::Pihole::missing);
        // Checks the rig itself. If the model judged Pi-hole differently from what the row says,
        // the change could be refused for another reason than the one under test.
        QCOMPARE(rig.model->status()->answering(), answering);
        rig.change([&](FakeMacState &s) {
            s.find("Wi-Fi")->servers = {"192.168.1.1"};
            s.cancelNextPrompt = cancelPrompt;
        });
        // Taken before the screen opens, as the measure for the end. Wi-Fi has a server set by
        // hand, so the old state can be told from "Automatic" as well as from Pi-hole's address.
        const FakeMacState before = rig.mac.state();
        UiScene &scene = rig.show(QStringLiteral("DNSStepView"));
        QVERIFY2(scene.error().isEmpty(), qPrintable(scene.error()));
        QTRY_VERIFY(control(scene, "Wi-Fi"));
        QVERIFY(rig.idle());
        if (!tick)
            scene.click(control(scene, "Wi-Fi"));
        // Turned on so that the switch differs from its initial state. Had a refused change reset
        // the screen, the checks at the end would see it.
        scene.click(control(scene, onlySwitch));
        rig.seams.alerts->answers = answers;

        scene.click(control(scene, change));
        // The question comes once the servers are read again; the message once it is all over.
        QTRY_COMPARE(rig.seams.alerts->asked.size(), asked);
        // Where no question is expected, the comparison above holds at once, and this wait for the
        // message is what lets the refusal finish. The cancelled confirmation has no message, but
        // its question has been waited for.
        if (!message.isEmpty())
            QTRY_VERIFY(scene.shows(message));
        QVERIFY(rig.idle());
        // The administrator prompt comes through osascript, so the number of its calls is the
        // number of prompts.
        QCOMPARE(rig.seams.fake.calls(FakeMac::osascript).size(), prompts);
        if (!message.isEmpty())
            QCOMPARE(colourOf(scene, message), themed(scene, "secondary"));
        else
            QVERIFY(rig.model->dns()->dnsMessage() == std::nullopt);
        QCOMPARE(control(scene, "Wi-Fi")->property("checked").toBool(), tick);
        QVERIFY(control(scene, onlySwitch)->property("checked").toBool());
        QVERIFY(scene.shows(onlyWarning));
        QVERIFY(scene.shows(QStringLiteral("Current DNS: 192.168.1.1")));
        QCOMPARE(rig.mac.state().find("Wi-Fi")->servers, before.find("Wi-Fi")->servers);
        QVERIFY(control(scene, change)->isEnabled());
        // This title belongs to the result of a test, so its absence shows that a refused change
        // was not followed by one.
        QVERIFY(!scene.shows(QStringLiteral("Not confirmed")));
    }

    // "Change DNS..." changes the DNS behind one prompt; the test runs by itself
    // with its spinner, and the screen ends with the row, the servers macOS uses and the message.
    // Then back again.
    void changeAndTest()
    {
        Rig rig(Rig::Pihole::running, 1); // the stand-in's log shows queries after a second or so
        QVERIFY(rig.model->status()->answering());
        UiScene &scene = rig.show(QStringLiteral("DNSStepView"));
        QVERIFY2(scene.error().isEmpty(), qPrintable(scene.error()));
        QTRY_VERIFY(control(scene, "Wi-Fi"));
        QVERIFY(rig.idle());
        rig.seams.alerts->answers = {0};

        // Never from Return, the wizard's "Next".
        scene.focusStart();
        scene.key(Qt::Key_Return);
        QVERIFY(rig.seams.alerts->asked.isEmpty());
        scene.click(control(scene, change));
        // This key belongs to the test and not to the change, so seeing it proves that the test
        // started without a click on its button.
        QTRY_VERIFY(rig.model->busy().contains(WizardKeys::system));
        QVERIFY(!control(scene, change)->isEnabled());
        QVERIFY(!control(scene, "Test")->isEnabled());
        QVERIFY(spinnerShown(scene));
        QVERIFY(rig.idle(30000));
        QCOMPARE(rig.seams.alerts->asked.size(), 1);
        // Still one call after the test has ended: the change needed a single prompt and the test
        // none.
        QCOMPARE(rig.seams.fake.calls(FakeMac::osascript).size(), 1);

        const QString sentence = QStringLiteral(
            "3 of 3 test lookups through the system resolver showed up in Pi-hole's log.");
        QVERIFY(scene.shows(QStringLiteral("DNS changed.")));
        QVERIFY(scene.shows(QStringLiteral("This Mac uses Pi-hole")));
        QVERIFY(scene.shows(sentence));
        QCOMPARE(pictures(scene), QStringList{"ok.svg"});
        QVERIFY(scene.shows(QStringLiteral("DNS servers macOS uses now: 127.0.0.1, 1.1.1.1")));
        QVERIFY(scene.shows(QStringLiteral("Current DNS: 127.0.0.1, 1.1.1.1")));
        QVERIFY(control(scene, change)->isEnabled() && control(scene, "Test")->isEnabled());
        QVERIFY(!spinnerShown(scene));

        // Back to the router: the row goes, the servers shown follow macOS.
        rig.seams.alerts->answers = {0};
        scene.click(control(scene, restore));
        QVERIFY(rig.idle(30000));
        QVERIFY(scene.shows(QStringLiteral("Your old DNS settings are back.")));
        // The result was true for the DNS before the restore. Left standing, it would say that the
        // Mac uses Pi-hole when it no longer does.
        QVERIFY(!scene.shows(QStringLiteral("This Mac uses Pi-hole")));
        QVERIFY(scene.shows(QStringLiteral("Current DNS: Automatic")));
    }

    // A test while macOS asks the router first: the row says so in red and the report's warning
    // stands in orange under the servers macOS uses.
    void resolverWarning()
    {
        Rig rig;
        UiScene &scene = rig.show(QStringLiteral("DNSStepView"));
        QVERIFY2(scene.error().isEmpty(), qPrintable(scene.error()));
        QVERIFY(rig.idle());
        QVERIFY(!scene.shows(QStringLiteral("Not confirmed")));
        QVERIFY(pictures(scene).isEmpty());

        scene.click(control(scene, "Test"));
        QVERIFY(rig.idle());
        const QString router = OutsideWorld::router().outside;
        const QString warning = "The first DNS server macOS uses is " + router +
            ", not Pi-hole (127.0.0.1). A VPN, a configuration profile or the router (IPv6 DNS) "
            "may be overriding it.";
        QVERIFY(scene.shows(QStringLiteral("Not confirmed")));
        QVERIFY(scene.shows(rig.model->dns()->systemTestDetail()));
        QVERIFY(scene.shows("DNS servers macOS uses now: " + router));
        QVERIFY(scene.shows(warning));
        QCOMPARE(colourOf(scene, warning), themed(scene, "orange"));
        // The order matters: the failed row's picture stands above that of the warning. Scene
        // coordinates grow downwards, so the larger y below means lower on the screen.
        QCOMPARE(pictures(scene), (QStringList{"failed.svg", "warning.svg"}));
        QQuickItem *below = scene.shownText(warning);
        QQuickItem *servers = scene.shownText("DNS servers macOS uses now: " + router);
        QVERIFY(below->mapToScene({0, 0}).y() > servers->mapToScene({0, 0}).y());
    }

    // Without consent nothing below the browsers' folders is opened, on the first visit or any
    // other; consent shows the boxes at once, a revisit reads nothing, "Check again" reads anew.
    void consentGate()
    {
        Rig rig;
        rig.installBrowsers({"com.apple.Safari", "com.google.Chrome", "org.mozilla.firefox"});
        writeFile(rig.home(chromeFolder + "/Local State"), localState("off"));
        writeFile(rig.home(profilesFolder + "/x.default-release/prefs.js"),
                  "user_pref(\"network.trr.mode\", 5);\n");
        OpenWatch watch({rig.home(chromeFolder), rig.home(profilesFolder),
                         rig.home(profilesFolder + "/x.default-release")});
        // The watch is made after the files are written, so the folders exist and the test's own
        // writing is not counted. The profile's folder is listed by itself because a watch on a
        // folder does not reach into those below it. Without this check a watch that failed to
        // start would report zero and look like success.
        QVERIFY(watch.watching());

        UiScene &scene = rig.show(QStringLiteral("BrowserStepView"));
        QVERIFY2(scene.error().isEmpty(), qPrintable(scene.error()));
        rig.revisit();
        // Zero proves something only if a read had time to happen, hence the short wait after two
        // visits.
        QTest::qWait(100);
        QCOMPARE(watch.opened(), 0);
        QVERIFY(rig.model->browser()->browsers().isEmpty());
        QVERIFY(scene.shows(consentText));
        QCOMPARE(scene.buttons(), (QStringList{allow, "Browser test"}));
        QVERIFY(!scene.shows(QStringLiteral("No known browser found.")));

        // The button allows it; Return does not. The boxes come at once, while the servers
        // macOS uses (for the sentence on automatic mode) are still being read.
        rig.holdResolverReads();
        const auto released = qScopeGuard([&] { rig.releaseResolverReads(); });
        // Counted before the click, so that exactly one more call can be put down to the consent.
        // The guard above opens the gate even when a check fails, or the held script would go on
        // waiting.
        const qsizetype reads = rig.seams.fake.calls(FakeMac::scutil).size();
        scene.focusStart();
        scene.key(Qt::Key_Return);
        QVERIFY(!rig.model->settings()->browserReadAllowed());
        scene.click(scene.button(allow));
        // Checked without waiting: the boxes have to be there as soon as the click returns, while
        // the read of the servers cannot have finished.
        QVERIFY(scene.shows(QStringLiteral("Google Chrome")));
        QVERIFY(!scene.shows(QStringLiteral("No known browser found.")));
        QTRY_COMPARE(rig.seams.fake.calls(FakeMac::scutil).size(), reads + 1); // held
        rig.releaseResolverReads();
        QVERIFY(watch.opened() > 0);
        // Read from settings opened afresh, so the consent is seen to be stored and not just held
        // in memory.
        QVERIFY(rig.seams.reopenSettings()->value("browserReadAllowed").toBool());
        QVERIFY(!scene.shows(consentText));
        QCOMPARE(scene.buttons(),
                 (QStringList{checkAgain, "Open settings", "Open settings", "Open settings",
                              "Browser test"}));
        QVERIFY(scene.shows(QStringLiteral("Secure DNS is off. Good.")));

        writeFile(rig.home(chromeFolder + "/Local State"), localState("secure"));
        // Writing the file opens it as well. This call takes those events off the count, so that
        // the zero further down speaks only of the revisit.
        watch.opened();
        rig.revisit();
        QTest::qWait(300);
        QCOMPARE(watch.opened(), 0);
        // The file says "secure" by now, so the old sentence proves that the revisit showed the
        // earlier result and did not read again.
        QVERIFY(scene.shows(QStringLiteral("Secure DNS is off. Good.")));
        scene.click(control(scene, checkAgain));
        QTRY_VERIFY(scene.shows(QStringLiteral("Secure DNS is ON. This bypasses Pi-hole.")));
        QVERIFY(watch.opened() > 0);
    }

    // One box per installed browser, in scan order, with its symbol, detail and steps.
    void browserBoxes_data()
    {
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QString>("chromeMode"); // empty: no Local State
        QTest::addColumn<QStringList>("names"); // the boxes' titles
        QTest::addColumn<QStringList>("symbols");
        QTest::addColumn<QStringList>("texts"); // also shown
        QTest::addColumn<QStringList>("opened"); // what "Open settings" of the first box opens

        QTest::newRow("Safari only")
            << QStringList{"com.apple.Safari"} << "" << QStringList{"Safari"}
            << QStringList{"info.svg"}
            << QStringList{"Safari has no secure-DNS switch of its own. If iCloud Private Relay is "
                           "on, Safari traffic bypasses Pi-hole.",
                           "• Open System Settings, click your name, then iCloud.",
                           "• Open Private Relay and make sure it is Off (or leave it on and "
                           "accept that Safari skips Pi-hole)."}
            << QStringList{"x-apple.systempreferences:com.apple.systempreferences.AppleIDSettings"};
        // Firefox counts as installed, but no profile is written for it, which leads to the
        // question mark. The steps listed are Chrome's, the box that needs action.
        QTest::newRow("Chrome secure, Firefox never started")
            << QStringList{"com.google.Chrome", "org.mozilla.firefox"} << "secure"
            << QStringList{"Google Chrome", "Firefox"} << QStringList{"danger.svg", "question.svg"}
            << QStringList{"Secure DNS is ON. This bypasses Pi-hole.",
                           "Could not find a Firefox profile.",
                           "• Open Settings, Privacy and security, then Security.",
                           "• Find 'Use secure DNS' and switch it off (or pick your system's DNS "
                           "provider)."}
            << QStringList{"-b", "com.google.Chrome", "chrome://settings/security"};
        QTest::newRow("Edge never started")
            << QStringList{"com.microsoft.edgemac"} << "" << QStringList{"Microsoft Edge"}
            << QStringList{"question.svg"}
            << QStringList{"Could not read the browser's settings file (it may not have been "
                           "started yet).",
                           "• Open Settings, Privacy, search, and services, then Security."}
            << QStringList{"-b", "com.microsoft.edgemac", "edge://settings/privacy"};
        QTest::newRow("Chrome automatic")
            << QStringList{"com.google.Chrome"} << "automatic" << QStringList{"Google Chrome"}
            << QStringList{"ok.svg"}
            << QStringList{"Secure DNS is on 'automatic': it is used only if the system DNS "
                           "server supports it, so Pi-hole stays in charge."}
            << QStringList{"-b", "com.google.Chrome", "chrome://settings/security"};
        QTest::newRow("no known browser")
            << QStringList{} << "" << QStringList{} << QStringList{}
            << QStringList{"No known browser found."} << QStringList{};
    }
    void browserBoxes()
    {
        QFETCH(QStringList, installed);
        QFETCH(QString, chromeMode);
        QFETCH(QStringList, names);
        QFETCH(QStringList, symbols);
        QFETCH(QStringList, texts);
        QFETCH(QStringList, opened);
        Rig rig;
        rig.installBrowsers(installed);
        if (!chromeMode.isEmpty())
            writeFile(rig.home(chromeFolder + "/Local State"), localState(chromeMode));
        rig.model->settings()->setBrowserReadAllowed(true);
        UiScene &scene = rig.show(QStringLiteral("BrowserStepView"));
        QVERIFY2(scene.error().isEmpty(), qPrintable(scene.error()));
        // The model lists all five browsers it knows, installed or not, so this wait works for
        // every row, even the one without a browser. Leaving out those not installed is what the
        // checks on the screen are about.
        QTRY_COMPARE(rig.model->browser()->browsers().size(), 5);

        QStringList titles;
        // The boxes' titles are the bold texts outside buttons, less the two headings of the
        // screen itself. A new bold text on this screen has to be left out here too.
        for (QQuickItem *item : scene.shownItems(UiScene::isText)) {
            const QString text = item->property("text").toString();
            if (item->property("font").value<QFont>().bold() &&
                text != QLatin1String("Browser test") &&
                text != QLatin1String("Check your browser") && !UiScene::insideButton(item))
                titles << text;
        }
        QCOMPARE(titles, names);
        QCOMPARE(pictures(scene), symbols);
        for (const QString &text : texts)
            QVERIFY2(scene.shows(text), qPrintable(text));
        QCOMPARE(scene.shows(QStringLiteral("No known browser found.")), names.isEmpty());
        QCOMPARE(scene.buttons().count(QStringLiteral("Open settings")), names.size());
        // Without a browser there is no "Open settings" to click, and control() would have nothing
        // to return.
        if (opened.isEmpty())
            return;
        scene.click(control(scene, QStringLiteral("Open settings")));
        // The whole argument list is compared. A browser's own settings address needs "-b" and the
        // bundle id to reach that browser, while Safari's row opens a system address that goes
        // without.
        QTRY_COMPARE(rig.seams.fake.calls(openPath), QList<QStringList>{opened});
    }

    // While the live test runs its button waits with a spinner and the line says what it opened;
    // afterwards the line says how it ended.
    void liveTest()
    {
        // At speed 20 the search of up to 20 seconds lasts about one second. No Pi-hole runs, so
        // the test is bound to end with the log unread.
        Rig rig(Rig::Pihole::missing, 20);
        UiScene &scene = rig.show(QStringLiteral("BrowserStepView"));
        QVERIFY2(scene.error().isEmpty(), qPrintable(scene.error()));
        QVERIFY(scene.shows(explanation));
        QVERIFY(!spinnerShown(scene));

        scene.click(control(scene, QStringLiteral("Browser test")));
        QTRY_COMPARE(rig.seams.workspace->opened.size(), 1);
        QVERIFY(rig.model->busy().contains(WizardKeys::browser));
        QVERIFY(!control(scene, QStringLiteral("Browser test"))->isEnabled());
        QVERIFY(spinnerShown(scene));
        // The name is made up for each run, so it is taken from the address that was really
        // opened. The line on the screen must show that same name.
        const QString host = rig.seams.workspace->opened.first().host();
        QVERIFY(scene.shows("Opened " + host +
                            " in your default browser. An error page there is expected: the name "
                            "does not exist. Looking in Pi-hole's log..."));
        QVERIFY(rig.idle());
        QVERIFY(control(scene, QStringLiteral("Browser test"))->isEnabled());
        QVERIFY(!spinnerShown(scene));
        QVERIFY(scene.shows(rig.model->browser()->browserTestDetail()));
        QVERIFY(rig.model->browser()->browserTestDetail().startsWith(
            QStringLiteral("Pi-hole's query log could not be read")));
    }

    // Both screens full of content, in both appearances: Tab reaches every working control in
    // reading order, everything has a name, nothing sticks out at the smallest window, and
    // every text reads against what lies under it.
    void keyboardNamesAndLooks_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QPalette>("palette");
        QTest::addColumn<QStringList>("chain");
        QTest::addColumn<bool>("consent"); // to read the browsers' files
        // These are the names a screen reader hears, not the titles: Wi-Fi carries its remark
        // here, while servicesList finds it by its short title.
        const QStringList dns{"Wi-Fi  (used for your internet connection)",
                              "Thunderbolt Bridge",
                              onlySwitch,
                              change,
                              restore,
                              reload,
                              "Test"};
        // The five buttons share the title "Open settings", so by ear only the browser's name
        // tells them apart.
        const QStringList browser{checkAgain,
                                  "Open settings of Safari",
                                  "Open settings of Google Chrome",
                                  "Open settings of Microsoft Edge",
                                  "Open settings of Brave",
                                  "Open settings of Firefox",
                                  "Browser test"};
        const QStringList asking{allow, "Browser test"};
        QTest::newRow("DNS, light") << "DNSStepView" << lightPalette() << dns << true;
        QTest::newRow("DNS, dark") << "DNSStepView" << darkPalette() << dns << true;
        QTest::newRow("browser, light") << "BrowserStepView" << lightPalette() << browser << true;
        QTest::newRow("browser, dark") << "BrowserStepView" << darkPalette() << browser << true;
        QTest::newRow("browser asking, light")
            << "BrowserStepView" << lightPalette() << asking << false;
        QTest::newRow("browser asking, dark")
            << "BrowserStepView" << darkPalette() << asking << false;
    }
    void keyboardNamesAndLooks()
    {
        QFETCH(QString, screen);
        QFETCH(QPalette, palette);
        QFETCH(QStringList, chain);
        QFETCH(bool, consent);
        Rig rig;
        rig.installBrowsers({"com.apple.Safari", "com.google.Chrome", "com.microsoft.edgemac",
                             "com.brave.Browser", "org.mozilla.firefox"});
        writeFile(rig.home(chromeFolder + "/Local State"), localState("secure"));
        rig.model->settings()->setBrowserReadAllowed(consent);
        // From here on the model is filled by hand with what would otherwise need several
        // operations: the warning, a failed test, a cancelled change and an unsuccessful browser
        // test. Long sentences are chosen because wrapping and contrast can only be judged on
        // texts that are shown.
        rig.model->dns()->setPiholeOnly(true);
        rig.model->dns()->setResolverReport(ResolverReport{
            {"192.168.1.1", "127.0.0.1"},
            false,
            {"The first DNS server macOS uses is 192.168.1.1, not Pi-hole (127.0.0.1). A VPN, a "
             "configuration profile or the router (IPv6 DNS) may be overriding it."}});
        rig.model->recordOutcome(WizardKeys::system, false, QStringLiteral("0 of 3"));
        rig.model->dns()->setSystemTestDetail(QStringLiteral(
            "0 of 3 test lookups through the system resolver showed up in Pi-hole's log. The "
            "first DNS server macOS uses is not Pi-hole."));
        rig.model->dns()->setDnsMessage(cancelled);
        rig.model->browser()->setBrowserTestDetail(QStringLiteral(
            "hb-0f3a9c.example.com did not show up in Pi-hole's log within 20 seconds. Your "
            "default browser may be using its own secure DNS, a VPN or a proxy."));
        UiScene &scene = rig.show(screen, palette);
        QVERIFY2(scene.error().isEmpty(), qPrintable(scene.error()));
        QVERIFY(rig.idle());
        // Each screen is ready at a different sign. Without consent the browser list stays empty,
        // so waiting for it would fail; the question itself is the content there.
        if (screen == QLatin1String("DNSStepView"))
            QTRY_VERIFY(!rig.model->dns()->services().isEmpty());
        else if (consent)
            QTRY_VERIFY(!rig.model->browser()->browsers().isEmpty());
        else
            QVERIFY(scene.shows(consentText));

        const QList<QQuickItem *> order = scene.tabChain();
        QStringList names;
        for (QQuickItem *item : order)
            names << UiScene::accessibleName(item);
        // Comparing the full list finds a control in the wrong place, a missing one and an extra
        // stop alike.
        QCOMPARE(names, chain);
        // The other direction: a button that is shown and enabled but left out of the Tab chain is
        // reported by its title. Disabled buttons may be missing, as Tab passes over them.
        for (QQuickItem *button : scene.shownItems(UiScene::isButton))
            QVERIFY2(!button->isEnabled() || order.contains(button),
                     qPrintable(button->property("text").toString()));
        // Symbols and spinners carry a meaning but no text, so without a name a screen reader
        // could not convey their state.
        const auto symbols = scene.shownItems([](QQuickItem *i) {
            return ofType(i, "StateIcon") || ofType(i, "BrowserSymbol") ||
                i->inherits("QQuickBusyIndicator") || UiScene::isButton(i);
        });
        for (QQuickItem *item : symbols)
            QVERIFY2(!UiScene::accessibleName(item).isEmpty(), item->metaObject()->className());

        // The window is 609 wide, and 20 less gives 589 as the limit for the content. An empty
        // list means nothing goes beyond it; otherwise the failure shows what does.
        QCOMPARE(sticksOut(scene, 609 - 20), QStringList());
        // Labels inside buttons are left out, since they lie on the button's own face and not on
        // the window colour handed to the contrast check.
        const auto texts = scene.shownItems(
            [](QQuickItem *i) { return UiScene::isText(i) && !UiScene::insideButton(i); });
        QCOMPARE(poorContrast(texts, palette.window().color()), QStringList());
    }

private:
    QString m_noNamespace;
    // A member and not a local, so the resolvers started in initTestCase keep running for all
    // tests and end with the class.
    OutsideResolvers m_outside;
};

// A QApplication: QtTest's key and mouse events take one when Widgets is linked.
HARBORLY_TEST_MAIN(QApplication, TestDnsScreens, enterPrivateNetwork)

#include "test_dnsscreens.moc"
