// A trial run by hand: updates ended at random moments, then the next start.
//
//   trial_interruptedupdate quit|kill [TRIALS] [SEED]
//
// Each trial sets up a Mac whose Pi-hole runs the old version, runs the update in a child
// process and ends that process after a delay drawn evenly from the length of a whole update:
// `quit` as "Quit anyway" does (after any stretch that must not be cut, then the model goes),
// `kill` with SIGKILL (the command it ran is left to finish). The pull is made to take 2 s.
// Then a model starts in this process on the same settings file and engine. A trial is
// inconsistent when, once that start has settled, the pin does not name the image of a running
// container.

#include "EngineRig.h"
#include "PrivateNetwork.h"
#include "TestSeams.h"
#include "container/DockerCLI.h"
#include "container/PiholeProbes.h"
#include "model/AppModel.h"
#include "model/Maintenance.h"
#include "model/Settings.h"
#include "platform/NetworkWatch.h"
#include "platform/RealSeams.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <QCoro/QCoroSignal>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <map>

#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

const QString newTag = QStringLiteral("2026.10.0");
constexpr int pullSeconds = 2;

void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// --- The child: the application that updates and is ended.

QCoro::Task<> quitLikeTheApp(std::unique_ptr<AppModel> &model)
{
    while (model->inCriticalStretch())
        co_await qCoro(model.get(), &AppModel::criticalStretchEnded);
    model->signOutBeforeQuit();
    model.reset();
    QCoreApplication::exit(0);
}

int child(const QString &root, const QString &settings)
{
    auto secrets = std::make_shared<InMemorySecretStore>();
    secrets->items.insert(EngineRig::passwordItem, EngineRig::password.toUtf8());
    auto alerts = std::make_shared<ScriptedAlerts>();
    alerts->answers << 0;
    Seams s;
    s.root = std::make_shared<SandboxRoot>(root);
    s.clock = std::make_shared<RealClock>();
    s.alerts = alerts;
    s.workspace = std::make_shared<RecordingWorkspace>();
    s.secrets = secrets;
    s.settings = std::make_shared<QSettingsStore>(settings);
    s.loginItem = std::make_shared<AutostartLoginItem>(
        root + QStringLiteral("/home"), QStringLiteral("/Applications/Harborly.app"));
    s.facts =
        std::make_shared<FixedFacts>(QVersionNumber(14, 5), true, QStringLiteral("Europe/Berlin"));
    s.network = std::make_shared<NetworkWatch>();
    s.releaseBase = QUrl(QStringLiteral("http://127.0.0.1:1"));
    Seams::install(s);

    auto model = std::make_unique<AppModel>();
    waitTask(model->ready(), 60s);
    OperationRunner *runner = model->maintOp();
    // The step that runs: the last one the log has begun.
    QString step;
    QObject::connect(runner, &OperationRunner::linesChanged, runner, [runner, &step] {
        const QStringList lines = runner->lines();
        for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
            if (!it->startsWith(QStringLiteral("> ")))
                continue;
            if (*it != step)
                say(QStringLiteral("step ") + (step = *it).mid(2));
            return;
        }
    });
    QObject::connect(runner, &OperationRunner::runningChanged, runner, [runner] {
        if (!runner->running())
            say(QStringLiteral("finished"));
    });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QCoro::Task<> quitting;
    QObject::connect(&input, &QSocketNotifier::activated, &input, [&] {
        input.setEnabled(false);
        quitting = quitLikeTheApp(model);
    });
    model->maintenance()->setLatestTag(newTag);
    say(QStringLiteral("updating"));
    QCoro::connect(model->maintenance()->performUpdate(), model.get(), [&model] {
        if (!model->maintOp()->running()) {
            say(QStringLiteral("not started: ") +
                model->maintenance()->updateMessage().value_or(QString()));
            QCoreApplication::exit(1);
        }
    });
    return QCoreApplication::exec();
}

// --- The trials.

// Waits until no process of the child's group is left, reaping those handed to us.
void waitForGroup(pid_t group)
{
    while (::kill(-group, 0) == 0 || errno != ESRCH) {
        while (::waitpid(-group, nullptr, WNOHANG) > 0) { }
        QThread::msleep(10);
    }
}

struct Outcome {
    bool consistent = false;
    bool container = false;
    QString pin;
    QString image;
    QString lastStep;
    bool finished = false;
};

// One update in a child, ended after `delay` (never, when absent); the length of the update
// from its start to the runner's end when it was not ended.
Outcome trial(const QString &mode, std::optional<std::chrono::milliseconds> delay,
              qint64 *length = nullptr)
{
    Outcome outcome;
    EngineRig rig;
    if (!rig.setUp()) {
        say(QStringLiteral("set-up failed"));
        return outcome;
    }
    // The download is the long step on a Mac; the fake's is over at once.
    const QString docker = rig.engine->macPath(QStringLiteral("docker"));
    const QString engine = rig.seams.fake.path(docker) + QStringLiteral("-engine");
    QFile::rename(rig.seams.fake.path(docker), engine);
    rig.seams.fake.addScript(
        docker,
        QStringLiteral("if [ \"$1\" = pull ] || [ \"$1 $4\" = 'compose pull' ]; then\n"
                       "  sleep %1\nfi\nexec %2 \"$@\"\n")
            .arg(pullSeconds)
            .arg(FakeRoot::shellQuote(engine)));
    QProcess app;
    app.setProgram(QCoreApplication::applicationFilePath());
    app.setArguments(
        {QStringLiteral("--child"), rig.seams.fake.folder(), rig.seams.settingsPath()});
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.setChildProcessModifier([] { ::setpgid(0, 0); });
    QElapsedTimer clock;
    QTimer end;
    end.setSingleShot(true);
    end.setTimerType(Qt::PreciseTimer);
    QObject::connect(&end, &QTimer::timeout, &app, [&] {
        if (mode == QLatin1String("kill"))
            app.kill();
        else
            app.write("quit\n");
    });
    QEventLoop loop;
    QObject::connect(&app, &QProcess::readyReadStandardOutput, &loop, [&] {
        while (app.canReadLine()) {
            const QString line = QString::fromUtf8(app.readLine()).trimmed();
            if (line == QLatin1String("updating")) {
                clock.start();
                if (delay)
                    end.start(*delay);
            } else if (line.startsWith(QLatin1String("step ")))
                outcome.lastStep = line.mid(5);
            else if (line.startsWith(QLatin1String("not started")))
                say(line);
            else if (line == QLatin1String("finished")) {
                outcome.finished = true;
                if (length)
                    *length = clock.elapsed();
                if (!delay)
                    app.kill();
            }
        }
    });
    QObject::connect(&app, &QProcess::finished, &loop, &QEventLoop::quit);
    app.start();
    const pid_t group = pid_t(app.processId());
    loop.exec();
    waitForGroup(group);
    rig.engine->reap();

    rig.seams.reopenSettings();
    AppModel &model = rig.start();
    rig.maintenanceIdle(120s);
    const ContainerState state = waitTask(PiholeController::containerState());
    outcome.pin = model.settings()->pinnedTag();
    outcome.image = rig.containerImage();
    outcome.container = state.kind() != ContainerState::Kind::missing;
    outcome.consistent = state.isRunning() && outcome.image == DockerCLI::Lines::image(outcome.pin);
    return outcome;
}

int parent(const QString &mode, int trials, quint32 seed)
{
    FakeEngine::adoptOrphans();
    qint64 length = 0;
    const Outcome whole = trial(mode, std::nullopt, &length);
    if (!whole.finished || !whole.consistent) {
        say(QStringLiteral("a whole update did not end well (pin %1, image %2)")
                .arg(whole.pin, whole.image));
        return 1;
    }
    say(QStringLiteral("a whole update takes %1 ms; %2 trials, mode %3, seed %4")
            .arg(length)
            .arg(trials)
            .arg(mode)
            .arg(seed));
    QRandomGenerator random(seed);
    int inconsistent = 0;
    int noContainer = 0;
    std::map<QString, std::pair<int, int>> byStep; // inconsistent, all
    for (int i = 0; i < trials; ++i) {
        const auto delay = std::chrono::milliseconds(random.bounded(qint64(length) + 1));
        const Outcome o = trial(mode, delay);
        const QString step = o.finished ? QStringLiteral("(the update had ended)")
            : o.lastStep.isEmpty()      ? QStringLiteral("(before its sequence)")
                                        : o.lastStep;
        inconsistent += !o.consistent;
        noContainer += !o.container;
        byStep[step].first += !o.consistent;
        ++byStep[step].second;
        say(QStringLiteral("trial %1: ended after %2 ms in \"%3\": pin %4, container %5%6")
                .arg(i + 1)
                .arg(delay.count())
                .arg(step, o.pin, o.container ? o.image : QStringLiteral("none"),
                     o.consistent ? QString() : QStringLiteral("  INCONSISTENT")));
    }
    for (const auto &[step, counts] : byStep)
        say(QStringLiteral("  %1: %2 of %3 inconsistent")
                .arg(step)
                .arg(counts.first)
                .arg(counts.second));
    say(QStringLiteral("%1: %2 of %3 inconsistent, %4 with no container")
            .arg(mode)
            .arg(inconsistent)
            .arg(trials)
            .arg(noContainer));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const bool isChild = argc == 4 && qstrcmp(argv[1], "--child") == 0;
    if (!isChild &&
        (argc < 2 || (qstrcmp(argv[1], "quit") != 0 && qstrcmp(argv[1], "kill") != 0))) {
        std::fprintf(stderr, "usage: %s quit|kill [TRIALS] [SEED]\n", argv[0]);
        return 2;
    }
    // Its own processes too: whatever a trial leaves running ends with this program. The child
    // stays in it.
    if (!isChild) {
        const QString why = PrivateNetwork::enter(argc, argv, PrivateNetwork::Processes::own);
        if (!why.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(why));
            return 1;
        }
    }
    QCoreApplication app(argc, argv);
    if (isChild)
        return child(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    const int trials = argc > 2 ? std::atoi(argv[2]) : 20;
    const quint32 seed = argc > 3 ? quint32(std::strtoul(argv[3], nullptr, 10)) : 1;
    return parent(QString::fromLocal8Bit(argv[1]), trials, seed);
}
