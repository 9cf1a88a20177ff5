#include "ExpectedRun.h"
#include "TestFiles.h"
#include "TestMain.h"
#include "TestSeams.h"
#include "api/ReleaseService.h"
#include "container/ColimaManager.h"
#include "container/PiholeController.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

const QString docker = "/usr/local/bin/docker";

// The support folder under a temporary XDG_DATA_HOME, so nothing touches the real home.
class SupportFolder {
public:
    SupportFolder()
        : m_saved(qgetenv("XDG_DATA_HOME"))
        , m_wasSet(qEnvironmentVariableIsSet("XDG_DATA_HOME"))
    {
        qputenv("XDG_DATA_HOME", m_data.path().toLocal8Bit());
    }
    ~SupportFolder()
    {
        if (m_wasSet)
            qputenv("XDG_DATA_HOME", m_saved);
        else
            qunsetenv("XDG_DATA_HOME");
    }
    QString data() const { return m_data.path(); }
    QString path() const { return m_data.path() + "/Harborly"; }
    QString file(const QString &name) const { return path() + "/" + name; }
    QStringList entries() const
    {
        return QDir(path()).entryList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }

private:
    QTemporaryDir m_data;
    QByteArray m_saved;
    bool m_wasSet;
};

// Puts a fixed time zone into the facts seam.
void setTimeZone(const QString &zone)
{
    Seams s = Seams::current();
    s.facts = std::make_shared<FixedFacts>(QVersionNumber(14, 5), true, zone);
    Seams::install(s);
}

class Umask {
public:
    explicit Umask(mode_t mask)
        : m_old(::umask(mask))
    { }
    ~Umask() { ::umask(m_old); }

private:
    mode_t m_old;
};

int modeOf(const QString &path)
{
    struct stat st { };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

void writeFile(const QString &path, const QByteArray &data, int mode)
{
    ::writeFile(path, data);
    QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0);
}

const QString expectedCompose =
    QStringLiteral("# Written by Harborly. Pinned version; ports are bound to this Mac only.\n"
                   "name: harborly\n"
                   "services:\n"
                   "  pihole:\n"
                   "    container_name: pihole\n"
                   "    image: pihole/pihole:2026.09.0\n"
                   "    restart: unless-stopped\n"
                   "    ports:\n"
                   "      - \"127.0.0.1:53:53/tcp\"\n"
                   "      - \"127.0.0.1:53:53/udp\"\n"
                   "      - \"127.0.0.1:80:80/tcp\"\n"
                   "    environment:\n"
                   "      TZ: \"UTC\"\n"
                   "      FTLCONF_dns_upstreams: \"1.1.1.1\"\n"
                   "      FTLCONF_dns_listeningMode: \"ALL\"\n"
                   "      FTLCONF_misc_etc_dnsmasq_d: \"true\"\n"
                   "    env_file:\n"
                   "      - pihole.env\n"
                   "    volumes:\n"
                   "      - pihole_etc:/etc/pihole\n"
                   "      - pihole_dnsmasq:/etc/dnsmasq.d\n"
                   "volumes:\n"
                   "  pihole_etc:\n"
                   "    name: pihole_etc\n"
                   "  pihole_dnsmasq:\n"
                   "    name: pihole_dnsmasq\n");

// What one rendering of the container says, read back from the text or the arguments.
struct Rendered {
    QString name, image, restart, envFile;
    QStringList ports, environment, volumes; // as given; environment as NAME=value
    QStringList namedVolumes; // the compose file's top-level names
};

QString unquoted(const QString &text)
{
    return text.startsWith('"') && text.endsWith('"') && text.size() >= 2 ? text.mid(1).chopped(1)
                                                                          : text;
}

// Reads our own compose layout: keys at four spaces, list items and environment at six.
Rendered fromCompose(const QString &text, const QString &folder)
{
    Rendered r;
    QString top, section;
    for (const QString &line : text.split('\n', Qt::SkipEmptyParts)) {
        const qsizetype indent = line.size() - line.trimmed().size();
        const QString t = line.trimmed();
        const qsizetype colon = t.indexOf(": ");
        if (indent == 0) {
            top = t;
        } else if (indent == 4 && top == "volumes:" && t.startsWith("name: ")) {
            r.namedVolumes << t.mid(6);
        } else if (indent == 4 && t.endsWith(':')) {
            section = t.chopped(1);
        } else if (indent == 4 && colon > 0) {
            const QString key = t.left(colon), value = t.mid(colon + 2);
            if (key == "container_name")
                r.name = value;
            else if (key == "image")
                r.image = value;
            else if (key == "restart")
                r.restart = value;
        } else if (indent == 6 && t.startsWith("- ")) {
            const QString item = unquoted(t.mid(2));
            if (section == "ports")
                r.ports << item;
            else if (section == "volumes")
                r.volumes << item;
            else if (section == "env_file")
                r.envFile = QDir(folder).filePath(item);
        } else if (indent == 6 && section == "environment" && colon > 0) {
            r.environment << t.left(colon) + "=" + unquoted(t.mid(colon + 2));
        }
    }
    return r;
}

Rendered fromRun(const QStringList &args)
{
    Rendered r;
    if (args.value(0) != "run" || args.value(1) != "-d")
        return r;
    for (qsizetype i = 2; i + 1 < args.size(); i += 2) {
        const QString &option = args[i], &value = args[i + 1];
        if (option == "--name")
            r.name = value;
        else if (option == "--restart")
            r.restart = value;
        else if (option == "-p")
            r.ports << value;
        else if (option == "-e")
            r.environment << value;
        else if (option == "--env-file")
            r.envFile = value;
        else if (option == "-v")
            r.volumes << value;
        else
            return {}; // an option nobody expects
    }
    r.image = args.size() % 2 == 1 ? args.last() : QString();
    return r;
}

const QString badPasswordText = "The admin password may only hold letters, digits and - _ . @ +";
const QString emptyPasswordText = "The admin password must not be empty.";
const QString badTagText = "The Pi-hole version must be a release number: year.month.number";

} // namespace

class TestPiholeDefinition : public QObject {
    Q_OBJECT
private slots:
    void composeTextLineForLine()
    {
        const QString text = PiholeController::composeText("2026.09.0", 80, "UTC");
        QVERIFY(text.endsWith('\n'));
        const QStringList lines = text.split('\n');
        const QStringList wanted = expectedCompose.split('\n');
        QCOMPARE(lines.size(), 27); // 26 lines and the empty rest after the last line feed
        for (qsizetype i = 0; i < wanted.size(); ++i)
            QCOMPARE(lines.value(i), wanted[i]);
    }

    void composeTextFillsIn()
    {
        const QStringList lines =
            PiholeController::composeText("2025.11.1", 8085, "America/Argentina/Buenos_Aires")
                .split('\n');
        QCOMPARE(lines[5], QStringLiteral("    image: pihole/pihole:2025.11.1"));
        QCOMPARE(lines[10], QStringLiteral("      - \"127.0.0.1:8085:80/tcp\""));
        QCOMPARE(lines[12], QStringLiteral("      TZ: \"America/Argentina/Buenos_Aires\""));
    }

    void safeTimeZone_data()
    {
        QTest::addColumn<QString>("zone");
        QTest::addColumn<QString>("safe");

        const QStringList kept{"Europe/Berlin",
                               "America/Argentina/Buenos_Aires",
                               "Etc/GMT+3",
                               "Etc/GMT-14",
                               "America/Port-au-Prince",
                               "UTC",
                               "Europe/Zürich",
                               "Zone/٣٤",
                               QString::fromUcs4(U"Zone/\U0001D400")}; // a letter beyond 16 bits
        for (const QString &zone : kept)
            QTest::addRow("kept: %s", qPrintable(zone)) << zone << zone;

        const QList<std::pair<const char *, QString>> refused{
            {"empty", ""},
            {"blank", "Europe/ Berlin"},
            {"double quote", "Europe/Berlin\""},
            {"single quote", "Europe/Ber'lin"},
            {"line feed", "Etc/GMT+3\n"},
            {"tab", "Etc\tGMT"},
            {"dollar", "$TZ"},
            {"backslash", "Europe\\Berlin"},
            {"colon", ":Europe/Berlin"},
            {"dot", "Europe/Berlin.old"},
            {"unpaired surrogate", QString(QChar(0xD835))},
        };
        for (const auto &[name, zone] : refused)
            QTest::addRow("UTC for %s", name) << zone << "UTC";
    }

    void safeTimeZone()
    {
        QFETCH(QString, zone);
        QFETCH(QString, safe);
        TestSeams seams;
        setTimeZone(zone);
        QCOMPARE(PiholeController::safeTimeZone(), safe);
    }

    void envFile_data()
    {
        QTest::addColumn<QString>("older"); // what "pihole.env" was before
        QTest::addColumn<int>("umask");

        QTest::newRow("none") << "none" << 022;
        QTest::newRow("wider file") << "0644" << 022;
        QTest::newRow("wider file, no umask") << "0644" << 0;
        QTest::newRow("read-only file") << "0400" << 022;
        QTest::newRow("creation mask takes everything") << "none" << 0777;
        QTest::newRow("link to a file elsewhere") << "link" << 022;
    }

    void envFile()
    {
        QFETCH(QString, older);
        QFETCH(int, umask);
        TestSeams seams;
        SupportFolder support;
        QTemporaryDir elsewhere;
        const QString outside = elsewhere.filePath("other.env");
        const QString env = support.file("pihole.env");
        QVERIFY(QDir().mkpath(support.path()));
        if (older == "link") {
            writeFile(outside, "OTHER=1\n", 0644);
            QVERIFY(QFile::link(outside, env));
        } else if (older != "none") {
            writeFile(env, "FTLCONF_webserver_api_password=old\nMORE=1\n", older.toInt(nullptr, 8));
        }

        const QString password = "Xy7-harbor_pw.test@+9";
        {
            Umask mask(mode_t(umask & 0777));
            const auto error = PiholeController::writeFiles("2026.09.0", 8080, password);
            QVERIFY2(!error, error ? qPrintable(error->description) : "");
        }

        const QFileInfo info(env);
        QVERIFY(!info.isSymLink());
        QVERIFY(info.isFile());
        QCOMPARE(modeOf(env), 0600);
        QCOMPARE(contents(env), ("FTLCONF_webserver_api_password=" + password + "\n").toUtf8());
        QCOMPARE(support.entries(), (QStringList{"docker-compose.yml", "pihole.env"}));
        // Its mode is the creation mask's business; without a reader bit only root could check it.
        QVERIFY(::chmod(QFile::encodeName(support.file("docker-compose.yml")).constData(), 0644) ==
                0);
        const QByteArray compose = contents(support.file("docker-compose.yml"));
        QCOMPARE(compose,
                 PiholeController::composeText("2026.09.0", 8080, "Europe/Berlin").toUtf8());
        QVERIFY(!compose.contains(password.toUtf8()));
        if (older == "link")
            QCOMPARE(contents(outside), QByteArray("OTHER=1\n"));
    }

    void composeReplacedByRename()
    {
        TestSeams seams;
        SupportFolder support;
        QVERIFY(QDir().mkpath(support.path()));
        const QString compose = support.file("docker-compose.yml");
        writeFile(compose, "old\n", 0644);
        // A second name for the old file keeps the old text only if the new one was moved into place.
        const QString second = support.data() + "/old-compose";
        QVERIFY(::link(QFile::encodeName(compose).constData(),
                       QFile::encodeName(second).constData()) == 0);

        QVERIFY(!PiholeController::writeFiles("2026.09.0", 8081, "password1"));
        QCOMPARE(contents(second), QByteArray("old\n"));
        QCOMPARE(contents(compose),
                 PiholeController::composeText("2026.09.0", 8081, "Europe/Berlin").toUtf8());
        QCOMPARE(support.entries(), (QStringList{"docker-compose.yml", "pihole.env"}));
    }

    // A write that the file system cuts short (a full disk) fails and leaves the old file.
    void composeCutShort()
    {
        TestSeams seams;
        SupportFolder support;
        QVERIFY(QDir().mkpath(support.path()));
        const QString compose = support.file("docker-compose.yml");
        writeFile(compose, "old\n", 0644);

        rlimit before{};
        QVERIFY(getrlimit(RLIMIT_FSIZE, &before) == 0);
        const auto handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = before;
        small.rlim_cur = 64; // far below the compose text, above the password file
        QVERIFY(setrlimit(RLIMIT_FSIZE, &small) == 0);
        const auto error = PiholeController::writeFiles("2026.09.0", 8080, "password1");
        QVERIFY(setrlimit(RLIMIT_FSIZE, &before) == 0);
        std::signal(SIGXFSZ, handler);

        QVERIFY(error);
        QVERIFY(error->domain != QStringLiteral("Harborly"));
        QCOMPARE(contents(compose), QByteArray("old\n"));
        QCOMPARE(support.entries(), QStringList{"docker-compose.yml"});
    }

    void writeFailures_data()
    {
        QTest::addColumn<QString>(
            "inTheWay"); // "folder": the support folder is a file; else a name made a folder
        QTest::addColumn<bool>("passwordFile"); // the failure is the password file's
        QTest::addColumn<QStringList>("after"); // what the support folder holds afterwards

        // Files in the way rather than permissions, which root ignores.
        QTest::newRow("support folder is a file") << "folder" << false << QStringList{};
        QTest::newRow("compose name taken by a folder")
            << "docker-compose.yml" << false << QStringList{"docker-compose.yml"};
        QTest::newRow("password file name taken by a folder")
            << "pihole.env" << true << QStringList{"docker-compose.yml", "pihole.env"};
    }

    void writeFailures()
    {
        QFETCH(QString, inTheWay);
        QFETCH(bool, passwordFile);
        QFETCH(QStringList, after);
        TestSeams seams;
        SupportFolder support;
        if (inTheWay == "folder") {
            writeFile(support.path(), "", 0644);
        } else {
            // Not empty, so that removing it fails as well.
            QVERIFY(QDir().mkpath(support.file(inTheWay) + "/inside"));
        }

        const auto error = PiholeController::writeFiles("2026.09.0", 8080, "password1");
        QVERIFY(error);
        if (passwordFile) {
            QCOMPARE(error->domain, QStringLiteral("Harborly"));
            QCOMPARE(error->code, 1);
            QCOMPARE(error->description, QStringLiteral("Could not write the password file."));
            QCOMPARE(contents(support.file("docker-compose.yml")),
                     PiholeController::composeText("2026.09.0", 8080, "Europe/Berlin").toUtf8());
        } else {
            // The platform's own error, not the password file's.
            QVERIFY(error->domain != QStringLiteral("Harborly"));
            QVERIFY(!error->description.isEmpty());
        }
        if (inTheWay == "folder")
            QVERIFY(QFileInfo(support.path()).isFile());
        else
            QCOMPARE(support.entries(), after); // no temporary file left behind
        QVERIFY(!QFileInfo(support.file("pihole.env")).isFile());
    }

    void tagPattern_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<bool>("fits");
        for (const char *tag : {"2026.09.0", "2025.11.10", "1999.01.123"})
            QTest::addRow("fits: %s", tag) << tag << true;
        const QList<std::pair<const char *, QString>> refused{
            {"empty", ""},
            {"latest", "latest"},
            {"one-digit month", "2026.9.0"},
            {"two-digit year", "26.09.0"},
            {"five-digit year", "20260.09.0"},
            {"three-digit month", "2026.091.0"},
            {"no serial", "2026.09"},
            {"empty serial", "2026.09."},
            {"other separator", "2026x09.0"},
            {"leading v", "v2026.09.0"},
            {"suffix", "2026.09.0-rc1"},
            {"trailing line feed", "2026.09.0\n"},
            {"line feed, then a compose line", "2026.09.0\n    privileged: true"},
            {"trailing blank", "2026.09.0 "},
            {"leading blank", " 2026.09.0"},
            {"full-width digits", QStringLiteral("\uff12\uff10\uff12\uff16.09.0")},
            {"Arabic-Indic digits", QStringLiteral("\u0662\u0660\u0662\u0666.09.0")},
        };
        for (const auto &[name, tag] : refused)
            QTest::addRow("refused: %s", name) << tag << false;
    }

    void tagPattern()
    {
        QFETCH(QString, tag);
        QTEST(ReleaseService::isReleaseTag(tag), "fits");
    }

    void refusedBeforeWriting_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("description");

        const QList<std::pair<const char *, QString>> passwords{
            {"line feed", "password1\nFTLCONF_webserver_port=1"},
            {"carriage return", "password1\r"},
            {"blank", "pass word1"},
            {"dollar", "pa$HOMEword"},
            {"hash after blank", "password #1"},
            {"hash", "pass#word1"},
            {"double quote", "\"password1\""},
            {"single quote", "'password1'"},
            {"backslash", "pass\\word1"},
            {"non-ASCII letter", "pässword1"},
            {"NUL", QString("pass") + QChar(0) + "word1"},
        };
        for (const auto &[name, password] : passwords)
            QTest::addRow("password: %s", name) << "2026.09.0" << password << 2 << badPasswordText;
        QTest::newRow("empty password") << "2026.09.0"
                                        << "" << 2 << emptyPasswordText;

        for (const char *tag : {"", "latest", "2026.09.0\n    privileged: true", "2026.9.0"})
            QTest::addRow("tag: \"%s\"", tag) << tag << "password1" << 3 << badTagText;
        QTest::newRow("bad tag decides before an empty password") << "latest"
                                                                  << "" << 3 << badTagText;
    }

    void refusedBeforeWriting()
    {
        QFETCH(QString, tag);
        QFETCH(QString, password);
        TestSeams seams;
        SupportFolder support;
        QVERIFY(QDir().mkpath(support.path()));
        writeFile(support.file("docker-compose.yml"), "old compose\n", 0644);
        writeFile(support.file("pihole.env"), "FTLCONF_webserver_api_password=old\n", 0600);

        const auto error = PiholeController::writeFiles(tag, 8080, password);
        QVERIFY(error);
        QCOMPARE(error->domain, QStringLiteral("Harborly"));
        QTEST(error->code, "code");
        QTEST(error->description, "description");
        // Nothing was touched.
        QCOMPARE(support.entries(), (QStringList{"docker-compose.yml", "pihole.env"}));
        QCOMPARE(contents(support.file("docker-compose.yml")), QByteArray("old compose\n"));
        QCOMPARE(contents(support.file("pihole.env")),
                 QByteArray("FTLCONF_webserver_api_password=old\n"));
    }

    void passwordAlphabet()
    {
        QVERIFY(PiholeController::passwordFitsEnvFile(
            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_.@+"));
        QVERIFY(!PiholeController::passwordFitsEnvFile("password1="));
    }

    void steps_data()
    {
        QTest::addColumn<bool>("compose");
        QTest::addColumn<QString>("zone");
        QTest::addColumn<QString>("pullLabel");
        QTest::addColumn<QStringList>(
            "pullArgs"); // "<compose>" / "<env>" stand for the files' paths
        QTest::addColumn<QString>("upLabel");
        QTest::addColumn<QStringList>("upArgs");

        const QStringList run = expectedRunArguments("Etc/GMT+3", "<env>");
        const QStringList runUnsafeZone = expectedRunArguments("UTC", "<env>");

        QTest::newRow("compose") << true << "Etc/GMT+3"
                                 << "docker compose pull"
                                 << QStringList{"compose", "-f", "<compose>", "pull"}
                                 << "docker compose up -d"
                                 << QStringList{"compose", "-f", "<compose>", "up", "-d"};
        QTest::newRow("plain docker") << false << "Etc/GMT+3"
                                      << "docker pull pihole/pihole:2026.09.0"
                                      << QStringList{"pull", "pihole/pihole:2026.09.0"}
                                      << "docker run -d --name pihole ..." << run;
        QTest::newRow("plain docker, zone with a quote")
            << false << "Etc/\"x"
            << "docker pull pihole/pihole:2026.09.0"
            << QStringList{"pull", "pihole/pihole:2026.09.0"} << "docker run -d --name pihole ..."
            << runUnsafeZone;
    }

    void steps()
    {
        QFETCH(bool, compose);
        QFETCH(QString, zone);
        QFETCH(QString, pullLabel);
        QFETCH(QStringList, pullArgs);
        QFETCH(QString, upLabel);
        QFETCH(QStringList, upArgs);
        TestSeams seams;
        SupportFolder support;
        setTimeZone(zone);
        seams.fake.addTool(docker);
        seams.fake.addTool("/Applications/Docker.app/Contents/Resources/bin/docker");
        const QString exe = seams.fake.path(docker);
        for (QStringList *args : {&pullArgs, &upArgs}) {
            args->replaceInStrings("<compose>", support.file("docker-compose.yml"));
            args->replaceInStrings("<env>", support.file("pihole.env"));
        }

        const QList<CommandStep> pull = PiholeController::pullSteps("2026.09.0", compose);
        QCOMPARE(pull.size(), 1);
        QCOMPARE(pull[0].label, pullLabel);
        QCOMPARE(pull[0].exe, exe);
        QCOMPARE(pull[0].args, pullArgs);
        QVERIFY(pull[0].env.isEmpty());
        QVERIFY(!pull[0].allowFailure);

        const QList<CommandStep> up = PiholeController::upSteps("2026.09.0", 8085, compose);
        QCOMPARE(up.size(), 2);
        QCOMPARE(up[0].label, QStringLiteral("docker rm -f pihole (volumes are kept)"));
        QCOMPARE(up[0].exe, exe);
        QCOMPARE(up[0].args, (QStringList{"rm", "-f", "pihole"}));
        QVERIFY(up[0].allowFailure);
        QCOMPARE(up[1].label, upLabel);
        QCOMPARE(up[1].exe, exe);
        QCOMPARE(up[1].args, upArgs);
        if (!compose)
            QCOMPARE(up[1].args.size(), 27);
        QVERIFY(!up[1].allowFailure);
        for (const CommandStep &s : up)
            QVERIFY(s.env.isEmpty());
        QVERIFY(seams.fake.calls(docker).isEmpty());
    }

    // Compose and the plain `docker run` must create the same container, whichever is used.
    void bothWaysAgree_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<int>("webPort");
        QTest::addColumn<QString>("zone");
        QTest::newRow("defaults") << "2026.09.0" << 8080 << "Europe/Berlin";
        QTest::newRow("other port, zone with a sign") << "2025.11.10" << 8090 << "Etc/GMT+3";
        QTest::newRow("unsafe zone") << "2026.09.0" << 8081 << "Etc/\"x";
    }

    void bothWaysAgree()
    {
        QFETCH(QString, tag);
        QFETCH(int, webPort);
        QFETCH(QString, zone);
        TestSeams seams;
        SupportFolder support;
        setTimeZone(zone);
        seams.fake.addTool(docker);
        QVERIFY(!PiholeController::writeFiles(tag, webPort, "password1"));

        const Rendered compose =
            fromCompose(contents(support.file("docker-compose.yml")), support.path());
        const Rendered run = fromRun(PiholeController::upSteps(tag, webPort, false).value(1).args);

        QCOMPARE(run.name, QStringLiteral("pihole"));
        QCOMPARE(compose.name, run.name);
        QCOMPARE(run.image, "pihole/pihole:" + tag);
        QCOMPARE(compose.image, run.image);
        QCOMPARE(compose.restart, run.restart);
        QCOMPARE(run.ports.size(), 3);
        QCOMPARE(compose.ports, run.ports);
        QCOMPARE(run.environment.value(0), "TZ=" + PiholeController::safeTimeZone());
        QCOMPARE(compose.environment, run.environment);
        QCOMPARE(run.envFile, support.file("pihole.env"));
        QCOMPARE(compose.envFile, run.envFile);
        QCOMPARE(run.volumes.size(), 2);
        QCOMPARE(compose.volumes, run.volumes);
        // Named explicitly, so that compose uses the very volumes `docker run` names.
        QStringList sources;
        for (const QString &volume : run.volumes)
            sources << volume.section(':', 0, 0);
        QCOMPARE(compose.namedVolumes, sources);
    }

    void stepsFindDockerInTheAppBundle()
    {
        TestSeams seams;
        SupportFolder support;
        const QString bundled = "/Applications/Docker.app/Contents/Resources/bin/docker";
        seams.fake.addTool(bundled);
        seams.fake.addTool("/usr/bin/docker"); // never looked for there
        QCOMPARE(PiholeController::pullSteps("2026.09.0", true).value(0).exe,
                 seams.fake.path(bundled));
        QCOMPARE(PiholeController::upSteps("2026.09.0", 8080, false).value(1).exe,
                 seams.fake.path(bundled));
    }

    void noStepsWithoutDocker()
    {
        TestSeams seams;
        SupportFolder support;
        seams.fake.addTool("/usr/bin/docker");
        seams.fake.addFile(docker, "#!/bin/sh\n"); // not executable
        for (const bool compose : {true, false}) {
            QVERIFY(PiholeController::pullSteps("2026.09.0", compose).isEmpty());
            QVERIFY(PiholeController::upSteps("2026.09.0", 8080, compose).isEmpty());
        }
    }

    // The password reaches Pi-hole through "pihole.env" alone: no step of any sequence names it.
    void noCommandLineHoldsThePassword()
    {
        TestSeams seams;
        SupportFolder support;
        for (const QString &tool :
             {QString("/opt/homebrew/bin/brew"), QString("/opt/homebrew/bin/colima"), docker})
            seams.fake.addTool(tool);
        const QString password = "Qv9-Harborly.Secret@7+z_";
        QVERIFY(!PiholeController::writeFiles("2026.09.0", 8080, password));
        QVERIFY(contents(support.file("pihole.env")).contains(password.toUtf8()));

        QList<CommandStep> all =
            ColimaManager::installSteps() + ColimaManager::restartWithGrpcSteps();
        for (const bool a : {true, false}) {
            for (const bool b : {true, false})
                all += ColimaManager::autostartSteps(a, b);
            all += PiholeController::pullSteps("2026.09.0", a);
            all += PiholeController::upSteps("2026.09.0", 8080, a);
        }
        QCOMPARE(all.size(), 2 + 2 + 2 + 2 + 1 + 2 + 1 + 2 + 1 + 2);
        for (const CommandStep &s : all) {
            QStringList words{s.label, s.exe};
            words += s.args;
            for (auto it = s.env.cbegin(); it != s.env.cend(); ++it)
                words << it.key() << it.value();
            for (const QString &word : words)
                QVERIFY2(!word.contains(password), qPrintable("in the step " + s.label));
        }
        QVERIFY(!contents(support.file("docker-compose.yml")).contains(password.toUtf8()));
    }
};

HARBORLY_TEST_MAIN(QCoreApplication, TestPiholeDefinition)
#include "test_piholedefinition.moc"
