// harborly-standin: the stand-in Pi-hole API on 127.0.0.1, for trying Harborly without a container.
#include "StandInPihole.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <cstdio>

namespace {

// The password from the line Harborly writes into pihole.env.
std::optional<QString> passwordFromEnvFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray prefix = "FTLCONF_webserver_api_password=";
    for (QByteArray line : file.readAll().split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.startsWith(prefix))
            return QString::fromUtf8(line.mid(prefix.size()));
    }
    return QString();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("A stand-in for Pi-hole's web API on 127.0.0.1."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Port to listen on (0: any free one)."),
                                        QStringLiteral("port"), QStringLiteral("8080"));
    const QCommandLineOption passwordOption(
        QStringLiteral("password"),
        QStringLiteral("Admin password (prefer --env-file: a command line is visible to others)."),
        QStringLiteral("password"));
    const QCommandLineOption envOption(
        QStringLiteral("env-file"),
        QStringLiteral("pihole.env file holding FTLCONF_webserver_api_password=..."),
        QStringLiteral("file"));
    const QCommandLineOption logOption(
        QStringLiteral("dnsmasq-log"),
        QStringLiteral("dnsmasq query log to read statistics and queries from."),
        QStringLiteral("file"));
    const QCommandLineOption noRateOption(
        QStringLiteral("no-rate-limit"),
        QStringLiteral("Do not limit logins to 3 password checks per second."));
    parser.addOptions({portOption, passwordOption, envOption, logOption, noRateOption});
    parser.process(app);

    StandInPihole::Options options;
    options.rateLimit = !parser.isSet(noRateOption);
    options.dnsmasqLogPath = parser.value(logOption);
    if (parser.isSet(envOption)) {
        const auto password = passwordFromEnvFile(parser.value(envOption));
        if (!password) {
            std::fprintf(stderr, "harborly-standin: cannot read %s\n",
                         qPrintable(parser.value(envOption)));
            return 2;
        }
        options.password = *password;
    } else {
        options.password = parser.value(passwordOption);
    }

    bool ok = false;
    const uint port = parser.value(portOption).toUInt(&ok);
    if (!ok || port > 65535) {
        std::fprintf(stderr, "harborly-standin: bad port\n");
        return 2;
    }
    StandInPihole pihole(options);
    if (!pihole.listen(quint16(port))) {
        std::fprintf(stderr, "harborly-standin: cannot listen on 127.0.0.1:%u\n", port);
        return 1;
    }
    // Paths only: the query string may carry a session id.
    QObject::connect(&pihole, &StandInPihole::requested, &app, [](const StandInPihole::Request &r) {
        std::fprintf(stderr, "%s %s\n", qPrintable(r.method), qPrintable(r.path));
    });
    std::printf("listening on 127.0.0.1:%u (%s)\n", unsigned(pihole.port()),
                options.password.isEmpty() ? "no password" : "password set");
    std::fflush(stdout);
    return app.exec();
}
