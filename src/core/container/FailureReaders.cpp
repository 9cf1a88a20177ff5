#include "container/FailureReaders.h"

#include "commands/ShownText.h"
#include "commands/Tools.h"
#include "container/ColimaManager.h"
#include "container/DockerCLI.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <span>

namespace FailureReaders {

namespace {

const QString showDetails = QStringLiteral("Open 'Show details' to read it.");

QString clip(const QString &text) { return ShownText::oneLine(text); }

QString quote(const QString &text) { return QLatin1Char('"') + clip(text) + QLatin1Char('"'); }

// The first line that holds `fragment` (lower case), as it was printed.
QString lineWith(const QStringList &lines, QLatin1StringView fragment)
{
    for (const QString &line : lines) {
        if (line.toLower().contains(fragment))
            return line;
    }
    return {};
}

// What a line of Colima or lima says, without their decoration: `time=... level=fatal
// msg="..."`, `FATA[0000] `, `> ` before a line lima printed, and `[hostagent] `.
QString reasonOf(QString line)
{
    static const QRegularExpression message(QStringLiteral(R"(msg="((?:[^"\\]|\\.)*)\")"));
    static const QRegularExpression level(QStringLiteral(R"(^(?:FATA|ERRO|WARN|INFO)\[\d+\]\s*)"));
    line = line.trimmed();
    while (line.startsWith(QLatin1Char('>')))
        line = line.mid(1).trimmed();
    if (const auto match = message.match(line); match.hasMatch())
        line = match.captured(1).replace(QStringLiteral("\\\""), QStringLiteral("\""));
    line.remove(level);
    if (line.startsWith(QLatin1String("[hostagent]")))
        line = line.mid(11).trimmed();
    return line;
}

// Homebrew's "Error:" line and the lines that carry on from it, which hold its own fix.
QString errorParagraph(const QStringList &lines)
{
    qsizetype first = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].trimmed().startsWith(QLatin1String("Error:"))) {
            first = i;
            break;
        }
    }
    if (first < 0)
        return {};
    QStringList kept{lines[first].trimmed().mid(6).trimmed()};
    for (qsizetype i = first + 1; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        if (line.startsWith(QLatin1String("==>")) || line.startsWith(QLatin1String("Error:")) ||
            line.startsWith(QLatin1String("Warning:")) || line.startsWith(QLatin1String("> ")) ||
            line.startsWith(QLatin1String("Download failed:")) ||
            line.startsWith(QLatin1String("curl:")) ||
            line.startsWith(QLatin1String("Command ended with status")))
            break;
        kept << line;
    }
    return kept.join(QLatin1Char(' '));
}

QString unreachable(const QString &what, const Context &context)
{
    if (context.dnsPointsAtSilentPihole)
        return what +
            QStringLiteral(": this Mac's DNS points at Pi-hole, and Pi-hole is not answering, so "
                           "no name resolves. Use \"Start Pi-hole now\" or \"Restore my old "
                           "settings\" in the red banner, then try again.");
    return what +
        QStringLiteral(": this Mac could not reach the internet, or its DNS does not answer. "
                       "Check the connection (and any VPN), then try again.");
}

template <typename Kind> struct Row {
    QLatin1StringView fragment;
    Kind kind;
};

// The first row whose fragment the lower-cased text holds.
template <typename Kind>
std::optional<Row<Kind>> firstMatch(const QString &text, std::span<const Row<Kind>> rows)
{
    const QString lower = text.toLower();
    for (const Row<Kind> &row : rows) {
        if (lower.contains(row.fragment))
            return row;
    }
    return std::nullopt;
}

// --- Homebrew

enum class Brew { intelPrefix, rosetta, commandLineTools, notWritable, unreachable, error };

// Tried in this order. The wordings are Homebrew's own (its install checks and messages) and
// curl's, as users have posted them in Homebrew's issue tracker.
constexpr Row<Brew> brewRows[]{
    // "Error: Cannot install in Homebrew on ARM processor in Intel default prefix (/usr/local)!"
    {QLatin1StringView("on arm processor in intel default prefix"), Brew::intelPrefix},
    // "... on Intel processor in ARM default prefix (/opt/homebrew)!": run under Rosetta.
    {QLatin1StringView("on intel processor in arm default prefix"), Brew::rosetta},
    // "Error: Your Command Line Tools are too outdated."
    {QLatin1StringView("command line tools are too outdated"), Brew::commandLineTools},
    // "Error: Your Command Line Tools (CLT) does not support macOS 26."
    {QLatin1StringView("command line tools (clt) does not support"), Brew::commandLineTools},
    // "Error: Your CLT does not support macOS 11."
    {QLatin1StringView("your clt does not support"), Brew::commandLineTools},
    // "Error: No developer tools installed." (needed for codesign on Apple silicon)
    {QLatin1StringView("no developer tools installed"), Brew::commandLineTools},
    {QLatin1StringView("xcode alone is not sufficient"), Brew::commandLineTools},
    // "Error: The following directories are not writable by your user:"
    {QLatin1StringView("not writable by your user"), Brew::notWritable},
    // "Error: /usr/local/Cellar is not writable." and "Error: /usr/local must be writable!"
    {QLatin1StringView(" is not writable"), Brew::notWritable},
    {QLatin1StringView(" must be writable"), Brew::notWritable},
    // "Error: Permission denied @ dir_s_mkdir - /opt/homebrew/Cellar"
    {QLatin1StringView("permission denied"), Brew::notWritable},
    {QLatin1StringView("operation not permitted"), Brew::notWritable},
    // curl: "(6) Could not resolve host: ghcr.io", "(7) Failed to connect to ghcr.io port 443",
    // "(28) Connection timed out", "(35) LibreSSL SSL_connect: SSL_ERROR_SYSCALL".
    {QLatin1StringView("could not resolve host"), Brew::unreachable},
    {QLatin1StringView("failed to connect to"), Brew::unreachable},
    {QLatin1StringView("couldn't connect to server"), Brew::unreachable},
    {QLatin1StringView("connection timed out"), Brew::unreachable},
    {QLatin1StringView("operation timed out"), Brew::unreachable},
    {QLatin1StringView("ssl_connect"), Brew::unreachable},
    {QLatin1StringView("network is unreachable"), Brew::unreachable},
    // "curl: (22) The requested URL returned error: 404": the host answered; Homebrew's own
    // words say more than a network sentence would.
    {QLatin1StringView("the requested url returned error"), Brew::error},
    // "Error: Failed to download resource "colima_bottle_manifest"", then "Download failed:".
    {QLatin1StringView("failed to download resource"), Brew::unreachable},
    {QLatin1StringView("download failed:"), Brew::unreachable},
    {QLatin1StringView("error:"), Brew::error},
};

QString giveBack(const QStringList &lines, const QString &prefix)
{
    // Homebrew names the folders itself when it can.
    for (const QString &line : lines) {
        const QString command = line.trimmed();
        if (command.startsWith(QLatin1String("sudo chown ")))
            return clip(command);
    }
    return QStringLiteral("sudo chown -R $(whoami) ") + prefix;
}

// --- Colima and lima

enum class Vm { oldMacos, hostAgent, emulator, exists, locked, unreachable, notStarted, fatal };

// Tried in this order. Lima's reasons come before Colima's own fatal "error starting vm: error at
// 'starting': exit status 1", which follows every one of them; the wordings are lima's sources
// and what users have posted in Colima's and lima's issue trackers.
constexpr Row<Vm> vmRows[]{
    // lima's vz driver: "VZ driver requires macOS 13 or higher to run".
    {QLatin1StringView("requires macos 13 or higher"), Vm::oldMacos},
    // "errors inspecting instance: [failed to get Info from ".../ha.sock": ... connection refused]"
    {QLatin1StringView("errors inspecting instance"), Vm::hostAgent},
    {QLatin1StringView("host agent is not running"), Vm::hostAgent},
    {QLatin1StringView("hostagent is not running"), Vm::hostAgent},
    // "[hostagent] QEMU has exited", "[hostagent] Driver stopped due to error: ..."
    {QLatin1StringView("qemu has exited"), Vm::emulator},
    {QLatin1StringView("qemu has already exited"), Vm::emulator},
    {QLatin1StringView("driver stopped due to error"), Vm::emulator},
    // "instance "colima" already exists ("/Users/me/.colima/_lima/colima")"
    {QLatin1StringView("\" already exists"), Vm::exists},
    // "failed to run attach disk "colima", in use by instance "colima"": a lock an abrupt stop
    // left behind.
    {QLatin1StringView("in use by instance"), Vm::locked},
    // The first start downloads the machine's image.
    {QLatin1StringView("no such host"), Vm::unreachable},
    {QLatin1StringView("could not resolve host"), Vm::unreachable},
    {QLatin1StringView("network is unreachable"), Vm::unreachable},
    {QLatin1StringView("tls handshake timeout"), Vm::unreachable},
    {QLatin1StringView("error starting vm"), Vm::notStarted},
    {QLatin1StringView("level=fatal"), Vm::fatal},
    {QLatin1StringView("fata["), Vm::fatal},
};

const QString couldNotStart = QStringLiteral("Colima could not start its virtual machine: ");

// The last line of lima's (after "> ") or the last error before Colima gave up, else Colima's
// own fatal line.
QString vmReason(const QStringList &lines)
{
    QString reason;
    for (const QString &line : lines) {
        const QString lower = line.trimmed().toLower();
        if (lower.contains(QLatin1String("error starting vm")))
            return reasonOf(reason.isEmpty() ? line : reason);
        if (lower.startsWith(QLatin1Char('>')) || lower.contains(QLatin1String("level=fatal")) ||
            lower.contains(QLatin1String("level=error")) ||
            lower.startsWith(QLatin1String("fata[")) || lower.startsWith(QLatin1String("erro[")))
            reason = line;
    }
    return reasonOf(reason);
}

// --- brew services and launchd

enum class Service { launchd, error };

// launchctl's words as `brew services` passes them on: "Bootstrap failed: 5: Input/output
// error", then "Error: Failure while executing; `/bin/launchctl bootstrap gui/501 ...` exited
// with 5."; older launchctl said "Load failed: 5: Input/output error".
constexpr Row<Service> serviceRows[]{
    {QLatin1StringView("bootstrap failed"), Service::launchd},
    {QLatin1StringView("load failed"), Service::launchd},
    {QLatin1StringView("/bin/launchctl"), Service::launchd},
    {QLatin1StringView("error:"), Service::error},
};

const QString noLoginStart = QStringLiteral("Colima could not be set to start at login");

} // namespace

Tool toolOf(const CommandStep &step)
{
    const QString program = QFileInfo(step.exe).fileName();
    if (program == QLatin1String(ColimaManager::colimaName))
        return Tool::colima;
    if (program == QLatin1String(ColimaManager::brewName))
        return step.args.value(0) == ColimaManager::Lines::servicesStart().value(0)
            ? Tool::brewServices
            : Tool::homebrew;
    return Tool::docker;
}

Reading homebrew(const QString &output, const QString &prefix, const Context &context)
{
    const QStringList lines = output.split(QLatin1Char('\n'));
    const auto row = firstMatch<Brew>(output, brewRows);
    if (!row)
        return {QStringLiteral("Homebrew reported an error. ") + showDetails};
    switch (row->kind) {
    case Brew::intelPrefix:
        return {QStringLiteral("This Homebrew in /usr/local is the one for Intel Macs, and this "
                               "Mac has Apple silicon. Install Homebrew anew in /opt/homebrew "
                               "(brew.sh shows how), then try again.")};
    case Brew::rosetta:
        return {QStringLiteral("Homebrew ran as an Intel program (under Rosetta) on this Apple "
                               "silicon Mac. Turn off \"Open using Rosetta\" in Harborly's Get "
                               "Info window in the Finder, then try again.")};
    case Brew::commandLineTools:
        return {QStringLiteral("Homebrew needs Apple's Command Line Tools, and they are missing "
                               "or too old. Update them in System Settings > General > Software "
                               "Update, or run 'xcode-select --install' in Terminal, then try "
                               "again.")};
    case Brew::notWritable:
        return {QStringLiteral("Homebrew's folders belong to another user, so Homebrew cannot "
                               "write into them. Give them back to your user: run '%1' in "
                               "Terminal, then try again.")
                    .arg(giveBack(lines, prefix))};
    case Brew::unreachable:
        return {unreachable(QStringLiteral("Homebrew could not download what it needs"), context),
                true};
    case Brew::error:
        if (const QString said = errorParagraph(lines); !said.isEmpty())
            return {QStringLiteral("Homebrew stopped: ") + quote(said)};
        break;
    }
    return {QStringLiteral("Homebrew reported an error. ") + showDetails};
}

Reading colima(const QString &output, const Context &context)
{
    const QStringList lines = output.split(QLatin1Char('\n'));
    const auto row = firstMatch<Vm>(output, vmRows);
    if (!row)
        return {QStringLiteral("Colima reported an error. ") + showDetails};
    const QString reason = quote(reasonOf(lineWith(lines, row->fragment)));
    switch (row->kind) {
    case Vm::oldMacos:
        return {couldNotStart + reason +
                QStringLiteral(". It needs macOS 13 or later: update macOS, then try again.")};
    case Vm::hostAgent:
        return {couldNotStart + reason +
                QStringLiteral(". Its helper from an earlier start is gone: run 'colima stop "
                               "--force' in Terminal, then try again.")};
    case Vm::emulator:
        return {couldNotStart + reason +
                QStringLiteral(". The machine stopped as it booted; Colima's own log, named in "
                               "'Show details', says why.")};
    case Vm::exists:
        return {couldNotStart + reason +
                QStringLiteral(". A half-made machine from an earlier try is in the way: run "
                               "'colima delete' in Terminal (this removes Colima's containers "
                               "and images), then try again.")};
    case Vm::locked:
        return {couldNotStart + reason +
                QStringLiteral(". Its disk is still marked as in use after an abrupt stop: run "
                               "'rm ~/.colima/_lima/_disks/colima/in_use_by' in Terminal, then "
                               "try again.")};
    case Vm::unreachable:
        return {
            unreachable(QStringLiteral("Colima could not download its virtual machine"), context),
            true};
    case Vm::notStarted:
        return {couldNotStart + quote(vmReason(lines)) +
                QStringLiteral(". Open 'Show details' for the whole log.")};
    case Vm::fatal:
        return {QStringLiteral("Colima stopped: ") + reason +
                QStringLiteral(". Open 'Show details' for the whole log.")};
    }
    return {QStringLiteral("Colima reported an error. ") + showDetails};
}

Reading brewServices(const QString &output)
{
    const QStringList lines = output.split(QLatin1Char('\n'));
    const auto row = firstMatch<Service>(output, serviceRows);
    if (row && row->kind == Service::launchd) {
        return {noLoginStart +
                QStringLiteral(": launchd did not take Homebrew's login service (%1). Start "
                               "Colima by hand for now; after a restart of the Mac, turn the "
                               "switch on again.")
                    .arg(quote(lineWith(lines, row->fragment).trimmed()))};
    }
    if (row) {
        if (const QString said = errorParagraph(lines); !said.isEmpty())
            return {noLoginStart + QStringLiteral(": Homebrew said ") + quote(said) +
                    QLatin1Char('.')};
    }
    return {noLoginStart + QStringLiteral(". Open 'Show details' to read why.")};
}

Reading summarise(const StepFailure &failure, const Context &context)
{
    Reading reading;
    switch (toolOf(failure.step)) {
    case Tool::docker:
        return {DockerCLI::friendlyError(failure.log)};
    case Tool::homebrew: {
        // The prefix is the folder above the `bin` that holds this brew.
        QString prefix = QStringLiteral("/opt/homebrew");
        const QString dir = QFileInfo(failure.step.exe).absolutePath();
        for (const QString &bin : Tools::homebrewDirs()) {
            if (dir.endsWith(bin))
                prefix = bin.chopped(4);
        }
        reading = homebrew(failure.output, prefix, context);
        break;
    }
    case Tool::brewServices:
        reading = brewServices(failure.output);
        break;
    case Tool::colima:
        reading = colima(failure.output, context);
        break;
    }
    if (!failure.title.isEmpty())
        reading.sentence = failure.title + QStringLiteral(" failed: ") + reading.sentence;
    return reading;
}

} // namespace FailureReaders
