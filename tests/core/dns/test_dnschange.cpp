#include "FakeMac.h"
#include "TaskWait.h"
#include "TestFiles.h"
#include "TestSeams.h"
#include "commands/Files.h"
#include "dns/DNSConfigurator.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <memory>
#include <vector>

#include <sys/resource.h>

using namespace DNSConfigurator;

namespace {

const QString hostile = QStringLiteral("Guest's \"Wi-Fi\" $(touch X); \\");
const QString flush =
    QStringLiteral("(/usr/bin/dscacheutil -flushcache; /usr/bin/killall -HUP mDNSResponder; true)");
const QString cancelled =
    QStringLiteral("You cancelled the administrator prompt. Nothing was changed.");
const QString nothingToRestore = QStringLiteral(
    "There is nothing to restore: no saved settings and no service points at Pi-hole.");

// A simulated Mac whose support folder lives in its own temporary folder.
struct Mac {
    QTemporaryDir data;
    TestSeams seams;
    FakeMac mac{seams.fake};

    Mac()
    {
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
        if (!backupPath().startsWith(data.path()))
            qFatal("the backup would not be in the test's folder: %s", qPrintable(backupPath()));
    }
    FakeMacState state() const { return mac.state(); }
    void change(const std::function<void(FakeMacState &)> &edit)
    {
        FakeMacState s = mac.state();
        edit(s);
        mac.setState(s);
    }
    QList<QStringList> sets() const
    {
        QList<QStringList> out;
        for (const QStringList &call : seams.fake.calls(FakeMac::networksetup)) {
            if (call.value(0) == "-setdnsservers")
                out << call;
        }
        return out;
    }
    QList<QStringList> prompts() const { return seams.fake.calls(FakeMac::osascript); }
};

NetworkService service(const QString &name, const QStringList &servers)
{
    NetworkService s;
    s.name = name;
    s.servers = servers;
    return s;
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The files that saveBackup moved aside, by name.
QMap<QString, QByteArray> setAside()
{
    QMap<QString, QByteArray> files;
    const QFileInfo backup(backupPath());
    for (const QFileInfo &file : backup.dir().entryInfoList({backup.fileName() + ".bad-*"}))
        files.insert(file.fileName(), fileBytes(file.filePath()));
    return files;
}

CommandResult result(int status, const QString &out, const QString &err, bool timedOut = false)
{
    CommandResult r;
    r.status = status;
    r.stdout = out;
    r.stderr = err;
    r.timedOut = timedOut;
    return r;
}

// Many services, so that a write takes long enough to be interrupted.
QList<NetworkService> bigVersion(const QString &server)
{
    QList<NetworkService> list;
    for (int i = 0; i < 400; ++i)
        list << service(QString("Service %1").arg(i), {server, "fd00::" + QString::number(i)});
    return list;
}

// The child of killedWhileSaving: saves the two versions in turn until it is killed.
int saveLoop()
{
    const QList<NetworkService> a = bigVersion("10.0.0.1");
    const QList<NetworkService> b = bigVersion("10.0.0.2");
    std::fputs("saving\n", stdout);
    std::fflush(stdout);
    for (;;) {
        saveBackup(a);
        saveBackup(b);
    }
}

// A child of concurrentSavesLoseNothing: once told to go, saves its own services one at a time
// and prints each failure.
int saveOwn(const QString &writer, int saves)
{
    char go = 0;
    if (std::fread(&go, 1, 1, stdin) != 1)
        return 2;
    for (int i = 0; i < saves; ++i) {
        try {
            saveBackup({service(QString("%1 %2").arg(writer).arg(i), {"10.0.0.1"})});
        } catch (const BackupError &e) {
            std::printf("%s %d failed: %s\n", qPrintable(writer), i, qPrintable(e.description()));
        }
    }
    return 0;
}

// The child of lockHeldByAnotherWriter: takes the backup's lock as a save does, and holds it
// until it is killed.
int holdBackupLock()
{
    QLockFile lock(backupPath() + ".lock");
    if (Files::lockBriefly(lock, std::chrono::seconds(10)))
        return 1;
    std::fputs("locked\n", stdout);
    std::fflush(stdout);
    for (;;)
        QThread::sleep(1);
}

} // namespace

Q_DECLARE_METATYPE(CommandResult)

class TestDnsChange : public QObject {
    Q_OBJECT
private slots:
    void command_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("servers");
        QTest::addColumn<QString>("expected");
        QTest::newRow("two servers")
            << "Wi-Fi" << QStringList{"127.0.0.1", "1.1.1.1"}
            << "/usr/sbin/networksetup -setdnsservers 'Wi-Fi' '127.0.0.1' '1.1.1.1'";
        QTest::newRow("automatic")
            << "Guest's iPhone" << QStringList{}
            << "/usr/sbin/networksetup -setdnsservers 'Guest'\\''s iPhone' Empty";
        QTest::newRow("hostile") << hostile << QStringList{"127.0.0.1"}
                                 << "/usr/sbin/networksetup -setdnsservers 'Guest'\\''s \"Wi-Fi\" "
                                    "$(touch X); \\' '127.0.0.1'";
    }

    void command()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, servers);
        QFETCH(QString, expected);
        QCOMPARE(setCommand(name, servers), expected);
    }

    void appleScriptEscaping()
    {
        TestSeams seams;
        seams.fake.addTool(FakeMac::osascript);
        const CommandResult r = waitTask(administratorRun("echo 'Guest'\\''s \"x\"'"));
        QVERIFY(r.succeeded());
        QCOMPARE(seams.fake.calls(FakeMac::osascript),
                 (QList<QStringList>{{"-e",
                                      "do shell script \"echo 'Guest'\\\\''s \\\"x\\\"'\" with "
                                      "administrator privileges"}}));
    }

    void friendly_data()
    {
        QTest::addColumn<CommandResult>("run");
        QTest::addColumn<QString>("expected");
        QTest::newRow("timed out")
            << result(-1, "", "0:1: execution error: User canceled. (-128)", true)
            << "The administrator prompt timed out.";
        QTest::newRow("cancelled")
            << result(1, "", "0:96: execution error: User canceled. (-128)\n") << cancelled;
        QTest::newRow("number only") << result(1, "", "execution error: (-128)") << cancelled;
        QTest::newRow("nothing said") << result(1, " \n", "") << "macOS refused the change.";
        CommandResult missing;
        missing.launchError = "execve: No such file or directory";
        QTest::newRow("could not be started")
            << missing
            << "Could not run the administrator prompt: execve: No such file or directory";
        QTest::newRow("killed") << result(9, "", "")
                                << "Could not run the administrator prompt: osascript stopped "
                                   "before it answered.";
        QTest::newRow("the tool's own words")
            << result(1, "",
                      "0:96: execution error: ** Error: The parameters were not valid. (4)\n")
            << "0:96: execution error: ** Error: The parameters were not valid. (4)";
    }

    void friendly()
    {
        QFETCH(CommandResult, run);
        QFETCH(QString, expected);
        QCOMPARE(DNSConfigurator::friendly(run), expected);
    }

    // The name goes through shell quoting, AppleScript escaping, the fake osascript's unescaping
    // and a real /bin/sh, and arrives at networksetup as it was; nothing else runs.
    void hostileNameCannotInject()
    {
        Mac m;
        m.change([](FakeMacState &s) { s.find("Wi-Fi")->name = hostile; });

        QCOMPARE(waitTask(apply({hostile}, false)), std::nullopt);
        QCOMPARE(m.sets(),
                 (QList<QStringList>{{"-setdnsservers", hostile, "127.0.0.1", "1.1.1.1"}}));
        QCOMPARE(m.state().find(hostile)->servers, (QStringList{"127.0.0.1", "1.1.1.1"}));
        QCOMPARE(m.seams.fake.calls(FakeMac::dscacheutil), QList<QStringList>{{"-flushcache"}});
        QCOMPARE(m.seams.fake.calls(FakeMac::killall),
                 (QList<QStringList>{{"-HUP", "mDNSResponder"}}));
        QVERIFY(!QFile::exists(m.seams.fake.folder() + "/X"));
        QVERIFY(!QFile::exists("X"));

        // And back, through the backup.
        saveBackup({service(hostile, {"192.168.1.1"})});
        QCOMPARE(waitTask(restore()), std::nullopt);
        QCOMPARE(m.sets().last(), (QStringList{"-setdnsservers", hostile, "192.168.1.1"}));
        QVERIFY(!QFile::exists(m.seams.fake.folder() + "/X"));
        QVERIFY(!QFile::exists("X"));
    }

    void applyLine()
    {
        Mac m;
        QCOMPARE(waitTask(apply({"Wi-Fi", "Thunderbolt Bridge"}, true)), std::nullopt);
        const QString line =
            "/usr/sbin/networksetup -setdnsservers 'Wi-Fi' '127.0.0.1' && "
            "/usr/sbin/networksetup -setdnsservers 'Thunderbolt Bridge' '127.0.0.1' && " +
            flush;
        QCOMPARE(m.prompts(),
                 (QList<QStringList>{
                     {"-e", "do shell script \"" + line + "\" with administrator privileges"}}));
        QCOMPARE(m.state().find("Thunderbolt Bridge")->servers, QStringList{"127.0.0.1"});
        // Read back in order, every service.
        const QList<QStringList> calls = m.seams.fake.calls(FakeMac::networksetup);
        QCOMPARE(calls.mid(calls.size() - 2),
                 (QList<QStringList>{{"-getdnsservers", "Wi-Fi"},
                                     {"-getdnsservers", "Thunderbolt Bridge"}}));
        // The fakes agree: the resolver now lists Pi-hole first.
        QVERIFY(waitTask(resolverReport()).firstIsPihole);
    }

    void applyReadBack_data()
    {
        QTest::addColumn<QStringList>("pinned"); // what a profile keeps on the bridge
        QTest::addColumn<QString>("expected");
        QTest::newRow("other server") << QStringList{"192.168.1.1"}
                                      << "macOS did not keep the new DNS servers for Thunderbolt "
                                         "Bridge (it shows: 192.168.1.1).";
        QTest::newRow("two servers") << QStringList{"192.168.1.1", "fd00::1"}
                                     << "macOS did not keep the new DNS servers for Thunderbolt "
                                        "Bridge (it shows: 192.168.1.1, fd00::1).";
        QTest::newRow("none") << QStringList{}
                              << "macOS did not keep the new DNS servers for Thunderbolt Bridge "
                                 "(it shows: Automatic).";
        QTest::newRow("read-back fails")
            << QStringList{"unreadable"}
            << "Could not read back the DNS servers of Thunderbolt Bridge, so it is not known "
               "whether macOS kept the new ones.";
        QTest::newRow("only Pi-hole of the two") << QStringList{"127.0.0.1"}
                                                 << "macOS did not keep the new DNS servers for "
                                                    "Thunderbolt Bridge (it shows: 127.0.0.1).";
    }

    void applyReadBack()
    {
        QFETCH(QStringList, pinned);
        QFETCH(QString, expected);
        Mac m;
        const bool unreadable = pinned == QStringList{"unreadable"};
        m.change([&](FakeMacState &s) {
            s.find("Thunderbolt Bridge")->servers = unreadable ? QStringList{} : pinned;
            s.find("Thunderbolt Bridge")->managed = true;
            s.find("Thunderbolt Bridge")->unreadable = unreadable;
            s.services.append(FakeNetworkService{"Ethernet", {}, "en5", {}, {}});
        });
        QCOMPARE(waitTask(apply({"Wi-Fi", "Thunderbolt Bridge", "Ethernet"}, false)),
                 std::optional(expected));
        const QList<QStringList> calls = m.seams.fake.calls(FakeMac::networksetup);
        // Wi-Fi was read and matched; the service after the failing one is not read.
        QCOMPARE(calls.mid(calls.size() - 2),
                 (QList<QStringList>{{"-getdnsservers", "Wi-Fi"},
                                     {"-getdnsservers", "Thunderbolt Bridge"}}));
    }

    // The name is passed on to networksetup as it is, and shown clean.
    void readBackNamesTheServiceClean()
    {
        Mac m;
        const QString raw = "\x1b[7mThunderbolt\tBridge\x1b[0m";
        m.change([&](FakeMacState &s) {
            s.find("Thunderbolt Bridge")->name = raw;
            s.find(raw)->servers = QStringList{"192.168.1.1"};
            s.find(raw)->managed = true;
        });
        QCOMPARE(waitTask(apply({raw}, false)),
                 std::optional<QString>("macOS did not keep the new DNS servers for Thunderbolt "
                                        "Bridge (it shows: 192.168.1.1)."));
        QCOMPARE(m.seams.fake.calls(FakeMac::networksetup).last(),
                 (QStringList{"-getdnsservers", raw}));
    }

    void applyStopsAtAnUnknownService()
    {
        Mac m;
        const std::optional<QString> message =
            waitTask(apply({"Wi-Fi", "Wi-Fo", "Thunderbolt Bridge"}, false));
        QVERIFY(message);
        QVERIFY2(message->contains("** Error: The parameters were not valid."),
                 qPrintable(*message));
        QCOMPARE(m.state().find("Wi-Fi")->servers,
                 (QStringList{"127.0.0.1", "1.1.1.1"})); // set before the failure
        QVERIFY(m.state().find("Thunderbolt Bridge")->servers.isEmpty());
        QVERIFY(m.seams.fake.calls(FakeMac::dscacheutil).isEmpty());
    }

    // A prompt that fails with megabytes of output, escapes among them: the message stays short.
    void floodedPrompt()
    {
        Mac m;
        m.seams.fake.addScript(FakeMac::osascript,
                               "printf '\\033[2J0:96: execution error:\\a bad\\n'\n"
                               "head -c 4194304 /dev/zero | tr '\\0' x >&2\nexit 1");
        const std::optional<QString> message = waitTask(apply({"Wi-Fi"}, false));
        QCOMPARE(message, "0:96: execution error: bad\n" + QString(374, 'x') + "...");
        QVERIFY(m.sets().isEmpty());
    }

    // Through the real runner: a missing osascript and one killed before it answers.
    void promptThatCannotRun()
    {
        Mac m;
        QFile::remove(m.seams.fake.path(FakeMac::osascript));
        std::optional<QString> message = waitTask(apply({"Wi-Fi"}, false));
        QVERIFY(message);
        QVERIFY2(message->startsWith("Could not run the administrator prompt: "),
                 qPrintable(*message));

        m.seams.fake.addScript(FakeMac::osascript, "kill -KILL $$");
        QCOMPARE(waitTask(apply({"Wi-Fi"}, false)),
                 std::optional<QString>("Could not run the administrator prompt: osascript stopped "
                                        "before it answered."));
        QVERIFY(m.sets().isEmpty());
    }

    void cancelledPrompt()
    {
        Mac m;
        m.change([](FakeMacState &s) { s.cancelNextPrompt = true; });
        QCOMPARE(waitTask(apply({"Wi-Fi"}, false)), std::optional(cancelled));
        QVERIFY(m.sets().isEmpty());
        QVERIFY(m.state().find("Wi-Fi")->servers.isEmpty());

        saveBackup({service("Wi-Fi", {"192.168.1.1"})});
        m.change([](FakeMacState &s) { s.cancelNextPrompt = true; });
        QCOMPARE(waitTask(restore()), std::optional(cancelled));
        QVERIFY(m.sets().isEmpty());
    }

    // A save cut short by the file system keeps the old backup whole: it is the only record of
    // the user's own servers.
    void backupCutShortKeepsTheOldOne()
    {
        Mac m;
        saveBackup({service("Wi-Fi", {"192.168.1.1"})});
        const QByteArray first = fileBytes(backupPath());

        rlimit before{};
        QVERIFY(getrlimit(RLIMIT_FSIZE, &before) == 0);
        const auto handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = before;
        small.rlim_cur = 512; // above the lock's few lines, far below the new text
        QVERIFY(setrlimit(RLIMIT_FSIZE, &small) == 0);
        std::optional<QString> error;
        try {
            saveBackup(bigVersion("10.0.0.1"));
        } catch (const BackupError &e) {
            error = e.description();
        }
        QVERIFY(setrlimit(RLIMIT_FSIZE, &before) == 0);
        std::signal(SIGXFSZ, handler);

        QVERIFY(error);
        QVERIFY2(!error->contains(".lock"), qPrintable(*error)); // the write was cut, not the lock
        QCOMPARE(fileBytes(backupPath()), first);
    }

    void backupKeepsTheValueFromBeforeTheChange()
    {
        Mac m;
        saveBackup({service("Wi-Fi", {"192.168.1.1"})});
        const QByteArray first = fileBytes(backupPath());
        QCOMPARE(first,
                 QByteArray("[\n"
                            "    {\n"
                            "        \"servers\": [\n"
                            "            \"192.168.1.1\"\n"
                            "        ],\n"
                            "        \"service\": \"Wi-Fi\"\n"
                            "    }\n"
                            "]\n"));
        saveBackup({service("Wi-Fi", {"127.0.0.1", "1.1.1.1"})});
        QCOMPARE(fileBytes(backupPath()), first);
        saveBackup({service("Wi-Fi", {"127.0.0.1"})});
        QCOMPARE(fileBytes(backupPath()), first);

        // A value of the user's own replaces it; entries not given stay, in first-saved order.
        saveBackup(
            {service("Ethernet", {"127.0.0.1", "1.1.1.1"}), service("Thunderbolt Bridge", {})});
        saveBackup({service("Wi-Fi", {"9.9.9.9", "fd00::53"})});
        QCOMPARE(readBackup(),
                 (QList<DNSBackupEntry>{{"Wi-Fi", {"9.9.9.9", "fd00::53"}},
                                        {"Ethernet", {}},
                                        {"Thunderbolt Bridge", {}}}));
        // Every object: "servers" before "service".
        const QByteArray text = fileBytes(backupPath());
        QCOMPARE(text.count("\"servers\""), 3);
        qsizetype from = 0;
        for (int i = 0; i < 3; ++i) {
            const qsizetype servers = text.indexOf("\"servers\"", from);
            const qsizetype name = text.indexOf("\"service\"", from);
            QVERIFY(servers >= 0 && servers < name);
            from = name + 1;
        }

        // And restore reads it back: exactly the services named, automatic as "Empty".
        m.change([](FakeMacState &s) {
            s.find("Wi-Fi")->servers = QStringList{"127.0.0.1", "1.1.1.1"};
            s.services.append(FakeNetworkService{"Ethernet", {}, "en5", {"127.0.0.1"}, {}});
        });
        QCOMPARE(waitTask(restore()), std::nullopt);
        QCOMPARE(m.sets(),
                 (QList<QStringList>{{"-setdnsservers", "Wi-Fi", "9.9.9.9", "fd00::53"},
                                     {"-setdnsservers", "Ethernet", "Empty"},
                                     {"-setdnsservers", "Thunderbolt Bridge", "Empty"}}));
    }

    void malformedBackup_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("kept"); // moved aside by the next save
        QTest::newRow("not JSON") << QByteArray("[{\"servers\": [\"192.168") << true;
        QTest::newRow("an object")
            << QByteArray("{\"servers\": [], \"service\": \"Ethernet\"}") << true;
        QTest::newRow("entry without service")
            << QByteArray("[{\"servers\": []}, {\"servers\": [], \"service\": \"Ethernet\"}]")
            << true;
        QTest::newRow("servers not a list")
            << QByteArray("[{\"servers\": \"1.2.3.4\", \"service\": \"Ethernet\"}]") << true;
        QTest::newRow("a server not a string")
            << QByteArray("[{\"servers\": [1], \"service\": \"Ethernet\"}]") << true;
        QTest::newRow("entry not an object")
            << QByteArray("[{\"servers\": [], \"service\": \"Ethernet\"}, 3]") << true;
        QTest::newRow("empty array") << QByteArray("[]") << false;
    }

    void malformedBackup()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, kept);
        Mac m;
        writeFile(backupPath(), content);
        QVERIFY(readBackup().isEmpty());

        // Counts as no backup: restore falls back to the services on Pi-hole.
        m.change([](FakeMacState &s) {
            s.find("Thunderbolt Bridge")->servers = QStringList{"1.1.1.1", "127.0.0.1"};
        });
        QCOMPARE(waitTask(restore()), std::nullopt);
        QCOMPARE(m.sets(), (QList<QStringList>{{"-setdnsservers", "Thunderbolt Bridge", "Empty"}}));

        saveBackup({service("Wi-Fi", {"192.168.1.1"})});
        QCOMPARE(readBackup(), (QList<DNSBackupEntry>{{"Wi-Fi", {"192.168.1.1"}}}));
        const QList<QByteArray> aside = setAside().values();
        QCOMPARE(aside, kept ? QList<QByteArray>{content} : QList<QByteArray>{});
    }

    // A second broken file, within the same second, never replaces the first one set aside.
    void everyMalformedBackupIsKept()
    {
        Mac m;
        writeFile(backupPath(), "first");
        saveBackup({service("Wi-Fi", {"192.168.1.1"})});
        writeFile(backupPath(), "second");
        saveBackup({service("Wi-Fi", {"192.168.1.1"})});
        QList<QByteArray> aside = setAside().values();
        std::sort(aside.begin(), aside.end());
        QCOMPARE(aside, (QList<QByteArray>{"first", "second"}));
    }

    // networksetup failing on a later run must not wipe the servers saved before the change, and
    // a service it never could read is not saved at all: as automatic, a restore would wipe it.
    void failedReadKeepsTheSavedServers()
    {
        Mac m;
        m.change([](FakeMacState &s) { s.find("Wi-Fi")->servers = QStringList{"192.168.1.1"}; });
        saveBackup(waitTask(listServices()));
        m.change([](FakeMacState &s) {
            s.find("Wi-Fi")->servers = QStringList{"127.0.0.1"};
            s.find("Wi-Fi")->unreadable = true;
        });
        saveBackup(waitTask(listServices()));
        QCOMPARE(readBackup(),
                 (QList<DNSBackupEntry>{{"Wi-Fi", {"192.168.1.1"}}, {"Thunderbolt Bridge", {}}}));
        const QByteArray saved = fileBytes(backupPath());

        m.change([](FakeMacState &s) {
            s.services.append(FakeNetworkService{"Ethernet", {}, "en5", {"9.9.9.9"}, {}});
            s.services.last().unreadable = true;
        });
        try {
            saveBackup(waitTask(listServices()));
            QFAIL("saved a service whose servers are unknown");
        } catch (const BackupError &e) {
            QCOMPARE(e.description(),
                     "networksetup could not read the DNS servers of Ethernet, "
                     "and none were saved before.");
        }
        QCOMPARE(fileBytes(backupPath()), saved);
        m.change([](FakeMacState &s) { s.find("Wi-Fi")->unreadable = false; });
        QCOMPARE(waitTask(restore()), std::nullopt);
        QCOMPARE(m.state().find("Wi-Fi")->servers, QStringList{"192.168.1.1"});
        QCOMPARE(m.state().find("Ethernet")->servers, QStringList{"9.9.9.9"});
    }

    // What macOS shows after a restore decides, as after a change; a read-back that fails proves
    // nothing either way.
    void restoreReadBack_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("expected");
        QTest::newRow("kept") << "" << QString();
        QTest::newRow("a profile keeps Pi-hole")
            << "managed"
            << "macOS did not keep the old DNS servers for Thunderbolt Bridge (it shows: "
               "127.0.0.1).";
        QTest::newRow("read-back fails")
            << "unreadable"
            << "Could not read back the DNS servers of Thunderbolt Bridge, so it is not known "
               "whether macOS kept the old ones.";
    }
    void restoreReadBack()
    {
        QFETCH(QString, fault);
        QFETCH(QString, expected);
        Mac m;
        saveBackup({service("Wi-Fi", {"192.168.1.1"}), service("Thunderbolt Bridge", {}),
                    service("Ethernet", {})});
        m.change([&](FakeMacState &s) {
            s.find("Wi-Fi")->servers = QStringList{"127.0.0.1"};
            s.find("Thunderbolt Bridge")->servers = QStringList{"127.0.0.1"};
            s.find("Thunderbolt Bridge")->managed = fault == "managed";
            s.find("Thunderbolt Bridge")->unreadable = fault == "unreadable";
            s.services.append(FakeNetworkService{"Ethernet", {}, "en5", {}, {}});
        });
        QCOMPARE(waitTask(restore()),
                 expected.isEmpty() ? std::nullopt : std::optional<QString>(expected));
        const QList<QStringList> calls = m.seams.fake.calls(FakeMac::networksetup);
        // In order; the service after the one that differs is not read.
        const QList<QStringList> reads{{"-getdnsservers", "Wi-Fi"},
                                       {"-getdnsservers", "Thunderbolt Bridge"},
                                       {"-getdnsservers", "Ethernet"}};
        const qsizetype n = expected.isEmpty() ? 3 : 2;
        QCOMPARE(calls.mid(calls.size() - n), reads.mid(0, n));
    }

    // Only the temporary files a killed save left are removed, nothing else beside them, and
    // none that a save under way may still be writing: a young one may be another Harborly's.
    void leftTemporariesAreRemoved()
    {
        Mac m;
        const QDir folder = QFileInfo(backupPath()).dir();
        const QStringList left{"dns-backup.json.Ab12Cd", "dns-backup.json.qWeRtY"};
        const QStringList young{"dns-backup.json.LiVe01"};
        const QStringList others{"dns-backup.json.bad-20250101-101010",
                                 "dns-backup.json.Ab12C",
                                 "dns-backup.json.Ab12Cde",
                                 "other.json.Ab12Cd",
                                 "xdns-backup.json.Ab12Cd",
                                 "dns-backup.jsonXAb12Cd"};
        const QDateTime longAgo =
            QDateTime::currentDateTimeUtc().addSecs(-2 * Files::briefLockStale.count());
        for (const QString &name : left + young + others) {
            writeFile(folder.filePath(name), "[{\"servers\": [\"10.0");
            if (!young.contains(name)) {
                QFile file(folder.filePath(name));
                QVERIFY(file.open(QIODevice::ReadWrite));
                QVERIFY(file.setFileTime(longAgo, QFileDevice::FileModificationTime));
            }
        }
        QVERIFY(folder.mkdir("dns-backup.json.Folder"));
        saveBackup({service("Wi-Fi", {"192.168.1.1"})});
        QStringList expected =
            young + others + QStringList{"dns-backup.json", "dns-backup.json.Folder"};
        expected.sort();
        QCOMPARE(
            folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
            expected);
    }

    // Two Harborlys saving at once, each its own services one by one: every entry either saved
    // is in the file, and no save failed.
    void concurrentSavesLoseNothing()
    {
        Mac m;
        const int saves = 150;
        const QStringList writers{"A", "B"};
        std::vector<std::unique_ptr<QProcess>> children;
        for (const QString &writer : writers) {
            auto child = std::make_unique<QProcess>();
            child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child->start(QCoreApplication::applicationFilePath(),
                         {"--save-own", writer, QString::number(saves)});
            QVERIFY(child->waitForStarted(10000));
            children.push_back(std::move(child));
        }
        for (auto &child : children) // both at once
            child->write("g");
        for (auto &child : children)
            QVERIFY(child->waitForBytesWritten(10000));
        QStringList failures;
        for (auto &child : children) {
            QVERIFY(child->waitForFinished(120000));
            QCOMPARE(child->exitStatus(), QProcess::NormalExit);
            const QString out = QString::fromUtf8(child->readAllStandardOutput()).trimmed();
            if (!out.isEmpty())
                failures << out;
        }
        QStringList kept;
        for (const DNSBackupEntry &entry : readBackup())
            kept << entry.service;
        QStringList lost;
        for (const QString &writer : writers) {
            for (int i = 0; i < saves; ++i) {
                if (!kept.contains(QString("%1 %2").arg(writer).arg(i)))
                    lost << QString("%1 %2").arg(writer).arg(i);
            }
        }
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join("\n")));
        QVERIFY2(lost.isEmpty(),
                 qPrintable(QString("%1 of %2 entries lost, such as %3")
                                .arg(lost.size())
                                .arg(2 * saves)
                                .arg(lost.value(0))));
    }

    // Another process holding the backup's lock: while it lives the save is refused and the
    // file left as it was; once it has gone (killed mid-save) the next save takes the lock over.
    void lockHeldByAnotherWriter_data()
    {
        QTest::addColumn<bool>("holderLives");
        QTest::newRow("holder lives") << true;
        QTest::newRow("holder killed") << false;
    }

    void lockHeldByAnotherWriter()
    {
        QFETCH(bool, holderLives);
        Mac m;
        saveBackup({service("Wi-Fi", {"192.168.1.1"})});
        const QByteArray before = fileBytes(backupPath());

        QProcess holder;
        holder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        holder.start(QCoreApplication::applicationFilePath(), {"--hold-backup-lock"});
        QVERIFY(holder.waitForReadyRead(10000));
        QCOMPARE(holder.readLine(), QByteArray("locked\n"));
        if (!holderLives) {
            holder.kill();
            QVERIFY(holder.waitForFinished(10000));
        }
        std::optional<QString> refused;
        try {
            saveBackup({service("Wi-Fi", {"192.168.1.1"}), service("Ethernet", {"10.0.0.53"})});
        } catch (const BackupError &e) {
            refused = e.description();
        }
        if (holderLives) {
            holder.kill();
            QVERIFY(holder.waitForFinished(10000));
            QVERIFY(refused);
            QVERIFY2(refused->contains("dns-backup.json.lock"), qPrintable(*refused));
            QCOMPARE(fileBytes(backupPath()), before);
        } else {
            QCOMPARE(refused, std::nullopt);
            QCOMPARE(readBackup().size(), 2);
        }
    }

    void backupOfAServiceAlreadyOnPihole()
    {
        Mac m;
        saveBackup({service("Wi-Fi", {"127.0.0.1", "1.1.1.1"})});
        QCOMPARE(readBackup(), (QList<DNSBackupEntry>{{"Wi-Fi", {}}}));
    }

    void backupThatCannotBeWritten()
    {
        Mac m;
        QVERIFY(QDir().mkpath(backupPath())); // a folder where the file should go
        try {
            saveBackup({service("Wi-Fi", {"192.168.1.1"})});
            QFAIL("no error");
        } catch (const BackupError &e) {
            QVERIFY(!e.description().isEmpty());
        }
    }

    void killedWhileSaving()
    {
        Mac m;
        saveBackup(bigVersion("10.0.0.1"));
        const QByteArray a = fileBytes(backupPath());
        saveBackup(bigVersion("10.0.0.2"));
        const QByteArray b = fileBytes(backupPath());
        QVERIFY(a != b);

        for (int i = 0; i < 8; ++i) {
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child.start(QCoreApplication::applicationFilePath(), {"--save-loop"});
            QVERIFY(child.waitForReadyRead(10000));
            QTest::qWait(5 + int(QRandomGenerator::global()->bounded(60)));
            ::kill(pid_t(child.processId()), SIGKILL);
            QVERIFY(child.waitForFinished(10000));
            QCOMPARE(child.exitStatus(), QProcess::CrashExit);
            const QByteArray now = fileBytes(backupPath());
            QVERIFY2(now == a || now == b,
                     qPrintable(QString("%1 bytes after kill %2").arg(now.size()).arg(i)));
        }
    }

    void restoreWithNothingToRestore()
    {
        Mac m;
        QCOMPARE(waitTask(restore()), std::optional(nothingToRestore));
        QVERIFY(m.prompts().isEmpty());
        QVERIFY(m.sets().isEmpty());
        QVERIFY(!QFile::exists(backupPath()));
    }

    void restoreWithoutBackup()
    {
        Mac m;
        m.change([](FakeMacState &s) {
            s.find("Wi-Fi")->servers = QStringList{"127.0.0.1", "1.1.1.1"};
            s.find("Bluetooth PAN")->servers =
                QStringList{"127.0.0.1"}; // disabled: not listed, not touched
        });
        QCOMPARE(waitTask(restore()), std::nullopt);
        QCOMPARE(m.sets(), (QList<QStringList>{{"-setdnsservers", "Wi-Fi", "Empty"}}));
        QVERIFY(m.state().find("Wi-Fi")->servers.isEmpty());
        QVERIFY(!QFile::exists(backupPath()));
    }

    void restoreLeavesTheFileAndOthersAlone()
    {
        Mac m;
        saveBackup({service("Wi-Fi", {"192.168.1.1"})});
        const QByteArray before = fileBytes(backupPath());
        m.change([](FakeMacState &s) {
            s.find("Wi-Fi")->servers = QStringList{"127.0.0.1"};
            s.find("Thunderbolt Bridge")->servers = QStringList{"127.0.0.1"};
        });
        QCOMPARE(waitTask(restore()), std::nullopt);
        QCOMPARE(m.sets(), (QList<QStringList>{{"-setdnsservers", "Wi-Fi", "192.168.1.1"}}));
        QCOMPARE(m.state().find("Thunderbolt Bridge")->servers, QStringList{"127.0.0.1"});
        QCOMPARE(fileBytes(backupPath()), before);
        QCOMPARE(m.seams.fake.calls(FakeMac::dscacheutil), QList<QStringList>{{"-flushcache"}});
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "--save-loop") == 0)
        return saveLoop();
    if (argc > 3 && qstrcmp(argv[1], "--save-own") == 0)
        return saveOwn(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toInt());
    if (argc > 1 && qstrcmp(argv[1], "--hold-backup-lock") == 0)
        return holdBackupLock();
    TestDnsChange test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_dnschange.moc"
