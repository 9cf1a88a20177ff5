// The dashboard and its log section on a real model: the states set on the model's fields where
// only the screen is looked at, and the fake engine with its stand-in Pi-hole where the buttons
// must drive the real operations.

#include "Clipboard.h"
#include "DashboardScenes.h"
#include "EngineRig.h"
#include "QmlTypes.h"
#include "RealPeers.h"
#include "StandInPihole.h"
#include "TaskWait.h"
#include "TestMain.h"
#include "TestSeams.h"
#include "UiScene.h"
#include "commands/OperationRunner.h"
#include "container/DockerCLI.h"
#include "model/AppModel.h"
#include "model/Control.h"
#include "model/Lifecycle.h"
#include "model/Maintenance.h"
#include "model/Settings.h"
#include "model/Status.h"

#include <QApplication>
#include <QFile>
#include <QLocale>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace std::chrono_literals;

namespace {

// Path under which the fake holds docker. followRefused deletes the script stored there and
// logsFollowTheEnd overwrites it, so both work on the same docker the model runs.
const QString dockerPath = QStringLiteral("/opt/homebrew/bin/docker");

// A docker whose log snapshot and follower print a few lines; the follower then waits.
const QString loggingDocker =
    QStringLiteral("case \"$1 $2\" in\n"
                   "  'logs --tail') echo 'snapshot line 1'; echo 'snapshot line 2' ;;\n"
                   "  'logs --follow') echo 'live line 1'; echo 'live line 2'; exec sleep 60 ;;\n"
                   "esac\n");

// A model in a state set on its fields: the poll loop sleeps for hours after its first pass.
struct Board {
    // The order of the steps matters: clock and docker script go in before the model exists, the
    // model finishes its first pass before any field is set, and the scene comes last, so it loads
    // on a model that already has its state.
    explicit Board(const QPalette &palette = lightPalette(), QSize size = QSize(860, 620))
    {
        // Starts from the seams already installed and replaces only the clock. At a factor of
        // 0.0001 a wait of one second lasts 10,000 real seconds, about 2.8 hours, so no later poll
        // overwrites the fields a test sets.
        Seams s = Seams::current();
        s.clock = std::make_shared<ScaledClock>(0.0001);
        Seams::install(s);
        seams.fake.addScript(dockerPath, loggingDocker);
        model = std::make_unique<AppModel>();
        // The first pass writes the status fields itself, so it has to end before answering() sets
        // them.
        waitTask(model->ready());
        answering(true);
        scene = std::make_unique<UiScene>(DashboardScenes::dashboard(),
                                          QVariantMap{{"model", QVariant::fromValue(model.get())}},
                                          size, palette);
    }
    // The scene goes first because its QML holds a plain pointer to the model. Then both runners
    // are cancelled and the event loop runs until their processes have ended, for up to the 5
    // seconds qWaitFor allows by default. If one is still running, the warning fails the test
    // through the rule set in init().
    ~Board()
    {
        scene.reset();
        model->followOp()->cancel();
        model->maintOp()->cancel();
        if (!QTest::qWaitFor(
                [&] { return !model->followOp()->running() && !model->maintOp()->running(); }))
            qWarning("a runner did not end");
    }

    // Sets a whole status at once, container state included: with false the container still runs
    // but is unhealthy, which is not the same as stopped. A test that wants another container
    // state must set it after this call, as enabledRules does.
    void answering(bool on)
    {
        model->status()->setStatusChecked(true);
        model->status()->setAnswering(on);
        model->status()->setUsedByMac(true);
        model->status()->setContainerState(
            on ? ContainerState::running(QStringLiteral("healthy"))
               : ContainerState::running(QStringLiteral("unhealthy")));
    }

    // A maintenance sequence that runs until the board goes.
    void runMaintenance()
    {
        // The exec lets sleep take the place of the shell, so the process the runner started is
        // the one that waits, and ending it leaves no child behind.
        seams.fake.addScript(QStringLiteral("/usr/local/bin/job"),
                             QStringLiteral("echo pulling; exec sleep 60"));
        CommandStep step;
        step.label = QStringLiteral("docker compose pull");
        // The step gets the script's location inside the fake, because nothing exists at
        // /usr/local/bin/job itself.
        step.exe = seams.fake.path(QStringLiteral("/usr/local/bin/job"));
        model->maintOp()->start(QStringLiteral("Updating Pi-hole to 2026.10.0"), {step});
    }

    // The header is a toggle, so call this only while the section is closed; on an open section
    // the click would close it and the wait for the pane would time out.
    void openLogs()
    {
        QQuickItem *header = scene->shownText(QStringLiteral("Logs"));
        QVERIFY(header);
        scene->click(header);
        QTRY_VERIFY(pane());
    }

    // A type defined in QML gets a class name with a generated ending, such as
    // LogTextView_QMLTYPE_7, so only the front part is compared. Null means that no pane is on
    // screen, which is how logs() tells that the section is closed.
    QQuickItem *pane() const
    {
        const auto found = scene->shownItems([](QQuickItem *i) {
            return QString::fromLatin1(i->metaObject()->className()).startsWith("LogTextView_");
        });
        return found.isEmpty() ? nullptr : found.first();
    }
    // Needs an open pane, since the result of pane() is used without a null check; call openLogs()
    // first.
    QString paneText() const { return pane()->property("text").toString(); }

    // False both for a disabled button and for one that is not shown, so a negated check alone
    // does not prove that the button is on the screen.
    bool enabled(const QString &title) const
    {
        QQuickItem *button = scene->button(title);
        return button && button->isEnabled();
    }

    // Members are destroyed from the last to the first, so the seams outlive the model that uses
    // them, and the model outlives the scene.
    TestSeams seams;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<UiScene> scene;
};

// What the pane displays while there is no log text. It is only a display text: logs() checks that
// Copy then yields an empty string and Save an empty file.
const QString hint =
    QStringLiteral("Press Refresh to load the last 300 lines (docker logs --tail 300 pihole).");

// A file that cannot be opened gives "(missing)" instead of an empty array, so a comparison with
// empty content passes only if the file is really there. It also lets a test poll for a file that
// is still to be written.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

using OptionalSummary = std::optional<PiholeSummary>;
using OptionalBlocking = std::optional<PiholeBlocking>;

} // namespace

// addColumn and QFETCH carry the values through QVariant, which needs these types declared. The
// macro specialises a Qt template and so must stand at global scope, outside the unnamed
// namespace.
Q_DECLARE_METATYPE(OptionalSummary)
Q_DECLARE_METATYPE(OptionalBlocking)
Q_DECLARE_METATYPE(ContainerState)

class TestDashboard : public QObject {
    Q_OBJECT

public:
    // An empty text means the tests that talk to an engine can run; any other text is the reason
    // they give when they skip. The tests built on Board do not look at it.
    explicit TestDashboard(QString noNamespace)
        : m_noNamespace(std::move(noNamespace))
    { }

private slots:
    void initTestCase()
    {
        // The QML types must be registered before the first scene is loaded, and each test loads
        // its own.
        registerQmlTypes();
        QGuiApplication::setPalette(lightPalette());
        // Figures never take the decimal comma of the user's locale.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }

    // QtTest drops the rule at the end of each test function, so it is set again here before each
    // one and each data row. The pattern matches any text, even an empty one, so a single QML
    // binding warning fails the test.
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".?"))); }

    void today_data()
    {
        QTest::addColumn<OptionalSummary>("summary");
        QTest::addColumn<OptionalBlocking>("blocking");
        QTest::addColumn<QStringList>("values"); // Queries, Blocked, Blocked %, Blocking
        QTest::addColumn<QString>("toggle");
        const QString pause = QStringLiteral("Pause blocking 5 minutes");
        const QString resume = QStringLiteral("Resume blocking");
        // Without a summary or a blocking state each value is a dash, and the toggle offers to
        // pause, the same as when blocking is on.
        QTest::newRow("nothing yet")
            << OptionalSummary() << OptionalBlocking() << QStringList{"-", "-", "-", "-"} << pause;
        // 12.345 is cut to one decimal and keeps its point: under the German default locale a
        // localised number would read 12,3 and fail here.
        QTest::newRow("on") << OptionalSummary(PiholeSummary{18342, 2291, 12.345})
                            << OptionalBlocking(PiholeBlocking{true, std::nullopt})
                            << QStringList{"18342", "2291", "12.3%", "On"} << pause;
        // 299 s is 4.98 minutes and must read as 5, so a pause that has just begun does not show
        // 4.
        QTest::newRow("paused, 299 s")
            << OptionalSummary(PiholeSummary{10, 0, 0})
            << OptionalBlocking(PiholeBlocking{false, 299.0})
            << QStringList{"10", "0", "0.0%", "Paused (5 min left)"} << resume;
        // 30 s is half a minute and must read as 1, so a pause that still runs does not show 0
        // minutes left.
        QTest::newRow("paused, 30 s")
            << OptionalSummary(PiholeSummary{10, 1, 10})
            << OptionalBlocking(PiholeBlocking{false, 30.0})
            << QStringList{"10", "1", "10.0%", "Paused (1 min left)"} << resume;
        // Not blocking and no remaining time means off for good rather than paused. The summary is
        // left out to show that the first three values and the fourth are independent.
        QTest::newRow("off") << OptionalSummary() << OptionalBlocking(PiholeBlocking{false, {}})
                             << QStringList{"-", "-", "-", "Off"} << resume;
    }
    void today()
    {
        QFETCH(OptionalSummary, summary);
        QFETCH(OptionalBlocking, blocking);
        QFETCH(QStringList, values);
        QFETCH(QString, toggle);
        Board board;
        QVERIFY2(board.scene->error().isEmpty(), qPrintable(board.scene->error()));
        // The values are set after the scene has loaded, so this also checks that the screen
        // follows a change. The checks below do not wait, because the bindings update within the
        // setter.
        board.model->control()->setSummary(summary);
        board.model->control()->setBlocking(blocking);
        // Each value stands above its caption, the four from left to right.
        const QStringList captions{"Queries", "Blocked", "Blocked %", "Blocking"};
        // Starts below zero so that a first caption at x = 0 would still pass; from then on each
        // caption must stand strictly to the right of the one before.
        double left = -1;
        for (int i = 0; i < captions.size(); ++i) {
            QQuickItem *caption = board.scene->shownText(captions.at(i));
            QVERIFY2(caption, qPrintable(captions.at(i)));
            const QPointF at = caption->mapToScene({0, 0});
            QVERIFY(at.x() > left);
            left = at.x();
            // The text right above the caption, in line with it.
            auto above = board.scene->shownItems([&](QQuickItem *item) {
                // Both positions are in scene coordinates, because the texts may have different
                // parents. Half a pixel of tolerance absorbs rounding in the layout.
                const QPointF p = item->mapToScene({0, 0});
                return UiScene::isText(item) && std::abs(p.x() - at.x()) < 0.5 && p.y() < at.y();
            });
            QVERIFY2(!above.isEmpty(), qPrintable(captions.at(i)));
            // Other texts higher up may share the same left edge, so the candidates are sorted
            // from the lowest up and the first is the one nearest to the caption.
            std::sort(above.begin(), above.end(), [](QQuickItem *a, QQuickItem *b) {
                return a->mapToScene({0, 0}).y() > b->mapToScene({0, 0}).y();
            });
            QCOMPARE(above.first()->property("text").toString(), values.at(i));
            QVERIFY(above.first()->property("font").value<QFont>().bold());
        }
        // The toggle is one button whose title changes, so finding the expected title proves which
        // of the two actions is on offer.
        QVERIFY(board.scene->button(toggle));
    }

    // Every command's enabled rule, in the states that matter. Lists name the buttons that are
    // shown disabled; every other button shown is enabled.
    void enabledRules_data()
    {
        QTest::addColumn<bool>("answering");
        QTest::addColumn<ContainerState>("container");
        QTest::addColumn<bool>("newer"); // a newer version was found
        QTest::addColumn<bool>("maintenance"); // a maintenance sequence runs
        QTest::addColumn<QStringList>("busy");
        QTest::addColumn<QStringList>("disabled");
        const ContainerState healthy = ContainerState::running(QStringLiteral("healthy"));
        const ContainerState unhealthy = ContainerState::running(QStringLiteral("unhealthy"));
        const ContainerState stopped = ContainerState::stopped(QStringLiteral("exited"));
        // While all is well only Start is off, since the container already runs. The update button
        // is shown because a newer version is set, and it is enabled.
        QTest::newRow("protecting")
            << true << healthy << true << false << QStringList() << QStringList{"Start"};
        // The container runs, so Stop and Restart stay usable, while pausing, backup, restore and
        // update are off because Pi-hole does not answer.
        QTest::newRow("not answering, unhealthy")
            << false << unhealthy << true << false << QStringList()
            << QStringList{"Pause blocking 5 minutes", "Start", "Back up...", "Restore...",
                           "Back up and update"};
        QTest::newRow("stopped") << false << stopped << false << false << QStringList()
                                 << QStringList{"Pause blocking 5 minutes", "Stop", "Restart",
                                                "Back up...", "Restore..."};
        // Start stays enabled even though docker is down, and the same holds for a missing
        // container in the next row.
        QTest::newRow("docker down")
            << false << ContainerState::dockerDown() << false << false << QStringList()
            << QStringList{"Pause blocking 5 minutes", "Stop", "Restart", "Back up...",
                           "Restore..."};
        QTest::newRow("missing") << false << ContainerState::missing() << false << false
                                 << QStringList()
                                 << QStringList{"Pause blocking 5 minutes", "Stop", "Restart",
                                                "Back up...", "Restore..."};
        // A running sequence blocks only the update here; Back up... and Restore... are not in the
        // list and so must stay enabled.
        QTest::newRow("maintenance running") << true << healthy << true << true << QStringList()
                                             << QStringList{"Start", "Back up and update"};
        // Any one of the three keys is enough to disable the button, so each gets a row of its
        // own. addRow fills the key into the row name to keep the names apart.
        for (const char *key : {"pihole", "blocking", "system"})
            QTest::addRow("tests running: %s", key)
                << true << healthy << false << false << QStringList{key}
                << QStringList{"Start", "Run tests again"};
        // Work under other keys must not disable the test button, and restoring DNS does not
        // disable its own button either.
        QTest::newRow("other work") << true << healthy << false << false
                                    << QStringList{"checks", "restoredns"} << QStringList{"Start"};
        // Differs from the row above only in the DNS key: applydns turns off the restore of the
        // old settings, restoredns does not.
        QTest::newRow("a DNS change")
            << true << healthy << false << false << QStringList{"checks", "applydns"}
            << QStringList{"Start", "Restore my old settings"};
    }
    void enabledRules()
    {
        QFETCH(bool, answering);
        QFETCH(ContainerState, container);
        QFETCH(bool, newer);
        QFETCH(bool, maintenance);
        QFETCH(QStringList, busy);
        QFETCH(QStringList, disabled);
        Board board;
        QVERIFY2(board.scene->error().isEmpty(), qPrintable(board.scene->error()));
        board.answering(answering);
        // Must come after answering(), which sets a container state of its own and would overwrite
        // the row's.
        board.model->status()->setContainerState(container);
        board.model->maintenance()->setLatestTag(newer ? std::optional(QStringLiteral("2026.10.0"))
                                                       : std::nullopt);
        board.model->setBusy(QSet<QString>(busy.begin(), busy.end()));
        if (maintenance) {
            // The sequence starts a real process, so the test waits for its title to appear; the
            // Cancel and Live log buttons are expected only from then on.
            board.runMaintenance();
            QTRY_VERIFY(board.scene->shows(QStringLiteral("Updating Pi-hole to 2026.10.0")));
        }
        // These buttons stay on the screen in each state, disabled or not. The whole list is
        // compared, so a button that vanishes instead of being disabled fails, and so does one
        // that appears unexpectedly.
        QStringList always{"Open dashboard",
                           "Pause blocking 5 minutes",
                           "Start",
                           "Stop",
                           "Restart",
                           "Restore my old settings",
                           "Run tests again",
                           "Back up...",
                           "Restore...",
                           "Check for updates",
                           "Logs"};
        if (newer)
            always << QStringLiteral("Back up and update");
        if (maintenance)
            always << QStringLiteral("Cancel") << QStringLiteral("Live log");
        QStringList shown = board.scene->buttons();
        QStringList expected = always;
        shown.sort();
        expected.sort();
        QCOMPARE(shown, expected);
        QStringList off;
        // Collects the disabled buttons from what is on the screen, so a button that is wrongly
        // off is caught even if the row does not mention it. Live log is left out of this
        // comparison.
        for (const QString &title : board.scene->buttons())
            if (!board.enabled(title) && title != QLatin1String("Live log"))
                off << title;
        // Both lists are sorted because the rows name the buttons in reading order and only
        // membership counts.
        off.sort();
        disabled.sort();
        QCOMPARE(off, disabled);
        // The spinner beside "Run tests again" shows exactly while the button is disabled.
        const auto spinners = board.scene->shownItems(
            [](QQuickItem *i) { return i->inherits("QQuickBusyIndicator"); });
        QCOMPARE(spinners.size(), disabled.contains(QStringLiteral("Run tests again")) ? 1 : 0);
    }

    void apiMessage_data()
    {
        QTest::addColumn<bool>("answering");
        QTest::addColumn<bool>("shown");
        QTest::newRow("answering") << true << true;
        QTest::newRow("not answering") << false << false;
    }
    void apiMessage()
    {
        QFETCH(bool, answering);
        QFETCH(bool, shown);
        Board board;
        QVERIFY2(board.scene->error().isEmpty(), qPrintable(board.scene->error()));
        const QString message = QStringLiteral("Pi-hole refused the password.");
        // Set before the message, so that the only change between the two checks on the text is
        // setApiMessage.
        board.answering(answering);
        QVERIFY(!board.scene->shows(message));
        board.model->control()->setApiMessage(message);
        QCOMPARE(board.scene->shows(message), shown);
        // The expected colour is computed inside the scene from its own palette, so the check
        // holds for whatever shade the theme gives orange there.
        if (shown)
            QCOMPARE(board.scene->shownText(message)->property("color").value<QColor>(),
                     board.scene->eval(QStringLiteral("Theme.orange(palette)")).value<QColor>());
        // Clearing the message must take the text away again; when Pi-hole does not answer it was
        // not shown in the first place.
        board.model->control()->setApiMessage(std::nullopt);
        QVERIFY(!board.scene->shows(message));
    }

    // The pane shows the snapshot, or while following the live lines; an empty log shows the
    // hint, yet Copy and Save act on the empty text. Collapsing the section goes on following.
    void logs()
    {
        Board board;
        QVERIFY2(board.scene->error().isEmpty(), qPrintable(board.scene->error()));
        QVERIFY(!board.scene->shows(QStringLiteral("Refresh"))); // closed at first
        board.openLogs();
        QCOMPARE(board.paneText(), hint);
        QCOMPARE(board.pane()->height(), 260.0);

        // Puts other text on the clipboard first. Otherwise an empty clipboard after Copy could
        // just as well mean that Copy did nothing.
        Clipboard::setText(QStringLiteral("something copied before"));
        board.scene->click(board.scene->button(QStringLiteral("Copy")));
        QCOMPARE(Clipboard::text(), QString());
        const QString empty = board.seams.fake.folder() + QStringLiteral("/empty.txt");
        // The answer has to be queued before the click, because the scripted panel replies with it
        // when Save... asks for a path.
        board.seams.alerts->panelAnswers = {empty};
        board.scene->click(board.scene->button(QStringLiteral("Save...")));
        QTRY_VERIFY(QFile::exists(empty));
        QCOMPARE(readAll(empty), QByteArray());
        QCOMPARE(board.seams.alerts->panels.size(), 1);
        QCOMPARE(board.seams.alerts->panels.first().kind, FilePanelRequest::Kind::plainText);
        QCOMPARE(board.seams.alerts->panels.first().suggestedName,
                 QStringLiteral("pihole-log.txt"));

        // Refresh loads the snapshot from docker.
        board.scene->click(board.scene->button(QStringLiteral("Refresh")));
        const QString snapshot = QStringLiteral("snapshot line 1\nsnapshot line 2");
        // Docker runs as a separate process, so the text arrives some time after the click; once
        // the model has it, the pane must show it without a further wait.
        QTRY_COMPARE(board.model->lifecycle()->logText(), snapshot);
        QCOMPARE(board.paneText(), snapshot);
        // Once the log is still, its lines can be selected.
        QTRY_VERIFY([&] {
            QQuickItem *line = board.scene->shownText(QStringLiteral("snapshot line 1"));
            return line && line->inherits("QQuickTextEdit") &&
                line->property("selectByMouse").toBool();
        }());
        board.scene->click(board.scene->button(QStringLiteral("Copy")));
        QCOMPARE(Clipboard::text(), snapshot);

        // Following: Refresh is off and the pane shows the follower's lines.
        QQuickItem *follow = board.scene->button(QStringLiteral("Follow"));
        board.scene->click(follow);
        // The switch takes effect within the click, before the follower has printed anything, so
        // these three checks do not wait.
        QVERIFY(board.model->lifecycle()->following());
        QVERIFY(follow->property("checked").toBool());
        QVERIFY(!board.enabled(QStringLiteral("Refresh")));
        // The live text begins with the command line itself, then the follower's output; Copy and
        // Save below must carry that first line too.
        const QString live =
            QStringLiteral("> docker logs --follow --tail 100 pihole\nlive line 1\nlive line 2");
        QTRY_COMPARE(board.paneText(), live);
        board.scene->click(board.scene->button(QStringLiteral("Copy")));
        QCOMPARE(Clipboard::text(), live);
        const QString saved = board.seams.fake.folder() + QStringLiteral("/live.txt");
        board.seams.alerts->panelAnswers = {saved};
        board.scene->click(board.scene->button(QStringLiteral("Save...")));
        // Polls until the file has its full content; before it exists readAll gives "(missing)",
        // which cannot match.
        QTRY_COMPARE(readAll(saved), live.toUtf8());

        // Closing the section does not stop the follower; opening it shows it still.
        board.scene->click(board.scene->shownText(QStringLiteral("Logs")));
        // A closed section has no pane at all, so from here on only the model can say whether the
        // follower is alive.
        QVERIFY(!board.pane());
        QVERIFY(board.model->lifecycle()->following());
        board.openLogs();
        QCOMPARE(board.paneText(), live);
        QVERIFY(board.scene->button(QStringLiteral("Follow"))->property("checked").toBool());

        // Off again: the snapshot is back.
        board.scene->click(board.scene->button(QStringLiteral("Follow")));
        QVERIFY(!board.model->lifecycle()->following());
        // The snapshot was kept in the model while the live lines were shown, so it returns
        // without another docker call.
        QCOMPARE(board.paneText(), snapshot);
        QVERIFY(board.enabled(QStringLiteral("Refresh")));
        // following() turns false at once, but the process takes a moment to end, hence the wait.
        // The switch must still be off after that end.
        QTRY_VERIFY(!board.model->followOp()->running());
        QVERIFY(!board.scene->button(QStringLiteral("Follow"))->property("checked").toBool());
    }

    // Without docker the model refuses to follow, and the switch goes back off.
    void followRefused()
    {
        Board board;
        QVERIFY2(board.scene->error().isEmpty(), qPrintable(board.scene->error()));
        // The script is removed only after Board is built, so the model's first pass still had
        // docker. Checking the result proves the file was there to remove.
        QVERIFY(QFile::remove(board.seams.fake.path(dockerPath)));
        board.openLogs();
        QQuickItem *follow = board.scene->button(QStringLiteral("Follow"));
        board.scene->click(follow);
        QVERIFY(!board.model->lifecycle()->following());
        // The click alone would leave the switch on, so this shows that it is set back to the
        // model's state after the refusal.
        QVERIFY(!follow->property("checked").toBool());
        QCOMPARE(board.paneText(), hint);
    }

    // The pane follows the end of a fast log and holds the follower's last 400 lines.
    void logsFollowTheEnd()
    {
        Board board;
        QVERIFY2(board.scene->error().isEmpty(), qPrintable(board.scene->error()));
        // Replaces the script from Board before the section is opened. It ignores its arguments,
        // prints 1500 lines as fast as it can and then sleeps, so the follower is still running
        // while the pane is examined.
        board.seams.fake.addScript(
            dockerPath,
            QStringLiteral("i=1; while [ $i -le 1500 ]; do echo \"line $i\"; "
                           "i=$((i+1)); done; exec sleep 60"));
        board.openLogs();
        board.scene->click(board.scene->button(QStringLiteral("Follow")));
        // The leading line break makes sure the last line is complete and is exactly this one.
        QTRY_VERIFY(board.paneText().endsWith(QStringLiteral("\nline 1500")));
        const QStringList lines = board.paneText().split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 400);
        QCOMPARE(lines.first(), QStringLiteral("line 1101"));
        QQuickItem *flick = nullptr;
        // The scrolling part is found by its base class inside the pane, so the check does not
        // depend on which kind of view the pane uses.
        for (QQuickItem *child : board.pane()->findChildren<QQuickItem *>())
            if (!flick && child->inherits("QQuickFlickable"))
                flick = child;
        QVERIFY(flick);
        // The end is reached when contentY equals originY + contentHeight - height: with origin 0,
        // a content of 6000 and a view of 260 that is 5740. originY belongs in the sum because a
        // list view can move its origin as it re-estimates its content. The layout settles after
        // the text, so this waits.
        QTRY_VERIFY(std::abs(flick->property("contentY").toDouble() -
                             (flick->property("originY").toDouble() +
                              flick->property("contentHeight").toDouble() - flick->height())) <
                    0.5);
    }

    // Tab reaches every control that works, top to bottom; every control and the status dot have
    // a name; nothing sticks out at the window's smallest width, and both palettes read.
    void keyboardNamesAndLooks_data()
    {
        QTest::addColumn<QPalette>("palette");
        QTest::newRow("light") << lightPalette();
        QTest::newRow("dark") << darkPalette();
    }
    void keyboardNamesAndLooks()
    {
        QFETCH(QPalette, palette);
        Board board(palette);
        QVERIFY2(board.scene->error().isEmpty(), qPrintable(board.scene->error()));
        // A newer version and both messages are set so that the optional button and texts are on
        // the screen when the tab order, the width and the contrast are checked.
        board.model->maintenance()->setLatestTag(QStringLiteral("2026.10.0"));
        board.model->control()->setApiMessage(
            QStringLiteral("Pi-hole's web API answered with HTTP 500."));
        board.model->maintenance()->setUpdateMessage(
            QStringLiteral("Version 2026.10.0 is available (you have 2026.09.0)."));
        board.openLogs();
        UiScene &scene = *board.scene;
        QStringList names;
        for (QQuickItem *item : scene.tabChain())
            names << UiScene::accessibleName(item);
        // Start is missing from the list because it is disabled while the container runs, and Tab
        // skips disabled controls. The log pane itself comes last, under the name Log.
        QCOMPARE(names,
                 QStringList({"Open dashboard", "Pause blocking 5 minutes", "Stop", "Restart",
                              "Restore my old settings", "Run tests again", "Back up...",
                              "Restore...", "Check for updates", "Back up and update", "Logs",
                              "Refresh", "Follow", "Copy", "Save...", "Log"}));
        // The dot has no text to search for, so it is recognised by its size of 14 by 14; another
        // rectangle of that size would break the count below. dotColours finds it the same way.
        const auto dots = scene.shownItems([](QQuickItem *i) {
            return i->inherits("QQuickRectangle") && i->width() == 14 && i->height() == 14;
        });
        QCOMPARE(dots.size(), 1);
        QCOMPARE(UiScene::accessibleName(dots.first()),
                 QStringLiteral("Pi-hole is answering and this Mac uses it"));

        // The limit is 840, the window's width of 860 less a margin of 20. The lists compared here
        // name the offenders, so a failure shows which items they are.
        QCOMPARE(sticksOut(scene, 860 - 20), QStringList());
        // Texts inside buttons are left out, since they stand on the button's colour and not on
        // the window's, which the contrast is measured against.
        const auto texts = scene.shownItems(
            [](QQuickItem *i) { return UiScene::isText(i) && !UiScene::insideButton(i); });
        QCOMPARE(poorContrast(texts, palette.window().color()), QStringList());
    }

    void dotColours_data()
    {
        QTest::addColumn<bool>("answering");
        QTest::addColumn<bool>("used");
        QTest::addColumn<QString>("colour");
        // The rows cover the four combinations of the two flags. The container state stays healthy
        // throughout, so the colour has to come from the flags alone.
        QTest::newRow("protecting") << true << true << "#34c759";
        QTest::newRow("not used") << true << false << "#ff9500";
        QTest::newRow("not answering") << false << true << "#ff3b30";
        QTest::newRow("inactive") << false << false << "#8e8e93";
    }
    void dotColours()
    {
        QFETCH(bool, answering);
        QFETCH(bool, used);
        QFETCH(QString, colour);
        Board board;
        QVERIFY2(board.scene->error().isEmpty(), qPrintable(board.scene->error()));
        board.model->status()->setAnswering(answering);
        board.model->status()->setUsedByMac(used);
        const auto dots = board.scene->shownItems([](QQuickItem *i) {
            return i->inherits("QQuickRectangle") && i->width() == 14 && i->height() == 14;
        });
        QCOMPARE(dots.size(), 1);
        QCOMPARE(dots.first()->property("color").value<QColor>(), QColor(colour));
        // The status line must be on the screen next to the dot in each of the four states,
        // whatever its wording.
        QVERIFY(board.scene->shows(board.model->status()->statusLine()));
    }

    // "Run tests again" runs the Pi-hole tests, the blocking test and the Mac DNS test one after
    // the other, never two at once, and stays disabled until the last has ended.
    void runTestsAgain()
    {
        if (!m_noNamespace.isEmpty())
            QSKIP(qPrintable(m_noNamespace));
        TestSeams seams;
        AppModel model;
        waitTask(model.ready());
        UiScene scene(DashboardScenes::dashboard(), {{"model", QVariant::fromValue(&model)}},
                      QSize(860, 620));
        QVERIFY2(scene.error().isEmpty(), qPrintable(scene.error()));
        QStringList order;
        bool overlapped = false;
        bool enabledWhileBusy = false;
        // Connected before the click so that the first key is not missed. Each change of the busy
        // set is examined: a key is noted once, when first seen, which gives the starting order,
        // and two keys held together mark an overlap for good.
        connect(&model, &AppModel::busyChanged, this, [&] {
            const QStringList keys{"pihole", "blocking", "system"};
            int held = 0;
            for (const QString &key : keys)
                if (model.busy().contains(key)) {
                    ++held;
                    if (!order.contains(key))
                        order << key;
                }
            overlapped = overlapped || held > 1;
        });
        QQuickItem *button = scene.button(QStringLiteral("Run tests again"));
        scene.click(button);
        // Checked right after the click, without waiting: a gap before the button goes off would
        // allow a second run to be started.
        QVERIFY(!button->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                // The wait doubles as a sampler: each time the condition is polled it also notes
                // whether the button was enabled while work was still under way.
                enabledWhileBusy =
                    enabledWhileBusy || (button->isEnabled() && !model.busy().isEmpty());
                // The outcome alone is not enough, because the key may still be held when it is
                // stored; the run is over only when both conditions hold.
                return model.outcomes().contains(QStringLiteral("system")) &&
                    !model.busy().contains(QStringLiteral("system"));
            }(),
            60000);
        QCOMPARE(order, QStringList({"pihole", "blocking", "system"}));
        QVERIFY(!overlapped);
        QVERIFY(!enabledWhileBusy);
        QVERIFY(model.outcomes().contains(QStringLiteral("pihole")));
        QVERIFY(model.outcomes().contains(QStringLiteral("blocking")));
        QVERIFY(button->isEnabled());
    }

    // The commands act on the real container through the model, and the screen follows.
    void commandsDriveThePihole()
    {
        if (!m_noNamespace.isEmpty())
            QSKIP(qPrintable(m_noNamespace));
        if (const auto missing = missingDnsTools())
            QSKIP(qPrintable(*missing));
        EngineRig rig;
        // setUp() has to succeed before start() builds the model on the rig.
        QVERIFY(rig.setUp());
        AppModel &model = rig.start();
        QVERIFY(model.status()->answering());
        UiScene scene(DashboardScenes::dashboard(), {{"model", QVariant::fromValue(&model)}},
                      QSize(860, 620));
        QVERIFY2(scene.error().isEmpty(), qPrintable(scene.error()));
        // Looks the button up by title on each call, so it can be polled while the screen changes;
        // a button that is not shown counts as disabled.
        const auto enabled = [&](const QString &title) {
            QQuickItem *button = scene.button(title);
            return button && button->isEnabled();
        };

        scene.click(scene.button(QStringLiteral("Open dashboard")));
        // The workspace seam records the address instead of opening a browser, and the list must
        // hold this one entry only.
        QCOMPARE(rig.seams.workspace->opened,
                 QList<QUrl>{QUrl(QStringLiteral("http://127.0.0.1:8081/admin"))});

        scene.click(scene.button(QStringLiteral("Pause blocking 5 minutes")));
        // The title changes only after Pi-hole has accepted the pause, so the wait covers the
        // request to it.
        QTRY_VERIFY(scene.button(QStringLiteral("Resume blocking")));
        // Only the beginning is fixed, because the remaining minutes depend on how much time has
        // passed.
        QVERIFY(model.control()->blockingText().startsWith(QStringLiteral("Paused (")));
        QVERIFY(scene.shows(model.control()->blockingText()));
        scene.click(scene.button(QStringLiteral("Resume blocking")));
        QTRY_VERIFY(scene.button(QStringLiteral("Pause blocking 5 minutes")));
        QVERIFY(scene.shows(QStringLiteral("On")));

        scene.click(scene.button(QStringLiteral("Stop")));
        // Waits for the button and the model together, since the container's state and the DNS
        // answer are separate findings. The count below then proves that one click ran docker
        // once.
        QTRY_VERIFY_WITH_TIMEOUT(enabled(QStringLiteral("Start")) && !model.status()->answering(),
                                 20000);
        QCOMPARE(rig.dockerCalls(DockerCLI::Lines::stopContainer()), 1);
        QVERIFY(!enabled(QStringLiteral("Stop")));
        QVERIFY(!enabled(QStringLiteral("Restart")));
        QVERIFY(!enabled(QStringLiteral("Pause blocking 5 minutes")));
        QVERIFY(!enabled(QStringLiteral("Back up...")));

        scene.click(scene.button(QStringLiteral("Start")));
        QTRY_VERIFY_WITH_TIMEOUT(enabled(QStringLiteral("Stop")) && model.status()->answering(),
                                 30000);
        QCOMPARE(rig.dockerCalls(DockerCLI::Lines::startContainer()), 1);
        QVERIFY(!enabled(QStringLiteral("Start")));
        QVERIFY(enabled(QStringLiteral("Back up...")));

        scene.click(scene.button(QStringLiteral("Restart")));
        // Right after the click Stop is still enabled and Pi-hole still answers, so the next wait
        // alone could pass before anything has happened. Seeing the docker call first makes sure
        // the restart was issued.
        QTRY_VERIFY_WITH_TIMEOUT(rig.dockerCalls(DockerCLI::Lines::restartContainer()) == 1, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(enabled(QStringLiteral("Stop")) && model.status()->answering(),
                                 30000);
    }

    // Backup and restore go through the real file panels of the alerts seam; the update's
    // check and confirmation through the release service and the alert.
    void maintenanceThroughThePanels()
    {
        if (!m_noNamespace.isEmpty())
            QSKIP(qPrintable(m_noNamespace));
        if (const auto missing = missingDnsTools())
            QSKIP(qPrintable(*missing));
        EngineRig rig;
        QVERIFY(rig.setUp());
        StandInPihole releases;
        QVERIFY(releases.listen());
        releases.setReleaseTag(QStringLiteral("2026.10.0"));
        // Copied after setUp(), so the rig's seams are kept and only the release address changes,
        // and installed before start(), so the model is built with it. The port is known only once
        // listen() has succeeded.
        Seams withReleases = Seams::current();
        withReleases.releaseBase = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(releases.port()));
        Seams::install(withReleases);
        AppModel &model = rig.start();
        QVERIFY(model.status()->answering());
        UiScene scene(DashboardScenes::dashboard(), {{"model", QVariant::fromValue(&model)}},
                      QSize(860, 620));
        QVERIFY2(scene.error().isEmpty(), qPrintable(scene.error()));
        ScriptedAlerts &alerts = *rig.seams.alerts;

        const QString archive = rig.seams.fake.folder() + QStringLiteral("/chosen.zip");
        alerts.panelAnswers = {archive};
        scene.click(scene.button(QStringLiteral("Back up...")));
        // The notice appears when the backup is complete, so the archive can be read straight
        // after it.
        QTRY_COMPARE_WITH_TIMEOUT(model.notice(), QStringLiteral("Backup saved to chosen.zip."),
                                  20000);
        // A zip archive begins with the letters PK, so this tells a real archive from an empty
        // file or an error text.
        QVERIFY(readAll(archive).startsWith("PK"));
        QCOMPARE(alerts.panels.size(), 1);
        QCOMPARE(alerts.panels.first().kind, FilePanelRequest::Kind::zipArchive);
        QVERIFY(alerts.panels.first().suggestedName.startsWith(QStringLiteral("pihole-backup-")));

        // The restore asks for an archive, then warns; Cancel there changes nothing. (The
        // import itself is the model's tests' business.)
        alerts.panelAnswers = {archive};
        // Answers are button indexes counted from zero: 1 is the second button, Cancel, as in the
        // update's alert further down.
        alerts.answers = {1};
        scene.click(scene.button(QStringLiteral("Restore...")));
        QTRY_COMPARE(alerts.asked.size(), 1);
        QCOMPARE(alerts.asked.first().title, QStringLiteral("Restore this backup?"));
        QCOMPARE(alerts.panels.size(), 2);
        QCOMPARE(alerts.panels.last().kind, FilePanelRequest::Kind::zipArchive);
        // The notice is still the one from the backup, so the cancelled restore has reported
        // nothing of its own.
        QCOMPARE(model.notice(), QStringLiteral("Backup saved to chosen.zip."));

        // The button does not exist until a newer version is known; the check for updates brings
        // it up together with the message.
        QVERIFY(!scene.button(QStringLiteral("Back up and update")));
        scene.click(scene.button(QStringLiteral("Check for updates")));
        const QString available =
            QStringLiteral("Version 2026.10.0 is available (you have 2026.09.0).");
        QTRY_VERIFY_WITH_TIMEOUT(scene.shows(available), 20000);
        QQuickItem *update = scene.button(QStringLiteral("Back up and update"));
        QVERIFY(update && update->isEnabled());
        alerts.answers = {1}; // Cancel
        scene.click(update);
        // The count is 2 because the restore's warning was the first alert, which is why the last
        // one is examined.
        QTRY_COMPARE(alerts.asked.size(), 2);
        QCOMPARE(alerts.asked.last().title, QStringLiteral("Update Pi-hole to 2026.10.0?"));
        // Cancel must leave no trace: the pinned version is the one the rig started with, and no
        // maintenance sequence has begun.
        QCOMPARE(model.settings()->pinnedTag(), EngineRig::tag);
        QVERIFY(!model.maintOp()->running());
    }

private:
    // Set once by the constructor; the tests that need an engine read it before they set anything
    // up.
    QString m_noNamespace;
};

// A QApplication: QtTest's key and mouse events take one when Widgets is linked.
HARBORLY_TEST_MAIN(QApplication, TestDashboard, enterPrivateNetwork)

#include "test_dashboard.moc"
