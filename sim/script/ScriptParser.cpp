#include "ScriptParser.h"

#include <QRegularExpression>

#include <cmath>

namespace {

using Kind = ScriptCommand::Kind;

// What each position of a command takes.
enum class Arg {
    text, // quoted, not empty
    anyText, // quoted, may be empty
    seconds, // optional bare number of seconds, 0 or more
    nth, // optional bare whole number, 1 or more
    count, // bare whole number, 0 or more
    colour, // one of scriptDotColours()
    name, // a shot's file name
};

struct Syntax {
    const char *word;
    Kind kind;
    QList<Arg> args;
};

const QList<Syntax> &syntaxes()
{
    static const QList<Syntax> table{
        {"wait", Kind::wait, {Arg::text, Arg::seconds}},
        {"wait-not", Kind::waitNot, {Arg::text, Arg::seconds}},
        {"expect", Kind::expect, {Arg::text}},
        {"expect-not", Kind::expectNot, {Arg::text}},
        {"click", Kind::click, {Arg::text, Arg::nth}},
        {"toggle", Kind::toggle, {Arg::text}},
        {"type", Kind::type, {Arg::text, Arg::anyText}},
        {"pick", Kind::pick, {Arg::text, Arg::text}},
        {"expect-enabled", Kind::expectEnabled, {Arg::text}},
        {"expect-disabled", Kind::expectDisabled, {Arg::text}},
        {"expect-control", Kind::expectControl, {Arg::text}},
        {"expect-no-control", Kind::expectNoControl, {Arg::text}},
        {"expect-on", Kind::expectOn, {Arg::text}},
        {"expect-off", Kind::expectOff, {Arg::text}},
        {"expect-dot", Kind::expectDot, {Arg::colour}},
        {"answer", Kind::answer, {Arg::text}},
        {"choose", Kind::choose, {Arg::text}},
        {"choose-cancel", Kind::chooseCancel, {}},
        {"menu", Kind::menu, {Arg::text}},
        {"expect-opened", Kind::expectOpened, {Arg::text}},
        {"expect-prompts", Kind::expectPrompts, {Arg::count}},
        {"shot", Kind::shot, {Arg::name}},
        {"quit", Kind::quit, {}},
    };
    return table;
}

struct Token {
    QString text;
    bool quoted = false;
};

// Splits a line into words and quoted texts; error says why it cannot.
QList<Token> tokens(const QString &line, QString *error)
{
    QList<Token> found;
    qsizetype i = 0;
    const qsizetype n = line.size();
    while (i < n) {
        if (line.at(i).isSpace()) {
            ++i;
            continue;
        }
        Token token;
        if (line.at(i) == u'"') {
            token.quoted = true;
            ++i;
            bool closed = false;
            while (i < n) {
                const QChar c = line.at(i++);
                if (c == u'"') {
                    closed = true;
                    break;
                }
                if (c == u'\\') {
                    if (i == n || (line.at(i) != u'"' && line.at(i) != u'\\')) {
                        *error = QStringLiteral("a backslash in quotes must come before \" or \\");
                        return {};
                    }
                    token.text += line.at(i++);
                    continue;
                }
                token.text += c;
            }
            if (!closed) {
                *error = QStringLiteral("a quoted text is not closed");
                return {};
            }
            if (i < n && !line.at(i).isSpace()) {
                *error = QStringLiteral("a quoted text must be followed by a space");
                return {};
            }
        } else {
            while (i < n && !line.at(i).isSpace()) {
                if (line.at(i) == u'"') {
                    *error = QStringLiteral("a quote inside a word");
                    return {};
                }
                token.text += line.at(i++);
            }
        }
        found << token;
    }
    return found;
}

bool wholeNumber(const QString &word, int least, int *value)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,6}$"));
    if (!digits.match(word).hasMatch())
        return false;
    *value = word.toInt();
    return *value >= least;
}

} // namespace

ScriptLine parseScriptLine(const QString &line, int number)
{
    ScriptLine result;
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(u'#'))
        return result;
    QString error;
    const QList<Token> words = tokens(line, &error);
    if (!error.isEmpty()) {
        result.error = error;
        return result;
    }
    const Token &head = words.first();
    const Syntax *syntax = nullptr;
    for (const Syntax &s : syntaxes())
        if (!head.quoted && head.text == QLatin1String(s.word))
            syntax = &s;
    if (!syntax) {
        result.error = QStringLiteral("unknown command \"%1\"").arg(head.text);
        return result;
    }
    ScriptCommand command;
    command.kind = syntax->kind;
    command.line = number;
    command.source = line;
    const QString word = QLatin1String(syntax->word);
    qsizetype next = 1;
    for (const Arg arg : syntax->args) {
        const bool optional = arg == Arg::seconds || arg == Arg::nth;
        if (next >= words.size()) {
            if (optional)
                break;
            result.error = QStringLiteral("%1 needs more arguments").arg(word);
            return result;
        }
        const Token &token = words.at(next++);
        switch (arg) {
        case Arg::text:
        case Arg::anyText:
            if (!token.quoted) {
                result.error = QStringLiteral("%1 takes its text in double quotes").arg(word);
                return result;
            }
            if (arg == Arg::text && token.text.isEmpty()) {
                result.error = QStringLiteral("%1 needs a text that is not empty").arg(word);
                return result;
            }
            command.texts << token.text;
            break;
        case Arg::seconds: {
            bool ok = false;
            const double seconds = token.text.toDouble(&ok);
            if (token.quoted || !ok || !std::isfinite(seconds) || seconds < 0 ||
                token.text.startsWith(u'+') || token.text.startsWith(u'.')) {
                result.error = QStringLiteral("%1 takes a number of seconds, 0 or more").arg(word);
                return result;
            }
            command.seconds = seconds;
            break;
        }
        case Arg::nth:
        case Arg::count:
            if (token.quoted ||
                !wholeNumber(token.text, arg == Arg::nth ? 1 : 0, &command.number)) {
                result.error = arg == Arg::nth
                    ? QStringLiteral("%1 takes a whole number from 1").arg(word)
                    : QStringLiteral("%1 takes a whole number").arg(word);
                return result;
            }
            break;
        case Arg::colour:
            if (!scriptDotColours().contains(token.text)) {
                result.error = QStringLiteral("%1 takes one of %2")
                                   .arg(word, scriptDotColours().join(QStringLiteral(", ")));
                return result;
            }
            command.texts << token.text;
            break;
        case Arg::name: {
            // The name becomes a file in the shots folder: nothing that leads out of it.
            static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]*$"));
            if (!safe.match(token.text).hasMatch()) {
                result.error = QStringLiteral("%1 takes a name of letters, digits, \".\", \"_\" "
                                              "and \"-\", starting with a letter or digit")
                                   .arg(word);
                return result;
            }
            command.texts << token.text;
            break;
        }
        }
    }
    if (next < words.size()) {
        result.error = QStringLiteral("%1 has too many arguments").arg(word);
        return result;
    }
    result.command = command;
    return result;
}

ParsedScript parseScript(const QString &text)
{
    ParsedScript parsed;
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines.at(i);
        if (line.endsWith(u'\r'))
            line.chop(1);
        const int number = int(i + 1);
        ScriptLine one = parseScriptLine(line, number);
        if (!one.error.isEmpty()) {
            parsed.commands.clear();
            parsed.error = QStringLiteral("line %1: %2: %3").arg(number).arg(one.error, line);
            return parsed;
        }
        if (one.command)
            parsed.commands << *one.command;
    }
    return parsed;
}

QString scriptLanguageHelp()
{
    return QStringLiteral(R"help(
Script commands, one a line (a line that starts with # is a comment; texts in double quotes,
with \" and \\ inside; every match of text is exact in case):
  wait "TEXT" [SECONDS]       until TEXT is part of a visible text (default 30 s of the
                              application's clock, which --time-scale speeds up)
  wait-not "TEXT" [SECONDS]   until it is no longer
  expect "TEXT"               TEXT is part of a visible text now; expect-not: it is not
  click "TEXT" [N]            the control whose whole text is TEXT, the Nth in reading order;
                              waits up to 30 s for it to be there and enabled, as toggle,
                              type, pick and menu do
  toggle "LABEL"              flips a switch or check box
  type "LABEL" "TEXT"         replaces a field's content (by its label or placeholder)
  pick "LABEL" "VALUE"        chooses an entry of a picker
  expect-enabled "TEXT"       also expect-disabled, expect-control, expect-no-control
  expect-on "LABEL"           a switch or check box is on; expect-off: it is off
  expect-dot COLOUR           the menu-bar dot is green, orange, red or grey
  answer "BUTTON"             presses it on the open alert, or on the next one to open
  choose "PATH"               answers the open or next file panel (PATH relative to the
                              script's folder); choose-cancel cancels it
  menu "ITEM"                 triggers the menu-bar item's action of that text
  expect-opened "PREFIX"      an address opened in the browser starts with PREFIX
  expect-prompts N            N administrator prompts were shown so far
  shot NAME                   NAME.png of the windows, with their alerts and sheets
  quit
Visible texts are those of the windows and their sheets, of open alerts and file panels, and
of the menu-bar item's menu; click and the control checks never reach the menu. While an
alert is open only wait, expect, shot and answer act. An answer or a choice still unused at
the end fails the script; a failing command prints its line, the reason and every visible
text, and takes a shot.
)help");
}
