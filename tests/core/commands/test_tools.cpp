#include "TestMain.h"
#include "TestSeams.h"
#include "commands/Tools.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtTest>

namespace {

// Installs only a system root, for the life of the object.
class RootOnly {
public:
    explicit RootOnly(std::shared_ptr<SystemRoot> root)
        : m_previous(Seams::current())
    {
        Seams s = m_previous;
        s.root = std::move(root);
        Seams::install(s);
    }
    ~RootOnly() { Seams::install(m_previous); }

private:
    Seams m_previous;
};

} // namespace

class TestTools : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void find_data()
    {
        // Sandbox entries: "x:<path>" an executable file, "f:<path>" a plain file, "d:<path>" a folder.
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QStringList>("dirs");
        QTest::addColumn<QString>("found"); // macOS path, empty for none

        const QString brew = "/opt/homebrew/bin";
        const QString local = "/usr/local/bin";
        QTest::newRow("empty list")
            << QStringList{"x:/opt/homebrew/bin/tool"} << QStringList{} << "";
        QTest::newRow("nothing there") << QStringList{} << QStringList{brew, local} << "";
        QTest::newRow("only in a dir not listed")
            << QStringList{"x:/usr/bin/tool"} << QStringList{brew, local} << "";
        QTest::newRow("non-executable file skipped")
            << QStringList{"f:/opt/homebrew/bin/tool", "x:/usr/local/bin/tool"}
            << QStringList{brew, local} << "/usr/local/bin/tool";
        QTest::newRow("folder of that name skipped")
            << QStringList{"d:/opt/homebrew/bin/tool", "x:/usr/local/bin/tool"}
            << QStringList{brew, local} << "/usr/local/bin/tool";
        QTest::newRow("only non-executables")
            << QStringList{"f:/opt/homebrew/bin/tool", "d:/usr/local/bin/tool"}
            << QStringList{brew, local} << "";
        QTest::newRow("first in list order wins")
            << QStringList{"x:/opt/homebrew/bin/tool", "x:/usr/local/bin/tool"}
            << QStringList{local, brew} << "/usr/local/bin/tool";
        QTest::newRow("other names ignored")
            << QStringList{"x:/opt/homebrew/bin/tool2", "x:/opt/homebrew/bin/tool.sh"}
            << QStringList{brew} << "";
    }

    void find()
    {
        QFETCH(QStringList, entries);
        QFETCH(QStringList, dirs);
        QFETCH(QString, found);

        TestSeams seams;
        for (const QString &entry : entries) {
            const QString path = entry.mid(2);
            if (entry.startsWith("x:"))
                seams.fake.addScript(path, "exit 0");
            else if (entry.startsWith("f:"))
                seams.fake.addFile(path, "#!/bin/sh\n");
            else
                QVERIFY(QDir().mkpath(seams.fake.path(path)));
        }

        const std::optional<QString> result = Tools::find("tool", dirs);
        if (found.isEmpty()) {
            QVERIFY2(!result, qPrintable(result.value_or(QString())));
        } else {
            QVERIFY(result);
            QCOMPARE(*result,
                     seams.fake.path(found)); // the path on this machine, not the macOS one
        }
    }

    void environmentPath_data()
    {
        QTest::addColumn<bool>("sandbox");
        QTest::newRow("identity root") << false;
        QTest::newRow("sandbox root") << true;
    }

    void environmentPath()
    {
        QFETCH(bool, sandbox);
        QTemporaryDir folder;
        RootOnly root(
            sandbox ? std::shared_ptr<SystemRoot>(std::make_shared<SandboxRoot>(folder.path()))
                    : std::make_shared<IdentityRoot>());
        qputenv("HARBORLY_INHERITED", "kept");

        const Environment env = Tools::environment({});
        qunsetenv("HARBORLY_INHERITED");

        const QString prefix = sandbox ? folder.path() : QString();
        const QString path = QStringList{prefix + "/opt/homebrew/bin",
                                         prefix + "/usr/local/bin",
                                         prefix + "/usr/bin",
                                         prefix + "/bin",
                                         prefix + "/usr/sbin",
                                         prefix + "/sbin",
                                         prefix + "/Applications/Docker.app/Contents/Resources/bin"}
                                 .join(':');
        QCOMPARE(env.value("PATH"), path); // replaced, nothing of the parent's PATH kept
        QCOMPARE(env.value("HARBORLY_INHERITED"), QStringLiteral("kept"));
        QCOMPARE(env.value("HOME"), qEnvironmentVariable("HOME"));
    }

    void environmentExtraWins()
    {
        TestSeams seams;
        qputenv("HARBORLY_INHERITED", "kept");
        const Environment env = Tools::environment({{"PATH", "/only/here"},
                                                    {"HARBORLY_INHERITED", "replaced"},
                                                    {"HARBORLY_NEW", "added"},
                                                    {"EMPTY", ""}});
        qunsetenv("HARBORLY_INHERITED");

        QCOMPARE(env.value("PATH"), QStringLiteral("/only/here"));
        QCOMPARE(env.value("HARBORLY_INHERITED"), QStringLiteral("replaced"));
        QCOMPARE(env.value("HARBORLY_NEW"), QStringLiteral("added"));
        QVERIFY(env.contains("EMPTY"));
        QCOMPARE(env.value("HOME"), qEnvironmentVariable("HOME"));
    }

    void environmentFollowsChanges()
    {
        // The children's environment is kept between runs; every change must still show.
        TestSeams seams;
        QVERIFY(!Tools::environment().contains("HARBORLY_CHANGING"));
        qputenv("HARBORLY_CHANGING", "1");
        QCOMPARE(Tools::processEnvironment().value("HARBORLY_CHANGING"), QStringLiteral("1"));
        qputenv("HARBORLY_CHANGING", "2");
        QCOMPARE(Tools::environment().value("HARBORLY_CHANGING"), QStringLiteral("2"));
        qunsetenv("HARBORLY_CHANGING");
        QVERIFY(!Tools::processEnvironment().contains("HARBORLY_CHANGING"));

        const QString sandboxPath = Tools::environment().value("PATH");
        QVERIFY(sandboxPath.startsWith(seams.fake.folder() + "/opt/homebrew/bin:"));
        RootOnly identity(std::make_shared<IdentityRoot>());
        QVERIFY(Tools::processEnvironment().value("PATH").startsWith(
            "/opt/homebrew/bin:/usr/local/bin:"));
    }

    void supportDirs()
    {
        const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        QVERIFY2(base.contains("/.qttest/"), qPrintable(base)); // never the real folder
        const QString expected = base + "/Harborly";
        QDir(expected).removeRecursively();

        const QString support = AppPaths::supportDir();
        QCOMPARE(support, expected);
        QVERIFY(QFileInfo(support).isDir());

        // Created again on every read, not only the first time.
        QVERIFY(QDir(support).removeRecursively());
        QCOMPARE(AppPaths::supportDir(), expected);
        QVERIFY(QFileInfo(support).isDir());

        // The backups folder brings its parent back too.
        QVERIFY(QDir(support).removeRecursively());
        const QString backups = AppPaths::backupsDir();
        QCOMPARE(backups, expected + "/backups");
        QVERIFY(QFileInfo(backups).isDir());

        QVERIFY(QDir(backups).removeRecursively());
        QCOMPARE(AppPaths::backupsDir(), backups);
        QVERIFY(QFileInfo(backups).isDir());

        QDir(expected).removeRecursively();
    }
};

HARBORLY_TEST_MAIN(QCoreApplication, TestTools)
#include "test_tools.moc"
