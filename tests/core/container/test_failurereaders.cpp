#include "TestMain.h"
#include "container/DockerCLI.h"
#include "container/FailureReaders.h"

#include <QtTest>

using FailureReaders::Tool;

Q_DECLARE_METATYPE(CommandStep)
Q_DECLARE_METATYPE(FailureReaders::Tool)

namespace {

// The outputs below are the tools' own, as users have posted them in Homebrew's, Colima's and
// lima's issue trackers (user names and dates changed).

const QString notWritableOutput =
    "Error: The following directories are not writable by your user:\n"
    "/opt/homebrew\n"
    "You should change the ownership of these directories to your user.\n"
    "  sudo chown -R $(whoami) /opt/homebrew\n"
    "And make sure that your user has write permission.\n"
    "  chmod u+w /opt/homebrew";

const QString intelPrefixOutput =
    "Error: Cannot install in Homebrew on ARM processor in Intel default prefix (/usr/local)!\n"
    "Please create a new installation in /opt/homebrew using one of the\n"
    "\"Alternative Installs\" from:\n"
    "  https://docs.brew.sh/Installation\n"
    "You can migrate your previously installed formula list with:\n"
    "  brew bundle dump";

const QString offlineOutput =
    "==> Downloading https://ghcr.io/v2/homebrew/core/colima/manifests/0.9.1\n"
    "curl: (6) Could not resolve host: ghcr.io\n"
    "Error: colima: Failed to download resource \"colima_bottle_manifest\"\n"
    "Download failed: https://ghcr.io/v2/homebrew/core/colima/manifests/0.9.1\n"
    "Command ended with status 1.";

const QString brewUnreachable =
    "Homebrew could not download what it needs: this Mac could not reach the internet, or its DNS "
    "does not answer. Check the connection (and any VPN), then try again.";
const QString brewDnsDead =
    "Homebrew could not download what it needs: this Mac's DNS points at Pi-hole, and Pi-hole is "
    "not answering, so no name resolves. Use \"Start Pi-hole now\" or \"Restore my old "
    "settings\" in the red banner, then try again.";
const QString commandLineTools =
    "Homebrew needs Apple's Command Line Tools, and they are missing or too old. Update them in "
    "System Settings > General > Software Update, or run 'xcode-select --install' in Terminal, "
    "then try again.";

QString notWritable(const QString &command)
{
    return "Homebrew's folders belong to another user, so Homebrew cannot write into them. Give "
           "them back to your user: run '" +
        command + "' in Terminal, then try again.";
}

// Colima writes lima's lines after "> " when its output is a terminal, in logfmt when it is not.
const QString oldMacosOutput =
    "time=\"2026-01-04T10:00:00+01:00\" level=info msg=\"starting colima\"\n"
    "time=\"2026-01-04T10:00:00+01:00\" level=info msg=\"runtime: docker\"\n"
    "time=\"2026-01-04T10:00:01+01:00\" level=info msg=\"creating and starting ...\" context=vm\n"
    "time=\"2026-01-04T10:00:01+01:00\" level=fatal msg=\"VZ driver requires macOS 13 or higher "
    "to run\"\n"
    "time=\"2026-01-04T10:00:01+01:00\" level=fatal msg=\"error starting vm: error at 'creating "
    "and starting': exit status 1\"";

const QString qemuExitedOutput =
    "INFO[0000] starting colima\n"
    "INFO[0000] runtime: docker\n"
    "INFO[0000] starting ...                                  context=vm\n"
    "> Using the existing instance \"colima\"\n"
    "> [hostagent] Starting QEMU (hint: to watch the boot progress, see "
    "\"/Users/me/.lima/colima/serial.log\")\n"
    "> SSH Local Port: 52575\n"
    "> [hostagent] QEMU has exited\n"
    "> exiting, status={Running:false Degraded:false Exiting:true Errors:[] SSHLocalPort:0} "
    "(hint: see \"/Users/me/.lima/colima/ha.stderr.log\")\n"
    "FATA[0000] error starting vm: error at 'starting': exit status 1";

const QString vzExitedOutput =
    "INFO[0000] starting ...                                  context=vm\n"
    "> Using the existing instance \"colima\"\n"
    "> [hostagent] Starting VZ (hint: to watch the boot progress, see "
    "\"/Users/me/.lima/colima/serial.log\")\n"
    "> exiting, status={Running:false Degraded:false Exiting:true Errors:[] SSHLocalPort:0} "
    "(hint: see \"/Users/me/.lima/colima/ha.stderr.log\")\n"
    "FATA[0000] error starting vm: error at 'starting': exit status 1";

const QString hostAgentOutput =
    "INFO[0000] starting ...                                  context=vm\n"
    "> Using the existing instance \"colima\"\n"
    "> errors inspecting instance: [failed to get Info from \"/Users/me/.lima/colima/ha.sock\": "
    "Get \"http://lima-hostagent/v1/info\": dial unix /Users/me/.lima/colima/ha.sock: connect: "
    "connection refused]\n"
    "FATA[0000] error starting vm: error at 'starting': exit status 1";

const QString existsOutput =
    "INFO[0000] creating and starting ...                     context=vm\n"
    "> Terminal is not available, proceeding without opening an editor\n"
    "> instance \"colima\" already exists (\"/Users/me/.colima/_lima/colima\")\n"
    "FATA[0000] error starting vm: error at 'creating and starting': exit status 1";

const QString lockedOutput =
    "time=\"2026-01-04T10:00:01+01:00\" level=info msg=\"starting ...\" context=vm\n"
    "time=\"2026-01-04T10:00:02+01:00\" level=fatal msg=\"failed to run attach disk "
    "\\\"colima\\\", in use by instance \\\"colima\\\"\"\n"
    "time=\"2026-01-04T10:00:02+01:00\" level=fatal msg=\"error starting vm: error at "
    "'starting': exit status 1\"";

const QString couldNotStart = "Colima could not start its virtual machine: ";

const QString bootstrapOutput =
    "Bootstrap failed: 5: Input/output error\n"
    "Try re-running the command as root for richer errors.\n"
    "Error: Failure while executing; `/bin/launchctl bootstrap gui/501 "
    "/Users/me/Library/LaunchAgents/homebrew.mxcl.colima.plist` exited with 5.\n"
    "Command ended with status 1.";

QString launchd(const QString &line)
{
    return "Colima could not be set to start at login: launchd did not take Homebrew's login "
           "service (\"" +
        line +
        "\"). Start Colima by hand for now; after a restart of the Mac, turn the switch on again.";
}

CommandStep step(const QString &exe, const QStringList &args)
{
    CommandStep s;
    s.label = QFileInfo(exe).fileName() + ' ' + args.join(' ');
    s.exe = exe;
    s.args = args;
    return s;
}

} // namespace

class TestFailureReaders : public QObject {
    Q_OBJECT

private slots:
    void toolOfStep_data()
    {
        QTest::addColumn<QString>("exe");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<Tool>("tool");
        QTest::newRow("brew install")
            << "/opt/homebrew/bin/brew" << QStringList{"install", "colima", "docker"}
            << Tool::homebrew;
        QTest::newRow("brew services start")
            << "/usr/local/bin/brew" << QStringList{"services", "start", "colima"}
            << Tool::brewServices;
        QTest::newRow("brew services stop")
            << "/opt/homebrew/bin/brew" << QStringList{"services", "stop", "colima"}
            << Tool::brewServices;
        QTest::newRow("colima start")
            << "/sandbox/opt/homebrew/bin/colima" << QStringList{"start"} << Tool::colima;
        QTest::newRow("docker compose")
            << "/opt/homebrew/bin/docker" << QStringList{"compose", "pull"} << Tool::docker;
        QTest::newRow("another program reads as docker, as before")
            << "/usr/bin/true" << QStringList{} << Tool::docker;
    }
    void toolOfStep()
    {
        QFETCH(QString, exe);
        QFETCH(QStringList, args);
        QFETCH(Tool, tool);
        QCOMPARE(FailureReaders::toolOf(step(exe, args)), tool);
    }

    void homebrew_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("sentence");

        QTest::newRow("folders not writable, Homebrew's own command")
            << notWritableOutput << "/opt/homebrew"
            << notWritable("sudo chown -R $(whoami) /opt/homebrew");
        QTest::newRow("several folders, the command names them")
            << "Error: The following directories are not writable by your user:\n"
               "/usr/local/share/man/man8\n/usr/local/var/log\n"
               "You should change the ownership of these directories to your user.\n"
               "  sudo chown -R $(whoami) /usr/local/share/man/man8 /usr/local/var/log"
            << "/usr/local"
            << notWritable("sudo chown -R $(whoami) /usr/local/share/man/man8 /usr/local/var/log");
        QTest::newRow("permission denied, the prefix given back")
            << "==> Pouring colima--0.9.1.arm64_sequoia.bottle.tar.gz\n"
               "Error: Permission denied @ dir_s_mkdir - /opt/homebrew/Cellar\n"
               "Command ended with status 1."
            << "/opt/homebrew" << notWritable("sudo chown -R $(whoami) /opt/homebrew");
        QTest::newRow("operation not permitted")
            << "Error: Operation not permitted @ rb_file_s_symlink - (../Cellar/colima/0.9.1/bin/"
               "colima, /usr/local/bin/colima)"
            << "/usr/local" << notWritable("sudo chown -R $(whoami) /usr/local");
        QTest::newRow("an older Homebrew: must be writable")
            << "Error: /usr/local must be writable!"
            << "/usr/local" << notWritable("sudo chown -R $(whoami) /usr/local");
        QTest::newRow("Intel prefix on Apple silicon")
            << intelPrefixOutput << "/usr/local"
            << "This Homebrew in /usr/local is the one for Intel Macs, and this Mac has Apple "
               "silicon. Install Homebrew anew in /opt/homebrew (brew.sh shows how), then try "
               "again.";
        QTest::newRow("under Rosetta")
            << "Error: Cannot install in Homebrew on Intel processor in ARM default prefix "
               "(/opt/homebrew)!"
            << "/opt/homebrew"
            << "Homebrew ran as an Intel program (under Rosetta) on this Apple silicon Mac. Turn "
               "off \"Open using Rosetta\" in Harborly's Get Info window in the Finder, then try "
               "again.";
        QTest::newRow("Command Line Tools too outdated")
            << "Error: Your Command Line Tools are too outdated.\n"
               "Update them from Software Update in System Settings.\n"
               "If that doesn't show you any updates, run:\n"
               "  sudo rm -rf /Library/Developer/CommandLineTools\n"
               "  sudo xcode-select --install"
            << "/opt/homebrew" << commandLineTools;
        QTest::newRow("Command Line Tools do not support this macOS")
            << "Error: Your Command Line Tools (CLT) does not support macOS 26.\n"
               "It is either outdated or was modified."
            << "/opt/homebrew" << commandLineTools;
        QTest::newRow("an older Homebrew: CLT")
            << "Error: Your CLT does not support macOS 11.\nIt is either outdated or was modified."
            << "/usr/local" << commandLineTools;
        QTest::newRow("no developer tools")
            << "Error: No developer tools installed.\nInstall the Command Line Tools:\n"
               "  xcode-select --install"
            << "/opt/homebrew" << commandLineTools;
        QTest::newRow("host not resolved") << offlineOutput << "/opt/homebrew" << brewUnreachable;
        QTest::newRow("host not reached")
            << "==> Downloading https://ghcr.io/v2/homebrew/core/colima/manifests/0.9.1\n"
               "curl: (7) Failed to connect to ghcr.io port 443 after 3 ms: Couldn't connect to "
               "server"
            << "/opt/homebrew" << brewUnreachable;
        QTest::newRow("TLS cut off")
            << "curl: (35) LibreSSL SSL_connect: SSL_ERROR_SYSCALL in connection to ghcr.io:443\n"
               "Error: Failed to download resource \"unbound_bottle_manifest\""
            << "/opt/homebrew" << brewUnreachable;
        QTest::newRow("only Homebrew's download wording")
            << "Error: Failed to download resource \"colima\"\nDownload failed: "
               "https://ghcr.io/v2/homebrew/core/colima/blobs/sha256:0b46"
            << "/opt/homebrew" << brewUnreachable;
        QTest::newRow("the host answered 404: Homebrew's words")
            << "curl: (22) The requested URL returned error: 404\n"
               "Error: Failed to download resource \"inframap_bottle_manifest\"\n"
               "Download failed: https://ghcr.io/v2/linuxbrew/core/inframap/manifests/0.6.7"
            << "/opt/homebrew"
            << "Homebrew stopped: \"Failed to download resource \"inframap_bottle_manifest\"\"";
        QTest::newRow("any other Error: line, with the lines that carry its fix")
            << "Error: Running Homebrew as root is extremely dangerous and no longer supported.\n"
               "As Homebrew does not drop privileges on installation you would be giving all\n"
               "build scripts full access to your system.\nCommand ended with status 1."
            << "/opt/homebrew"
            << "Homebrew stopped: \"Running Homebrew as root is extremely dangerous and no longer "
               "supported. As Homebrew does not drop privileges on installation you would be "
               "giving all build scripts full access to your system.\"";
        QTest::newRow("the first Error: line is quoted")
            << "Warning: colima 0.9.1 is already installed\nError: No available formula with "
               "the name \"colimaa\".\n==> Searching for similarly named formulae...\n"
               "Error: No formulae found."
            << "/opt/homebrew"
            << "Homebrew stopped: \"No available formula with the name \"colimaa\".\"";
        QTest::newRow("the quote is short and clean")
            << "Error: \x1b[1mcolima\x1b[0m\b " + QString(100000, 'y') << "/opt/homebrew"
            << "Homebrew stopped: \"colima " + QString(393, 'y') + "...\"";
        QTest::newRow("nothing known")
            << "Command ended with status 1."
            << "/opt/homebrew"
            << "Homebrew reported an error. Open 'Show details' to read it.";
        QTest::newRow("empty") << ""
                               << "/opt/homebrew"
                               << "Homebrew reported an error. Open 'Show details' to read it.";
    }
    void homebrew()
    {
        QFETCH(QString, output);
        QFETCH(QString, prefix);
        QFETCH(QString, sentence);
        QCOMPARE(FailureReaders::homebrew(output, prefix).sentence, sentence);
    }

    void colima_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("sentence");

        QTest::newRow("macOS too old for vz") << oldMacosOutput
                                              << couldNotStart +
                "\"VZ driver requires macOS 13 or higher to run\". It needs macOS 13 or later: "
                "update macOS, then try again.";
        QTest::newRow("host agent not running") << hostAgentOutput
                                                << couldNotStart +
                "\"errors inspecting instance: [failed to get Info from "
                "\"/Users/me/.lima/colima/ha.sock\": Get \"http://lima-hostagent/v1/info\": dial "
                "unix /Users/me/.lima/colima/ha.sock: connect: connection refused]\". Its helper "
                "from an earlier start is gone: run 'colima stop --force' in Terminal, then try "
                "again.";
        QTest::newRow("the emulator exited") << qemuExitedOutput
                                             << couldNotStart +
                "\"QEMU has exited\". The machine stopped as it booted; Colima's own log, named "
                "in 'Show details', says why.";
        QTest::newRow("the instance already exists") << existsOutput
                                                     << couldNotStart +
                "\"instance \"colima\" already exists (\"/Users/me/.colima/_lima/colima\")\". A "
                "half-made machine from an earlier try is in the way: run 'colima delete' in "
                "Terminal (this removes Colima's containers and images), then try again.";
        QTest::newRow("the disk is locked") << lockedOutput
                                            << couldNotStart +
                "\"failed to run attach disk \"colima\", in use by instance \"colima\"\". Its "
                "disk is still marked as in use after an abrupt stop: run 'rm "
                "~/.colima/_lima/_disks/colima/in_use_by' in Terminal, then try again.";
        QTest::newRow("another reason: lima's last line quoted") << vzExitedOutput
                                                                 << couldNotStart +
                "\"exiting, status={Running:false Degraded:false Exiting:true Errors:[] "
                "SSHLocalPort:0} (hint: see \"/Users/me/.lima/colima/ha.stderr.log\")\". Open "
                "'Show details' for the whole log.";
        QTest::newRow("another reason, without a terminal")
            << "time=\"2026-01-04T10:00:04Z\" level=info msg=\"[hostagent] Starting VZ (hint: "
               "to watch the boot progress, see \\\"/Users/me/.colima/_lima/colima/serial*.log"
               "\\\")\"\n"
               "time=\"2026-01-04T10:00:04Z\" level=fatal msg=\"exiting, status={Running:false "
               "Degraded:false Exiting:true Errors:[] SSHLocalPort:0} (hint: see \\\"/Users/me/"
               ".colima/_lima/colima/ha.stderr.log\\\")\"\n"
               "time=\"2026-01-04T10:00:04Z\" level=fatal msg=\"error starting vm: error at "
               "'creating and starting': exit status 1\""
            << couldNotStart +
                "\"exiting, status={Running:false Degraded:false Exiting:true Errors:[] "
                "SSHLocalPort:0} (hint: see \"/Users/me/.colima/_lima/colima/ha.stderr.log\")\". "
                "Open 'Show details' for the whole log.";
        QTest::newRow("no reason: Colima's own fatal line")
            << "time=\"2026-01-04T10:00:00+01:00\" level=info msg=\"starting ...\" context=vm\n"
               "time=\"2026-01-04T10:00:00+01:00\" level=fatal msg=\"error starting vm: error at "
               "'starting': exit status 1\""
            << couldNotStart +
                "\"error starting vm: error at 'starting': exit status 1\". Open 'Show details' "
                "for the whole log.";
        QTest::newRow("the image cannot be downloaded")
            << "> Attempting to download the image\n"
               "> failed to download \"https://github.com/abiosoft/colima-core/releases/download/"
               "v0.9.1/ubuntu-24.04-minimal-cloudimg-arm64-docker.raw.gz\": Get \"https://"
               "github.com/...\": dial tcp: lookup github.com: no such host\n"
               "FATA[0001] error starting vm: error at 'creating and starting': exit status 1"
            << "Colima could not download its virtual machine: this Mac could not reach the "
               "internet, or its DNS does not answer. Check the connection (and any VPN), then "
               "try again.";
        QTest::newRow("another fatal line")
            << "time=\"2026-01-04T10:00:00+01:00\" level=fatal msg=\"invalid port forwarder "
               "'udp'\""
            << "Colima stopped: \"invalid port forwarder 'udp'\". Open 'Show details' for the "
               "whole log.";
        QTest::newRow("not started at all")
            << "Could not start colima: No such file or directory"
            << "Colima reported an error. Open 'Show details' to read it.";
    }
    void colima()
    {
        QFETCH(QString, output);
        QFETCH(QString, sentence);
        QCOMPARE(FailureReaders::colima(output).sentence, sentence);
    }

    void brewServices_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("sentence");

        QTest::newRow("bootstrap failed")
            << bootstrapOutput << launchd("Bootstrap failed: 5: Input/output error");
        QTest::newRow("an older launchctl: load failed")
            << "/Users/me/Library/LaunchAgents/homebrew.mxcl.colima.plist: Load failed: 5: "
               "Input/output error\nTry running `launchctl bootstrap` as root for richer errors."
            << launchd("/Users/me/Library/LaunchAgents/homebrew.mxcl.colima.plist: Load failed: "
                       "5: Input/output error");
        QTest::newRow("only Homebrew's line about launchctl")
            << "Error: Failure while executing; `/bin/launchctl bootstrap gui/501 "
               "/Users/me/Library/LaunchAgents/homebrew.mxcl.colima.plist` exited with 5."
            << launchd("Error: Failure while executing; `/bin/launchctl bootstrap gui/501 "
                       "/Users/me/Library/LaunchAgents/homebrew.mxcl.colima.plist` exited with 5.");
        QTest::newRow("another Error: line")
            << "Error: Formula `colima` is not installed."
            << "Colima could not be set to start at login: Homebrew said \"Formula `colima` is "
               "not installed.\".";
        QTest::newRow("nothing known")
            << "Command ended with status 1."
            << "Colima could not be set to start at login. Open 'Show details' to read why.";
    }
    void brewServices()
    {
        QFETCH(QString, output);
        QFETCH(QString, sentence);
        QCOMPARE(FailureReaders::brewServices(output).sentence, sentence);
    }

    void summarise_data()
    {
        QTest::addColumn<CommandStep>("failed");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("log");
        QTest::addColumn<bool>("dnsDead");
        QTest::addColumn<QString>("sentence");
        QTest::addColumn<bool>("unreachable");

        const QString install = "Installing Colima and Docker failed: ";
        const CommandStep brew =
            step("/sandbox/opt/homebrew/bin/brew", {"install", "colima", "docker"});
        const CommandStep intelBrew =
            step("/sandbox/usr/local/bin/brew", {"install", "colima", "docker"});
        const CommandStep colima = step("/opt/homebrew/bin/colima", {"start"});
        const CommandStep services =
            step("/opt/homebrew/bin/brew", {"services", "start", "colima"});
        const CommandStep pull = step("/opt/homebrew/bin/docker", {"compose", "pull"});

        QTest::newRow("Homebrew's step, led by the title")
            << brew << "Error: Permission denied @ dir_s_mkdir - /opt/homebrew/Cellar"
            << "> brew install colima docker\nError: Permission denied" << false
            << install + notWritable("sudo chown -R $(whoami) /opt/homebrew") << false;
        QTest::newRow("the prefix of the brew that ran")
            << intelBrew << "Error: Permission denied @ dir_s_mkdir - /usr/local/Cellar"
            << "" << false << install + notWritable("sudo chown -R $(whoami) /usr/local") << false;
        QTest::newRow("offline") << brew << offlineOutput << offlineOutput << false
                                 << install + brewUnreachable << true;
        QTest::newRow("offline while the DNS points at a silent Pi-hole")
            << brew << offlineOutput << offlineOutput << true << install + brewDnsDead << true;
        // The step's own output decides: Homebrew's warnings before Colima's start do not.
        QTest::newRow("Colima's step reads only its own output")
            << colima << qemuExitedOutput
            << "> brew install colima docker\nWarning: permission denied\n> colima start\n" +
                qemuExitedOutput
            << false
            << install + couldNotStart +
                "\"QEMU has exited\". The machine stopped as it booted; Colima's own log, named "
                "in 'Show details', says why."
            << false;
        QTest::newRow("the login service")
            << services << bootstrapOutput << bootstrapOutput << false
            << "Installing Colima and Docker failed: " +
                launchd("Bootstrap failed: 5: Input/output error")
            << false;
        // Docker's steps keep docker's table over the whole log, without the title.
        QTest::newRow("docker's step, as before")
            << pull << "Error response from daemon: manifest unknown"
            << "> brew install colima docker\nError: Permission denied\n> docker compose pull\n"
               "Error response from daemon: manifest unknown"
            << true << DockerCLI::friendlyError("permission denied") << false;
    }
    void summarise()
    {
        QFETCH(CommandStep, failed);
        QFETCH(QString, output);
        QFETCH(QString, log);
        QFETCH(bool, dnsDead);
        QFETCH(QString, sentence);
        QFETCH(bool, unreachable);
        FailureReaders::Context context;
        context.dnsPointsAtSilentPihole = dnsDead;
        const FailureReaders::Reading reading = FailureReaders::summarise(
            StepFailure{"Installing Colima and Docker", failed, output, log}, context);
        QCOMPARE(reading.sentence, sentence);
        QCOMPARE(reading.unreachable, unreachable);
    }
};

HARBORLY_TEST_MAIN(QCoreApplication, TestFailureReaders)
#include "test_failurereaders.moc"
