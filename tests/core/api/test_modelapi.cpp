#include "SecretGuard.h"
#include "StandInPihole.h"
#include "TaskWait.h"
#include "TestMain.h"
#include "TestSeams.h"
#include "api/PiholeAPI.h"
#include "model/AppModel.h"
#include "model/Control.h"
#include "model/Settings.h"

#include <QCoro/QCoroTask>
#include <QtTest>

#include <memory>

namespace {

const QString password = QStringLiteral("model-side password");
using Fault = StandInPihole::Fault;

Fault answer(int status, const QString &method = {})
{
    Fault f;
    f.status = status;
    f.body = R"({"error":{"key":"internal_error","message":"x","hint":null}})";
    f.method = method;
    return f;
}

const QString passwordItem = QStringLiteral("Harborly/pihole-admin-password");

// A model pointed at a stand-in Pi-hole, after start-up; or, with a keychain delay, still starting
// up, its password on the way from a keychain that answers that late.
struct Rig {
    TestSeams seams;
    StandInPihole pihole{StandInPihole::Options{password, {}}};
    std::unique_ptr<AppModel> model;
    bool ready = false;
    explicit Rig(std::chrono::milliseconds keychainDelay = {})
    {
        if (!pihole.listen())
            return;
        if (keychainDelay.count() > 0) {
            seams.secrets->items.insert(passwordItem, password.toUtf8());
            seams.secrets->delay = keychainDelay;
            model = std::make_unique<AppModel>();
            model->settings()->setWebPort(pihole.port());
            ready = true;
            return;
        }
        model = std::make_unique<AppModel>();
        waitTask(model->ready());
        // Stored as given; only a new start checks the range.
        model->settings()->setWebPort(pihole.port());
        model->setAdminPassword(password);
        ready = true;
    }
    ~Rig() { SecretGuard::watchSessions(pihole); }
};

using OptionalBlocking = std::optional<PiholeBlocking>;

} // namespace

Q_DECLARE_METATYPE(OptionalBlocking)

class TestModelAPI : public QObject {
    Q_OBJECT
public:
    explicit TestModelAPI(QString noNamespace)
        : m_noNamespace(std::move(noNamespace))
    { }

private slots:
    void initTestCase()
    {
        SecretGuard::install();
        SecretGuard::watch(password);
    }
    void cleanup() { QCOMPARE(SecretGuard::leaks(), 0); }

    // Start-up hands the stored port and the keychain's password to the client.
    void bootstrapConfiguresTheClient()
    {
        TestSeams seams;
        seams.secrets->items.insert(passwordItem, password.toUtf8());
        // A port of the web port's range, in a network of this test's own: on the machine's,
        // another program may hold them all, or watch them.
        if (!m_noNamespace.isEmpty())
            QSKIP(qPrintable(m_noNamespace));
        StandInPihole pihole(StandInPihole::Options{password, {}});
        const int port = SettingsArea::lowestWebPort;
        QVERIFY(pihole.listen(quint16(port)));
        Seams::current().settings->setValue(QStringLiteral("webPort"), port);
        AppModel model;
        waitTask(model.ready());
        // Straight to the client: no operation of the model configures it on the way.
        QVERIFY(waitTask(model.api()->summary()));
        QCOMPARE(model.api()->parent(), static_cast<QObject *>(&model));
        SecretGuard::watchSessions(pihole);
    }

    void configureAPIFollowsTheFields()
    {
        Rig rig;
        QVERIFY(rig.ready);
        waitTask(rig.model->control()->refreshStats());
        QVERIFY(rig.model->api()->hasSession());
        waitTask(rig.model->configureAPI());
        QVERIFY(rig.model->api()->hasSession()); // nothing changed
        rig.model->setAdminPassword(QStringLiteral("another"));
        waitTask(rig.model->configureAPI());
        QVERIFY(!rig.model->api()->hasSession());
    }

    void refreshStats_data()
    {
        QTest::addColumn<QString>("faultPath"); // empty: none
        QTest::addColumn<bool>("newSummary");
        QTest::addColumn<bool>("newBlocking");
        QTest::addColumn<QVariant>("message");
        QTest::newRow("both read") << QString() << true << true << QVariant();
        QTest::newRow("blocking fails")
            << "/api/dns/blocking" << true << false << QVariant("Pi-hole answered with HTTP 500.");
        QTest::newRow("summary fails") << "/api/stats/summary" << false << false
                                       << QVariant("Pi-hole answered with HTTP 500.");
    }
    void refreshStats()
    {
        QFETCH(QString, faultPath);
        QFETCH(bool, newSummary);
        QFETCH(bool, newBlocking);
        QFETCH(QVariant, message);
        Rig rig;
        QVERIFY(rig.ready);
        const PiholeSummary oldSummary{7, 7, 100.0};
        const PiholeBlocking oldBlocking{false, 12.0};
        rig.model->control()->setSummary(oldSummary);
        rig.model->control()->setBlocking(oldBlocking);
        rig.model->control()->setApiMessage(QStringLiteral("an earlier failure"));
        rig.pihole.setSummary(200, 50);
        rig.pihole.setBlocking(true);
        if (!faultPath.isEmpty())
            rig.pihole.inject(faultPath, answer(500));

        waitTask(rig.model->control()->refreshStats());
        QCOMPARE(*rig.model->control()->summary(),
                 newSummary ? (PiholeSummary{200, 50, 25.0}) : oldSummary);
        QCOMPARE(*rig.model->control()->blocking(),
                 newBlocking ? (PiholeBlocking{true, std::nullopt}) : oldBlocking);
        QCOMPARE(rig.model->control()->apiMessageValue(),
                 message.isValid() ? message : QVariant::fromValue(nullptr));
    }

    void refreshStatsWrongPassword()
    {
        Rig rig;
        QVERIFY(rig.ready);
        rig.model->setAdminPassword(QStringLiteral("wrong"));
        waitTask(rig.model->control()->refreshStats());
        QCOMPARE(rig.model->control()->apiMessage(),
                 std::optional<QString>(QStringLiteral("Pi-hole refused the admin password.")));
        QVERIFY(!rig.model->control()->summary());
    }

    void pauseAndResume_data()
    {
        QTest::addColumn<bool>("pause");
        QTest::addColumn<QString>(
            "faultMethod"); // "": none; POST: the change fails; GET: the read-back
        QTest::addColumn<QString>("notice");
        QTest::addColumn<bool>("piholeBlocks"); // afterwards
        const QString http500 = QStringLiteral("Pi-hole answered with HTTP 500.");
        QTest::newRow("pause") << true << ""
                               << "Blocking is paused for 5 minutes." << false;
        QTest::newRow("pause fails") << true << "POST"
                                     << "Could not pause blocking: " + http500 << true;
        QTest::newRow("pause, read-back fails") << true << "GET"
                                                << "Could not pause blocking: " + http500 << false;
        QTest::newRow("resume") << false << ""
                                << "Blocking is back on." << true;
        QTest::newRow("resume fails") << false << "POST"
                                      << "Could not resume blocking: " + http500 << false;
        QTest::newRow("resume, read-back fails") << false << "GET"
                                                 << "Could not resume blocking: " + http500 << true;
    }
    void pauseAndResume()
    {
        QFETCH(bool, pause);
        QFETCH(QString, faultMethod);
        QFETCH(QString, notice);
        QFETCH(bool, piholeBlocks);
        Rig rig;
        QVERIFY(rig.ready);
        rig.pihole.setBlocking(pause, pause ? std::nullopt : std::optional<double>(120));
        const PiholeBlocking before{pause, std::nullopt};
        rig.model->control()->setBlocking(before);
        if (!faultMethod.isEmpty())
            rig.pihole.inject(QStringLiteral("/api/dns/blocking"), answer(500, faultMethod));

        waitTask(pause ? rig.model->control()->pauseBlocking()
                       : rig.model->control()->resumeBlocking());
        QCOMPARE(rig.model->notice(), std::optional<QString>(notice));
        QCOMPARE(rig.pihole.blockingEnabled(), piholeBlocks);
        if (!faultMethod.isEmpty()) {
            QCOMPARE(*rig.model->control()->blocking(), before);
            return;
        }
        // The state as read back, with Pi-hole's remaining time.
        QCOMPARE(rig.model->control()->blocking()->enabled, !pause);
        QCOMPARE(rig.model->control()->blocking()->timerSeconds.has_value(), pause);
        if (pause)
            QVERIFY(*rig.model->control()->blocking()->timerSeconds > 290 &&
                    *rig.model->control()->blocking()->timerSeconds <= 300);
    }

    // A pause's or resume's notice says what blocking is; it goes once blocking is known to be
    // otherwise (absent: Pi-hole stopped answering), and stays while the state agrees. Another
    // notice is never taken away.
    void noticeFollowsBlocking_data()
    {
        QTest::addColumn<bool>("pause");
        QTest::addColumn<OptionalBlocking>("later");
        QTest::addColumn<QString>("otherNotice"); // shown in between; empty: none
        QTest::addColumn<bool>("kept");
        const OptionalBlocking on = PiholeBlocking{true, std::nullopt};
        const OptionalBlocking paused = PiholeBlocking{false, 240.0};
        QTest::newRow("paused, time runs down") << true << paused << "" << true;
        QTest::newRow("paused, the pause ended") << true << on << "" << false;
        QTest::newRow("paused, Pi-hole stopped") << true << OptionalBlocking() << "" << false;
        QTest::newRow("back on, still on") << false << on << "" << true;
        QTest::newRow("back on, Pi-hole stopped") << false << OptionalBlocking() << "" << false;
        QTest::newRow("back on, paused elsewhere") << false << paused << "" << false;
        QTest::newRow("another notice since")
            << false << OptionalBlocking() << "Backup restored." << true;
    }
    void noticeFollowsBlocking()
    {
        QFETCH(bool, pause);
        QFETCH(OptionalBlocking, later);
        QFETCH(QString, otherNotice);
        QFETCH(bool, kept);
        Rig rig;
        QVERIFY(rig.ready);
        ControlArea *control = rig.model->control();
        waitTask(pause ? control->pauseBlocking() : control->resumeBlocking());
        const std::optional<QString> reported = rig.model->notice();
        QVERIFY(reported && !reported->startsWith(QStringLiteral("Could not")));
        if (!otherNotice.isEmpty())
            rig.model->setNotice(otherNotice);
        const std::optional<QString> shown = rig.model->notice();
        control->setBlocking(later);
        QCOMPARE(rig.model->notice(), kept ? shown : std::nullopt);
    }

    void resumeUnreachable()
    {
        Rig rig;
        QVERIFY(rig.ready);
        rig.pihole.close();
        waitTask(rig.model->control()->resumeBlocking());
        QCOMPARE(rig.model->notice(),
                 std::optional<QString>(QStringLiteral(
                     "Could not resume blocking: Pi-hole did not answer on 127.0.0.1.")));
    }

    // The first calls after start-up log in with the stored password, however late the keychain
    // answers.
    void firstCallsWaitForTheKeychain_data()
    {
        QTest::addColumn<bool>("pause");
        QTest::newRow("statistics") << false;
        QTest::newRow("pause") << true;
    }
    void firstCallsWaitForTheKeychain()
    {
        QFETCH(bool, pause);
        Rig rig(std::chrono::milliseconds(800));
        QVERIFY(rig.ready);
        if (pause) {
            waitTask(rig.model->control()->pauseBlocking());
            QCOMPARE(rig.model->notice(),
                     std::optional<QString>(QStringLiteral("Blocking is paused for 5 minutes.")));
        } else {
            waitTask(rig.model->control()->refreshStats());
            QCOMPARE(rig.model->control()->apiMessageValue(), QVariant::fromValue(nullptr));
            QVERIFY(rig.model->control()->summary());
        }
        QCOMPARE(rig.model->adminPassword(), password);
    }

    void togglePause_data()
    {
        QTest::addColumn<int>("known"); // -1: blocking absent, 0: off, 1: on
        QTest::addColumn<bool>("pauses");
        QTest::newRow("absent") << -1 << true;
        QTest::newRow("on") << 1 << true;
        QTest::newRow("off") << 0 << false;
    }
    void togglePause()
    {
        QFETCH(int, known);
        QFETCH(bool, pauses);
        Rig rig;
        QVERIFY(rig.ready);
        // Pi-hole's own state is the opposite of what the toggle will ask for, so the request shows.
        rig.pihole.setBlocking(pauses);
        if (known >= 0)
            rig.model->control()->setBlocking(PiholeBlocking{known == 1, std::nullopt});
        else
            rig.model->control()->setBlocking(std::nullopt);
        waitTask(rig.model->control()->togglePause());
        QCOMPARE(rig.pihole.blockingEnabled(), !pauses);
        QCOMPARE(*rig.model->notice(),
                 pauses ? QStringLiteral("Blocking is paused for 5 minutes.")
                        : QStringLiteral("Blocking is back on."));
    }

    // The model goes away while one of its operations waits, for the keychain or for Pi-hole: the
    // chain still ends (at once when Pi-hole is slow; a slow keychain is waited for to its end),
    // and nothing of the model is touched once it is gone.
    void destroyedWhileWaiting_data()
    {
        QTest::addColumn<int>("operation"); // 0 statistics, 1 pause, 2 resume, 3 toggle
        QTest::addColumn<QString>("slowPath"); // empty: the keychain is slow
        const QString summary = QStringLiteral("/api/stats/summary");
        const QString blocking = QStringLiteral("/api/dns/blocking");
        QTest::newRow("statistics, keychain") << 0 << QString();
        QTest::newRow("pause, keychain") << 1 << QString();
        QTest::newRow("resume, keychain") << 2 << QString();
        QTest::newRow("toggle, keychain") << 3 << QString();
        QTest::newRow("statistics, summary") << 0 << summary;
        QTest::newRow("statistics, blocking read") << 0 << blocking;
        QTest::newRow("pause, change") << 1 << blocking;
        QTest::newRow("resume, change") << 2 << blocking;
        QTest::newRow("toggle, change") << 3 << blocking;
    }
    void destroyedWhileWaiting()
    {
        QFETCH(int, operation);
        QFETCH(QString, slowPath);
        Rig rig(std::chrono::milliseconds(slowPath.isEmpty() ? 300 : 0));
        QVERIFY(rig.ready);
        bool reached = slowPath.isEmpty();
        std::chrono::milliseconds limit = TaskWait::defaultLimit;
        if (!slowPath.isEmpty()) {
            Fault slow;
            slow.count = 10;
            slow.delayMs = 3000;
            limit = std::chrono::milliseconds(1500); // ends before Pi-hole answers
            rig.pihole.inject(slowPath, slow);
            connect(&rig.pihole, &StandInPihole::requested, this,
                    [&](const StandInPihole::Request &request) {
                        reached = reached || request.path.startsWith(slowPath);
                    });
        }
        AppModel *model = rig.model.get();
        QCoro::Task<> task = operation == 0 ? model->control()->refreshStats()
            : operation == 1                ? QCoro::Task<>(model->control()->pauseBlocking())
            : operation == 2                ? QCoro::Task<>(model->control()->resumeBlocking())
                                            : QCoro::Task<>(model->control()->togglePause());
        QTRY_VERIFY(reached);
        rig.model.reset();
        waitTask(task, limit);
        if (slowPath.isEmpty())
            QVERIFY(rig.pihole.requests().isEmpty()); // gone before it asked Pi-hole anything
    }

private:
    QString m_noNamespace;
};

HARBORLY_TEST_MAIN(QCoreApplication, TestModelAPI, enterPrivateNetwork)

#include "test_modelapi.moc"
