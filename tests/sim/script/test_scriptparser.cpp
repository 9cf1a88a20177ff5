#include "ScriptParser.h"
#include "TestMain.h"

#include <QtTest>

using Kind = ScriptCommand::Kind;

class TestScriptParser : public QObject {
    Q_OBJECT

private slots:
    void goodLines_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("command"); // false: a line with nothing to do
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<int>("number");
        const auto row = [](const char *name, const char *line, Kind kind, QStringList texts,
                            double seconds = 30, int number = 1) {
            QTest::newRow(name) << QString::fromUtf8(line) << true << int(kind) << texts << seconds
                                << number;
        };
        QTest::newRow("blank") << QString() << false << 0 << QStringList() << 30.0 << 1;
        QTest::newRow("spaces") << QStringLiteral("  \t ") << false << 0 << QStringList() << 30.0
                                << 1;
        QTest::newRow("comment") << QStringLiteral("# click \"Next\"") << false << 0
                                 << QStringList() << 30.0 << 1;
        QTest::newRow("indented comment")
            << QStringLiteral("   # note") << false << 0 << QStringList() << 30.0 << 1;
        row("wait", "wait \"Step 1 of 8\"", Kind::wait, {"Step 1 of 8"});
        row("wait seconds", "wait \"Done\" 120", Kind::wait, {"Done"}, 120);
        row("wait a whole day", "wait \"Done\" 86400", Kind::wait, {"Done"}, 86400);
        row("wait fraction", "wait-not \"Checking...\" 2.5", Kind::waitNot, {"Checking..."}, 2.5);
        row("wait zero", "wait \"Done\" 0", Kind::wait, {"Done"}, 0);
        row("expect", "expect \"Pi-hole is running\"", Kind::expect, {"Pi-hole is running"});
        row("expect-not", "expect-not \"Error\"", Kind::expectNot, {"Error"});
        row("click", "click \"Next\"", Kind::click, {"Next"});
        row("click nth", "click \"Test\" 2", Kind::click, {"Test"}, 30, 2);
        row("escapes", "click \"Say \\\"hi\\\" \\\\ now\"", Kind::click, {"Say \"hi\" \\ now"});
        row("hash in quotes", "click \"#1\"", Kind::click, {"#1"});
        row("tabs", "click\t\"Next\"\t", Kind::click, {"Next"});
        row("inner spaces kept", "expect \"  two  spaces \"", Kind::expect, {"  two  spaces "});
        row("toggle", "toggle \"Follow\"", Kind::toggle, {"Follow"});
        row("type", "type \"Password\" \"s3cret\"", Kind::type, {"Password", "s3cret"});
        row("type empty", "type \"Password\" \"\"", Kind::type, {"Password", ""});
        row("pick", "pick \"Web port\" \"8081\"", Kind::pick, {"Web port", "8081"});
        row("expect-enabled", "expect-enabled \"Next\"", Kind::expectEnabled, {"Next"});
        row("expect-disabled", "expect-disabled \"Back\"", Kind::expectDisabled, {"Back"});
        row("expect-control", "expect-control \"Stop\"", Kind::expectControl, {"Stop"});
        row("expect-no-control", "expect-no-control \"Next\"", Kind::expectNoControl, {"Next"});
        row("expect-on", "expect-on \"Follow\"", Kind::expectOn, {"Follow"});
        row("expect-off", "expect-off \"Follow\"", Kind::expectOff, {"Follow"});
        row("expect-dot", "expect-dot green", Kind::expectDot, {"green"});
        row("expect-dot quoted", "expect-dot \"grey\"", Kind::expectDot, {"grey"});
        row("answer", "answer \"Change DNS\"", Kind::answer, {"Change DNS"});
        row("choose", "choose \"backups/one.zip\"", Kind::choose, {"backups/one.zip"});
        row("choose-cancel", "choose-cancel", Kind::chooseCancel, {});
        row("menu", "menu \"Stop Pi-hole\"", Kind::menu, {"Stop Pi-hole"});
        row("expect-opened", "expect-opened \"http://127.0.0.1\"", Kind::expectOpened,
            {"http://127.0.0.1"});
        row("expect-prompts", "expect-prompts 0", Kind::expectPrompts, {}, 30, 0);
        row("expect-prompts more", "expect-prompts 12", Kind::expectPrompts, {}, 30, 12);
        row("shot", "shot 01-welcome", Kind::shot, {"01-welcome"});
        row("shot quoted", "shot \"done_2.final\"", Kind::shot, {"done_2.final"});
        row("quit", "  quit  ", Kind::quit, {});
        row("key", "key \"Return\"", Kind::key, {"Return"});
        row("key bare", "key Escape", Kind::key, {"Escape"});
        row("key with Shift", "key \"Shift+Tab\"", Kind::key, {"Shift+Tab"});
    }
    void goodLines()
    {
        QFETCH(QString, line);
        QFETCH(bool, command);
        const ScriptLine parsed = parseScriptLine(line, 7);
        QVERIFY2(parsed.error.isEmpty(), qPrintable(parsed.error));
        QCOMPARE(parsed.command.has_value(), command);
        if (!command)
            return;
        QFETCH(int, kind);
        QFETCH(QStringList, texts);
        QFETCH(double, seconds);
        QFETCH(int, number);
        QCOMPARE(int(parsed.command->kind), kind);
        QCOMPARE(parsed.command->texts, texts);
        QCOMPARE(parsed.command->seconds, seconds);
        QCOMPARE(parsed.command->number, number);
        QCOMPARE(parsed.command->line, 7);
        QCOMPARE(parsed.command->source, line);
    }

    void badLines_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("error");
        const auto row = [](const char *line, const char *error) {
            QTest::newRow(line) << QString::fromUtf8(line) << QString::fromUtf8(error);
        };
        row("clik \"Next\"", "unknown command \"clik\"");
        row("Click \"Next\"", "unknown command \"Click\"");
        row("\"click\" \"Next\"", "unknown command \"click\"");
        row("click Next", "click takes its text in double quotes");
        row("click \"Next", "a quoted text is not closed");
        row("click \"Next\\\"", "a quoted text is not closed");
        row("click \"Next\"2", "a quoted text must be followed by a space");
        row("click Ne\"xt\"", "a quote inside a word");
        row("expect \"a\\nb\"", "a backslash in quotes must come before \" or \\");
        row("expect \"a\\", "a backslash in quotes must come before \" or \\");
        row("expect \"\"", "expect needs a text that is not empty");
        row("click \"\"", "click needs a text that is not empty");
        row("click \"Next\" 0", "click takes a whole number from 1");
        row("click \"Next\" two", "click takes a whole number from 1");
        row("click \"Next\" 1.5", "click takes a whole number from 1");
        row("click \"Next\" \"2\"", "click takes a whole number from 1");
        row("wait \"X\" -1", "wait takes a number of seconds, 0 or more");
        row("wait \"X\" \"5\"", "wait takes a number of seconds, 0 or more");
        row("wait \"X\" nan", "wait takes a number of seconds, 0 or more");
        row("wait \"X\" inf", "wait takes a number of seconds, 0 or more");
        row("wait \"X\" 5s", "wait takes a number of seconds, 0 or more");
        // Their milliseconds would not fit the clock's span.
        row("wait \"X\" 1e300", "wait takes at most 86400 seconds");
        row("wait \"X\" 86400.5", "wait takes at most 86400 seconds");
        row("wait-not \"X\" 1e19", "wait-not takes at most 86400 seconds");
        row("wait", "wait needs more arguments");
        row("type \"Password\"", "type needs more arguments");
        row("pick \"Web port\" \"\"", "pick needs a text that is not empty");
        row("expect-dot blue", "expect-dot takes one of green, orange, red, grey");
        row("expect-dot Green", "expect-dot takes one of green, orange, red, grey");
        row("expect-dot", "expect-dot needs more arguments");
        row("expect-prompts -1", "expect-prompts takes a whole number");
        row("expect-prompts", "expect-prompts needs more arguments");
        row("shot ../outside", "shot takes a name of letters, digits");
        row("shot \"a/b\"", "shot takes a name of letters, digits");
        row("shot .hidden", "shot takes a name of letters, digits");
        row("shot", "shot needs more arguments");
        row("quit now", "quit has too many arguments");
        row("choose-cancel \"x\"", "choose-cancel has too many arguments");
        row("expect \"a\" \"b\"", "expect has too many arguments");
        row("wait \"a\" 5 6", "wait has too many arguments");
        row("click \"Next\" # go on", "click takes a whole number from 1");
        row("key \"return\"", "key takes one of Return, Enter, Escape, Tab, Shift+Tab, Space");
        row("key \"Ctrl+Q\"", "key takes one of Return, Enter, Escape, Tab, Shift+Tab, Space");
        row("key", "key needs more arguments");
        row("key \"Tab\" \"Tab\"", "key has too many arguments");
    }
    void badLines()
    {
        QFETCH(QString, line);
        QFETCH(QString, error);
        const ScriptLine parsed = parseScriptLine(line, 3);
        QVERIFY(!parsed.command);
        QVERIFY2(parsed.error.startsWith(error), qPrintable(parsed.error));
    }

    // Commands keep the numbers of their own lines, whatever comes between; the first bad line
    // is named with its number and nothing of the script is kept.
    void wholeScripts()
    {
        const ParsedScript good = parseScript(QStringLiteral(
            "# fresh Mac\r\n\r\nwait \"Welcome\"\r\n  # next\nclick \"Next\"\nquit"));
        QVERIFY2(good.error.isEmpty(), qPrintable(good.error));
        QCOMPARE(good.commands.size(), 3);
        QCOMPARE(good.commands.at(0).line, 3);
        QCOMPARE(good.commands.at(0).source, QStringLiteral("wait \"Welcome\""));
        QCOMPARE(good.commands.at(1).line, 5);
        QCOMPARE(good.commands.at(2).line, 6);

        const ParsedScript bad =
            parseScript(QStringLiteral("wait \"Welcome\"\n\nclick Next\nexpect \"\""));
        QCOMPARE(bad.commands.size(), 0);
        QCOMPARE(bad.error,
                 QStringLiteral("line 3: click takes its text in double quotes: click Next"));
    }

    // Help texts break at spaces only; a word longer than a line keeps a line of its own.
    void wrapping_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("first");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("wrapped");
        QTest::newRow("fits") << "one two"
                              << "" << 7 << "one two\n";
        QTest::newRow("breaks before the word that does not fit") << "one two three"
                                                                  << "" << 8 << "one two\nthree\n";
        QTest::newRow("later lines indented as far as the first") << "aa bb cc"
                                                                  << "- " << 7 << "- aa bb\n  cc\n";
        QTest::newRow("a long word alone") << "a unbreakable b"
                                           << "" << 4 << "a\nunbreakable\nb\n";
    }
    void wrapping()
    {
        QFETCH(QString, text);
        QFETCH(QString, first);
        QFETCH(int, width);
        QFETCH(QString, wrapped);
        QCOMPARE(wrappedText(text, first, width), wrapped);
    }

    // The help shows every command the parser reads, with the arguments it reads them by.
    void help()
    {
        const QStringList lines = scriptLanguageHelp().split(u'\n');
        for (const QString &line : lines)
            QVERIFY2(line.size() <= 94, qPrintable(line));
        for (const ScriptVerb &verb : scriptVerbs()) {
            QString usage = QStringLiteral("  ") + QLatin1String(verb.word);
            for (const ScriptParam &param : verb.params)
                usage += u' ' + QLatin1String(param.name);
            const auto shown = std::find_if(lines.begin(), lines.end(), [&](const QString &l) {
                return l.startsWith(QStringLiteral("  ") + QLatin1String(verb.word) + u' ') ||
                    l == QStringLiteral("  ") + QLatin1String(verb.word);
            });
            QVERIFY2(shown != lines.end(), verb.word);
            QString read = *shown;
            read.remove(u'"').remove(u'[').remove(u']');
            QVERIFY2(read.startsWith(usage), qPrintable(*shown));
        }
    }

    // The walkthrough and the end-to-end scripts read, also where harborly-sim is not built.
    void shippedScripts_data()
    {
        QTest::addColumn<QString>("path");
        const QDir source(QStringLiteral(HARBORLY_SOURCE_DIR));
        for (const QString &folder : {QStringLiteral("sim/scripts"), QStringLiteral("tests/e2e")}) {
            const QDir dir(source.filePath(folder));
            const auto files = dir.entryList({QStringLiteral("*.txt")}, QDir::Files);
            for (const QString &file : files)
                if (file != QStringLiteral("CMakeLists.txt"))
                    QTest::newRow(qPrintable(folder + u'/' + file)) << dir.filePath(file);
        }
    }
    void shippedScripts()
    {
        QFETCH(QString, path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const ParsedScript parsed = parseScript(QString::fromUtf8(file.readAll()));
        QVERIFY2(parsed.error.isEmpty(), qPrintable(parsed.error));
        QVERIFY(!parsed.commands.isEmpty());
    }
};

HARBORLY_TEST_MAIN(QCoreApplication, TestScriptParser)
#include "test_scriptparser.moc"
