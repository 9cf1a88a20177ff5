#include "commands/Tools.h"
#include "platform/SingleInstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <cstdio>

namespace {

// A home of its own, its support folder in a temporary folder, made `extra` characters deeper.
struct Home {
    QTemporaryDir data;
    QString path;

    explicit Home(int extra = 0)
        : path(data.path() + QLatin1Char('/') + QString(extra, QLatin1Char('d')))
    {
        enter();
    }
    void enter() const
    {
        QDir().mkpath(path);
        qputenv("XDG_DATA_HOME", QFile::encodeName(path));
        if (!AppPaths::supportDir().startsWith(path))
            qFatal("the support folder would not be the test's: %s",
                   qPrintable(AppPaths::supportDir()));
    }
};

// The child of leftByACrash: claims, says so, and waits to be killed.
int claimAndHang()
{
    SingleInstance instance;
    if (!instance.claim())
        return 1;
    std::fputs("claimed\n", stdout);
    std::fflush(stdout);
    for (;;)
        QThread::sleep(1);
}

// A child of twoStartsAtOnce: claims once told to go, says how it went, and stays until its
// input closes.
int claimOnGo()
{
    char go = 0;
    if (std::fread(&go, 1, 1, stdin) != 1)
        return 2;
    SingleInstance instance;
    std::fputs(instance.claim() ? "first\n" : "second\n", stdout);
    std::fflush(stdout);
    while (std::fread(&go, 1, 1, stdin) == 1) { }
    return 0;
}

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT
private slots:
    void init() { QTest::failOnWarning(QRegularExpression(".?")); }

    // The support folder's path decides where the socket goes: in it, or (too long for a
    // socket) named after it in the temporary folder.
    void homes_data()
    {
        QTest::addColumn<int>("extra");
        QTest::addColumn<bool>("inSupport");
        QTest::newRow("short path") << 0 << true;
        QTest::newRow("path too long for a socket") << 120 << false;
    }

    // A second start in the same home asks the first to show its window, as often as it comes;
    // after the first has quit, the next start is the first again.
    void secondStartAsksTheFirst_data() { homes_data(); }
    void secondStartAsksTheFirst()
    {
        QFETCH(int, extra);
        QFETCH(bool, inSupport);
        Home home(extra);
        QCOMPARE(SingleInstance::serverName().contains("instance.socket"), inSupport);
        {
            SingleInstance first;
            QSignalSpy asked(&first, &SingleInstance::activationRequested);
            QVERIFY(first.claim());
            for (int start = 1; start <= 2; ++start) {
                SingleInstance second;
                QVERIFY(!second.claim());
                QTRY_COMPARE_WITH_TIMEOUT(asked.size(), start, 30000);
            }
        }
        SingleInstance next;
        QVERIFY(next.claim());
    }

    // Simulated Macs side by side each have a home of their own: each has its first Harborly.
    void otherHomesAreOtherUsers_data() { homes_data(); }
    void otherHomesAreOtherUsers()
    {
        QFETCH(int, extra);
        Home a(extra);
        SingleInstance inA;
        QVERIFY(inA.claim());
        Home b(extra);
        SingleInstance inB;
        QVERIFY(inB.claim());
        a.enter();
        SingleInstance again;
        QVERIFY(!again.claim());
    }

    // A Harborly killed leaves its socket behind, with nobody listening: the next start takes
    // its place, and a start after that finds the new one.
    void leftByACrash_data() { homes_data(); }
    void leftByACrash()
    {
        QFETCH(int, extra);
        Home home(extra);
        QProcess crashed;
        crashed.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        crashed.start(QCoreApplication::applicationFilePath(), {"--claim-and-hang"});
        QVERIFY(crashed.waitForReadyRead(30000));
        QCOMPARE(crashed.readLine(), QByteArray("claimed\n"));
        crashed.kill();
        QVERIFY(crashed.waitForFinished(30000));
        const QString name = SingleInstance::serverName();
        const QString socket = name.startsWith('/') ? name : QDir::tempPath() + '/' + name;
        QVERIFY(QFile::exists(socket));

        SingleInstance next;
        QSignalSpy asked(&next, &SingleInstance::activationRequested);
        QVERIFY(next.claim());
        SingleInstance later;
        QVERIFY(!later.claim());
        QTRY_COMPARE_WITH_TIMEOUT(asked.size(), 1, 30000);
    }

    // Two Harborlys started at the same moment, again and again: always exactly one is first.
    void twoStartsAtOnce()
    {
        for (int round = 0; round < 20; ++round) {
            Home home;
            QProcess starts[2];
            for (QProcess &start : starts) {
                start.setProcessChannelMode(QProcess::ForwardedErrorChannel);
                start.start(QCoreApplication::applicationFilePath(), {"--claim-on-go"});
                QVERIFY(start.waitForStarted(30000));
            }
            for (QProcess &start : starts)
                start.write("g");
            for (QProcess &start : starts)
                QVERIFY(start.waitForBytesWritten(30000));
            QStringList said;
            for (QProcess &start : starts) {
                QVERIFY(start.waitForReadyRead(30000));
                said << QString::fromUtf8(start.readLine()).trimmed();
            }
            for (QProcess &start : starts) {
                start.closeWriteChannel();
                QVERIFY(start.waitForFinished(30000));
            }
            said.sort();
            QCOMPARE(said, (QStringList{"first", "second"}));
        }
    }

    // Only a request is one: anything else on the socket is dropped without a word.
    void onlyTheRequestCounts()
    {
        Home home;
        SingleInstance first;
        QSignalSpy asked(&first, &SingleInstance::activationRequested);
        QVERIFY(first.claim());
        for (const QByteArray &sent : {QByteArray("hello\n"), QByteArray(4096, 'x'),
                                       QByteArray("sho"), QByteArray("show\n")}) {
            QLocalSocket peer;
            peer.connectToServer(SingleInstance::serverName());
            QVERIFY(peer.waitForConnected(30000));
            peer.write(sent);
            QVERIFY(peer.waitForBytesWritten(30000));
            peer.disconnectFromServer();
        }
        // Each connection is let go once it has been read.
        QTRY_COMPARE_WITH_TIMEOUT(asked.size(), 1, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(first.findChildren<QLocalSocket *>().isEmpty(), 30000);
        QCOMPARE(asked.size(), 1);
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "--claim-and-hang") == 0)
        return claimAndHang();
    if (argc > 1 && qstrcmp(argv[1], "--claim-on-go") == 0)
        return claimOnGo();
    TestSingleInstance test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_singleinstance.moc"
