// The model ends at every wait of every operation: for each operation (a row), a first run counts
// the waits on the outside that it begins (commands, requests, name lookups, pauses, questions,
// the keychain) until it and what it left running are over; then, for each wait in turn, a fresh
// model runs it again and ends while the operation waits there. The operation must then end and
// touch nothing: no signal of the model or of its parts, no wait begun by what the end resumed,
// and, under the address sanitizer, no read of what was freed.
//
// Deterministic by construction: the watched wait at which the model ends is held until the end
// is over (a request of the API client, which cannot be held, ends the model on its arrival at the
// stand-in Pi-hole), pauses pass at once, the stand-in shows queries without delay, and every loop
// ends by what the fakes say, never by a clock. Runs in a private network namespace of its own.

#include "FakeMac.h"
#include "StandInPihole.h"
#include "TaskWait.h"
#include "TeleporterAnswers.h"
#include "TestMain.h"
#include "TestSeams.h"
#include "base/OutsideWait.h"
#include "commands/OperationRunner.h"
#include "container/DockerCLI.h"
#include "container/PiholeController.h"
#include "dns/DNSConfigurator.h"
#include "model/AppModel.h"
#include "model/Backups.h"
#include "model/BrowserStep.h"
#include "model/Control.h"
#include "model/DnsStep.h"
#include "model/Lifecycle.h"
#include "model/Maintenance.h"
#include "model/PiholeTests.h"
#include "model/Settings.h"
#include "model/SetupSteps.h"
#include "model/Status.h"
#include "model/SystemChecks.h"

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QMetaMethod>
#include <QPointer>
#include <QSet>
#include <QtTest>

#include <coroutine>
#include <functional>
#include <memory>

using namespace std::chrono_literals;

namespace {

// Sees every wait begin and end. Before the row's operation starts it only keeps the model's poll
// loop asleep; from then on it counts the waits and, at the chosen one, ends the model.
class Watch final : public QObject, public OutsideWait::Watcher {
public:
    struct Hit {
        QString kind;
        QString what;
        QString text() const { return what.isEmpty() ? kind : kind + QLatin1Char(' ') + what; }
    };
    // How a wait goes on while nothing holds it: commands, lookups and requests at once, the
    // rest (a pause, a question, the keychain) from the event loop, as real ones answer.
    enum class Pace { now, later };

    Watch() { OutsideWait::watch(this); }
    ~Watch() override { OutsideWait::watch(nullptr); }

    QString root; // the sandbox's folder, left out of the names of programs
    int target = 0; // the wait at which the model ends, counted from 1; 0: none
    std::function<void()> endModel;
    std::function<void()> changed; // a wait ended, or the operation did
    bool counting = false; // the row's operation has started
    bool over = false; // the model has ended
    QList<Hit> hits; // the row's waits
    QStringList faults; // what happened after the model's end

    // A new model, whose first pause will be its poll loop's.
    void modelMade() { m_pollAsleep = false; }
    bool pollAsleep() const { return !m_parked.isEmpty(); }
    bool idle() const { return m_waiting.isEmpty(); }

    bool begins(quint64 id, OutsideWait::Kind kind, const QString &what,
                std::function<void()> go) override
    {
        const bool sleep = kind == OutsideWait::Kind::sleep;
        return begin(id, name(kind), what, std::move(go), sleep ? Pace::later : Pace::now, sleep);
    }
    void ended(quint64 id) override
    {
        m_waiting.remove(id);
        m_parked.remove(id);
        if (changed)
            changed();
    }

    bool begin(quint64 id, const QString &kind, const QString &path, std::function<void()> go,
               Pace pace, bool sleep = false)
    {
        const QString what =
            !root.isEmpty() && path.startsWith(root) ? path.mid(root.size()) : path;
        // The poll loop sleeps from its first pass on for as long as the model lives: only the
        // row's operation runs. Its pause is the model's first (a runner's are the runner's);
        // the rows that make the model count it too.
        const bool poll = sleep && what == QLatin1String("AppModel") && !m_pollAsleep;
        m_pollAsleep = m_pollAsleep || poll;
        if (m_ending && !sleep) {
            // What the end resumed went on. (A pause that begins now ends with its owner: a
            // runner's, as the runner goes; one of the model's never begins.) What resumes after
            // the end, as a held command does, may finish what it began, as containerState its
            // second probe; the sanitizer sees whether the model's code goes on there.
            faults << QStringLiteral("began while the model ended: ") + Hit{kind, what}.text();
        } else if (counting && !over) {
            hits << Hit{kind, what};
            if (hits.size() == target)
                return endAt(id, what, std::move(go), poll);
        }
        (poll ? m_parked : m_waiting).insert(id);
        if (poll)
            return true;
        if (pace == Pace::now || !go)
            return false;
        QTimer::singleShot(0, this, std::move(go));
        return true;
    }

    // A request has reached the stand-in Pi-hole.
    void arrived(const QString &path)
    {
        if (m_armed && *m_armed == path && !over) {
            m_armed.reset();
            end();
        }
    }

private:
    static QString name(OutsideWait::Kind kind)
    {
        switch (kind) {
        case OutsideWait::Kind::command:
            return QStringLiteral("command");
        case OutsideWait::Kind::request:
            return QStringLiteral("request");
        case OutsideWait::Kind::lookup:
            return QStringLiteral("lookup");
        case OutsideWait::Kind::sleep:
            break;
        }
        return QStringLiteral("pause");
    }

    bool endAt(quint64 id, const QString &what, std::function<void()> go, bool poll)
    {
        (poll ? m_parked : m_waiting).insert(id);
        if (!go) {
            // The API client's request: the model ends once it is out, before any answer.
            m_armed = what;
            return false;
        }
        // Held until the model has ended; a held pause ends with its owner.
        QTimer::singleShot(0, this, [this, go = std::move(go)] {
            end();
            go();
        });
        return true;
    }

    void end()
    {
        over = true;
        m_ending = true;
        endModel();
        m_ending = false;
    }

    bool m_pollAsleep = false;
    bool m_ending = false;
    QSet<quint64> m_waiting;
    QSet<quint64> m_parked; // the poll loop's pause
    std::optional<QString> m_armed;
};

// A wait of the seams below, reported to the watch; trivially destructible, as an awaited
// temporary had better be.
struct Gate {
    Watch *watch;
    const char *kind;
    const QString *what;
    quint64 id;
    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> waiting)
    {
        return watch->begin(
            id, QString::fromLatin1(kind), *what, [waiting] { waiting.resume(); },
            Watch::Pace::later);
    }
    void await_resume() const noexcept { }
};

class WatchedAlerts final : public Alerts {
public:
    WatchedAlerts(std::shared_ptr<ScriptedAlerts> inner, Watch &watch)
        : m_inner(std::move(inner))
        , m_watch(watch)
    { }
    QCoro::Task<int> ask(AlertRequest request) override
    {
        const OutsideWait::Mark mark = OutsideWait::Mark::fresh();
        co_await Gate{&m_watch, "question", &request.title, mark.id()};
        QCoro::Task<int> asked = m_inner->ask(std::move(request));
        co_return co_await asked;
    }
    QCoro::Task<std::optional<QString>> openPanel(FilePanelRequest request) override
    {
        const OutsideWait::Mark mark = OutsideWait::Mark::fresh();
        co_await Gate{&m_watch, "panel", &request.suggestedName, mark.id()};
        QCoro::Task<std::optional<QString>> chosen = m_inner->openPanel(std::move(request));
        co_return co_await chosen;
    }
    QCoro::Task<std::optional<QString>> savePanel(FilePanelRequest request) override
    {
        return openPanel(std::move(request));
    }
    void bringToFront() override { m_inner->bringToFront(); }

private:
    std::shared_ptr<ScriptedAlerts> m_inner;
    Watch &m_watch;
};

class WatchedSecrets final : public SecretStore {
public:
    WatchedSecrets(std::shared_ptr<InMemorySecretStore> inner, Watch &watch)
        : m_inner(std::move(inner))
        , m_watch(watch)
    { }
    QCoro::Task<Read> read(QString service, QString account) override
    {
        const OutsideWait::Mark mark = OutsideWait::Mark::fresh();
        const QString what = QStringLiteral("read");
        co_await Gate{&m_watch, "keychain", &what, mark.id()};
        QCoro::Task<Read> done = m_inner->read(std::move(service), std::move(account));
        co_return co_await done;
    }
    QCoro::Task<bool> write(QString service, QString account, QByteArray data) override
    {
        const OutsideWait::Mark mark = OutsideWait::Mark::fresh();
        const QString what = QStringLiteral("write");
        co_await Gate{&m_watch, "keychain", &what, mark.id()};
        QCoro::Task<bool> done =
            m_inner->write(std::move(service), std::move(account), std::move(data));
        co_return co_await done;
    }
    QCoro::Task<bool> remove(QString service, QString account) override
    {
        const OutsideWait::Mark mark = OutsideWait::Mark::fresh();
        const QString what = QStringLiteral("remove");
        co_await Gate{&m_watch, "keychain", &what, mark.id()};
        QCoro::Task<bool> done = m_inner->remove(std::move(service), std::move(account));
        co_return co_await done;
    }

private:
    std::shared_ptr<InMemorySecretStore> m_inner;
    Watch &m_watch;
};

// A default browser that uses Pi-hole: every page it opens shows in Pi-hole's query log.
class LoggedWorkspace final : public Workspace {
public:
    LoggedWorkspace(std::shared_ptr<RecordingWorkspace> inner, StandInPihole &pihole)
        : m_inner(std::move(inner))
        , m_pihole(pihole)
    { }
    bool open(const QUrl &address) override
    {
        m_pihole.addQuery(address.host());
        return m_inner->open(address);
    }
    bool isInstalled(const QString &bundleId) const override
    {
        return m_inner->isInstalled(bundleId);
    }

private:
    std::shared_ptr<RecordingWorkspace> m_inner;
    StandInPihole &m_pihole;
};

// Records every signal of the model and of its parts that comes after the model's end.
class AfterEnd final : public QObject {
    Q_OBJECT
public:
    AfterEnd(Watch &watch, AppModel &model)
        : m_watch(watch)
    {
        const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("emitted()"));
        QList<QObject *> parts{&model};
        parts += model.children();
        for (QObject *part : std::as_const(parts)) {
            const QMetaObject *type = part->metaObject();
            for (int i = QObject::staticMetaObject.methodCount(); i < type->methodCount(); ++i) {
                if (type->method(i).methodType() == QMetaMethod::Signal)
                    connect(part, type->method(i), this, slot);
            }
        }
    }

public slots:
    void emitted()
    {
        if (!m_watch.over)
            return;
        const QMetaMethod signal = sender()->metaObject()->method(senderSignalIndex());
        m_watch.faults << QStringLiteral("signal after the model's end: %1::%2")
                              .arg(QString::fromLatin1(sender()->metaObject()->className()),
                                   QString::fromLatin1(signal.name()));
    }

private:
    Watch &m_watch;
};

StandInPihole::Options standInOptions(const QString &password)
{
    StandInPihole::Options options{password, {}};
    // A query shows at once: the browser test's loop ends at its first read.
    options.queryLogLagMin = 0ms;
    options.queryLogLagMax = 0ms;
    return options;
}

// A Mac with everything installed and a running Pi-hole that the wizard set up: the fake Mac's
// network tools, fakes of docker, colima, brew, dig, lsof and open whose state lies in files,
// the stand-in Pi-hole in this process (also the release service), the seams' questions and
// keychain behind the watch.
struct Rig {
    static inline const QString password = QStringLiteral("Harbor-ends.3");
    static inline const QString passwordItem = QStringLiteral("Harborly/pihole-admin-password");
    static constexpr quint16 webPort = 8083;
    static inline const QString docker = QStringLiteral("/opt/homebrew/bin/docker");
    static inline const QString colima = QStringLiteral("/opt/homebrew/bin/colima");
    static inline const QString brew = QStringLiteral("/opt/homebrew/bin/brew");
    static inline const QString dig = QStringLiteral("/usr/bin/dig");

    Watch &watch;
    TestSeams seams;
    FakeMac mac{seams.fake};
    QTemporaryDir data; // XDG_DATA_HOME: the support folder lies below it
    QTemporaryDir scratch; // the fakes' state, archives, saved files
    StandInPihole pihole{standInOptions(password)};
    std::unique_ptr<AppModel> model;
    bool made = false;

    explicit Rig(Watch &w)
        : watch(w)
    {
        qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
        watch.root = seams.fake.folder();
        Seams s = Seams::current();
        // Nothing ends by the clock: every deadline lies hours away.
        s.clock = std::make_shared<ScaledClock>(0.0001);
        s.alerts = std::make_shared<WatchedAlerts>(seams.alerts, watch);
        s.secrets = std::make_shared<WatchedSecrets>(seams.secrets, watch);
        s.workspace = std::make_shared<LoggedWorkspace>(seams.workspace, pihole);
        s.releaseBase = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(webPort));
        Seams::install(s);

        const QString state = FakeRoot::shellQuote(scratch.path());
        seams.fake.addScript(
            docker,
            QStringLiteral("s=%1\n"
                           "case \"$1\" in\n"
                           "  info) [ -e \"$s/engine-down\" ] && exit 1; echo 27.3.1 ;;\n"
                           "  compose) case \" $* \" in\n"
                           "    *' version '*) echo 'Docker Compose version v2.29.7' ;;\n"
                           // A failed pull leaves the container stopped: the rollback remakes it.
                           "    *' pull '*) if [ -e \"$s/pull-fails\" ]; then\n"
                           "        echo exited > \"$s/inspect\"; exit 1; fi ;;\n"
                           "    *' up '*) echo 'running|healthy' > \"$s/inspect\" ;;\n"
                           "  esac ;;\n"
                           "  inspect) case \" $* \" in *.Config.Image*)\n"
                           "      cat \"$s/image\" 2>/dev/null || echo %2; exit 0 ;; esac\n"
                           // One line a call, the last one for ever after.
                           "    f=\"$s/inspect\"\n"
                           "    [ -e \"$f\" ] || { echo 'running|healthy'; exit 0; }\n"
                           "    head -n 1 \"$f\"\n"
                           "    if [ \"$(wc -l < \"$f\")\" -gt 1 ]; then\n"
                           "      tail -n +2 \"$f\" > \"$f.next\"; mv \"$f.next\" \"$f\"; fi ;;\n"
                           "  start|restart) echo 'running|healthy' > \"$s/inspect\" ;;\n"
                           "  stop) echo exited > \"$s/inspect\" ;;\n"
                           "  logs) echo 'pihole-FTL started' ;;\n"
                           "esac\n")
                .arg(
                    state,
                    FakeRoot::shellQuote(DockerCLI::Lines::image(SettingsArea::defaultPinnedTag))));
        seams.fake.addScript(
            colima,
            QStringLiteral("s=%1\n"
                           "case \" $* \" in\n"
                           "  *' --help '*) echo '      --port-forwarder string' ;;\n"
                           "  *' start '*) rm -f \"$s/engine-down\" ;;\n"
                           "  *' stop '*) touch \"$s/engine-down\" ;;\n"
                           "esac\n")
                .arg(state));
        seams.fake.addScript(brew,
                             QStringLiteral("s=%1\n"
                                            "case \"$1 $2\" in\n"
                                            "  'services start') rm -f \"$s/engine-down\" ;;\n"
                                            "  'services stop') touch \"$s/engine-down\" ;;\n"
                                            "esac\n")
                                 .arg(state));
        // Answers, unless told to fail once: no reply at all.
        seams.fake.addScript(
            dig,
            QStringLiteral("s=%1\n"
                           "if [ -e \"$s/dig-fails-once\" ]; then rm \"$s/dig-fails-once\"\n"
                           "  echo ';; connection timed out; no servers could be reached'\n"
                           "  exit 9; fi\n"
                           "echo ';; ->>HEADER<<- opcode: QUERY, status: NOERROR, id: 1'\n"
                           "echo\n"
                           "echo 'example.com.\t0\tIN\tA\t93.184.215.14'\n")
                .arg(state));
        seams.fake.addTool(
            QStringLiteral("/usr/sbin/lsof"),
            FakeAnswer{QStringLiteral("COMMAND PID USER\nsomething 42 me\n"), {}, 0});
        seams.fake.addTool(QStringLiteral("/usr/bin/open"));
        seams.secrets->items.insert(passwordItem, password.toUtf8());
        Seams::current().settings->setValue(QStringLiteral("webPort"), webPort);
        Seams::current().settings->setValue(QStringLiteral("wizardFinished"), true);
        if (PiholeController::writeFiles(SettingsArea::defaultPinnedTag, webPort, password))
            return;
        QObject::connect(
            &pihole, &StandInPihole::requested, &watch,
            [this](const StandInPihole::Request &request) { watch.arrived(request.path); });
        made = pihole.listen(webPort);
    }
    ~Rig() { model.reset(); }

    void makeModel()
    {
        watch.modelMade();
        model = std::make_unique<AppModel>();
    }

    // The model after its start-up, its poll loop asleep.
    bool start()
    {
        makeModel();
        waitTask(model->ready());
        return QTest::qWaitFor([this] { return watch.pollAsleep(); }, 20000);
    }

    QString file(const QString &name) const { return scratch.filePath(name); }
    void touch(const QString &name, const QByteArray &content = {}) const
    {
        QFile f(file(name));
        if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
            qFatal("cannot write %s", qPrintable(f.fileName()));
    }
    void wifiServers(const QStringList &servers)
    {
        FakeMacState state = FakeMac::typical();
        state.find(QStringLiteral("Wi-Fi"))->servers = servers;
        mac.setState(state);
    }
    static StandInPihole::Fault answer(int status, const QByteArray &body,
                                       const QString &method = {})
    {
        StandInPihole::Fault fault;
        fault.status = status;
        fault.body = body;
        fault.method = method;
        return fault;
    }
};

using Start = std::function<QCoro::Task<>(Rig &)>;

// One operation: how the Mac is before the model is made, what happens after its start-up, and
// the operation itself. A row that makes the model itself counts the start-up's waits too.
struct Row {
    QString name;
    Start start;
    std::function<void(Rig &)> before = {};
    std::function<void(Rig &)> after = {};
    bool makesModel = false;
};

QCoro::Task<> run(Operation operation) { co_await operation; }

// An operation that starts work and returns: its waits come after it.
Start starts(std::function<void(AppModel &)> call)
{
    return [call](Rig &rig) -> QCoro::Task<> {
        call(*rig.model);
        co_return;
    };
}

const QList<Row> &rows()
{
    static const QList<Row> table = [] {
        const auto stopped = [](Rig &rig) { rig.touch(QStringLiteral("inspect"), "exited\n"); };
        const auto yes = [](Rig &rig) { rig.seams.alerts->answers = {0}; };
        const auto typed = [](Rig &rig) { rig.model->setup()->setPasswordInput(Rig::password); };
        const auto services = [](Rig &rig) { waitTask(rig.model->dns()->loadServices()); };
        // A DNS backup, and the Mac's DNS pointing at Pi-hole.
        const auto onPihole = [=](Rig &rig) {
            services(rig);
            QVERIFY(!DNSConfigurator::saveBackup(rig.model->dns()->services()));
            rig.wifiServers({QStringLiteral("127.0.0.1")});
            yes(rig);
        };
        const auto newer = [=](Rig &rig) {
            rig.pihole.setReleaseTag(QStringLiteral("2026.10.0"));
            waitTask(rig.model->maintenance()->checkForUpdates());
            yes(rig);
        };
        const QString udpLost =
            QStringLiteral("case \" $* \" in *' +tcp '*)\n"
                           "  echo ';; ->>HEADER<<- opcode: QUERY, status: NOERROR'\n"
                           "  echo; echo 'example.com. 0 IN A 93.184.215.14'; exit 0 ;;\n"
                           "esac\n"
                           "echo ';; connection timed out; no servers could be reached'; exit 9\n");

        return QList<Row>{
            // The keychain read, the tool survey, the poll loop's first pass and its pause.
            {.name = QStringLiteral("start-up"),
             .start = [](Rig &rig) -> QCoro::Task<> {
                 rig.makeModel();
                 co_return;
             },
             .makesModel = true},
            // The container made from neither version: it is made again on the old one.
            {.name = QStringLiteral("start-up, an update left unfinished"),
             .start = [](Rig &rig) -> QCoro::Task<> {
                 rig.makeModel();
                 co_return;
             },
             .before =
                 [](Rig &rig) {
                     Seams::current().settings->setValue(QStringLiteral("updateUnderWay"),
                                                         SettingsArea::defaultPinnedTag +
                                                             QStringLiteral(" 2026.10.0"));
                     rig.touch(QStringLiteral("image"),
                               DockerCLI::Lines::image(QStringLiteral("2026.08.0")).toUtf8());
                 },
             .makesModel = true},
            {.name = QStringLiteral("configureAPI, the keychain still reading"),
             .start =
                 [](Rig &rig) {
                     rig.makeModel();
                     return rig.model->configureAPI();
                 },
             .makesModel = true},
            {.name = QStringLiteral("refreshStatus"),
             .start = [](Rig &rig) { return rig.model->status()->refreshStatus(true); }},

            // Day-to-day control.
            {.name = QStringLiteral("refreshStats"),
             .start = [](Rig &rig) { return rig.model->control()->refreshStats(); }},
            {.name = QStringLiteral("pauseBlocking"),
             .start = [](Rig &rig) { return run(rig.model->control()->pauseBlocking()); }},
            {.name = QStringLiteral("resumeBlocking"),
             .start = [](Rig &rig) { return run(rig.model->control()->resumeBlocking()); }},
            {.name = QStringLiteral("togglePause"),
             .start = [](Rig &rig) { return run(rig.model->control()->togglePause()); }},
            {.name = QStringLiteral("runTestsAgain"),
             .start = [](Rig &rig) { return run(rig.model->control()->runTestsAgain()); }},

            // The Pi-hole test and the blocking test.
            {.name = QStringLiteral("runPiholeTests"),
             .start = [](Rig &rig) { return run(rig.model->tests()->runPiholeTests(false)); }},
            {.name = QStringLiteral("runPiholeTests, each check tried again"),
             .start = [](Rig &rig) { return run(rig.model->tests()->runPiholeTests(true)); },
             .after =
                 [](Rig &rig) {
                     rig.touch(QStringLiteral("inspect"), "running|starting\nrunning|healthy\n");
                     rig.touch(QStringLiteral("dig-fails-once"));
                     rig.pihole.inject(QStringLiteral("/admin"), Rig::answer(503, {}));
                 }},
            {.name = QStringLiteral("runPiholeTests, UDP lost"),
             .start = [](Rig &rig) { return run(rig.model->tests()->runPiholeTests(false)); },
             .before = [=](Rig &rig) { rig.seams.fake.addScript(Rig::dig, udpLost); }},
            {.name = QStringLiteral("fixUDPForwarding"),
             .start = [](Rig &rig) { return run(rig.model->tests()->fixUDPForwarding()); },
             .after = yes},
            {.name = QStringLiteral("runBlockingTest"),
             .start = [](Rig &rig) { return run(rig.model->tests()->runBlockingTest()); }},

            // The Mac check.
            {.name = QStringLiteral("refreshTools"),
             .start = [](Rig &rig) { return run(rig.model->checks()->refreshTools()); }},
            {.name = QStringLiteral("runSystemChecks"),
             .start = [](Rig &rig) { return run(rig.model->checks()->runSystemChecks()); },
             .before = stopped},

            // Installing, Colima's login start, starting Pi-hole.
            {.name = QStringLiteral("installColimaAndDocker"),
             .start = starts([](AppModel &model) { model.setup()->installColimaAndDocker(); })},
            {.name = QStringLiteral("startColimaOnly"),
             .start = starts([](AppModel &model) { model.setup()->startColimaOnly(); })},
            {.name = QStringLiteral("testDocker"),
             .start = [](Rig &rig) { return run(rig.model->setup()->testDocker()); }},
            {.name = QStringLiteral("changeAutostart"),
             .start = [](Rig &rig) { return run(rig.model->setup()->changeAutostart(false)); },
             .after = yes},
            {.name = QStringLiteral("startPihole"),
             .start = [](Rig &rig) { return run(rig.model->setup()->startPihole()); },
             .after = typed},
            {.name = QStringLiteral("startPihole, a port taken"),
             .start = [](Rig &rig) { return run(rig.model->setup()->startPihole()); },
             .before = stopped,
             .after = typed},
            {.name = QStringLiteral("startPihole, the keychain refusing"),
             .start = [](Rig &rig) { return run(rig.model->setup()->startPihole()); },
             .after =
                 [=](Rig &rig) {
                     typed(rig);
                     rig.seams.secrets->refusedWrites = 1;
                 }},
            {.name = QStringLiteral("piholeStepShown, the keychain still reading"),
             .start =
                 [](Rig &rig) {
                     rig.makeModel();
                     return run(rig.model->setup()->piholeStepShown());
                 },
             .makesModel = true},

            // The browser step.
            {.name = QStringLiteral("allowBrowserCheck"),
             .start = [](Rig &rig) { return run(rig.model->browser()->allowBrowserCheck()); }},
            {.name = QStringLiteral("browserStepShown"),
             .start = [](Rig &rig) { return run(rig.model->browser()->browserStepShown()); },
             .before =
                 [](Rig &) {
                     Seams::current().settings->setValue(QStringLiteral("browserReadAllowed"),
                                                         true);
                 }},
            {.name = QStringLiteral("checkBrowsersAgain"),
             .start = [](Rig &rig) { return run(rig.model->browser()->checkBrowsersAgain()); },
             .after = [](Rig &rig) { rig.model->settings()->setBrowserReadAllowed(true); }},
            {.name = QStringLiteral("runBrowserTest"),
             .start = [](Rig &rig) { return run(rig.model->browser()->runBrowserTest()); }},
            {.name = QStringLiteral("openBrowserSettings"),
             .start =
                 [](Rig &rig) {
                     return run(
                         rig.model->browser()->openBrowserSettings(QStringLiteral("safari")));
                 },
             .after = [](Rig &rig) { waitTask(rig.model->browser()->allowBrowserCheck()); }},

            // The DNS step.
            {.name = QStringLiteral("loadServices"),
             .start = [](Rig &rig) { return run(rig.model->dns()->loadServices()); }},
            {.name = QStringLiteral("applyDNS"),
             .start = [](Rig &rig) { return run(rig.model->dns()->applyDNS()); },
             .after =
                 [=](Rig &rig) {
                     services(rig);
                     yes(rig);
                 }},
            {.name = QStringLiteral("runSystemTest"),
             .start = [](Rig &rig) { return run(rig.model->dns()->runSystemTest()); }},
            {.name = QStringLiteral("restoreOldSettings"),
             .start = [](Rig &rig) { return run(rig.model->dns()->restoreOldSettings()); },
             .after = onPihole},

            // The container's lifecycle and logs.
            {.name = QStringLiteral("startPiholeNow"),
             .start = [](Rig &rig) { return run(rig.model->lifecycle()->startPiholeNow()); },
             .before = stopped},
            {.name = QStringLiteral("startPiholeNow, Colima first"),
             .start = [](Rig &rig) { return run(rig.model->lifecycle()->startPiholeNow()); },
             .before = [](Rig &rig) { rig.touch(QStringLiteral("engine-down")); }},
            {.name = QStringLiteral("stopPihole"),
             .start = [](Rig &rig) { return run(rig.model->lifecycle()->stopPihole()); }},
            {.name = QStringLiteral("restartPihole"),
             .start = [](Rig &rig) { return run(rig.model->lifecycle()->restartPihole()); }},
            {.name = QStringLiteral("toggleStartStop"),
             .start = [](Rig &rig) { return run(rig.model->lifecycle()->toggleStartStop()); }},
            {.name = QStringLiteral("refreshLogText"),
             .start = [](Rig &rig) { return run(rig.model->lifecycle()->refreshLogText()); }},
            // The fake's log ends at once, and the follower with it.
            {.name = QStringLiteral("setFollowing"),
             .start = starts([](AppModel &model) { model.lifecycle()->setFollowing(true); })},
            {.name = QStringLiteral("saveLogs"),
             .start =
                 [](Rig &rig) {
                     return run(rig.model->lifecycle()->saveLogs(QStringLiteral("a log\n")));
                 },
             .after =
                 [](Rig &rig) {
                     rig.seams.alerts->panelAnswers << rig.file(QStringLiteral("log.txt"));
                 }},

            // Backups.
            {.name = QStringLiteral("exportBackup"),
             .start = [](Rig &rig) { return run(rig.model->backups()->exportBackup()); },
             .after =
                 [](Rig &rig) {
                     rig.seams.alerts->panelAnswers << rig.file(QStringLiteral("saved.zip"));
                 }},
            {.name = QStringLiteral("importBackup"),
             .start = [](Rig &rig) { return run(rig.model->backups()->importBackup()); },
             .after =
                 [=](Rig &rig) {
                     rig.touch(QStringLiteral("chosen.zip"), TeleporterAnswers::smallZip());
                     rig.seams.alerts->panelAnswers << rig.file(QStringLiteral("chosen.zip"));
                     yes(rig);
                     // Taken without a restart; the admin page answers once more, then is away
                     // for one look.
                     rig.pihole.inject(QStringLiteral("/api/teleporter"),
                                       Rig::answer(200, "{}", QStringLiteral("POST")));
                     rig.pihole.inject(QStringLiteral("/admin"), Rig::answer(200, {}));
                     rig.pihole.inject(QStringLiteral("/admin"), Rig::answer(503, {}));
                 }},

            // Updates, the admin page's port, removal.
            {.name = QStringLiteral("checkForUpdates"),
             .start = [](Rig &rig) { return run(rig.model->maintenance()->checkForUpdates()); }},
            {.name = QStringLiteral("performUpdate"),
             .start = [](Rig &rig) { return run(rig.model->maintenance()->performUpdate()); },
             .after = newer},
            {.name = QStringLiteral("performUpdate, the pull failing"),
             .start = [](Rig &rig) { return run(rig.model->maintenance()->performUpdate()); },
             .before = [](Rig &rig) { rig.touch(QStringLiteral("pull-fails")); },
             .after = newer},
            {.name = QStringLiteral("changeWebPort"),
             .start = starts([](AppModel &model) { model.maintenance()->changeWebPort(8084); })},
            {.name = QStringLiteral("removePihole"),
             .start = [](Rig &rig) { return run(rig.model->maintenance()->removePihole()); },
             .after = yes},
            {.name = QStringLiteral("removePihole, the Mac on Pi-hole"),
             .start = [](Rig &rig) { return run(rig.model->maintenance()->removePihole()); },
             .after = onPihole},
        };
    }();
    return table;
}

// One run of a row: the waits it began and what went wrong.
struct Outcome {
    QList<Watch::Hit> hits;
    QStringList faults;
};

// The case being run, for the sanitizer's report.
QByteArray current;

bool runnersIdle(const AppModel &model)
{
    return !model.installOp()->running() && !model.startOp()->running() &&
        !model.maintOp()->running() && !model.followOp()->running();
}

QCoro::Task<> relay(QCoro::Task<> task, std::shared_ptr<bool> done, QPointer<QEventLoop> loop)
{
    co_await task;
    *done = true;
    if (loop)
        loop->quit();
}

// Runs `row`, ending the model at wait `target` (none: 0), until everything it began is over.
Outcome runRow(const Row &row, int target)
{
    Outcome outcome;
    Watch watch;
    watch.target = target;
    Rig rig(watch);
    if (!rig.made) {
        outcome.faults << QStringLiteral("the Mac could not be laid out");
        return outcome;
    }
    if (row.before)
        row.before(rig);
    if (!row.makesModel) {
        if (!rig.start()) {
            outcome.faults << QStringLiteral("the poll loop never went to sleep");
            return outcome;
        }
        if (row.after)
            row.after(rig);
        if (QTest::currentTestFailed() || !watch.idle()) {
            outcome.faults << QStringLiteral("the row's preparation did not settle");
            return outcome;
        }
    }

    QEventLoop loop;
    watch.changed = [loop = QPointer(&loop)] {
        if (loop)
            loop->quit();
    };
    std::unique_ptr<AfterEnd> spy;
    watch.endModel = [&rig] { rig.model.reset(); };
    watch.counting = true;
    const auto done = std::make_shared<bool>(false);
    QCoro::Task<> relayed = relay(row.start(rig), done, &loop);
    if (rig.model)
        spy = std::make_unique<AfterEnd>(watch, *rig.model);
    // Over: the model has ended and all it began with it, or it lives on with nothing running
    // but its poll loop, asleep.
    const auto over = [&] {
        if (!*done || !watch.idle())
            return false;
        if (watch.over)
            return !watch.pollAsleep();
        if (target > 0 && watch.hits.size() >= target)
            return false; // the end is on its way
        return runnersIdle(*rig.model) && watch.pollAsleep();
    };
    if (rig.model) {
        OperationRunner *runners[] = {rig.model->installOp(), rig.model->startOp(),
                                      rig.model->maintOp(), rig.model->followOp()};
        for (OperationRunner *runner : runners)
            QObject::connect(runner, &OperationRunner::runningChanged, &loop, &QEventLoop::quit);
    }
    QTimer limit;
    limit.setSingleShot(true);
    bool late = false;
    QObject::connect(&limit, &QTimer::timeout, &loop, [&] {
        late = true;
        loop.quit();
    });
    limit.start(60s);
    while (!over() && !late)
        loop.exec();
    if (late) {
        outcome.faults << (watch.over ? QStringLiteral("did not end after the model's end")
                                      : QStringLiteral("did not settle"));
    } else if (target > 0 && !watch.over) {
        outcome.faults << QStringLiteral("ended before its wait %1: it waits less often than "
                                         "it did when counted")
                              .arg(target);
    }
    outcome.hits = watch.hits;
    outcome.faults += watch.faults;
    return outcome;
}

} // namespace

class TestDestruction : public QObject {
    Q_OBJECT
public:
    explicit TestDestruction(QString noNamespace)
        : m_noNamespace(std::move(noNamespace))
    { }

private slots:
    void endsAtEveryWait_data()
    {
        QTest::addColumn<int>("row");
        for (qsizetype i = 0; i < rows().size(); ++i)
            QTest::newRow(qPrintable(rows().at(i).name)) << int(i);
    }
    void endsAtEveryWait()
    {
        if (!m_noNamespace.isEmpty())
            QSKIP(qPrintable(m_noNamespace));
        QFETCH(int, row);
        const Row &r = rows().at(row);
        current = r.name.toUtf8() + ": counting its waits";
        const Outcome counted = runRow(r, 0);
        QVERIFY2(counted.faults.isEmpty(), qPrintable(counted.faults.join(QLatin1Char('\n'))));
        QVERIFY2(!counted.hits.isEmpty(), "the operation never waited on anything outside");
        QStringList failures;
        for (int k = 1; k <= counted.hits.size(); ++k) {
            const QString at = QStringLiteral("the model ended at wait %1 of %2 (%3)")
                                   .arg(k)
                                   .arg(counted.hits.size())
                                   .arg(counted.hits.at(k - 1).text());
            current = r.name.toUtf8() + ": " + at.toUtf8();
            const Outcome ended = runRow(r, k);
            for (const QString &fault : ended.faults)
                failures << at + QStringLiteral(": ") + fault;
        }
        current.clear();
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
        qInfo("%lld waits", qlonglong(counted.hits.size()));
    }

private:
    QString m_noNamespace;
};

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/common_interface_defs.h>
namespace {
// Says which case the sanitizer stopped.
[[maybe_unused]] const bool reported = [] {
    __sanitizer_set_death_callback(
        [] { fprintf(stderr, "test_destruction was running %s\n", current.constData()); });
    return true;
}();
} // namespace
#endif

HARBORLY_TEST_MAIN(QCoreApplication, TestDestruction, enterPrivateNetwork)

#include "test_destruction.moc"
