/*
 * Runs a parsed script against the live application, one command after another, in a coroutine on
 * the event loop. load() fills the command list, then run() (or start(), which wraps it) hands the
 * commands to execute(), which calls the handler that the scriptVerbs() table names. A handler
 * answers with an empty string when it passed, or with the reason why not. Handlers see the screen
 * through look(); those that may have to wait repeat their look in until(), and those that work
 * the controls go through acting(), which also holds back while an alert or file panel is open.
 * The first reason ends the run, and fail() turns it into the report.
 */
#include "ScriptRunner.h"

#include "HarborlyApp.h"
#include "ScriptAlerts.h"
#include "ScriptScreen.h"
#include "commands/SleepWhileAlive.h"
#include "platform/Seams.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include <cstdio>

namespace {

using Kind = ScriptCommand::Kind;
using Control = Seen::Control;

// How often a waiting command looks again, in real time.
constexpr std::chrono::milliseconds lookPeriod{25};
// What a wait returns when the runner was destroyed during its pause. run() checks its own pointer
// before it reads a reason, so this text ends the script without being reported as a failure.
const QString runnerGone = QStringLiteral("the script runner is gone");

// Flushed at once, so that the progress lines show in step with the script even when the stream is
// a pipe or a file, which would otherwise be buffered.
void print(FILE *stream, const QString &text)
{
    std::fputs(qPrintable(text + u'\n'), stream);
    std::fflush(stream);
}

QString seconds(double value) { return QString::number(value) + QStringLiteral(" s"); }

// The first match ends the search. `where` is written only on a match, so a caller may use it only
// after a true result.
bool holds(const QList<Seen> &seen, const QString &text, QString *where = nullptr)
{
    for (const Seen &s : seen) {
        if (s.shows(text)) {
            if (where)
                *where = s.describe();
            return true;
        }
    }
    return false;
}

// Whole texts only, unlike holds(), which takes a part: "Save" finds a button "Save" but not one
// named "Save as". The order of `seen` is kept, and the N of a command counts in it.
QList<Seen> controls(const QList<Seen> &seen, const QString &text)
{
    QList<Seen> found;
    for (const Seen &s : seen)
        if (s.windowControl() && (s.text == text || s.drawn.contains(text)))
            found << s;
    return found;
}

// Why the Nth of `found` cannot be acted on now, or empty.
QString unready(const QList<Seen> &found, int nth, const QString &what)
{
    // `nth` counts from 1 and must not be less. The order of the checks matters: the list is known
    // to be long enough before at(nth - 1) is reached.
    if (found.isEmpty())
        return QStringLiteral("no %1").arg(what);
    // With two controls found and nth 3 the reason reads "only 2 of control "Save", not 3".
    if (found.size() < nth)
        return QStringLiteral("only %1 of %2, not %3").arg(found.size()).arg(what).arg(nth);
    if (!found.at(nth - 1).enabled)
        return QStringLiteral("%1 is disabled").arg(what);
    return {};
}

QString quoted(const QString &text) { return u'"' + text + u'"'; }

} // namespace

ScriptRunner::ScriptRunner(ScriptWorld world, QString scriptPath, QString shotsFolder,
                           QObject *parent)
    : QObject(parent)
    , m_world(std::move(world))
    , m_scriptPath(std::move(scriptPath))
    , m_shotsFolder(std::move(shotsFolder))
{ }

ScriptRunner::~ScriptRunner() = default;

// A failure sets m_error and leaves the commands of an earlier load in place; a success replaces
// them and clears m_error. It has to come before start() or run(), which otherwise have no
// commands to go through.
bool ScriptRunner::load()
{
    QFile file(m_scriptPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        m_error = QStringLiteral("%1: cannot be read: %2").arg(m_scriptPath, file.errorString());
        return false;
    }
    // Read as UTF-8 whatever the system's locale. The Text flag above has already turned CRLF line
    // ends into plain newlines.
    const ParsedScript parsed = parseScript(QString::fromUtf8(file.readAll()));
    if (!parsed.error.isEmpty()) {
        m_error = QStringLiteral("%1 %2").arg(m_scriptPath, parsed.error);
        return false;
    }
    m_commands = parsed.commands;
    m_error.clear();
    return true;
}

void ScriptRunner::start()
{
    // The runner is a parameter and not a capture: parameters are copied into the coroutine's
    // frame, while captures stay in the lambda object, which is gone after this statement, at the
    // first suspension. Dropping the task does not stop the coroutine, which QCoro lets run to its
    // end.
    [[maybe_unused]] QCoro::Task<> running = [](ScriptRunner *runner) -> QCoro::Task<> {
        const QPointer<ScriptRunner> self(runner);
        const int status = co_await runner->run();
        // The runner may have been destroyed while run() was suspended; then there is no object
        // left to emit the signal.
        if (self)
            emit self->finished(status);
    }(this);
}

QCoro::Task<int> ScriptRunner::run()
{
    // A runner destroyed mid-script (the application quits on a signal) ends its waits at once:
    // the script stops where it stood.
    const QPointer<ScriptRunner> self(this);
    // A second run must not show the report of the first.
    m_report.clear();
    // Kept outside the loop for the check on unused answers, which belongs to no single command
    // and names the last line reached.
    int last = 0;
    // `command` refers into m_commands across every await, so the list must not change during a
    // run: load() may not be called again before it has ended.
    for (const ScriptCommand &command : std::as_const(m_commands)) {
        last = command.line;
        print(stdout,
              QStringLiteral("line %1: %2").arg(command.line).arg(command.source.trimmed()));
        QString why = co_await execute(command);
        // After an await the runner may be gone, and m_commands with it. Neither a member nor
        // `command` may be touched before this check.
        if (!self)
            co_return 1;
        // A command may pass and still leave a fault with the alerts. It is charged to this line,
        // but a reason of the command's own goes first.
        if (why.isEmpty() && m_world.alerts)
            why = m_world.alerts->takeFault();
        if (!why.isEmpty()) {
            fail(command.line,
                 QStringLiteral("line %1: %2").arg(command.line).arg(command.source.trimmed()),
                 why);
            co_return 1;
        }
        // Leaves the loop only; unused answers still fail a script that ends with quit.
        if (command.kind == Kind::quit)
            break;
    }
    // An answer left over means that an alert or panel the script prepared for did not take it, so
    // the script fails although its commands passed.
    if (m_world.alerts) {
        if (const QStringList unused = m_world.alerts->unusedAnswers(); !unused.isEmpty()) {
            fail(last, QStringLiteral("the end, after line %1").arg(last),
                 QStringLiteral("answers no alert or panel used: %1")
                     .arg(unused.join(QStringLiteral(", "))));
            co_return 1;
        }
    }
    co_return 0;
}

// A snapshot of this moment. Handlers that wait take a new one on each try, because items can come
// and go during a pause.
QList<Seen> ScriptRunner::look() const { return ScriptScreen::look(m_world.app); }

// Only acting() asks this, so waits, expectations, shots and answers keep working while something
// is open. Alerts come before panels, and of several the last in the list is named.
QString ScriptRunner::alertOpen() const
{
    const auto alerts = ScriptAlerts::openAlerts();
    if (!alerts.isEmpty())
        return QStringLiteral("the alert \"%1\" is open: only wait, expect, shot and answer act "
                              "while it is")
            .arg(alerts.last()->text());
    const auto panels = ScriptAlerts::openPanels();
    if (!panels.isEmpty())
        return QStringLiteral("the file panel \"%1\" is open: choose or choose-cancel answers it")
            .arg(panels.last()->windowTitle());
    return {};
}

// Looks before it pauses, so a condition that already holds passes even with 0 seconds. `check`
// runs many times and may have an effect only on the call that returns empty.
QCoro::Task<QString> ScriptRunner::until(std::function<QString()> check, double seconds)
{
    // 2.5 seconds become 2500 ms of the application's time, which its clock converts to real time.
    // Without a clock the two are the same.
    const auto span = std::chrono::milliseconds(qint64(seconds * 1000));
    const auto real = m_world.clock ? m_world.clock->realSpan(span) : span;
    QElapsedTimer elapsed;
    elapsed.start();
    for (;;) {
        const QString why = check();
        // A satisfied check wins over a fault: the fault then stays with the alerts, where run()
        // finds it right after the command.
        if (why.isEmpty())
            co_return why;
        if (m_world.alerts)
            if (QString fault = m_world.alerts->takeFault(); !fault.isEmpty())
                co_return fault;
        // The time is weighed after the look, and the pause is cut to what is left, so there is
        // one more look at the deadline. A span of 60 ms gives looks at about 0, 25, 50 and 60 ms.
        const auto left = real - std::chrono::milliseconds(elapsed.elapsed());
        if (left <= std::chrono::milliseconds(0))
            co_return why;
        // Named, and awaited outside a condition: g++ 12 mishandles an awaited temporary there.
        SleepWhileAlive pause(this, std::min(left, lookPeriod));
        const bool slept = co_await std::move(pause);
        // The runner is gone, so `check`, which uses its members, must not be called again.
        if (!slept)
            co_return runnerGone;
    }
}

// The single place that ties a command's name, arguments, help text and handler together. A new
// command needs a Kind, a row here and a handler. Some handlers serve two rows and tell them apart
// by command.kind: expect-enabled and expect-disabled, expect-on and expect-off, choose and
// choose-cancel.
const QList<ScriptVerb> &scriptVerbs()
{
    using R = ScriptRunner;
    using A = ScriptArg;
    // Static, so it is built on the first call and the returned reference stays valid.
    static const QList<ScriptVerb> table{
        {Kind::wait,
         "wait",
         {{A::text, "TEXT"}, {A::seconds, "SECONDS"}},
         "until TEXT is part of a visible text (default {wait} s of the application's clock, "
         "which --time-scale speeds up)",
         &R::waitShown},
        {Kind::waitNot,
         "wait-not",
         {{A::text, "TEXT"}, {A::seconds, "SECONDS"}},
         "until it is no longer",
         &R::waitGone},
        {Kind::expect,
         "expect",
         {{A::text, "TEXT"}},
         "TEXT is part of a visible text now",
         &R::expectShown},
        {Kind::expectNot, "expect-not", {{A::text, "TEXT"}}, "it is not", &R::expectGone},
        {Kind::click,
         "click",
         {{A::text, "TEXT"}, {A::nth, "N"}},
         "the control whose whole text is TEXT, the Nth in reading order; waits up to {wait} s "
         "for it to be there and enabled, as toggle, type, pick and menu do",
         &R::click},
        {Kind::toggle, "toggle", {{A::text, "LABEL"}}, "flips a switch or check box", &R::toggle},
        {Kind::type,
         "type",
         {{A::text, "LABEL"}, {A::anyText, "TEXT"}},
         "replaces a field's content (by its label or placeholder)",
         &R::type},
        {Kind::pick,
         "pick",
         {{A::text, "LABEL"}, {A::text, "VALUE"}},
         "chooses an entry of a picker",
         &R::pick},
        {Kind::expectEnabled,
         "expect-enabled",
         {{A::text, "TEXT"}},
         "there is a control of that whole text, and every one is enabled",
         &R::expectEnabled},
        {Kind::expectDisabled,
         "expect-disabled",
         {{A::text, "TEXT"}},
         "the same, and every one is disabled",
         &R::expectEnabled},
        {Kind::expectControl,
         "expect-control",
         {{A::text, "TEXT"}},
         "there is a control of that whole text",
         &R::expectControl},
        {Kind::expectNoControl,
         "expect-no-control",
         {{A::text, "TEXT"}},
         "there is none",
         &R::expectNoControl},
        {Kind::expectOn,
         "expect-on",
         {{A::text, "LABEL"}},
         "a switch or check box is on",
         &R::expectChecked},
        {Kind::expectOff, "expect-off", {{A::text, "LABEL"}}, "it is off", &R::expectChecked},
        {Kind::expectDot,
         "expect-dot",
         {{A::colour, "COLOUR"}},
         "the menu-bar dot is {colours}",
         &R::expectDot},
        {Kind::answer,
         "answer",
         {{A::text, "BUTTON"}},
         "presses it on the open alert, or on the next one to open",
         &R::answer},
        {Kind::choose,
         "choose",
         {{A::text, "PATH"}},
         "answers the open or next file panel (PATH relative to the script's folder)",
         &R::choose},
        {Kind::chooseCancel,
         "choose-cancel",
         {},
         "cancels the open or next file panel",
         &R::choose},
        {Kind::menu,
         "menu",
         {{A::text, "ITEM"}},
         "triggers the menu-bar item's action of that text",
         &R::menu},
        {Kind::expectOpened,
         "expect-opened",
         {{A::text, "PREFIX"}},
         "an address opened in the browser starts with PREFIX",
         &R::expectOpened},
        {Kind::expectPrompts,
         "expect-prompts",
         {{A::count, "N"}},
         "N administrator prompts were shown so far",
         &R::expectPrompts},
        {Kind::shot,
         "shot",
         {{A::name, "NAME"}},
         "NAME.png of the windows, with their alerts and sheets",
         &R::shot},
        {Kind::quit, "quit", {}, "ends the script here, passed", &R::quit},
        {Kind::key,
         "key",
         {{A::key, "KEY"}},
         "presses and releases KEY in the window that has the focus, as a keyboard does (one "
         "of {keys})",
         &R::key},
    };
    return table;
}

QCoro::Task<QString> ScriptRunner::execute(const ScriptCommand &command)
{
    // What the last command set off on the event loop (an answer kept for an alert that has
    // just opened, say) happens first.
    SleepWhileAlive turn(this, std::chrono::milliseconds(0));
    const bool turned = co_await std::move(turn);
    if (!turned)
        co_return runnerGone;
    // `act` is a pointer to a member function, hence the call through ->* on this runner.
    co_return co_await (this->*scriptVerb(command.kind).act)(command);
}

// `act` is tried again on every look, so it must search and do its deed in one call, and do the
// deed only when it then returns empty; otherwise a click would be repeated 25 ms later.
QCoro::Task<QString> ScriptRunner::acting(std::function<QString()> act)
{
    QCoro::Task<QString> waiting = until(
        [this, act] {
            // An open alert is an objection, not an immediate failure: if it closes in time, `act`
            // still gets its turn, and if not, its text becomes the reason.
            const QString open = alertOpen();
            return open.isEmpty() ? act() : open;
        },
        scriptDefaultWait);
    co_return co_await std::move(waiting);
}

QCoro::Task<QString> ScriptRunner::waitShown(const ScriptCommand &command)
{
    // Copied into this coroutine's frame, which lives until the wait is over, so the lambda may
    // hold both by reference. `command` itself belongs to the runner's list and goes with it.
    const QString text = command.texts.value(0);
    const double within = command.seconds;
    QCoro::Task<QString> waiting = until(
        [&] {
            // The reason names the script's own seconds, not the real time spent, which the clock
            // may have made shorter.
            return holds(look(), text) ? QString()
                                       : QStringLiteral("no visible text holds %1 after %2")
                                             .arg(quoted(text), seconds(within));
        },
        within);
    co_return co_await std::move(waiting);
}

QCoro::Task<QString> ScriptRunner::waitGone(const ScriptCommand &command)
{
    const QString text = command.texts.value(0);
    const double within = command.seconds;
    QCoro::Task<QString> waiting = until(
        [&] {
            // Filled anew on each look, so that the reason names what held the text at the last
            // one.
            QString where;
            return holds(look(), text, &where) ? QStringLiteral("%1 is still shown after %2, in %3")
                                                     .arg(quoted(text), seconds(within), where)
                                               : QString();
        },
        within);
    co_return co_await std::move(waiting);
}

// A single look without waiting: a text that appears a moment later fails here, which is what
// `wait` is for.
QCoro::Task<QString> ScriptRunner::expectShown(const ScriptCommand &command)
{
    const QString text = command.texts.value(0);
    co_return holds(look(), text) ? QString()
                                  : QStringLiteral("no visible text holds %1").arg(quoted(text));
}

QCoro::Task<QString> ScriptRunner::expectGone(const ScriptCommand &command)
{
    const QString text = command.texts.value(0);
    QString where;
    co_return holds(look(), text, &where)
        ? QStringLiteral("%1 is shown, in %2").arg(quoted(text), where)
        : QString();
}

QCoro::Task<QString> ScriptRunner::click(const ScriptCommand &command)
{
    const QString text = command.texts.value(0);
    const int nth = command.number;
    QCoro::Task<QString> act = acting([&] {
        // Searched anew on each try, and clicked in the same call, so the entry is no older than
        // this look.
        const auto found = controls(look(), text);
        const QString why = unready(found, nth, QStringLiteral("control %1").arg(quoted(text)));
        if (why.isEmpty())
            ScriptScreen::click(found.at(nth - 1));
        return why;
    });
    co_return co_await std::move(act);
}

// Flips the present state and does not set one: on a switch that is already on, it turns it off.
QCoro::Task<QString> ScriptRunner::toggle(const ScriptCommand &command)
{
    const QString label = command.texts.value(0);
    QCoro::Task<QString> act = acting([&] {
        // Unlike controls(), labelled() also finds a control that merely stands next to its label.
        // The first match counts; there is no N here.
        const auto found = ScriptScreen::labelled(look(), label, {Control::checkable});
        const QString why =
            unready(found, 1, QStringLiteral("switch or check box %1").arg(quoted(label)));
        if (why.isEmpty())
            ScriptScreen::click(found.first());
        return why;
    });
    co_return co_await std::move(act);
}

// An empty TEXT clears the field, for which ScriptScreen::type() sends a backspace over the
// selected content.
QCoro::Task<QString> ScriptRunner::type(const ScriptCommand &command)
{
    const QString label = command.texts.value(0);
    const QString text = command.texts.value(1);
    QCoro::Task<QString> act = acting([&] {
        const auto found = ScriptScreen::labelled(look(), label, {Control::field});
        const QString why = unready(found, 1, QStringLiteral("field %1").arg(quoted(label)));
        if (why.isEmpty())
            ScriptScreen::type(found.first(), text);
        return why;
    });
    co_return co_await std::move(act);
}

QCoro::Task<QString> ScriptRunner::key(const ScriptCommand &command)
{
    const QString name = command.texts.value(0);
    // ScriptScreen::key() objects while no window has the focus, so this also waits for a window
    // that is still opening.
    QCoro::Task<QString> act = acting([&] { return ScriptScreen::key(name); });
    co_return co_await std::move(act);
}

// Works in two waits. The first finds the picker, the second finds the entry in its opened list.
// The entry's index is looked up between them, before anything is opened, so an unknown entry
// fails at once and not after a wait.
QCoro::Task<QString> ScriptRunner::pick(const ScriptCommand &command)
{
    const QString label = command.texts.value(0);
    const QString entry = command.texts.value(1);
    // Outlives the lambda and is used after an await, so it is a QPointer, which turns null if the
    // picker is destroyed meanwhile.
    QPointer<QQuickItem> picker;
    QCoro::Task<QString> finding = acting([&] {
        const auto found = ScriptScreen::labelled(look(), label, {Control::picker});
        const QString reason = unready(found, 1, QStringLiteral("picker %1").arg(quoted(label)));
        if (reason.isEmpty())
            picker = found.first().item;
        return reason;
    });
    const QString why = co_await std::move(finding);
    if (!why.isEmpty() || !picker)
        co_return why;
    // find() and textAt() are called by name because the C++ class of a ComboBox is private to Qt.
    // -1 is also what find() gives for no match.
    int index = -1;
    QMetaObject::invokeMethod(picker, "find", Q_RETURN_ARG(int, index), Q_ARG(QString, entry),
                              Q_ARG(Qt::MatchFlags, Qt::MatchExactly));
    if (index < 0) {
        QStringList entries;
        // The reason lists what the picker does hold, so that a misspelt entry shows at a glance.
        const int count = picker->property("count").toInt();
        for (int i = 0; i < count; ++i) {
            QString each;
            QMetaObject::invokeMethod(picker, "textAt", Q_RETURN_ARG(QString, each), Q_ARG(int, i));
            entries << quoted(each);
        }
        co_return QStringLiteral("the picker %1 has no entry %2 (its entries: %3)")
            .arg(quoted(label), quoted(entry), entries.join(QStringLiteral(", ")));
    }
    // As a user does: open its list, then click the entry, scrolled into view.
    for (const Seen &s : look())
        if (s.item == picker)
            ScriptScreen::click(s);
    auto *popup = picker->property("popup").value<QObject *>();
    auto *list = popup ? popup->property("contentItem").value<QQuickItem *>() : nullptr;
    // A ListView makes items only for the entries in or near its view, so one far down has no item
    // to click until it is scrolled to. Without a list the search below matches no parent and ends
    // with its own reason.
    if (list) {
        constexpr int contain = 4; // ListView.Contain
        QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, index),
                                  Q_ARG(int, contain));
    }
    QCoro::Task<QString> waiting = until(
        [&] {
            for (const Seen &s : look()) {
                if (s.control != Control::button || s.text != entry || !s.item)
                    continue;
                // A button elsewhere may bear the same text, so the entry counts only if the
                // picker's list is among its parents.
                for (QQuickItem *up = s.item->parentItem(); up; up = up->parentItem()) {
                    if (up == list) {
                        ScriptScreen::click(s);
                        return QString();
                    }
                }
            }
            return QStringLiteral("the entry %1 of the picker %2 did not show")
                .arg(quoted(entry), quoted(label));
        },
        scriptDefaultWait);
    co_return co_await std::move(waiting);
}

QCoro::Task<QString> ScriptRunner::expectEnabled(const ScriptCommand &command)
{
    const QString text = command.texts.value(0);
    const bool enabled = command.kind == Kind::expectEnabled;
    const auto found = controls(look(), text);
    // The loop below would pass an empty list, so a missing control is a failure of its own, for
    // expect-disabled too.
    if (found.isEmpty())
        co_return QStringLiteral("no control %1").arg(quoted(text));
    // One control in the wrong state is enough to fail. The reason gives the state found, which is
    // the opposite of the one asked for.
    for (const Seen &s : found)
        if (s.enabled != enabled)
            co_return QStringLiteral("%1 is %2")
                .arg(s.describe(),
                     enabled ? QStringLiteral("disabled") : QStringLiteral("enabled"));
    co_return QString();
}

QCoro::Task<QString> ScriptRunner::expectControl(const ScriptCommand &command)
{
    const QString text = command.texts.value(0);
    co_return controls(look(), text).isEmpty() ? QStringLiteral("no control %1").arg(quoted(text))
                                               : QString();
}

QCoro::Task<QString> ScriptRunner::expectNoControl(const ScriptCommand &command)
{
    const auto found = controls(look(), command.texts.value(0));
    co_return found.isEmpty() ? QString()
                              : QStringLiteral("there is %1").arg(found.first().describe());
}

QCoro::Task<QString> ScriptRunner::expectChecked(const ScriptCommand &command)
{
    const QString label = command.texts.value(0);
    const bool on = command.kind == Kind::expectOn;
    // The first match is the one that toggle would click, so the two commands speak of the same
    // switch.
    const auto found = ScriptScreen::labelled(look(), label, {Control::checkable});
    if (found.isEmpty())
        co_return QStringLiteral("no switch or check box %1").arg(quoted(label));
    co_return found.first().checked == on
        ? QString()
        : QStringLiteral("%1 is %2")
              .arg(quoted(label), on ? QStringLiteral("off") : QStringLiteral("on"));
}

QCoro::Task<QString> ScriptRunner::expectDot(const ScriptCommand &command)
{
    if (!m_world.app)
        co_return QStringLiteral("there is no menu-bar item to look at");
    const QString expected = command.texts.value(0);
    const QString colour = m_world.app->menuBar().dotColourName();
    co_return colour == expected
        ? QString()
        : QStringLiteral("the menu-bar dot is %1, not %2").arg(colour, expected);
}

// Does not go through acting(), which holds back just when an alert is open and this is needed.
QCoro::Task<QString> ScriptRunner::answer(const ScriptCommand &command)
{
    if (!m_world.alerts)
        co_return QStringLiteral("there are no script alerts to answer");
    co_return m_world.alerts->answer(command.texts.value(0));
}

QCoro::Task<QString> ScriptRunner::choose(const ScriptCommand &command)
{
    if (!m_world.alerts)
        co_return QStringLiteral("there are no script alerts to answer a panel");
    // Stays empty for choose-cancel, which tells the alerts to cancel. For a script
    // /work/scripts/a.txt the PATH "../in/b.csv" becomes /work/in/b.csv; an absolute PATH keeps
    // its place.
    std::optional<QString> path;
    if (command.kind == Kind::choose)
        path = QDir::cleanPath(
            QFileInfo(m_scriptPath).absoluteDir().absoluteFilePath(command.texts.value(0)));
    co_return m_world.alerts->choose(path);
}

QCoro::Task<QString> ScriptRunner::menu(const ScriptCommand &command)
{
    const QString item = command.texts.value(0);
    QCoro::Task<QString> act = acting([&] {
        // Collected by kind as well as text, so that a button in a window with the same text is
        // not taken for the menu item.
        QList<Seen> found;
        for (const Seen &s : look())
            if (s.control == Control::action && s.text == item)
                found << s;
        const QString why = unready(found, 1, QStringLiteral("menu item %1").arg(quoted(item)));
        if (why.isEmpty())
            ScriptScreen::click(found.first());
        return why;
    });
    co_return co_await std::move(act);
}

QCoro::Task<QString> ScriptRunner::expectOpened(const ScriptCommand &command)
{
    // Calling an empty std::function would throw, so a world without this record fails with a
    // reason instead.
    if (!m_world.opened)
        co_return QStringLiteral("nothing records the addresses opened here");
    const QString prefix = command.texts.value(0);
    QStringList opened;
    // One matching address is enough, wherever it stands in the record; if none matches, the
    // reason lists them all.
    for (const QUrl &address : m_world.opened()) {
        if (address.toString().startsWith(prefix))
            co_return QString();
        opened << quoted(address.toString());
    }
    co_return QStringLiteral("no address opened starts with %1 (opened: %2)")
        .arg(quoted(prefix),
             opened.isEmpty() ? QStringLiteral("none") : opened.join(QStringLiteral(", ")));
}

QCoro::Task<QString> ScriptRunner::expectPrompts(const ScriptCommand &command)
{
    if (!m_world.adminPrompts)
        co_return QStringLiteral("nothing counts the administrator prompts here");
    // The count must match exactly and covers the prompts so far, so a later expectation has to
    // include the earlier ones.
    const int shown = m_world.adminPrompts();
    co_return shown == command.number
        ? QString()
        : QStringLiteral("%1 administrator prompts were shown, not %2")
              .arg(shown)
              .arg(command.number);
}

QCoro::Task<QString> ScriptRunner::shot(const ScriptCommand &command)
{
    QString saved;
    const QString why = savePicture(command.texts.value(0), &saved);
    if (why.isEmpty())
        print(stdout, QStringLiteral("  saved %1").arg(saved));
    co_return why;
}

// Nothing to do: run() leaves its loop on this kind.
QCoro::Task<QString> ScriptRunner::quit(const ScriptCommand &) { co_return QString(); }

QString ScriptRunner::savePicture(const QString &name, QString *saved)
{
    // Without a shots folder the current directory is used. mkpath() also makes missing parents
    // and succeeds when the folder is already there.
    const QString folder = m_shotsFolder.isEmpty() ? QDir::currentPath() : m_shotsFolder;
    if (!QDir().mkpath(folder))
        return QStringLiteral("the shots folder %1 cannot be made").arg(folder);
    *saved = QDir(folder).absoluteFilePath(name + QStringLiteral(".png"));
    // `saved` is set by now, so even a picture that fails to save can be named by its path.
    const QImage picture = ScriptScreen::picture(m_world.app);
    if (picture.isNull() || !picture.save(*saved, "PNG"))
        return QStringLiteral("the picture %1 cannot be saved").arg(*saved);
    return {};
}

// Reports only; the caller still has to end the run with 1.
void ScriptRunner::fail(int line, const QString &where, const QString &reason)
{
    QStringList lines;
    lines << QStringLiteral("%1 failed at %2").arg(QFileInfo(m_scriptPath).fileName(), where)
          << QStringLiteral("Reason: %1").arg(reason) << QStringLiteral("Visible texts:");
    // A new look, so the list shows the screen at the time of the report, which may already differ
    // from what the failed check saw.
    const auto seen = look();
    for (const Seen &s : seen)
        lines << QStringLiteral("  ") + s.describe();
    if (seen.isEmpty())
        lines << QStringLiteral("  (none)");
    QString saved;
    const QString why = savePicture(QStringLiteral("failure-line-%1").arg(line), &saved);
    lines << (why.isEmpty() ? QStringLiteral("Screenshot: %1").arg(saved) : why);
    m_report = lines.join(u'\n');
    print(stderr, m_report);
}
