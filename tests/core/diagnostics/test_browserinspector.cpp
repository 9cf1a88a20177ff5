#include "TaskWait.h"
#include "TestFiles.h"
#include "TestMain.h"
#include "TestSeams.h"
#include "diagnostics/BrowserInspector.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSemaphore>
#include <QtTest>

#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using BrowserInspector::Reading;

namespace {

const QString chromeFile = QStringLiteral("Library/Application Support/Google/Chrome/Local State");
const QString edgeFile = QStringLiteral("Library/Application Support/Microsoft Edge/Local State");
const QString braveFile =
    QStringLiteral("Library/Application Support/BraveSoftware/Brave-Browser/Local State");
const QString profilesDir = QStringLiteral("Library/Application Support/Firefox/Profiles");

const QString chromeNotStarted = QStringLiteral(
    "Could not read the browser's settings file (it may not have been started yet).");
const QString badFormat = QStringLiteral("The settings file has an unexpected format.");
const QString chromeNotSet =
    QStringLiteral("Not set by you. The default only upgrades to secure DNS when the system DNS "
                   "server supports it, which Pi-hole does not.");
const QString chromeAutomatic =
    QStringLiteral("Secure DNS is on 'automatic': it is used only if the system DNS server "
                   "supports it, so Pi-hole stays in charge.");
const QString noProfile = QStringLiteral("Could not find a Firefox profile.");
const QString noPrefs = QStringLiteral("Could not read Firefox's prefs.js.");
const QString firefoxNotSet =
    QStringLiteral("Not set by you. Firefox enables secure DNS by default in some countries, "
                   "so check the setting.");
const QString firefoxDefault =
    QStringLiteral("network.trr.mode = 0 (Firefox default). Firefox may still turn secure DNS "
                   "on for some countries.");
const QString firefoxOff =
    QStringLiteral("Secure DNS is switched off (network.trr.mode = 5). Good.");

const QStringList allBundles{"com.apple.Safari", "com.google.Chrome", "com.microsoft.edgemac",
                             "com.brave.Browser", "org.mozilla.firefox"};

QByteArray trrLine(const char *value)
{
    return QByteArray("user_pref(\"network.trr.mode\", ") + value + ");\n";
}

// A prefs.js as Firefox writes it, with one chosen line among others.
QByteArray prefs(const QByteArray &line)
{
    return "// Mozilla User Preferences\n\n"
           "user_pref(\"browser.startup.homepage_override.mstone\", \"128.0\");\n" +
        line + "user_pref(\"privacy.donottrackheader.enabled\", true);\n";
}

void setModified(const QString &path, const QDateTime &when)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(when, QFileDevice::FileModificationTime));
}

BrowserInfo browser(QString id, QString name, QString bundle, std::optional<QString> url,
                    SecureDNSState state, QString detail, QStringList steps, bool installed = false)
{
    BrowserInfo b;
    b.id = std::move(id);
    b.name = std::move(name);
    b.bundleID = std::move(bundle);
    b.settingsURL = std::move(url);
    b.installed = installed;
    b.state = state;
    b.detail = std::move(detail);
    b.steps = std::move(steps);
    return b;
}

// What the scan gives when no browser is installed: every text fixed.
QList<BrowserInfo> nothingInstalled()
{
    const QString secondStep =
        "Find 'Use secure DNS' and switch it off (or pick your system's DNS provider).";
    const auto na = SecureDNSState::notApplicable;
    return {
        browser("safari", "Safari", "com.apple.Safari", std::nullopt, na,
                "Safari has no secure-DNS switch of its own. If iCloud Private Relay is on, Safari "
                "traffic bypasses Pi-hole.",
                {"Open System Settings, click your name, then iCloud.",
                 "Open Private Relay and make sure it is Off (or leave it on and accept that "
                 "Safari skips Pi-hole)."}),
        browser("chrome", "Google Chrome", "com.google.Chrome", "chrome://settings/security", na,
                "Not installed.",
                {"Open Settings, Privacy and security, then Security.", secondStep}),
        browser("edge", "Microsoft Edge", "com.microsoft.edgemac", "edge://settings/privacy", na,
                "Not installed.",
                {"Open Settings, Privacy, search, and services, then Security.", secondStep}),
        browser("brave", "Brave", "com.brave.Browser", "brave://settings/security", na,
                "Not installed.",
                {"Open Settings, Privacy and security, then Security.", secondStep}),
        browser("firefox", "Firefox", "org.mozilla.firefox", "about:preferences#privacy", na,
                "Not installed.",
                {"Open Settings, Privacy & Security, scroll to 'DNS over HTTPS'.",
                 "Choose 'Off' (or 'Default Protection' only if you accept that Firefox may skip "
                 "Pi-hole)."}),
    };
}

struct FileSnapshot {
    QByteArray bytes;
    QDateTime modified;
    bool operator==(const FileSnapshot &) const = default;
};

// Every entry below `dir` with its content and modification time (folders with an empty content).
QMap<QString, FileSnapshot> snapshot(const QString &dir)
{
    QMap<QString, FileSnapshot> map;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        FileSnapshot s{{}, info.lastModified()};
        if (info.isFile()) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                s.bytes = file.readAll();
        }
        map.insert(path, s);
    }
    return map;
}

// Opens the named pipe for writing once, after a while: a reader stuck waiting for a writer is
// let go, so that the fault shows as a failure instead of a hang.
class PipeRelease {
public:
    explicit PipeRelease(const QString &path)
        : m_path(QFile::encodeName(path))
        , m_thread([this] {
            if (m_done.tryAcquire(1, 3000))
                return;
            const int fd = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK);
            m_released = fd >= 0; // only a reader that has the pipe open lets this succeed
            if (fd >= 0)
                ::close(fd);
        })
    { }
    ~PipeRelease() { finish(); }
    PipeRelease(const PipeRelease &) = delete;
    PipeRelease &operator=(const PipeRelease &) = delete;

    // Ends the watch; true when a reader had to be let go.
    bool finish()
    {
        if (m_thread.joinable()) {
            m_done.release();
            m_thread.join();
        }
        return m_released;
    }

private:
    QByteArray m_path;
    QSemaphore m_done;
    bool m_released = false;
    std::thread m_thread;
};

} // namespace

Q_DECLARE_METATYPE(Reading)

class TestBrowserInspector : public QObject {
    Q_OBJECT
private slots:
    void chromiumState_data()
    {
        QTest::addColumn<bool>("present");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<SecureDNSState>("state");
        QTest::addColumn<QString>("detail");

        using S = SecureDNSState;
        const QByteArray other =
            "\"browser\":{\"enabled_labs_experiments\":[]},\"profile\":{\"info_cache\":{}}";
        const auto doh = [&](const QByteArray &inner) {
            return "{" + other + ",\"dns_over_https\":" + inner + "}";
        };

        QTest::newRow("missing file")
            << false << QByteArray() << S::notReadable << chromeNotStarted;
        QTest::newRow("empty file") << true << QByteArray() << S::notReadable << badFormat;
        QTest::newRow("not JSON") << true << QByteArray("not json {") << S::notReadable
                                  << badFormat;
        QTest::newRow("cut off") << true << doh("{\"mode\":\"secure\"") << S::notReadable
                                 << badFormat;
        QTest::newRow("array at the top")
            << true << QByteArray("[{\"dns_over_https\":{\"mode\":\"secure\"}}]") << S::notReadable
            << badFormat;
        QTest::newRow("never touched")
            << true << "{" + other + "}" << S::unknownDefault << chromeNotSet;
        QTest::newRow("not an object")
            << true << doh("\"secure\"") << S::unknownDefault << chromeNotSet;
        QTest::newRow("no mode") << true << doh("{\"templates\":\"https://dns.example/dns-query\"}")
                                 << S::unknownDefault << chromeNotSet;
        QTest::newRow("mode not a string")
            << true << doh("{\"mode\":2}") << S::unknownDefault << chromeNotSet;
        QTest::newRow("off") << true << doh("{\"mode\":\"off\"}") << S::off
                             << "Secure DNS is off. Good.";
        QTest::newRow("automatic is off")
            << true << doh("{\"mode\":\"automatic\"}") << S::off << chromeAutomatic;
        QTest::newRow("unknown mode")
            << true << doh("{\"mode\":\"something-new\"}") << S::off << chromeAutomatic;
        QTest::newRow("secure with template")
            << true
            << doh("{\"mode\":\"secure\",\"templates\":\"https://dns.example/dns-query{?dns}\"}")
            << S::on
            << "Secure DNS is ON (https://dns.example/dns-query{?dns}). This bypasses Pi-hole.";
        QTest::newRow("secure with two templates")
            << true
            << doh("{\"mode\":\"secure\",\"templates\":\"https://a.example/q "
                   "https://b.example/q\"}")
            << S::on
            << "Secure DNS is ON (https://a.example/q https://b.example/q). This bypasses Pi-hole.";
        QTest::newRow("secure without templates") << true << doh("{\"mode\":\"secure\"}") << S::on
                                                  << "Secure DNS is ON. This bypasses Pi-hole.";
        QTest::newRow("secure, empty templates")
            << true << doh("{\"mode\":\"secure\",\"templates\":\"\"}") << S::on
            << "Secure DNS is ON. This bypasses Pi-hole.";
        QTest::newRow("secure, templates not text")
            << true << doh("{\"mode\":\"secure\",\"templates\":[\"x\"]}") << S::on
            << "Secure DNS is ON. This bypasses Pi-hole.";
    }

    void chromiumState()
    {
        QFETCH(bool, present);
        QFETCH(QByteArray, content);
        QFETCH(SecureDNSState, state);
        QFETCH(QString, detail);

        QTemporaryDir dir;
        const QString path = dir.filePath("Local State");
        if (present)
            writeFile(path, content);
        QCOMPARE(BrowserInspector::chromiumState(path), (Reading{state, detail}));
    }

    void chromiumStateFolderInPlaceOfFile()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("Local State"));
        QCOMPARE(BrowserInspector::chromiumState(dir.filePath("Local State")),
                 (Reading{SecureDNSState::notReadable, chromeNotStarted}));
    }

    void firefoxState_data()
    {
        // One entry per profile folder below Profiles: its name, its prefs.js (absent: none) and
        // that file's age in seconds.
        QTest::addColumn<bool>("profilesFolder");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QList<std::optional<QByteArray>>>("files");
        QTest::addColumn<QList<int>>("ages");
        QTest::addColumn<SecureDNSState>("state");
        QTest::addColumn<QString>("detail");

        using S = SecureDNSState;
        using Files = QList<std::optional<QByteArray>>;
        const QStringList one{"abcd1234.default-release"};
        const auto single = [&](const char *row, const QByteArray &line, S state,
                                const QString &detail) {
            QTest::newRow(row) << true << one << Files{prefs(line)} << QList<int>{60} << state
                               << detail;
        };

        QTest::newRow("never started: no profile folder")
            << false << QStringList{} << Files{} << QList<int>{} << S::notReadable << noProfile;
        QTest::newRow("empty profile folder")
            << true << QStringList{} << Files{} << QList<int>{} << S::notReadable << noPrefs;
        QTest::newRow("profile without prefs.js")
            << true << one << Files{std::nullopt} << QList<int>{60} << S::notReadable << noPrefs;
        QTest::newRow("prefs.js not UTF-8")
            << true << one << Files{QByteArray("user_pref(\"a\", \"\xff\xfe\");\n")}
            << QList<int>{60} << S::notReadable << noPrefs;

        single("2 is on", trrLine("2"), S::on,
               "Secure DNS is ON (network.trr.mode = 2). This bypasses Pi-hole.");
        single("3 is on", trrLine("3"), S::on,
               "Secure DNS is ON (network.trr.mode = 3). This bypasses Pi-hole.");
        single("5 is off", trrLine("5"), S::off, firefoxOff);
        single("0 is the default", trrLine("0"), S::unknownDefault, firefoxDefault);
        single("1 has no clear meaning", trrLine("1"), S::unknownDefault, "network.trr.mode = 1.");
        single("not an integer", trrLine("\"x\""), S::unknownDefault, "network.trr.mode = \"x\".");
        single("empty value", "user_pref(\"network.trr.mode\", );\n", S::unknownDefault,
               "network.trr.mode = .");
        single("too large for any integer", trrLine("99999999999999999999"), S::unknownDefault,
               "network.trr.mode = 99999999999999999999.");
        single("CRLF line ends", "user_pref(\"network.trr.mode\", 5);\r\n", S::off, firefoxOff);
        single("tabs and spaces around", "user_pref(\"network.trr.mode\",\t 2 ) ;\n", S::on,
               "Secure DNS is ON (network.trr.mode = 2). This bypasses Pi-hole.");
        single("first line wins", trrLine("5") + trrLine("2"), S::off, firefoxOff);
        single("a line commented out is no setting", "// " + trrLine("2"), S::unknownDefault,
               firefoxNotSet);
        single("shell-style comment", "# " + trrLine("2"), S::unknownDefault, firefoxNotSet);
        single("the setting after a commented-out one", "//" + trrLine("2") + trrLine("5"), S::off,
               firefoxOff);
        single("block comment over lines", "/* old:\n" + trrLine("2") + "*/ " + trrLine("5"),
               S::off, firefoxOff);
        single("a block comment keeps lines apart",
               "user_pref(\"network.trr.mode\", 5); /* note\n*/ user_pref(\"other\", 9);\n", S::off,
               firefoxOff);
        single("comment after the value", "user_pref(\"network.trr.mode\", 5); // was 2, then 3\n",
               S::off, firefoxOff);
        single("comment inside the call", "user_pref(\"network.trr.mode\", /* 2, */ 3);\n", S::on,
               "Secure DNS is ON (network.trr.mode = 3). This bypasses Pi-hole.");
        single("comment marks inside strings are text",
               "user_pref(\"a\", \"/*\");\nuser_pref('b', 'say \\'/*\\'');\nuser_pref(\"c\", "
               "\"https://dns.example/#x\");\n" +
                   trrLine("2"),
               S::on, "Secure DNS is ON (network.trr.mode = 2). This bypasses Pi-hole.");
        single("unfinished block comment hides the rest", "/* " + trrLine("2"), S::unknownDefault,
               firefoxNotSet);
        single("no such line",
               "user_pref(\"doh-rollout.mode\", 2);\nuser_pref(\"network.trr.mode_x\", 2);\n",
               S::unknownDefault, firefoxNotSet);

        const QStringList two{"a1.default", "b2.default-release"};
        QTest::newRow("newer file without the line decides")
            << true << two << Files{prefs(trrLine("2")), prefs({})} << QList<int>{7200, 60}
            << S::unknownDefault << firefoxNotSet;
        QTest::newRow("newer file with the line decides")
            << true << two << Files{prefs(trrLine("2")), prefs({})} << QList<int>{60, 7200} << S::on
            << "Secure DNS is ON (network.trr.mode = 2). This bypasses Pi-hole.";
        QTest::newRow("newer profile without prefs.js is passed over")
            << true << two << Files{prefs(trrLine("5")), std::nullopt} << QList<int>{7200, 0}
            << S::off << firefoxOff;
        QTest::newRow("equal dates: the first listed wins")
            << true << two << Files{prefs(trrLine("5")), prefs(trrLine("3"))}
            << QList<int>{600, 600} << S::off << firefoxOff;
    }

    void firefoxState()
    {
        QFETCH(bool, profilesFolder);
        QFETCH(QStringList, names);
        QFETCH(QList<std::optional<QByteArray>>, files);
        QFETCH(QList<int>, ages);
        QFETCH(SecureDNSState, state);
        QFETCH(QString, detail);

        QTemporaryDir home;
        const QString profiles = home.filePath(profilesDir);
        if (profilesFolder)
            QVERIFY(QDir().mkpath(profiles));
        const QDateTime now = QDateTime::currentDateTime();
        for (qsizetype i = 0; i < names.size(); ++i) {
            const QString folder = profiles + '/' + names[i];
            QVERIFY(QDir().mkpath(folder));
            if (files[i]) {
                writeFile(folder + "/prefs.js", *files[i]);
                setModified(folder + "/prefs.js", now.addSecs(-ages[i]));
            }
        }
        QCOMPARE(BrowserInspector::firefoxState(home.path()), (Reading{state, detail}));
    }

    void settingsFileThatIsNoPlainFile_data()
    {
        QTest::addColumn<bool>("firefox");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<Reading>("expected");
        const Reading chromeUnread{SecureDNSState::notReadable, chromeNotStarted};
        const Reading firefoxUnread{SecureDNSState::notReadable, noPrefs};
        QTest::newRow("Local State a named pipe") << false << "pipe" << chromeUnread;
        QTest::newRow("prefs.js a named pipe") << true << "pipe" << firefoxUnread;
        QTest::newRow("Local State too large") << false << "too large" << chromeUnread;
        QTest::newRow("prefs.js too large") << true << "too large" << firefoxUnread;
        QTest::newRow("Local State at the limit is read")
            << false << "at the limit" << Reading{SecureDNSState::notReadable, badFormat};
    }

    void settingsFileThatIsNoPlainFile()
    {
        QFETCH(bool, firefox);
        QFETCH(QString, kind);
        QFETCH(Reading, expected);
        QTemporaryDir home;
        const QString path =
            home.filePath(firefox ? profilesDir + "/x.default-release/prefs.js" : chromeFile);
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        std::optional<PipeRelease> release;
        if (kind == "pipe") {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
            release.emplace(path);
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.resize(BrowserInspector::settingsFileLimit + (kind == "too large")));
        }
        const Reading got = firefox ? BrowserInspector::firefoxState(home.path())
                                    : BrowserInspector::chromiumState(path);
        QCOMPARE(got, expected);
        QVERIFY2(!release || !release->finish(), "the reading waited for a writer of the pipe");
    }

    void firefoxStateProfilesIsAFile()
    {
        QTemporaryDir home;
        writeFile(home.filePath(profilesDir), "not a folder");
        QCOMPARE(BrowserInspector::firefoxState(home.path()),
                 (Reading{SecureDNSState::notReadable, noProfile}));
    }

    void scan_data()
    {
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QList<BrowserInfo>>("expected");

        QTest::newRow("none installed") << QStringList{} << nothingInstalled();

        QList<BrowserInfo> onlySafari = nothingInstalled();
        onlySafari[0].installed = true;
        QTest::newRow("Safari installed, still not applicable")
            << QStringList{"com.apple.Safari"} << onlySafari;

        // All installed, with the files the test writes: Chrome secure, Edge never started,
        // Brave automatic, Firefox off. The steps do not change.
        QList<BrowserInfo> all = nothingInstalled();
        for (BrowserInfo &b : all)
            b.installed = true;
        all[1].state = SecureDNSState::on;
        all[1].detail = "Secure DNS is ON (https://dns.example/dns-query). This bypasses Pi-hole.";
        all[2].state = SecureDNSState::notReadable;
        all[2].detail = chromeNotStarted;
        all[3].state = SecureDNSState::off;
        all[3].detail = chromeAutomatic;
        all[4].state = SecureDNSState::off;
        all[4].detail = firefoxOff;
        QTest::newRow("all installed") << allBundles << all;

        // Each browser reads its own folder: only Brave is installed, and Chrome's file would say "on".
        QList<BrowserInfo> onlyBrave = nothingInstalled();
        onlyBrave[3] = all[3];
        QTest::newRow("only Brave installed") << QStringList{"com.brave.Browser"} << onlyBrave;
    }

    void scan()
    {
        QFETCH(QStringList, installed);
        QFETCH(QList<BrowserInfo>, expected);

        TestSeams seams;
        for (const QString &id : installed)
            seams.workspace->installed.insert(id);
        const QString home = seams.homePath();
        writeFile(home + '/' + chromeFile,
                  "{\"dns_over_https\":{\"mode\":\"secure\",\"templates\":\"https://dns.example/"
                  "dns-query\"}}");
        writeFile(home + '/' + braveFile, "{\"dns_over_https\":{\"mode\":\"automatic\"}}");
        writeFile(home + '/' + profilesDir + "/x.default-release/prefs.js", prefs(trrLine("5")));

        const QList<BrowserInfo> got = BrowserInspector::scan(home);
        QCOMPARE(got.size(), expected.size());
        for (qsizetype i = 0; i < got.size(); ++i) {
            QCOMPARE(got[i].id, expected[i].id);
            QCOMPARE(got[i].name, expected[i].name);
            QCOMPARE(got[i].bundleID, expected[i].bundleID);
            QCOMPARE(got[i].settingsURL, expected[i].settingsURL);
            QCOMPARE(got[i].installed, expected[i].installed);
            QCOMPARE(got[i].state, expected[i].state);
            QCOMPARE(got[i].detail, expected[i].detail);
            QCOMPARE(got[i].steps, expected[i].steps);
        }
    }

    void scanTakesTheHomeFolder()
    {
        TestSeams seams;
        seams.workspace->installed.insert("com.google.Chrome");
        writeFile(seams.homePath() + '/' + chromeFile, "{\"dns_over_https\":{\"mode\":\"off\"}}");
        const QByteArray previous = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(seams.homePath()));
        const QList<BrowserInfo> got = BrowserInspector::scan();
        qputenv("HOME", previous);
        QCOMPARE(got[1].detail, "Secure DNS is off. Good.");
    }

    void scanLeavesTheFilesAlone()
    {
        TestSeams seams;
        for (const QString &id : allBundles)
            seams.workspace->installed.insert(id);
        const QString home = seams.homePath();
        writeFile(home + '/' + chromeFile, "{\"dns_over_https\":{\"mode\":\"secure\"}}");
        writeFile(home + '/' + edgeFile, "not json");
        writeFile(home + '/' + braveFile, "{\"browser\":{}}");
        writeFile(home + '/' + profilesDir + "/a.default/prefs.js", prefs(trrLine("2")));
        writeFile(home + '/' + profilesDir + "/b.default-release/prefs.js",
                  prefs("user_pref(\"network.trr.mode\", 5);\r\n"));
        const QDateTime past = QDateTime::currentDateTime().addDays(-3);
        QDirIterator it(home, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            setModified(it.next(), past);

        const auto before = snapshot(home);
        QVERIFY(before.size() > 5);
        BrowserInspector::scan(home);
        BrowserInspector::scan(home);
        QVERIFY(snapshot(home) == before);
    }

    void openSettings_data()
    {
        QTest::addColumn<int>("index"); // in the scan's list
        QTest::addColumn<QStringList>("arguments");

        QTest::newRow("Safari")
            << 0
            << QStringList{"x-apple.systempreferences:com.apple.systempreferences.AppleIDSettings"};
        QTest::newRow("Chrome") << 1
                                << QStringList{"-b", "com.google.Chrome",
                                               "chrome://settings/security"};
        QTest::newRow("Edge") << 2
                              << QStringList{"-b", "com.microsoft.edgemac",
                                             "edge://settings/privacy"};
        QTest::newRow("Brave") << 3
                               << QStringList{"-b", "com.brave.Browser",
                                              "brave://settings/security"};
        QTest::newRow("Firefox") << 4
                                 << QStringList{"-b", "org.mozilla.firefox",
                                                "about:preferences#privacy"};
    }

    void openSettings()
    {
        QFETCH(int, index);
        QFETCH(QStringList, arguments);

        TestSeams seams;
        seams.fake.addTool("/usr/bin/open");
        const BrowserInfo b = BrowserInspector::scan(seams.homePath()).at(index);
        waitTask(BrowserInspector::openSettings(b));
        QCOMPARE(seams.fake.calls("/usr/bin/open"), QList<QStringList>{arguments});
        QVERIFY(seams.workspace->opened.isEmpty());
    }

    void openSettingsUnknownBrowserDoesNothing()
    {
        TestSeams seams;
        seams.fake.addTool("/usr/bin/open");
        BrowserInfo b = BrowserInspector::scan(seams.homePath()).at(0);
        b.id = "other";
        waitTask(BrowserInspector::openSettings(b));
        QVERIFY(seams.fake.calls("/usr/bin/open").isEmpty());
    }

    void openSettingsFailureIsSilent_data()
    {
        QTest::addColumn<bool>("toolPresent");
        QTest::newRow("open fails") << true;
        QTest::newRow("no open tool") << false;
    }

    void openSettingsFailureIsSilent()
    {
        QFETCH(bool, toolPresent);
        TestSeams seams;
        if (toolPresent)
            seams.fake.addTool("/usr/bin/open",
                               FakeAnswer{{}, "LSOpenURLsWithRole() failed with error -10814.", 1});
        waitTask(BrowserInspector::openSettings(BrowserInspector::scan(seams.homePath()).at(1)));
        QCOMPARE(seams.fake.calls("/usr/bin/open").size(), toolPresent ? 1 : 0);
    }
};

HARBORLY_TEST_MAIN(QCoreApplication, TestBrowserInspector)
#include "test_browserinspector.moc"
