#include "QmlTypes.h"
#include "ScriptAlerts.h"
#include "ScriptRunner.h"
#include "ScriptScenes.h"
#include "TaskWait.h"
#include "TestMain.h"
#include "UiScene.h"
#include "platform/RealSeams.h"

#include <QMessageBox>
#include <QtTest>

namespace {

// Asks through the script's alerts as an operation of the model would.
class Asker : public QObject {
    Q_OBJECT
    Q_PROPERTY(int answer MEMBER m_answer)
    Q_PROPERTY(QString chosen MEMBER m_chosen)
public:
    ScriptAlerts *alerts = nullptr;

    Q_INVOKABLE void ask() { [[maybe_unused]] QCoro::Task<> asking = askAlert(); }
    Q_INVOKABLE void pick() { [[maybe_unused]] QCoro::Task<> asking = askPanel(); }

private:
    QCoro::Task<> askAlert()
    {
        AlertRequest request;
        request.title = QStringLiteral("Remove Pi-hole?");
        request.informativeText = QStringLiteral("Your DNS goes back first.");
        request.style = AlertRequest::Style::warning;
        request.buttons = QStringList{QStringLiteral("Remove"), QStringLiteral("Cancel")};
        // An alert still open when the row ends is answered after the asker has gone.
        QPointer<Asker> self(this);
        const int answer = co_await alerts->ask(request);
        if (self)
            self->m_answer = answer;
    }
    QCoro::Task<> askPanel()
    {
        FilePanelRequest request;
        request.title = QStringLiteral("Restore a backup");
        QPointer<Asker> self(this);
        const auto chosen = co_await alerts->openPanel(request);
        if (self)
            self->m_chosen = chosen.value_or(QStringLiteral("cancelled"));
    }

    int m_answer = -2;
    QString m_chosen;
};

// A script run against one scene, with its shots and a file to choose beside it.
struct Run {
    explicit Run(const QString &script)
    {
        QFile file(folder.filePath(QStringLiteral("test.txt")));
        file.open(QIODevice::WriteOnly);
        file.write(script.toUtf8());
        file.close();
        QFile zip(folder.filePath(QStringLiteral("backup.zip")));
        zip.open(QIODevice::WriteOnly);
        zip.write("PK");
    }

    int status(ScriptWorld world)
    {
        ScriptRunner runner(std::move(world), folder.filePath(QStringLiteral("test.txt")), shots());
        if (!runner.load()) {
            report = runner.error();
            return 2;
        }
        const int result = waitTask(runner.run(), std::chrono::milliseconds(15000));
        report = runner.report();
        return result;
    }

    QString shots() const { return folder.filePath(QStringLiteral("shots")); }

    QTemporaryDir folder;
    QString report;
};

// Thirty seconds of the application's time pass in one real second.
std::shared_ptr<Clock> fastClock() { return std::make_shared<ScaledClock>(30); }

} // namespace

class TestScriptCommands : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { registerQmlTypes(); }

    // Each command passing and failing on a scene of controls: what it did to the scene, and
    // the reason its failure gives.
    void commands_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("after"); // true in the scene afterwards
        QTest::addColumn<QString>("reason"); // in the report
        const auto row = [](const char *name, const char *script, int status,
                            const char *after = "", const char *reason = "") {
            QTest::newRow(name) << QString::fromUtf8(script) << status << QString::fromUtf8(after)
                                << QString::fromUtf8(reason);
        };
        row("click", "click \"Go\"", 0, "root.firstClicks === 1 && root.secondClicks === 0");
        row("click the second", "click \"Go\" 2", 0,
            "root.firstClicks === 0 && root.secondClicks === 1");
        row("click past the last", "click \"Go\" 3", 1, "root.firstClicks === 0",
            "Reason: only 2 of control \"Go\", not 3");
        row("click a disabled one", "click \"Stop\"", 1, "",
            "Reason: control \"Stop\" is disabled");
        row("click a hidden one", "click \"Later\"", 1, "", "Reason: no control \"Later\"");
        row("click a text", "click \"Status: ready\"", 1, "",
            "Reason: no control \"Status: ready\"");
        row("click in another case", "click \"go\"", 1, "root.firstClicks === 0",
            "Reason: no control \"go\"");
        row("click waits for it", "click \"Show more\"\nclick \"Appears\"", 0,
            "root.firstClicks === 10");
        row("click scrolls to it", "click \"Far\"", 0, "root.farClicks === 1");
        row("wait", "click \"Show more\"\nwait \"Appeared\"", 0);
        row("wait times out", "wait \"Never\" 3", 1, "",
            "Reason: no visible text holds \"Never\" after 3 s");
        // One second of the application's time is a thirtieth of a real one here.
        row("wait counts the application's seconds", "click \"Show more\"\nwait \"Appeared\" 1", 1,
            "", "Reason: no visible text holds \"Appeared\" after 1 s");
        row("wait-not", "click \"Hide status\"\nwait-not \"ready\"", 0);
        row("wait-not times out", "wait-not \"ready\" 1", 1, "",
            "Reason: \"ready\" is still shown after 1 s, in window");
        row("expect a part", "expect \"us: rea\"", 0);
        row("expect in another case", "expect \"READY\"", 1, "",
            "Reason: no visible text holds \"READY\"");
        row("expect a hidden text", "expect \"Appeared\"", 1);
        row("expect a text clipped away", "expect-not \"Clipped away\"", 0);
        row("expect a button's title", "expect \"Show more\"", 0);
        row("expect-not", "expect-not \"ready\"", 1, "",
            "Reason: \"ready\" is shown, in window \"Harborly\": \"Status: ready\"");
        row("expect-not a hidden text", "expect-not \"Appeared\"", 0);
        row("toggle by its own text",
            "toggle \"Follow\"\nexpect-on \"Follow\"\nexpect-off \"Launch at login\"", 0,
            "follow.checked && !login.checked");
        row("toggle by its label", "toggle \"Launch at login\"\nexpect-on \"Launch at login\"", 0,
            "login.checked && !follow.checked");
        row("toggle by the label after it", "toggle \"Ethernet\"\nexpect-on \"Ethernet\"", 0,
            "wired.checked && !login.checked && !wifi.checked");
        row("toggle by a text it draws",
            "expect \"Wi-Fi  (used for your internet\"\ntoggle \"Wi-Fi  (used for your internet "
            "connection)\"\nexpect-on \"Current DNS: Automatic\"\nexpect-off \"Ethernet\"",
            0, "wifi.checked && !wired.checked && !wired2.checked");
        row("click by a text it draws",
            "click \"Current DNS: Automatic\"\nexpect-control \"Wi-Fi  (used for your internet "
            "connection)\"",
            0, "wifi.checked");
        row("toggle by its title", "toggle \"Wi-Fi\"\nexpect-on \"Wi-Fi\"", 0, "wifi.checked");
        row("toggle one drawn from its texts alone",
            "toggle \"Thunderbolt\"\nexpect-on \"Current DNS: 10.0.0.1\"\nexpect-control "
            "\"Thunderbolt Current DNS: 10.0.0.1\"",
            0, "wired2.checked && !wifi.checked");
        row("expect-on fails", "expect-on \"Follow\"", 1, "", "Reason: \"Follow\" is off");
        row("expect-off fails", "toggle \"Follow\"\nexpect-off \"Follow\"", 1, "",
            "Reason: \"Follow\" is on");
        row("toggle no switch", "toggle \"Name\"", 1, "",
            "Reason: no switch or check box \"Name\"");
        row("type by placeholder", "type \"Password\" \"s3cret\"", 0,
            "password.text === 's3cret' && root.edits === 1");
        row("type by label", "type \"Name\" \"new\"", 0, "name.text === 'new' && root.edits === 1");
        row("type nothing", "type \"Name\" \"\"", 0, "name.text === '' && root.edits === 1");
        row("type no field", "type \"Follow\" \"x\"", 1, "", "Reason: no field \"Follow\"");
        row("a password is not a visible text", "type \"Password\" \"s3cret\"\nexpect \"s3cret\"",
            1, "", "Reason: no visible text holds \"s3cret\"");
        row("pick", "pick \"Web port\" \"8082\"", 0, "root.picked === '8082'");
        row("pick no entry", "pick \"Web port\" \"9999\"", 1, "root.picked === ''",
            "Reason: the picker \"Web port\" has no entry \"9999\" (its entries: \"8080\", "
            "\"8081\", \"8082\")");
        row("pick no picker", "pick \"Name\" \"8080\"", 1, "", "Reason: no picker \"Name\"");
        row("expect-enabled and -disabled", "expect-enabled \"Go\"\nexpect-disabled \"Stop\"", 0);
        row("expect-enabled fails", "expect-enabled \"Stop\"", 1, "",
            "Reason: window \"Harborly\": [button, disabled] \"Stop\" is disabled");
        row("expect-disabled fails", "expect-disabled \"Go\"", 1, "",
            "Reason: window \"Harborly\": [button] \"Go\" is enabled");
        row("expect-enabled nothing", "expect-enabled \"Later\"", 1, "",
            "Reason: no control \"Later\"");
        row("expect-control",
            "expect-control \"Go\"\nexpect-control \"Stop\"\nexpect-no-control \"Later\"\n"
            "expect-no-control \"Status: ready\"",
            0);
        row("expect-control on a text", "expect-control \"Status: ready\"", 1, "",
            "Reason: no control \"Status: ready\"");
        row("expect-no-control fails", "expect-no-control \"Stop\"", 1, "",
            "Reason: there is window \"Harborly\": [button, disabled] \"Stop\"");
        row("a modal sheet takes the clicks",
            "click \"Open sheet\"\nexpect \"A sheet\"\nclick \"Go\"", 1, "root.firstClicks === 0",
            "Reason: control \"Go\" is disabled");
        row("the sheet closes", "click \"Open sheet\"\nclick \"Close sheet\"\nclick \"Go\"", 0,
            "root.firstClicks === 1");
        row("expect-dot without a menu-bar item", "expect-dot grey", 1, "",
            "Reason: there is no menu-bar item to look at");
        row("expect-opened", "expect-opened \"http://127.0.0.1:8080/admin\"", 0);
        row("expect-opened fails", "expect-opened \"https://\"", 1, "",
            "Reason: no address opened starts with \"https://\" (opened: "
            "\"http://127.0.0.1:8080/admin/\")");
        row("expect-prompts", "expect-prompts 2", 0);
        row("expect-prompts fails", "expect-prompts 1", 1, "",
            "Reason: 2 administrator prompts were shown, not 1");
        row("quit ends the script", "quit\nclick \"Nowhere\"", 0);
        // Keys go where the focus is, the window's shortcuts first, as a keyboard's do.
        row("key Return from a field", "type \"Password\" \"s3cret\"\nkey \"Return\"", 0,
            "root.returns === 1 && password.text === 's3cret'");
        row("key Tab and Space", "key \"Tab\"\nkey \"Space\"", 0,
            "root.firstClicks === 1 && root.returns === 0");
        row("key Shift+Tab", "type \"Name\" \"new\"\nkey \"Shift+Tab\"", 0, "password.activeFocus");
        row("key Escape closes the sheet", "click \"Open sheet\"\nkey \"Escape\"\nclick \"Go\"", 0,
            "root.firstClicks === 1");
        row("no key while an alert is open", "click \"Ask\"\nkey \"Return\"", 1,
            "root.returns === 0", "Reason: the alert \"Remove Pi-hole?\" is open");
        row("answer the open alert",
            "click \"Ask\"\nexpect \"Remove Pi-hole?\"\nexpect \"Your DNS goes back first.\"\n"
            "expect-control \"Remove\"\nanswer \"Remove\"\nwait-not \"Remove Pi-hole?\"",
            0, "root.asker.answer === 0");
        row("answer the open alert's cancel",
            "click \"Ask\"\nanswer \"Cancel\"\nwait-not \"Remove Pi-hole?\"", 0,
            "root.asker.answer === 1");
        row("answer the next alert",
            "answer \"Cancel\"\nclick \"Ask\"\nwait-not \"Remove Pi-hole?\"", 0,
            "root.asker.answer === 1");
        row("answer a button the alert lacks", "click \"Ask\"\nanswer \"Keep\"", 1,
            "root.asker.answer === -2",
            "Reason: the alert \"Remove Pi-hole?\" has no button \"Keep\" (its buttons: ");
        row("a kept answer the alert lacks", "answer \"Keep\"\nclick \"Ask\"\nwait \"Never\"", 1,
            "", "Reason: the alert \"Remove Pi-hole?\" has no button \"Keep\"");
        row("nothing acts while an alert is open", "click \"Ask\"\nclick \"Go\"", 1,
            "root.firstClicks === 0", "Reason: the alert \"Remove Pi-hole?\" is open");
        row("no menu while an alert is open", "click \"Ask\"\nmenu \"Quit Harborly\"", 1, "",
            "Reason: the alert \"Remove Pi-hole?\" is open");
        row("an answer left over", "answer \"Remove\"\nexpect \"ready\"", 1, "",
            "failed at the end, after line 2\nReason: answers no alert or panel used: answer "
            "\"Remove\"");
        row("choose for the next panel",
            "choose \"backup.zip\"\nclick \"Pick file\"\nwait-not \"Restore a backup\"", 0,
            "root.asker.chosen.endsWith('/backup.zip')");
        row("choose in the open panel",
            "click \"Pick file\"\nexpect \"Restore a backup\"\nchoose \"backup.zip\"\n"
            "wait-not \"Restore a backup\"",
            0, "root.asker.chosen.endsWith('/backup.zip')");
        row("choose-cancel", "choose-cancel\nclick \"Pick file\"\nwait-not \"Restore a backup\"", 0,
            "root.asker.chosen === 'cancelled'");
        row("choose a missing file", "click \"Pick file\"\nchoose \"missing.zip\"", 1,
            "root.asker.chosen === ''", "Reason: the panel \"Restore a backup\" cannot open ");
        row("nothing acts while a panel is open", "click \"Pick file\"\nclick \"Go\"", 1,
            "root.firstClicks === 0", "Reason: the file panel \"Restore a backup\" is open");
        row("a choice left over", "choose-cancel", 1, "",
            "Reason: answers no alert or panel used: choose-cancel");
    }
    void commands()
    {
        QFETCH(QString, script);
        QFETCH(int, status);
        QFETCH(QString, after);
        QFETCH(QString, reason);
        UiScene scene(ScriptScenes::controls(), {}, QSize(560, 640));
        QVERIFY2(scene.error().isEmpty(), qPrintable(scene.error()));
        Asker asker;
        auto alerts = std::make_shared<ScriptAlerts>();
        asker.alerts = alerts.get();
        scene.root()->setProperty("asker", QVariant::fromValue(&asker));
        Run run(script);
        const int result = run.status(
            {nullptr, fastClock(), alerts,
             [] { return QList<QUrl>{QUrl(QStringLiteral("http://127.0.0.1:8080/admin/"))}; },
             [] { return 2; }});
        QVERIFY2(result == status, qPrintable(run.report));
        if (!after.isEmpty())
            // An answer reaches its asker on a later turn of the event loop.
            QTRY_VERIFY2_WITH_TIMEOUT(scene.eval(after).toBool(), qPrintable(after), 2000);
        QVERIFY2(run.report.contains(reason), qPrintable(run.report));
        if (status == 0)
            QVERIFY(run.report.isEmpty());
    }

    // A failure names the line, the reason and every visible text (an open alert's too, and
    // never a hidden one), and keeps a picture of the screen.
    void failureReport()
    {
        UiScene scene(ScriptScenes::controls(), {}, QSize(560, 640));
        QVERIFY2(scene.error().isEmpty(), qPrintable(scene.error()));
        Asker asker;
        auto alerts = std::make_shared<ScriptAlerts>();
        asker.alerts = alerts.get();
        scene.root()->setProperty("asker", QVariant::fromValue(&asker));
        Run run(QStringLiteral("# ask\nclick \"Ask\"\n\nclick \"Nowhere\"\n"));
        QCOMPARE(run.status({nullptr, fastClock(), alerts, {}, {}}), 1);
        const QString picture = run.shots() + QStringLiteral("/failure-line-4.png");
        const QStringList wanted{
            QStringLiteral("test.txt failed at line 4: click \"Nowhere\"\nReason: the alert "
                           "\"Remove Pi-hole?\" is open: only wait, expect, shot and answer act "
                           "while it is\nVisible texts:\n"),
            QStringLiteral("  window \"Harborly\": \"Status: ready\"\n"
                           "  window \"Harborly\": [button] \"Go\"\n"
                           "  window \"Harborly\": [button] \"Go\"\n"
                           "  window \"Harborly\": [button, disabled] \"Stop\"\n"),
            QStringLiteral("  window \"Harborly\": [switch, off] \"Follow\"\n"),
            QStringLiteral("  window \"Harborly\": \"Launch at login\"\n"
                           "  window \"Harborly\": [switch, off] \"\"\n"),
            QStringLiteral("  window \"Harborly\": [field] \"Password\"\n"),
            QStringLiteral("  window \"Harborly\": \"Name\"\n"
                           "  window \"Harborly\": [field] \"old\"\n"),
            QStringLiteral("  window \"Harborly\": [picker] \"8080\"\n"),
            QStringLiteral(
                "  alert: \"Remove Pi-hole?\"\n  alert: \"Your DNS goes back first.\"\n"),
            QStringLiteral("  alert: [button] \"Cancel\"\n"),
            QStringLiteral("  alert: [button] \"Remove\"\n"),
            QStringLiteral("\nScreenshot: ") + picture,
        };
        for (const QString &part : wanted)
            QVERIFY2(run.report.contains(part), qPrintable(part + u'\n' + run.report));
        QVERIFY(!run.report.contains(QStringLiteral("Later")));
        QVERIFY(!run.report.contains(QStringLiteral("Appeared")));
        QImage saved(picture);
        QVERIFY(!saved.isNull());
        QVERIFY(saved.width() > scene.window()->width() &&
                saved.height() > scene.window()->height());
    }

    // A shot holds the window with its sheet, and an open alert over it.
    void shots()
    {
        UiScene scene(ScriptScenes::controls(), {}, QSize(560, 640));
        QVERIFY2(scene.error().isEmpty(), qPrintable(scene.error()));
        Asker asker;
        auto alerts = std::make_shared<ScriptAlerts>();
        asker.alerts = alerts.get();
        scene.root()->setProperty("asker", QVariant::fromValue(&asker));
        Run run(QStringLiteral("shot plain\nclick \"Open sheet\"\nshot sheet\nclick \"Close "
                               "sheet\"\nclick \"Ask\"\nshot alert\nanswer \"Cancel\"\n"));
        QCOMPARE(run.status({nullptr, fastClock(), alerts, {}, {}}), 0);
        const QImage plain(run.shots() + QStringLiteral("/plain.png"));
        const QImage sheet(run.shots() + QStringLiteral("/sheet.png"));
        const QImage alert(run.shots() + QStringLiteral("/alert.png"));
        QVERIFY(!plain.isNull() && !sheet.isNull() && !alert.isNull());
        QVERIFY(plain.width() >= 560 && plain.height() >= 640);
        QCOMPARE(sheet.size(), plain.size());
        QVERIFY(sheet != plain);
        QVERIFY(alert != plain);
    }

    void unreadableScripts_data()
    {
        QTest::addColumn<QString>("script"); // absent: no file
        QTest::addColumn<QString>("error");
        QTest::newRow("no file") << QString() << QStringLiteral(": cannot be read: ");
        QTest::newRow("bad line") << QStringLiteral("wait \"Welcome\"\nclick \"Next\" 0\n")
                                  << QStringLiteral(
                                         "test.txt line 2: click takes a whole number from 1: "
                                         "click \"Next\" 0");
    }
    void unreadableScripts()
    {
        QFETCH(QString, script);
        QFETCH(QString, error);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("test.txt"));
        if (!script.isNull()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(script.toUtf8());
        }
        ScriptRunner runner({}, path, folder.path());
        QVERIFY(!runner.load());
        QVERIFY2(runner.error().contains(error), qPrintable(runner.error()));
    }
};

HARBORLY_TEST_MAIN(QApplication, TestScriptCommands)
#include "test_scriptcommands.moc"
