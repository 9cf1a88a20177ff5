#include "container/PiholeController.h"

#include "commands/Tools.h"
#include "container/DockerCLI.h"
#include "platform/Seams.h"

#include <QFile>
#include <QRegularExpression>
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

std::optional<QString> docker()
{
    return Tools::find(QStringLiteral("docker"), DockerCLI::searchDirs());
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

QString composeText(const QString &tag, int webPort, const QString &timeZone)
{
    const QStringList lines{
        QStringLiteral("# Written by Harborly. Pinned version; ports are bound to this Mac only."),
        QStringLiteral("name: harborly"),
        QStringLiteral("services:"),
        QStringLiteral("  pihole:"),
        QStringLiteral("    container_name: pihole"),
        QStringLiteral("    image: ") + DockerCLI::Lines::image(tag),
        QStringLiteral("    restart: unless-stopped"),
        QStringLiteral("    ports:"),
        QStringLiteral("      - \"127.0.0.1:53:53/tcp\""),
        QStringLiteral("      - \"127.0.0.1:53:53/udp\""),
        QStringLiteral("      - \"127.0.0.1:%1:80/tcp\"").arg(webPort),
        QStringLiteral("    environment:"),
        QStringLiteral("      TZ: \"") + timeZone + QLatin1Char('"'),
        QStringLiteral("      FTLCONF_dns_upstreams: \"1.1.1.1\""),
        QStringLiteral("      FTLCONF_dns_listeningMode: \"ALL\""),
        QStringLiteral("      FTLCONF_misc_etc_dnsmasq_d: \"true\""),
        QStringLiteral("    env_file:"),
        QStringLiteral("      - ") + QLatin1StringView(envFileName),
        QStringLiteral("    volumes:"),
        QStringLiteral("      - pihole_etc:/etc/pihole"),
        QStringLiteral("      - pihole_dnsmasq:/etc/dnsmasq.d"),
        QStringLiteral("volumes:"),
        QStringLiteral("  pihole_etc:"),
        QStringLiteral("    name: pihole_etc"),
        QStringLiteral("  pihole_dnsmasq:"),
        QStringLiteral("    name: pihole_dnsmasq"),
    };
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

bool tagFitsPattern(const QString &tag)
{
    // Anchored as a whole: a bare "$" would also accept a tag that ends in a line feed.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{4}\\.[0-9]{2}\\.[0-9]+")));
    return pattern.match(tag).hasMatch();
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
    if (!tagFitsPattern(tag)) {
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
    if (compose.write(composeBytes) != composeBytes.size() || !compose.commit())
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

QList<CommandStep> pullSteps(const QString &tag, bool compose)
{
    const auto exe = docker();
    if (!exe)
        return {};
    using namespace DockerCLI::Lines;
    if (compose)
        return {CommandStep{QString::fromLatin1(composePullLabel),
                            *exe,
                            composePull(composeFilePath()),
                            {},
                            false}};
    const QString img = image(tag);
    return {CommandStep{pullLabel(img), *exe, pull(img), {}, false}};
}

QList<CommandStep> upSteps(const QString &tag, int webPort, bool compose)
{
    const auto exe = docker();
    if (!exe)
        return {};
    using namespace DockerCLI::Lines;
    // Removes an old container made either way; a missing one is fine.
    QList<CommandStep> steps{
        CommandStep{
            QString::fromLatin1(removeBeforeCreateLabel), *exe, removeContainer(), {}, true},
    };
    if (compose) {
        steps << CommandStep{
            QString::fromLatin1(composeUpLabel), *exe, composeUp(composeFilePath()), {}, false};
    } else {
        steps << CommandStep{QString::fromLatin1(runLabel),
                             *exe,
                             runContainer(webPort, safeTimeZone(), envFilePath(), image(tag)),
                             {},
                             false};
    }
    return steps;
}

} // namespace PiholeController
