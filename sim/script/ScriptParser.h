#pragma once

// The script language of the simulated Mac: one command a line, `#` starts a comment line,
// texts in double quotes with \" and \\ inside them.

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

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
    };

    Kind kind = Kind::quit;
    int line = 0; // from 1
    QString source; // the line as written, without its line break
    QStringList texts; // the quoted arguments, and the colour or shot name, in order
    double seconds = 30; // wait and wait-not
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

// The language for people, as harborly-sim --help prints it.
QString scriptLanguageHelp();

// The dot colours a script can expect.
inline const QStringList &scriptDotColours()
{
    static const QStringList colours{QStringLiteral("green"), QStringLiteral("orange"),
                                     QStringLiteral("red"), QStringLiteral("grey")};
    return colours;
}
