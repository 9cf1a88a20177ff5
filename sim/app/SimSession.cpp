#include "SimSession.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace SimSession {

namespace {

std::atomic<bool> quitting{false};
int quitPipe[2] = {-1, -1};

void onSignal(int)
{
    quitting = true;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(quitPipe[1], &byte, 1);
}

void setEnv(const char *name, const QString &value)
{
    ::setenv(name, QFile::encodeName(value).constData(), 1);
}

// Starts `argv` with its standard input from `input` (when not -1), its output discarded and its
// complaints in `log`.
pid_t spawn(const std::vector<QByteArray> &argv, const QString &log, int input = -1)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input >= 0)
        posix_spawn_file_actions_adddup2(&actions, input, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const QByteArray logPath = QFile::encodeName(log);
    posix_spawn_file_actions_addopen(&actions, 2, logPath.constData(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);
    std::vector<char *> args;
    for (const QByteArray &a : argv)
        args.push_back(const_cast<char *>(a.constData()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return failed ? -1 : pid;
}

// The processes whose parent is this one.
QList<pid_t> children()
{
    QList<pid_t> out;
    const QByteArray self = QByteArray::number(::getpid());
    QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QString dir = it.next();
        QFile stat(dir + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // pid (comm) state ppid ...: comm may hold blanks and parentheses, so after the last ")".
        const qsizetype close = line.lastIndexOf(')');
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (fields.size() > 1 && fields[1] == self)
            out << pid_t(QFileInfo(dir).fileName().toInt());
    }
    return out;
}

bool waitFor(pid_t pid, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (true) {
        const pid_t done = ::waitpid(pid, nullptr, WNOHANG);
        if (done == pid || (done < 0 && errno == ECHILD))
            return true;
        if (clock.elapsed() > ms)
            return false;
        QThread::msleep(10);
    }
}

} // namespace

void prepare()
{
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    if (::pipe2(quitPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        struct sigaction action { };
        action.sa_handler = onSignal;
        action.sa_flags = SA_RESTART;
        for (const int s : {SIGTERM, SIGINT, SIGHUP})
            ::sigaction(s, &action, nullptr);
    }
    // The new home has no X cookie and the new runtime folder no Wayland socket: keep the
    // display's.
    const QString home = QDir::homePath();
    if (qEnvironmentVariableIsEmpty("XAUTHORITY") &&
        QFileInfo::exists(home + QStringLiteral("/.Xauthority")))
        setEnv("XAUTHORITY", home + QStringLiteral("/.Xauthority"));
    const QString wayland = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (!wayland.isEmpty() && !wayland.startsWith(QLatin1Char('/')))
        setEnv("WAYLAND_DISPLAY",
               qEnvironmentVariable("XDG_RUNTIME_DIR") + QLatin1Char('/') + wayland);
}

bool quitRequested() { return quitting; }
int quitNotifier() { return quitPipe[0]; }

void takeQuitRequests()
{
    char bytes[64];
    while (::read(quitPipe[0], bytes, sizeof bytes) > 0) { }
}

QString start(const QString &home, const QString &runtimeDir)
{
    for (const QString &dir :
         {home, home + QStringLiteral("/.config"), home + QStringLiteral("/Library/Caches"),
          home + QStringLiteral("/Library/Application Support"), runtimeDir}) {
        if (!QDir().mkpath(dir))
            return QStringLiteral("cannot make %1").arg(dir);
    }
    QFile::setPermissions(runtimeDir,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    setEnv("HOME", home);
    setEnv("USER", QFileInfo(home).fileName());
    setEnv("LOGNAME", QFileInfo(home).fileName());
    setEnv("XDG_CONFIG_HOME", home + QStringLiteral("/.config"));
    setEnv("XDG_CACHE_HOME", home + QStringLiteral("/Library/Caches"));
    // The support folder lands where the Mac has it: ~/Library/Application Support/Harborly.
    setEnv("XDG_DATA_HOME", home + QStringLiteral("/Library/Application Support"));
    setEnv("XDG_STATE_HOME", home + QStringLiteral("/.local/state"));
    setEnv("XDG_RUNTIME_DIR", runtimeDir);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");

    const QString bus = runtimeDir + QStringLiteral("/bus");
    const char *dbus = "/usr/bin/dbus-daemon";
    const char *keyring = "/usr/bin/gnome-keyring-daemon";
    for (const char *tool : {dbus, keyring}) {
        if (::access(tool, X_OK) != 0)
            return QStringLiteral("%1 is missing (Debian packages dbus-daemon and gnome-keyring)")
                .arg(QLatin1String(tool));
    }
    const pid_t daemon = spawn({dbus, "--session", "--nofork", "--nopidfile",
                                "--address=unix:path=" + QFile::encodeName(bus)},
                               runtimeDir + QStringLiteral("/bus.log"));
    if (daemon < 0)
        return QStringLiteral("cannot start %1").arg(QLatin1String(dbus));
    QElapsedTimer clock;
    clock.start();
    while (!QFileInfo::exists(bus)) {
        if (clock.elapsed() > 5000 || ::waitpid(daemon, nullptr, WNOHANG) == daemon)
            return QStringLiteral("the session bus did not come up");
        QThread::msleep(10);
    }
    setEnv("DBUS_SESSION_BUS_ADDRESS", QStringLiteral("unix:path=") + bus);

    // The keyring's launcher returns once its daemon serves, which is then handed to us.
    int password[2];
    if (::pipe2(password, O_CLOEXEC) != 0)
        return QStringLiteral("no pipe for the keyring's password");
    const pid_t launcher = spawn({keyring, "--unlock", "--components=secrets"},
                                 runtimeDir + QStringLiteral("/keyring.log"), password[0]);
    ::close(password[0]);
    const QByteArray secret = "harborly-sim";
    [[maybe_unused]] const ssize_t n =
        ::write(password[1], secret.constData(), size_t(secret.size()));
    ::close(password[1]);
    if (launcher < 0 || !waitFor(launcher, 10000))
        return QStringLiteral("the keyring did not start");
    return {};
}

void endChildren()
{
    for (int round = 0; round < 10; ++round) {
        const QList<pid_t> left = children();
        if (left.isEmpty())
            return;
        for (const pid_t pid : left)
            ::kill(pid, SIGTERM);
        for (const pid_t pid : left) {
            if (!waitFor(pid, 3000)) {
                ::kill(pid, SIGKILL);
                waitFor(pid, 3000);
            }
        }
    }
}

} // namespace SimSession
