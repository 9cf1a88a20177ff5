#include "SimMac.h"

#include "ComposeFile.h"
#include "DesktopSeams.h"
#include "OutsideWorld.h"
#include "commands/CommandRunner.h"
#include "commands/Keychain.h"
#include "commands/Tools.h"
#include "container/PiholeController.h"
#include "dns/DNSConfigurator.h"
#include "model/Settings.h"
#include "platform/NetworkWatch.h"
#include "platform/RealSeams.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>

#include <cstdio>

namespace {

const QString wifi = QStringLiteral("Wi-Fi");
// A VPN's own DNS server: nothing stands in for it, as a tunnel that is down answers nothing.
const QString vpnServer = QStringLiteral("10.8.0.1");

struct Browser {
    QString bundleId;
    QString name;
};
const QList<Browser> &browsers()
{
    static const QList<Browser> list{
        {QStringLiteral("com.apple.Safari"), QStringLiteral("Safari")},
        {QStringLiteral("com.google.Chrome"), QStringLiteral("Google Chrome")},
        {QStringLiteral("org.mozilla.firefox"), QStringLiteral("Firefox")},
    };
    return list;
}

// The fixed macOS paths of the tools that are not Homebrew's.
const QHash<QString, QString> &fixedTools()
{
    static const QHash<QString, QString> paths{
        {QStringLiteral("networksetup"), FakeMac::networksetup},
        {QStringLiteral("scutil"), FakeMac::scutil},
        {QStringLiteral("route"), FakeMac::route},
        {QStringLiteral("osascript"), FakeMac::osascript},
        {QStringLiteral("dscacheutil"), FakeMac::dscacheutil},
        {QStringLiteral("killall"), FakeMac::killall},
        {QStringLiteral("dig"), QStringLiteral("/usr/bin/dig")},
        {QStringLiteral("lsof"), QStringLiteral("/usr/sbin/lsof")},
        {QStringLiteral("open"), QStringLiteral("/usr/bin/open")},
    };
    return paths;
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

QString generatedPassword()
{
    const QString alphabet =
        QStringLiteral("ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789");
    QString out;
    for (int i = 0; i < 20; ++i)
        out += alphabet[QRandomGenerator::system()->bounded(int(alphabet.size()))];
    return out;
}

} // namespace

SimMac::SimMac(SimOptions options)
    : m_options(std::move(options))
{ }

SimMac::~SimMac() { shutDown(); }

void SimMac::shutDown()
{
    if (m_installed)
        Seams::install(m_previous);
    m_installed = false;
    m_browser.reset();
    m_release.reset();
    // The container and everything the fakes started first, then the resolvers it may ask.
    m_engine.reset();
    m_port53Holder.reset();
    m_resolver.reset();
    m_outside.reset();
}

QString SimMac::home() const { return m_root.path(QStringLiteral("/Users/") + userName); }

QString SimMac::runtimeDir() const { return m_root.folder() + QStringLiteral("/.run"); }

FakeMacState SimMac::networkState(const SimOptions &options)
{
    FakeMacState s;
    s.services = {
        FakeNetworkService{wifi, {}, QStringLiteral("en0"), {}, {OutsideWorld::router().outside}},
        FakeNetworkService{QStringLiteral("Ethernet"), {}, QStringLiteral("en1"), {}, {}},
    };
    s.defaultDevice = QStringLiteral("en0");
    FakeNetworkService &w = s.services.first();
    if (options.has(QStringLiteral("vpn-resolver-first")))
        s.vpn = FakeVpn{{vpnServer}, {}};
    s.cancelNextPrompt = options.has(QStringLiteral("cancel-admin-prompt"));
    if (options.has(QStringLiteral("stale-pihole-dns")))
        w.servers = {QStringLiteral("127.0.0.1")};
    w.managed = options.has(QStringLiteral("profile-managed"));
    w.unreadable = options.has(QStringLiteral("dns-read-fails"));
    return s;
}

void SimMac::pointAtPihole(FakeMacState &state)
{
    state.find(wifi)->servers = {QStringLiteral("127.0.0.1"),
                                 OutsideWorld::publicResolver().outside};
}

FakeEngineState SimMac::engineState(const SimOptions &options)
{
    FakeEngineState s;
    if (options.has(QStringLiteral("intel")))
        s.brewPrefix = QStringLiteral("/usr/local");
    const bool setUp = options.has(QStringLiteral("set-up"));
    s.installed = setUp || options.has(QStringLiteral("colima-installed"));
    if (setUp) {
        s.engine = QStringLiteral("running");
        s.service = true;
    }
    s.scenario.timeScale = 1 / options.timeScale;
    s.scenario.upstreamsReachable = true;
    return s;
}

void SimMac::applyEngineScenarios(FakeEngineState &s, const SimOptions &o)
{
    // Pi-hole's own health check passes only once FTL answers, some seconds after the start.
    s.scenario.healthyAfterSeconds = containerWarmUpSeconds;
    // Nothing resolves without a DNS server that answers.
    s.scenario.offline =
        o.has(QStringLiteral("offline")) || o.has(QStringLiteral("stale-pihole-dns"));
    s.scenario.brewNotWritable = o.has(QStringLiteral("brew-not-writable"));
    s.scenario.colimaStartFails = o.has(QStringLiteral("colima-vm-fails"));
    s.scenario.serviceBootstrapFails = o.has(QStringLiteral("brew-services-fails"));
    s.scenario.oldColima = o.has(QStringLiteral("old-colima"));
    s.scenario.tcpOnlyForwarding = o.has(QStringLiteral("udp-not-forwarded"));
    s.scenario.pullLimit = o.has(QStringLiteral("pull-limit"));
    if (o.has(QStringLiteral("unknown-tag"))) {
        s.scenario.unknownTags = {SettingsArea::defaultPinnedTag};
        if (!o.latestTag.isEmpty())
            s.scenario.unknownTags << o.latestTag;
        else if (o.has(QStringLiteral("set-up")))
            s.scenario.unknownTags << newerTag;
    }
}

QString SimMac::offeredTag(const SimOptions &options)
{
    return !options.latestTag.isEmpty()         ? options.latestTag
        : options.has(QStringLiteral("set-up")) ? newerTag
                                                : SettingsArea::defaultPinnedTag;
}

std::shared_ptr<FixedFacts> SimMac::facts(const SimOptions &options)
{
    const bool oldMac = options.has(QStringLiteral("old-macos"));
    return std::make_shared<FixedFacts>(oldMac ? QVersionNumber(12, 6) : QVersionNumber(15, 1),
                                        !options.has(QStringLiteral("intel")), timeZone);
}

QString SimMac::build(std::shared_ptr<Alerts> alerts)
{
    m_mac.emplace(m_root);
    m_mac->setState(networkState(m_options));

    // The real dig and lsof behind scripts, so that overrides reach them too. The outside
    // world's stand-ins hold port 53 on their own loopback addresses: no process of the Mac.
    m_root.addScript(QStringLiteral("/usr/bin/dig"), QStringLiteral("exec /usr/bin/dig \"$@\""));
    m_root.addScript(
        QStringLiteral("/usr/sbin/lsof"),
        QStringLiteral("out=$(/usr/bin/lsof \"$@\")\n"
                       "status=$?\n"
                       "kept=$(printf '%s\\n' \"$out\" | grep -v -F -e %1 -e %2)\n"
                       "[ \"$(printf '%s\\n' \"$kept\" | grep -c .)\" -gt 1 ] || exit $(( status "
                       "? status : 1 ))\n"
                       "printf '%s\\n' \"$kept\"\n")
            .arg(FakeRoot::shellQuote(OutsideWorld::router().loopback + QLatin1Char(':')),
                 FakeRoot::shellQuote(OutsideWorld::publicResolver().loopback + QLatin1Char(':'))));
    QString known;
    for (const Browser &b : browsers())
        known += QStringLiteral(" %1").arg(FakeRoot::shellQuote(b.bundleId));
    m_root.addScript(
        QStringLiteral("/usr/bin/open"),
        QStringLiteral("if [ \"$1\" = -b ]; then\n"
                       "  for known in%1; do [ \"$2\" = \"$known\" ] && exit 0; done\n"
                       "  echo \"Unable to find application with bundle identifier $2\" >&2\n"
                       "  exit 1\n"
                       "fi\n")
            .arg(known));

    m_engine.emplace(m_root, engineState(m_options));
    if (m_options.has(QStringLiteral("no-homebrew")))
        QFile::remove(m_root.path(m_engine->macPath(QStringLiteral("brew"))));

    // The outside world, then the resolver that asks it.
    m_outside = std::make_unique<OutsideResolvers>();
    if (const QString why = m_outside->start(); !why.isEmpty())
        return why;
    m_resolver = std::make_unique<MacResolver>(*m_mac);
    if (const QString why = m_resolver->start(); !why.isEmpty())
        return why;
    if (m_options.has(QStringLiteral("port53-taken"))) {
        m_port53Holder = std::make_unique<LoopbackDns>(
            QStringLiteral("127.0.0.1"), QStringList{QStringLiteral("address=/#/192.0.2.53")});
        if (const QString why = m_port53Holder->start(); !why.isEmpty())
            return why;
    }

    // The release route; offline, nobody answers it.
    QUrl releaseBase(QStringLiteral("http://127.0.0.1:1"));
    if (!m_options.has(QStringLiteral("offline"))) {
        m_release = std::make_unique<StandInPihole>();
        m_offeredTag = offeredTag(m_options);
        m_release->setReleaseTag(m_offeredTag);
        if (m_options.releaseStatus || !m_options.releaseHeaders.isEmpty()) {
            QFile body(m_options.releaseBody);
            if (m_options.releaseStatus && !body.open(QIODevice::ReadOnly))
                return QStringLiteral("cannot read %1").arg(m_options.releaseBody);
            QList<QPair<QByteArray, QByteArray>> headers;
            for (const QString &header : m_options.releaseHeaders)
                headers.append({header.section(QLatin1Char(':'), 0, 0).toUtf8(),
                                header.section(QLatin1Char(':'), 1).trimmed().toUtf8()});
            m_release->setReleaseAnswer(m_options.releaseStatus
                                            ? std::optional<std::pair<int, QByteArray>>(
                                                  {*m_options.releaseStatus, body.readAll()})
                                            : std::nullopt,
                                        headers);
        }
        if (!m_release->listen())
            return QStringLiteral("the release route cannot listen on 127.0.0.1");
        releaseBase = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_release->port()));
    }

    // The home folder: the browsers' own files.
    const QString support = home() + QStringLiteral("/Library/Application Support");
    if (!writeFile(
            support + QStringLiteral("/Google/Chrome/Local State"),
            R"({"browser":{"last_redirect_origin":""},"dns_over_https":{"mode":"automatic"}})") ||
        !writeFile(support + QStringLiteral("/Firefox/Profiles/k3v9x2ab.default-release/prefs.js"),
                   "// Mozilla User Preferences\n"
                   "user_pref(\"browser.startup.homepage_override.mstone\", \"133.0\");\n"))
        return QStringLiteral("cannot write the browsers' files in %1").arg(support);
    QDir().mkpath(home() + QStringLiteral("/Library/Preferences"));

    if (m_options.has(QStringLiteral("browser-secure-dns")))
        m_browser = std::make_shared<SecureDnsBrowser>();
    else
        m_browser = std::make_shared<ResolvingBrowser>();
    for (const Browser &b : browsers())
        m_browser->installed << b.bundleId;

    // The set-up scenario's preparation runs the Mac's tools too; the overrides are for the
    // application alone, so they come once it is done.
    if (!ToolOverrides::write(m_root.folder(),
                              m_options.has(QStringLiteral("set-up")) ? QList<ToolOverride>()
                                                                      : m_options.overrides))
        return QStringLiteral("cannot write the tools' overrides in %1").arg(m_root.folder());

    Seams s;
    s.root = m_root.root();
    s.clock = std::make_shared<ScaledClock>(m_options.timeScale);
    s.alerts =
        alerts ? std::move(alerts) : std::shared_ptr<Alerts>(std::make_shared<DesktopAlerts>());
    s.workspace = m_browser;
    s.secrets = std::make_shared<KeychainSecretStore>();
    s.settings = std::make_shared<QSettingsStore>(
        home() + QStringLiteral("/.config/Harborly/Harborly.conf"));
    s.loginItem = std::make_shared<AutostartLoginItem>(
        home(), QStringLiteral("/Applications/Harborly.app/Contents/MacOS/Harborly"));
    s.facts = facts(m_options);
    s.network = std::make_shared<NetworkWatch>();
    s.releaseBase = releaseBase;
    m_previous = Seams::current();
    Seams::install(s);
    m_installed = true;

    if (!m_options.has(QStringLiteral("set-up")))
        m_engine->update([&](FakeEngineState &state) { applyEngineScenarios(state, m_options); });
    return {};
}

QCoro::Task<QString> SimMac::setUp()
{
    const QString tag = SettingsArea::defaultPinnedTag;
    const int port = SettingsArea::defaultWebPort;
    const QString password = generatedPassword();
    if (const auto failed = PiholeController::writeFiles(tag, port, password))
        co_return QStringLiteral("set-up: the container's files: ") + failed->description;
    if (!co_await Keychain::save(password))
        co_return QStringLiteral("set-up: the keychain does not take the password");
    SettingsStore &settings = *Seams::current().settings;
    settings.setValue(QStringLiteral("webPort"), port);
    settings.setValue(QStringLiteral("pinnedTag"), tag);
    settings.setValue(QStringLiteral("autostartColima"), true);
    settings.setValue(QStringLiteral("wizardFinished"), true);

    const QList<CommandStep> steps =
        PiholeController::pullSteps(tag, true) + PiholeController::upSteps(tag, port, true);
    for (const CommandStep &step : steps) {
        const CommandResult run =
            co_await CommandRunner::run(step.exe, step.args, std::chrono::seconds(60), step.env);
        if (!run.succeeded() && !step.allowFailure)
            co_return QStringLiteral("set-up: %1: %2").arg(step.label, run.combined());
    }

    // Wi-Fi's automatic setting saved, then Pi-hole first and the public resolver second.
    NetworkService before;
    before.name = wifi;
    before.isDefaultRoute = true;
    try {
        DNSConfigurator::saveBackup({before});
    } catch (const DNSConfigurator::BackupError &e) {
        co_return QStringLiteral("set-up: ") + e.description();
    }
    // Started long ago, as far as its health is concerned.
    m_engine->update([](FakeEngineState &s) {
        if (s.container)
            s.container->startedAt -= 3600 * 1000;
    });
    FakeMacState state = m_mac->state();
    pointAtPihole(state);
    m_mac->setState(state);
    m_engine->update([&](FakeEngineState &s) { applyEngineScenarios(s, m_options); });
    if (!ToolOverrides::write(m_root.folder(), m_options.overrides))
        co_return QStringLiteral("set-up: cannot write the tools' overrides in %1")
            .arg(m_root.folder());
    co_return QString();
}

QString SimMac::toolPath(const QString &tool) const
{
    QString mac = fixedTools().value(tool);
    if (mac.isEmpty() && m_engine)
        mac = m_engine->macPath(tool);
    const QString path = m_root.path(mac);
    return QFileInfo(path).isExecutable() ? path : QString();
}

int SimMac::runTool(const QString &command) const
{
    const QStringList words = QProcess::splitCommand(command);
    const QString path = toolPath(words.value(0));
    if (path.isEmpty()) {
        std::fprintf(stderr, "harborly-sim: the simulated Mac has no %s\n",
                     qPrintable(words.value(0)));
        return 127;
    }
    QProcess run;
    run.setProcessEnvironment(Tools::processEnvironment());
    run.setProcessChannelMode(QProcess::ForwardedChannels);
    run.setStandardInputFile(QProcess::nullDevice());
    run.start(path, words.mid(1));
    if (!run.waitForFinished(120000)) {
        run.kill();
        run.waitForFinished();
        return 124;
    }
    return run.exitStatus() == QProcess::NormalExit ? run.exitCode() : 128 + run.exitCode();
}

QString SimMac::describe(const SimOptions &options)
{
    const bool setUp = options.has(QStringLiteral("set-up"));
    const auto mac = facts(options);
    QStringList lines;
    lines << QStringLiteral("Mac: macOS %1, %2, time zone %3")
                 .arg(mac->osVersion().toString(),
                      mac->isAppleSilicon() ? QStringLiteral("Apple silicon")
                                            : QStringLiteral("Intel"),
                      mac->timeZoneId());
    FakeEngineState engine = engineState(options);
    applyEngineScenarios(engine, options);
    lines << QStringLiteral("Homebrew: %1")
                 .arg(options.has(QStringLiteral("no-homebrew"))
                          ? QStringLiteral("none")
                          : FakeEngine::macPath(engine.brewPrefix, QStringLiteral("brew")));
    lines << QStringLiteral("default browser: %1")
                 .arg(options.has(QStringLiteral("browser-secure-dns"))
                          ? QStringLiteral("its own secure DNS")
                          : QStringLiteral("the system resolver"));
    QString release = options.has(QStringLiteral("offline")) ? QStringLiteral("does not answer")
        : options.releaseStatus
        ? QStringLiteral("answers %1 with %2").arg(*options.releaseStatus).arg(options.releaseBody)
        : QStringLiteral("offers ") + offeredTag(options);
    if (!options.releaseHeaders.isEmpty())
        release += QStringLiteral(", adding ") + options.releaseHeaders.join(QStringLiteral(", "));
    lines << QStringLiteral("release route: %1").arg(release);
    lines << QStringLiteral("keychain: %1")
                 .arg(setUp ? QStringLiteral("Pi-hole's password") : QStringLiteral("empty"));
    // What the set-up saves: Wi-Fi's automatic setting, no servers of its own.
    lines << QStringLiteral("DNS backup: %1")
                 .arg(setUp ? QString::fromUtf8(
                                  DNSConfigurator::backupJson({DNSBackupEntry{wifi, {}}}))
                                  .simplified()
                            : QStringLiteral("none"));
    FakeMacState network = networkState(options);
    if (setUp) {
        pointAtPihole(network);
        // The container the set-up's compose file makes, running, on its pulled image.
        const QString folder =
            QStringLiteral("/Users/%1/Library/Application Support/Harborly").arg(userName);
        QString error;
        const auto compose = readComposeText(
            PiholeController::composeText(SettingsArea::defaultPinnedTag,
                                          SettingsArea::defaultWebPort, timeZone)
                .toUtf8(),
            folder + u'/' + QLatin1String(PiholeController::composeFileName), &error);
        if (compose) {
            FakeContainer c = composedContainer(*compose, compose->services.first());
            c.status = QStringLiteral("running");
            c.everStarted = true;
            engine.images << c.image;
            engine.volumes << c.namedVolumes();
            engine.container = c;
        }
    }
    lines << QStringLiteral("network: ") + QString::fromUtf8(network.toJson()).simplified();
    lines << QStringLiteral("engine: ") + QString::fromUtf8(engine.toJson()).simplified();
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QList<QUrl> SimMac::opened() const { return m_browser ? m_browser->opened : QList<QUrl>{}; }

int SimMac::adminPrompts() const
{
    int n = 0;
    for (const QStringList &call : m_root.calls(FakeMac::osascript))
        n += call.value(1).endsWith(QLatin1String("with administrator privileges"));
    return n;
}

void SimMac::reap()
{
    if (m_engine)
        m_engine->reap();
}
