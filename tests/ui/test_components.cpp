/*
 * Loads the QML components into a test window through UiScene and checks what they show, how they
 * lay out and how they answer clicks and keys. Most tests hand a scene live C++ objects, an
 * AppModel or the OperationRunner inside a Job, then change those objects and read the shown items
 * back. A Job runs a shell script from a fake root, so a test decides what output comes and how
 * the run ends. QML refers to these objects by pointer, so they are declared before the scene and
 * outlive it. Where layout or a process needs time, the QTRY macros keep checking until it has
 * caught up.
 */
#include "QmlTypes.h"
#include "Scenes.h"
#include "TestMain.h"
#include "TestSeams.h"
#include "UiScene.h"
#include "commands/OperationRunner.h"
#include "diagnostics/PortChecker.h"
#include "model/AppModel.h"
#include "model/Settings.h"
#include "model/SystemChecks.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

// Only the name the script is registered under; what gets started is the matching path inside the
// fake root, never this path on the real disk.
constexpr auto jobPath = "/usr/local/bin/job";

// A runner whose failures read `summary`, running the fake `job` with `script`.
struct Job {
    // The lambda holds its own copy of the summary, because the runner calls it long after the
    // constructor's argument is gone. It ignores which step failed, so each failure reads the
    // same.
    explicit Job(TestSeams &seams, const QString &summary = QStringLiteral("Docker said no."))
        : seams(seams)
        , runner([summary](const StepFailure &) { return summary; })
    { }

    // Registers the script before the run starts, since the step's program is that very script.
    // Returns while the script may still be running; call waitEnd() to see it through.
    void start(const QString &script, const QString &title = QStringLiteral("Installing"))
    {
        seams.fake.addScript(QString::fromLatin1(jobPath), script);
        CommandStep step;
        // This text also heads the log: the tests expect its first line to be "> job --go".
        step.label = QStringLiteral("job --go");
        step.exe = seams.fake.path(QString::fromLatin1(jobPath));
        step.args = QStringList{QStringLiteral("--go")};
        runner.start(title, {step});
    }

    // Ends a script that waits for it (see `waitFor`).
    void release(const QString &name = QStringLiteral("go"))
    {
        // The empty file itself is the signal, as the shell loop only tests that it exists. If it
        // cannot be made, QVERIFY marks the test failed but returns from this helper alone.
        QFile flag(seams.fake.folder() + QLatin1Char('/') + name);
        QVERIFY(flag.open(QIODevice::WriteOnly));
    }
    // Shell text that waits until release(name).
    QString waitFor(const QString &name = QStringLiteral("go")) const
    {
        // The path is quoted because the folder's name may hold characters the shell would split
        // on. The closing newline lets further commands be appended directly, as
        // operationLogTail() does. The loop looks every 20 ms, so a release is noticed almost at
        // once.
        return QStringLiteral("while [ ! -e %1 ]; do sleep 0.02; done\n")
            .arg(FakeRoot::shellQuote(seams.fake.folder() + QLatin1Char('/') + name));
    }

    // Lets the event loop run until the runner says it has finished, and returns false if that
    // takes longer than 10 seconds.
    bool waitEnd()
    {
        // A run that is already over will not send its signal again, so without this test the wait
        // below would use up its whole time and report a failure.
        if (!runner.running())
            return true;
        QSignalSpy finished(&runner, &OperationRunner::finished);
        return finished.wait(10000);
    }

    // Not owned: the seams must be declared before the Job and outlive it, since release() and
    // waitFor() look up their folder each time.
    TestSeams &seams;
    OperationRunner runner;
};

// A box of one runner, with an item right under it to show whether the box takes room.

QQuickItem *named(const UiScene &scene, const QString &name)
{
    // findChild() looks only below the item it is called on, so the root's own name has to be
    // compared first. Gives null when no item bears the name.
    return scene.root()->objectName() == name ? scene.root()
                                              : scene.root()->findChild<QQuickItem *>(name);
}

// Tells whether an item is an instance of a component written in QML, by the class name that the
// engine makes up for it: the component's name, an underscore and a suffix.
bool ofType(const QQuickItem *item, const char *type)
{
    // The underscore ends the name, so that asking for "StateIcon" does not also match a component
    // whose longer name merely begins that way.
    return QString::fromLatin1(item->metaObject()->className())
        .startsWith(QLatin1String(type) + QLatin1Char('_'));
}

// The first visible item of that component, or null. Tests use the null to state that something is
// not shown, such as a closed log pane.
QQuickItem *shownOfType(const UiScene &scene, const char *type)
{
    const auto found = scene.shownItems([&](QQuickItem *item) { return ofType(item, type); });
    return found.isEmpty() ? nullptr : found.first();
}

// Searches the whole tree below the item, but not the item itself. Since inherits() accepts
// subclasses, a ListView counts as well as a plain Flickable. Null when there is none, which the
// callers here do not expect.
QQuickItem *flickableIn(QQuickItem *item)
{
    for (QQuickItem *child : item->findChildren<QQuickItem *>())
        if (child->inherits("QQuickFlickable"))
            return child;
    return nullptr;
}

// Where the log pane's content starts: a list view moves its origin as lines come and go.
double top(QQuickItem *flick) { return flick->property("originY").toDouble(); }

// The log pane's scroll position: at its end, within half a pixel.
bool atEnd(QQuickItem *pane)
{
    // The end is the origin plus whatever does not fit. With an origin of 200, a content height of
    // 1000 and a pane 160 high, that is 200 + 840 = 1040. When the content is shorter than the
    // pane, max() makes the overflow 0, and the end is the origin itself.
    QQuickItem *flick = flickableIn(pane);
    const double end =
        top(flick) + std::max(0.0, flick->property("contentHeight").toDouble() - flick->height());
    return std::abs(flick->property("contentY").toDouble() - end) < 0.5;
}

QString paneText(QQuickItem *pane) { return pane->property("text").toString(); }

// A port held on 127.0.0.1 for as long as the object lives.
using HeldPorts = std::vector<std::unique_ptr<QTcpServer>>;
// Adds one listening server for each port and stops at the first that cannot be bound; those bound
// before it stay held. Clearing or destroying the vector closes the servers and frees the ports.
// They sit behind unique_ptr because a QTcpServer can be neither copied nor moved when the vector
// grows.
bool hold(HeldPorts &held, const QList<int> &ports)
{
    for (const int port : ports) {
        held.push_back(std::make_unique<QTcpServer>());
        if (!held.back()->listen(QHostAddress::LocalHost, quint16(port)))
            return false;
    }
    return true;
}

PortReport report(const QString &id, int port, bool udp, PortProbe probe, const QString &holder)
{
    const QString label = id == QLatin1String("web")
        ? QStringLiteral("TCP %1 on 127.0.0.1").arg(port)
        : QStringLiteral("%1 53 on 127.0.0.1").arg(udp ? "UDP" : "TCP");
    return PortReport{id, label, port, udp, probe, holder};
}

// Laid out like lsof output, a heading and one row. portsPanel() expects the panel to show it
// unchanged as a single text, line break included.
const QString dnsHolder =
    QStringLiteral("COMMAND   PID USER   FD   TYPE DEVICE SIZE/OFF NODE NAME\n"
                   "dnsmasq 4242 nobody    4u  IPv4  31337      0t0  UDP 127.0.0.1:53");
const QString webHolder =
    QStringLiteral("COMMAND   PID USER   FD   TYPE DEVICE SIZE/OFF NODE NAME\n"
                   "python3 5151 me       3u  IPv4  27182      0t0  TCP 127.0.0.1:8080 (LISTEN)");

const QString longSummary = QStringLiteral(
    "Docker could not start the container: port 53 on 127.0.0.1 is already taken by another "
    "program. Stop it, then press Start Pi-hole again.");

// Every component at once, with long texts, at the width of a step screen in the smallest
// main window; the failed box's details open.
struct Gallery {
    // The order matters: the checks and reports are filled in and the job has ended before the
    // scene is built, so the scene opens with everything in its final state and the failed box
    // already has its details to open.
    explicit Gallery(const QPalette &palette = lightPalette(), int width = 609)
    {
        // One row for each of the five check states, with both short and very long titles and
        // details, and one detail that is empty.
        model.checks()->setSystemChecks(
            {{"cpu", "Apple silicon", CheckState::ok, "This Mac has an arm64 processor."},
             {"brew", "Homebrew", CheckState::running, QString()},
             {"ports", "Ports 53 and 8080", CheckState::warning,
              "Port 53 is used by another program, so Pi-hole cannot answer DNS questions "
              "until it stops; the panel below shows which one holds it."},
             {"docker", "Docker engine", CheckState::failed, "Docker is not running yet (step 3)."},
             {"colima",
              "Colima, the small Linux machine that runs the Docker engine for Pi-hole on this "
              "Mac, with its default settings",
              CheckState::unknown, "Not checked yet."}});
        model.checks()->setPortReports({report("53u", 53, true, PortProbe::inUse, dnsHolder),
                                        report("53t", 53, false, PortProbe::free, QString()),
                                        report("web", 8080, false, PortProbe::inUse, webHolder)});
        // The exit status of 1 is what makes the run count as failed, so that the box shows
        // longSummary and offers "Show details".
        job.start(QStringLiteral("echo 'Error response from daemon: driver failed programming "
                                 "external connectivity on endpoint pihole: Bind for "
                                 "127.0.0.1:53 failed: port is already allocated'; exit 1"),
                  QStringLiteral("Starting Pi-hole"));
        // The warning is enough to stop a test that builds a Gallery, because init() turns
        // warnings into failures.
        if (!job.waitEnd())
            qWarning("the job did not end");
        scene = std::make_unique<UiScene>(Scenes::gallery(),
                                          QVariantMap{{"model", QVariant::fromValue(&model)},
                                                      {"runner", QVariant::fromValue(&job.runner)}},
                                          QSize(width, 620), palette);
        // If the scene did not load there is nothing to click. The error stays in scene->error(),
        // which the tests check first.
        if (scene->error().isEmpty())
            scene->click(scene->shownText(QStringLiteral("Show details")));
    }

    // The order of these members is the order of their lifetimes. The job refers to the seams, and
    // the scene points to the model and the runner, so the scene comes last and is destroyed
    // first. It is a pointer because it can be built only after the constructor has filled in the
    // rest.
    TestSeams seams;
    AppModel model;
    Job job{seams, longSummary};
    std::unique_ptr<UiScene> scene;
};

} // namespace

// Lets a CheckState travel in a QVariant, which the data column in stateIcon_data() relies on. The
// macro has to stand at global scope.
Q_DECLARE_METATYPE(WizardTypes::CheckState)

class TestComponents : public QObject {
    Q_OBJECT

public:
    // A text that is not empty makes portsPanel() skip its rows and is printed as the reason.
    explicit TestComponents(QString noNamespace)
        : m_noNamespace(std::move(noNamespace))
    { }

private slots:
    void initTestCase()
    {
        // The types must be known before the first scene is loaded, and this function runs once
        // ahead of the tests. The fixed palette keeps the results independent of the desktop's own
        // appearance.
        registerQmlTypes();
        QGuiApplication::setPalette(lightPalette());
    }

    // Runs before each data row, as QtTest drops the setting when a test function ends. The
    // pattern matches any message, even an empty one, so a QML binding error that is merely logged
    // fails the test too.
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".?"))); }

    void stepScaffold_data()
    {
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("subtitle") << QStringLiteral("The test looks up a tracker domain.");
        QTest::newRow("no subtitle") << QString();
    }
    // The subtitle is set after loading, so the header has to follow a change and not just its
    // starting value.
    void stepScaffold()
    {
        QFETCH(QString, subtitle);
        UiScene scene(Scenes::scaffold());
        QVERIFY2(scene.error().isEmpty(), qPrintable(scene.error()));
        scene.root()->setProperty("subtitle", subtitle);
        QQuickItem *title = scene.shownText(QStringLiteral("Test blocking"));
        QVERIFY(title);
        QVERIFY(title->property("font").value<QFont>().bold());
        // The second-level title: 17 points where the body text is 13, as on a Mac.
        QCOMPARE(title->property("font").value<QFont>().pointSizeF(),
                 QGuiApplication::font().pointSizeF() * 17 / 13);
        QQuickItem *sub = subtitle.isEmpty() ? nullptr : scene.shownText(subtitle);
        QCOMPARE(sub != nullptr, !subtitle.isEmpty());
        // The content comes 14 under the last header line: an empty subtitle takes no line.
        QQuickItem *above = sub ? sub : title;
        QQuickItem *first = named(scene, QStringLiteral("first"));
        QQuickItem *second = named(scene, QStringLiteral("second"));
        // Moving the items is left to a later layout pass, so this first position is retried. Once
        // it is right, the pass has run, and the comparisons below need no waiting.
        QTRY_COMPARE(first->mapToScene({0, 0}).y(),
                     above->mapToScene({0, above->height()}).y() + 14);
        QCOMPARE(second->mapToScene({0, 0}).y(), first->mapToScene({0, first->height()}).y() + 14);
        // The frame's padding is 20 on the left and at the top; appearance() takes the same 20 off
        // on the right.
        QCOMPARE(title->mapToScene({0, 0}), QPointF(20, 20));
    }

    // The layout check sees a wrap that leaves one character on a line of its own, and not
    // one that leaves a word.
    void loneCharacter_data()
    {
        QTest::addColumn<QString>("last");
        QTest::newRow("a digit alone") << QStringLiteral("5");
        QTest::newRow("a word") << QStringLiteral("five");
    }
    void loneCharacter()
    {
        QFETCH(QString, last);
        const QString first = QStringLiteral("Blocked today");
        // Four pixels more than the first words need: too little for a space and another
        // character, so the last word wraps on both rows. Measuring with the application's font
        // keeps this true whatever font is installed.
        const double width = QFontMetricsF(QGuiApplication::font()).horizontalAdvance(first) + 4;
        UiScene scene(
            QStringLiteral("Item { Label { width: %1; wrapMode: Text.Wrap; text: \"%2\" } }")
                .arg(width)
                .arg(first + QLatin1Char(' ') + last));
        QVERIFY2(scene.error().isEmpty(), qPrintable(scene.error()));
        scene.settle();
        QQuickItem *label = scene.shownText(first + QLatin1Char(' ') + last);
        QCOMPARE(label->property("lineCount").toInt(), 2);
        // The label is far narrower than 560, so the one finding can only be the lone "5". On the
        // other row "five" has four characters on its line, and nothing is reported.
        QCOMPARE(sticksOut(scene, 560).size(), last.size() == 1 ? 1 : 0);
    }

    // Tab moves through the content in order, and the area scrolls each control into view;
    // a long subtitle wraps inside the padding.
    void stepScaffoldKeyboard()
    {
        // The window is kept this small so that the twelve buttons cannot fit in it and the area
        // has to scroll.
        UiScene scene(Scenes::longScaffold(), {}, QSize(320, 300));
        QVERIFY2(scene.error().isEmpty(), qPrintable(scene.error()));
        QCOMPARE(sticksOut(scene, 300), QStringList());
        const QList<QQuickItem *> chain = scene.tabChain();
        QStringList titles;
        for (QQuickItem *item : chain)
            titles << item->property("text").toString();
        QStringList expected;
        for (int i = 1; i <= 12; ++i)
            expected << QStringLiteral("Button %1").arg(i);
        QCOMPARE(titles, expected);

        // The last one, far below the first screenful, was scrolled into view on its way.
        scene.focusStart();
        // The walk begins ahead of the first control, so twelve presses land on Button 1 to Button
        // 12. After each press the focused button must lie wholly within the window's height of
        // 300, which fails as soon as one step does not scroll.
        for (int i = 0; i < 12; ++i) {
            scene.key(Qt::Key_Tab);
            QQuickItem *focused = scene.window()->activeFocusItem();
            const double top = focused->mapToScene({0, 0}).y();
            QVERIFY2(top >= 0 && top + focused->height() <= 300,
                     qPrintable(focused->property("text").toString()));
        }
        // Shift-Tab back to the top scrolls back up.
        for (int i = 0; i < 11; ++i)
            scene.key(Qt::Key_Backtab);
        // Eleven steps back from Button 12 lead to Button 1.
        QCOMPARE(scene.window()->activeFocusItem()->property("text").toString(),
                 QStringLiteral("Button 1"));
        QVERIFY(scene.window()->activeFocusItem()->mapToScene({0, 0}).y() >= 0);
    }

    void stateIcon_data()
    {
        QTest::addColumn<CheckState>("state");
        QTest::addColumn<QString>("picture"); // empty: the spinner
        QTest::addColumn<QString>("name");
        QTest::newRow("unknown") << CheckState::unknown << "unknown.svg"
                                 << "Not checked";
        QTest::newRow("running") << CheckState::running << ""
                                 << "Checking";
        QTest::newRow("ok") << CheckState::ok << "ok.svg"
                            << "Passed";
        QTest::newRow("warning") << CheckState::warning << "warning.svg"
                                 << "Warning";
        QTest::newRow("failed") << CheckState::failed << "failed.svg"
                                << "Failed";
    }
    // Whatever the state, exactly one of the two is visible: a spinner while a check runs, a
    // picture otherwise. The state is set after loading, so the icon has to switch away from
    // whatever it began with.
    void stateIcon()
    {
        QFETCH(CheckState, state);
        QFETCH(QString, picture);
        QFETCH(QString, name);
        UiScene scene(QStringLiteral("Item { StateIcon { objectName: \"icon\" } }"));
        QVERIFY2(scene.error().isEmpty(), qPrintable(scene.error()));
        QQuickItem *icon = named(scene, QStringLiteral("icon"));
        icon->setProperty("state", int(state));
        QCOMPARE(UiScene::accessibleName(icon), name);
        // Built-in types are looked up by their C++ base class, which also covers the subtypes a
        // control style puts in their place. ofType() is meant for components written in QML.
        const auto images =
            scene.shownItems([](QQuickItem *i) { return i->inherits("QQuickImage"); });
        const auto spinners =
            scene.shownItems([](QQuickItem *i) { return i->inherits("QQuickBusyIndicator"); });
        QCOMPARE(spinners.size(), picture.isEmpty() ? 1 : 0);
        QCOMPARE(images.size(), picture.isEmpty() ? 0 : 1);
        if (!picture.isEmpty()) {
            QVERIFY(images.first()->property("source").toUrl().path().endsWith(picture));
            // The address alone would look right even if the file were absent. Only the Ready
            // status shows that the picture was found and could be read, and loading may take a
            // moment.
            QTRY_COMPARE(images.first()->property("status").toInt(), 1); // Image.Ready
        }
    }

    // Rows of a real check list, following the model's changes.
    void checkRows()
    {
        TestSeams seams;
        AppModel model;
        const QString longDetail = QStringLiteral(
            "Port 53 is used by another program, so Pi-hole cannot answer DNS questions "
            "until it stops; see below which one holds it.");
        model.checks()->setSystemChecks({{"cpu", "Apple silicon", CheckState::ok, "arm64"},
                                         {"ports", "Ports", CheckState::warning, longDetail},
                                         {"brew", "Homebrew", CheckState::failed, QString()}});
        UiScene scene(Scenes::checkRows(), {{"model", QVariant::fromValue(&model)}},
                      QSize(360, 400));
        QVERIFY2(scene.error().isEmpty(), qPrintable(scene.error()));
        const QStringList titles{"Apple silicon", "Ports", "Homebrew"};
        // Starting below zero lets the first row pass even at y = 0; from then on each title must
        // lie strictly lower than the one before.
        double lastTop = -1;
        for (const QString &title : titles) {
            QQuickItem *label = scene.shownText(title);
            QVERIFY2(label, qPrintable(title));
            QVERIFY(label->property("font").value<QFont>().bold());
            QVERIFY(label->mapToScene({0, 0}).y() > lastTop);
            lastTop = label->mapToScene({0, 0}).y();
        }
        QQuickItem *detail = scene.shownText(longDetail);
        QVERIFY(detail);
        // The short detail "arm64" takes one line, so more than twice its height means that the
        // long one wrapped to at least three lines at this width and was not cut off.
        QVERIFY(detail->height() > 2 * scene.shownText(QStringLiteral("arm64"))->height());
        QCOMPARE(sticksOut(scene, 360), QStringList());

        // The empty detail still takes its line.
        const auto details = scene.shownItems([](QQuickItem *i) {
            return i->inherits("QQuickTextEdit") && i->property("text").toString().isEmpty();
        });
        // Only Homebrew was given an empty detail, so exactly one such item is expected.
        QCOMPARE(details.size(), 1);
        QVERIFY(details.first()->height() > 5);

        // Searches the scene afresh on each call, because a new list in the model may replace the
        // rows; an item kept from before could be gone.
        const auto icons = [&] {
            QStringList names;
            for (QQuickItem *icon :
                 scene.shownItems([](QQuickItem *i) { return ofType(i, "StateIcon"); }))
                names << UiScene::accessibleName(icon);
            return names;
        };
        QCOMPARE(icons(), QStringList({"Passed", "Warning", "Failed"}));
        // Replaces the whole list, taking three rows down to one. The comparison is not retried,
        // so the view has to follow the model at once.
        model.checks()->setSystemChecks({{"cpu", "Apple silicon", CheckState::running, QString()}});
        QCOMPARE(icons(), QStringList({"Checking"}));
        QVERIFY(!scene.shows(QStringLiteral("Ports")));

        // The detail can be selected, to be copied.
        model.checks()->setSystemChecks(
            {{"cpu", "Apple silicon", CheckState::ok, "arm64 processor"}});
        QQuickItem *word = scene.shownText(QStringLiteral("arm64 processor"));
        QVERIFY(word);
        // A double click selects the word under the pointer. Three pixels in from the left, at
        // half height, falls on the first word, so "arm64" is selected and " processor" is not.
        QTest::mouseDClick(scene.window(), Qt::LeftButton, Qt::NoModifier,
                           word->mapToScene({3, word->height() / 2}).toPoint());
        QCOMPARE(word->property("selectedText").toString(), QStringLiteral("arm64"));
    }

    void testButton_data()
    {
        QTest::addColumn<bool>("busy");
        QTest::newRow("idle") << false;
        QTest::newRow("busy") << true;
    }
    // `calls` in the scene counts how often the button fired. The idle row reaches 1 with the
    // click and 2 with Space; the busy row must stay at 0 through both.
    void testButton()
    {
        QFETCH(bool, busy);
        TestSeams seams;
        AppModel model;
        UiScene scene(Scenes::testButton(), {{"model", QVariant::fromValue(&model)}});
        QVERIFY2(scene.error().isEmpty(), qPrintable(scene.error()));
        // Set once the scene is up, so that the button has to react to the change in the model.
        if (busy)
            model.setBusy({QStringLiteral("blocking")});
        QQuickItem *button = scene.button(QStringLiteral("Test"));
        QVERIFY(button);
        QCOMPARE(button->isEnabled(), !busy);
        const auto spinners =
            scene.shownItems([](QQuickItem *i) { return i->inherits("QQuickBusyIndicator"); });
        QCOMPARE(spinners.size(), busy ? 1 : 0);
        if (busy)
            QCOMPARE(UiScene::accessibleName(spinners.first()), QStringLiteral("Test is running"));

        scene.click(button);
        QCOMPARE(scene.root()->property("calls").toInt(), busy ? 0 : 1);
        // And from the keyboard: Tab to it, Space.
        const auto chain = scene.tabChain();
        // A disabled control takes no focus, so the busy row has an empty chain. In the idle row
        // tabChain() leaves the focus on the button, which is why Space alone presses it.
        QCOMPARE(chain.size(), busy ? 0 : 1);
        scene.key(Qt::Key_Space);
        QCOMPARE(scene.root()->property("calls").toInt(), busy ? 0 : 2);

        // The flag clears when the operation says so, and the button works again.
        model.setBusy({});
        QVERIFY(button->isEnabled());
        QVERIFY(!scene.shownItems([](QQuickItem *i) { return i->inherits("QQuickBusyIndicator"); })
                     .size());
    }

    // A runner that never ran, or was reset, leaves no box and takes no room.
    void operationLogEmpty()
    {
        TestSeams seams;
        Job job(seams);
        UiScene scene(Scenes::operationBox(), {{"runner", QVariant::fromValue(&job.runner)}});
        QVERIFY2(scene.error().isEmpty(), qPrintable(scene.error()));
        QQuickItem *box = named(scene, QStringLiteral("box"));
        QQuickItem *below = named(scene, QStringLiteral("below"));
        QVERIFY(!UiScene::shown(box));
        // `below` sits directly under the box, so its y is the room the box takes: 0 means none at
        // all, not even spacing.
        QCOMPARE(below->y(), 0.0);

        job.start(QStringLiteral("echo done"));
        QVERIFY(job.waitEnd());
        QTRY_VERIFY(UiScene::shown(box));
        QTRY_VERIFY(below->y() > 20);
        // The box must vanish at once, while the item under it moves up only at the next layout
        // pass; hence one plain check and one that retries.
        job.runner.reset();
        QVERIFY(!UiScene::shown(box));
        QTRY_COMPARE(below->y(), 0.0);
    }

    // What the box shows once a run has ended.
    void operationLogResult_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("result"); // the result line
        QTest::addColumn<bool>("details"); // a "Show details" section
        QTest::newRow("succeeded") << "echo pulled; echo started"
                                   << "Finished." << false;
        QTest::newRow("failed") << "echo pulled; echo 'no space left'; exit 3"
                                << "Docker said no." << true;
    }
    // The run has ended before anything is checked, so all that belongs to a running job must be
    // gone: Cancel, the progress bar and the live log. Success and failure then differ in the
    // icon, the colour, the result line and the details section.
    void operationLogResult()
    {
        QFETCH(QString, script);
        QFETCH(QString, result);
        QFETCH(bool, details);
        TestSeams seams;
        Job job(seams);
        UiScene scene(Scenes::operationBox(), {{"runner", QVariant::fromValue(&job.runner)}});
        QVERIFY2(scene.error().isEmpty(), qPrintable(scene.error()));
        job.start(script);
        QVERIFY(job.waitEnd());

        QVERIFY(scene.shows(QStringLiteral("Installing")));
        QTRY_VERIFY(scene.shows(result));
        QQuickItem *resultLine = scene.shownText(result);
        QVERIFY(!scene.shows(QStringLiteral("Cancel")));
        QVERIFY(!scene.shows(QStringLiteral("Live log")));
        QVERIFY(!scene.shownItems([](QQuickItem *i) { return i->inherits("QQuickProgressBar"); })
                     .size());
        QCOMPARE(scene.shows(QStringLiteral("Show details")), details);
        QVERIFY(!shownOfType(scene, "LogTextView"));
        const auto icons = scene.shownItems([](QQuickItem *i) { return ofType(i, "StateIcon"); });
        QCOMPARE(icons.size(), 1);
        QCOMPARE(UiScene::accessibleName(icons.first()),
                 details ? QStringLiteral("Failed") : QStringLiteral("Passed"));
        // The expected colour is worked out by the scene's own theme, so changing a shade there
        // does not break the test; only using the wrong one of the two does.
        QCOMPARE(resultLine->property("color").value<QColor>(),
                 scene
                     .eval(details ? QStringLiteral("Theme.red(palette)")
                                   : QStringLiteral("Theme.green(palette)"))
                     .value<QColor>());
        // A run that succeeded offers no details, so what follows applies to the failed row only.
        if (!details)
            return;

        // Closed at first; opens on a click to the whole log, closes again; Space works too.
        QQuickItem *header = scene.shownText(QStringLiteral("Show details"));
        scene.click(header);
        QQuickItem *pane = shownOfType(scene, "LogTextView");
        QVERIFY(pane);
        // The whole log: the command's label after "> ", the two lines it printed, and a closing
        // line with the status that the script's "exit 3" gave.
        QCOMPARE(paneText(pane),
                 QStringLiteral("> job --go\npulled\nno space left\n"
                                "Command ended with status 3."));
        QCOMPARE(pane->height(), 160.0);
        QTRY_VERIFY(atEnd(pane));
        scene.click(header);
        QVERIFY(!shownOfType(scene, "LogTextView"));
        // While the section is closed its header is the only stop for Tab, and tabChain() leaves
        // the focus there, so Space opens it again.
        const auto chain = scene.tabChain();
        QCOMPARE(chain.size(), 1);
        QCOMPARE(chain.first(), header);
        scene.key(Qt::Key_Space);
        QVERIFY(shownOfType(scene, "LogTextView"));
    }

    // While a run goes on: Cancel, the bar, the live log that cannot be closed; then cancelled.
    void operationLogRunning_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Cancel clicked") << false;
        QTest::newRow("Escape pressed") << true;
    }
    void operationLogRunning()
    {
        QFETCH(bool, escape);
        TestSeams seams;
        Job job(seams);
        UiScene scene(Scenes::operationBox(), {{"runner", QVariant::fromValue(&job.runner)}});
        QVERIFY2(scene.error().isEmpty(), qPrintable(scene.error()));
        // "exec" puts sleep in the shell's own place, so cancelling the started process ends the
        // sleep itself and leaves no child behind. Its 30 seconds outlast the 10 that waitEnd()
        // allows, so the test can pass only if cancelling works.
        job.start(QStringLiteral("echo pulling; exec sleep 30"),
                  QStringLiteral("Starting Pi-hole"));
        QTRY_VERIFY(scene.shows(QStringLiteral("Starting Pi-hole")));
        QQuickItem *pane = nullptr;
        // The assignment inside the condition keeps the pane that the last try found; the second
        // pair of brackets marks it as intended.
        QTRY_VERIFY((pane = shownOfType(scene, "LogTextView")));
        QTRY_COMPARE(paneText(pane), QStringLiteral("> job --go\npulling"));
        // The header of the live log is listed as a button too, although clicking it must change
        // nothing.
        QCOMPARE(scene.buttons(), QStringList({"Cancel", "Live log"}));
        QVERIFY(scene.button(QStringLiteral("Cancel"))->isEnabled());
        QCOMPARE(
            scene.shownItems([](QQuickItem *i) { return i->inherits("QQuickProgressBar"); }).size(),
            1);
        QVERIFY(!scene.shows(QStringLiteral("Finished.")));
        QVERIFY(!scene.shows(QStringLiteral("Show details")));
        // The live log stays open, whatever the user does.
        scene.click(scene.shownText(QStringLiteral("Live log")));
        QVERIFY(shownOfType(scene, "LogTextView"));
        // Only Cancel and the log pane take the focus.
        const auto chain = scene.tabChain();
        QCOMPARE(chain.size(), 2);
        QCOMPARE(chain.at(0), scene.button(QStringLiteral("Cancel")));

        if (escape) {
            // A key shortcut fires only in the active window, so Escape would be lost if it were
            // sent too early. A click has no such need.
            QVERIFY(QTest::qWaitForWindowActive(scene.window()));
            scene.key(Qt::Key_Escape);
        } else {
            scene.click(scene.button(QStringLiteral("Cancel")));
        }
        QVERIFY(job.waitEnd());
        QTRY_VERIFY(scene.shows(QStringLiteral("Cancelled.")));
        // shows() has to compare whole texts here, since "Cancelled." is on screen at this point
        // and begins with the same letters.
        QVERIFY(!scene.shows(QStringLiteral("Cancel")));
        QVERIFY(!scene.shows(QStringLiteral("Live log")));
        QVERIFY(scene.shows(QStringLiteral("Show details")));
        QVERIFY(!shownOfType(scene, "LogTextView"));
    }

    // The pane holds the last 400 lines and stays at the end as lines come, also once the
    // runner's log is full and only its oldest lines go.
    void operationLogTail()
    {
        TestSeams seams;
        Job job(seams);
        UiScene scene(Scenes::operationBox(), {{"runner", QVariant::fromValue(&job.runner)}});
        QVERIFY2(scene.error().isEmpty(), qPrintable(scene.error()));
        // Bursts of 1000 lines; the later ones longer, so that they wrap and the pane's
        // height changes while the number of lines kept stays 3000.
        QString script;
        // Burst 4 gets 90 extra characters a line and burst 5 gets 180; the first three get none.
        // Each burst waits for a flag of its own, so the pane can be checked before the next lines
        // come.
        for (int burst = 1; burst <= 5; ++burst) {
            script += job.waitFor(QStringLiteral("go%1").arg(burst));
            const QString filler = burst >= 4 ? QString(90 * (burst - 3), QLatin1Char('x')) : "";
            script += QStringLiteral("i=1; while [ $i -le 1000 ]; do echo \"burst %1 line $i %2\"; "
                                     "i=$((i+1)); done\n")
                          .arg(burst)
                          .arg(filler);
        }
        // Keeps the run alive while the last burst is checked. When a run ends the live log
        // closes, and the pane would be gone.
        script += job.waitFor(QStringLiteral("end"));
        job.start(script);
        QQuickItem *pane = nullptr;
        QTRY_VERIFY((pane = shownOfType(scene, "LogTextView")));
        for (int burst = 1; burst <= 5; ++burst) {
            job.release(QStringLiteral("go%1").arg(burst));
            const QString last = QStringLiteral("burst %1 line 1000").arg(burst);
            // Takes what follows the last line break. Only the start is compared, because a space
            // and the filler come after the number.
            QTRY_VERIFY2(paneText(pane).section(QLatin1Char('\n'), -1).startsWith(last),
                         qPrintable(last));
            const QStringList lines = paneText(pane).split(QLatin1Char('\n'));
            QCOMPARE(lines.size(), 400);
            // The last 400 of 1000 lines are 601 to 1000, so older output, including earlier
            // bursts, must have left the pane.
            QVERIFY(lines.first().startsWith(QStringLiteral("burst %1 line 601").arg(burst)));
            QTRY_VERIFY2(atEnd(pane), qPrintable(last));
        }
        job.release(QStringLiteral("end"));
        QVERIFY(job.waitEnd());
    }

    // The pane scrolls when the count changes, never for the text alone; keys scroll it.
    void logTextView()
    {
        // Sixty lines are more than the pane can show, and a text that fits would make each scroll
        // check below pass for nothing.
        QString many;
        for (int i = 1; i <= 60; ++i)
            many += QStringLiteral("line %1\n").arg(i);
        UiScene scene(Scenes::logPane());
        QVERIFY2(scene.error().isEmpty(), qPrintable(scene.error()));
        QQuickItem *pane = named(scene, QStringLiteral("pane"));
        QQuickItem *flick = flickableIn(pane);
        // The text goes in before the count, because it is the change of the count that scrolls,
        // and by then the new lines must be there.
        pane->setProperty("text", many);
        pane->setProperty("count", 60);
        QTRY_VERIFY(atEnd(pane));
        // Shows that there is a real distance to scroll. Without it, atEnd() would also hold for a
        // pane that never moved.
        QVERIFY(flick->property("contentY").toDouble() - top(flick) > 100);

        flick->setProperty("contentY", top(flick));
        pane->setProperty("text", many + QStringLiteral("line 61"));
        // Nothing is expected to happen, so there is nothing to wait for. The short pause gives a
        // wrong scroll the time to show itself before the position is compared.
        QTest::qWait(20);
        QCOMPARE(flick->property("contentY").toDouble(), top(flick));
        pane->setProperty("count", 61);
        QTRY_VERIFY(atEnd(pane));

        // From the keyboard: Tab into it, then Home, Page Down and End.
        QCOMPARE(scene.tabChain().size(), 1);
        scene.key(Qt::Key_Home);
        QCOMPARE(flick->property("contentY").toDouble(), top(flick));
        // One page is exactly the height of the visible part, counted from the origin where Home
        // has just put it.
        scene.key(Qt::Key_PageDown);
        QCOMPARE(flick->property("contentY").toDouble(), top(flick) + flick->height());
        scene.key(Qt::Key_End);
        QVERIFY(atEnd(pane));
        QCOMPARE(UiScene::accessibleName(scene.window()->activeFocusItem()), QStringLiteral("Log"));
    }

    void portsPanel_data()
    {
        QTest::addColumn<QList<PortReport>>("reports");
        QTest::addColumn<int>("webPort");
        QTest::addColumn<QList<int>>("held"); // ports of 8081 to 8090 someone else holds
        QTest::addColumn<QStringList>("texts"); // what the panel says, in order
        QTest::addColumn<QStringList>("buttons");

        const PortReport udp = report("53u", 53, true, PortProbe::inUse, dnsHolder);
        const PortReport tcp = report("53t", 53, false, PortProbe::inUse, dnsHolder);
        const PortReport web = report("web", 8080, false, PortProbe::inUse, webHolder);
        const PortReport udpFree = report("53u", 53, true, PortProbe::free, QString());
        const PortReport tcpFree = report("53t", 53, false, PortProbe::free, QString());
        const PortReport webFree = report("web", 8080, false, PortProbe::free, QString());
        const PortReport webDenied = report("web", 8080, false, PortProbe::denied, QString());
        const QString note53 =
            "Port 53 cannot be moved: the Mac's DNS needs it. Stop the program listed above, "
            "then run the checks again.";
        const QString offer = "Use another port for the admin page:";

        // A port whose probe was denied does not count as taken, so even with that report the
        // panel stays hidden.
        QTest::newRow("nothing taken") << QList<PortReport>{udpFree, tcpFree, webDenied} << 8080
                                       << QList<int>{} << QStringList{} << QStringList{};
        // The web port is free here, so the panel offers no other port; it only explains that 53
        // has to be freed.
        QTest::newRow("only 53") << QList<PortReport>{udp, tcp, webFree} << 8080 << QList<int>{}
                                 << QStringList{"A port is already taken",
                                                "UDP 53 on 127.0.0.1 is in use by:",
                                                dnsHolder,
                                                "TCP 53 on 127.0.0.1 is in use by:",
                                                dnsHolder,
                                                note53}
                                 << QStringList{};
        // With 8081 to 8084 held, the six ports 8085 to 8090 are free, and only the first four of
        // them are offered.
        QTest::newRow("web, six free")
            << QList<PortReport>{udpFree, tcpFree, web} << 8080
            << QList<int>{8081, 8082, 8083, 8084}
            << QStringList{"A port is already taken",
                           "TCP 8080 on 127.0.0.1 is in use by:", webHolder, offer}
            << QStringList{"8085", "8086", "8087", "8088"};
        // The test does not hold 8085, so a plain search would find it free. It is missing because
        // it is the current web port: of 8082, 8084, 8086, 8087 and on, the first four are
        // offered.
        QTest::newRow("web on 8085, the current port left out")
            << QList<PortReport>{udpFree, tcpFree,
                                 report("web", 8085, false, PortProbe::inUse, webHolder)}
            << 8085 << QList<int>{8081, 8083}
            << QStringList{"A port is already taken",
                           "TCP 8085 on 127.0.0.1 is in use by:", webHolder, offer}
            << QStringList{"8082", "8084", "8086", "8087"};
        // Eight of the ten ports are held, which leaves 8087 and 8089; fewer than four offers are
        // simply shown as they are.
        QTest::newRow("web, two free")
            << QList<PortReport>{udpFree, tcpFree, web} << 8080
            << QList<int>{8081, 8082, 8083, 8084, 8085, 8086, 8088, 8090}
            << QStringList{"A port is already taken",
                           "TCP 8080 on 127.0.0.1 is in use by:", webHolder, offer}
            << QStringList{"8087", "8089"};
        // When all ten are held, a sentence takes the place of the offer and its buttons. The note
        // on 53 still comes last, after the web port's entry.
        QTest::newRow("web, none free, and 53")
            << QList<PortReport>{udp, tcpFree, web} << 8080
            << QList<int>{8081, 8082, 8083, 8084, 8085, 8086, 8087, 8088, 8089, 8090}
            << QStringList{"A port is already taken",
                           "UDP 53 on 127.0.0.1 is in use by:",
                           dnsHolder,
                           "TCP 8080 on 127.0.0.1 is in use by:",
                           webHolder,
                           "Ports 8081 to 8090 are all taken too.",
                           note53}
            << QStringList{};
    }
    void portsPanel()
    {
        // The rows count on 8081 to 8090 being free unless a row holds them itself. Without a
        // network of its own, another program on the machine could change the outcome.
        if (!m_noNamespace.isEmpty())
            QSKIP(qPrintable(m_noNamespace));
        QFETCH(QList<PortReport>, reports);
        QFETCH(int, webPort);
        QFETCH(QList<int>, held);
        QFETCH(QStringList, texts);
        QFETCH(QStringList, buttons);
        HeldPorts holders;
        // The ports have to be held before the reports arrive, because the panel looks for free
        // ports itself when it makes its offers.
        QVERIFY(hold(holders, held));
        TestSeams seams;
        AppModel model;
        model.settings()->setWebPort(webPort);
        UiScene scene(Scenes::portsPanel(), {{"model", QVariant::fromValue(&model)}});
        QVERIFY2(scene.error().isEmpty(), qPrintable(scene.error()));
        QQuickItem *panel = named(scene, QStringLiteral("panel"));
        QVERIFY(!UiScene::shown(panel)); // no reports yet
        model.checks()->setPortReports(reports);

        QCOMPARE(UiScene::shown(panel), !texts.isEmpty());
        auto shownTexts = scene.shownItems(
            [](QQuickItem *i) { return UiScene::isText(i) && !UiScene::insideButton(i); });
        // The texts are compared in reading order, so they are sorted by height on screen. The
        // stable sort keeps items at the same height in the order in which they were found.
        std::stable_sort(shownTexts.begin(), shownTexts.end(), [](QQuickItem *a, QQuickItem *b) {
            return a->mapToScene({0, 0}).y() < b->mapToScene({0, 0}).y();
        });
        QStringList said;
        for (QQuickItem *item : shownTexts)
            said << item->property("text").toString();
        QCOMPARE(said, texts);
        QCOMPARE(scene.buttons(), buttons);
        if (texts.isEmpty())
            return;
        QCOMPARE(sticksOut(scene, 560), QStringList());
        QQuickItem *header = scene.shownText(QStringLiteral("A port is already taken"));
        QVERIFY(header->property("font").value<QFont>().bold());
        QCOMPARE(header->property("color").value<QColor>(),
                 scene.eval(QStringLiteral("Theme.red(palette)")).value<QColor>());
        if (buttons.isEmpty())
            return;

        // Space on a button reached by Tab moves the admin page there and checks again, so
        // that the check rows and the port table show the new port; so does a click.
        const auto checkedPort = [&] {
            // Gives the title of the "ports" row and then the port in the "web" report, such as
            // "Ports 53 and 8085" and "8085". Both must agree after a change, since they come from
            // different lists.
            QStringList seen;
            for (const CheckRow &row : model.checks()->systemChecks())
                if (row.id == QLatin1String("ports"))
                    seen << row.title;
            for (const PortReport &r : model.checks()->portReports())
                if (r.id == QLatin1String("web"))
                    seen << QString::number(r.port);
            return seen;
        };
        const auto chain = scene.tabChain();
        QCOMPARE(chain.size(), buttons.size());
        // Collecting the chain left the focus on its first button, so Space picks the first port
        // offered.
        scene.key(Qt::Key_Space);
        QCOMPARE(model.settings()->webPort(), buttons.first().toInt());
        // This test has set no system checks so far, so a list that is no longer empty means the
        // new round has filled it in, and an empty busy list means that it is over.
        QTRY_VERIFY_WITH_TIMEOUT(
            !model.checks()->systemChecks().isEmpty() && model.busy().isEmpty(), 10000);
        QCOMPARE(checkedPort(), QStringList({"Ports 53 and " + buttons.first(), buttons.first()}));

        // A new web port is left out of the offers at once, and a port freed meanwhile
        // shows up, without a new probe of the reports.
        model.checks()->setPortReports(reports);
        // Closing the servers frees their ports, and the new web port then makes the panel search
        // again. With all ten free and 8081 left out, the offers are 8082 to 8085 on any row. The
        // first offers taken above were 8085, 8082 and 8087, so 8081 is a real change each time.
        holders.clear();
        model.settings()->setWebPort(8081);
        QCOMPARE(scene.buttons(), QStringList({"8082", "8083", "8084", "8085"}));
        // Emptied so that the wait below cannot be satisfied by the results of the round before.
        model.checks()->setSystemChecks({});
        scene.click(scene.button(QStringLiteral("8084")));
        QCOMPARE(model.settings()->webPort(), 8084);
        QTRY_VERIFY_WITH_TIMEOUT(
            !model.checks()->systemChecks().isEmpty() && model.busy().isEmpty(), 10000);
        QCOMPARE(checkedPort(), QStringList({"Ports 53 and 8084", "8084"}));
    }

    // Tab reaches every control that works, top to bottom, and every control and symbol has a
    // name for VoiceOver.
    void keyboardAndNames()
    {
        Gallery gallery;
        UiScene &scene = *gallery.scene;
        QVERIFY2(scene.error().isEmpty(), qPrintable(scene.error()));
        const QList<QQuickItem *> chain = scene.tabChain();
        QStringList names;
        // Places on the frame's page, which scrolls as the focus moves.
        QQuickItem *page = flickableIn(scene.root())->property("contentItem").value<QQuickItem *>();
        // Lies above and to the left of any place on the page, so the first control passes the
        // comparison.
        QPointF last(-1, -1);
        for (QQuickItem *item : chain) {
            names << UiScene::accessibleName(item);
            const QPointF at = item->mapToItem(page, QPointF(0, 0));
            // Each control must lie lower than the one before or, at the same height, further to
            // the right, as with the port buttons in their row.
            QVERIFY2(at.y() > last.y() || (at.y() == last.y() && at.x() > last.x()),
                     qPrintable(names.last()));
            last = at;
        }
        QStringList expected{"Test", "Show details", "Log"};
        // Nothing holds ports in this test, so what is free depends on the machine. Asking
        // PortChecker gives the list to expect, cut to the four that the panel offers at most.
        for (const int port : PortChecker::freeWebPorts(8080).mid(0, 4))
            expected << QString::number(port);
        QCOMPARE(names, expected);

        // The other way round: no visible button that works may be missing from the chain.
        // Disabled ones are excused, as Tab passes them by.
        for (QQuickItem *button : scene.shownItems(UiScene::isButton))
            QVERIFY2(!button->isEnabled() || chain.contains(button),
                     qPrintable(button->property("text").toString()));
        const auto symbols = scene.shownItems([](QQuickItem *i) {
            return ofType(i, "StateIcon") || i->inherits("QQuickBusyIndicator") ||
                i->inherits("QQuickProgressBar") || UiScene::isButton(i);
        });
        // Guards against a search that finds too little, with which the loop below would pass
        // without checking much.
        QVERIFY(symbols.size() >= 10);
        for (QQuickItem *item : symbols)
            QVERIFY2(!UiScene::accessibleName(item).isEmpty(), item->metaObject()->className());
    }

    // In both appearances every text reads against what lies under it, and at the smallest
    // window nothing reaches past the frame's padding: long texts wrap.
    void appearance_data()
    {
        QTest::addColumn<QPalette>("palette");
        QTest::newRow("light") << lightPalette();
        QTest::newRow("dark") << darkPalette();
    }
    void appearance()
    {
        QFETCH(QPalette, palette);
        Gallery gallery(palette);
        UiScene &scene = *gallery.scene;
        QVERIFY2(scene.error().isEmpty(), qPrintable(scene.error()));
        QVERIFY(scene.shows(longSummary));
        const auto texts = scene.shownItems(
            [](QQuickItem *i) { return UiScene::isText(i) && !UiScene::insideButton(i); });
        // As with the symbols above, a lower bound keeps an almost empty scene from passing the
        // contrast check.
        QVERIFY(texts.size() >= 20);
        QCOMPARE(poorContrast(texts, palette.window().color()), QStringList());
        // The Gallery is 609 wide by default and the frame's padding is 20, so nothing may reach
        // past 589.
        QCOMPARE(sticksOut(scene, 609 - 20), QStringList());
    }

private:
    // Empty when the port rows can run; otherwise the reason why they are skipped.
    QString m_noNamespace;
};

// A QApplication: QtTest's key and mouse events take one when Widgets is linked.
HARBORLY_TEST_MAIN(QApplication, TestComponents, enterPrivateNetwork)

#include "test_components.moc"
