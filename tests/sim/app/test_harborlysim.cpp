/*
 * Runs the built harborly-sim program as a child process and judges it from outside, by its exit
 * status, its output and what /proc shows of its processes and sockets. Table rows build command
 * lines that sim() runs to their end, while the tests of signals, shutdown and the host keep their
 * own QProcess, wait for a sign that the program is up and then act on it. Two tests also call
 * SimSession inside the test process, and there prepare() comes before its other calls.
 * initTestCase writes the release body that the data tables refer to by path.
 */
#include "ProcessOutput.h"
#include "SimSession.h"
#include "TestMain.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <optional>

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef HARBORLY_SIM
#error "HARBORLY_SIM (the program's path) comes from tests/sim/app/CMakeLists.txt"
#endif

namespace {

struct Run {
    // Stays -1 for a crash or a timeout. A normal exit code is never negative, so no expected
    // status can match it by accident.
    int status = -1;
    QString out;
    QString err;
};

// harborly-sim with `args`, from `folder` (a temporary one when empty), with offscreen Qt.
Run sim(const QStringList &args, const QString &folder = {},
        const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    // Lives until sim() returns, which is after the child has ended. Relative file names in `args`
    // are looked up from the working folder, so an empty one makes "no-such-file" surely missing.
    QTemporaryDir scratch;
    QProcess p;
    p.setWorkingDirectory(folder.isEmpty() ? scratch.path() : folder);
    QProcessEnvironment e = env;
    e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // With DISPLAY gone as well, nothing the program starts can find the desktop of the person
    // running the tests.
    e.remove(QStringLiteral("DISPLAY"));
    p.setProcessEnvironment(e);
    p.start(QStringLiteral(HARBORLY_SIM), args);
    // A hang becomes an ordinary failed row: after a minute the child is killed and reaped, and
    // "hung" takes the place of its standard error.
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return {-1, QString::fromUtf8(p.readAllStandardOutput()), QStringLiteral("hung")};
    }
    // exitCode() means nothing after a crash, so exitStatus() is asked first.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// The command stays one argument, blanks included. Several of these pairs in one call run in the
// order given and their outputs follow one another, which rows below rely on.
QStringList tool(const QString &command) { return {QStringLiteral("--run-tool"), command}; }

// The file is flushed and closed on return, so a program started next reads the full text. Folders
// are not created: a name such as "home/notes.txt" needs its folder to exist.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &text)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(text);
    return path;
}

// The pids of the processes whose environment holds `mark`.
QStringList processesWith(const QByteArray &mark)
{
    QStringList found;
    // Entries that are not processes have no environ file, and those of other users cannot be
    // opened. Both drop out at the open below.
    QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QString dir = it.next();
        QFile environ(dir + QStringLiteral("/environ"));
        // Children inherit the environment, so the mark finds them even after they change session
        // or lose their parent, where a walk down from the parent would miss them.
        if (environ.open(QIODevice::ReadOnly) && environ.readAll().contains(mark)) {
            QFile cmd(dir + QStringLiteral("/cmdline"));
            cmd.open(QIODevice::ReadOnly);
            // The kernel separates arguments with NUL bytes. Blanks make the line readable in a
            // failure message.
            found << QFileInfo(dir).fileName() + QLatin1Char(' ') +
                    QString::fromUtf8(cmd.readAll().replace('\0', ' '));
        }
    }
    return found;
}

// One process, told apart from a later one that gets its pid by when it started.
struct Started {
    pid_t pid = 0;
    QByteArray since; // the start time in /proc/<pid>/stat

    static std::optional<Started> of(pid_t pid)
    {
        QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
        // No such file means that the process has ended and been reaped.
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        const QByteArray line = file.readAll();
        // After the command's ")": the state is the first field, the start time the 20th.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        // A zombie has already exited and only waits for its parent to collect it, so it counts as
        // ended.
        if (fields.size() < 20 || fields[0] == "Z")
            return std::nullopt;
        return Started{pid, fields[19]};
    }
    bool running() const
    {
        const std::optional<Started> now = of(pid);
        // The pid alone is not enough, since the kernel may have given it to a new process. That
        // one has a later start time and does not match.
        return now && now->since == since;
    }
};

// `root` and every process below it, whatever process group or session each went to.
QList<Started> descendants(pid_t root)
{
    QList<Started> found;
    // Pids still to visit. Children found below are added here, so the walk reaches any depth
    // without recursion.
    QList<pid_t> todo{root};
    while (!todo.isEmpty()) {
        const pid_t pid = todo.takeLast();
        // A process that ended meanwhile is left out of the result, but the walk goes on with the
        // rest.
        if (const std::optional<Started> one = Started::of(pid))
            found << *one;
        // The kernel lists children under the thread that created them, so looking at the main
        // thread alone could miss some.
        const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
        for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile children(tasks + QLatin1Char('/') + task + QStringLiteral("/children"));
            if (children.open(QIODevice::ReadOnly))
                for (const QByteArray &child : children.readAll().split(' '))
                    if (!child.trimmed().isEmpty())
                        todo << pid_t(child.trimmed().toInt());
        }
    }
    return found;
}

QStringList stillRunning(const QList<Started> &processes)
{
    QStringList left;
    for (const Started &p : processes) {
        // An empty result therefore means that all the given processes have ended. The text is
        // only for failure messages.
        if (!p.running())
            continue;
        QFile cmd(QStringLiteral("/proc/%1/cmdline").arg(p.pid));
        cmd.open(QIODevice::ReadOnly);
        left << QString::number(p.pid) + QLatin1Char(' ') +
                QString::fromUtf8(cmd.readAll().replace('\0', ' '));
    }
    return left;
}

// The sockets bound to port 53 or 8080, as the namespace of `pid` shows them.
QStringList portHolders(const QString &pid = QStringLiteral("self"))
{
    QStringList out;
    for (const char *table : {"tcp", "tcp6", "udp", "udp6"}) {
        // /proc/<pid>/net shows the network namespace of that process, so the test can look inside
        // the simulated Mac without entering it.
        QFile file(QStringLiteral("/proc/%1/net/%2").arg(pid, QLatin1String(table)));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : file.readAll().split('\n')) {
            // The columns are padded with a varying number of blanks. simplified() reduces them to
            // one, so the indexes below hold: 1 is the local address, 3 the state.
            const QList<QByteArray> fields = line.simplified().split(' ');
            // Ports are in hexadecimal: 0035 is 3 × 16 + 5 = 53, and 1F90 is 4096 + 3840 + 144 =
            // 8080. The size check drops the blank last line, and the heading matches neither
            // port.
            if (fields.size() > 3 && (fields[1].endsWith(":0035") || fields[1].endsWith(":1F90")))
                out << QLatin1String(table) + QLatin1Char(' ') + fields[1] + QLatin1Char(' ') +
                        fields[3];
        }
    }
    out.sort();
    return out;
}

// The sockets of this machine's network on port 53 or 8080 that this process or one it started
// holds (its orphans come back to it: see SimSession::prepare). Only those: any other program of
// the machine may open and close such sockets meanwhile.
QStringList portsHeldByOurs()
{
    // The work goes in three steps: the inodes of the sockets on those ports, then the pids that
    // descend from this process, then the open descriptors of those pids that point at one of the
    // inodes.
    QSet<QByteArray> bound; // socket inodes
    for (const char *table : {"tcp", "tcp6", "udp", "udp6"}) {
        QFile file(QStringLiteral("/proc/self/net/%1").arg(QLatin1String(table)));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : file.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            // Column 9 is the inode. It is 0 for a socket that no process holds any more, such as
            // a TCP connection in TIME_WAIT.
            if (fields.size() > 9 && fields[9] != "0" &&
                (fields[1].endsWith(":0035") || fields[1].endsWith(":1F90")))
                bound.insert(fields[9]);
        }
    }
    // Maps a pid to its parent's pid, both as text, so they compare directly with the folder names
    // in /proc.
    QHash<QString, QString> parents;
    QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QString dir = it.next();
        QFile stat(dir + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // pid (comm) state ppid: comm may hold blanks and parentheses.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1)
            parents.insert(QFileInfo(dir).fileName(), QString::fromLatin1(fields[1]));
    }
    QSet<QString> ours{QString::number(::getpid())};
    // Repeats until a pass adds nothing, because the hash has no useful order. With 10 as this
    // process, 20 its child and 30 the child of 20, a pass that meets 30 before 20 adds only 20,
    // and the next one adds 30. Starting at 0 makes sure of a first pass.
    for (qsizetype before = 0; before != ours.size();) {
        before = ours.size();
        for (auto p = parents.cbegin(); p != parents.cend(); ++p)
            if (ours.contains(p.value()))
                ours.insert(p.key());
    }
    QStringList held;
    for (const QString &pid : ours) {
        const QString fds = QStringLiteral("/proc/%1/fd/").arg(pid);
        // A descriptor of a socket is a link to a name that is no real path. QDir lists such
        // dangling links only with the System filter.
        for (const QString &fd : QDir(fds).entryList(QDir::System | QDir::NoDotAndDotDot)) {
            // readlink does not end its result with a NUL. The zeroed buffer and the byte held
            // back do.
            char link[64] = {};
            const QByteArray path = QFile::encodeName(fds + fd);
            if (::readlink(path.constData(), link, sizeof link - 1) <= 0)
                continue;
            const QByteArray target(link); // socket:[inode]
            // For "socket:[4711]", mid(8) drops "socket:[" and chopped(1) the closing bracket,
            // leaving 4711 to look up among the inodes.
            if (target.startsWith("socket:[") && bound.contains(target.mid(8).chopped(1)))
                held << pid + QLatin1Char(' ') + QLatin1String(target);
        }
    }
    held.sort();
    return held;
}

// Every file and folder below `root` with its size and modification time.
QStringList tree(const QString &root)
{
    QStringList out;
    // Hidden entries must be asked for, or a new dot file in the home folder would go unnoticed.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        // The modification time catches a file rewritten with the same length. Access times are
        // left out, so merely reading a file is no difference.
        out << QStringLiteral("%1 %2 %3")
                   .arg(info.filePath())
                   .arg(info.size())
                   .arg(info.lastModified().toMSecsSinceEpoch());
    }
    // The order of a directory listing is not fixed. Sorting lets two snapshots be compared
    // directly.
    out.sort();
    return out;
}

QString resolvConf()
{
    // If the file cannot be read, the inode stays 0 and the text empty, so a host without one
    // still compares equal before and after.
    struct stat st { };
    ::stat("/etc/resolv.conf", &st);
    QFile file(QStringLiteral("/etc/resolv.conf"));
    file.open(QIODevice::ReadOnly);
    // The inode is included so that replacing the file with an identical copy counts as a change
    // too.
    return QString::number(st.st_ino) + QLatin1Char('\n') + QString::fromUtf8(file.readAll());
}

QString secretToolSearch()
{
    QProcess p;
    // Searches by the server attribute alone, so a second entry stored for it under another user
    // would also show up.
    p.start(QStringLiteral("secret-tool"),
            {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--unlock"),
             QStringLiteral("server"), QStringLiteral("Harborly")});
    p.waitForFinished(10000);
    // Both streams are joined, so the comparison does not depend on which one carries the secret
    // and which its attributes.
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
}

} // namespace

// harborly-sim as a person or a script starts it: its options, the Mac each scenario makes, its
// end, and the host it runs on, which it leaves as it was.
class TestHarborlySim : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!QFileInfo(QStringLiteral("/usr/sbin/dnsmasq")).isExecutable())
            QSKIP("no /usr/sbin/dnsmasq (Debian package dnsmasq-base)");
        // Written here because initTestCase runs before the data functions, which put this path
        // into their rows.
        QFile body(m_files.filePath(QStringLiteral("answer.json")));
        QVERIFY(body.open(QIODevice::WriteOnly));
        body.write(R"({"message":"Service Unavailable"})");
        m_body = body.fileName();
    }

    void scenarios_data()
    {
        // `args` is the full command line and `status` the program's exit status. `present` and
        // `absent` are pieces of text looked for in standard output only.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("absent");

        const QString wifi = QStringLiteral("networksetup -getdnsservers Wi-Fi");
        const QString automatic = QStringLiteral("There aren't any DNS Servers set on Wi-Fi.");
        const QString describe = QStringLiteral("--describe");
        // Prints the container's state and health joined by a bar, "running|healthy" for example,
        // or "none" for a container without a health check. The quotes keep the template, blanks
        // included, one word of the command.
        const QString health = QStringLiteral(
            R"(docker inspect --format "{{.State.Status}}|{{if .State.Health}}{{.State.Health.Status}}{{else}}none{{end}}" pihole)");
        auto with = [](std::initializer_list<QStringList> parts) {
            QStringList all;
            for (const QStringList &p : parts)
                all += p;
            return all;
        };
        auto scenario = [](const QString &name) {
            return QStringList{QStringLiteral("--scenario"), name};
        };

        QTest::newRow("fresh: Wi-Fi automatic")
            << tool(wifi) << 0 << QStringList{automatic} << QStringList{};
        // "(en1)" with its own brackets must be absent, while the service list properly holds
        // "Device: en1)". The two differ in the opening bracket.
        QTest::newRow("fresh: Ethernet not connected, Wi-Fi the default route")
            << with({tool("networksetup -listnetworkserviceorder"), tool("route -n get default"),
                     tool("scutil --dns")})
            << 0
            << QStringList{"(Hardware Port: Ethernet, Device: en1)", "interface: en0",
                           "nameserver[0] : 192.168.1.1"}
            << QStringList{"(en1)"};
        QTest::newRow("fresh: the router resolves every name")
            << tool("dig +short ads.example.net") << 0 << QStringList{"192.0.2.1"} << QStringList{};
        QTest::newRow("fresh: the resolver follows a DNS change")
            << with({tool("networksetup -setdnsservers Wi-Fi 1.1.1.1"),
                     tool("dig +short ads.example.net")})
            << 0 << QStringList{"198.51.100.1"} << QStringList{"192.0.2.1"};
        // lsof exits with 1 when it finds nothing, so here 1 is the good result.
        QTest::newRow("fresh: the outside world holds no port of the Mac")
            << tool("lsof -nP -iUDP:53") << 1 << QStringList{} << QStringList{"dnsmasq"};
        QTest::newRow("fresh: the Mac") << QStringList{describe} << 0
                                        << QStringList{"Mac: macOS 15.1, Apple silicon",
                                                       "Homebrew: /opt/homebrew/bin/brew",
                                                       "default browser: the system resolver",
                                                       "release route: offers 2026.09.0",
                                                       "keychain: empty",
                                                       "\"installed\": false"}
                                        << QStringList{};
        QTest::newRow("fresh: browsers") << tool("open -b com.google.Chrome https://example.com/")
                                         << 0 << QStringList{} << QStringList{};
        // The counterpart of the row above: a browser that is not installed must fail, or the
        // success there would prove little.
        QTest::newRow("fresh: no such browser")
            << tool("open -b com.microsoft.edgemac x:") << 1 << QStringList{} << QStringList{};
        // 127 is what a shell gives for a command it cannot find. The description is printed
        // before the tool runs, so both can be checked in one row.
        QTest::newRow("no-homebrew")
            << with({scenario("no-homebrew"), {describe}, tool("brew --version")}) << 127
            << QStringList{"Homebrew: none"} << QStringList{};
        QTest::newRow("intel and old-macos")
            << with({scenario("intel"), scenario("old-macos"), {describe}}) << 0
            << QStringList{"macOS 12.6, Intel", "Homebrew: /usr/local/bin/brew"} << QStringList{};
        // Installed is not running: with no engine up, docker info has to fail.
        QTest::newRow("colima-installed")
            << with({scenario("colima-installed"), tool("docker info --format {{.ServerVersion}}")})
            << 1 << QStringList{} << QStringList{};
        QTest::newRow("port53-taken")
            << with({scenario("port53-taken"), tool("lsof -nP -iUDP:53")}) << 0
            << QStringList{"dnsmasq", "127.0.0.1:53"} << QStringList{"127.0.0.2", "127.0.0.3"};
        // The same question goes over TCP, which is answered, and then over UDP, which is not. 9
        // is dig's status for no reply, and one try of one second keeps the row quick.
        QTest::newRow("udp-not-forwarded")
            << with({scenario("set-up"), scenario("udp-not-forwarded"),
                     tool("docker restart pihole"), tool("dig @127.0.0.1 +tcp +short example.com"),
                     tool("dig @127.0.0.1 +time=1 +tries=1 +short example.com")})
            << 9 << QStringList{"93.184.215.14", "no servers could be reached"} << QStringList{};
        // Help for the start command must still work and list --cpu, so that a missing
        // --port-forwarder means an old version and not a broken command.
        QTest::newRow("old-colima") << with({scenario("old-colima"), scenario("colima-installed"),
                                             tool("colima start --help")})
                                    << 0 << QStringList{"--cpu"} << QStringList{"--port-forwarder"};
        QTest::newRow("vpn-resolver-first")
            << with({scenario("vpn-resolver-first"), tool("scutil --dns")}) << 0
            << QStringList{"resolver #1\n  nameserver[0] : 10.8.0.1", "Supplemental"}
            << QStringList{};
        QTest::newRow("cancel-admin-prompt")
            << with(
                   {scenario("cancel-admin-prompt"),
                    tool(
                        R"(osascript -e "do shell script """true""" with administrator privileges")")})
            << 1 << QStringList{} << QStringList{};
        // The change reports success, as the 0 shows, yet the next read still finds the automatic
        // setting. Only reading back tells that it did not hold.
        QTest::newRow("profile-managed")
            << with({scenario("profile-managed"),
                     tool("networksetup -setdnsservers Wi-Fi 127.0.0.1"), tool(wifi)})
            << 0 << QStringList{automatic} << QStringList{"127.0.0.1"};
        // The error text is expected on standard output, the only stream searched here, together
        // with a failing status.
        QTest::newRow("dns-read-fails")
            << with({scenario("dns-read-fails"), tool(wifi)}) << 4
            << QStringList{"** Error: The parameters were not valid."} << QStringList{};
        QTest::newRow("unknown-tag")
            << with({scenario("unknown-tag"), {describe}}) << 0
            << QStringList{"\"unknownTags\": [ \"2026.09.0\" ]"} << QStringList{};
        QTest::newRow("offline")
            << with({scenario("offline"), {describe}, tool("brew install colima docker")}) << 1
            << QStringList{"release route: does not answer", "\"offline\": true"} << QStringList{};
        QTest::newRow("brew-not-writable")
            << with({scenario("brew-not-writable"), {describe}, tool("brew install colima docker")})
            << 1 << QStringList{"\"brewNotWritable\": true"} << QStringList{};
        QTest::newRow("colima-vm-fails")
            << with({scenario("colima-vm-fails"),
                     scenario("colima-installed"),
                     {describe},
                     tool("colima start")})
            << 1 << QStringList{"\"colimaStartFails\": true"} << QStringList{};
        QTest::newRow("brew-services-fails")
            << with({scenario("brew-services-fails"),
                     scenario("colima-installed"),
                     {describe},
                     tool("brew services start colima")})
            << 1 << QStringList{"\"serviceBootstrapFails\": true"} << QStringList{};
        QTest::newRow("stale-pihole-dns: nothing resolves")
            << with({scenario("stale-pihole-dns"), tool(wifi),
                     tool("dig +time=1 +tries=1 +short ads.example.net")})
            << 9 << QStringList{"127.0.0.1\n", "no servers could be reached"}
            << QStringList{"192.0.2.1", "1.1.1.1"};
        QTest::newRow("browser-secure-dns")
            << with({scenario("browser-secure-dns"), {describe}}) << 0
            << QStringList{"default browser: its own secure DNS"} << QStringList{};
        QTest::newRow("set-up")
            << with({scenario("set-up"),
                     {describe},
                     tool(health),
                     tool(wifi),
                     tool("dig @127.0.0.1 +short doubleclick.net"),
                     tool("dig @127.0.0.1 +short ads.example.net")})
            << 0
            << QStringList{"keychain: Pi-hole's password",
                           "release route: offers 2026.11.0",
                           "\"image\": \"pihole/pihole:2026.09.0\"",
                           "running|healthy\n127.0.0.1\n1.1.1.1\n",
                           "0.0.0.0",
                           "198.51.100.1",
                           "DNS backup: [ { \"servers\": [ ], \"service\": \"Wi-Fi\" } ]"}
            << QStringList{};
        QTest::newRow("set-up, newer tag given")
            << with({scenario("set-up"), {"--latest-tag", "2027.01.0"}, {describe}}) << 0
            << QStringList{"release route: offers 2027.01.0"} << QStringList{};
        // On its own, unknown-tag lists just 2026.09.0. With set-up the newer release on offer
        // becomes unknown as well.
        QTest::newRow("set-up and unknown-tag")
            << with({scenario("set-up"), scenario("unknown-tag"), {describe}}) << 0
            << QStringList{"\"unknownTags\": [ \"2026.09.0\", \"2026.11.0\" ]"} << QStringList{};
        QTest::newRow("set-up and unknown-tag: the newer tag is not to be had")
            << with({scenario("set-up"), scenario("unknown-tag"),
                     tool("docker pull pihole/pihole:2026.11.0")})
            << 1 << QStringList{} << QStringList{};
        QTest::newRow("pull-limit") << with({scenario("pull-limit"), {describe}}) << 0
                                    << QStringList{"\"pullLimit\": true"} << QStringList{};
        // The limit must not get in the way of the set-up itself, which the stored password shows.
        // Only the later pull is refused.
        QTest::newRow("set-up and pull-limit: refused after the set-up")
            << with({scenario("set-up"),
                     scenario("pull-limit"),
                     {describe},
                     tool("docker pull pihole/pihole:2026.11.0")})
            << 1 << QStringList{"\"pullLimit\": true", "keychain: Pi-hole's password"}
            << QStringList{"Downloaded newer image"};
        // --release-header may be repeated. The description joins the headers with a comma in the
        // order given.
        QTest::newRow("release answer and headers")
            << with({{"--release-answer", "503", m_body, "--release-header", "retry-after: 60",
                      "--release-header", "x-github-request-id: CF3A:1C2B"},
                     {describe}})
            << 0
            << QStringList{"release route: answers 503 with " + m_body +
                           ", adding retry-after: 60, x-github-request-id: CF3A:1C2B"}
            << QStringList{};
        // The option says how many times faster than real time the clock runs, while the state
        // keeps the inverse: 1 / 20 = 0.05.
        QTest::newRow("time scale") << QStringList{"--time-scale", "20", describe} << 0
                                    << QStringList{"\"timeScale\": 0.05"} << QStringList{};
        // Pi-hole's health check passes seconds after a start, on the simulated Mac's clock.
        QTest::newRow("a restart warms up")
            << with({scenario("set-up"), tool("docker restart pihole"), tool(health)}) << 0
            << QStringList{"running|starting"} << QStringList{};
        // The fastest clock there is: its 5 s warm-up is half a millisecond, less than the next
        // tool takes to run.
        QTest::newRow("a faster clock warms up faster")
            << with({{"--time-scale", "10000"},
                     scenario("set-up"),
                     tool("docker restart pihole"),
                     tool(health)})
            << 0 << QStringList{"running|healthy"} << QStringList{};
    }

    // Each scenario changes what it should, as the Mac's own tools tell it.
    void scenarios()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QStringList, present);
        QFETCH(QStringList, absent);
        const Run run = sim(args);
        // The whole output goes into the message, because a wrong status says little about which
        // of several tools caused it.
        QVERIFY2(run.status == status, qPrintable(run.out + run.err));
        for (const QString &text : present)
            QVERIFY2(run.out.contains(text), qPrintable(text + " in:\n" + run.out));
        for (const QString &text : absent)
            QVERIFY2(!run.out.contains(text), qPrintable(text + " in:\n" + run.out));
    }

    // A real output in place of a tool's answer; the last override given wins, and the state is
    // left alone.
    void overrides()
    {
        QTemporaryDir dir;
        writeFile(dir, "a.txt", "override a\n");
        writeFile(dir, "b.txt", "override b\n");
        writeFile(dir, "err.txt", "a complaint\n");
        auto output = [](const QString &command, const QString &file) {
            return QStringList{QStringLiteral("--tool-output"), command, file};
        };

        // Both overrides fit this call, since "scutil" is also how "scutil --dns" begins. The file
        // names are relative to the working folder passed as the second argument.
        Run run =
            sim(output("scutil", "a.txt") + output("scutil --dns", "b.txt") + tool("scutil --dns"),
                dir.path());
        QCOMPARE(run.out, QStringLiteral("override b\n"));
        run =
            sim(output("scutil --dns", "b.txt") + output("scutil", "a.txt") + tool("scutil --dns"),
                dir.path());
        // With the order swapped the shorter match wins, so it is the position that decides and
        // not how closely the words fit.
        QCOMPARE(run.out, QStringLiteral("override a\n"));
        // Only calls that begin with the words.
        run = sim(output("networksetup -listallnetworkservices", "a.txt") +
                      tool("networksetup -getdnsservers Wi-Fi"),
                  dir.path());
        QVERIFY(run.out.contains("There aren't any"));

        // Standard error and status alone: the output is empty, and the change is not made.
        run =
            sim(QStringList{"--tool-stderr", "networksetup -setdnsservers", dir.filePath("err.txt"),
                            "--tool-status", "networksetup -setdnsservers", "3"} +
                tool("networksetup -setdnsservers Wi-Fi 127.0.0.1"));
        QCOMPARE(run.status, 3);
        QCOMPARE(run.out, QString());
        QVERIFY2(run.err.contains("a complaint"), qPrintable(run.err));
        // With the status forced to 0 the tool claims success without doing its work. The read
        // that follows, which is not overridden, still finds no server set.
        run = sim(QStringList{"--tool-status", "networksetup -setdnsservers", "0"} +
                  tool("networksetup -setdnsservers Wi-Fi 127.0.0.1") +
                  tool("networksetup -getdnsservers Wi-Fi"));
        QCOMPARE(run.status, 0);
        QVERIFY2(run.out.contains("There aren't any"), qPrintable(run.out));

        // The real tools too, and the engine's tools that Homebrew pours.
        run = sim(output("dig", "a.txt") + output("docker info", "b.txt") +
                      QStringList{"--scenario", "colima-installed"} + tool("dig example.com") +
                      tool("docker info --format {{.ServerVersion}}"),
                  dir.path());
        // Exactly the two files in call order: nothing from the real dig or docker may slip in
        // between.
        QCOMPARE(run.out, QStringLiteral("override a\noverride b\n"));
        QCOMPARE(run.status, 0);
    }

    void refusals_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("unknown scenario") << QStringList{"--scenario", "nonesuch"};
        // /dev/null can be read, so the unknown tool is the one thing wrong with this row.
        QTest::newRow("unknown tool") << QStringList{"--tool-output", "nonesuch -x", "/dev/null"};
        QTest::newRow("missing file") << QStringList{"--tool-output", "scutil", "no-such-file"};
        QTest::newRow("bad status") << QStringList{"--tool-status", "scutil", "many"};
        QTest::newRow("bad time scale") << QStringList{"--time-scale", "0"};
        // A set-up Pi-hole needs port 53 itself, so it cannot go together with another program
        // holding it.
        QTest::newRow("scenarios that describe no Mac")
            << QStringList{"--scenario", "set-up", "--scenario", "port53-taken"};
        QTest::newRow("a value missing") << QStringList{"--scenario"};
        QTest::newRow("bad release status") << QStringList{"--release-answer", "42", m_body};
        QTest::newRow("missing release body")
            << QStringList{"--release-answer", "403", "no-such-file"};
        QTest::newRow("not a header") << QStringList{"--release-header", "retry after 60"};
        // The body exists and the status is valid. Only the combination is refused, as an offline
        // Mac has no release route to answer.
        QTest::newRow("release answer while offline")
            << QStringList{"--scenario", "offline", "--release-answer", "403", m_body};
        QTest::newRow("a script without the application")
            << QStringList{"--script", "walk.txt", "--describe"};
    }

    // Refused before anything starts.
    void refusals()
    {
        QFETCH(QStringList, args);
        const Run run = sim(args);
        // 2 is kept for a wrong command line, and the pointer to --help must come with it.
        QCOMPARE(run.status, 2);
        QVERIFY(run.err.contains("--help"));
    }

    // Said once, also where the program runs again inside its namespace for the tools.
    void describedOnce()
    {
        const Run run = sim({"--describe", "--run-tool", "scutil --dns"});
        QCOMPARE(run.status, 0);
        // An exact count, because contains() would also accept a description printed twice.
        QCOMPARE(run.out.count("Mac: macOS"), 1);
        QVERIFY2(run.out.contains("nameserver[0] : 192.168.1.1"), qPrintable(run.out));
    }

    void help()
    {
        const Run run = sim({"--help"});
        QCOMPARE(run.status, 0);
        // The piece with a line break and its indent also fixes how the help text is wrapped, so
        // wrapping it again means changing this too.
        for (const char *word : {"--scenario", "--tool-output", "--tool-stderr", "--tool-status",
                                 "--time-scale", "--script", "--shots", "--latest-tag", "set-up",
                                 "--release-answer", "--release-header", "pull-limit",
                                 "never on\n                       what a scenario runs",
                                 "browser-secure-dns", "Chrome (secure DNS automatic)"})
            QVERIFY2(run.out.contains(word), word);
    }

    void ends_data()
    {
        QTest::addColumn<QString>("scenario");
        // 0 stands for no signal: that run gets --quit-after and ends by itself.
        QTest::addColumn<int>("signal");
        QTest::newRow("fresh, quits by itself") << "" << 0;
        QTest::newRow("set-up, quits by itself") << "set-up" << 0;
        QTest::newRow("set-up, SIGTERM") << "set-up" << SIGTERM;
        QTest::newRow("fresh, SIGINT") << "" << SIGINT;
        QTest::newRow("set-up, SIGKILL") << "set-up" << SIGKILL;
    }

    // The application starts on the Mac and ends cleanly, and so does everything started for it.
    void ends()
    {
        QFETCH(QString, scenario);
        QFETCH(int, signal);
        // The random part keeps this run apart from other copies of the program and from earlier
        // rows that might still be ending.
        const QByteArray mark = "HARBORLY_SIM_TEST_MARK=" + QUuid::createUuid().toByteArray();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.remove(QStringLiteral("DISPLAY"));
        // processesWith searches for the raw "NAME=value" text, while QProcessEnvironment wants
        // the two halves, so the mark is cut at its first equals sign.
        const qsizetype eq = mark.indexOf('=');
        env.insert(QString::fromUtf8(mark.left(eq)), QString::fromUtf8(mark.mid(eq + 1)));
        QStringList args;
        if (!scenario.isEmpty())
            args << "--scenario" << scenario;
        if (signal == 0)
            args << "--quit-after"
                 << "2";

        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(HARBORLY_SIM), args);
        QByteArray out;
        // An empty answer means that the text appeared in time. Anything else is the reason it did
        // not.
        const QString started = waitForOutput(p, out, "runs on a simulated Mac", 30000);
        QVERIFY2(started.isEmpty(), qPrintable(started));
        // This also guards the last check: if the mark had reached nobody, an empty list at the
        // end would prove nothing.
        QVERIFY(processesWith(mark).size() > 3); // the bus, the keyring, the router's DNS...
        // Whatever runs then (the first status pass, say) ends with the model.
        if (signal)
            ::kill(pid_t(p.processId()), signal);
        QVERIFY(p.waitForFinished(30000));
        // SIGKILL cannot be handled, so that row has no clean exit to ask for. It still has to
        // leave no process behind.
        if (signal != SIGKILL)
            QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0,
                     p.readAllStandardError().constData());
        // Helpers may take a moment longer than the program itself, so the list is polled for up
        // to ten seconds.
        QTRY_VERIFY2_WITH_TIMEOUT(processesWith(mark).isEmpty(),
                                  qPrintable(processesWith(mark).join('\n')), 10000);
    }

    // A SIGTERM to the simulated Mac's process group while an operation runs (an update, on a
    // clock ten times slower than real time, so that it still runs then) ends every process it
    // started, whichever group or session each went to, and the program quits cleanly: no quit
    // question that nobody can answer, nothing left waiting for the sanitizer build to find.
    void groupSignalDuringAnOperation()
    {
        QTemporaryDir dir;
        // The last wait is for a text that never comes, with a very long limit, so the script is
        // still waiting when the signal arrives and does not end the program first.
        const QString script = writeFile(dir, "update.txt",
                                         "wait \"Pi-hole is answering and this Mac uses it\" 60\n"
                                         "click \"Check for updates\"\n"
                                         "wait \"Version 2099.01.0 is available (you have \" 60\n"
                                         "click \"Back up and update\"\n"
                                         "wait \"Update Pi-hole to 2099.01.0?\"\n"
                                         "answer \"Update\"\n"
                                         "wait \"docker compose\" 60\n"
                                         "shot running\n"
                                         "wait \"a text that never shows\" 3000\n");
        const QString shots = dir.filePath("shots");
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.remove(QStringLiteral("DISPLAY"));
        p.setProcessEnvironment(env);
        // Runs in the child before the program starts and makes its group number equal to its pid.
        // Without it, a signal to the group would hit the test itself.
        p.setChildProcessModifier([] { ::setpgid(0, 0); }); // a group of its own
        p.start(QStringLiteral(HARBORLY_SIM),
                {"--time-scale", "0.1", "--scenario", "set-up", "--latest-tag", "2099.01.0",
                 "--script", script, "--shots", shots});
        // The screenshot is taken right after "docker compose" shows, so the file tells that the
        // update is under way. An early exit also ends the wait, and the next line tells the two
        // apart.
        QTRY_VERIFY_WITH_TIMEOUT(
            QFile::exists(shots + "/running.png") || p.state() == QProcess::NotRunning, 120000);
        QVERIFY2(p.state() == QProcess::Running, p.readAllStandardError().constData());
        const pid_t group = pid_t(p.processId());
        // Should it fail: the first process of the namespace goes with the group, and
        // everything in the namespace with it.
        struct Ending {
            pid_t group;
            bool gone = false;
            // Failed checks return from the test early, and this destructor then clears up. Once
            // the group is known to be gone it does nothing, as the number could by then belong to
            // others.
            ~Ending()
            {
                if (!gone)
                    ::kill(-group, SIGKILL);
            }
        } ending{group};
        // Taken before the signal: once parents die their children are handed to another process,
        // and a walk from the root would no longer find them.
        const QList<Started> started = descendants(group);
        QVERIFY(started.size() > 5); // the namespace's first, the bus, the keyring, the stand-in...

        // A negative number addresses the whole group, not just its first process.
        QCOMPARE(::kill(-group, SIGTERM), 0);
        QVERIFY2(p.waitForFinished(60000), qPrintable(stillRunning(started).join('\n')));
        QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0,
                 p.readAllStandardError().constData());
        QTRY_VERIFY2_WITH_TIMEOUT(stillRunning(started).isEmpty(),
                                  qPrintable(stillRunning(started).join('\n')), 10000);
        // Signal 0 delivers nothing and only asks whether the group exists. ESRCH means that no
        // member is left, while another error would not prove it.
        ending.gone = ::kill(-group, 0) != 0 && errno == ESRCH;
        QVERIFY(ending.gone);
    }

    // A signal makes the quit descriptor readable until the request is taken: a descriptor left
    // readable wakes the event loop again at once, for ever.
    void quitRequestsAreTaken()
    {
        SimSession::prepare();
        const auto readable = [] {
            // A timeout of 0 makes poll report the present state at once, so the test never blocks
            // on an empty descriptor.
            pollfd fd{SimSession::quitNotifier(), POLLIN, 0};
            return ::poll(&fd, 1, 0) == 1 && (fd.revents & POLLIN);
        };
        // Starts from a known state by taking any request left from before.
        SimSession::takeQuitRequests();
        QVERIFY(!readable());
        // Several signals before one take: a single call must clear them together. raise() returns
        // only after the handler has run, so no waiting is needed.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(::raise(SIGHUP), 0);
        QVERIFY(SimSession::quitRequested());
        QVERIFY(readable());
        SimSession::takeQuitRequests();
        QVERIFY(!readable());
    }

    // Nothing of the host changes while the simulated Mac runs, set up with Pi-hole on ports 53
    // and 8080: its resolver, those ports, its home folder, its keyring.
    void hostUntouched()
    {
        // Declared before the guard below, so it is destroyed after it: the bus and keyring end
        // before their folder is deleted.
        QTemporaryDir host;
        SimSession::prepare();
        // The host's bus and keyring end with the test, whatever it finds.
        struct Ending {
            ~Ending() { SimSession::endChildren(); }
        } ending;
        const QString home = host.filePath("home");
        // An empty answer means success. This plays the host's own session, so that the keyring of
        // whoever runs the tests is not involved.
        QVERIFY2(SimSession::start(home, host.filePath("run")).isEmpty(), "the host's keyring");
        writeFile(host, "home/notes.txt", "the host's own\n");
        QProcess store;
        store.start(
            QStringLiteral("secret-tool"),
            {"store", "--label=host", "server", "Harborly", "user", "pihole-admin-password"});
        store.waitForStarted();
        store.write("the host's password");
        // The password is passed on standard input. Closing it marks the end, without which
        // secret-tool would go on waiting for more.
        store.closeWriteChannel();
        QVERIFY(store.waitForFinished(10000) && store.exitCode() == 0);

        const QString keyring = secretToolSearch();
        // Proves that the search really finds the entry. Otherwise two empty answers would compare
        // equal at the end.
        QVERIFY2(keyring.contains("the host's password"), qPrintable(keyring));
        // The snapshots come after the notes file and the password are written, so from here on
        // any difference is due to the simulator.
        const QStringList files = tree(home);
        const QString resolver = resolvConf();

        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.remove(QStringLiteral("DISPLAY"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(HARBORLY_SIM), {"--scenario", "set-up"});
        QByteArray out;
        const QString started = waitForOutput(p, out, "runs on a simulated Mac", 30000);
        QVERIFY2(started.isEmpty(), qPrintable(started));
        // Inside, Pi-hole holds both ports; outside, nothing changed.
        const QStringList inside = portHolders(QString::number(p.processId()));
        // Confirms that the ports are really taken inside. Without it, finding none outside would
        // be no result at all.
        QVERIFY2(inside.join('\n').contains(":0035") && inside.join('\n').contains(":1F90"),
                 qPrintable(inside.join('\n')));
        // Checked while the simulator runs, when a listener on the host's network would show, and
        // again after it ends for anything left behind.
        QCOMPARE(portsHeldByOurs(), QStringList());
        QCOMPARE(resolvConf(), resolver);

        ::kill(pid_t(p.processId()), SIGTERM);
        QVERIFY(p.waitForFinished(30000));
        // SIGTERM is handled as an ordinary request to quit, so the exit code is 0 and not that of
        // a killed process.
        QCOMPARE(p.exitCode(), 0);
        QCOMPARE(portsHeldByOurs(), QStringList());
        QCOMPARE(resolvConf(), resolver);
        QCOMPARE(tree(home), files);
        // Compares the full output with the one taken before, so an added, changed or lost entry
        // for the server fails here.
        QCOMPARE(secretToolSearch(), keyring);
    }

private:
    // A member, so the folder and the body file in it last until the whole class has run.
    QTemporaryDir m_files;
    QString m_body; // a release route's body
};

HARBORLY_TEST_MAIN(QCoreApplication, TestHarborlySim)
#include "test_harborlysim.moc"
