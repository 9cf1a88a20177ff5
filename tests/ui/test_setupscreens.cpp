// The Welcome, Checks, Install and Done screens on a real model: on the test seams alone (a Mac
// without any tools) or with the fake container engine (fake brew, colima and docker), in a
// private network namespace of this test's own where ports can really be taken.

#include "Clipboard.h"
#include "FakeEngine.h"
#include "QmlTypes.h"
#include "RealPeers.h"
#include "SetupScenes.h"
#include "TaskWait.h"
#include "TestMain.h"
#include "TestSeams.h"
#include "UiScene.h"
#include "commands/OperationRunner.h"
#include "commands/Tools.h"
#include "diagnostics/PortChecker.h"
#include "model/AppModel.h"
#include "model/DnsStep.h"
#include "model/Settings.h"
#include "model/SystemChecks.h"
#include "model/WizardRules.h"

#include <QApplication>
#include <QDir>
#include <QHostAddress>
#include <QSignalSpy>
#include <QTcpServer>
#include <QUdpSocket>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <optional>

namespace {

const QString restoreTitle = QStringLiteral("Restore my old DNS settings?");
const QString checksButton = QStringLiteral("Test (run the checks again)");
const QString notTested = QStringLiteral("Not tested in this session.");

// Which tools the Mac has; the model on it, once its start-up check is in.
enum class Kit { none, brewOnly, engineDown, engineUp };

struct Mac {
    explicit Mac(Kit tools)
    {
        linkRealTool(seams.fake, QStringLiteral("/usr/sbin/lsof"), QStringLiteral("/usr/bin/lsof"));
        if (tools != Kit::none) {
            FakeEngineState state;
            state.installed = tools != Kit::brewOnly;
            state.engine =
                tools == Kit::engineUp ? QStringLiteral("running") : QStringLiteral("stopped");
            engine.emplace(seams.fake, state);
        }
        // The status loop checks once at start-up, then sleeps for hours.
        useClock(0.0001);
        model = std::make_unique<AppModel>();
        waitTask(model->ready());
        model->settings()->setAutostartColima(false);
    }
    ~Mac()
    {
        for (OperationRunner *op : {model->installOp(), model->startOp()})
            op->cancel();
        [[maybe_unused]] const bool idle = QTest::qWaitFor(
            [&] { return !model->installOp()->running() && model->busy().isEmpty(); }, 20000);
        model.reset();
        engine.reset();
        // A tool the model started just before it went may still be running in the sandbox;
        // removing the sandbox under it fails.
        [[maybe_unused]] const bool gone =
            QTest::qWaitFor([&] { return !runsIn(seams.fake.folder()); }, 10000);
    }

    // Whether a process of this machine was started from a program below `folder`.
    static bool runsIn(const QString &folder)
    {
        const QByteArray prefix = QFile::encodeName(folder);
        for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
            if (pid.toInt() > 0 && cmdline.open(QIODevice::ReadOnly) &&
                cmdline.readAll().contains(prefix))
                return true;
        }
        return false;
    }

    QVariantMap properties() { return {{"model", QVariant::fromValue(model.get())}}; }

    TestSeams seams;
    std::optional<FakeEngine> engine;
    std::unique_ptr<AppModel> model;
};

bool ofType(const QQuickItem *item, const char *type)
{
    return QString::fromLatin1(item->metaObject()->className())
        .startsWith(QLatin1String(type) + QLatin1Char('_'));
}

// The texts outside buttons, top to bottom.
QStringList shownTexts(const UiScene &scene)
{
    auto texts = scene.shownItems(
        [](QQuickItem *i) { return UiScene::isText(i) && !UiScene::insideButton(i); });
    std::stable_sort(texts.begin(), texts.end(), [](QQuickItem *a, QQuickItem *b) {
        return a->mapToScene({0, 0}).y() < b->mapToScene({0, 0}).y();
    });
    QStringList said;
    for (QQuickItem *item : texts)
        said << item->property("text").toString();
    return said;
}

// The shown spinners by their names.
QStringList spinners(const UiScene &scene)
{
    QStringList names;
    for (QQuickItem *item :
         scene.shownItems([](QQuickItem *i) { return i->inherits("QQuickBusyIndicator"); }))
        names << UiScene::accessibleName(item);
    return names;
}

// The state icons shown, top to bottom, by their names.
QStringList icons(const UiScene &scene)
{
    auto found = scene.shownItems([](QQuickItem *i) { return ofType(i, "StateIcon"); });
    std::stable_sort(found.begin(), found.end(), [](QQuickItem *a, QQuickItem *b) {
        return a->mapToScene({0, 0}).y() < b->mapToScene({0, 0}).y();
    });
    QStringList names;
    for (QQuickItem *item : found)
        names << UiScene::accessibleName(item);
    return names;
}

bool enabled(const UiScene &scene, const QString &title)
{
    QQuickItem *button = scene.button(title);
    return button && button->isEnabled();
}

QStringList checkTitles(const AppModel &model)
{
    QStringList titles;
    for (const CheckRow &row : model.checks()->systemChecks())
        titles << row.title;
    return titles;
}

ResolverReport servers(const QStringList &list)
{
    ResolverReport report;
    report.defaultServers = list;
    report.firstIsPihole = true;
    return report;
}

} // namespace

Q_DECLARE_METATYPE(Kit)

class TestSetupScreens : public QObject {
    Q_OBJECT

public:
    explicit TestSetupScreens(QString noNamespace)
        : m_noNamespace(std::move(noNamespace))
    { }

private slots:
    void initTestCase()
    {
        if (!m_noNamespace.isEmpty())
            QSKIP(qPrintable(m_noNamespace));
        registerQmlTypes();
        QGuiApplication::setPalette(lightPalette());
        QVERIFY(FakeEngine::adoptOrphans());
        QVERIFY(m_data.isValid());
        qputenv("XDG_DATA_HOME", m_data.path().toLocal8Bit()); // the support folder
    }

    void init()
    {
        QDir(AppPaths::supportDir()).removeRecursively();
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".?")));
    }

    void welcome()
    {
        Mac mac(Kit::none);
        AppModel &model = *mac.model;
        UiScene scene(SetupScenes::screen("WelcomeStepView"), mac.properties(), QSize(609, 620));
        QVERIFY2(scene.error().isEmpty(), qPrintable(scene.error()));
        QCOMPARE(shownTexts(scene),
                 QStringList({
                     "Welcome",
                     "Pi-hole blocks ads and trackers by DNS: before your Mac connects to a "
                     "website, it asks a DNS server for the address. Pi-hole answers 'nowhere' "
                     "for known ad and tracker names.",
                     "What this wizard will do",
                     "1. Check this Mac, then install Colima and Docker with Homebrew if they "
                     "are missing.",
                     "2. Run Pi-hole in a container that listens on this Mac only (127.0.0.1).",
                     "3. Test that it answers and that it blocks.",
                     "4. In step 6, point this Mac's DNS at Pi-hole first and 1.1.1.1 as backup.",
                     "5. Look at your browsers' own secure-DNS settings, which can bypass "
                     "Pi-hole (read-only).",
                     "Your network settings change only in step 6, after you confirm. Before "
                     "that, nothing about your DNS is touched.",
                     "Nothing is sent to a cloud service. The only internet traffic is Homebrew "
                     "and Docker downloading software, and Pi-hole itself looking up names at "
                     "1.1.1.1.",
                 }));
        QCOMPARE(scene.buttons(), QStringList{"Restore my old settings"});
        QCOMPARE(spinners(scene), QStringList());

        // The spinner goes with the key, and the button stays usable meanwhile. No operation
        // holds the keys set here, so none would give them back before the model goes.
        const auto giveBack = qScopeGuard([&] { model.setBusy({}); });
        model.setBusy({"restoredns"});
        QCOMPARE(spinners(scene), QStringList{"Restoring your old settings"});
        QVERIFY(enabled(scene, "Restore my old settings"));
        model.setBusy({"checks", "docker"});
        QCOMPARE(spinners(scene), QStringList());
        QVERIFY(enabled(scene, "Restore my old settings"));
        // The model refuses a restore while a change of the DNS runs.
        model.setBusy({"applydns"});
        QVERIFY(!enabled(scene, "Restore my old settings"));
        model.setBusy({});

        // The button asks the model's own question; the outcome sentence shows below it.
        mac.seams.alerts->answers = {1};
        scene.click(scene.button("Restore my old settings"));
        QTRY_COMPARE(mac.seams.alerts->asked.size(), 1);
        QCOMPARE(mac.seams.alerts->asked.first().title, restoreTitle);
        QVERIFY(!scene.shows("Your old DNS settings are back."));
        model.dns()->setDnsMessage(QStringLiteral("Your old DNS settings are back."));
        QQuickItem *message = scene.shownText("Your old DNS settings are back.");
        QVERIFY(message);
        QCOMPARE(message->property("color").value<QColor>().name(QColor::HexArgb),
                 scene.eval("Theme.secondary(palette)").value<QColor>().name(QColor::HexArgb));
        QCOMPARE(shownTexts(scene).last(), "Your old DNS settings are back.");
        model.dns()->setDnsMessage(std::nullopt);
        QVERIFY(!scene.shows("Your old DNS settings are back."));
    }

    // The first visit checks by itself: the button waits with its spinner, the rows come in at
    // the end, and the ports panel sits between them and the button only when a port is taken.
    void checksFirstVisit_data()
    {
        QTest::addColumn<bool>("dnsTaken");
        QTest::newRow("every port free") << false;
        QTest::newRow("port 53 taken") << true;
    }
    void checksFirstVisit()
    {
        QFETCH(bool, dnsTaken);
        QUdpSocket holder;
        if (dnsTaken)
            QVERIFY(holder.bind(QHostAddress::LocalHost, 53));
        Mac mac(Kit::engineDown);
        AppModel &model = *mac.model;
        UiScene scene(SetupScenes::screen("ChecksStepView"), mac.properties(), QSize(609, 620));
        QVERIFY2(scene.error().isEmpty(), qPrintable(scene.error()));
        QCOMPARE(model.busy(), QSet<QString>{"checks"});
        QVERIFY(!enabled(scene, checksButton));
        QCOMPARE(spinners(scene), QStringList{checksButton + " is running"});
        QCOMPARE(shownTexts(scene),
                 QStringList({"Check this Mac", "These checks only look; they change nothing."}));

        QTRY_VERIFY_WITH_TIMEOUT(model.busy().isEmpty(), 20000);
        QVERIFY(enabled(scene, checksButton));
        QCOMPARE(spinners(scene), QStringList());
        const QStringList rows{"Apple silicon", "macOS version", "Homebrew",
                               "docker",        "colima",        "Ports 53 and 8080"};
        QCOMPARE(checkTitles(model), rows);
        double below = 0;
        for (const QString &title : rows) {
            QQuickItem *label = scene.shownText(title);
            QVERIFY2(label, qPrintable(title));
            QVERIFY(label->mapToScene({0, 0}).y() > below);
            below = label->mapToScene({0, 0}).y();
        }
        QQuickItem *taken = scene.shownText("A port is already taken");
        QCOMPARE(taken != nullptr, dnsTaken);
        const double button = scene.button(checksButton)->mapToScene({0, 0}).y();
        if (taken) {
            const double top = taken->mapToScene({0, 0}).y();
            QVERIFY(top > below && top < button);
            QVERIFY(scene.shows("UDP 53 on 127.0.0.1 is in use by:"));
        }
        QVERIFY(button > below);
    }

    // Coming back keeps the rows and checks nothing until the button asks (Return is the
    // wizard's "Next", not this screen's).
    void checksComingBack()
    {
        Mac mac(Kit::engineUp);
        AppModel &model = *mac.model;
        const QList<CheckRow> old{{"cpu", "Apple silicon", CheckState::ok, "Checked before."}};
        model.checks()->setSystemChecks(old);
        UiScene scene(SetupScenes::checksVisits(), mac.properties(), QSize(609, 620));
        QVERIFY2(scene.error().isEmpty(), qPrintable(scene.error()));
        scene.root()->setProperty("shown", false);
        scene.root()->setProperty("shown", true);
        QTest::qWait(100);
        QVERIFY(model.busy().isEmpty());
        QCOMPARE(model.checks()->systemChecks(), old);
        QVERIFY(scene.shows("Checked before."));

        scene.focusStart();
        scene.key(Qt::Key_Return);
        QVERIFY(model.busy().isEmpty());
        scene.click(scene.button(checksButton));
        QCOMPARE(model.busy(), QSet<QString>{"checks"});
        // The old rows stay while the checks run.
        QVERIFY(scene.shows("Checked before."));
        QVERIFY(!enabled(scene, checksButton));
        QTRY_VERIFY_WITH_TIMEOUT(model.busy().isEmpty(), 20000);
        QCOMPARE(checkTitles(model).size(), 6);
        QVERIFY(!scene.shows("Checked before."));
    }

    // The action row follows the tools that the screen itself surveys as it comes into view.
    void installActions_data()
    {
        QTest::addColumn<Kit>("tools");
        QTest::addColumn<QStringList>("symbols"); // Homebrew, docker, colima, the engine
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<QString>("note");
        const QString getBrew = "Get Homebrew (opens brew.sh)";
        const QString install = "Install Colima and Docker";
        const QStringList after{"Start Colima at login", "Test"};
        const QString never = "Homebrew is not installed. This app never installs it for you.";
        QTest::newRow("no Homebrew") << Kit::none
                                     << QStringList{"Homebrew: no", "docker: no", "colima: no",
                                                    "Docker engine answers (docker info): no"}
                                     << QStringList{getBrew} + after << never;
        QTest::newRow("Homebrew only") << Kit::brewOnly
                                       << QStringList{"Homebrew: yes", "docker: no", "colima: no",
                                                      "Docker engine answers (docker info): no"}
                                       << QStringList{install} + after << "";
        QTest::newRow("installed, engine down")
            << Kit::engineDown
            << QStringList{"Homebrew: yes", "docker: yes", "colima: yes",
                           "Docker engine answers (docker info): no"}
            << QStringList{"Start Colima"} + after << "";
        QTest::newRow("installed, engine up")
            << Kit::engineUp
            << QStringList{"Homebrew: yes", "docker: yes", "colima: yes",
                           "Docker engine answers (docker info): yes"}
            << after << "";
    }
    void installActions()
    {
        QFETCH(Kit, tools);
        QFETCH(QStringList, buttons);
        QFETCH(QString, note);
        Mac mac(tools);
        AppModel &model = *mac.model;
        // Stale flags, the opposite of the truth: the visit itself surveys the tools again.
        const bool up = tools == Kit::engineUp;
        model.checks()->setHasBrew(tools == Kit::none);
        model.checks()->setHasDocker(tools < Kit::engineDown);
        model.checks()->setHasColima(tools < Kit::engineDown);
        model.checks()->setDockerWorks(!up);
        UiScene scene(SetupScenes::screen("InstallStepView"), mac.properties(), QSize(609, 620));
        QVERIFY2(scene.error().isEmpty(), qPrintable(scene.error()));
        QFETCH(QStringList, symbols);
        QTRY_COMPARE_WITH_TIMEOUT(icons(scene), symbols, 10000);
        QCOMPARE(scene.buttons(), buttons);
        QCOMPARE(scene.shows(QStringLiteral(
                     "Homebrew is not installed. This app never installs it for you.")),
                 !note.isEmpty());
        if (!note.isEmpty()) {
            QQuickItem *text = scene.shownText(note);
            QCOMPARE(text->property("color").value<QColor>().name(QColor::HexArgb),
                     scene.eval("Theme.secondary(palette)").value<QColor>().name(QColor::HexArgb));
        }
        QVERIFY(scene.shows("Uses Homebrew's login service for Colima. Switching it changes how "
                            "Colima is started, so Colima restarts once."));
        QVERIFY(!scene.shows("Live log"));

        OperationRunner *op = model.installOp();
        const QString action = buttons.first();
        if (action == "Start Colima at login")
            return; // nothing to do
        if (tools == Kit::none) {
            scene.click(scene.button(action));
            QCOMPARE(mac.seams.workspace->opened, QList<QUrl>{QUrl("https://brew.sh")});
            QVERIFY(!op->running());
            QVERIFY(enabled(scene, action)); // never disabled
            return;
        }
        // The button starts the model's sequence and waits, disabled, until it ends; the row
        // then changes by itself.
        scene.click(scene.button(action));
        QCOMPARE(op->title(),
                 action == "Start Colima" ? "Starting Colima" : "Installing Colima and Docker");
        QVERIFY(op->running());
        QVERIFY(!enabled(scene, action));
        QVERIFY(scene.shows("Live log"));
        QTRY_VERIFY_WITH_TIMEOUT(!op->running(), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(scene.buttons(), (QStringList{"Start Colima at login", "Test"}),
                                  20000);
        QVERIFY(scene.shows("Finished."));
    }

    // Colima starts from its button alone, never from Return (the wizard's "Next"), nor does
    // the test once it is the screen's only button.
    void installNotFromReturn()
    {
        Mac mac(Kit::engineDown);
        UiScene scene(SetupScenes::screen("InstallStepView"), mac.properties(), QSize(609, 620));
        QVERIFY2(scene.error().isEmpty(), qPrintable(scene.error()));
        QTRY_VERIFY_WITH_TIMEOUT(scene.button("Start Colima"), 10000);
        scene.focusStart();
        scene.key(Qt::Key_Return);
        QVERIFY(mac.model->installOp()->title().isEmpty());
        scene.click(scene.button("Start Colima"));
        QCOMPARE(mac.model->installOp()->title(), "Starting Colima");
        QTRY_VERIFY_WITH_TIMEOUT(!mac.model->installOp()->running(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!scene.button("Start Colima"), 20000);
        scene.key(Qt::Key_Return);
        QVERIFY(mac.model->busy().isEmpty());
    }

    // Escape is the box's Cancel while the install runs.
    void installEscape()
    {
        Mac mac(Kit::brewOnly);
        // A download that never ends.
        mac.seams.fake.addScript(mac.engine->macPath("brew"),
                                 "echo '==> Fetching downloads for: colima and docker'\n"
                                 "exec sleep 30");
        UiScene scene(SetupScenes::screen("InstallStepView"), mac.properties(), QSize(609, 620));
        QVERIFY2(scene.error().isEmpty(), qPrintable(scene.error()));
        QTRY_VERIFY_WITH_TIMEOUT(scene.button("Install Colima and Docker"), 10000);
        scene.click(scene.button("Install Colima and Docker"));
        OperationRunner *op = mac.model->installOp();
        QTRY_VERIFY_WITH_TIMEOUT(op->received() >= 2, 10000);
        QVERIFY(op->running());
        scene.key(Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!op->running(), 10000);
        QCOMPARE(op->succeeded(), std::optional(false));
        QVERIFY(scene.shows("Show details"));
        QTRY_VERIFY_WITH_TIMEOUT(enabled(scene, "Install Colima and Docker"), 10000);
    }

    void installTest_data()
    {
        QTest::addColumn<bool>("up");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("symbol");
        QTest::newRow("engine up") << true << "docker info works"
                                   << "Passed";
        QTest::newRow("engine down") << false << "docker info failed"
                                     << "Failed";
    }
    void installTest()
    {
        QFETCH(bool, up);
        QFETCH(QString, summary);
        Mac mac(up ? Kit::engineUp : Kit::engineDown);
        AppModel &model = *mac.model;
        UiScene scene(SetupScenes::screen("InstallStepView"), mac.properties(), QSize(609, 620));
        QVERIFY2(scene.error().isEmpty(), qPrintable(scene.error()));
        QTRY_VERIFY_WITH_TIMEOUT(model.busy().isEmpty() && scene.button("Test"), 10000);
        const QStringList tools = icons(scene);
        QCOMPARE(tools.size(), 4); // the test row has no symbol yet
        QVERIFY(!scene.shows(summary));

        // Two quick presses make one test: the button is disabled while "docker" is held.
        QSignalSpy outcomes(&model, &AppModel::outcomesChanged);
        scene.click(scene.button("Test"));
        QCOMPARE(model.busy(), QSet<QString>{"docker"});
        QVERIFY(!enabled(scene, "Test"));
        QCOMPARE(spinners(scene), QStringList{"Test is running"});
        scene.click(scene.button("Test"));
        QTRY_VERIFY_WITH_TIMEOUT(model.busy().isEmpty(), 10000);
        QTest::qWait(100);
        QCOMPARE(outcomes.count(), 1);
        QVERIFY(enabled(scene, "Test"));
        QQuickItem *said = scene.shownText(summary);
        QVERIFY(said);
        QCOMPARE(said->property("color").value<QColor>(),
                 scene.eval(up ? "Theme.green(palette)" : "Theme.red(palette)").value<QColor>());
        QFETCH(QString, symbol);
        QCOMPARE(icons(scene), tools + QStringList{symbol});
    }

    // The switch shows what the model holds: a Cancel of the question puts it back.
    void installAutostart_data()
    {
        QTest::addColumn<int>("answer"); // 0 Continue, 1 Cancel
        QTest::addColumn<bool>("shown");
        QTest::newRow("Continue") << 0 << true;
        QTest::newRow("Cancel") << 1 << false;
    }
    void installAutostart()
    {
        QFETCH(int, answer);
        QFETCH(bool, shown);
        Mac mac(Kit::engineUp);
        AppModel &model = *mac.model;
        UiScene scene(SetupScenes::screen("InstallStepView"), mac.properties(), QSize(609, 620));
        QVERIFY2(scene.error().isEmpty(), qPrintable(scene.error()));
        QTRY_VERIFY_WITH_TIMEOUT(model.busy().isEmpty() && model.checks()->dockerWorks(), 10000);
        QQuickItem *toggle = scene.button("Start Colima at login");
        QVERIFY(!toggle->property("checked").toBool());
        mac.seams.alerts->holding = true;
        mac.seams.alerts->answers = {answer};
        scene.click(toggle);
        QTRY_COMPARE(mac.seams.alerts->open(), 1);
        QCOMPARE(mac.seams.alerts->asked.first().title, "Start Colima at login?");
        mac.seams.alerts->release();
        QTRY_COMPARE(toggle->property("checked").toBool(), shown);
        QTest::qWait(50);
        QCOMPARE(toggle->property("checked").toBool(), shown);
        QCOMPARE(model.settings()->autostartColima(), shown);
        if (shown)
            QTRY_VERIFY_WITH_TIMEOUT(!model.installOp()->running(), 30000);
        // The model's change alone moves it as well.
        model.settings()->setAutostartColima(!shown);
        QCOMPARE(toggle->property("checked").toBool(), !shown);
    }

    void done_data()
    {
        QTest::addColumn<QStringList>("passed"); // outcome keys
        QTest::addColumn<QStringList>("failed");
        QTest::addColumn<QStringList>("macServers"); // empty: no system test report
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QStringList>("symbols"); // the five rows
        const QString almost = "Almost there";
        const QString rule = "Success is only claimed when the Pi-hole test (step 4) and the Mac "
                             "DNS test (step 6) both passed in this session.";
        const QString done = "Pi-hole is running and this Mac uses it";
        const QString n = "Not checked", ok = "Passed", bad = "Failed";
        QTest::newRow("nothing tested") << QStringList() << QStringList() << QStringList() << almost
                                        << rule << QStringList{n, n, n, n, n};
        QTest::newRow("Pi-hole test failed")
            << QStringList{"docker"} << QStringList{"pihole"} << QStringList() << almost << rule
            << QStringList{ok, bad, n, n, n};
        QTest::newRow("only the Mac test passed")
            << QStringList{"system"} << QStringList() << QStringList{"127.0.0.1", "1.1.1.1"}
            << almost << rule << QStringList{n, n, n, ok, n};
        QTest::newRow("success with the backup server")
            << QStringList{"pihole", "system"} << QStringList{"browser"}
            << QStringList{"127.0.0.1", "1.1.1.1"} << done
            << "Primary DNS: Pi-hole, backup: 1.1.1.1" << QStringList{n, ok, n, ok, bad};
        QTest::newRow("success, Pi-hole only")
            << QStringList{"pihole", "system", "blocking", "docker"} << QStringList()
            << QStringList{"127.0.0.1"} << done << "Primary DNS: Pi-hole, no backup server"
            << QStringList{ok, ok, ok, ok, n};
    }
    void done()
    {
        QFETCH(QStringList, passed);
        QFETCH(QStringList, failed);
        QFETCH(QStringList, macServers);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        Mac mac(Kit::none);
        AppModel &model = *mac.model;
        UiScene scene(SetupScenes::screen("DoneStepView"), mac.properties(), QSize(609, 620));
        QVERIFY2(scene.error().isEmpty(), qPrintable(scene.error()));
        if (!macServers.isEmpty())
            model.dns()->setResolverReport(servers(macServers));
        for (const QString &key : passed)
            model.recordOutcome(key, true, key + QStringLiteral(" passed"));
        for (const QString &key : failed)
            model.recordOutcome(key, false, key + QStringLiteral(" failed"));

        const QStringList rows{"Docker engine", "Pi-hole container, admin page and DNS (step 4)",
                               "Blocking (step 5)", "This Mac uses Pi-hole (step 6)",
                               "Browser (step 7)"};
        const QStringList keys{"docker", "pihole", "blocking", "system", "browser"};
        QStringList expected{title, subtitle};
        for (qsizetype i = 0; i < rows.size(); ++i)
            expected << rows[i]
                     << (passed.contains(keys[i])       ? keys[i] + " passed"
                             : failed.contains(keys[i]) ? keys[i] + " failed"
                                                        : notTested);
        expected << "How to undo"
                 << "Press 'Restore my old settings' (here, in step 1 or 6, or in the main "
                    "window) to put your previous DNS servers back. 'Remove Pi-hole' in Settings "
                    "also restores them first."
                 << "This protects this Mac only, not other devices on your network.";
        QCOMPARE(shownTexts(scene), expected);
        QTEST(icons(scene), "symbols");
        // Each symbol sits level with its title, also the title long enough to have wrapped
        // while the rows were first laid out.
        auto symbols = scene.shownItems([](QQuickItem *i) { return ofType(i, "StateIcon"); });
        std::stable_sort(symbols.begin(), symbols.end(), [](QQuickItem *a, QQuickItem *b) {
            return a->mapToScene({0, 0}).y() < b->mapToScene({0, 0}).y();
        });
        for (qsizetype i = 0; i < rows.size(); ++i) {
            QQuickItem *label = scene.shownText(rows[i]);
            const double middle = label->mapToScene({0, label->height() / 2}).y();
            const double symbol = symbols[i]->mapToScene({0, symbols[i]->height() / 2}).y();
            QVERIFY2(std::abs(middle - symbol) < 1,
                     qPrintable(
                         QStringLiteral("%1: %2 against %3").arg(rows[i]).arg(symbol).arg(middle)));
        }
        QCOMPARE(
            scene.buttons(),
            (QStringList{"Open dashboard", "Go to the main window", "Restore my old settings"}));
        const bool success = title != "Almost there";
        QCOMPARE(enabled(scene, "Go to the main window"), success);
        QVERIFY(enabled(scene, "Open dashboard"));
        QVERIFY(enabled(scene, "Restore my old settings"));
        // The model refuses a restore while a change of the DNS runs.
        model.setBusy({"applydns"});
        QVERIFY(!enabled(scene, "Restore my old settings"));
        model.setBusy({});

        // Return goes on only after a success, as the button does.
        scene.focusStart();
        scene.key(Qt::Key_Return);
        QCOMPARE(model.wizard()->showWizard(), !success);
        model.wizard()->setShowWizard(true);
        scene.click(scene.button("Go to the main window"));
        QCOMPARE(model.wizard()->showWizard(), !success);
    }

    // A restore of the servers takes the Mac test back, and the screen with it.
    void doneAfterRestore()
    {
        Mac mac(Kit::none);
        AppModel &model = *mac.model;
        model.dns()->setResolverReport(servers({"127.0.0.1", "1.1.1.1"}));
        model.recordOutcome("pihole", true, "ok");
        model.recordOutcome("system", true, "ok");
        UiScene scene(SetupScenes::screen("DoneStepView"), mac.properties(), QSize(609, 620));
        QVERIFY2(scene.error().isEmpty(), qPrintable(scene.error()));
        QVERIFY(scene.shows("Pi-hole is running and this Mac uses it"));
        QVERIFY(scene.shows("Primary DNS: Pi-hole, backup: 1.1.1.1"));
        // Pi-hole only, tested again.
        model.dns()->setResolverReport(servers({"127.0.0.1"}));
        QVERIFY(scene.shows("Primary DNS: Pi-hole, no backup server"));

        // Nothing was saved, so the model says it leaves the services alone.
        mac.seams.alerts->answers = {0};
        scene.click(scene.button("Restore my old settings"));
        QTRY_COMPARE(mac.seams.alerts->asked.size(), 1);
        QCOMPARE(mac.seams.alerts->asked.first().title, restoreTitle);
        QTRY_VERIFY_WITH_TIMEOUT(model.busy().isEmpty() && model.dns()->dnsMessage(), 20000);
    }

    void donePassword()
    {
        Mac mac(Kit::none);
        AppModel &model = *mac.model;
        model.settings()->setWebPort(8085);
        UiScene scene(SetupScenes::screen("DoneStepView"), mac.properties(), QSize(609, 620));
        QVERIFY2(scene.error().isEmpty(), qPrintable(scene.error()));
        QVERIFY(!scene.shows("Admin password:"));
        QVERIFY(!scene.button("Copy"));

        const QString password = QStringLiteral("Harbor-test.1");
        model.setAdminPassword(password);
        QQuickItem *label = scene.shownText("Admin password:");
        QVERIFY(label);
        QVERIFY(scene.shows(QString(password.size(), QChar(0x2022))));
        QVERIFY(!shownTexts(scene).join('\n').contains(password));
        QVERIFY(!UiScene::accessibleName(scene.shownText(QString(password.size(), QChar(0x2022))))
                     .contains(password));
        Clipboard::setText(QStringLiteral("something else"));
        scene.click(scene.button("Copy"));
        QCOMPARE(Clipboard::text(), password);

        scene.click(scene.button("Open dashboard"));
        QCOMPARE(mac.seams.workspace->opened, QList<QUrl>{QUrl("http://127.0.0.1:8085/admin")});
    }

    // Tab reaches every control, top to bottom; every control and symbol has a name.
    void keyboardAndNames_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QStringList>("chain");
        QTest::newRow("Welcome") << "WelcomeStepView" << QStringList{"Restore my old settings"};
        QStringList checks;
        for (const int port : PortChecker::freeWebPorts(8080).mid(0, 4))
            checks << QString::number(port);
        QTest::newRow("Checks") << "ChecksStepView" << checks + QStringList{checksButton};
        QTest::newRow("Install") << "InstallStepView"
                                 << QStringList{"Install Colima and Docker",
                                                "Start Colima at login", "Test"};
        QTest::newRow("Done") << "DoneStepView"
                              << QStringList{"Open dashboard", "Go to the main window", "Copy",
                                             "Restore my old settings"};
    }
    void keyboardAndNames()
    {
        QFETCH(QString, type);
        Mac mac(Kit::brewOnly);
        fill(*mac.model);
        UiScene scene(SetupScenes::screen(type), mac.properties(), QSize(609, 620));
        QVERIFY2(scene.error().isEmpty(), qPrintable(scene.error()));
        if (type == "InstallStepView")
            QTRY_VERIFY_WITH_TIMEOUT(scene.button("Install Colima and Docker"), 10000);
        QStringList names;
        for (QQuickItem *item : scene.tabChain())
            names << UiScene::accessibleName(item);
        QTEST(names, "chain");
        const auto named = scene.shownItems([](QQuickItem *i) {
            return ofType(i, "StateIcon") || i->inherits("QQuickBusyIndicator") ||
                i->inherits("QQuickProgressBar") || UiScene::isButton(i);
        });
        QVERIFY(!named.isEmpty());
        for (QQuickItem *item : named)
            QVERIFY2(!UiScene::accessibleName(item).isEmpty(), item->metaObject()->className());
    }

    // Both appearances read well, and at the smallest window every text wraps.
    void appearance_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QPalette>("palette");
        for (const char *type :
             {"WelcomeStepView", "ChecksStepView", "InstallStepView", "DoneStepView"}) {
            QTest::addRow("%s light", type) << type << lightPalette();
            QTest::addRow("%s dark", type) << type << darkPalette();
        }
    }
    void appearance()
    {
        QFETCH(QString, type);
        QFETCH(QPalette, palette);
        Mac mac(Kit::none);
        fill(*mac.model);
        UiScene scene(SetupScenes::screen(type), mac.properties(), QSize(609, 620), palette);
        QVERIFY2(scene.error().isEmpty(), qPrintable(scene.error()));
        QTRY_VERIFY_WITH_TIMEOUT(mac.model->busy().isEmpty(), 10000);
        const auto texts = scene.shownItems(
            [](QQuickItem *i) { return UiScene::isText(i) && !UiScene::insideButton(i); });
        QVERIFY(texts.size() >= 5);
        QCOMPARE(poorContrast(texts, palette.window().color()), QStringList());
        QCOMPARE(sticksOut(scene, 609 - 20), QStringList());
    }

private:
    // Every part of every screen shown at once, with long texts.
    static void fill(AppModel &model)
    {
        const QString holder = QStringLiteral(
            "COMMAND   PID USER   FD   TYPE DEVICE SIZE/OFF NODE NAME\n"
            "python3 5151 me       3u  IPv4  27182      0t0  TCP 127.0.0.1:8080 (LISTEN)");
        model.checks()->setSystemChecks(
            {{"cpu", "Apple silicon", CheckState::ok, "This is an Apple silicon Mac."},
             {"ports", "Ports 53 and 8080", CheckState::failed,
              "At least one port is already in use. Details are below."}});
        model.checks()->setPortReports(
            {PortReport{"web", "TCP 8080 on 127.0.0.1", 8080, false, PortProbe::inUse, holder}});
        model.dns()->setDnsMessage(QStringLiteral(
            "There is nothing to restore: no saved settings and no service points at Pi-hole."));
        model.setAdminPassword(QStringLiteral("Harbor-test.1"));
        model.dns()->setResolverReport(servers({"127.0.0.1"}));
        model.recordOutcome("pihole", true,
                            "The container is healthy, the admin page answers on port 8080 and "
                            "DNS questions to 127.0.0.1 get answers.");
        model.recordOutcome("system", true,
                            "3 of 3 test lookups through the system resolver showed up in "
                            "Pi-hole's log.");
        model.recordOutcome("docker", false, "docker info failed");
    }

    QString m_noNamespace;
    QTemporaryDir m_data;
};

// A QApplication: QtTest's key and mouse events take one when Widgets is linked.
HARBORLY_TEST_MAIN(QApplication, TestSetupScreens, enterPrivateNetwork)

#include "test_setupscreens.moc"
