// harborly-standin: the stand-in Pi-hole API on 127.0.0.1, for trying Harborly without a container.
#include "StandInPihole.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QSaveFile>
#include <QTextStream>
#include <QTimer>

#include <cstdio>
#include <memory>

#include <csignal>
#include <sys/types.h>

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

// The real clock with every wait shortened by `factor`, and its time running that much faster from
// the start on, so that a pause ends on the same scaled clock as the application's.
class ScaledStandInClock final : public StandInClock {
public:
    explicit ScaledStandInClock(double factor)
        : m_factor(factor)
        , m_start(QDateTime::currentMSecsSinceEpoch())
    { }
    qint64 nowMs() const override
    {
        return m_start + qint64(double(QDateTime::currentMSecsSinceEpoch() - m_start) * m_factor);
    }
    void after(std::chrono::milliseconds delay, QObject *context,
               std::function<void()> then) override
    {
        const auto real = std::chrono::milliseconds(qint64(double(delay.count()) / m_factor));
        QTimer::singleShot(real, Qt::PreciseTimer, context, std::move(then));
    }

private:
    double m_factor;
    qint64 m_start;
};

// Keeps dnsmasq's block list in step with the API's blocking state: the list while blocking is
// on, nothing while it is off, then a SIGHUP, on which dnsmasq reads it again and drops its cache.
class BlockListFollower final : public QObject {
public:
    BlockListFollower(const StandInPihole &pihole, QString hostsPath, pid_t dnsmasq)
        : m_pihole(pihole)
        , m_path(std::move(hostsPath))
        , m_dnsmasq(dnsmasq)
    {
        QFile file(m_path);
        if (file.open(QIODevice::ReadOnly))
            m_list = file.readAll();
        m_blocking = true; // as the file stands
        follow();
        // A pause ends by itself on the stand-in's clock, unannounced: look often.
        auto *timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, &BlockListFollower::follow);
        timer->start(50);
    }

private:
    void follow()
    {
        const bool blocking = m_pihole.blockingEnabled();
        if (blocking == m_blocking)
            return;
        QSaveFile file(m_path);
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write(blocking ? m_list : QByteArray());
        if (!file.commit())
            return;
        m_blocking = blocking;
        ::kill(m_dnsmasq, SIGHUP);
    }

    const StandInPihole &m_pihole;
    QString m_path;
    pid_t m_dnsmasq;
    QByteArray m_list;
    bool m_blocking;
};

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
    const QCommandLineOption hostsOption(
        QStringLiteral("blocked-hosts"),
        QStringLiteral("dnsmasq's hosts file of blocked names, emptied while blocking is off."),
        QStringLiteral("file"));
    const QCommandLineOption pidOption(
        QStringLiteral("dnsmasq-pid"),
        QStringLiteral("The dnsmasq that reads --blocked-hosts: told to read it again (SIGHUP)."),
        QStringLiteral("pid"));
    const QCommandLineOption scaleOption(
        QStringLiteral("time-scale"),
        QStringLiteral("Run the stand-in's clock this many times faster (default 1)."),
        QStringLiteral("factor"), QStringLiteral("1"));
    parser.addOptions({portOption, passwordOption, envOption, logOption, noRateOption, hostsOption,
                       pidOption, scaleOption});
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

    bool scaleOk = false;
    const double scale = parser.value(scaleOption).toDouble(&scaleOk);
    if (!scaleOk || scale <= 0) {
        std::fprintf(stderr, "harborly-standin: bad time scale\n");
        return 2;
    }
    if (scale != 1)
        options.clock = std::make_shared<ScaledStandInClock>(scale);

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
    std::unique_ptr<BlockListFollower> follower;
    if (parser.isSet(hostsOption) && parser.isSet(pidOption)) {
        const pid_t dnsmasq = pid_t(parser.value(pidOption).toLongLong(&ok));
        if (!ok || dnsmasq <= 0) {
            std::fprintf(stderr, "harborly-standin: bad dnsmasq pid\n");
            return 2;
        }
        follower = std::make_unique<BlockListFollower>(pihole, parser.value(hostsOption), dnsmasq);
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
