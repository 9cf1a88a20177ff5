#include "container/PiholeProbes.h"

#include "api/ReleaseService.h"
#include "commands/CommandRunner.h"
#include "commands/Text.h"
#include "commands/Timeouts.h"
#include "container/DockerCLI.h"
#include "container/PiholeController.h"
#include "platform/Seams.h"

#include <QRegularExpression>

namespace PiholeController {

QCoro::Task<ContainerState> containerState()
{
    const CommandResult engine =
        co_await DockerCLI::run(DockerCLI::Lines::engineProbe(), Timeouts::shortProbe);
    if (!engine.succeeded())
        co_return ContainerState::dockerDown();
    const CommandResult inspect =
        co_await DockerCLI::run(DockerCLI::Lines::inspectState(), Timeouts::shortProbe);
    if (!inspect.succeeded())
        co_return ContainerState::missing();
    co_return stateFromInspect(inspect.stdout);
}

ContainerState stateFromInspect(const QString &output)
{
    const QStringList pieces = output.trimmed().split(QLatin1Char('|'));
    const QString word = pieces.value(0);
    const QString health = pieces.size() > 1 ? pieces[1] : QStringLiteral("none");
    // What the template prints when "pihole" names an image or a network: no container of that name.
    if (word == QLatin1String("<no value>"))
        return ContainerState::missing();
    // Docker prints the word in lower case; anything else is not a running container.
    if (word == QLatin1String("running"))
        return ContainerState::running(health);
    return ContainerState::stopped(word);
}

QCoro::Task<std::optional<QString>> containerTag()
{
    const CommandResult inspect =
        co_await DockerCLI::run(DockerCLI::Lines::inspectImage(), Timeouts::shortProbe);
    if (!inspect.succeeded())
        co_return std::nullopt;
    co_return tagFromImage(inspect.stdout);
}

QString tagFromImage(const QString &output)
{
    const QString prefix = DockerCLI::Lines::image(QString());
    const QString image = output.trimmed();
    if (!image.startsWith(prefix))
        return {};
    const QString tag = image.mid(prefix.size());
    return ReleaseService::isReleaseTag(tag) ? tag : QString();
}

QStringList digArguments(const QString &name, const QString &type, bool tcp, const QString &server)
{
    QStringList args{QLatin1Char('@') + server,   QStringLiteral("-p"),
                     QStringLiteral("53"),        QStringLiteral("+time=3"),
                     QStringLiteral("+tries=1"),  QStringLiteral("+noall"),
                     QStringLiteral("+comments"), QStringLiteral("+answer")};
    if (tcp)
        args << QStringLiteral("+tcp");
    args << name << type;
    return args;
}

QCoro::Task<DigResult> dig(QString name, QString type, bool tcp, QString server)
{
    const QStringList args = digArguments(name, type, tcp, server);
    const CommandResult run = co_await CommandRunner::run(macPath(QStringLiteral("/usr/bin/dig")),
                                                          args, Timeouts::shortProbe, {});
    co_return parseDig(run);
}

DigResult parseDig(const CommandResult &run)
{
    static const QRegularExpression statusPattern(QStringLiteral("status: [A-Z]+"));
    static const QRegularExpression blanks(QStringLiteral("[ \t]+"));

    DigResult result;
    const QRegularExpressionMatch match = statusPattern.match(run.stdout);
    if (match.hasMatch())
        result.status = match.captured().mid(int(qstrlen("status: ")));

    for (const QString &raw : run.stdout.split(QLatin1Char('\n'))) {
        const QString line = trimBlanks(raw);
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        const QStringList pieces = line.split(blanks, Qt::SkipEmptyParts);
        // name, time to live, class, type, data: only the data's last word is kept
        if (pieces.size() >= 5)
            result.answers << pieces.last();
    }

    // A run that timed out is no reply, even if dig managed to exit 0 on the way down.
    result.replied = run.succeeded() && !result.status.isEmpty();
    result.output = run.combined();
    return result;
}

QCoro::Task<QString> logs(int tail)
{
    const CommandResult run =
        co_await DockerCLI::run(DockerCLI::Lines::logSnapshot(tail), Timeouts::logSnapshot);
    co_return logText(run);
}

QString logText(const CommandResult &run)
{
    if (run.launchError)
        return QString::fromLatin1(dockerNotFoundText);
    const QString text = run.combined();
    return text.isEmpty() ? QString::fromLatin1(noLogOutputText) : text;
}

} // namespace PiholeController
