#include "DesktopSeams.h"
#include "HarborlyApp.h"
#include "MenuBarItem.h"
#include "QmlTypes.h"
#include "TaskWait.h"
#include "TestMain.h"
#include "TestSeams.h"
#include "commands/CriticalStretch.h"
#include "commands/OperationRunner.h"
#include "container/PiholeController.h"
#include "dns/DNSConfigurator.h"
#include "model/AppModel.h"
#include "model/Control.h"
#include "model/Maintenance.h"
#include "model/Settings.h"
#include "model/SetupSteps.h"
#include "model/Status.h"
#include "model/SystemChecks.h"
#include "model/WizardRules.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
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
    // The import paths and the initial property have to be set before load(), since they apply
    // only to what is loaded afterwards. If loading fails there are no root objects and window
    // stays null, which each test checks first.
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
        // childItems() returns a list of its own, so items that leave their parent while being
        // deleted do not disturb the loop.
        qDeleteAll(content->childItems());
        // grabWindow() renders before it returns, so the extra frame is over by the time the
        // engine deletes the window.
        window->grabWindow();
    }

    // Evaluates in the window's own QML context, so a name such as model means the same as in
    // Main.qml. An error becomes a warning, and init() makes warnings fail the test, so callers
    // need not check for one.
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

    // Searches depth first for an item whose text is exactly this one. A hidden item ends the
    // search in its whole subtree. An item without a text property gives an empty string, so
    // searching for empty text would match the first visible item of that sort.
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

    // Members are destroyed in reverse order: the engine, with the window and its bindings, goes
    // before the model they refer to. The destructor's body runs before both.
    AppModel model;
    QQmlApplicationEngine engine;
    QQuickWindow *window = nullptr;
};

// Runs the application's event loop as main() does, starting with `first`, until something quits
// it (0) or ends it with another status; 99 when nothing has within `limit`.
int runApplication(const std::function<void()> &first,
                   std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    // A timer of 0 ms runs first() only once exec() is under way; an exit() called before that
    // would have no effect on the loop.
    QTimer::singleShot(0, qApp, first);
    // The timer is local, so it is gone when this returns and cannot end a later run.
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, qApp, [] { QCoreApplication::exit(99); });
    deadline.start(limit);
    return QApplication::exec();
}

// Calls `then` inside the running loop as soon as `ready` holds, unless `scope` has gone first;
// the loop's own limit ends the wait for a condition that never comes.
void once(QObject *scope, const std::function<bool()> &ready, const std::function<void()> &then)
{
    auto *poll = new QTimer(scope);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, scope, [=] {
        if (!ready())
            return;
        poll->deleteLater();
        poll->stop();
        then();
    });
    poll->start();
}

// The support folder of one test (XDG_DATA_HOME), put back afterwards.
struct SupportFolder {
    SupportFolder()
        : previous(qgetenv("XDG_DATA_HOME"))
    {
        // The old value was read in the initialiser list, before this line replaces it.
        qputenv("XDG_DATA_HOME", dir.path().toLocal8Bit());
    }
    // A variable that was unset comes back empty, which the XDG rules treat alike. This runs
    // before dir removes its folder, so the variable never names a deleted one.
    ~SupportFolder() { qputenv("XDG_DATA_HOME", previous); }
    QTemporaryDir dir;
    QByteArray previous;
};

// Fakes whose critical step holds until the test creates "<gate>.go"; "<gate>.held" says it
// has begun. The docker removes at once and holds in the creation of the new container, so that
// the stretch between the two lasts as long as the test needs.
void holdingTools(TestSeams &seams, const QString &gate)
{
    // The quoted gate and the bare suffix join into one shell word, so a path with spaces works
    // too. The loop looks for the file every 0.05 s.
    const QString hold =
        QStringLiteral("touch %1.held; while [ ! -e %1.go ]; do sleep 0.05; done\n")
            .arg(FakeRoot::shellQuote(gate));
    // Answers by the first two arguments. The version queries succeed, so docker and compose count
    // as working, and whatever is not listed fails with "No such object", so the container looks
    // missing. The held branch prints its "Started" line only after the gate opens;
    // quitWhileRunning() looks for that line.
    seams.fake.addScript(
        QStringLiteral("/opt/homebrew/bin/docker"),
        QStringLiteral("case \"$1 $2\" in\n"
                       "  'info '*) echo 27.3.1 ;;\n"
                       "  'compose version') echo 'Docker Compose version v2.29.7' ;;\n"
                       "  'rm -f') echo pihole ;;\n"
                       "  'compose -f') ") +
            hold +
            QStringLiteral("    echo 'Container pihole  Started' ;;\n"
                           "  *) echo 'Error: No such object: pihole' >&2; exit 1 ;;\n"
                           "esac"));
    // The hold is the whole script. A shell loop that ends by its condition leaves status 0, so
    // the prompt succeeds once the gate opens.
    seams.fake.addScript(QStringLiteral("/usr/bin/osascript"), hold);
}

// Opening for writing creates the file, and its existence is all the waiting scripts test for.
bool touch(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

// Separators appear as "-", so a comparison covers their places as well.
QStringList menuTexts(const MenuBarItem &item)
{
    QStringList texts;
    for (const QAction *action : item.actions())
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

// toImage() counts in device pixels, so the middle of the 16 points is (8, 8) at ratio 1 and (16,
// 16) at ratio 2.
QColor centre(const QIcon &icon, qreal ratio)
{
    return icon.pixmap(QSize(16, 16), ratio).toImage().pixelColor(QPoint(8, 8) * ratio);
}

} // namespace

class TestApp : public QObject {
    Q_OBJECT
public:
    explicit TestApp(QString noNamespace)
        : m_noNamespace(std::move(noNamespace))
    { }

private:
    QString m_noNamespace; // why this run has no private network, or empty

private slots:
    // QtTest calls this once before the first test, so the types are known before any QML is
    // loaded.
    void initTestCase() { registerQmlTypes(); }

    // Runs before each test and each data row, which is needed because QtTest forgets the
    // failOnWarning() patterns after each of them. The pattern is a negative lookahead: it
    // matches, and so fails, every warning that does not begin with one of the two exempted texts.
    void init()
    {
        // Any warning fails the test, except the offscreen platform's own about what it lacks.
        QTest::failOnWarning(QRegularExpression(
            QStringLiteral("^(?!This plugin does not support (propagateSizeHints|raise)\\(\\))")));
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
        QCOMPARE(main.eval(QStringLiteral(
                     "model.checks.hasBrew && model.checks.hasDocker && model.checks.dockerWorks")),
                 QVariant(true));
        QVERIFY(main.model.checks()->composeAvailable());
        QCOMPARE(main.eval(QStringLiteral("model.checks.hasColima")), QVariant(false));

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

        main.model.checks()->setSystemChecks(
            {{QStringLiteral("ports"), QStringLiteral("Ports"), CheckState::warning,
              QStringLiteral("53 is taken")}});
        QCOMPARE(
            main.eval(QStringLiteral(
                "model.checks.systemChecks.length + ' ' + model.checks.systemChecks[0].title")),
            QVariant("1 Ports"));
        QCOMPARE(main.eval(QStringLiteral(
                     "model.checks.systemChecks[0].state === WizardTypes.CheckState.warning")),
                 QVariant(true));
        QCOMPARE(main.eval(QStringLiteral(
                     "model.status.containerState.kind === ContainerState.Kind.dockerDown")),
                 QVariant(true));
        QCOMPARE(main.eval(QStringLiteral("model.notice === null")), QVariant(true));
        // No screen reads these as values: they stay C++.
        QCOMPARE(main.model.control()->blocking(), std::nullopt);

        main.model.control()->setBlocking(PiholeBlocking{false, 290.5});
        QCOMPARE(main.model.control()->blocking(), std::optional(PiholeBlocking{false, 290.5}));
        main.model.setBusy({QStringLiteral("checks")});
        QVERIFY(main.model.busy().contains(QStringLiteral("checks")) &&
                main.model.wizard()->visited().contains(0));
        QCOMPARE(main.eval(QStringLiteral(
                     "model.installOp !== null && model.installOp.running === false")),
                 QVariant(true));
        // The status and the wizard's computed values.
        QCOMPARE(main.eval(QStringLiteral(
                     "model.status.icon === StatusTypes.MenuIcon.inactive && "
                     "model.status.statusLine + ' ' + model.wizard.stepTitles.length + ' ' "
                     "+ model.wizard.setupSucceeded")),
                 QVariant("Stopped (Docker/Colima is not running) 8 false"));
        QCOMPARE(main.model.status()->dashboardURL(), QUrl("http://127.0.0.1:8080/admin"));
        // The password field writes through the property.
        main.eval(QStringLiteral("model.setup.passwordInput = 'typed'"));
        QCOMPARE(main.model.setup()->passwordInput(), QStringLiteral("typed"));
    }

    // A question whose dialog goes away unanswered ends as dismissed, never hangs: when the
    // alerts go away, when the application quits, or when the dialog itself is deleted.
    void unansweredQuestionsEnd_data()
    {
        QTest::addColumn<int>("kind"); // 0 alert, 1 open panel, 2 save panel
        QTest::addColumn<int>("how"); // 0 the alerts go away, 1 the application quits, 2 deleted
        const char *kinds[] = {"alert", "open panel", "save panel"};
        const char *ways[] = {"alerts gone", "application quits", "dialog deleted"};
        // Three kinds of dialog by three ways to go give nine rows.
        for (int kind = 0; kind < 3; ++kind)
            for (int how = 0; how < 3; ++how)
                QTest::addRow("%s, %s", kinds[kind], ways[how]) << kind << how;
    }
    void unansweredQuestionsEnd()
    {
        QFETCH(int, kind);
        QFETCH(int, how);
        // Held by pointer, so that the test can destroy the alerts while their question is still
        // open.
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
        // The dialog may appear only after the event loop has run, so this retries instead of
        // checking once.
        QTRY_VERIFY(QApplication::activeModalWidget());
        // A QPointer turns null when its dialog is deleted, which lets the last check prove that
        // none is left behind.
        QPointer<QWidget> dialog = QApplication::activeModalWidget();
        // aboutToQuit is a private signal that code outside cannot emit directly, so it is invoked
        // by name. The application itself does not quit, and the following rows can still run.
        if (how == 0)
            alerts.reset();
        else if (how == 1)
            QVERIFY(QMetaObject::invokeMethod(qApp, "aboutToQuit"));
        else
            delete dialog.data();
        // Dismissed means -1 for an alert and nullopt for a panel. The limit of 2 s turns a
        // question that never ends into a failure instead of a hang.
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
        // Looked up by its text, because a message box arranges its buttons as the platform wants.
        for (QAbstractButton *button : box->buttons())
            if (button->text() == QLatin1String("Cancel"))
                cancel = button;
        QVERIFY(cancel);
        cancel->click();
        // The answer is the position in the list given to ask(), counted from 0: Cancel is the
        // second, so 1.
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
        // The answer 0 differs from the -1 expected when the alerts go away, so the two endings
        // cannot be confused.
        alerts->answers = {0};
        alerts->panelAnswers = {QStringLiteral("/tmp/backup.zip")};
        QCoro::Task<int> asked;
        QCoro::Task<std::optional<QString>> chosen;
        if (panel)
            chosen = alerts->openPanel({});
        else
            asked = alerts->ask({});
        // Checked without running the event loop: the question counts as open as soon as the call
        // has returned.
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
        // The middle of this pixel is (5.5, 5.5), about 3.5 points from the centre at (8, 8) and
        // so well within the radius of 6.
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
        // At ratio 2 the inset is 4 pixels wide, so column 2 must be empty. Its height of 16 is
        // the middle, where the circle comes closest to the edge.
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
        TestSeams seams;
        AppModel model;
        MenuBarItem item(model);
        QCOMPARE(item.trayIcon().isVisible(), tray);
        QCOMPARE(QGuiApplication::quitOnLastWindowClosed(), !tray);
        QStringList titles;
        for (const QAction *action : item.menu().actions())
            titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
        QCOMPARE(
            titles,
            QStringList({"Checking Pi-hole...", "-", "Open dashboard", "Pause blocking 5 minutes",
                         "Start Pi-hole", "-", "Open window", "Quit Harborly"}));
        QCOMPARE(item.trayIcon().contextMenu(), &item.menu());
        QVERIFY(!item.trayIcon().icon().isNull());
        waitTask(model.ready()); // its first probes end before the test does
    }

    // The menu in each of the dot's five states, and the two titles that follow other fields.
    void menuFollowsModel_data()
    {
        QTest::addColumn<bool>("checked");
        QTest::addColumn<bool>("answering");
        QTest::addColumn<bool>("used");
        QTest::addColumn<ContainerState>("container");
        QTest::addColumn<std::optional<PiholeBlocking>>("blocking");
        QTest::addColumn<QString>("colour");
        QTest::addColumn<QStringList>("texts");
        const auto menu = [](const char *status, const char *pause, const char *startStop) {
            return QStringList{
                QString::fromUtf8(status),    "-", "Open dashboard", QString::fromUtf8(pause),
                QString::fromUtf8(startStop), "-", "Open window",    "Quit Harborly"};
        };
        const std::optional<PiholeBlocking> none;
        const std::optional<PiholeBlocking> on = PiholeBlocking{true, std::nullopt};
        const std::optional<PiholeBlocking> paused = PiholeBlocking{false, 240.0};
        QTest::newRow("checking") << false << false << false << ContainerState::dockerDown() << none
                                  << "grey"
                                  << menu("Checking Pi-hole...", "Pause blocking 5 minutes",
                                          "Start Pi-hole");
        QTest::newRow("protecting")
            << true << true << true << ContainerState::running("healthy") << on << "green"
            << menu("Pi-hole is answering and this Mac uses it", "Pause blocking 5 minutes",
                    "Stop Pi-hole");
        QTest::newRow("not used, paused, unhealthy")
            << true << true << false << ContainerState::running("unhealthy") << paused << "orange"
            << menu("Pi-hole is answering, but this Mac does not use it", "Resume blocking",
                    "Stop Pi-hole");
        QTest::newRow("not answering, blocking unknown")
            << true << false << true << ContainerState::running("starting") << none << "red"
            << menu("This Mac uses Pi-hole, but Pi-hole is not answering",
                    "Pause blocking 5 minutes", "Stop Pi-hole");
        QTest::newRow("inactive, stopped")
            << true << false << false << ContainerState::stopped("exited") << paused << "grey"
            << menu("Pi-hole is stopped", "Resume blocking", "Start Pi-hole");
        QTest::newRow("inactive, engine down")
            << true << false << false << ContainerState::dockerDown() << none << "grey"
            << menu("Stopped (Docker/Colima is not running)", "Pause blocking 5 minutes",
                    "Start Pi-hole");
        QTest::newRow("inactive, missing")
            << true << false << false << ContainerState::missing() << none << "grey"
            << menu("Pi-hole is not installed yet", "Pause blocking 5 minutes", "Start Pi-hole");
    }
    void menuFollowsModel()
    {
        QFETCH(bool, checked);
        QFETCH(bool, answering);
        QFETCH(bool, used);
        QFETCH(ContainerState, container);
        QFETCH(std::optional<PiholeBlocking>, blocking);
        QFETCH(QString, colour);
        QFETCH(QStringList, texts);
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression("^No system tray here"));
        TestSeams seams;
        AppModel model;
        waitTask(model.ready()); // the next poll is 15 s away
        MenuBarItem item(model);
        // From another state, so that every field has to follow.
        model.status()->setStatusChecked(!checked);
        model.status()->setAnswering(!answering);
        model.control()->setBlocking(
            PiholeBlocking{!(blocking && !blocking->enabled), std::nullopt});
        model.status()->setContainerState(
            container.isRunning() ? ContainerState::missing() : ContainerState::running("healthy"));

        model.status()->setStatusChecked(checked);
        model.status()->setAnswering(answering);
        model.status()->setUsedByMac(used);
        model.status()->setContainerState(container);
        model.control()->setBlocking(blocking);

        QCOMPARE(menuTexts(item), texts);
        QCOMPARE(item.dotColourName(), colour);
        QCOMPARE(centre(item.trayIcon().icon(), 1), MenuBarItem::color(model.status()->icon()));
        QStringList enabled;
        for (const QAction *action : item.actions())
            if (!action->isSeparator() && action->isEnabled())
                enabled << action->text();
        const QStringList expected = answering
            ? QStringList{texts[2], texts[3], texts[4], "Open window", "Quit Harborly"}
            : QStringList{texts[4], "Open window", "Quit Harborly"};
        QCOMPARE(enabled, expected);
    }

    // Fixed colours, drawn (not scaled) at either pixel ratio, never a mask.
    void dotColours_data()
    {
        QTest::addColumn<MenuIcon>("icon");
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<QString>("name");
        const struct {
            MenuIcon icon;
            QColor colour;
            const char *name;
        } rows[] = {{MenuIcon::protecting, QColor(52, 199, 89), "green"},
                    {MenuIcon::notUsed, QColor(255, 149, 0), "orange"},
                    {MenuIcon::notAnswering, QColor(255, 59, 48), "red"},
                    {MenuIcon::inactive, QColor(142, 142, 147), "grey"},
                    {MenuIcon::checking, QColor(142, 142, 147), "grey"}};
        // Each of the five states at both ratios gives ten rows. Inactive and checking share a
        // grey, so those rows differ only in the icon asked for.
        for (const auto &row : rows)
            for (qreal ratio : {1.0, 2.0})
                QTest::addRow("%s at %gx",
                              QMetaEnum::fromType<MenuIcon>().valueToKey(int(row.icon)), ratio)
                    << row.icon << ratio << row.colour << QString::fromLatin1(row.name);
    }
    void dotColours()
    {
        QFETCH(MenuIcon, icon);
        QFETCH(qreal, ratio);
        QFETCH(QColor, colour);
        QFETCH(QString, name);
        const QIcon dot = MenuBarItem::dot(icon);
        // A mask icon would be recoloured by the macOS menu bar, and the dot would lose its
        // meaning.
        QVERIFY(!dot.isMask());
        // Both sizes are present as pictures of their own, so a screen of ratio 2 gets the 32
        // pixels without scaling.
        QCOMPARE(dot.availableSizes(), (QList<QSize>{QSize(16, 16), QSize(32, 32)}));
        QCOMPARE(MenuBarItem::colourName(icon), name);
        const QPixmap pixmap = dot.pixmap(QSize(16, 16), ratio);
        QCOMPARE(pixmap.size(), QSize(16, 16) * ratio);
        QCOMPARE(pixmap.devicePixelRatio(), ratio);
        const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
        // The pixel that holds this point (in points).
        const auto at = [&](qreal x, qreal y) {
            // Converts points to pixels by cutting off the fraction: (14.5, 8) is pixel (14, 8) at
            // ratio 1 and (29, 16) at ratio 2.
            return image.pixelColor(int(x * ratio), int(y * ratio));
        };
        // Opaque well inside the 12-point circle, nothing in the 2-point inset or the corners.
        for (const QPointF inside :
             {QPointF(8, 8), QPointF(4, 8), QPointF(8, 4), QPointF(11.5, 8), QPointF(8, 11.5)})
            QCOMPARE(at(inside.x(), inside.y()), colour);
        // The circle reaches from 2 to 14 points. (14.5, 8) lies 6.5 from the centre, and (2.5,
        // 2.5) about 7.8, past the radius of 6 although it is inside the inset square.
        for (const QPointF outside :
             {QPointF(1, 8), QPointF(8, 1), QPointF(14.5, 8), QPointF(8, 14.5), QPointF(0, 0),
              QPointF(2.5, 2.5), QPointF(15.5, 15.5)})
            QCOMPARE(at(outside.x(), outside.y()).alpha(), 0);
    }

    void openWindowAfterClose()
    {
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression("^No system tray here"));
        TestSeams seams;
        HarborlyApp app;
        QVERIFY(app.load());
        QQuickWindow *window = app.mainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // As with a menu-bar item: closing hides the window, the process goes on.
        QGuiApplication::setQuitOnLastWindowClosed(false);
        QVERIFY(window->close());
        QTRY_VERIFY(!window->isVisible());
        QCOMPARE(app.mainWindow(), window);

        app.menuBar().action(QStringLiteral("Open window"))->trigger();
        QVERIFY(window->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_COMPARE(QGuiApplication::focusWindow(), window);
        waitTask(app.model().ready()); // its first probes end before the test does
    }

    void settingsWindow()
    {
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression("^No system tray here"));
        TestSeams seams;
        HarborlyApp app;
        QVERIFY(app.load());
        QAction &settings = app.settingsAction();
        QCOMPARE(settings.menuRole(), QAction::PreferencesRole);
        QCOMPARE(settings.shortcut(), QKeySequence(QKeySequence::Preferences));
        settings.trigger();
        QPointer<QQuickWindow> first = app.settingsWindow();
        QVERIFY(first);
        QVERIFY(QTest::qWaitForWindowExposed(first));
        QCOMPARE(first->size(), QSize(520, 520));
        QCOMPARE(first->minimumSize(), QSize(520, 520));
        QCOMPARE(first->maximumSize(), QSize(520, 520));
        QCOMPARE(first->property("model").value<AppModel *>(), &app.model());
        settings.trigger(); // while open: the same window
        QCOMPARE(app.settingsWindow(), first.data());
        // Closed, it goes; the next opening makes a new one.
        first->close();
        QTRY_VERIFY(!first);
        settings.trigger();
        QVERIFY(app.settingsWindow());
        QVERIFY(app.settingsWindow()->isVisible());
        waitTask(app.model().ready()); // its first probes end before the test does
    }

    // On macOS Qt moves items of these roles (and, by their text, items left to its heuristic)
    // into the application menu: each menu keeps at least one item of no such role.
    void noMenuLeftEmpty()
    {
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression("^No system tray here"));
        TestSeams seams;
        HarborlyApp app;
        const auto menus = app.applicationMenu().findChildren<QMenu *>();
        QVERIFY(!menus.isEmpty());
        for (QMenu *menu : menus) {
            const auto actions = menu->actions();
            const bool stays = std::any_of(actions.begin(), actions.end(), [](QAction *action) {
                return action->menuRole() == QAction::NoRole;
            });
            QVERIFY2(stays, qPrintable(menu->title()));
        }
        // Cmd-W and Cmd-, work through the menu bar alone.
        QVERIFY(!app.closeAction().associatedObjects().isEmpty());
        QVERIFY(!app.settingsAction().associatedObjects().isEmpty());
        waitTask(app.model().ready()); // its first probes end before the test does
    }

    // Close Window (Cmd-W) closes whichever of the two windows has the focus.
    void closeWindow()
    {
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression("^No system tray here"));
        TestSeams seams;
        HarborlyApp app;
        QVERIFY(app.load());
        QGuiApplication::setQuitOnLastWindowClosed(false);
        QCOMPARE(app.closeAction().shortcut(), QKeySequence(QKeySequence::Close));
        QQuickWindow *window = app.mainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        app.openSettings();
        QPointer<QQuickWindow> settings = app.settingsWindow();
        QVERIFY(QTest::qWaitForWindowExposed(settings));
        QTRY_COMPARE(QGuiApplication::focusWindow(), settings.data());

        app.closeAction().trigger();
        QTRY_VERIFY(!settings);
        QVERIFY(window->isVisible());
        app.showMainWindow();
        QTRY_COMPARE(QGuiApplication::focusWindow(), window);
        app.closeAction().trigger();
        QTRY_VERIFY(!window->isVisible());
        QCOMPARE(app.mainWindow(), window);
    }

    // A login item turned off outside Harborly shows as off when the settings open.
    void settingsReadLoginItemAgain()
    {
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression("^No system tray here"));
        TestSeams seams;
        QVERIFY(seams.loginItem->enable());
        HarborlyApp app;
        QVERIFY(app.load());
        QVERIFY(app.model().settings()->launchAtLogin());
        QVERIFY(QFile::remove(seams.loginItem->entryPath()));
        app.openSettings();
        QVERIFY(!app.model().settings()->launchAtLogin());
        waitTask(app.model().ready()); // its first probes end before the test does
    }

    void quitAtOnceWhenIdle_data()
    {
        QTest::addColumn<bool>("fromOutside"); // quitNow(), else the menu
        QTest::newRow("menu") << false;
        QTest::newRow("from outside") << true;
    }
    void quitAtOnceWhenIdle()
    {
        QFETCH(bool, fromOutside);
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression("^No system tray here"));
        TestSeams seams;
        HarborlyApp app;
        QVERIFY(app.load());
        waitTask(app.model().ready());
        QVERIFY(!app.model().operationRunning());
        const int status = runApplication(
            [&] {
                if (fromOutside)
                    app.quitNow();
                else
                    app.menuBar().action(QStringLiteral("Quit Harborly"))->trigger();
            },
            std::chrono::seconds(5));
        QCOMPARE(status, 0);
        QVERIFY(seams.alerts->asked.isEmpty());
    }

    // Quitting while the container is being made again, or while the administrator prompt is
    // open, asks; Cancel keeps everything running, and Quit anyway waits for the end of the step.
    // A quit from outside (quitNow) asks nothing, also of a quit from the menu meanwhile, and
    // waits for the end of the step as Quit anyway does.
    void quitWhileRunning_data()
    {
        QTest::addColumn<bool>("prompt"); // else a recreation on another port
        QTest::addColumn<bool>("quitAnyway");
        QTest::addColumn<bool>("byClosing"); // the last window closed without a tray, not the menu
        QTest::addColumn<bool>("fromOutside");
        QTest::newRow("recreation, quit anyway") << false << true << false << false;
        QTest::newRow("recreation, cancel") << false << false << false << false;
        QTest::newRow("administrator prompt, quit anyway") << true << true << false << false;
        QTest::newRow("recreation, window closed, cancel") << false << false << true << false;
        QTest::newRow("recreation, from outside") << false << true << false << true;
        QTest::newRow("administrator prompt, from outside") << true << true << false << true;
    }
    void quitWhileRunning()
    {
        QFETCH(bool, prompt);
        QFETCH(bool, quitAnyway);
        QFETCH(bool, byClosing);
        QFETCH(bool, fromOutside);
        if (!m_noNamespace.isEmpty())
            QSKIP(qPrintable(m_noNamespace));
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression("^No system tray here"));
        TestSeams seams;
        SupportFolder support;
        const QString gate = support.dir.path() + QStringLiteral("/gate");
        holdingTools(seams, gate);
        HarborlyApp app;
        QVERIFY(app.load());
        AppModel &model = app.model();
        waitTask(model.ready());
        QVERIFY(model.checks()->composeAvailable());
        QVERIFY(QTest::qWaitForWindowExposed(app.mainWindow()));

        QCoro::Task<CommandResult> promptRun;
        if (prompt) {
            promptRun = DNSConfigurator::administratorRun(QStringLiteral("true"));
        } else {
            QVERIFY(!PiholeController::writeFiles(model.settings()->pinnedTag(),
                                                  model.settings()->webPort(), "Harbor-1"));
            model.setAdminPassword(QStringLiteral("Harbor-1"));
            model.maintenance()->changeWebPort(8085);
            QVERIFY(model.maintOp()->running());
        }
        QTRY_VERIFY(QFile::exists(gate + QStringLiteral(".held")));
        QVERIFY(model.operationRunning());
        QVERIFY(model.inCriticalStretch());

        seams.alerts->holding = true;
        seams.alerts->answers = {quitAnyway ? 0 : 1};
        QGuiApplication::setQuitOnLastWindowClosed(byClosing);
        bool asked = false;
        bool runningAfterAnswer = false;
        std::optional<QString> notice;
        auto scope = std::make_unique<QObject>(); // what still waits when the loop ends
        const int status = runApplication([&] {
            if (fromOutside) {
                app.quitNow();
                app.menuBar().action(QStringLiteral("Quit Harborly"))->trigger();
                QTimer::singleShot(300, qApp, [&] {
                    runningAfterAnswer = model.inCriticalStretch();
                    notice = model.notice();
                    QVERIFY(touch(gate + QStringLiteral(".go")));
                });
                return;
            }
            if (byClosing)
                app.mainWindow()->close();
            else
                app.menuBar().action(QStringLiteral("Quit Harborly"))->trigger();
            once(
                scope.get(), [&] { return seams.alerts->open() > 0; },
                [&] {
                    asked = seams.alerts->open() == 1 &&
                        seams.alerts->asked.last().title == HarborlyApp::quitQuestion &&
                        seams.alerts->asked.last().buttons ==
                            QStringList({QStringLiteral("Quit anyway"), QStringLiteral("Cancel")});
                    seams.alerts->release();
                    QTimer::singleShot(300, qApp, [&] {
                        runningAfterAnswer = model.inCriticalStretch();
                        notice = model.notice();
                        // A cancelled quit leaves the loop running: end it once the step is done.
                        if (!quitAnyway)
                            QObject::connect(&model, &AppModel::criticalStretchEnded, qApp, [] {
                                QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(7); });
                            });
                        QVERIFY(touch(gate + QStringLiteral(".go")));
                    });
                });
        });
        scope.reset();
        QCOMPARE(asked, !fromOutside);
        if (fromOutside)
            QVERIFY(seams.alerts->asked.isEmpty());
        QVERIFY(runningAfterAnswer);
        QCOMPARE(status, quitAnyway ? 0 : 7);
        QCOMPARE(notice == HarborlyApp::quitWaitNotice, quitAnyway);
        if (!quitAnyway) // also when closing it asked: without a tray it is the only way in
            QVERIFY(app.mainWindow()->isVisible());
        // The step ran to its end.
        if (prompt) {
            QVERIFY(waitTask(promptRun).succeeded());
        } else {
            QTRY_VERIFY(!model.maintOp()->running());
            QVERIFY(model.maintOp()->lines().contains(QStringLiteral("Container pihole  Started")));
            QCOMPARE(model.maintOp()->succeeded(), std::optional<bool>(true));
        }
    }

    // A menu-bar item takes clicks while a modal alert is open: none of them may act then.
    void menuIgnoredWhileAlertOpen_data()
    {
        QTest::addColumn<QString>("item");
        for (const char *item : {"Open dashboard", "Pause blocking 5 minutes", "Start Pi-hole",
                                 "Open window", "Quit Harborly"})
            QTest::newRow(item) << QString::fromLatin1(item);
    }
    void menuIgnoredWhileAlertOpen()
    {
        QFETCH(QString, item);
        if (!m_noNamespace.isEmpty())
            QSKIP(qPrintable(m_noNamespace)); // the pause asks 127.0.0.1
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression("^No system tray here"));
        TestSeams seams;
        auto alerts = std::make_shared<DesktopAlerts>();
        Seams withDialogs = Seams::current();
        withDialogs.alerts = alerts;
        Seams::install(withDialogs);
        HarborlyApp app;
        QVERIFY(app.load());
        AppModel &model = app.model();
        waitTask(model.ready());
        model.status()->setAnswering(true); // the first two items are enabled
        QGuiApplication::setQuitOnLastWindowClosed(false);
        app.mainWindow()->close();
        QTRY_VERIFY(!app.mainWindow()->isVisible());

        const auto acted = [&] {
            if (item == QLatin1String("Open dashboard"))
                return !seams.workspace->opened.isEmpty();
            if (item == QLatin1String("Open window"))
                return app.mainWindow()->isVisible();
            return model.notice().has_value(); // pause, start: each ends with a notice here
        };
        // All inside the application's loop, as in Harborly: its end closes the alerts' dialogs.
        auto scope = std::make_unique<QObject>(); // what still waits when the loop ends
        QCoro::Task<int> question;
        bool modal = false;
        bool ignored = false;
        const int status = runApplication([&] {
            question =
                alerts->ask({QStringLiteral("Remove Pi-hole?"), {}, {}, {"Remove", "Cancel"}});
            once(
                scope.get(), [] { return QApplication::activeModalWidget() != nullptr; },
                [&] {
                    modal = true;
                    app.menuBar().action(item)->trigger();
                    // Time for the item to act, were it not ignored.
                    QTimer::singleShot(1000, qApp, [&] {
                        ignored = !acted() && QApplication::activeModalWidget();
                        // The same click acts once the alert is answered.
                        if (auto *box =
                                qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
                            box->buttons().constLast()->click();
                        once(
                            scope.get(),
                            [] { return QApplication::activeModalWidget() == nullptr; },
                            [&] {
                                app.menuBar().action(item)->trigger();
                                // Quit ends the loop by itself.
                                once(scope.get(), acted, [] { QCoreApplication::exit(5); });
                            });
                    });
                });
        });
        scope.reset();
        QVERIFY(modal);
        QVERIFY(ignored);
        QCOMPARE(waitTask(question), 1);
        if (item == QLatin1String("Quit Harborly"))
            QCOMPARE(status, 0);
        else
            QTRY_VERIFY(acted());
    }

    // A stretch runs from the first critical step until a step without the mark starts or the
    // sequence ends, however it ends.
    void criticalStretchSpan_data()
    {
        QTest::addColumn<bool>("criticalFails");
        QTest::addColumn<bool>("cancelled");
        QTest::newRow("a plain step follows") << false << false;
        QTest::newRow("the critical step fails") << true << false;
        QTest::newRow("cancelled in the stretch") << false << true;
    }
    void criticalStretchSpan()
    {
        QFETCH(bool, criticalFails);
        QFETCH(bool, cancelled);
        TestSeams seams;
        QTemporaryDir dir;
        const QString gate = dir.filePath(QStringLiteral("gate"));
        // Each step holds until its own gate opens: "<gate><n>.go".
        seams.fake.addScript(QStringLiteral("/usr/bin/step"),
                             QStringLiteral("touch %1$1.held; while [ ! -e %1$1.go ]; do sleep "
                                            "0.05; done; exit $2")
                                 .arg(FakeRoot::shellQuote(gate)));
        const QString exe = seams.fake.path(QStringLiteral("/usr/bin/step"));
        const auto step = [&](const char *n, bool critical, int status) {
            CommandStep s{QString::fromLatin1(n),
                          exe,
                          {QString::fromLatin1(n), QString::number(status)},
                          {},
                          false};
            s.critical = critical;
            return s;
        };
        OperationRunner runner([](const StepFailure &) { return QStringLiteral("failed"); });
        QSignalSpy ended(&CriticalStretch::watch(), &CriticalStretchWatch::ended);
        runner.start(QStringLiteral("Recreating"),
                     {step("1", false, 0), step("2", true, 0), step("3", true, criticalFails),
                      step("4", false, 0)});
        const auto reach = [&](const char *n) {
            return QTest::qWaitFor(
                [&] { return QFile::exists(gate + n + QStringLiteral(".held")); });
        };
        const auto open = [&](const char *n) { QVERIFY(touch(gate + n + QStringLiteral(".go"))); };

        QVERIFY(reach("1"));
        QVERIFY(!CriticalStretch::active());
        open("1");
        QVERIFY(reach("2"));
        QVERIFY(CriticalStretch::active());
        open("2");
        QVERIFY(reach("3"));
        QVERIFY(CriticalStretch::active()); // also between the two critical steps
        QCOMPARE(ended.count(), 0);
        if (cancelled) {
            runner.cancel();
        } else {
            open("3");
            if (!criticalFails) {
                QVERIFY(reach("4"));
                QVERIFY(!CriticalStretch::active());
                open("4");
            }
        }
        QTRY_VERIFY(!runner.running());
        QVERIFY(!CriticalStretch::active());
        QCOMPARE(ended.count(), 1);
        QCOMPARE(runner.succeeded(), std::optional<bool>(!criticalFails && !cancelled));
    }
};

HARBORLY_TEST_MAIN(QApplication, TestApp, enterPrivateNetwork)
#include "test_app.moc"
