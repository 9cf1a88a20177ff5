// What a Mac keeps about Harborly between runs and outside it: the login item that
// ServiceManagement holds (and System Settings can change behind Harborly's back), an earlier
// version's launch agent, and the settings under an earlier name. Through the seams, with a
// stand-in for the service.

#include "TaskWait.h"
#include "TestMain.h"
#include "TestSeams.h"
#include "model/AppModel.h"
#include "model/Settings.h"
#include "platform/LoginItems.h"
#include "platform/RealSeams.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using Status = MacServices::AppLoginService::Status;
// QTest::addColumn and QFETCH carry Status inside a QVariant, which needs the type known to Qt's
// meta-type system. The macro specialises a Qt template, so it has to stay at global scope,
// outside the anonymous namespace below.
Q_DECLARE_METATYPE(Status)

namespace {

// What ServiceManagement knows of Harborly, shared with the test so that it can change it as
// the user would in System Settings.
struct ServiceState {
    Status status = Status::notRegistered;
    std::string refusal; // non-empty: register answers with it
    // The status a registration leaves when it is not refused. It is separate from refusal because
    // a registration can go through without an error and still not leave the item enabled, as with
    // requiresApproval.
    Status afterRegister = Status::enabled;
    int registers = 0;
    int unregisters = 0;
};

// Keeps nothing of its own. MainAppLoginItem takes the service as a unique_ptr, so the shared
// state is the test's one way to read the counters and change the status afterwards.
class StandInService final : public MacServices::AppLoginService {
public:
    explicit StandInService(std::shared_ptr<ServiceState> state)
        : m_state(std::move(state))
    { }
    Status status() const override { return m_state->status; }
    std::string registerApp() override
    {
        // Counted before the refusal is looked at, so a refused attempt counts too: "on, refused"
        // expects 1 registration.
        ++m_state->registers;
        // A refusal leaves the status as it was, so the switch must go on showing the old state.
        if (!m_state->refusal.empty())
            return m_state->refusal;
        m_state->status = m_state->afterRegister;
        // An empty string means no error, even when the status is now requiresApproval or
        // notFound. The caller has to read the status again to learn whether the item is really
        // on.
        return {};
    }
    std::string unregisterApp() override
    {
        ++m_state->unregisters;
        m_state->status = Status::notRegistered;
        return {};
    }

private:
    std::shared_ptr<ServiceState> m_state;
};

// The seams with the main-app login item on a stand-in service in place of the desktop entry.
struct LoginRig {
    // Declared first because agent below is built from its homePath(), and members are initialised
    // in the order of their declaration.
    TestSeams seams;
    std::shared_ptr<ServiceState> service = std::make_shared<ServiceState>();
    QString agent = MainAppLoginItem::legacyAgentPath(seams.homePath());

    void install()
    {
        Seams s = Seams::current();
        s.loginItem =
            std::make_shared<MainAppLoginItem>(std::make_unique<StandInService>(service), agent);
        Seams::install(s);
    }
    bool writeAgent() const
    {
        // QFile::open does not create missing folders, so the agent's folder is made first. The
        // content is a mere placeholder: the tests look only at whether the file is still there.
        QDir().mkpath(QFileInfo(agent).absolutePath());
        QFile file(agent);
        return file.open(QIODevice::WriteOnly) && file.write("<plist/>\n") > 0;
    }
};

} // namespace

class TestMacState : public QObject {
    Q_OBJECT
private slots:
    // The first five columns set the scene (before, earlierAgent, turn, refusal, afterRegister)
    // and the last five hold what is expected. "on" thus reads: not registered, no agent, turned
    // on, no refusal, enabled afterwards; the switch is on, there is no notice, no agent is left,
    // with 1 registration and 0 removals.
    void loginSwitch_data()
    {
        QTest::addColumn<Status>("before");
        QTest::addColumn<bool>("earlierAgent");
        QTest::addColumn<int>("turn"); // -1: only read; 0: off; 1: on
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<Status>("afterRegister");
        QTest::addColumn<bool>("on");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<bool>("agentLeft");
        QTest::addColumn<int>("registers");
        QTest::addColumn<int>("unregisters");

        const QString none;
        const QString failed = QStringLiteral("Could not change launch at login: ");
        const Status enabled = Status::enabled;
        const Status off = Status::notRegistered;
        QTest::newRow("registered")
            << enabled << false << -1 << none << enabled << true << none << false << 0 << 0;
        // Only enabled counts as on. An item that waits for approval, or is not found, shows as
        // off, and merely reading it does not register it.
        QTest::newRow("waiting for approval") << Status::requiresApproval << false << -1 << none
                                              << enabled << false << none << false << 0 << 0;
        QTest::newRow("not found") << Status::notFound << false << -1 << none << enabled << false
                                   << none << false << 0 << 0;
        QTest::newRow("on") << off << false << 1 << none << enabled << true << none << false << 1
                            << 0;
        // Turning on what is already on makes no call to the service, hence 0 registrations.
        QTest::newRow("on, already on")
            << enabled << false << 1 << none << enabled << true << none << false << 0 << 0;
        // The service reports no error here, so the notice must come from the status read after
        // registering. The same holds for the next row, where the status ends as notFound.
        QTest::newRow("on, approval asked")
            << off << false << 1 << none << Status::requiresApproval << false
            << failed + MainAppLoginItem::approvalNeeded << false << 1 << 0;
        QTest::newRow("on, not taken")
            << off << false << 1 << none << Status::notFound << false
            << failed + MainAppLoginItem::notRegistered << false << 1 << 0;
        QTest::newRow("on, refused")
            << off << false << 1 << QStringLiteral("Operation not permitted") << enabled << false
            << failed + QStringLiteral("Operation not permitted") << false << 1 << 0;
        QTest::newRow("off") << enabled << false << 0 << none << enabled << false << none << false
                             << 0 << 1;
        QTest::newRow("off, already off")
            << off << false << 0 << none << enabled << false << none << false << 0 << 0;
        // No switch is touched (turn is -1), yet the service gets 1 registration and the agent
        // file is gone: an earlier agent means that launch at login was on, and the login item
        // takes its place.
        QTest::newRow("earlier agent adopted")
            << off << true << -1 << none << enabled << true << none << false << 1 << 0;
        // The service already has Harborly, so the agent file is removed without a second
        // registration.
        QTest::newRow("earlier agent, already registered")
            << enabled << true << -1 << none << enabled << true << none << false << 0 << 0;
        // The agent is then all that starts Harborly at login.
        QTest::newRow("earlier agent, refused")
            << off << true << -1 << QStringLiteral("Operation not permitted") << enabled << false
            << none << true << 1 << 0;
        // Two steps: the agent is adopted first, which is the 1 registration, and the switch then
        // turns the item off, which is the 1 removal.
        QTest::newRow("earlier agent, then off")
            << off << true << 0 << none << enabled << false << none << false << 1 << 1;
    }

    // The switch shows what the service reports, after every change and every failure.
    void loginSwitch()
    {
        QFETCH(Status, before);
        QFETCH(bool, earlierAgent);
        QFETCH(int, turn);
        QFETCH(QString, refusal);
        QFETCH(Status, afterRegister);
        QFETCH(QString, notice);
        LoginRig rig;
        rig.service->status = before;
        rig.service->refusal = refusal.toStdString();
        rig.service->afterRegister = afterRegister;
        if (earlierAgent)
            QVERIFY(rig.writeAgent());
        rig.install();

        AppModel model;
        // A turn of -1 leaves the setter alone, so the row shows what building the model and
        // reading the switch do by themselves.
        if (turn >= 0)
            model.settings()->setLaunchAtLogin(turn == 1);
        QTEST(model.settings()->launchAtLogin(), "on");
        // A model without a notice is compared as an empty string, which is what the rows without
        // a failure expect.
        QCOMPARE(model.notice().value_or(QString()), notice);
        QTEST(QFileInfo::exists(rig.agent), "agentLeft");
        QTEST(rig.service->registers, "registers");
        QTEST(rig.service->unregisters, "unregisters");
        // Waits for the start-up to end before the model goes out of scope. The checks come
        // earlier, so they also show that the switch does not depend on the start-up having
        // finished.
        waitTask(model.ready());
    }

    // Turned off (or on) in System Settings while Harborly runs: the next read shows it.
    void changedInSystemSettings()
    {
        LoginRig rig;
        rig.service->status = Status::enabled;
        rig.install();
        AppModel model;
        QVERIFY(model.settings()->launchAtLogin());
        QSignalSpy changes(model.settings(), &SettingsArea::launchAtLoginChanged);

        // Changes the state directly, without registerApp or unregisterApp, so the model hears of
        // it only when it reads again.
        rig.service->status = Status::notRegistered;
        model.settings()->refreshLaunchAtLogin();
        QVERIFY(!model.settings()->launchAtLogin());
        // A second read without a change must not signal again: the count below stays at 1.
        model.settings()->refreshLaunchAtLogin();
        QCOMPARE(changes.size(), 1);

        rig.service->status = Status::enabled;
        model.settings()->refreshLaunchAtLogin();
        QVERIFY(model.settings()->launchAtLogin());
        QCOMPARE(changes.size(), 2);
        // Neither counter can be negative, so a sum of 0 proves that refreshing only reads and
        // never registers or removes.
        QCOMPARE(rig.service->registers + rig.service->unregisters, 0);
        waitTask(model.ready());
    }

    void earlierSettings_data()
    {
        QTest::addColumn<QVariantMap>("earlier");
        QTest::addColumn<QVariantMap>("current");
        QTest::addColumn<QVariantMap>("expected");
        const QVariantMap stored{{QStringLiteral("webPort"), 8081},
                                 {QStringLiteral("wizardFinished"), true},
                                 {QStringLiteral("group/key"), QStringLiteral("text")}};
        const QVariantMap newer{{QStringLiteral("webPort"), 8085}};
        QTest::newRow("moved over") << stored << QVariantMap() << stored;
        // The settings are not merged. With webPort 8085 already stored, wizardFinished and
        // group/key stay behind as well, so the expected map is exactly the newer one.
        QTest::newRow("newer kept") << stored << newer << newer;
        QTest::newRow("nothing earlier") << QVariantMap() << QVariantMap() << QVariantMap();
    }

    // Settings under the earlier name come along once, and stay where they were.
    void earlierSettings()
    {
        QFETCH(QVariantMap, earlier);
        QFETCH(QVariantMap, current);
        QFETCH(QVariantMap, expected);
        QTemporaryDir dir;
        QSettings from(dir.filePath(QStringLiteral("earlier.ini")), QSettings::IniFormat);
        QSettings to(dir.filePath(QStringLiteral("current.ini")), QSettings::IniFormat);
        for (auto it = earlier.cbegin(); it != earlier.cend(); ++it)
            from.setValue(it.key(), it.value());
        for (auto it = current.cbegin(); it != current.cend(); ++it)
            to.setValue(it.key(), it.value());

        QSettingsStore::adopt(from, to);
        // As the next start reads them.
        QSettings reread(dir.filePath(QStringLiteral("current.ini")), QSettings::IniFormat);
        QVariantMap read;
        for (const QString &key : reread.allKeys())
            read.insert(key, reread.value(key));
        // A QVariantMap keeps its keys sorted, so the order in the files does not matter.
        // Comparing whole key lists also catches a key that should not have come along.
        QCOMPARE(QStringList(read.keys()), QStringList(expected.keys()));
        // An ini file holds text, so the number 8081 may come back as "8081". Comparing strings
        // keeps the check independent of the type.
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            QCOMPARE(read.value(it.key()).toString(), it.value().toString());
        // The earlier settings are copied, not moved: the source must still hold as many keys as
        // were written to it.
        QCOMPARE(from.allKeys().size(), earlier.size());
    }
};

HARBORLY_TEST_MAIN(QCoreApplication, TestMacState)
#include "test_macstate.moc"
