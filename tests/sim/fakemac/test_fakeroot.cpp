#include "FakeRoot.h"
#include "RealTools.h"
#include "TestMain.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// The sandbox root as tests use it. Tests run as root here, so a fake written over a link to a
// real program must never reach that program.
class TestFakeRoot : public QObject {
    Q_OBJECT

private slots:
    void fakeReplacesALinkToARealProgram_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("tool") << 0;
        QTest::newRow("script") << 1;
        QTest::newRow("file") << 2;
    }

    void fakeReplacesALinkToARealProgram()
    {
        QFETCH(int, kind);
        QTemporaryDir elsewhere;
        const QString real = elsewhere.filePath("real-program");
        {
            QFile file(real);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("the real one\n");
        }
        FakeRoot fake;
        linkRealTool(fake, "/usr/bin/tool", real);
        if (kind == 0)
            fake.addTool("/usr/bin/tool");
        else if (kind == 1)
            fake.addScript("/usr/bin/tool", "echo fake");
        else
            fake.addFile("/usr/bin/tool", "fake", true);

        QFile file(real);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("the real one\n"));
        QVERIFY(!QFileInfo(fake.path("/usr/bin/tool")).isSymLink());
    }
};

HARBORLY_TEST_MAIN(QCoreApplication, TestFakeRoot)
#include "test_fakeroot.moc"
