#include "SimOptions.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>

#include <utility>

namespace {

struct Scenario {
    QString name;
    QString what;
    SimStart start = SimStart::wizard;
};

const QList<Scenario> &scenarioList()
{
    static const QList<Scenario> list{
        {QStringLiteral("no-homebrew"), QStringLiteral("Homebrew is not installed.")},
        {QStringLiteral("intel"), QStringLiteral("An Intel Mac (Homebrew in /usr/local).")},
        {QStringLiteral("old-macos"), QStringLiteral("macOS 12.6.")},
        {QStringLiteral("colima-installed"),
         QStringLiteral("Colima and Docker are installed; Colima is not running.")},
        {QStringLiteral("port53-taken"),
         QStringLiteral("Another DNS server (a dnsmasq) holds 127.0.0.1:53.")},
        {QStringLiteral("udp-not-forwarded"),
         QStringLiteral("Colima's default port forwarder carries TCP only: DNS over UDP does not "
                        "reach Pi-hole until the UDP fix.")},
        {QStringLiteral("old-colima"),
         QStringLiteral("A Colima older than 0.9.0: no --port-forwarder."), SimStart::fresh},
        {QStringLiteral("vpn-resolver-first"),
         QStringLiteral("A VPN puts a resolver without a domain ahead of Wi-Fi's.")},
        {QStringLiteral("cancel-admin-prompt"),
         QStringLiteral("The next administrator prompt is cancelled.")},
        {QStringLiteral("profile-managed"),
         QStringLiteral("A configuration profile manages Wi-Fi's DNS: a change is accepted but not "
                        "kept.")},
        {QStringLiteral("dns-read-fails"),
         QStringLiteral("networksetup cannot read Wi-Fi's DNS servers.")},
        {QStringLiteral("unknown-tag"),
         QStringLiteral("The registry has neither the default tag nor the one the release route "
                        "offers.")},
        {QStringLiteral("offline"),
         QStringLiteral("No internet: downloads, pulls and the release check fail.")},
        {QStringLiteral("browser-secure-dns"),
         QStringLiteral("The default browser uses its own secure DNS: it resolves nothing through "
                        "the system.")},
        {QStringLiteral("brew-not-writable"),
         QStringLiteral("Homebrew's folders belong to another user: brew install cannot write "
                        "into them and says so.")},
        {QStringLiteral("colima-vm-fails"),
         QStringLiteral("Colima cannot start its virtual machine: lima's host agent gives up, then "
                        "colima start fails with \"error starting vm\".")},
        {QStringLiteral("brew-services-fails"),
         QStringLiteral("launchd refuses Homebrew's login service: brew services start colima "
                        "fails with \"Bootstrap failed: 5: Input/output error\".")},
        {QStringLiteral("stale-pihole-dns"),
         QStringLiteral("Wi-Fi's DNS is still 127.0.0.1 alone, from a Pi-hole that is gone: no "
                        "name resolves, so Homebrew's downloads and pulls fail.")},
        {QStringLiteral("set-up"),
         QStringLiteral("The wizard was finished before: Colima installed and running, the "
                        "container running and healthy on the default tag, a password in the "
                        "keychain, Wi-Fi on 127.0.0.1 and 1.1.1.1, \"dns-backup.json\" holding "
                        "Wi-Fi's earlier automatic setting, and a newer tag offered by the "
                        "release route (--latest-tag)."),
         SimStart::mainWindow},
        {QStringLiteral("pull-limit"),
         QStringLiteral("Docker Hub's pull limit for this address is used up: every pull of "
                        "the first start or an update is refused (with set-up, after the "
                        "set-up).")},
    };
    return list;
}

// Pairs that describe no Mac.
const QList<std::pair<QString, QString>> &conflicts()
{
    static const QList<std::pair<QString, QString>> list{
        {QStringLiteral("no-homebrew"), QStringLiteral("colima-installed")},
        {QStringLiteral("no-homebrew"), QStringLiteral("set-up")},
        {QStringLiteral("colima-installed"), QStringLiteral("set-up")},
        {QStringLiteral("port53-taken"), QStringLiteral("set-up")},
        {QStringLiteral("stale-pihole-dns"), QStringLiteral("set-up")},
    };
    return list;
}

enum class Part { output, error, status };

} // namespace

const QStringList &SimOptions::toolNames()
{
    static const QStringList names{
        QStringLiteral("networksetup"), QStringLiteral("scutil"),      QStringLiteral("route"),
        QStringLiteral("osascript"),    QStringLiteral("docker"),      QStringLiteral("colima"),
        QStringLiteral("brew"),         QStringLiteral("dig"),         QStringLiteral("lsof"),
        QStringLiteral("open"),         QStringLiteral("dscacheutil"), QStringLiteral("killall"),
    };
    return names;
}

const QStringList &SimOptions::scenarioNames()
{
    static const QStringList names = [] {
        QStringList out;
        for (const Scenario &s : scenarioList())
            out << s.name;
        return out;
    }();
    return names;
}

SimStart SimOptions::start() const
{
    SimStart latest = SimStart::fresh;
    for (const Scenario &s : scenarioList())
        if (has(s.name))
            latest = std::max(latest, s.start);
    return latest;
}

QString SimOptions::pictureScript(SimStart start)
{
    switch (start) {
    case SimStart::fresh:
        return QStringLiteral(":/scripts/fresh-mac.txt");
    case SimStart::wizard:
        return QStringLiteral(":/scripts/wizard-start.txt");
    case SimStart::mainWindow:
        return QStringLiteral(":/scripts/main-window.txt");
    }
    Q_UNREACHABLE();
}

QString SimOptions::helpText()
{
    QString text = QStringLiteral(
        "Usage: harborly-sim [options]\n"
        "\n"
        "The real Harborly on a simulated Mac, in private network, mount and process namespaces of "
        "this\n"
        "Linux machine: nothing of the machine's network, DNS, ports, home folder or keyring is\n"
        "touched, and nothing is sent beyond 127.0.0.0/8.\n"
        "\n"
        "The fresh Mac: Apple silicon, macOS 15, Homebrew and nothing else; Wi-Fi (en0, the "
        "default\n"
        "route) gets its DNS automatically from the router, which resolves every name; Ethernet "
        "(en1)\n"
        "is not connected; Safari, Chrome (secure DNS automatic) and Firefox (no secure-DNS "
        "setting)\n"
        "are installed, and the default browser resolves what it opens through the system "
        "resolver,\n"
        "whose /etc/resolv.conf follows the DNS servers of the default service. The router's "
        "192.168.1.1\n"
        "and the public 1.1.1.1 answer on loopback stand-ins (127.0.0.2, 127.0.0.3). Docker's "
        "container\n"
        "is a stand-in Pi-hole: a dnsmasq on 127.0.0.1:53 and Pi-hole's API on the web port.\n"
        "\n"
        "Options:\n"
        "  --scenario NAME      Change the Mac; repeat to combine. NAME is one of:\n");
    for (const Scenario &s : scenarioList()) {
        text += QStringLiteral("      %1\n").arg(s.name);
        QString line;
        for (const QString &word : s.what.split(QLatin1Char(' '))) {
            if (!line.isEmpty() && line.size() + 1 + word.size() > 86) {
                text += QStringLiteral("          ") + line + QLatin1Char('\n');
                line.clear();
            }
            line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
        }
        text += QStringLiteral("          ") + line + QLatin1Char('\n');
    }
    text +=
        QStringLiteral(
            "  --latest-tag TAG     The tag the release route offers (default: the default tag, or "
            "on\n"
            "                       set-up a newer one).\n"
            "  --release-answer STATUS FILE\n"
            "                       The release route answers with this HTTP status and FILE as "
            "its body (an\n"
            "                       HTML content type when FILE begins with \"<\", else JSON), "
            "instead of a tag.\n"
            "  --release-header \"NAME: VALUE\"\n"
            "                       Adds the header to every answer of the release route (such as "
            "GitHub's\n"
            "                       x-ratelimit-reset, in seconds since 1970); repeat for more. A "
            "Content-Type\n"
            "                       replaces the body's own.\n"
            "  --tool-output \"TOOL ARG...\" FILE\n"
            "                       Every run of TOOL whose arguments begin with ARG... prints "
            "FILE "
            "on\n"
            "                       standard output instead of its own answer and leaves the "
            "shared\n"
            "                       state alone.\n"
            "  --tool-stderr \"TOOL ARG...\" FILE\n"
            "                       The same for standard error.\n"
            "  --tool-status \"TOOL ARG...\" N\n"
            "                       The same for the exit status (default 0).\n"
            "                       The three combine; what is not given is empty, or 0. The last "
            "override\n"
            "                       given wins. A relative FILE is relative to the current folder. "
            "TOOL is\n"
            "                       the bare name of a fake or real tool:\n"
            "                       %1.\n"
            "                       Overrides act only on what the application (or --run-tool) "
            "runs, never on\n"
            "                       what a scenario runs to prepare its Mac: an override of the "
            "pull that the\n"
            "                       set-up scenario's preparation also runs changes only the "
            "application's pull.\n"
            "  --time-scale N       The application's clock, and every delay of the fakes and the "
            "stand-in\n"
            "                       (the engine starting, the container turning healthy, the query "
            "log's\n"
            "                       lag, the restart after an import), run N times faster (default "
            "1).\n"
            "  --script FILE        Drive the application from FILE, one command a line, then quit "
            "with\n"
            "                       0 (passed), 1 (a command failed) or 2 (the script cannot be "
            "read).\n"
            "  --shots DIR          Where the script's screenshots go.\n"
            "  --pictures DIR       Show this Mac with nobody at the window: play the fresh Mac's "
            "walkthrough\n"
            "                       where the scenarios let it pass, else take pictures of the "
            "screens the\n"
            "                       Mac starts on (the wizard's first two, or the main window and "
            "the\n"
            "                       settings); the pictures go to DIR. A --script or --shots given "
            "is\n"
            "                       used instead; with --describe or --run-tool, nothing is "
            "played.\n"
            "  --quit-after SECONDS Quit this long (real time) after the window is up.\n"
            "  --run-tool \"TOOL ARG...\"\n"
            "                       Run the tool on the simulated Mac and print its answer, "
            "instead "
            "of the\n"
            "                       application; repeat to run several in turn. Ends with the last "
            "one's\n"
            "                       exit status.\n"
            "  --describe           Print what the simulated Mac is, instead of the application.\n"
            "  -h, --help           This text.\n"
            "\n"
            "Everything harborly-sim starts ends when it ends (also on SIGTERM or Ctrl-C, which "
            "quit\n"
            "without asking, once a step that must not be cut off halfway has ended).\n")
            .arg(toolNames().mid(0, 6).join(QStringLiteral(", ")) +
                 QStringLiteral(",\n                       ") +
                 toolNames().mid(6).join(QStringLiteral(", ")));
    return text;
}

QString SimOptions::parse(const QStringList &arguments)
{
    auto needs = [&](qsizetype i, int count) { return i + count < arguments.size(); };
    auto file = [](const QString &path, QString *error) {
        const QFileInfo info(path);
        if (!info.isFile() || !info.isReadable())
            *error = QStringLiteral("cannot read %1").arg(path);
        return info.absoluteFilePath();
    };
    auto overridePart = [&](const QString &command, Part part, const QString &value) -> QString {
        const QStringList words = QProcess::splitCommand(command);
        if (words.isEmpty() || !toolNames().contains(words.first()))
            return QStringLiteral("\"%1\" names none of the tools %2")
                .arg(command, toolNames().join(QStringLiteral(", ")));
        ToolOverride o{words.first(), words.mid(1), std::nullopt, std::nullopt, 0};
        for (qsizetype i = 0; i < overrides.size(); ++i) {
            if (overrides[i].tool == o.tool && overrides[i].words == o.words) {
                o = overrides.takeAt(i);
                break;
            }
        }
        QString error;
        if (part == Part::output)
            o.stdoutFile = file(value, &error);
        else if (part == Part::error)
            o.stderrFile = file(value, &error);
        else {
            bool ok = false;
            o.status = value.toInt(&ok);
            if (!ok || o.status < 0 || o.status > 255)
                error = QStringLiteral("%1 is no exit status (0 to 255)").arg(value);
        }
        overrides << o;
        return error;
    };

    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        QString error;
        if (a == QLatin1String("-h") || a == QLatin1String("--help")) {
            help = true;
        } else if (a == QLatin1String("--describe")) {
            describe = true;
        } else if (a == QLatin1String("--scenario") && needs(i, 1)) {
            const QString name = arguments[++i];
            if (!scenarioNames().contains(name))
                return QStringLiteral("no scenario %1; there are: %2")
                    .arg(name, scenarioNames().join(QStringLiteral(", ")));
            if (!scenarios.contains(name))
                scenarios << name;
        } else if (a == QLatin1String("--latest-tag") && needs(i, 1)) {
            latestTag = arguments[++i];
            if (latestTag.isEmpty())
                return QStringLiteral("--latest-tag needs a tag");
        } else if (a == QLatin1String("--release-answer") && needs(i, 2)) {
            bool ok = false;
            releaseStatus = arguments[i + 1].toInt(&ok);
            if (!ok || *releaseStatus < 100 || *releaseStatus > 599)
                return QStringLiteral("%1 is no HTTP status (100 to 599)").arg(arguments[i + 1]);
            releaseBody = file(arguments[i + 2], &error);
            i += 2;
        } else if (a == QLatin1String("--release-header") && needs(i, 1)) {
            const QString header = arguments[++i];
            static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9-]+:[^\\r\\n]*$"));
            if (!form.match(header).hasMatch())
                return QStringLiteral("\"%1\" is no header: NAME: VALUE, on one line").arg(header);
            releaseHeaders << header;
        } else if (a == QLatin1String("--tool-output") && needs(i, 2)) {
            error = overridePart(arguments[i + 1], Part::output, arguments[i + 2]);
            i += 2;
        } else if (a == QLatin1String("--tool-stderr") && needs(i, 2)) {
            error = overridePart(arguments[i + 1], Part::error, arguments[i + 2]);
            i += 2;
        } else if (a == QLatin1String("--tool-status") && needs(i, 2)) {
            error = overridePart(arguments[i + 1], Part::status, arguments[i + 2]);
            i += 2;
        } else if (a == QLatin1String("--time-scale") && needs(i, 1)) {
            bool ok = false;
            timeScale = arguments[++i].toDouble(&ok);
            if (!ok || !(timeScale > 0) || timeScale > 10000)
                return QStringLiteral("--time-scale needs a number above 0");
        } else if (a == QLatin1String("--script") && needs(i, 1)) {
            script = QFileInfo(arguments[++i]).absoluteFilePath();
        } else if (a == QLatin1String("--shots") && needs(i, 1)) {
            shots = QFileInfo(arguments[++i]).absoluteFilePath();
        } else if (a == QLatin1String("--pictures") && needs(i, 1)) {
            pictures = QFileInfo(arguments[++i]).absoluteFilePath();
        } else if (a == QLatin1String("--quit-after") && needs(i, 1)) {
            bool ok = false;
            quitAfter = arguments[++i].toDouble(&ok);
            if (!ok || *quitAfter < 0)
                return QStringLiteral("--quit-after needs a number of seconds");
        } else if (a == QLatin1String("--run-tool") && needs(i, 1)) {
            const QStringList words = QProcess::splitCommand(arguments[++i]);
            if (words.isEmpty() || !toolNames().contains(words.first()))
                return QStringLiteral("\"%1\" names none of the tools %2")
                    .arg(arguments[i], toolNames().join(QStringLiteral(", ")));
            runTools << arguments[i];
        } else if (a.startsWith(QLatin1Char('-'))) {
            return QStringLiteral("%1: unknown option, or its value is missing").arg(a);
        } else {
            return QStringLiteral("%1: harborly-sim takes no plain arguments").arg(a);
        }
        if (!error.isEmpty())
            return error;
    }
    if (!pictures.isEmpty() && !describe && runTools.isEmpty()) {
        if (script.isEmpty())
            script = pictureScript(start());
        if (shots.isEmpty())
            shots = pictures;
    }
    if (!shots.isEmpty() && script.isEmpty())
        return QStringLiteral("--shots goes with --script");
    if (!script.isEmpty() && (describe || !runTools.isEmpty()))
        return QStringLiteral("--script drives the application, which --describe and --run-tool "
                              "do not start");
    if ((releaseStatus || !releaseHeaders.isEmpty()) && has(QStringLiteral("offline")))
        return QStringLiteral("offline, nobody answers the release route: --release-answer and "
                              "--release-header have nothing to change");
    for (const auto &[a, b] : conflicts()) {
        if (has(a) && has(b))
            return QStringLiteral("the scenarios %1 and %2 do not go together").arg(a, b);
    }
    return {};
}
