// The main window's content: the choice between wizard and dashboard, the dead-DNS banner, the
// notice bar, the wizard's step list and navigation, and the settings sheet, on a real model.

#include "QmlTypes.h"
#include "TaskWait.h"
#include "TestMain.h"
#include "TestSeams.h"
#include "UiScene.h"
#include "WindowScenes.h"
#include "commands/OperationRunner.h"
#include "model/AppModel.h"
#include "model/DnsStep.h"
#include "model/Lifecycle.h"
#include "model/Settings.h"
#include "model/Status.h"
#include "model/SystemChecks.h"
#include "model/WizardRules.h"

#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QtTest>

#include <memory>

namespace {

bool ofType(const QQuickItem *item, const char *type)
{
    return QString::fromLatin1(item->metaObject()->className())
        .startsWith(QLatin1String(type) + QLatin1Char('_'));
}

QQuickItem *shownOfType(const UiScene &scene, const char *type)
{
    const auto found = scene.shownItems([&](QQuickItem *item) { return ofType(item, type); });
    return found.isEmpty() ? nullptr : found.first();
}

bool inside(const QQuickItem *item, const QQuickItem *outer)
{
    for (const QQuickItem *i = item; i; i = i->parentItem())
        if (i == outer)
            return true;
    return false;
}

double top(const QQuickItem *item) { return item->mapToScene({0, 0}).y(); }
double bottom(const QQuickItem *item) { return item->mapToScene({0, item->height()}).y(); }

const QString warningText = QStringLiteral(
    "This Mac's DNS points at Pi-hole, but Pi-hole is not answering. Websites may not load.");

// A model that has done its first status check, on the test seams; the next poll is 15 s away,
// so fields set afterwards stay as set.
struct Window {
    explicit Window(const QPalette &palette = lightPalette(), QSize size = QSize(860, 620))
    {
        waitTask(model.ready());
        scene = std::make_unique<UiScene>(WindowScenes::rootView(),
                                          QVariantMap{{"model", QVariant::fromValue(&model)}}, size,
                                          palette);
    }

    // This Mac uses a Pi-hole that does not answer.
    void deadDNS()
    {
        model.status()->setUsedByMac(true);
        model.status()->setAnswering(false);
    }

    QQuickItem *stepRow(int i) const
    {
        return findItem(scene->root(), QStringLiteral("stepRow%1").arg(i));
    }
    QString iconOf(int i) const
    {
        const auto icon = findItem(stepRow(i), QStringLiteral("stepIcon"));
        return icon->property("source").toUrl().fileName();
    }
    bool boldOf(int i) const
    {
        const auto labels =
            shownUnder(stepRow(i), [](QQuickItem *item) { return item->inherits("QQuickText"); });
        return !labels.isEmpty() && labels.first()->property("font").value<QFont>().bold();
    }
    double highlightOf(int i) const
    {
        auto *background = stepRow(i)->property("background").value<QQuickItem *>();
        return background->property("color").value<QColor>().alphaF();
    }

    TestSeams seams;
    AppModel model;
    std::unique_ptr<UiScene> scene;
};

} // namespace

class TestWindow : public QObject {
    Q_OBJECT

public:
    explicit TestWindow(QString noNamespace)
        : m_noNamespace(std::move(noNamespace))
    { }

private slots:
    void initTestCase()
    {
        registerQmlTypes();
        QGuiApplication::setPalette(lightPalette());
    }

    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".?"))); }

    // The header's button swaps wizard and dashboard, and reads what it would show.
    void wizardOrDashboard_data()
    {
        QTest::addColumn<bool>("finished"); // set-up was completed once
        QTest::newRow("first start") << false;
        QTest::newRow("set up before") << true;
    }
    void wizardOrDashboard()
    {
        QFETCH(bool, finished);
        TestSeams seams;
        Seams::current().settings->setValue(QStringLiteral("wizardFinished"), finished);
        AppModel model;
        UiScene scene(WindowScenes::rootView(), {{"model", QVariant::fromValue(&model)}},
                      QSize(860, 620));
        QVERIFY2(scene.error().isEmpty(), qPrintable(scene.error()));
        for (const bool wizard : {!finished, finished, !finished}) {
            QCOMPARE(model.wizard()->showWizard(), wizard);
            QCOMPARE(shownOfType(scene, "WizardView") != nullptr, wizard);
            QCOMPARE(shownOfType(scene, "DashboardView") != nullptr, !wizard);
            QCOMPARE(scene.shows(QStringLiteral("Step 1 of 8")), wizard);
            QVERIFY(scene.shows(QStringLiteral("Harborly")));
            QQuickItem *swap = scene.button(wizard ? QStringLiteral("Main window")
                                                   : QStringLiteral("Setup wizard"));
            QVERIFY(swap);
            QVERIFY(!scene.button(wizard ? QStringLiteral("Setup wizard")
                                         : QStringLiteral("Main window")));
            scene.click(swap);
        }
    }

    // The warning shows exactly while this Mac depends on a Pi-hole that does not answer.
    void bannerConditions_data()
    {
        QTest::addColumn<bool>("usedByMac");
        QTest::addColumn<bool>("answering");
        QTest::addColumn<bool>("dismissed");
        QTest::addColumn<bool>("shown");
        QTest::newRow("used, not answering") << true << false << false << true;
        QTest::newRow("used, answering") << true << true << false << false;
        QTest::newRow("not used, not answering") << false << false << false << false;
        QTest::newRow("used, not answering, hidden") << true << false << true << false;
    }
    void bannerConditions()
    {
        QFETCH(bool, usedByMac);
        QFETCH(bool, answering);
        QFETCH(bool, dismissed);
        QFETCH(bool, shown);
        Window w;
        QVERIFY2(w.scene->error().isEmpty(), qPrintable(w.scene->error()));
        w.model.status()->setUsedByMac(usedByMac);
        w.model.status()->setAnswering(answering);
        w.model.status()->setBannerDismissed(dismissed);
        QCOMPARE(w.scene->shows(warningText), shown);
        QQuickItem *banner = findItem(w.scene->root(), QStringLiteral("banner"));
        QStringList inBanner;
        for (QQuickItem *button :
             w.scene->shownItems([](QQuickItem *i) { return UiScene::isButton(i); }))
            if (inside(button, banner))
                inBanner << button->property("text").toString();
        QCOMPARE(inBanner,
                 shown ? QStringList({"Start Pi-hole now", "Restore my old settings", "Hide"})
                       : QStringList());
        if (!shown)
            return;
        QVERIFY(w.scene->shows(
            QStringLiteral("This often happens after a restart when Colima is not running yet.")));
        QVERIFY(w.scene->shownText(warningText)->property("font").value<QFont>().bold());
        // The model refuses a restore while a change of the DNS runs.
        QQuickItem *restore = w.scene->button(QStringLiteral("Restore my old settings"));
        QVERIFY(restore->isEnabled());
        w.model.setBusy({QStringLiteral("applydns")});
        QVERIFY(!restore->isEnabled());
        w.model.setBusy({});
        QVERIFY(restore->isEnabled());
        w.scene->click(w.scene->button(QStringLiteral("Hide")));
        QVERIFY(w.model.status()->bannerDismissed());
        QVERIFY(!w.scene->shows(warningText));
        // Before the first status check nothing is known, and nothing is shown.
        w.model.status()->setBannerDismissed(false);
        QVERIFY(w.scene->shows(warningText));
    }

    // The banner comes right under the header's divider, the notice bar under the banner, and
    // the wizard under both.
    void bannerAboveNotice()
    {
        Window w;
        QVERIFY2(w.scene->error().isEmpty(), qPrintable(w.scene->error()));
        w.deadDNS();
        w.model.setNotice(QStringLiteral("Colima did not start. See the log."));
        QQuickItem *banner = findItem(w.scene->root(), QStringLiteral("banner"));
        QQuickItem *bar = findItem(w.scene->root(), QStringLiteral("noticeBar"));
        w.scene->settle();
        QVERIFY(UiScene::shown(banner) && UiScene::shown(bar));
        QQuickItem *settings = w.scene->button(QStringLiteral("Settings"));
        QVERIFY(top(banner) > bottom(settings));
        QVERIFY(top(banner) - bottom(settings) <= 10 + 1 + 0.5); // the padding and the divider
        QCOMPARE(top(bar), bottom(banner));
        QCOMPARE(top(shownOfType(*w.scene, "WizardView")), bottom(bar));
        QVERIFY(
            inside(w.scene->shownText(QStringLiteral("Colima did not start. See the log.")), bar));
    }

    // "Start Pi-hole now" runs the model's start, whose progress shows in the banner's own box;
    // when it fails the notice says so under the banner.
    void startFromBanner()
    {
        Window w;
        QVERIFY2(w.scene->error().isEmpty(), qPrintable(w.scene->error()));
        const QString flag = w.seams.fake.folder() + QStringLiteral("/go");
        w.seams.fake.addScript(
            QStringLiteral("/opt/homebrew/bin/colima"),
            QStringLiteral("echo 'INFO[0000] starting colima'\nwhile [ ! -e %1 ]; do sleep 0.02; "
                           "done\nexit 1\n")
                .arg(FakeRoot::shellQuote(flag)));
        w.deadDNS();
        QVERIFY(!w.scene->shows(QStringLiteral("Starting Colima")));
        w.scene->click(w.scene->button(QStringLiteral("Start Pi-hole now")));
        QTRY_VERIFY(w.model.maintOp()->running());
        QCOMPARE(w.model.maintOp()->title(), QStringLiteral("Starting Colima"));
        QQuickItem *banner = findItem(w.scene->root(), QStringLiteral("banner"));
        QTRY_VERIFY(w.scene->shows(QStringLiteral("Starting Colima")));
        QVERIFY(inside(w.scene->shownText(QStringLiteral("Starting Colima")), banner));
        QVERIFY(inside(w.scene->button(QStringLiteral("Cancel")), banner));
        QVERIFY(w.scene->shows(QStringLiteral("Live log")));

        QFile go(flag);
        QVERIFY(go.open(QIODevice::WriteOnly));
        QTRY_VERIFY_WITH_TIMEOUT(!w.model.maintOp()->running(), 10000);
        QTRY_VERIFY(w.scene->shows(QStringLiteral("Colima did not start. See the log.")));
        QVERIFY(w.scene->shows(QStringLiteral("Show details")));
        QVERIFY(top(findItem(w.scene->root(), QStringLiteral("noticeBar"))) >= bottom(banner));
    }

    // "Dismiss" takes the bar away; a later notice brings it back with its own text.
    void noticeDismissed()
    {
        Window w;
        QVERIFY2(w.scene->error().isEmpty(), qPrintable(w.scene->error()));
        QQuickItem *bar = findItem(w.scene->root(), QStringLiteral("noticeBar"));
        QVERIFY(!UiScene::shown(bar));
        w.model.setNotice(QStringLiteral("Port 8085 is already in use."));
        w.scene->settle();
        QVERIFY(UiScene::shown(bar));
        w.scene->click(w.scene->button(QStringLiteral("Dismiss")));
        QVERIFY(!w.model.notice());
        QVERIFY(!UiScene::shown(bar));
        w.model.setNotice(QStringLiteral("Pi-hole was removed."));
        w.scene->settle();
        QVERIFY(UiScene::shown(bar));
        QVERIFY(w.scene->shows(QStringLiteral("Pi-hole was removed.")));
        QVERIFY(!w.scene->shows(QStringLiteral("Port 8085 is already in use.")));
        // The text can be selected, to be copied.
        QQuickItem *text = w.scene->shownText(QStringLiteral("Pi-hole was removed."));
        QVERIFY(text->inherits("QQuickTextEdit"));
        QVERIFY(text->property("selectByMouse").toBool());
    }

    // Each row's icon, weight and background, for done, current and other steps; the marks
    // follow the model as its outcomes and its step change.
    void stepList_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("change"); // what the model learns once the list is shown
        QTest::addColumn<QList<int>>("done");
        QTest::newRow("start") << 0 << "" << QList<int>{};
        QTest::newRow("moved on") << 1 << "" << QList<int>{0};
        QTest::newRow("current and done") << 2 << "docker" << QList<int>{0, 2};
        QTest::newRow("tests passed") << 5 << "pihole system" << QList<int>{0, 3, 5, 7};
        QTest::newRow("a failed test") << 4 << "blocking failed" << QList<int>{0};
        QTest::newRow("the last step") << 7 << "checks" << QList<int>{0, 1};
    }
    void stepList()
    {
        QFETCH(int, step);
        QFETCH(QString, change);
        QFETCH(QList<int>, done);
        Window w;
        QVERIFY2(w.scene->error().isEmpty(), qPrintable(w.scene->error()));
        // The user walks there: every step on the way is visited.
        for (int i = 0; i <= step; ++i)
            w.model.wizard()->go(i);
        if (change == QLatin1String("docker"))
            w.model.checks()->setDockerWorks(true);
        else if (change == QLatin1String("checks"))
            w.model.checks()->setSystemChecks(
                {{"cpu", "Apple silicon", CheckState::ok, QString()}});
        else
            for (const QString &key : change.split(QLatin1Char(' '), Qt::SkipEmptyParts))
                if (key != QLatin1String("failed"))
                    w.model.recordOutcome(key, !change.endsWith(QLatin1String("failed")), {});
        w.scene->settle();
        const QStringList titles = WizardArea::stepTitles();
        for (int i = 0; i < 8; ++i) {
            QQuickItem *row = w.stepRow(i);
            QVERIFY(UiScene::shown(row));
            QCOMPARE(row->property("text").toString(),
                     QStringLiteral("%1. %2").arg(i + 1).arg(titles[i]));
            const QString icon = done.contains(i) ? QStringLiteral("ok.svg")
                : i == step                       ? QStringLiteral("step-current.svg")
                                                  : QStringLiteral("unknown.svg");
            QCOMPARE(w.iconOf(i), icon);
            QCOMPARE(w.boldOf(i), i == step);
            QCOMPARE(w.highlightOf(i) > 0, i == step);
            const auto image = findItem(row, QStringLiteral("stepIcon"));
            QTRY_COMPARE(image->property("status").toInt(), 1); // Image.Ready
            QVERIFY(!UiScene::accessibleName(image).isEmpty());
        }
        // Rows, ten points apart on the left, in a list 250 wide.
        QCOMPARE(w.stepRow(0)->mapToScene({0, 0}).x(), 12.0);
        QCOMPARE(w.stepRow(0)->width(), 250.0 - 24);
        QCOMPARE(top(w.stepRow(1)) - bottom(w.stepRow(0)), 4.0);
    }

    // Back, the counter and Next, and a click on a row; the screen shown is the step's, made
    // anew at each visit.
    void navigation()
    {
        Window w;
        QVERIFY2(w.scene->error().isEmpty(), qPrintable(w.scene->error()));
        UiScene &scene = *w.scene;
        const char *screens[] = {"WelcomeStepView", "ChecksStepView",   "InstallStepView",
                                 "PiholeStepView",  "BlockingStepView", "DNSStepView",
                                 "BrowserStepView", "DoneStepView"};
        const auto shownScreen = [&] {
            return findItem(scene.root(), QStringLiteral("stepScreen"))
                ->property("item")
                .value<QQuickItem *>();
        };
        QVERIFY(ofType(shownScreen(), screens[0]));
        // Return is "Next" on a screen without a default button of its own, also in a window
        // that has just opened, nothing clicked yet.
        scene.key(Qt::Key_Return);
        QCOMPARE(w.model.wizard()->step(), 1);
        w.model.wizard()->go(0);
        QCOMPARE(scene.button(QStringLiteral("Back"))->isEnabled(), false);
        QVERIFY(scene.button(QStringLiteral("Next")));
        QVERIFY(scene.button(QStringLiteral("Next"))->property("highlighted").toBool());
        for (int i = 1; i < 8; ++i) {
            scene.click(scene.button(QStringLiteral("Next")));
            QCOMPARE(w.model.wizard()->step(), i);
            QVERIFY(scene.shows(QStringLiteral("Step %1 of 8").arg(i + 1)));
            QVERIFY2(ofType(shownScreen(), screens[i]), screens[i]);
            QVERIFY(scene.button(QStringLiteral("Back"))->isEnabled());
        }
        QVERIFY(!scene.button(QStringLiteral("Next")));
        scene.click(scene.button(QStringLiteral("Back")));
        QCOMPARE(w.model.wizard()->step(), 6);

        QPointer<QQuickItem> screen = findItem(scene.root(), QStringLiteral("stepScreen"))
                                          ->property("item")
                                          .value<QQuickItem *>();
        QVERIFY(screen);
        scene.click(w.stepRow(3));
        QCOMPARE(w.model.wizard()->step(), 3);
        QVERIFY(w.model.wizard()->visited().contains(3));
        QVERIFY(ofType(shownScreen(), "PiholeStepView"));
        scene.click(w.stepRow(6));
        QVERIFY(ofType(shownScreen(), "BrowserStepView"));
        QTRY_VERIFY(!screen);
        QVERIFY(findItem(scene.root(), QStringLiteral("stepScreen"))
                    ->property("item")
                    .value<QQuickItem *>());
    }

    // Return and Enter press the one default button, the wizard's "Next", wherever the focus
    // is: never the step's own action, which installs, starts, tests or changes the DNS from its
    // button alone, also when Return ends the typing of a password. The last step has no
    // default button: Return does nothing there.
    void returnPressesTheDefault_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("focus"); // a button's title, the field's name, or none
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("after"); // the step shown afterwards, -1 for the main window
        const auto row = [](const char *name, int step, const char *focus, int after,
                            Qt::Key key = Qt::Key_Return) {
            QTest::newRow(name) << step << QString::fromUtf8(focus) << int(key) << after;
        };
        row("welcome, nothing focused", 0, "", 1);
        row("welcome, Restore my old settings", 0, "Restore my old settings", 1);
        row("checks, Test", 1, "Test (run the checks again)", 2);
        row("install, Get Homebrew", 2, "Get Homebrew (opens brew.sh)", 3);
        row("install, Enter on it", 2, "Get Homebrew (opens brew.sh)", 3, Qt::Key_Enter);
        row("pihole, the password field", 3, "Admin password", 4);
        row("pihole, Enter in the password field", 3, "Admin password", 4, Qt::Key_Enter);
        row("pihole, Start Pi-hole", 3, "Start Pi-hole", 4);
        row("blocking, Test", 4, "Test", 5);
        row("dns, Change DNS...", 5, "Change DNS...", 6);
        row("dns, Restore my old settings", 5, "Restore my old settings", 6);
        row("browser, Allow the read-only check", 6, "Allow the read-only check", 7);
        // Set-up succeeded: the step's one default goes to the main window.
        row("done, nothing focused", 7, "", -1);
        row("done, Open dashboard", 7, "Open dashboard", -1);
        row("the dead-DNS banner's Start Pi-hole now", 2, "Start Pi-hole now", 3);
    }
    void returnPressesTheDefault()
    {
        QFETCH(int, step);
        QFETCH(QString, focus);
        QFETCH(int, key);
        QFETCH(int, after);
        Window w;
        QVERIFY2(w.scene->error().isEmpty(), qPrintable(w.scene->error()));
        UiScene &scene = *w.scene;
        // Every step's own action is there and enabled, so that Return could reach it.
        w.model.checks()->setDockerWorks(true);
        w.model.recordOutcome(QStringLiteral("pihole"), true, {});
        w.model.recordOutcome(QStringLiteral("system"), true, {});
        w.deadDNS();
        w.model.wizard()->go(step);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (step == 5)
            w.model.dns()->setServices({NetworkService{QStringLiteral("Wi-Fi"), {}, true}});
        scene.settle();
        scene.focusStart();
        QVERIFY(QTest::qWaitForWindowActive(scene.window()));
        if (!focus.isEmpty()) {
            QQuickItem *control = scene.button(focus);
            if (!control)
                for (QQuickItem *item :
                     scene.shownItems([](QQuickItem *i) { return i->inherits("QQuickTextInput"); }))
                    if (UiScene::accessibleName(item) == focus ||
                        item->property("placeholderText").toString() == focus)
                        control = item;
            QVERIFY2(control && control->isEnabled(),
                     qPrintable(focus + u'\n' + scene.buttons().join(u'\n')));
            control->forceActiveFocus(Qt::TabFocusReason);
            QVERIFY(control->hasActiveFocus());
        }
        // The focus shows, also on a highlighted button, whose highlight alone the style would
        // draw as it draws the focus; a ring only where the focus is.
        const auto rings = scene.shownItems([](QQuickItem *i) { return ofType(i, "FocusRing"); });
        QCOMPARE(rings.size(),
                 focus.isEmpty() ? 0
                                 : scene.button(focus) &&
                         scene.button(focus)->property("highlighted").toBool());
        for (QQuickItem *ring : rings)
            QCOMPARE(ring->parentItem(), scene.button(focus));
        // What the step's own actions leave behind as they start: a busy key, a running
        // sequence, a question, an address opened, a setting.
        // Only while the step is in view: the next one may start work of its own as it comes.
        QSet<QString> keys;
        QObject::connect(&w.model, &AppModel::busyChanged, [&] {
            if (w.model.wizard()->step() == step)
                keys.unite(w.model.busy());
        });
        const bool allowed = w.model.settings()->browserReadAllowed();
        scene.key(Qt::Key(key));
        QCOMPARE(w.model.wizard()->step(), after < 0 ? step : after);
        QCOMPARE(w.model.wizard()->showWizard(), after >= 0);
        keys.remove(WizardKeys::services); // the DNS step reads the services as it comes
        QVERIFY2(keys.isEmpty(), qPrintable(QStringList(keys.cbegin(), keys.cend()).join(u' ')));
        QVERIFY(!w.model.installOp()->running() && w.model.installOp()->title().isEmpty());
        QVERIFY(!w.model.startOp()->running() && w.model.startOp()->title().isEmpty());
        QVERIFY(!w.model.maintOp()->running() && w.model.maintOp()->title().isEmpty());
        QCOMPARE(w.seams.alerts->asked.size(), 0);
        QCOMPARE(w.seams.workspace->opened.size(), 0);
        QCOMPARE(w.model.settings()->browserReadAllowed(), allowed);
    }

    // Tab reaches every control, each with a name for a screen reader, and Space presses it.
    void keyboard()
    {
        Window w;
        QVERIFY2(w.scene->error().isEmpty(), qPrintable(w.scene->error()));
        w.deadDNS();
        w.model.setNotice(QStringLiteral("Pi-hole was removed."));
        w.model.wizard()->go(3);
        const auto chain = w.scene->tabChain();
        QStringList names;
        for (QQuickItem *item : chain)
            names << UiScene::accessibleName(item);
        for (const char *wanted : {"Main window", "Settings", "Start Pi-hole now",
                                   "Restore my old settings", "Hide", "Dismiss", "Back", "Next"})
            QVERIFY2(names.contains(QLatin1String(wanted)),
                     qPrintable(names.join(QStringLiteral(" | "))));
        for (int i = 0; i < 8; ++i)
            QVERIFY2(chain.contains(w.stepRow(i)), qPrintable(QString::number(i)));
        for (const QString &name : names)
            QVERIFY(!name.isEmpty());
        // The header's controls come first, then the banner's, then the notice's.
        QVERIFY(names.indexOf("Settings") < names.indexOf("Start Pi-hole now"));
        QVERIFY(names.indexOf("Hide") < names.indexOf("Dismiss"));

        // Every picture has a name too.
        for (QQuickItem *image :
             w.scene->shownItems([](QQuickItem *i) { return i->inherits("QQuickImage"); }))
            QVERIFY2(!UiScene::accessibleName(image).isEmpty(),
                     qPrintable(image->property("source").toString()));

        w.scene->focusStart();
        while (w.scene->window()->activeFocusItem() != w.stepRow(5))
            w.scene->key(Qt::Key_Tab);
        w.scene->key(Qt::Key_Space);
        QCOMPARE(w.model.wizard()->step(), 5);
    }

    // The sheet: 520 by 520, over the window, with the settings and "Close"; Escape, Return and
    // "Close" all close it, and Escape then leaves a running start alone.
    void settingsSheet()
    {
        Window w;
        QVERIFY2(w.scene->error().isEmpty(), qPrintable(w.scene->error()));
        UiScene &scene = *w.scene;
        const QString flag = w.seams.fake.folder() + QStringLiteral("/go");
        // It fails in the end, so that nothing of the start is left waiting when the test ends.
        w.seams.fake.addScript(QStringLiteral("/opt/homebrew/bin/colima"),
                               QStringLiteral("while [ ! -e %1 ]; do sleep 0.02; done\nexit 1\n")
                                   .arg(FakeRoot::shellQuote(flag)));
        w.deadDNS();
        w.model.lifecycle()->startPiholeNow();
        QTRY_VERIFY(w.model.maintOp()->running());

        QObject *sheet = scene.root()->findChild<QObject *>(QStringLiteral("settingsSheet"));
        QVERIFY(sheet);
        for (const Qt::Key way : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_unknown}) {
            QVERIFY(!scene.shows(QStringLiteral("Admin page port")));
            scene.click(scene.button(QStringLiteral("Settings")));
            QTRY_VERIFY(sheet->property("opened").toBool());
            QVERIFY(scene.root()->property("showSettings").toBool());
            QCOMPARE(sheet->property("width").toDouble(), 520.0);
            QCOMPARE(sheet->property("height").toDouble(), 520.0);
            QVERIFY(scene.shows(QStringLiteral("Admin page port")));
            QVERIFY(scene.shows(QStringLiteral("General")));
            // A new settings screen at each opening: the one before went when the sheet closed.
            QPointer<QQuickItem> screen = shownOfType(scene, "SettingsView");
            QVERIFY(screen);
            QQuickItem *close = scene.button(QStringLiteral("Close"));
            QVERIFY(close);
            // Tab goes round the sheet's controls only, the window behind it out of reach.
            QStringList names;
            for (int i = 0; i < 6; ++i) {
                scene.key(Qt::Key_Tab);
                QQuickItem *focused = scene.window()->activeFocusItem();
                QVERIFY(inside(focused, close->parentItem()->parentItem()));
                names << UiScene::accessibleName(focused);
            }
            QCOMPARE(
                names,
                QStringList({"Launch Harborly at login", "Start Colima at login", "Admin page port",
                             "Remove Pi-hole...", "Close", "Launch Harborly at login"}));
            // Centred in the window.
            QCOMPARE(sheet->property("x").toDouble(), (860 - 520) / 2.0);
            QCOMPARE(sheet->property("y").toDouble(), (620 - 520) / 2.0);
            if (way == Qt::Key_unknown)
                scene.click(close);
            else
                scene.key(way);
            QTRY_VERIFY(!sheet->property("visible").toBool());
            QVERIFY(!scene.root()->property("showSettings").toBool());
            QVERIFY(!scene.shows(QStringLiteral("Admin page port")));
            QTRY_VERIFY(!screen);
            QVERIFY(w.model.maintOp()->running());
            // Return was the sheet's: the wizard behind it stayed where it was.
            QCOMPARE(w.model.wizard()->step(), 0);
        }
        QFile go(flag);
        QVERIFY(go.open(QIODevice::WriteOnly));
        QTRY_VERIFY_WITH_TIMEOUT(!w.model.maintOp()->running(), 10000);
    }

    // At the smallest size, with the banner and a long notice, nothing is cut off, and every
    // text reads well on what lies under it, in both appearances.
    void smallestWindow_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void smallestWindow()
    {
        QFETCH(bool, dark);
        const QPalette palette = dark ? darkPalette() : lightPalette();
        Window w(palette);
        QVERIFY2(w.scene->error().isEmpty(), qPrintable(w.scene->error()));
        w.deadDNS();
        w.model.setNotice(QStringLiteral(
            "Pi-hole was not removed because your DNS could not be restored: the administrator "
            "prompt was cancelled, so nothing was changed on this Mac."));
        w.model.wizard()->go(5);
        w.model.checks()->setDockerWorks(true);
        // A running start fills the banner with its box and log.
        const QString flag = w.seams.fake.folder() + QStringLiteral("/go");
        w.seams.fake.addScript(QStringLiteral("/usr/local/bin/job"),
                               QStringLiteral("echo 'starting colima'\n"
                                              "while [ ! -e %1 ]; do sleep 0.02; done\n")
                                   .arg(FakeRoot::shellQuote(flag)));
        CommandStep step;
        step.label = QStringLiteral("colima start");
        step.exe = w.seams.fake.path(QStringLiteral("/usr/local/bin/job"));
        w.model.maintOp()->start(QStringLiteral("Starting Colima"), {step});
        QTRY_VERIFY(w.scene->shows(QStringLiteral("Live log")));

        const auto items = w.scene->shownItems([](QQuickItem *) { return true; });
        QCOMPARE(sticksOut(items, 860), QStringList());
        QCOMPARE(poorContrast(items, palette.window().color()), QStringList());
        // The navigation bar stays in the window; the step list scrolls to its last row.
        for (const QString &title : {QStringLiteral("Back"), QStringLiteral("Next")})
            QVERIFY2(bottom(w.scene->button(title)) <= 620, qPrintable(title));
        w.scene->focusStart();
        while (w.scene->window()->activeFocusItem() != w.stepRow(7))
            w.scene->key(Qt::Key_Tab);
        QQuickItem *list = findItem(w.scene->root(), QStringLiteral("stepList"));
        QVERIFY(list->property("contentHeight").toDouble() > list->height());
        QVERIFY(top(w.stepRow(7)) >= top(list));
        QVERIFY(bottom(w.stepRow(7)) <= 620);
        QFile go(flag);
        QVERIFY(go.open(QIODevice::WriteOnly));
        QTRY_VERIFY_WITH_TIMEOUT(!w.model.maintOp()->running(), 10000);

        // The sheet in the same colours as the window.
        w.scene->click(w.scene->button(QStringLiteral("Settings")));
        QObject *sheet = w.scene->root()->findChild<QObject *>(QStringLiteral("settingsSheet"));
        QTRY_VERIFY(sheet->property("opened").toBool());
        w.scene->settle();
        const auto inSheet =
            shownUnder(sheet->property("contentItem").value<QQuickItem *>(),
                       [](QQuickItem *i) { return UiScene::isText(i) || UiScene::isButton(i); });
        QVERIFY(inSheet.size() > 10);
        QCOMPARE(poorContrast(inSheet, palette.window().color()), QStringList());
        QCOMPARE(sticksOut(inSheet, (860 + 520) / 2.0), QStringList());
    }

private:
    QString m_noNamespace;
};

HARBORLY_TEST_MAIN(QApplication, TestWindow, enterPrivateNetwork)

#include "test_window.moc"
