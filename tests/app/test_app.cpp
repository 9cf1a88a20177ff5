#include "DesktopSeams.h"
#include "MenuBarItem.h"
#include "QmlTypes.h"
#include "TaskWait.h"
#include "TestSeams.h"
#include "model/AppModel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QImage>
#include <QMessageBox>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

// The main window as main() builds it, on the test seams.
struct MainWindow {
    MainWindow()
    {
        addQmlImports(engine);
        engine.setInitialProperties({{QStringLiteral("model"), QVariant::fromValue(&model)}});
        engine.load(QUrl(QStringLiteral("qrc:/Harborly/qml/Main.qml")));
        window = engine.rootObjects().isEmpty()
            ? nullptr
            : qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    }
    ~MainWindow()
    {
        // The items go first, and one more frame lets the scene graph let go of their
        // pictures: a window that goes with its items keeps them for ever.
        if (!window)
            return;
        // The application window's own content item, not the window's root item.
        auto *content = window->property("contentItem").value<QQuickItem *>();
        qDeleteAll(content->childItems());
        window->grabWindow();
    }

    QVariant eval(const QString &expression)
    {
        QQmlExpression e(qmlContext(window), window, expression);
        bool undefined = false;
        const QVariant value = e.evaluate(&undefined);
        if (e.hasError())
            qWarning("%s", qPrintable(e.error().toString()));
        return value;
    }

    bool showsText(const QString &text) const { return showsText(window->contentItem(), text); }

    static bool showsText(const QQuickItem *item, const QString &text)
    {
        if (!item->isVisible())
            return false;
        if (item->property("text").toString() == text)
            return true;
        const auto children = item->childItems();
        return std::any_of(children.cbegin(), children.cend(),
                           [&](const QQuickItem *child) { return showsText(child, text); });
    }

    AppModel model;
    QQmlApplicationEngine engine;
    QQuickWindow *window = nullptr;
};

} // namespace

class TestApp : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { registerQmlTypes(); }

    void init()
    {
        // Any warning fails the test, except the offscreen platform's own about widget windows.
        QTest::failOnWarning(QRegularExpression(
            QStringLiteral("^(?!This plugin does not support propagateSizeHints)")));
    }

    void mainWindowShowsModel()
    {
        TestSeams seams;
        seams.fake.addTool(QStringLiteral("/opt/homebrew/bin/brew"));
        seams.fake.addTool(QStringLiteral("/opt/homebrew/bin/docker"));
        MainWindow main;
        QVERIFY(main.window);
        QCOMPARE(main.window->title(), QStringLiteral("Harborly"));
        QVERIFY(QTest::qWaitForWindowExposed(main.window));
        waitTask(main.model.ready());

        QVERIFY(main.showsText(QStringLiteral("Welcome")));
        QCOMPARE(main.window->minimumSize(), QSize(860, 620));
        QCOMPARE(
            main.eval(QStringLiteral(
                "model.hasBrew && model.hasDocker && model.dockerWorks && model.composeAvailable")),
            QVariant(true));
        QCOMPARE(main.eval(QStringLiteral("model.hasColima")), QVariant(false));

        const QImage shot = main.window->grabWindow();
        QCOMPARE(shot.size(), main.window->size() * main.window->devicePixelRatio());
        // For people to look at, beside the test results in the build folder.
        const QString shots = QStringLiteral(QT_TESTCASE_BUILDDIR "/screenshots");
        QVERIFY(QDir().mkpath(shots));
        QVERIFY(shot.save(shots + QStringLiteral("/harborly-main.png")));
    }

    // What later screens rely on: records, enumerations and absent values as QML sees them.
    void modelValuesInQml()
    {
        TestSeams seams;
        MainWindow main;
        QVERIFY(main.window);
        waitTask(main.model.ready());

        main.model.setSystemChecks({{QStringLiteral("ports"), QStringLiteral("Ports"),
                                     CheckState::warning, QStringLiteral("53 is taken")}});
        QCOMPARE(main.eval(QStringLiteral(
                     "model.systemChecks.length + ' ' + model.systemChecks[0].title")),
                 QVariant("1 Ports"));
        QCOMPARE(main.eval(QStringLiteral(
                     "model.systemChecks[0].state === WizardTypes.CheckState.warning")),
                 QVariant(true));
        QCOMPARE(main.eval(QStringLiteral(
                     "model.containerState.kind === ContainerState.Kind.dockerDown")),
                 QVariant(true));
        QCOMPARE(main.eval(QStringLiteral("model.blocking === null && model.notice === null")),
                 QVariant(true));

        main.model.setBlocking(PiholeBlocking{false, 290.5});
        QCOMPARE(
            main.eval(QStringLiteral("model.blocking.enabled + ' ' + model.blocking.timerSeconds")),
            QVariant("false 290.5"));
        main.model.setBusy({QStringLiteral("checks")});
        QCOMPARE(main.eval(
                     QStringLiteral("model.busy.indexOf('checks') >= 0 && model.visited[0] === 0")),
                 QVariant(true));
        QCOMPARE(main.eval(QStringLiteral(
                     "model.installOp !== null && model.installOp.running === false")),
                 QVariant(true));
        // The status and the wizard's computed values.
        QCOMPARE(main.eval(QStringLiteral("model.icon === StatusTypes.MenuIcon.inactive && "
                                          "model.statusLine + ' ' + model.stepTitles.length + ' ' "
                                          "+ model.setupSucceeded + ' ' + model.dashboardURL")),
                 QVariant("Stopped (Docker/Colima is not running) 8 false "
                          "http://127.0.0.1:8080/admin"));
        // The password field writes through the property.
        main.eval(QStringLiteral("model.passwordInput = 'typed'"));
        QCOMPARE(main.model.passwordInput(), QStringLiteral("typed"));
    }

    // A question whose dialog goes away unanswered ends as dismissed, never hangs: when the
    // alerts go away, when the application quits, or when the dialog itself is deleted.
    void unansweredQuestionsEnd_data()
    {
        QTest::addColumn<int>("kind"); // 0 alert, 1 open panel, 2 save panel
        QTest::addColumn<int>("how"); // 0 the alerts go away, 1 the application quits, 2 deleted
        const char *kinds[] = {"alert", "open panel", "save panel"};
        const char *ways[] = {"alerts gone", "application quits", "dialog deleted"};
        for (int kind = 0; kind < 3; ++kind)
            for (int how = 0; how < 3; ++how)
                QTest::addRow("%s, %s", kinds[kind], ways[how]) << kind << how;
    }
    void unansweredQuestionsEnd()
    {
        QFETCH(int, kind);
        QFETCH(int, how);
        auto alerts = std::make_unique<DesktopAlerts>();
        QCoro::Task<int> asked;
        QCoro::Task<std::optional<QString>> chosen;
        if (kind == 0)
            asked = alerts->ask({QStringLiteral("Remove Pi-hole?"), {}, {}, {"Remove", "Cancel"}});
        else if (kind == 1)
            chosen = alerts->openPanel({QStringLiteral("Restore a backup"), {}, {}});
        else
            chosen =
                alerts->savePanel({QStringLiteral("Save the log"), {}, QStringLiteral("a.txt")});
        QTRY_VERIFY(QApplication::activeModalWidget());
        QPointer<QWidget> dialog = QApplication::activeModalWidget();
        if (how == 0)
            alerts.reset();
        else if (how == 1)
            QVERIFY(QMetaObject::invokeMethod(qApp, "aboutToQuit"));
        else
            delete dialog.data();
        if (kind == 0)
            QCOMPARE(waitTask(asked, std::chrono::milliseconds(2000)), -1);
        else
            QCOMPARE(waitTask(chosen, std::chrono::milliseconds(2000)), std::nullopt);
        QVERIFY(!dialog);
    }

    void answeredAlertGivesItsButton()
    {
        DesktopAlerts alerts;
        QCoro::Task<int> asked =
            alerts.ask({QStringLiteral("Update Pi-hole?"), {}, {}, {"Update", "Cancel"}});
        QTRY_VERIFY(qobject_cast<QMessageBox *>(QApplication::activeModalWidget()));
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QAbstractButton *cancel = nullptr;
        for (QAbstractButton *button : box->buttons())
            if (button->text() == QLatin1String("Cancel"))
                cancel = button;
        QVERIFY(cancel);
        cancel->click();
        QCOMPARE(waitTask(asked, std::chrono::milliseconds(2000)), 1);
    }

    // The scripted alerts of the tests behave alike: held questions end when the script answers
    // them or the alerts go away.
    void heldScriptedQuestions_data()
    {
        QTest::addColumn<bool>("panel");
        QTest::addColumn<bool>("released");
        QTest::newRow("alert answered") << false << true;
        QTest::newRow("alert, alerts gone") << false << false;
        QTest::newRow("panel answered") << true << true;
        QTest::newRow("panel, alerts gone") << true << false;
    }
    void heldScriptedQuestions()
    {
        QFETCH(bool, panel);
        QFETCH(bool, released);
        auto alerts = std::make_unique<ScriptedAlerts>();
        alerts->holding = true;
        alerts->answers = {0};
        alerts->panelAnswers = {QStringLiteral("/tmp/backup.zip")};
        QCoro::Task<int> asked;
        QCoro::Task<std::optional<QString>> chosen;
        if (panel)
            chosen = alerts->openPanel({});
        else
            asked = alerts->ask({});
        QCOMPARE(alerts->open(), 1);
        if (released)
            alerts->release();
        else
            alerts.reset();
        if (panel)
            QCOMPARE(waitTask(chosen, std::chrono::milliseconds(2000)),
                     released ? std::optional<QString>(QStringLiteral("/tmp/backup.zip"))
                              : std::nullopt);
        else
            QCOMPARE(waitTask(asked, std::chrono::milliseconds(2000)), released ? 0 : -1);
    }

    void trayDot()
    {
        const QIcon icon = MenuBarItem::dot(MenuBarItem::systemGrey());
        const QImage image =
            icon.pixmap(QSize(16, 16), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(image.size(), QSize(16, 16));
        QCOMPARE(image.pixelColor(8, 8), MenuBarItem::systemGrey());
        QCOMPARE(image.pixelColor(5, 5), MenuBarItem::systemGrey());
        for (const QPoint corner : {QPoint(0, 0), QPoint(15, 0), QPoint(0, 15), QPoint(15, 15)})
            QCOMPARE(image.pixelColor(corner).alpha(), 0);
        // The 2-point inset: nothing is drawn in the outer ring of pixels, even mid-edge.
        for (const QPoint edge : {QPoint(0, 8), QPoint(8, 0), QPoint(15, 8), QPoint(8, 15)})
            QCOMPARE(image.pixelColor(edge).alpha(), 0);

        // On a 2x screen the same 16 points are 32 pixels, drawn, not scaled up.
        const QPixmap sharp = icon.pixmap(QSize(16, 16), 2.0);
        QCOMPARE(sharp.size(), QSize(32, 32));
        QCOMPARE(sharp.devicePixelRatio(), 2.0);
        const QImage big = sharp.toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(big.pixelColor(2, 16).alpha(), 0);
        QCOMPARE(big.pixelColor(16, 16), MenuBarItem::systemGrey());
    }

    void trayMenu()
    {
        // Without a tray host (offscreen, under CTest) a closed window could never come back.
        const bool tray = QSystemTrayIcon::isSystemTrayAvailable();
        if (!tray)
            QTest::ignoreMessage(
                QtInfoMsg,
                "No system tray here, so Harborly has no menu-bar item: its window "
                "is the way in, and closing the window quits Harborly.");
        QGuiApplication::setQuitOnLastWindowClosed(tray);
        MenuBarItem item;
        QCOMPARE(item.trayIcon().isVisible(), tray);
        QCOMPARE(QGuiApplication::quitOnLastWindowClosed(), !tray);
        QStringList titles;
        for (const QAction *action : item.menu().actions())
            titles << action->text();
        QCOMPARE(titles, QStringList{QStringLiteral("Quit Harborly")});
        QCOMPARE(item.trayIcon().contextMenu(), &item.menu());
        QVERIFY(!item.trayIcon().icon().isNull());
    }
};

QTEST_MAIN(TestApp)
#include "test_app.moc"
