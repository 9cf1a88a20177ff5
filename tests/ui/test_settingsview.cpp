// The settings screen: its sections and texts, the port picker, the switches that show the
// model's value after a refused change, removal, and the same values in the sheet and the
// settings window, on a real model.

#include "QmlTypes.h"
#include "TaskWait.h"
#include "TestMain.h"
#include "TestSeams.h"
#include "UiScene.h"
#include "WindowScenes.h"
#include "commands/OperationRunner.h"
#include "model/AppModel.h"
#include "model/Maintenance.h"
#include "model/Settings.h"
#include "model/SystemChecks.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QtQuickTest/quicktest.h>
#include <QtTest>

#include <memory>
#include <optional>

namespace {

void clickIn(QQuickWindow *window, QQuickItem *item)
{
    QVERIFY(item);
    QVERIFY(QQuickTest::qWaitForPolish(window));
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

// Picks `port` in the picker of `scene` as a user does: opens it and clicks the entry.
void pick(UiScene &scene, QQuickItem *picker, int port)
{
    scene.click(picker);
    QTRY_VERIFY(picker->property("popup").value<QObject *>()->property("opened").toBool());
    QQuickItem *entry = scene.button(QString::number(port));
    QVERIFY2(entry, qPrintable(scene.buttons().join(QLatin1Char(' '))));
    scene.click(entry);
    QTRY_VERIFY(!picker->property("popup").value<QObject *>()->property("visible").toBool());
}

const QStringList texts{
    "General",
    "Launch Harborly at login",
    "Start Colima at login",
    "Ports",
    "DNS: 53 (TCP and UDP) on 127.0.0.1. Fixed, because the Mac's DNS needs it.",
    "Admin page port",
    "Changing it recreates the container. Your data is kept.",
    "Remove",
    "Removes the container 'pihole' and the volumes 'pihole_etc' and 'pihole_dnsmasq', after "
    "restoring your saved DNS settings.",
    "About",
    "Harborly sets up Pi-hole in Docker on Colima and points this Mac's DNS at it. It protects "
    "this Mac only, not other devices on your network. Nothing is sent to a cloud service.",
    "Pi-hole is a separate project (EUPL licence); this app only runs its official Docker image.",
};

// The main window with its settings sheet open, beside the settings window, on a model whose
// start-up has ended. A failed check fails the test; the caller returns when it has.
struct SheetAndWindow {
    TestSeams seams;
    AppModel model;
    std::optional<UiScene> scene;
    QQuickWindow *window = nullptr;
    QObject *sheet = nullptr;

    void open()
    {
        waitTask(model.ready());
        scene.emplace(WindowScenes::rootAndSettingsWindow(),
                      QVariantMap{{"model", QVariant::fromValue(&model)}}, QSize(860, 620));
        QVERIFY2(scene->error().isEmpty(), qPrintable(scene->error()));
        window = scene->root()->findChild<QQuickWindow *>(QStringLiteral("settingsWindow"));
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        scene->click(scene->button(QStringLiteral("Settings")));
        sheet = scene->root()->findChild<QObject *>(QStringLiteral("settingsSheet"));
        QVERIFY(sheet);
        QTRY_VERIFY(sheet->property("opened").toBool());
    }
};

} // namespace

class TestSettingsView : public QObject {
    Q_OBJECT

public:
    explicit TestSettingsView(QString noNamespace)
        : m_noNamespace(std::move(noNamespace))
    { }

private slots:
    void initTestCase()
    {
        registerQmlTypes();
        QGuiApplication::setPalette(lightPalette());
    }

    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".?"))); }

    // Every text word for word, in order, wrapping inside 520 points; the picker's eleven
    // ports; both appearances readable.
    void content_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void content()
    {
        QFETCH(bool, dark);
        const QPalette palette = dark ? darkPalette() : lightPalette();
        TestSeams seams;
        Seams::current().settings->setValue(QStringLiteral("webPort"), 8083);
        AppModel model;
        UiScene scene(WindowScenes::settingsView(), {{"model", QVariant::fromValue(&model)}},
                      QSize(520, 1000), palette);
        QVERIFY2(scene.error().isEmpty(), qPrintable(scene.error()));
        double last = -1;
        for (const QString &text : texts) {
            QQuickItem *item = scene.shownText(text);
            QVERIFY2(item, qPrintable(text));
            const double y = item->mapToScene({0, 0}).y();
            QVERIFY2(y >= last, qPrintable(text));
            last = y;
        }
        QVERIFY(scene.button(QStringLiteral("Remove Pi-hole...")));
        const auto items = scene.shownItems([](QQuickItem *) { return true; });
        QCOMPARE(sticksOut(items, 520), QStringList());
        QCOMPARE(poorContrast(items, palette.window().color()), QStringList());

        QQuickItem *picker = findItem(scene.root(), QStringLiteral("webPort"));
        QCOMPARE(picker->property("count").toInt(), 11);
        QStringList offered;
        for (int i = 0; i < 11; ++i) {
            QString text;
            QMetaObject::invokeMethod(picker, "textAt", Q_RETURN_ARG(QString, text), Q_ARG(int, i));
            offered << text;
        }
        QCOMPARE(offered,
                 QStringList({"8080", "8081", "8082", "8083", "8084", "8085", "8086", "8087",
                              "8088", "8089", "8090"}));
        QCOMPARE(picker->property("displayText").toString(), QStringLiteral("8083"));
    }

    // A change the model takes shows; one it refuses leaves the control on the model's value,
    // and the model says why in its notice.
    void controlsFollowTheModel_data()
    {
        QTest::addColumn<QString>("control"); // "webPort", "launchAtLogin", "autostartColima"
        QTest::addColumn<QString>("situation");
        QTest::addColumn<int>("pick"); // a port, or 1 / 0 for a switch turned on / off
        QTest::addColumn<int>("shown"); // what the control shows afterwards
        QTest::addColumn<QString>("notice"); // its start; empty: none
        QTest::newRow("a free port") << "webPort"
                                     << "" << 8082 << 8082 << "";
        QTest::newRow("a port in use") << "webPort"
                                       << "held" << 8085 << 8080 << "Port 8085 is already in use.";
        QTest::newRow("a port while maintenance runs")
            << "webPort"
            << "maintenance" << 8082 << 8080 << "The port was not changed because";
        QTest::newRow("login item set") << "launchAtLogin"
                                        << "" << 1 << 1 << "";
        QTest::newRow("login item refused")
            << "launchAtLogin"
            << "blocked" << 1 << 0 << "Could not change launch at login: The folder ";
        QTest::newRow("Colima at login, engine down") << "autostartColima"
                                                      << "" << 0 << 0 << "";
        QTest::newRow("Colima at login, cancelled") << "autostartColima"
                                                    << "cancel" << 0 << 1 << "";
    }
    void controlsFollowTheModel()
    {
        QFETCH(QString, control);
        QFETCH(QString, situation);
        QFETCH(int, pick);
        QFETCH(int, shown);
        QFETCH(QString, notice);
        if ((control == QLatin1String("webPort")) && !m_noNamespace.isEmpty())
            QSKIP(qPrintable(m_noNamespace));
        TestSeams seams;
        if (situation == QLatin1String("blocked")) {
            QVERIFY(QDir().mkpath(seams.homePath() + QStringLiteral("/.config")));
            QFile blocker(seams.homePath() + QStringLiteral("/.config/autostart"));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        QTcpServer held;
        if (situation == QLatin1String("held"))
            QVERIFY(held.listen(QHostAddress::LocalHost, quint16(pick)));
        AppModel model;
        waitTask(model.ready());
        const QString flag = seams.fake.folder() + QStringLiteral("/go");
        if (situation == QLatin1String("maintenance")) {
            seams.fake.addScript(QStringLiteral("/usr/local/bin/job"),
                                 QStringLiteral("while [ ! -e %1 ]; do sleep 0.02; done\n")
                                     .arg(FakeRoot::shellQuote(flag)));
            CommandStep step;
            step.label = QStringLiteral("job");
            step.exe = seams.fake.path(QStringLiteral("/usr/local/bin/job"));
            model.maintOp()->start(QStringLiteral("Updating Pi-hole"), {step});
            QVERIFY(model.maintOp()->running());
        }
        if (situation == QLatin1String("cancel")) {
            // Colima runs: switching asks first.
            model.checks()->setHasBrew(true);
            model.checks()->setHasColima(true);
            model.checks()->setDockerWorks(true);
            seams.alerts->answers << 1;
        }
        UiScene scene(WindowScenes::settingsView(), {{"model", QVariant::fromValue(&model)}},
                      QSize(520, 520));
        QVERIFY2(scene.error().isEmpty(), qPrintable(scene.error()));
        QQuickItem *item = findItem(scene.root(), control);
        QVERIFY(item);

        if (control == QLatin1String("webPort")) {
            ::pick(scene, item, pick);
            QCOMPARE(item->property("displayText").toString(), QString::number(shown));
            QCOMPARE(model.settings()->webPort(), shown);
        } else {
            QCOMPARE(item->property("checked").toBool(), !pick);
            scene.click(item);
            QCOMPARE(item->property("checked").toBool(), bool(shown));
            const bool modelValue = control == QLatin1String("launchAtLogin")
                ? model.settings()->launchAtLogin()
                : model.settings()->autostartColima();
            QCOMPARE(modelValue, bool(shown));
        }
        if (situation == QLatin1String("cancel"))
            QCOMPARE(seams.alerts->asked.value(0).title,
                     QStringLiteral("Stop starting Colima at login?"));
        QCOMPARE(model.notice().has_value(), !notice.isEmpty());
        if (!notice.isEmpty())
            QVERIFY2(model.notice()->startsWith(notice), qPrintable(*model.notice()));
        // A refused control still works afterwards.
        if (situation == QLatin1String("maintenance")) {
            QFile go(flag);
            QVERIFY(go.open(QIODevice::WriteOnly));
            QTRY_VERIFY_WITH_TIMEOUT(!model.maintOp()->running(), 10000);
            ::pick(scene, item, 8084);
            QCOMPARE(model.settings()->webPort(), 8084);
            QCOMPARE(item->property("displayText").toString(), QStringLiteral("8084"));
        }
    }

    // The keyboard reaches every control, each with a name; removal is the model's, which asks.
    void keyboardAndRemoval()
    {
        TestSeams seams;
        AppModel model;
        waitTask(model.ready());
        UiScene scene(WindowScenes::settingsView(), {{"model", QVariant::fromValue(&model)}},
                      QSize(520, 460));
        QVERIFY2(scene.error().isEmpty(), qPrintable(scene.error()));
        QStringList names;
        const auto chain = scene.tabChain();
        for (QQuickItem *item : chain) {
            names << UiScene::accessibleName(item);
            // Each is scrolled into view when it takes the focus.
        }
        QCOMPARE(names,
                 QStringList({"Launch Harborly at login", "Start Colima at login",
                              "Admin page port", "Remove Pi-hole..."}));
        scene.focusStart();
        for (int i = 0; i < 4; ++i)
            scene.key(Qt::Key_Tab);
        QQuickItem *remove = scene.window()->activeFocusItem();
        QVERIFY(remove->mapToScene({0, remove->height()}).y() <= 460);
        seams.alerts->answers << 1;
        scene.key(Qt::Key_Space);
        QTRY_COMPARE(seams.alerts->asked.size(), 1);
        QCOMPARE(seams.alerts->asked.first().title, QStringLiteral("Remove Pi-hole?"));
        QVERIFY(!model.notice());
    }

    // The sheet and the settings window show the same values, and a change in one shows in the
    // other at once.
    void sheetAndWindowAgree()
    {
        SheetAndWindow both;
        both.open();
        if (QTest::currentTestFailed())
            return;
        AppModel &model = both.model;
        UiScene &scene = *both.scene;
        QQuickWindow *window = both.window;
        QObject *sheet = both.sheet;
        QCOMPARE(window->size(), QSize(520, 520));

        const auto values = [&](QQuickItem *root) {
            QStringList shown;
            for (const char *name : {"launchAtLogin", "autostartColima"})
                shown << QString::number(
                    findItem(root, QString::fromLatin1(name))->property("checked").toBool());
            shown << findItem(root, QStringLiteral("webPort"))->property("displayText").toString();
            return shown;
        };
        auto *sheetItem = sheet->property("contentItem").value<QQuickItem *>();
        QQuickItem *windowItem = window->contentItem();
        QCOMPARE(values(sheetItem), QStringList({"0", "1", "8080"}));
        QCOMPARE(values(windowItem), values(sheetItem));

        scene.click(findItem(sheetItem, QStringLiteral("launchAtLogin")));
        QCOMPARE(values(windowItem), QStringList({"1", "1", "8080"}));
        clickIn(window, findItem(windowItem, QStringLiteral("autostartColima")));
        QCOMPARE(values(sheetItem), QStringList({"1", "0", "8080"}));
        model.maintenance()->changeWebPort(8086);
        QCOMPARE(values(sheetItem), QStringList({"1", "0", "8086"}));
        QCOMPARE(values(windowItem), values(sheetItem));
    }

    // All four sections, About's last line included, fit the window and the sheet (whose Close
    // row takes part of the same 520 points) without scrolling.
    void aboutInView()
    {
        SheetAndWindow both;
        both.open();
        if (QTest::currentTestFailed())
            return;
        QQuickWindow *window = both.window;
        QObject *sheet = both.sheet;

        const QStringList about = texts.mid(texts.indexOf(QStringLiteral("About")));
        for (QQuickItem *root : {sheet->property("contentItem").value<QQuickItem *>(),
                                 window->contentItem()}) {
            QQuickItem *view = findItem(root, QStringLiteral("settingsScroll"));
            QVERIFY(view);
            const QRectF shown = view->mapRectToScene(QRectF(0, 0, view->width(), view->height()));
            QVERIFY2(shown.height() > 400, qPrintable(QString::number(shown.height())));
            QCOMPARE(view->property("contentY").toDouble(), 0.0);
            for (const QString &text : about) {
                const auto found = shownUnder(root, [&](QQuickItem *item) {
                    return UiScene::isText(item) && item->property("text").toString() == text;
                });
                QCOMPARE(found.size(), 1);
                const QRectF at = found.first()->mapRectToScene(
                    QRectF(0, 0, found.first()->width(), found.first()->height()));
                QVERIFY2(shown.contains(at), qPrintable(text));
            }
        }
    }

private:
    QString m_noNamespace;
};

HARBORLY_TEST_MAIN(QApplication, TestSettingsView, enterPrivateNetwork)

#include "test_settingsview.moc"
