#include "ScriptParser.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

using Arg = ScriptArg;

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
    const ScriptVerb *verb = nullptr;
    for (const ScriptVerb &v : scriptVerbs())
        if (!head.quoted && head.text == QLatin1String(v.word))
            verb = &v;
    if (!verb) {
        result.error = QStringLiteral("unknown command \"%1\"").arg(head.text);
        return result;
    }
    ScriptCommand command;
    command.kind = verb->kind;
    command.line = number;
    command.source = line;
    const QString word = QLatin1String(verb->word);
    qsizetype next = 1;
    for (const ScriptParam &param : verb->params) {
        const Arg arg = param.takes;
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
            if (seconds > scriptLongestWait) {
                result.error = QStringLiteral("%1 takes at most %2 seconds")
                                   .arg(word, QString::number(scriptLongestWait));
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
        case Arg::key: {
            const auto &keys = scriptKeys();
            if (std::none_of(keys.cbegin(), keys.cend(), [&](const ScriptKey &k) {
                    return token.text == QLatin1String(k.name);
                })) {
                QStringList names;
                for (const ScriptKey &k : keys)
                    names << QLatin1String(k.name);
                result.error = QStringLiteral("%1 takes one of %2")
                                   .arg(word, names.join(QStringLiteral(", ")));
                return result;
            }
            command.texts << token.text;
            break;
        }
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

const QList<ScriptKey> &scriptKeys()
{
    // Shift+Tab as a keyboard sends it: the backward tab, with Shift held.
    static const QList<ScriptKey> keys{
        {"Return", Qt::Key_Return, Qt::NoModifier},
        {"Enter", Qt::Key_Enter, Qt::KeypadModifier},
        {"Escape", Qt::Key_Escape, Qt::NoModifier},
        {"Tab", Qt::Key_Tab, Qt::NoModifier},
        {"Shift+Tab", Qt::Key_Backtab, Qt::ShiftModifier},
        {"Space", Qt::Key_Space, Qt::NoModifier},
        {"Up", Qt::Key_Up, Qt::NoModifier},
        {"Down", Qt::Key_Down, Qt::NoModifier},
        {"Left", Qt::Key_Left, Qt::NoModifier},
        {"Right", Qt::Key_Right, Qt::NoModifier},
    };
    return keys;
}

const ScriptVerb &scriptVerb(ScriptCommand::Kind kind)
{
    for (const ScriptVerb &verb : scriptVerbs())
        if (verb.kind == kind)
            return verb;
    Q_UNREACHABLE();
}

QString wrappedText(const QString &text, const QString &first, int width)
{
    const QString indent(first.size(), u' ');
    QString out;
    QString line = first;
    bool empty = true;
    for (const QString &word : text.split(u' ', Qt::SkipEmptyParts)) {
        if (!empty && line.size() + 1 + word.size() > width) {
            out += line + u'\n';
            line = indent;
            empty = true;
        }
        line += (empty ? QString() : QStringLiteral(" ")) + word;
        empty = false;
    }
    return out + line + u'\n';
}

QString scriptLanguageHelp()
{
    constexpr int width = 94;
    constexpr int column = 30;
    QString text = wrappedText(
        QStringLiteral("Script commands, one a line (a line that starts with # is a comment; texts "
                       "in double quotes, with \\\" and \\\\ inside; every match of text is exact "
                       "in case):"),
        {}, width);
    text.prepend(u'\n');
    for (const ScriptVerb &verb : scriptVerbs()) {
        QString synopsis = QStringLiteral("  ") + QLatin1String(verb.word);
        for (const ScriptParam &param : verb.params) {
            const QString name = QLatin1String(param.name);
            const bool quoted =
                param.takes == Arg::text || param.takes == Arg::anyText || param.takes == Arg::key;
            const bool optional = param.takes == Arg::seconds || param.takes == Arg::nth;
            const QString shown = quoted ? u'"' + name + u'"' : name;
            synopsis += u' ' + (optional ? u'[' + shown + u']' : shown);
        }
        QString help = QString::fromUtf8(verb.help);
        help.replace(QStringLiteral("{wait}"), QString::number(scriptDefaultWait));
        QStringList keys;
        for (const ScriptKey &k : scriptKeys())
            keys << QLatin1String(k.name);
        help.replace(QStringLiteral("{keys}"), keys.join(QStringLiteral(", ")));
        help.replace(
            QStringLiteral("{colours}"),
            scriptDotColours().mid(0, scriptDotColours().size() - 1).join(QStringLiteral(", ")) +
                QStringLiteral(" or ") + scriptDotColours().last());
        if (synopsis.size() + 1 > column) {
            text += synopsis + u'\n';
            synopsis.clear();
        }
        text += help.isEmpty() ? synopsis + u'\n'
                               : wrappedText(help, synopsis.leftJustified(column), width);
    }
    text += wrappedText(
        QStringLiteral(
            "Visible texts are those of the windows and their sheets, of open alerts and file "
            "panels, and of the menu-bar item's menu; click and the control checks never reach "
            "the menu. While an alert is open only wait, expect, shot and answer act. An answer "
            "or a choice still unused at the end fails the script; a failing command prints its "
            "line, the reason and every visible text, and takes a shot."),
        {}, width);
    return text;
}
