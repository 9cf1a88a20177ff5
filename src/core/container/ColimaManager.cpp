#include "container/ColimaManager.h"
#include "commands/Timeouts.h"

#include "commands/CommandRunner.h"
#include "commands/Tools.h"

#include <QFileInfo>

namespace ColimaManager {

const QStringList &searchDirs()
{
    static const QStringList dirs{QStringLiteral("/opt/homebrew/bin"),
                                  QStringLiteral("/usr/local/bin")};
    return dirs;
}

namespace {

std::optional<QString> findTool(const char *name)
{
    return Tools::find(QString::fromLatin1(name), searchDirs());
}

CommandStep step(const char *label, const QString &exe, QStringList args, bool allowFailure,
                 Environment env = {})
{
    return CommandStep{QString::fromLatin1(label), exe, std::move(args), std::move(env),
                       allowFailure};
}

} // namespace

std::optional<QString> expectedColimaPath()
{
    if (auto colima = findTool("colima"))
        return colima;
    if (const auto brew = findTool("brew"))
        return QFileInfo(*brew).absolutePath() + QStringLiteral("/colima");
    return std::nullopt;
}

QList<CommandStep> installSteps()
{
    const auto brew = findTool("brew");
    if (!brew)
        return {};
    const auto colima = expectedColimaPath();
    if (!colima)
        return {};
    // The colima named here may not exist yet: the first step puts it there.
    return {
        step(Lines::installLabel, *brew, Lines::install(), false, Lines::installEnvironment()),
        step(Lines::firstStartLabel, *colima, Lines::start(), false),
    };
}

QList<CommandStep> autostartSteps(bool enable, bool colimaRunning)
{
    const auto brew = findTool("brew");
    const auto colima = findTool("colima");
    if (!brew || !colima)
        return {};
    if (!enable) {
        // The service may never have been registered; stopping it also stops Colima, so start it by hand.
        return {
            step(Lines::servicesStopLabel, *brew, Lines::servicesStop(), true),
            step(Lines::startLabel, *colima, Lines::start(), false),
        };
    }
    QList<CommandStep> steps;
    if (colimaRunning)
        steps << step(Lines::stopForServiceLabel, *colima, Lines::stop(), true);
    steps << step(Lines::servicesStartLabel, *brew, Lines::servicesStart(), false);
    return steps;
}

QCoro::Task<bool> supportsPortForwarderFlag()
{
    const auto colima = findTool("colima");
    if (!colima)
        co_return false;
    // Some versions print their help on standard error or with a non-zero status: only the text counts.
    const CommandResult result =
        co_await CommandRunner::run(*colima, Lines::startHelp(), Timeouts::shortProbe, {});
    co_return result.combined().contains(QLatin1StringView(Lines::forwarderOption));
}

QList<CommandStep> restartWithGrpcSteps()
{
    const auto colima = findTool("colima");
    if (!colima)
        return {};
    return {
        step(Lines::stopLabel, *colima, Lines::stop(), true),
        step(Lines::startWithGrpcLabel, *colima, Lines::startWithGrpc(), false),
    };
}

namespace Lines {

QStringList start()
{
    return {QStringLiteral("start"),    QStringLiteral("--cpu"), QStringLiteral("2"),
            QStringLiteral("--memory"), QStringLiteral("2"),     QStringLiteral("--disk"),
            QStringLiteral("10")};
}

QStringList startWithGrpc()
{
    return start() << QString::fromLatin1(forwarderOption) << QStringLiteral("grpc");
}
QStringList stop() { return {QStringLiteral("stop")}; }
QStringList startHelp() { return {QStringLiteral("start"), QStringLiteral("--help")}; }
QStringList install()
{
    return {QStringLiteral("install"), QStringLiteral("colima"), QStringLiteral("docker")};
}
QStringList servicesStart()
{
    return {QStringLiteral("services"), QStringLiteral("start"), QStringLiteral("colima")};
}
QStringList servicesStop()
{
    return {QStringLiteral("services"), QStringLiteral("stop"), QStringLiteral("colima")};
}
Environment installEnvironment()
{
    return {{QStringLiteral("HOMEBREW_NO_ENV_HINTS"), QStringLiteral("1")}};
}

} // namespace Lines

} // namespace ColimaManager
