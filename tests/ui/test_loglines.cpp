// The lines of a log pane: a text that goes on from the last one changes only the rows that came
// and went; any other text is set into the rows there are.

#include "LogLines.h"
#include "TestMain.h"

#include <QtTest>

class TestLogLines : public QObject {
    Q_OBJECT

private slots:
    void changes_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        // What a view is told, in order: "-a..b" rows removed, "+a..b" inserted, "~a..b" changed.
        QTest::addColumn<QString>("events");
        QTest::newRow("first text") << ""
                                    << "a\nb"
                                    << "+0..1";
        QTest::newRow("lines added") << "a\nb"
                                     << "a\nb\nc\nd"
                                     << "+2..3";
        QTest::newRow("sliding window") << "a\nb\nc"
                                        << "b\nc\nd"
                                        << "-0..0 +2..2";
        QTest::newRow("only lines gone") << "a\nb\nc"
                                         << "c"
                                         << "-0..1";
        QTest::newRow("last line grew") << "a\nb"
                                        << "a\nbb\nc"
                                        << "~1..1 +2..2";
        QTest::newRow("after an ending line feed") << "a\n"
                                                   << "a\nb"
                                                   << "~1..1";
        // Equal lines: the first match that goes on wins, never a wrong one.
        QTest::newRow("equal lines") << "x\nx\ny\nx"
                                     << "x\ny\nx\nz"
                                     << "-0..0 +3..3";
        QTest::newRow("all lines equal")
            << QStringLiteral("w\n").repeated(400).chopped(1)
            << QStringLiteral("w\n").repeated(399) + QStringLiteral("done") << "-0..0 +399..399";
        // No continuation: the text goes into the rows there are.
        QTest::newRow("all new") << "a\nb"
                                 << "x\ny"
                                 << "~0..1";
        QTest::newRow("a line changed inside") << "a\nb\nc"
                                               << "a\nx\nc\nd"
                                               << "~0..2 +3..3";
        QTest::newRow("a line grew inside") << "a\nb\nc"
                                            << "a\nbb\nc\nd"
                                            << "~0..2 +3..3";
        QTest::newRow("lines gone at the end") << "a\nb\nc"
                                               << "a\nb"
                                               << "-2..2 ~0..1";
        QTest::newRow("emptied") << "a"
                                 << ""
                                 << "-0..0";
    }
    void changes()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(QString, events);
        LogLines lines;
        lines.setText(before);
        QStringList told;
        const auto range = [&](const char *sign) {
            return [&told, sign](const QModelIndex &, int first, int last) {
                told << QStringLiteral("%1%2..%3").arg(QLatin1String(sign)).arg(first).arg(last);
            };
        };
        connect(&lines, &QAbstractItemModel::rowsRemoved, this, range("-"));
        connect(&lines, &QAbstractItemModel::rowsInserted, this, range("+"));
        connect(&lines, &QAbstractItemModel::dataChanged, this,
                [&](const QModelIndex &first, const QModelIndex &last) {
                    told << QStringLiteral("~%1..%2").arg(first.row()).arg(last.row());
                });
        connect(&lines, &QAbstractItemModel::modelReset, this, [&] { told << "reset"; });
        lines.setText(after);

        QCOMPARE(told.join(QLatin1Char(' ')), events);
        // Whatever it was told, a view now holds the new text's lines.
        QStringList rows;
        for (int i = 0; i < lines.rowCount(); ++i)
            rows << lines.data(lines.index(i)).toString();
        QCOMPARE(rows, after.isEmpty() ? QStringList() : after.split(QLatin1Char('\n')));
    }
};

HARBORLY_TEST_MAIN(QCoreApplication, TestLogLines)
#include "test_loglines.moc"
