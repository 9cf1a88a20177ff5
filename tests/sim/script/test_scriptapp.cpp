#include "HarborlyApp.h"
#include "QmlTypes.h"
#include "ScriptAlerts.h"
#include "ScriptRunner.h"
#include "TaskWait.h"
#include "TestMain.h"
#include "TestSeams.h"

#include <QtTest>

namespace {

// The application as the simulated Mac starts it, on the test seams with the script's alerts.
struct App {
    App()
        : alerts(std::make_shared<ScriptAlerts>())
    {
        Seams s = Seams::current();
        s.alerts = alerts;
        Seams::install(s);
        loaded = app.load();
    }

    // Runs `script` from a file of its own folder, beside a backup to choose.
    int run(const QString &script)
    {
        QFile file(folder.filePath(QStringLiteral("app.txt")));
        file.open(QIODevice::WriteOnly);
        file.write(script.toUtf8());
        file.close();
        QFile zip(folder.filePath(QStringLiteral("backup.zip")));
        zip.open(QIODevice::WriteOnly);
        zip.write("PK");
        zip.close();
        ScriptRunner runner({&app, std::make_shared<ScaledClock>(30), alerts,
                             [this] { return seams.workspace->opened; }, [] { return 0; }},
                            file.fileName(), shots());
        if (!runner.load()) {
            report = runner.error();
            return 2;
        }
        const int status = waitTask(runner.run(), std::chrono::milliseconds(15000));
        report = runner.report();
        // The model's start-up goes to its end before the model does.
        waitTask(app.model().ready());
        return status;
    }

    QString shots() const { return folder.filePath(QStringLiteral("shots")); }

    TestSeams seams;
    std::shared_ptr<ScriptAlerts> alerts;
    HarborlyApp app;
    bool loaded = false;
    QTemporaryDir folder;
    QString report;
};

} // namespace

class TestScriptApp : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { registerQmlTypes(); }

    // The main window is what a script reads and pictures; the menu's items are texts too, but
    // only `menu` reaches them.
    void windowAndMenu_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("triggered");
        QTest::addColumn<QString>("reason");
        QTest::newRow("the window's texts")
            << QStringLiteral("wait \"Welcome\"\nexpect-not \"Goodbye\"") << 0 << 0 << QString();
        QTest::newRow("the wizard's frame")
            << QStringLiteral(
                   "wait \"Step 1 of 8\"\nexpect-disabled \"Back\"\nclick \"Next\"\n"
                   "wait \"Step 2 of 8\"\nexpect-enabled \"Back\"\nclick \"1. Welcome\"\n"
                   "wait \"Step 1 of 8\"")
            << 0 << 0 << QString();
        QTest::newRow("the settings sheet")
            << QStringLiteral(
                   "click \"Settings\"\nwait \"Admin page port\"\nexpect-disabled "
                   "\"Next\"\nshot sheet\nclick \"Close\"\nwait-not \"Admin page port\"\n"
                   "expect-enabled \"Next\"")
            << 0 << 0 << QString();
        QTest::newRow("menu") << QStringLiteral("menu \"Check now\"") << 0 << 1 << QString();
        QTest::newRow("menu in another case")
            << QStringLiteral("menu \"check now\"") << 1 << 0
            << QStringLiteral("Reason: no menu item \"check now\"");
        QTest::newRow("a disabled menu item")
            << QStringLiteral("menu \"Not now\"") << 1 << 0
            << QStringLiteral("Reason: menu item \"Not now\" is disabled");
        QTest::newRow("menu items are texts")
            << QStringLiteral("expect \"Check now\"\nexpect \"Quit Harborly\"") << 0 << 0
            << QString();
        QTest::newRow("click never reaches the menu")
            << QStringLiteral("click \"Check now\"") << 1 << 0
            << QStringLiteral("Reason: no control \"Check now\"");
        QTest::newRow("nor do the control checks")
            << QStringLiteral("expect-control \"Quit Harborly\"") << 1 << 0
            << QStringLiteral("Reason: no control \"Quit Harborly\"");
        QTest::newRow("the dot") << QStringLiteral("expect-dot grey") << 0 << 0 << QString();
        QTest::newRow("another dot")
            << QStringLiteral("expect-dot green") << 1 << 0
            << QStringLiteral("Reason: the menu-bar dot is grey, not green");
        QTest::newRow("the failure lists the menu")
            << QStringLiteral("expect \"Nowhere\"") << 1 << 0
            << QStringLiteral("  menu: [item] \"Check now\"\n  menu: [item, disabled] \"Not now\"");
    }
    void windowAndMenu()
    {
        QFETCH(QString, script);
        QFETCH(int, status);
        QFETCH(int, triggered);
        QFETCH(QString, reason);
        App app;
        QVERIFY(app.loaded);
        int count = 0;
        QMenu &menu = app.app.menuBar().menu();
        connect(menu.addAction(QStringLiteral("Check now")), &QAction::triggered, this,
                [&count] { ++count; });
        menu.addAction(QStringLiteral("Not now"))->setEnabled(false);
        QVERIFY2(app.run(script) == status, qPrintable(app.report));
        QCOMPARE(count, triggered);
        QVERIFY2(app.report.contains(reason), qPrintable(app.report));
        if (status == 1)
            QVERIFY(app.report.contains(QStringLiteral("  window \"Harborly\": ")));
    }

    // A shot shows the main window whole, and an alert the application asks over it.
    void shotOfTheApplication()
    {
        App app;
        QVERIFY(app.loaded);
        auto asked =
            Seams::current().alerts->ask({QStringLiteral("Update Pi-hole?"),
                                          QStringLiteral("A backup is saved first."),
                                          AlertRequest::Style::informational,
                                          {QStringLiteral("Update"), QStringLiteral("Cancel")}});
        QCOMPARE(app.run(QStringLiteral("wait \"Update Pi-hole?\"\nexpect \"A backup is saved "
                                        "first.\"\nshot alert\nanswer \"Update\"\nwait-not "
                                        "\"Update Pi-hole?\"\nshot window\n")),
                 0);
        QCOMPARE(waitTask(asked, std::chrono::milliseconds(2000)), 0);
        const QImage alert(app.shots() + QStringLiteral("/alert.png"));
        const QImage window(app.shots() + QStringLiteral("/window.png"));
        QVERIFY(window.width() >= 860 && window.height() >= 620);
        QCOMPARE(alert.size(), window.size());
        QVERIFY(alert != window);
        // For people to look at, beside the test results in the build folder.
        const QString keep = QStringLiteral(QT_TESTCASE_BUILDDIR "/screenshots");
        QVERIFY(QDir().mkpath(keep));
        QVERIFY(alert.save(keep + QStringLiteral("/script-alert.png")));
    }

    // The file panels the application asks through its seam, answered from the script's folder.
    void filePanels_data()
    {
        QTest::addColumn<bool>("save");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("chosen"); // in the script's folder; empty: cancelled
        QTest::newRow("open") << false << QStringLiteral("choose \"backup.zip\"")
                              << QStringLiteral("backup.zip");
        QTest::newRow("open, then choose")
            << false << QStringLiteral("wait \"Restore a backup\"\nchoose \"./backup.zip\"")
            << QStringLiteral("backup.zip");
        QTest::newRow("save") << true
                              << QStringLiteral(
                                     "wait \"Save the log\"\nchoose \"harborly-log.txt\"")
                              << QStringLiteral("harborly-log.txt");
        QTest::newRow("cancel") << false
                                << QStringLiteral("wait \"Restore a backup\"\nchoose-cancel")
                                << QString();
    }
    void filePanels()
    {
        QFETCH(bool, save);
        QFETCH(QString, script);
        QFETCH(QString, chosen);
        App app;
        QVERIFY(app.loaded);
        const auto &alerts = Seams::current().alerts;
        auto asked = save
            ? alerts->savePanel({QStringLiteral("Save the log"), FilePanelRequest::Kind::plainText,
                                 QStringLiteral("harborly.txt")})
            : alerts->openPanel(
                  {QStringLiteral("Restore a backup"), FilePanelRequest::Kind::zipArchive, {}});
        QVERIFY2(app.run(script) == 0, qPrintable(app.report));
        const auto path = waitTask(asked, std::chrono::milliseconds(2000));
        if (chosen.isEmpty())
            QCOMPARE(path, std::nullopt);
        else
            QCOMPARE(path, std::optional<QString>(app.folder.filePath(chosen)));
    }

    void missingFile()
    {
        App app;
        QVERIFY(app.loaded);
        auto asked = Seams::current().alerts->openPanel(
            {QStringLiteral("Restore a backup"), FilePanelRequest::Kind::zipArchive, {}});
        QCOMPARE(app.run(QStringLiteral("wait \"Restore a backup\"\nchoose \"gone.zip\"")), 1);
        QVERIFY2(app.report.contains(QStringLiteral("Reason: the panel \"Restore a backup\" "
                                                    "cannot open ") +
                                     app.folder.filePath(QStringLiteral("gone.zip")) +
                                     QStringLiteral(": no such file")),
                 qPrintable(app.report));
        QVERIFY(app.report.contains(QStringLiteral("  panel \"Restore a backup\": ")));
    }
};

HARBORLY_TEST_MAIN(QApplication, TestScriptApp)
#include "test_scriptapp.moc"
