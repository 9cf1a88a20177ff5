#pragma once

// The script language of the simulated Mac: one command a line, `#` starts a comment line,
// texts in double quotes with \" and \\ inside them.

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class ScriptRunner;

// How long wait and wait-not wait by default, and the commands that act for their control to be
// there and enabled: seconds of the application's clock.
inline constexpr double scriptDefaultWait = 30;
// The longest wait a line may ask for: a day, whose milliseconds every clock span holds.
inline constexpr double scriptLongestWait = 86400;

struct ScriptCommand {
    enum class Kind {
        wait,
        waitNot,
        expect,
        expectNot,
        click,
        toggle,
        type,
        pick,
        expectEnabled,
        expectDisabled,
        expectControl,
        expectNoControl,
        expectOn,
        expectOff,
        expectDot,
        answer,
        choose,
        chooseCancel,
        menu,
        expectOpened,
        expectPrompts,
        shot,
        quit,
        key,
    };

    Kind kind = Kind::quit;
    int line = 0; // from 1
    QString source; // the line as written, without its line break
    QStringList texts; // the quoted arguments, and the colour or shot name, in order
    double seconds = scriptDefaultWait; // wait and wait-not
    int number = 1; // click's N (from 1), expect-prompts' N
};

// One line: a command, nothing (blank or comment), or why it cannot be read.
struct ScriptLine {
    std::optional<ScriptCommand> command;
    QString error;
};
ScriptLine parseScriptLine(const QString &line, int number);

// The whole script; error names the first line that cannot be read ("line N: ...").
struct ParsedScript {
    QList<ScriptCommand> commands;
    QString error;
};
ParsedScript parseScript(const QString &text);

// What one position of a command takes.
enum class ScriptArg {
    text, // quoted, not empty
    anyText, // quoted, may be empty
    seconds, // optional bare number of seconds, 0 or more
    nth, // optional bare whole number, 1 or more
    count, // bare whole number, 0 or more
    colour, // one of scriptDotColours()
    name, // a shot's file name
    key, // one of scriptKeys(), quoted or bare
};

struct ScriptParam {
    ScriptArg takes;
    const char *name; // as the help shows it: TEXT, LABEL, SECONDS...
};

// One command of the language: the parser reads its arguments by `params`, the help prints them
// with `help`, and the runner does `act`.
struct ScriptVerb {
    ScriptCommand::Kind kind;
    const char *word;
    QList<ScriptParam> params;
    const char *help; // "{wait}" stands for the default of a wait, in seconds
    // Empty when the command passed, else why not.
    QCoro::Task<QString> (ScriptRunner::*act)(const ScriptCommand &);
};

// Every command, in the order the help lists them.
const QList<ScriptVerb> &scriptVerbs();
const ScriptVerb &scriptVerb(ScriptCommand::Kind kind);

// The language for people, as harborly-sim --help prints it.
QString scriptLanguageHelp();

// `text` broken at spaces into lines of at most `width` characters (a longer word keeps its own
// line), the first starting with `first`, the others with as many spaces.
QString wrappedText(const QString &text, const QString &first, int width);

// The keys a script can press, by the names it gives them.
struct ScriptKey {
    const char *name;
    int key; // Qt::Key
    int modifiers; // Qt::KeyboardModifiers
};
const QList<ScriptKey> &scriptKeys();

// The dot colours a script can expect.
inline const QStringList &scriptDotColours()
{
    static const QStringList colours{QStringLiteral("green"), QStringLiteral("orange"),
                                     QStringLiteral("red"), QStringLiteral("grey")};
    return colours;
}
