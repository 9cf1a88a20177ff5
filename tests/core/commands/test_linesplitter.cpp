#include "commands/OperationRunner.h"
#include "commands/OutputBounds.h"
#include "TestMain.h"

#include <QtTest>

using Chunks = QList<QByteArray>;

class TestLineSplitter : public QObject {
    Q_OBJECT
private slots:
    void split_data()
    {
        QTest::addColumn<Chunks>("chunks");
        QTest::addColumn<QStringList>("beforeFlush");
        QTest::addColumn<QStringList>("afterFlush");

        const QString fffd(QChar(0xFFFD));
        auto row = [](const char *name, Chunks chunks, QStringList before, QStringList after) {
            QTest::newRow(name) << chunks << before << after;
        };
        row("word, line feed, word, end", {"one\ntwo"}, {"one"}, {"one", "two"});
        row("blank lines dropped, CR LF", {"\n\n  \nx\r\n"}, {"x"}, {"x"});
        row("tabs and spaces only", {"\t \t\n \t"}, {}, {});
        row("leading and trailing spaces kept", {"  indented\nx  \n"}, {"  indented", "x  "},
            {"  indented", "x  "});
        row("CR alone", {"a\rb\r"}, {"a", "b"}, {"a", "b"});
        row("CR LF is one line end", {"a\r\n\r\nb\r\n"}, {"a", "b"}, {"a", "b"});
        row("CR and LF in two chunks", {"a\r", "\nb\n"}, {"a", "b"}, {"a", "b"});
        row("VT and FF", {"a\vb\fc\n"}, {"a", "b", "c"}, {"a", "b", "c"});
        row("NEL, LS, PS",
            {"a\xC2\x85"
             "b\xE2\x80\xA8"
             "c\xE2\x80\xA9"
             "d"},
            {"a", "b", "c"}, {"a", "b", "c", "d"});
        row("line separator split",
            {"a\xE2\x80",
             "\xA8"
             "b\n"},
            {"a", "b"}, {"a", "b"});
        row("line spread over chunks", {"ab", "c", "d\ne", "f"}, {"abcd"}, {"abcd", "ef"});
        row("nothing", {}, {}, {});
        row("invalid byte",
            {"a\xFF"
             "b\n"},
            {"a" + fffd + "b"}, {"a" + fffd + "b"});
        row("lone continuation byte at chunk end", {"a\x80", "b\n"}, {"a" + fffd + "b"},
            {"a" + fffd + "b"});
        row("broken sequence", {"\xC3(\n"}, {fffd + "("}, {fffd + "("});
        // Qt's decoder gives one U+FFFD per byte of a broken sequence.
        row("sequence cut by ASCII in the next chunk", {"a\xE2\x82", "b\n"},
            {"a" + fffd + fffd + "b"}, {"a" + fffd + fffd + "b"});
        row("surrogate bytes split across chunks", {"a\xED\xA0", "\x80\n"},
            {"a" + fffd + fffd + fffd}, {"a" + fffd + fffd + fffd});
        row("unfinished character at the end", {"ab\xE2\x80"}, {}, {"ab" + fffd + fffd});
        row("unfinished character alone at the end", {"ok\n\xF0\x9F"}, {"ok"}, {"ok", fffd + fffd});

        const QByteArray full(OutputBounds::lineCharacters, 'x');
        const QString kept = QString(full);
        const QString cut = " " + QLatin1String(OutputBounds::droppedMarker);
        row("line of the bound's length", {full + "\n"}, {kept}, {kept});
        row("line one past the bound", {full + "y\nnext\n"}, {kept + cut, "next"},
            {kept + cut, "next"});
        row("long line over chunks", {full.left(10), full.mid(10) + "yyy", "yyy\r\n", "next"},
            {kept + cut}, {kept + cut, "next"});
        row("long line without an end", {full, "y"}, {}, {kept + cut});
        row("character outside the BMP across the bound",
            {full.left(full.size() - 1) + "\xF0\x9F\x90\xB3\n"}, {kept.left(kept.size() - 1) + cut},
            {kept.left(kept.size() - 1) + cut});

        // Every character of 2, 3 and 4 bytes, cut at every position, and byte by byte.
        const QList<QByteArray> characters{"\xC3\xA9", "\xE2\x80\xA6", "\xE2\x9C\x94",
                                           "\xF0\x9F\x90\xB3"};
        for (const QByteArray &c : characters) {
            const QString decoded = QString::fromUtf8(c);
            const QString line = "x" + decoded + "y";
            for (qsizetype cut = 1; cut < c.size(); ++cut) {
                QTest::addRow("%d-byte character cut after byte %d", int(c.size()), int(cut))
                    << Chunks{"x" + c.left(cut), c.mid(cut) + "y\n"} << QStringList{line}
                    << QStringList{line};
            }
            Chunks bytes{"x"};
            for (char b : c)
                bytes << QByteArray(1, b);
            bytes << "y\n";
            QTest::addRow("%d-byte character byte by byte", int(c.size()))
                << bytes << QStringList{line} << QStringList{line};
        }
    }
    void split()
    {
        QFETCH(Chunks, chunks);
        QFETCH(QStringList, beforeFlush);
        QFETCH(QStringList, afterFlush);

        QStringList got;
        LineSplitter splitter([&got](const QString &line) { got << line; });
        for (const QByteArray &chunk : chunks)
            splitter.feed(chunk);
        QCOMPARE(got, beforeFlush);
        splitter.flush();
        splitter.flush(); // nothing left the second time
        QCOMPARE(got, afterFlush);
    }

    void eachCharacterIsLookedAtOnce()
    {
        // Looking through the pending text again on every chunk makes one long line quadratic.
        LineSplitter splitter([](const QString &) {});
        const QByteArray chunk(100, 'x');
        for (int i = 0; i < 1000; ++i)
            splitter.feed(chunk);
        splitter.feed("\n" + chunk + "\n");
        QCOMPARE(splitter.scanned(), 1000 * 100 + 1 + 100 + 1);
    }

    void usableAfterFlush()
    {
        QStringList got;
        LineSplitter splitter([&got](const QString &line) { got << line; });
        splitter.feed("a\xE2\x80");
        splitter.flush();
        splitter.feed("\xA6"
                      "b\n");
        const QString fffd(QChar(0xFFFD));
        QCOMPARE(got, (QStringList{"a" + fffd + fffd, fffd + "b"}));
    }
};

HARBORLY_TEST_MAIN(QCoreApplication, TestLineSplitter)
#include "test_linesplitter.moc"
