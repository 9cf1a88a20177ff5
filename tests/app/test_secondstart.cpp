#include "TestMain.h"
#include "commands/Tools.h"
#include "platform/SingleInstance.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// Harborly started while another runs in the same home: it asks that one to come forward and
// ends at once, before any window or file of its own.
class TestSecondStart : public QObject {
    Q_OBJECT
private slots:
    void secondStartAsksTheFirstAndEnds()
    {
        QTemporaryDir data;
        qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
        QVERIFY(AppPaths::supportDir().startsWith(data.path()));
        SingleInstance first;
        QSignalSpy asked(&first, &SingleInstance::activationRequested);
        QVERIFY(first.claim());

        QProcess second;
        second.setProcessChannelMode(QProcess::ForwardedChannels);
        second.start(QStringLiteral(HARBORLY_EXECUTABLE), {});
        const bool ended = second.waitForFinished(60000);
        if (!ended) {
            second.kill();
            second.waitForFinished(30000);
        }
        QVERIFY2(ended, "the second Harborly kept running");
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(asked.size(), 1, 30000);
        QCOMPARE(
            QDir(AppPaths::supportDir())
                .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{"instance.socket"});
    }
};

HARBORLY_TEST_MAIN(QCoreApplication, TestSecondStart)

#include "test_secondstart.moc"
