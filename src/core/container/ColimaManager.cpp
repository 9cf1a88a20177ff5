#include "container/ColimaManager.h"

#include "commands/CommandRunner.h"
#include "commands/Timeouts.h"
#include "commands/Tools.h"
#include "container/StepLabel.h"

#include <QFileInfo>

namespace ColimaManager {

const QStringList &searchDirs() { return Tools::homebrewDirs(); }

namespace {

std::optional<QString> findTool(const char *name)
{
    return Tools::find(QString::fromLatin1(name), searchDirs());
}

CommandStep step(const char *program, const QString &exe, QStringList args, bool allowFailure,
                 Environment env = {}, Lines::Sizes sizes = Lines::Sizes::hidden,
                 const QString &note = {})
{
    QString label = Lines::stepLabel(program, args, sizes, note);
    return CommandStep{std::move(label), exe, std::move(args), std::move(env), allowFailure};
}

} // namespace

std::optional<QString> expectedColimaPath()
{
    if (auto colima = findTool(colimaName))
        return colima;
    if (const auto brew = findTool(brewName))
        return QFileInfo(*brew).absolutePath() + QLatin1Char('/') + QLatin1StringView(colimaName);
    return std::nullopt;
}

QList<CommandStep> installSteps()
{
    const auto brew = findTool(brewName);
    if (!brew)
        return {};
    const auto colima = expectedColimaPath();
    if (!colima)
        return {};
    // The colima named here may not exist yet: the first step puts it there.
    return {
        step(brewName, *brew, Lines::install(), false, Lines::installEnvironment()),
        step(colimaName, *colima, Lines::start(), false, {}, Lines::Sizes::shown),
    };
}

QList<CommandStep> startSteps()
{
    const auto colima = findTool(colimaName);
    if (!colima)
        return {};
    return {step(colimaName, *colima, Lines::start(), false)};
}

QList<CommandStep> autostartSteps(bool enable, bool colimaRunning)
{
    const auto brew = findTool(brewName);
    const auto colima = findTool(colimaName);
    if (!brew || !colima)
        return {};
    if (!enable) {
        // The service may never have been registered; stopping it also stops Colima, so start it by hand.
        return QList<CommandStep>{step(brewName, *brew, Lines::servicesStop(), true)} +
            startSteps();
    }
    QList<CommandStep> steps;
    if (colimaRunning) {
        steps << step(colimaName, *colima, Lines::stop(), true, {}, Lines::Sizes::hidden,
                      QStringLiteral("the login service restarts it"));
    }
    steps << step(brewName, *brew, Lines::servicesStart(), false);
    return steps;
}

QCoro::Task<bool> supportsPortForwarderFlag()
{
    const auto colima = findTool(colimaName);
    if (!colima)
        co_return false;
    // Some versions print their help on standard error or with a non-zero status: only the text counts.
    const CommandResult result =
        co_await CommandRunner::run(*colima, Lines::startHelp(), Timeouts::shortProbe, {});
    co_return result.combined().contains(QLatin1StringView(Lines::forwarderOption));
}

QList<CommandStep> restartWithGrpcSteps()
{
    const auto colima = findTool(colimaName);
    if (!colima)
        return {};
    return {
        step(colimaName, *colima, Lines::stop(), true),
        step(colimaName, *colima, Lines::startWithGrpc(), false),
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

QString stepLabel(const char *program, const QStringList &args, Sizes sizes, const QString &note)
{
    LabelForm form{{}, -1, note};
    if (sizes == Sizes::hidden) {
        // The options that start() adds after "start", each with its value.
        const QStringList sizes = start();
        for (qsizetype i = 1; i < sizes.size(); i += 2)
            form.hiddenOptions << sizes[i];
    }
    return ::stepLabel(QString::fromLatin1(program), args, form);
}

} // namespace Lines

} // namespace ColimaManager
