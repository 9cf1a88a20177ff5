// The lines of a log pane: a text that goes on from the last one changes only the rows that came
// and went; anything else starts the rows afresh.

#include "LogLines.h"

#include <QSignalSpy>
#include <QtTest>

class TestLogLines : public QObject {
    Q_OBJECT

private slots:
    void changes_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("removed"); // rows gone at the start; -1: the model was reset
        QTest::addColumn<int>("inserted"); // rows added at the end
        QTest::addColumn<bool>("lastChanged"); // the last old row grew
        QTest::newRow("first text") << ""
                                    << "a\nb" << 0 << 2 << false;
        QTest::newRow("lines added") << "a\nb"
                                     << "a\nb\nc\nd" << 0 << 2 << false;
        QTest::newRow("sliding window") << "a\nb\nc"
                                        << "b\nc\nd" << 1 << 1 << false;
        QTest::newRow("only lines gone") << "a\nb\nc"
                                         << "c" << 2 << 0 << false;
        QTest::newRow("last line grew") << "a\nb"
                                        << "a\nbb\nc" << 0 << 1 << true;
        QTest::newRow("after an ending line feed") << "a\n"
                                                   << "a\nb" << 0 << 0 << true;
        QTest::newRow("all new") << "a\nb"
                                 << "x\ny" << -1 << 0 << false;
        QTest::newRow("a line changed inside") << "a\nb\nc"
                                               << "a\nx\nc\nd" << -1 << 0 << false;
        QTest::newRow("a line grew inside") << "a\nb\nc"
                                            << "a\nbb\nc\nd" << -1 << 0 << false;
        QTest::newRow("lines gone at the end") << "a\nb\nc"
                                               << "a\nb" << -1 << 0 << false;
        QTest::newRow("emptied") << "a"
                                 << "" << -1 << 0 << false;
        // Equal lines: the first match that goes on wins, never a wrong one.
        QTest::newRow("equal lines") << "x\nx\ny\nx"
                                     << "x\ny\nx\nz" << 1 << 1 << false;
        QTest::newRow("all lines equal")
            << QStringLiteral("w\n").repeated(400).chopped(1)
            << QStringLiteral("w\n").repeated(399) + QStringLiteral("done") << 1 << 1 << false;
    }
    void changes()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(int, removed);
        QFETCH(int, inserted);
        QFETCH(bool, lastChanged);
        LogLines lines;
        lines.setText(before);
        QSignalSpy resets(&lines, &QAbstractItemModel::modelReset);
        QSignalSpy removals(&lines, &QAbstractItemModel::rowsRemoved);
        QSignalSpy insertions(&lines, &QAbstractItemModel::rowsInserted);
        QSignalSpy changes(&lines, &QAbstractItemModel::dataChanged);
        lines.setText(after);

        // Whatever happened, the rows are the new text's lines.
        QStringList rows;
        for (int i = 0; i < lines.rowCount(); ++i)
            rows << lines.data(lines.index(i)).toString();
        QCOMPARE(rows, after.isEmpty() ? QStringList() : after.split(QLatin1Char('\n')));

        QCOMPARE(resets.size(), removed < 0 ? 1 : 0);
        if (removed < 0)
            return;
        QCOMPARE(removals.size(), removed > 0 ? 1 : 0);
        if (removed > 0) {
            QCOMPARE(removals.first().at(1).toInt(), 0);
            QCOMPARE(removals.first().at(2).toInt(), removed - 1);
        }
        QCOMPARE(insertions.size(), inserted > 0 ? 1 : 0);
        if (inserted > 0)
            QCOMPARE(insertions.first().at(2).toInt() - insertions.first().at(1).toInt() + 1,
                     inserted);
        QCOMPARE(changes.size(), lastChanged ? 1 : 0);
    }
};

QTEST_GUILESS_MAIN(TestLogLines)
#include "test_loglines.moc"
