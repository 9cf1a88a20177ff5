#include "container/PiholeController.h"

#include "api/ReleaseService.h"
#include "commands/Tools.h"
#include "container/DockerCLI.h"
#include "platform/Seams.h"

#include <QFile>
#include <QSaveFile>

namespace PiholeController {

namespace {

const QString errorDomain = QStringLiteral("Harborly");
constexpr QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

WriteError fileError(const QFileDevice &file, const QString &fallback)
{
    const QString text = file.errorString();
    return WriteError{QStringLiteral("QFileDevice"), int(file.error()),
                      text.isEmpty() ? fallback : text};
}

} // namespace

QString composeFilePath()
{
    return AppPaths::supportDir() + QLatin1Char('/') + QLatin1StringView(composeFileName);
}
QString envFilePath()
{
    return AppPaths::supportDir() + QLatin1Char('/') + QLatin1StringView(envFileName);
}

QString safeTimeZone()
{
    const QString id = Seams::current().facts->timeZoneId();
    if (id.isEmpty())
        return QStringLiteral("UTC");
    // By code point, so that an unpaired surrogate (U+FFFD here) is refused as well.
    for (const char32_t c : id.toUcs4()) {
        if (QChar::isLetterOrNumber(c))
            continue;
        if (c == U'/' || c == U'_' || c == U'+' || c == U'-')
            continue;
        return QStringLiteral("UTC");
    }
    return id;
}

ContainerDefinition definition(const QString &tag, int webPort, const QString &timeZone,
                               const QString &envFile)
{
    using namespace DockerCLI;
    return ContainerDefinition{
        QString::fromLatin1(containerName),
        Lines::image(tag),
        QStringLiteral("unless-stopped"),
        {QStringLiteral("127.0.0.1:53:53/tcp"), QStringLiteral("127.0.0.1:53:53/udp"),
         QStringLiteral("127.0.0.1:%1:80/tcp").arg(webPort)},
        {{QStringLiteral("TZ"), timeZone},
         {QStringLiteral("FTLCONF_dns_upstreams"), QStringLiteral("1.1.1.1")},
         {QStringLiteral("FTLCONF_dns_listeningMode"), QStringLiteral("ALL")},
         {QStringLiteral("FTLCONF_misc_etc_dnsmasq_d"), QStringLiteral("true")}},
        envFile,
        {{QString::fromLatin1(etcVolume), QStringLiteral("/etc/pihole")},
         {QString::fromLatin1(dnsmasqVolume), QStringLiteral("/etc/dnsmasq.d")}},
    };
}

QString composeText(const QString &tag, int webPort, const QString &timeZone)
{
    // Compose reads the environment file relative to the compose file, which lies beside it.
    const ContainerDefinition c =
        definition(tag, webPort, timeZone, QString::fromLatin1(envFileName));
    const auto quoted = [](const QString &text) {
        return QLatin1Char('"') + text + QLatin1Char('"');
    };

    QStringList lines{
        QStringLiteral("# Written by Harborly. Pinned version; ports are bound to this Mac only."),
        QStringLiteral("name: harborly"),
        QStringLiteral("services:"),
        QStringLiteral("  ") + c.name + QLatin1Char(':'),
        QStringLiteral("    container_name: ") + c.name,
        QStringLiteral("    image: ") + c.image,
        QStringLiteral("    restart: ") + c.restartPolicy,
        QStringLiteral("    ports:"),
    };
    for (const QString &port : c.ports)
        lines << QStringLiteral("      - ") + quoted(port);
    lines << QStringLiteral("    environment:");
    for (const auto &[name, value] : c.environment)
        lines << QStringLiteral("      ") + name + QStringLiteral(": ") + quoted(value);
    lines << QStringLiteral("    env_file:") << QStringLiteral("      - ") + c.envFile;
    lines << QStringLiteral("    volumes:");
    for (const auto &[volume, mountPoint] : c.volumes)
        lines << QStringLiteral("      - ") + volume + QLatin1Char(':') + mountPoint;
    // Named explicitly, so that compose and the plain `docker run` share the same data.
    lines << QStringLiteral("volumes:");
    for (const auto &volume : c.volumes)
        lines << QStringLiteral("  ") + volume.first + QLatin1Char(':')
              << QStringLiteral("    name: ") + volume.first;
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

bool passwordFitsEnvFile(const QString &password)
{
    for (const QChar c : password) {
        const char16_t u = c.unicode();
        const bool ok = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') ||
            (u >= u'0' && u <= u'9') || u == u'-' || u == u'_' || u == u'.' || u == u'@' ||
            u == u'+';
        if (!ok)
            return false;
    }
    return true;
}

std::optional<WriteError> writeFiles(const QString &tag, int webPort, const QString &password)
{
    // Checked before anything is written. A tag goes into the image line and argument unquoted.
    if (!ReleaseService::isReleaseTag(tag)) {
        return WriteError{
            errorDomain, 3,
            QStringLiteral("The Pi-hole version must be a release number: year.month.number")};
    }
    // An empty one would leave the admin page open to anyone on this Mac.
    if (password.isEmpty())
        return WriteError{errorDomain, 2, QStringLiteral("The admin password must not be empty.")};
    // A line break would add lines of its own to the file, and quotes, "#" or "$" would reach
    // Pi-hole differently through compose than through `docker run`.
    if (!passwordFitsEnvFile(password)) {
        return WriteError{
            errorDomain, 2,
            QStringLiteral("The admin password may only hold letters, digits and - _ . @ +")};
    }

    QSaveFile compose(composeFilePath());
    if (!compose.open(QIODevice::WriteOnly))
        return fileError(compose, QStringLiteral("Could not write the compose file."));
    const QByteArray composeBytes = composeText(tag, webPort, safeTimeZone()).toUtf8();
    // Flushed first: Qt 6.4's commit() does not look at how the flush of its buffer went, and
    // would rename a cut file into place.
    if (compose.write(composeBytes) != composeBytes.size() || !compose.flush() || !compose.commit())
        return fileError(compose, QStringLiteral("Could not write the compose file."));

    // Made anew rather than rewritten, so that an older file's wider permissions, or a link to
    // somewhere else, never carry over. A file we cannot remove makes the creation below fail.
    const QString envPath = envFilePath();
    QFile::remove(envPath);

    QFile env(envPath);
    const QByteArray envBytes =
        (QStringLiteral("FTLCONF_webserver_api_password=") + password + QLatin1Char('\n')).toUtf8();
    bool written = env.open(QIODevice::WriteOnly | QIODevice::NewOnly, ownerOnly);
    if (written) {
        written = env.write(envBytes) == envBytes.size() && env.flush();
        env.close();
        written = written && env.error() == QFileDevice::NoError;
        if (!written)
            env.remove(); // a cut-off password would start Pi-hole with a password nobody knows
        else if (!env.setPermissions(ownerOnly)) // the creation mode went through the umask
            return fileError(env, QStringLiteral("Could not protect the password file."));
    }
    if (!written)
        return WriteError{errorDomain, 1, QStringLiteral("Could not write the password file.")};
    return std::nullopt;
}

namespace {

CommandStep dockerStep(const QString &exe, QStringList args, bool allowFailure)
{
    QString label = DockerCLI::Lines::stepLabel(args);
    return CommandStep{std::move(label), exe, std::move(args), {}, allowFailure};
}

} // namespace

QList<CommandStep> pullSteps(const QString &tag, bool compose)
{
    const auto exe = DockerCLI::find();
    if (!exe)
        return {};
    using namespace DockerCLI::Lines;
    return {dockerStep(*exe, compose ? composePull(composeFilePath()) : pull(image(tag)), false)};
}

QList<CommandStep> upSteps(const QString &tag, int webPort, bool compose)
{
    const auto exe = DockerCLI::find();
    if (!exe)
        return {};
    using namespace DockerCLI::Lines;
    // Removes an old container made either way; a missing one is fine. Between the removal and
    // the new container this Mac has no Pi-hole: quitting waits for both.
    QList<CommandStep> steps{
        dockerStep(*exe, removeContainer(), true),
        dockerStep(*exe,
                   compose ? composeUp(composeFilePath())
                           : runContainer(definition(tag, webPort, safeTimeZone(), envFilePath())),
                   false),
    };
    for (CommandStep &step : steps)
        step.critical = true;
    return steps;
}

} // namespace PiholeController
