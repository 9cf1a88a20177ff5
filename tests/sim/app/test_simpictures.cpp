#include "SimOptions.h"
#include "TestMain.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#ifndef HARBORLY_SIM
#error "HARBORLY_SIM (the program's path) comes from tests/sim/app/CMakeLists.txt"
#endif

// What harborly-sim shows of a Mac with nobody at the window (--pictures).
class TestSimPictures : public QObject {
    Q_OBJECT

private slots:
    void choice_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("script"); // empty: none is played
        const QString fresh = SimOptions::pictureScript(SimStart::fresh);
        const QString wizard = SimOptions::pictureScript(SimStart::wizard);
        const QString main = SimOptions::pictureScript(SimStart::mainWindow);
        QTest::newRow("the fresh Mac") << QStringList{"--pictures", "p"} << fresh;
        QTest::newRow("a scenario the walkthrough passes on")
            << QStringList{"--pictures", "p", "--scenario", "old-colima"} << fresh;
        QTest::newRow("one it fails on")
            << QStringList{"--scenario", "old-colima", "--scenario", "intel", "--pictures", "p"}
            << wizard;
        QTest::newRow("set up before, whatever else")
            << QStringList{"--scenario", "intel", "--scenario", "set-up", "--pictures", "p"}
            << main;
        QTest::newRow("a script given") << QStringList{"--pictures", "p", "--script", "mine.txt"}
                                        << QDir::current().absoluteFilePath("mine.txt");
        QTest::newRow("no application")
            << QStringList{"--pictures", "p", "--describe"} << QString();
    }
    // The scenarios pick the script; what is given explicitly wins.
    void choice()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, script);
        SimOptions options;
        QCOMPARE(options.parse(args), QString());
        QCOMPARE(options.script, script);
        QCOMPARE(options.shots,
                 script.isEmpty() ? QString() : QDir::current().absoluteFilePath("p"));
    }

    void everyScenario_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::newRow("the fresh Mac") << QString();
        for (const QString &name : SimOptions::scenarioNames())
            QTest::newRow(qPrintable(name)) << name;
    }
    // On every Mac the chosen script passes and leaves the pictures it names.
    void everyScenario()
    {
        QFETCH(QString, scenario);
        QTemporaryDir folder;
        QStringList args{"--time-scale", "10", "--pictures", folder.filePath("pictures")};
        if (!scenario.isEmpty())
            args << "--scenario" << scenario;
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.remove(QStringLiteral("DISPLAY"));
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(folder.path());
        p.start(QStringLiteral(HARBORLY_SIM), args);
        QVERIFY(p.waitForFinished(120000));
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0,
                 qPrintable(out + QString::fromUtf8(p.readAllStandardError())));
        static const QRegularExpression saved(QStringLiteral("^  saved (.+\\.png)$"),
                                              QRegularExpression::MultilineOption);
        int pictures = 0;
        for (auto it = saved.globalMatch(out); it.hasNext(); ++pictures) {
            const QString path = it.next().captured(1);
            QVERIFY2(path.startsWith(folder.filePath("pictures/")), qPrintable(path));
            QVERIFY2(QImage(path).width() > 100, qPrintable(path));
        }
        QVERIFY2(pictures >= 2, qPrintable(out));
    }
};

HARBORLY_TEST_MAIN(QCoreApplication, TestSimPictures)
#include "test_simpictures.moc"
