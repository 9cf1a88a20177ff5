// The Pi-hole and blocking screens on a real model: the password field and its checks, the start
// row's rules, a real start on the fake engine whose Colima forwards only TCP until the offered
// fix, the taken port, the blocking test's lines, the keyboard, names and both appearances.

#include "Clipboard.h"
#include "EngineRig.h"
#include "PiholeScenes.h"
#include "QmlTypes.h"
#include "RealPeers.h"
#include "Shots.h"
#include "TestMain.h"
#include "TestSeams.h"
#include "UiScene.h"
#include "commands/OperationRunner.h"
#include "model/AppModel.h"
#include "model/PiholeTests.h"
#include "model/Settings.h"
#include "model/SetupSteps.h"
#include "model/SystemChecks.h"

#include <QApplication>
#include <QHostAddress>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

#include <memory>

namespace {

const QString passwordItem = QStringLiteral("Harborly/pihole-admin-password");
const QString tooShort = QStringLiteral("Use at least 8 characters.");
const QString badSign = QStringLiteral("Use only letters, digits and - _ . @ +");
const QString notRunning = QStringLiteral("Docker is not running yet (step 3).");
const QString portTaken =
    QStringLiteral("A port that Pi-hole needs is taken. See what holds it below.");
const QString udpTitle = QStringLiteral("UDP port 53 is probably not reaching your Mac");
const QString manualFix = QStringLiteral(
    "Fix: run 'colima stop', then 'colima start --edit', change 'portForwarder: ssh' to "
    "'portForwarder: grpc', save, and run 'colima start'. Then press Test again.");
const QString fixButton = QStringLiteral("Restart Colima with UDP forwarding for me");
const QString oldColima = QStringLiteral("This Colima version does not show a --port-forwarder "
                                         "option, so use the manual steps above.");
const QString noneBlocked =
    QStringLiteral("None of the test domains was blocked. The block lists are downloaded on the "
                   "first start, which takes about a minute. Press Test again soon.");

// Types `text` into the window's focused item, one key per character.
void type(QQuickWindow *window, const QString &text)
{
    for (const QChar c : text) {
        const Qt::Key code = c.unicode() < 128 ? Qt::Key(c.toUpper().unicode()) : Qt::Key_unknown;
        QTest::sendKeyEvent(QTest::Click, window, code, QString(c), Qt::NoModifier);
    }
}

QVariantMap with(AppModel &model) { return {{"model", QVariant::fromValue(&model)}}; }

// The shown item whose text is `text`, found without letting events run first.
QQuickItem *showingNow(QQuickItem *item, const QString &text)
{
    if (!item->isVisible() || item->opacity() <= 0)
        return nullptr;
    if ((UiScene::isText(item) || UiScene::isButton(item)) &&
        item->property("text").toString() == text && UiScene::shown(item))
        return item;
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *found = showingNow(child, text))
            return found;
    return nullptr;
}
QQuickItem *showingNow(const UiScene &scene, const QString &text)
{
    return showingNow(scene.root(), text);
}

// Shown labels without a text: an empty line where the screen should show nothing.
int emptyLines(const UiScene &scene)
{
    return int(scene
                   .shownItems([](QQuickItem *i) {
                       return i->inherits("QQuickText") && !UiScene::insideButton(i) &&
                           i->property("text").toString().isEmpty();
                   })
                   .size());
}

bool sameColour(const QVariant &a, const QVariant &b)
{
    return a.value<QColor>().name(QColor::HexArgb) == b.value<QColor>().name(QColor::HexArgb);
}

QQuickItem *passwordField(const UiScene &scene)
{
    const auto fields =
        scene.shownItems([](QQuickItem *i) { return i->inherits("QQuickTextField"); });
    return fields.isEmpty() ? nullptr : fields.first();
}

bool ofType(const QQuickItem *item, const char *type)
{
    return QString::fromLatin1(item->metaObject()->className())
        .startsWith(QLatin1String(type) + QLatin1Char('_'));
}

// Each shown check row as it reads: its symbol's name, its title, its detail, top to bottom.
QStringList rowsShown(const UiScene &scene)
{
    QStringList rows;
    for (QQuickItem *row :
         scene.shownItems([](QQuickItem *i) { return ofType(i, "CheckRowView"); })) {
        QString state, title, detail;
        for (QQuickItem *i : row->findChildren<QQuickItem *>()) {
            if (!UiScene::shown(i))
                continue;
            if (ofType(i, "StateIcon"))
                state = UiScene::accessibleName(i);
            else if (i->inherits("QQuickText"))
                title = i->property("text").toString();
            else if (i->inherits("QQuickTextEdit"))
                detail = i->property("text").toString();
        }
        rows << QStringLiteral("%1 | %2 | %3").arg(state, title, detail);
    }
    return rows;
}

// A step that runs the fake `job` until the test ends it.
CommandStep waitingStep(TestSeams &seams)
{
    seams.fake.addScript(QStringLiteral("/usr/local/bin/job"), QStringLiteral("exec sleep 30"));
    CommandStep step;
    step.label = QStringLiteral("colima stop");
    step.exe = seams.fake.path(QStringLiteral("/usr/local/bin/job"));
    return step;
}

bool waitIdle(OperationRunner *runner)
{
    return QTest::qWaitFor([&] { return !runner->running(); }, 10000);
}

BlockingTestResult blockingResult(std::optional<QString> domain, QString kind, QString answer,
                                  std::optional<qint64> queries, std::optional<qint64> blocked,
                                  QString note)
{
    BlockingTestResult r;
    r.blockedDomain = std::move(domain);
    r.blockedKind = std::move(kind);
    r.allowedAnswer = std::move(answer);
    r.queries = queries;
    r.blockedToday = blocked;
    r.note = std::move(note);
    return r;
}

} // namespace

Q_DECLARE_METATYPE(BlockingTestResult)

class TestPiholeScreens : public QObject {
    Q_OBJECT

public:
    explicit TestPiholeScreens(QString noNamespace)
        : m_noNamespace(std::move(noNamespace))
    { }

private slots:
    void initTestCase()
    {
        registerQmlTypes();
        QGuiApplication::setPalette(lightPalette());
        QVERIFY(FakeEngine::adoptOrphans());
    }

    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".?"))); }

    // What the field holds when the screen comes into view, and what Copy takes along.
    void passwordOnVisit_data()
    {
        QTest::addColumn<QString>("stored"); // in the keychain, read slowly; empty: none
        QTest::addColumn<QString>("typed"); // in the field before the visit
        QTest::addColumn<QString>("expected"); // empty: 16 generated characters

        QTest::newRow("first visit") << ""
                                     << ""
                                     << "";
        QTest::newRow("password in use") << "Harbor-in.use1"
                                         << ""
                                         << "Harbor-in.use1";
        QTest::newRow("typed before") << "Harbor-in.use1"
                                      << "my-own.pass"
                                      << "my-own.pass";
    }
    void passwordOnVisit()
    {
        QFETCH(QString, stored);
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        TestSeams seams;
        seams.secrets->delay = std::chrono::milliseconds(300);
        if (!stored.isEmpty())
            seams.secrets->items.insert(passwordItem, stored.toUtf8());
        AppModel model;
        model.setup()->setPasswordInput(typed);
        Clipboard::setText(QStringLiteral("something else"));
        UiScene scene(PiholeScenes::piholeScreen(), with(model));
        QVERIFY2(scene.error().isEmpty(), qPrintable(scene.error()));
        QQuickItem *field = passwordField(scene);
        QVERIFY(field);
        QTRY_VERIFY(!field->property("text").toString().isEmpty());
        waitTask(model.ready()); // the keychain has answered: nothing changes any more
        const QString shown = field->property("text").toString();
        if (expected.isEmpty()) {
            QCOMPARE(shown.size(), SetupArea::passwordLength);
            QCOMPARE(model.setup()->passwordProblem(shown), QString());
        } else {
            QCOMPARE(shown, expected);
        }
        QCOMPARE(model.setup()->passwordInput(), shown);
        // Masked, one bullet per character; no problem line.
        QCOMPARE(field->property("displayText").toString(), QString(shown.size(), u'\u2022'));
        QCOMPARE(UiScene::accessibleName(field), QStringLiteral("Admin password"));
        QVERIFY(!scene.shows(tooShort) && !scene.shows(badSign));

        scene.click(scene.button(QStringLiteral("Copy")));
        QCOMPARE(Clipboard::text(), shown);
        // Copy with an empty field empties the clipboard.
        model.setup()->setPasswordInput(QString());
        scene.click(scene.button(QStringLiteral("Copy")));
        QCOMPARE(Clipboard::text(), QString());
    }

    // Generate replaces what was typed; a visit after a removal generates a new password.
    void generateAndRevisit()
    {
        TestSeams seams;
        AppModel model;
        UiScene scene(PiholeScenes::piholeScreen(), with(model));
        QVERIFY2(scene.error().isEmpty(), qPrintable(scene.error()));
        QTRY_COMPARE(model.setup()->passwordInput().size(), SetupArea::passwordLength);
        const QString first = model.setup()->passwordInput();
        QQuickItem *field = passwordField(scene);
        scene.click(field);
        type(scene.window(), QStringLiteral(" x"));
        QCOMPARE(model.setup()->passwordInput(), first + QStringLiteral(" x"));
        QVERIFY(scene.shows(badSign));

        scene.click(scene.button(QStringLiteral("Generate")));
        const QString generated = model.setup()->passwordInput();
        QCOMPARE(generated.size(), SetupArea::passwordLength);
        QVERIFY(generated != first);
        QCOMPARE(field->property("text").toString(), generated);
        QVERIFY(!scene.shows(badSign));

        // A removal empties both passwords; the next visit starts with a fresh one.
        model.setAdminPassword(generated);
        model.setup()->setPasswordInput(QString());
        scene.root()->setProperty("shown", false);
        scene.root()->setProperty("shown", true);
        QTRY_COMPARE(passwordField(scene)->property("text").toString(), generated);
        model.setAdminPassword(QString());
        model.setup()->setPasswordInput(QString());
        scene.root()->setProperty("shown", false);
        scene.root()->setProperty("shown", true);
        QTRY_COMPARE(model.setup()->passwordInput().size(), SetupArea::passwordLength);
        QVERIFY(model.setup()->passwordInput() != generated);
    }

    // The problem line follows the typing; it never disables the start.
    void passwordProblems_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("line"); // empty: none
        QTest::newRow("three letters") << "abc" << tooShort;
        QTest::newRow("seven with a blank") << "abc def" << tooShort;
        QTest::newRow("eight with a blank") << "abcd efg" << badSign;
        QTest::newRow("an umlaut") << "Hafenmeister\u00e4" << badSign;
        QTest::newRow("all five signs") << "a-b_c.d@e+f"
                                        << "";
        QTest::newRow("cleared") << ""
                                 << "";
    }
    void passwordProblems()
    {
        QFETCH(QString, typed);
        QFETCH(QString, line);
        TestSeams seams;
        AppModel model;
        model.checks()->setDockerWorks(true);
        model.setup()->setPasswordInput(QStringLiteral("x"));
        UiScene scene(PiholeScenes::piholeScreen(), with(model));
        QVERIFY2(scene.error().isEmpty(), qPrintable(scene.error()));
        QQuickItem *field = passwordField(scene);
        scene.click(field);
        scene.key(Qt::Key_Backspace);
        QCOMPARE(model.setup()->passwordInput(), QString());
        type(scene.window(), typed);
        QCOMPARE(model.setup()->passwordInput(), typed);
        for (const QString &text : {tooShort, badSign})
            QCOMPARE(scene.shows(text), text == line);
        if (!line.isEmpty()) {
            QQuickItem *shown = scene.shownText(line);
            QVERIFY(sameColour(shown->property("color"),
                               scene.eval(QStringLiteral("Theme.orange(palette)"))));
            QVERIFY(!shown->property("font").value<QFont>().bold());
        }
        QVERIFY(scene.button(QStringLiteral("Start Pi-hole"))->isEnabled());
    }

    // When the start and the UDP fix may be pressed, and what the help box offers.
    void startRow_data()
    {
        QTest::addColumn<bool>("docker");
        QTest::addColumn<bool>("running"); // startOp runs a sequence
        QTest::addColumn<bool>("udp");
        QTest::addColumn<bool>("grpc");
        QTest::addColumn<bool>("startEnabled");
        QTest::addColumn<QStringList>("buttons");

        const QStringList plain{"Generate", "Copy", "Start Pi-hole", "Test"};
        QTest::newRow("Docker down") << false << false << false << false << false << plain;
        QTest::newRow("Docker up") << true << false << false << false << true << plain;
        QTest::newRow("a start runs")
            << true << true << false << false << false
            << QStringList{"Generate", "Copy", "Start Pi-hole", "Cancel", "Live log", "Test"};
        QTest::newRow("UDP problem")
            << true << false << true << true << true << plain + QStringList{fixButton};
        QTest::newRow("UDP problem, the fix runs")
            << true << true << true << true << false
            << QStringList{"Generate", "Copy", "Start Pi-hole", "Cancel",
                           "Live log", "Test", fixButton};
        QTest::newRow("UDP problem, old Colima") << true << false << true << false << true << plain;
    }
    void startRow()
    {
        QFETCH(bool, docker);
        QFETCH(bool, running);
        QFETCH(bool, udp);
        QFETCH(bool, grpc);
        QFETCH(bool, startEnabled);
        QFETCH(QStringList, buttons);
        TestSeams seams;
        AppModel model;
        model.checks()->setDockerWorks(docker);
        model.tests()->setUdpProblem(udp);
        model.tests()->setGrpcFlagSupported(grpc);
        UiScene scene(PiholeScenes::piholeScreen(), with(model), QSize(screenWidth, 620));
        QVERIFY2(scene.error().isEmpty(), qPrintable(scene.error()));
        if (running)
            model.startOp()->start(QStringLiteral("Restarting Colima"), {waitingStep(seams)});
        QCOMPARE(scene.buttons(), buttons);
        QCOMPARE(scene.button(QStringLiteral("Start Pi-hole"))->isEnabled(), startEnabled);
        QCOMPARE(scene.shows(notRunning), !docker);
        QCOMPARE(emptyLines(scene), 0);
        if (!docker)
            QVERIFY(sameColour(scene.shownText(notRunning)->property("color"),
                               scene.eval(QStringLiteral("Theme.secondary(palette)"))));
        QCOMPARE(scene.shows(udpTitle), udp);
        QCOMPARE(scene.shows(manualFix), udp);
        QCOMPARE(scene.shows(oldColima), udp && !grpc);
        if (udp && grpc)
            QCOMPARE(scene.button(fixButton)->isEnabled(), !running);
        // Return in the field never starts Pi-hole, enabled start button or not: only the
        // button does.
        QSignalSpy messages(model.setup(), &SetupArea::startMessageChanged);
        scene.click(passwordField(scene));
        model.setup()->setPasswordInput(QStringLiteral("abc"));
        QVERIFY(QTest::qWaitForWindowActive(scene.window()));
        scene.key(Qt::Key_Return);
        QCOMPARE(messages.count(), 0);
        if (startEnabled) {
            scene.click(scene.button(QStringLiteral("Start Pi-hole")));
            QCOMPARE(messages.count(), 1);
        }
        if (running) {
            model.startOp()->cancel();
            QVERIFY(waitIdle(model.startOp()));
        }
    }

    // Start from the screen on a Mac whose Colima forwards only TCP: the start's log, the tests
    // that follow by themselves, the help box and its fix, then a passing test.
    void startAndFixUdp()
    {
        if (!m_noNamespace.isEmpty())
            QSKIP(qPrintable(m_noNamespace));
        EngineRig rig;
        useClock(0.0001);
        rig.engine->update([](FakeEngineState &s) {
            s.scenario.tcpOnlyForwarding = true;
            s.scenario.timeScale = 0.05;
        });
        AppModel &model = rig.start();
        useClock(20);
        UiScene scene(PiholeScenes::piholeScreen(), with(model), QSize(screenWidth, 620));
        QVERIFY2(scene.error().isEmpty(), qPrintable(scene.error()));
        QTRY_VERIFY(model.checks()->dockerWorks());
        QTRY_COMPARE(model.setup()->passwordInput().size(), SetupArea::passwordLength);
        const QString password = model.setup()->passwordInput();
        QVERIFY(!scene.shows(notRunning));

        // Return in the field starts nothing; the button starts Pi-hole.
        scene.click(passwordField(scene));
        QVERIFY(QTest::qWaitForWindowActive(scene.window()));
        scene.key(Qt::Key_Return);
        QVERIFY(model.startOp()->title().isEmpty());
        scene.click(scene.button(QStringLiteral("Start Pi-hole")));
        QTRY_VERIFY(showingNow(scene, QStringLiteral("Starting Pi-hole")));
        QTRY_VERIFY(!model.startOp()->running() || showingNow(scene, QStringLiteral("Live log")));
        QTRY_VERIFY_WITH_TIMEOUT(!model.startOp()->running(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(model.outcomes().contains("pihole") && model.busy().isEmpty(),
                                 30000);
        QCOMPARE(model.setup()->startMessage(), std::nullopt);
        QVERIFY(scene.shows(QStringLiteral("Finished.")));
        QVERIFY(!model.startOp()->lines().join('\n').contains(password));
        QCOMPARE(rowsShown(scene),
                 QStringList({"Passed | Container running and healthy | Running and healthy.",
                              "Passed | Admin page answers on 127.0.0.1:8080 | "
                              "http://127.0.0.1:8080/admin answered.",
                              "Failed | dig @127.0.0.1 example.com returns an answer | No answer "
                              "over UDP, but TCP works. UDP port 53 is probably not reaching the "
                              "Mac."}));
        QVERIFY(scene.shows(udpTitle) && scene.shows(manualFix));
        QVERIFY(!scene.shows(oldColima));

        // The fix asks first; Cancel starts nothing.
        rig.seams.alerts->answers = {1, 0};
        scene.click(scene.button(fixButton));
        QTRY_COMPARE(rig.seams.alerts->asked.size(), 1);
        QCOMPARE(rig.seams.alerts->asked.first().title,
                 QStringLiteral("Restart Colima with UDP forwarding?"));
        QTest::qWait(50);
        QCOMPARE(model.startOp()->title(), QStringLiteral("Starting Pi-hole"));
        scene.click(scene.button(fixButton));
        QTRY_COMPARE(rig.seams.alerts->asked.size(), 2);
        QTRY_VERIFY(showingNow(scene, QStringLiteral("Restarting Colima")));
        QVERIFY(!scene.button(QStringLiteral("Start Pi-hole"))->isEnabled());
        QSignalSpy outcomes(&model, &AppModel::outcomesChanged);
        QTRY_VERIFY_WITH_TIMEOUT(outcomes.count() == 1 && model.busy().isEmpty(), 30000);
        QTRY_VERIFY(!scene.shows(udpTitle));
        const QStringList passing{
            "Passed | Container running and healthy | Running and healthy.",
            "Passed | Admin page answers on 127.0.0.1:8080 | http://127.0.0.1:8080/admin "
            "answered.",
            "Passed | dig @127.0.0.1 example.com returns an answer | Answer: 93.184.215.14"};
        QCOMPARE(rowsShown(scene), passing);
        QVERIFY(scene.button(QStringLiteral("Start Pi-hole"))->isEnabled());

        // Test once more: the button waits while the test runs, then the rows are back.
        scene.click(scene.button(QStringLiteral("Test")));
        QVERIFY(model.busy().contains("pihole"));
        QVERIFY(!scene.button(QStringLiteral("Test"))->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(model.busy().isEmpty(), 20000);
        QCOMPARE(rowsShown(scene), passing);
        QCOMPARE(outcomes.count(), 2);
    }

    // A start that fails in its steps says why in the box, and no test follows.
    void failedStart()
    {
        if (!m_noNamespace.isEmpty())
            QSKIP(qPrintable(m_noNamespace));
        EngineRig rig;
        rig.engine->update([](FakeEngineState &s) { s.scenario.unknownTags = {EngineRig::tag}; });
        AppModel &model = rig.start();
        // A port of its own: the last test's admin page may still linger in TIME_WAIT.
        model.settings()->setWebPort(8086);
        UiScene scene(PiholeScenes::piholeScreen(), with(model), QSize(screenWidth, 620));
        QVERIFY2(scene.error().isEmpty(), qPrintable(scene.error()));
        QTRY_COMPARE(model.setup()->passwordInput().size(), SetupArea::passwordLength);
        scene.click(scene.button(QStringLiteral("Start Pi-hole")));
        const QString why = QStringLiteral("That Pi-hole version does not exist on Docker Hub.");
        QTRY_VERIFY_WITH_TIMEOUT(scene.shows(why), 20000);
        QVERIFY(sameColour(scene.shownText(why)->property("color"),
                           scene.eval(QStringLiteral("Theme.red(palette)"))));
        QVERIFY(scene.shows(QStringLiteral("Show details")));
        QVERIFY(scene.button(QStringLiteral("Start Pi-hole"))->isEnabled());
        QTest::qWait(300);
        QCOMPARE(rowsShown(scene), QStringList());
        QVERIFY(!model.outcomes().contains("pihole"));
    }

    // The screen's Test does not wait for a container that is still starting: it says so at once.
    void testDoesNotWait()
    {
        if (!m_noNamespace.isEmpty())
            QSKIP(qPrintable(m_noNamespace));
        TestSeams seams;
        seams.fake.addScript(QStringLiteral("/opt/homebrew/bin/docker"),
                             QStringLiteral("case \"$1\" in\n"
                                            "  info) echo 27.3.1 ;;\n"
                                            "  inspect) echo 'running|starting' ;;\n"
                                            "esac\n"));
        AppModel model;
        waitTask(model.ready());
        UiScene scene(PiholeScenes::piholeScreen(), with(model), QSize(screenWidth, 620));
        QVERIFY2(scene.error().isEmpty(), qPrintable(scene.error()));
        scene.click(scene.button(QStringLiteral("Test")));
        QTRY_VERIFY_WITH_TIMEOUT(model.busy().isEmpty(), 8000);
        QCOMPARE(rowsShown(scene).value(0),
                 QStringLiteral("Failed | Container running and healthy | Running, but its health "
                                "is 'starting'. It may still be starting; wait a minute and press "
                                "Test."));
    }

    // A port held by another program: the start's sentence in red, above the panel that names it.
    void portTakenOnStart()
    {
        if (!m_noNamespace.isEmpty())
            QSKIP(qPrintable(m_noNamespace));
        EngineRig rig;
        linkRealTool(rig.seams.fake, "/usr/sbin/lsof", "/usr/bin/lsof");
        QTcpServer holder;
        QVERIFY(holder.listen(QHostAddress::LocalHost, 8080));
        AppModel &model = rig.start();
        UiScene scene(PiholeScenes::piholeScreen(), with(model), QSize(screenWidth, 620));
        QVERIFY2(scene.error().isEmpty(), qPrintable(scene.error()));
        QTRY_COMPARE(model.setup()->passwordInput().size(), SetupArea::passwordLength);
        scene.click(scene.button(QStringLiteral("Start Pi-hole")));
        QTRY_VERIFY(scene.shows(portTaken));
        QQuickItem *message = scene.shownText(portTaken);
        QVERIFY(sameColour(message->property("color"),
                           scene.eval(QStringLiteral("Theme.red(palette)"))));
        QQuickItem *heading = scene.shownText(QStringLiteral("A port is already taken"));
        QVERIFY(heading);
        QVERIFY(scene.shows(QStringLiteral("TCP 8080 on 127.0.0.1 is in use by:")));
        QVERIFY(heading->mapToScene({0, 0}).y() > message->mapToScene({0, message->height()}).y());
        QVERIFY(!model.startOp()->running() && model.startOp()->lines().isEmpty());

        // The panel's first offer moves the admin page; the checks run again and the next start
        // goes ahead.
        QQuickItem *offer = scene.button(QStringLiteral("8081"));
        QVERIFY(offer);
        scene.click(offer);
        QCOMPARE(model.settings()->webPort(), 8081);
        QTRY_VERIFY_WITH_TIMEOUT(model.busy().isEmpty() &&
                                     !scene.shows(QStringLiteral("A port is already taken")),
                                 20000);
        scene.click(scene.button(QStringLiteral("Start Pi-hole")));
        QTRY_VERIFY_WITH_TIMEOUT(model.outcomes().contains("pihole") && model.busy().isEmpty(),
                                 30000);
        QVERIFY(!scene.shows(portTaken));
        QVERIFY(model.outcomes().value("pihole").passed);
        QVERIFY(scene.shows(QStringLiteral("http://127.0.0.1:8081/admin answered.")));
    }

    // The lines of a blocking result, and the note under them only when there is one.
    void blockingLines_data()
    {
        QTest::addColumn<BlockingTestResult>("result");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("note");

        const QString nx = "NXDOMAIN (the name does not exist)";
        const QString nowhere = "answered 0.0.0.0 (nowhere)";
        const QString statsFailed = "Could not read the statistics: Pi-hole did not answer on "
                                    "127.0.0.1.";
        QTest::newRow("blocked by NXDOMAIN, counted")
            << blockingResult("doubleclick.net", nx, "93.184.215.14", 1234, 56, "")
            << QStringList{"Passed | Blocked: doubleclick.net | Pi-hole " + nx + ".",
                           "Passed | Allowed: example.com | Answer: 93.184.215.14",
                           "Passed | From Pi-hole's API | Queries today: 1234. Blocked today: 56."}
            << "";
        QTest::newRow("blocked by 0.0.0.0, two addresses, large counts")
            << blockingResult("google-analytics.com", nowhere, "93.184.215.14, 96.7.128.175",
                              12345678, 0, "")
            << QStringList{"Passed | Blocked: google-analytics.com | Pi-hole " + nowhere + ".",
                           "Passed | Allowed: example.com | Answer: 93.184.215.14, 96.7.128.175",
                           "Passed | From Pi-hole's API | Queries today: 12345678. Blocked today: "
                           "0."}
            << "";
        QTest::newRow("none blocked")
            << blockingResult(std::nullopt, "", "93.184.215.14", 20, 0, noneBlocked)
            << QStringList{"Failed | Nothing was blocked | No test tracker domain was blocked yet.",
                           "Passed | Allowed: example.com | Answer: 93.184.215.14",
                           "Passed | From Pi-hole's API | Queries today: 20. Blocked today: 0."}
            << noneBlocked;
        QTest::newRow("Pi-hole silent")
            << blockingResult(std::nullopt, "", "no answer (timeout)", std::nullopt, std::nullopt,
                              statsFailed + " " + noneBlocked)
            << QStringList{"Failed | Nothing was blocked | No test tracker domain was blocked yet.",
                           "Failed | Allowed: example.com | Answer: no answer (timeout)"}
            << statsFailed + " " + noneBlocked;
        QTest::newRow("blocked, normal name refused, statistics failed")
            << blockingResult("doubleclick.net", nx, "no answer (SERVFAIL)", std::nullopt,
                              std::nullopt, statsFailed)
            << QStringList{"Passed | Blocked: doubleclick.net | Pi-hole " + nx + ".",
                           "Failed | Allowed: example.com | Answer: no answer (SERVFAIL)"}
            << statsFailed;
    }
    void blockingLines()
    {
        QFETCH(BlockingTestResult, result);
        QFETCH(QStringList, rows);
        QFETCH(QString, note);
        TestSeams seams;
        AppModel model;
        UiScene scene(PiholeScenes::blockingScreen(), with(model), QSize(screenWidth, 420));
        QVERIFY2(scene.error().isEmpty(), qPrintable(scene.error()));
        // Before the first test: the subtitle and the button, nothing else.
        const auto texts = [&] {
            return scene.shownItems(
                [](QQuickItem *i) { return UiScene::isText(i) && !UiScene::insideButton(i); });
        };
        QCOMPARE(texts().size(), 2);
        QCOMPARE(scene.buttons(), QStringList{"Test"});
        QCOMPARE(emptyLines(scene), 0);

        model.tests()->setBlockingTest(result);
        QCOMPARE(rowsShown(scene), rows);
        QCOMPARE(texts().size(), 2 + 2 * rows.size() + (note.isEmpty() ? 0 : 1));
        if (!note.isEmpty()) {
            QQuickItem *shown = scene.shownText(note);
            QVERIFY(shown);
            QVERIFY(sameColour(shown->property("color"),
                               scene.eval(QStringLiteral("Theme.secondary(palette)"))));
        }
        QCOMPARE(sticksOut(scene, screenWidth - 20), QStringList());
    }

    // The test from the screen: the old lines stay while it runs, then the new ones come at once.
    void blockingRun_data()
    {
        QTest::addColumn<bool>("setUp"); // a running Pi-hole; else no container at all
        QTest::newRow("Pi-hole runs") << true;
        QTest::newRow("no Pi-hole") << false;
    }
    void blockingRun()
    {
        if (!m_noNamespace.isEmpty())
            QSKIP(qPrintable(m_noNamespace));
        QFETCH(bool, setUp);
        EngineRig rig;
        if (setUp)
            QVERIFY(rig.setUp());
        AppModel &model = rig.start();
        const QString before = QStringLiteral("Blocked: googlesyndication.com");
        model.tests()->setBlockingTest(
            blockingResult(before.mid(9), QStringLiteral("answered 0.0.0.0 (nowhere)"),
                           QStringLiteral("192.0.2.1"), 1, 1, QString()));
        UiScene scene(PiholeScenes::blockingScreen(), with(model), QSize(screenWidth, 420));
        QVERIFY2(scene.error().isEmpty(), qPrintable(scene.error()));
        QVERIFY(scene.shows(before));

        // Test runs from its button, never from Return.
        scene.focusStart();
        QVERIFY(QTest::qWaitForWindowActive(scene.window()));
        scene.key(Qt::Key_Return);
        QVERIFY(model.busy().isEmpty());
        scene.click(showingNow(scene, QStringLiteral("Test")));
        QVERIFY(model.busy().contains("blocking"));
        QQuickItem *button = showingNow(scene, QStringLiteral("Test"));
        QVERIFY(button && !button->isEnabled());
        QVERIFY(showingNow(scene, before));
        QTRY_VERIFY_WITH_TIMEOUT(model.busy().isEmpty(), 30000);
        QVERIFY(button->isEnabled());
        QVERIFY(!scene.shows(before));

        const QStringList rows = rowsShown(scene);
        if (setUp) {
            QCOMPARE(rows.size(), 3);
            QCOMPARE(rows.at(0),
                     "Passed | Blocked: doubleclick.net | Pi-hole answered 0.0.0.0 "
                     "(nowhere).");
            QCOMPARE(rows.at(1), "Passed | Allowed: example.com | Answer: 93.184.215.14");
            QVERIFY2(QRegularExpression(QStringLiteral("^Passed \\| From Pi-hole's API \\| "
                                                       "Queries today: [1-9][0-9]*\\. Blocked "
                                                       "today: [1-9][0-9]*\\.$"))
                         .match(rows.at(2))
                         .hasMatch(),
                     qPrintable(rows.at(2)));
            QVERIFY(model.outcomes().value("blocking").passed);
        } else {
            QCOMPARE(rows.size(), 2);
            QCOMPARE(rows.at(0),
                     "Failed | Nothing was blocked | No test tracker domain was blocked yet.");
            QVERIFY2(rows.at(1).startsWith("Failed | Allowed: example.com | Answer: no answer ("),
                     qPrintable(rows.at(1)));
            const QString note = model.tests()->blockingTest()->note;
            QVERIFY(note.startsWith("Could not read the statistics: ") &&
                    note.endsWith(noneBlocked));
            QVERIFY(scene.shows(note));
        }
    }

    // Tab reaches every control, top to bottom; every control and symbol has a name.
    void keyboardAndNames()
    {
        TestSeams seams;
        AppModel model;
        model.checks()->setDockerWorks(true);
        model.tests()->setUdpProblem(true);
        model.tests()->setGrpcFlagSupported(true);
        model.tests()->setPiholeChecks(
            {{"container", "Container running and healthy", CheckState::ok, "Running and healthy."},
             {"web", "Admin page answers on 127.0.0.1:8080", CheckState::running, "Waiting..."},
             {"dig", "dig @127.0.0.1 example.com returns an answer", CheckState::failed,
              "No answer over UDP (or TCP)."}});
        model.setBusy({QStringLiteral("blocking")});
        UiScene scene(PiholeScenes::piholeScreen(), with(model), QSize(screenWidth, 620));
        QVERIFY2(scene.error().isEmpty(), qPrintable(scene.error()));
        QStringList names;
        for (QQuickItem *item : scene.tabChain())
            names << UiScene::accessibleName(item);
        QCOMPARE(names,
                 QStringList(
                     {"Admin password", "Generate", "Copy", "Start Pi-hole", "Test", fixButton}));
        const auto symbols = scene.shownItems([](QQuickItem *i) {
            return ofType(i, "StateIcon") || i->inherits("QQuickBusyIndicator") ||
                UiScene::isButton(i) || i->inherits("QQuickTextField");
        });
        QVERIFY(symbols.size() >= 9);
        for (QQuickItem *item : symbols)
            QVERIFY2(!UiScene::accessibleName(item).isEmpty(), item->metaObject()->className());

        UiScene blocking(PiholeScenes::blockingScreen(), with(model));
        QVERIFY2(blocking.error().isEmpty(), qPrintable(blocking.error()));
        QCOMPARE(blocking.tabChain(), QList<QQuickItem *>()); // busy: nothing to press
        model.setBusy({});
        QCOMPARE(blocking.tabChain(), QList<QQuickItem *>{blocking.button("Test")});
    }

    // In both appearances every text reads on what lies under it, and at the smallest window
    // nothing reaches past the frame's padding.
    void appearance_data()
    {
        QTest::addColumn<QPalette>("palette");
        QTest::newRow("light") << lightPalette();
        QTest::newRow("dark") << darkPalette();
    }
    void appearance()
    {
        QFETCH(QPalette, palette);
        TestSeams seams;
        AppModel model;
        model.setup()->setPasswordInput(QStringLiteral("abc"));
        model.setup()->setStartMessage(portTaken);
        model.tests()->setUdpProblem(true);
        model.tests()->setPiholeChecks(
            {{"dig", "dig @127.0.0.1 example.com returns an answer", CheckState::failed,
              "No answer over UDP (or TCP). UDP port 53 is probably not reaching the Mac, or "
              "Pi-hole is still starting."}});
        model.tests()->setBlockingTest(
            blockingResult(std::nullopt, "", "no answer (timeout)", std::nullopt, std::nullopt,
                           "Could not read the statistics: Pi-hole did not "
                           "answer on 127.0.0.1. " +
                               noneBlocked));
        for (const QString &qml : {PiholeScenes::piholeScreen(), PiholeScenes::blockingScreen()}) {
            UiScene scene(qml, with(model), QSize(screenWidth, 900), palette);
            QVERIFY2(scene.error().isEmpty(), qPrintable(scene.error()));
            const auto texts = scene.shownItems(
                [](QQuickItem *i) { return UiScene::isText(i) && !UiScene::insideButton(i); });
            QVERIFY(texts.size() >= 6);
            QCOMPARE(poorContrast(texts, palette.window().color()), QStringList());
            QCOMPARE(sticksOut(scene, screenWidth - 20), QStringList());
        }
        waitTask(model.ready()); // its first probes end before the test does
    }

    // The subtitle names the Mac's zone as the system gives it and the pinned version.
    void subtitle()
    {
        TestSeams seams;
        Seams s = Seams::current();
        s.facts = std::make_shared<FixedFacts>(QVersionNumber(14, 5), true,
                                               QStringLiteral("America/Argentina/Buenos_Aires"));
        Seams::install(s);
        AppModel model;
        model.settings()->setPinnedTag(QStringLiteral("2025.11.1"));
        UiScene scene(PiholeScenes::piholeScreen(), with(model), QSize(screenWidth, 420));
        QVERIFY2(scene.error().isEmpty(), qPrintable(scene.error()));
        QVERIFY(scene.shows(QStringLiteral("Start Pi-hole")));
        QVERIFY(scene.shows(
            QStringLiteral("Choose an admin password for Pi-hole's web page. It is kept in your "
                           "Keychain. Time zone: America/Argentina/Buenos_Aires. Pinned Pi-hole "
                           "version: 2025.11.1.")));
    }

private:
    QString m_noNamespace;
};

// A QApplication: QtTest's key and mouse events take one when Widgets is linked.
HARBORLY_TEST_MAIN(QApplication, TestPiholeScreens, enterPrivateNetwork)

#include "test_piholescreens.moc"
