// harborly-sim: the real Harborly on a simulated Mac (harborly-sim --help says all).

#include "HarborlyApp.h"
#include "PrivateNetwork.h"
#include "QmlTypes.h"
#include "ScriptAlerts.h"
#include "ScriptRunner.h"
#include "SimMac.h"
#include "SimOptions.h"
#include "SimSession.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QFileInfo>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>

namespace {

void complain(const QString &why) { std::fprintf(stderr, "harborly-sim: %s\n", qPrintable(why)); }

int runApplication(SimMac &mac, const SimOptions &options)
{
    // The simulated Mac's own options are not Qt's: only the program name reaches Qt.
    char name[] = "harborly-sim";
    char *qtArgv[] = {name, nullptr};
    int qtArgc = 1;
    QApplication app(qtArgc, qtArgv);
    QApplication::setApplicationName(QStringLiteral("Harborly"));
    // A signal means quit now: nobody is there to answer the question an operation under way
    // would bring, so once the application runs it quits as after "Quit anyway".
    QPointer<HarborlyApp> running;
    QSocketNotifier quit(SimSession::quitNotifier(), QSocketNotifier::Read);
    QObject::connect(&quit, &QSocketNotifier::activated, &app, [&running] {
        SimSession::takeQuitRequests(); // else the notifier fires again at once, for ever
        if (running)
            running->quitNow();
        else
            QCoreApplication::quit();
    });

    struct Ending {
        SimMac &mac;
        ~Ending() { mac.shutDown(); }
    } ending{mac};

    // Real dialogs either way, which a script can also read and answer.
    const auto alerts = std::make_shared<ScriptAlerts>();
    if (const QString why = mac.build(alerts); !why.isEmpty()) {
        complain(why);
        return 1;
    }
    if (options.has(QStringLiteral("set-up"))) {
        if (const QString why = QCoro::waitFor(mac.setUp()); !why.isEmpty()) {
            complain(why);
            return 1;
        }
    }
    if (SimSession::quitRequested())
        return 0;
    if (!options.runTools.isEmpty()) {
        int status = 0;
        for (const QString &command : options.runTools) {
            std::fflush(stdout);
            status = mac.runTool(command);
        }
        return status;
    }

    registerQmlTypes();
    QTimer reaper;
    QObject::connect(&reaper, &QTimer::timeout, &app, [&mac] { mac.reap(); });
    reaper.start(1000);

    HarborlyApp harborly;
    running = &harborly;
    if (!harborly.load())
        return 1;
    std::printf("harborly-sim: Harborly runs on a simulated Mac (sandbox %s).\n",
                qPrintable(mac.sandbox()));
    std::fflush(stdout);

    std::unique_ptr<ScriptRunner> runner;
    if (!options.script.isEmpty()) {
        ScriptWorld world;
        world.app = &harborly;
        world.clock = Seams::current().clock;
        world.alerts = alerts;
        world.opened = [&mac] { return mac.opened(); };
        world.adminPrompts = [&mac] { return mac.adminPrompts(); };
        if (!options.pictures.isEmpty())
            std::printf("harborly-sim: plays %s, its pictures in %s.\n",
                        qPrintable(QFileInfo(options.script).fileName()),
                        qPrintable(options.shots));
        runner = std::make_unique<ScriptRunner>(world, options.script, options.shots);
        if (!runner->load()) {
            complain(runner->error());
            harborly.beforeQuit();
            return 2;
        }
        QObject::connect(runner.get(), &ScriptRunner::finished, &app,
                         [](int status) { QCoreApplication::exit(status); });
        runner->start();
    }
    if (options.quitAfter)
        QTimer::singleShot(int(*options.quitAfter * 1000), &app, &QCoreApplication::quit);

    // One that came since the look after the set-up: a quit before the loop runs is lost.
    if (SimSession::quitRequested())
        QMetaObject::invokeMethod(&harborly, &HarborlyApp::quitNow, Qt::QueuedConnection);
    const int status = app.exec();
    harborly.beforeQuit();
    return status;
}

} // namespace

int main(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    SimOptions options;
    const QString wrong = options.parse(arguments);
    if (options.help) {
        std::fputs(qPrintable(SimOptions::helpText() + scriptLanguageHelp()), stdout);
        return 0;
    }
    if (!wrong.isEmpty()) {
        complain(wrong + QStringLiteral(" (see harborly-sim --help)"));
        return 2;
    }
    // Known from the options alone: nothing of the Mac is made for it. With tools to run, it is
    // said once the namespace is entered, which runs this program again.
    const auto describe = [&options] {
        std::fputs(qPrintable(SimMac::describe(options)), stdout);
        std::fflush(stdout);
    };
    if (options.describe && options.runTools.isEmpty()) {
        describe();
        return 0;
    }
    if (const QString why = PrivateNetwork::enter(argc, argv, PrivateNetwork::Processes::own);
        !why.isEmpty()) {
        complain(why);
        return 1;
    }
    if (options.describe)
        describe();
    SimSession::prepare();
    int status = 1;
    {
        SimMac mac(options);
        if (const QString why = SimSession::start(mac.home(), mac.runtimeDir()); !why.isEmpty())
            complain(why);
        else
            status = runApplication(mac, options);
    }
    SimSession::endChildren();
    return status;
}
