#include "StandInPihole.h"
#include "TaskWait.h"
#include "TestMain.h"
#include "TestSeams.h"
#include "api/PiholeAPI.h"
#include "container/PiholeController.h"
#include "model/AppModel.h"
#include "model/Control.h"
#include "model/Maintenance.h"
#include "model/Settings.h"
#include "model/SetupSteps.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// A keychain that holds the password but has not handed it over: it never answers (its time-out
// went by), or it answers late, as after macOS's access prompt. Until it has, nothing logs in,
// offers a new password or writes one; a late answer counts as if it had come at once.

namespace {

const QString password = QStringLiteral("Stored-pass.1");
const QString passwordItem = QStringLiteral("Harborly/pihole-admin-password");

QString unknownText() { return PiholeAPIError::passwordUnknown().description(); }

struct Rig {
    TestSeams seams;
    StandInPihole pihole{StandInPihole::Options{password, {}}};
    std::unique_ptr<AppModel> model;

    explicit Rig(bool late)
    {
        seams.secrets->items.insert(passwordItem, password.toUtf8());
        if (late)
            seams.secrets->holdingReads = true;
        else
            seams.secrets->unanswered = true;
        model = std::make_unique<AppModel>();
    }
    ~Rig()
    {
        // Nothing of the start-up is left running when the test ends.
        seams.secrets->answerReads();
        waitTask(model->ready());
        model.reset();
    }
    // Lets the held read answer; the model's read must be waiting for it by then.
    void answer()
    {
        QCOMPARE(seams.secrets->heldReads(), 1);
        seams.secrets->answerReads();
    }
    qsizetype logins() const
    {
        const QList<StandInPihole::Request> requests = pihole.requests();
        return std::count_if(requests.cbegin(), requests.cend(), [](const auto &r) {
            return r.method == QStringLiteral("POST") && r.path == QStringLiteral("/api/auth");
        });
    }
};

void keychainRows()
{
    QTest::addColumn<bool>("late");
    QTest::newRow("never answers") << false;
    QTest::newRow("answers late") << true;
}

} // namespace

class TestPasswordUnknown : public QObject {
    Q_OBJECT
    QTemporaryDir m_data;

private slots:
    void initTestCase()
    {
        QVERIFY(m_data.isValid());
        qputenv("XDG_DATA_HOME", m_data.path().toLocal8Bit()); // the support folder
    }

    // A call to Pi-hole's API: no login at all without the password, the stored one once it came.
    void apiCall_data() { keychainRows(); }
    void apiCall()
    {
        QFETCH(bool, late);
        Rig rig(late);
        QVERIFY(rig.pihole.listen());
        rig.model->settings()->setWebPort(rig.pihole.port());
        QCoro::Task<> pause = rig.model->control()->pauseBlocking();
        if (late)
            rig.answer();
        waitTask(std::move(pause));
        QCOMPARE(rig.model->notice().value_or(QString()),
                 late ? QStringLiteral("Blocking is paused for 5 minutes.")
                      : QStringLiteral("Could not pause blocking: ") + unknownText());
        QCOMPARE(rig.logins(), late ? 1 : 0);
        if (!late)
            QVERIFY(rig.pihole.requests().isEmpty());
        QCOMPARE(rig.model->adminPassword(), late ? password : QString());
    }

    // The Pi-hole step fills its field with the stored password once it is known, and never with
    // a new one in its place.
    void piholeStep_data() { keychainRows(); }
    void piholeStep()
    {
        QFETCH(bool, late);
        Rig rig(late);
        QCoro::Task<> shown = rig.model->setup()->piholeStepShown();
        if (late) {
            QCOMPARE(rig.model->setup()->passwordInput(), QString());
            rig.answer();
        }
        waitTask(std::move(shown));
        QCOMPARE(rig.model->setup()->passwordInput(), late ? password : QString());
        QCOMPARE(rig.model->setup()->startMessage().value_or(QStringLiteral("none")),
                 late ? QStringLiteral("none") : unknownText());
    }

    // A set-up Pi-hole keeps its port and its files while its password is not known.
    void portMove_data() { keychainRows(); }
    void portMove()
    {
        QFETCH(bool, late);
        QVERIFY(!PiholeController::writeFiles(SettingsArea::defaultPinnedTag, 8080, password));
        QFile env(PiholeController::envFilePath());
        QVERIFY(env.open(QIODevice::ReadOnly));
        const QByteArray envBefore = env.readAll();
        env.close();
        Rig rig(late);
        rig.model->maintenance()->changeWebPort(SettingsArea::lowestWebPort + 1);
        QCOMPARE(rig.model->notice().value_or(QString()),
                 QStringLiteral("The port was not changed. ") + unknownText());
        QCOMPARE(rig.model->settings()->webPort(), 8080);
        QVERIFY(env.open(QIODevice::ReadOnly));
        QCOMPARE(env.readAll(), envBefore);
        QVERIFY(QFile::remove(PiholeController::composeFilePath()));
        QVERIFY(QFile::remove(PiholeController::envFilePath()));
    }
};

HARBORLY_TEST_MAIN(QCoreApplication, TestPasswordUnknown)
#include "test_passwordunknown.moc"
