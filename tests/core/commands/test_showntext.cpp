#include "TestMain.h"
#include "commands/ShownText.h"

#include <QtTest>

class TestShownText : public QObject {
    Q_OBJECT

private slots:
    void bounded_data()
    {
        QTest::addColumn<QString>("tool"); // what the tool printed
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("characters");
        QTest::addColumn<QString>("shown");
        const QString a400(400, QLatin1Char('a'));
        QTest::newRow("plain lines kept") << "COMMAND PID\nnode 42\n" << 6 << 400
                                          << "COMMAND PID\nnode 42";
        QTest::newRow("one endless line")
            << QString(1 << 20, QLatin1Char('a')) << 6 << 400 << a400 + "...";
        QTest::newRow("exactly the limit") << a400 << 6 << 400 << a400;
        QTest::newRow("many lines") << QString("l\n").repeated(100000) << 3 << 400
                                    << "l\nl\nl...";
        QTest::newRow("blank lines and CRLF") << "one\r\n\r\n  \t\ntwo  \r\n" << 6 << 400
                                              << "one\ntwo";
        QTest::newRow("tabs as spaces") << "a\tb" << 6 << 400 << "a b";
        QTest::newRow("colour escapes") << "\x1b[1;31mError:\x1b[0m" " no" << 6 << 400
                                        << "Error: no";
        QTest::newRow("title escape, BEL") << "\x1b]0;owned\x07" "after" << 6 << 400 << "after";
        QTest::newRow("title escape, ST") << "\x1b]2;owned\x1b\\" "after" << 6 << 400 << "after";
        QTest::newRow("C1 CSI") << QString("x") + QChar(0x9b) + "2Jy" << 6 << 400 << "xy";
        QTest::newRow("bare controls") << QString("a\x01\x08\x7f" "b") + QChar(0) + "c" << 6 << 400
                                       << "abc";
        QTest::newRow("unterminated escape") << "ok\x1b[" << 6 << 400 << "ok";
        QTest::newRow("only controls") << "\x1b[0m\x07\n" << 6 << 400 << "";
        // U+1F600 is two UTF-16 units: a cut between them would leave half a character.
        QTest::newRow("emoji not halved")
            << QString("ab") + QString::fromUtf8("\xF0\x9F\x98\x80") + "cd" << 6 << 3 << "ab...";
        QTest::newRow("accents kept") << QString::fromUtf8("Wi\xE2\x80\x91" "Fi caf\xC3\xA9") << 6
                                      << 400 << QString::fromUtf8("Wi\xE2\x80\x91" "Fi caf\xC3\xA9");
    }

    void bounded()
    {
        QFETCH(QString, tool);
        QFETCH(int, lines);
        QFETCH(int, characters);
        QTEST(ShownText::bounded(tool, lines, characters), "shown");
    }

    void oneLine_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("shown");
        QTest::newRow("lines joined") << "Error: no\n  such   thing\n" << "Error: no such thing";
        QTest::newRow("escapes dropped") << "\x1b[31mWi-Fi\x1b[0m\r" << "Wi-Fi";
        QTest::newRow("endless line cut")
            << QString(1 << 20, QLatin1Char('x')) << QString(400, QLatin1Char('x')) + "...";
    }

    void oneLine()
    {
        QFETCH(QString, tool);
        QTEST(ShownText::oneLine(tool), "shown");
    }
};

HARBORLY_TEST_MAIN(QCoreApplication, TestShownText)
#include "test_showntext.moc"
