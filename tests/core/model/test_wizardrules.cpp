// The wizard's rules: moving between steps, the done marks, the success rule, the outcomes and
// the busy keys, with a guard that gives its key back on every way out.

#include "TaskWait.h"
#include "TestMain.h"
#include "TestSeams.h"
#include "model/AppModel.h"
#include "model/BusyGuard.h"
#include "model/SystemChecks.h"
#include "model/WizardRules.h"

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <stdexcept>

using namespace std::chrono_literals;

namespace {

TestOutcome outcome(bool passed) { return TestOutcome{passed, QStringLiteral("x"), {}}; }

CheckRow row(CheckState state) { return CheckRow{QStringLiteral("r"), {}, state, {}}; }

enum class Ending { returns, throws, awaitedCallFails, modelGoes };

// A call that answers with nothing, as a failed probe does.
QCoro::Task<std::optional<QString>> failingCall()
{
    co_await QCoro::sleepFor(5ms);
    co_return std::nullopt;
}

// An operation that holds "checks" and ends in the given way after one wait.
QCoro::Task<bool> holdingOperation(AppModel *model, Ending ending, std::unique_ptr<AppModel> *owner)
{
    const BusyGuard busy(model, WizardKeys::checks);
    if (!busy)
        co_return false;
    co_await QCoro::sleepFor(20ms);
    if (ending == Ending::modelGoes)
        owner->reset();
    if (ending == Ending::throws)
        throw std::runtime_error("failed on the way");
    if (ending == Ending::awaitedCallFails) {
        const std::optional<QString> nothing = co_await failingCall();
        if (!nothing)
            co_return false;
    }
    co_return true;
}

// Waits for the operation and swallows what it threw, so that the wait itself ends.
QCoro::Task<bool> settled(QCoro::Task<bool> task)
{
    try {
        co_return co_await task;
    } catch (const std::runtime_error &) {
        co_return false;
    }
}

// The test seams and a model whose first probes have ended: a test that ended under them would
// leave them running past its end.
struct Settled {
    TestSeams seams;
    AppModel model;
    Settled() { waitTask(model.ready()); }
};

} // namespace

class TestWizardRules : public QObject {
    Q_OBJECT

private slots:
    void go_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("shown");
        QTest::newRow("below the first") << -3 << 0;
        QTest::newRow("above the last") << 12 << 7;
        QTest::newRow("the last") << 7 << 7;
        QTest::newRow("in between") << 4 << 4;
    }
    void go()
    {
        QFETCH(int, index);
        QFETCH(int, shown);
        Settled rig;
        AppModel &model = rig.model;
        model.wizard()->go(index);
        QCOMPARE(model.wizard()->step(), shown);
        QCOMPARE(model.wizard()->visited(), (QSet<int>{0, shown}));
    }

    void welcomeDoneForGood()
    {
        Settled rig;
        AppModel &model = rig.model;
        QVERIFY(!model.wizard()->isStepDone(0));
        model.wizard()->go(1);
        QVERIFY(model.wizard()->isStepDone(0));
        model.wizard()->go(0);
        QVERIFY(model.wizard()->isStepDone(0));
    }

    void checksStepDone_data()
    {
        QTest::addColumn<QList<CheckRow>>("rows");
        QTest::addColumn<bool>("done");
        QTest::newRow("no rows yet") << QList<CheckRow>{} << false;
        QTest::newRow("all ok") << QList<CheckRow>{row(CheckState::ok), row(CheckState::ok)}
                                << true;
        QTest::newRow("a warning")
            << QList<CheckRow>{row(CheckState::ok), row(CheckState::warning)} << true;
        QTest::newRow("a failure among warnings")
            << QList<CheckRow>{row(CheckState::warning), row(CheckState::failed),
                               row(CheckState::warning)}
            << false;
    }
    void checksStepDone()
    {
        QFETCH(QList<CheckRow>, rows);
        QFETCH(bool, done);
        Settled rig;
        AppModel &model = rig.model;
        model.checks()->setSystemChecks(rows);
        QCOMPARE(model.wizard()->isStepDone(1), done);
    }

    void dockerStepDone()
    {
        Settled rig;
        AppModel &model = rig.model;
        QVERIFY(!model.wizard()->isStepDone(2));
        model.checks()->setDockerWorks(true);
        QVERIFY(model.wizard()->isStepDone(2));
    }

    // Each test's step is done only by its own outcome, and only when that passed.
    void outcomeStepsDone_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("key");
        QTest::newRow("Pi-hole") << 3 << "pihole";
        QTest::newRow("blocking") << 4 << "blocking";
        QTest::newRow("Mac DNS") << 5 << "system";
        QTest::newRow("browser") << 6 << "browser";
    }
    void outcomeStepsDone()
    {
        QFETCH(int, step);
        QFETCH(QString, key);
        Settled rig;
        AppModel &model = rig.model;
        AppModel::OutcomeMap others;
        for (const QString k : {"docker", "pihole", "blocking", "system", "browser"})
            if (k != key)
                others.insert(k, outcome(true));
        model.setOutcomes(others);
        QVERIFY(!model.wizard()->isStepDone(step));
        model.recordOutcome(key, false, QStringLiteral("no"));
        QVERIFY(!model.wizard()->isStepDone(step));
        model.recordOutcome(key, true, QStringLiteral("yes"));
        QVERIFY(model.wizard()->isStepDone(step));
    }

    // The property QML's step list reads: it changes, with its signal, exactly when a done mark
    // does, and always holds isStepDone of every step.
    void doneStepsFollowTheirInputs_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QList<int>>("done"); // the steps done afterwards
        QTest::newRow("moved on to step 1") << "go 1" << QList<int>{0};
        QTest::newRow("back to step 0") << "go 0" << QList<int>{};
        QTest::newRow("the Mac checks passed") << "checks ok" << QList<int>{1};
        QTest::newRow("a check failed") << "checks failed" << QList<int>{};
        QTest::newRow("the engine answers") << "docker" << QList<int>{2};
        QTest::newRow("the Pi-hole test passed") << "pihole" << QList<int>{3};
        QTest::newRow("the blocking test failed") << "blocking failed" << QList<int>{};
        QTest::newRow("the Pi-hole and Mac DNS tests passed")
            << "pihole system" << QList<int>{3, 5, 7};
        QTest::newRow("the browser test passed") << "browser" << QList<int>{6};
    }
    void doneStepsFollowTheirInputs()
    {
        QFETCH(QString, change);
        QFETCH(QList<int>, done);
        Settled rig;
        AppModel &model = rig.model;
        WizardArea &wizard = *model.wizard();
        const QMetaProperty property =
            wizard.metaObject()->property(wizard.metaObject()->indexOfProperty("doneSteps"));
        QSignalSpy notified(&wizard, property.notifySignal());
        if (change.startsWith(QLatin1String("go ")))
            model.wizard()->go(change.mid(3).toInt());
        else if (change.startsWith(QLatin1String("checks ")))
            model.checks()->setSystemChecks(
                {row(CheckState::ok),
                 row(change.endsWith(QLatin1String("ok")) ? CheckState::ok : CheckState::failed)});
        else if (change == QLatin1String("docker"))
            model.checks()->setDockerWorks(true);
        else {
            AppModel::OutcomeMap outcomes;
            for (const QString &key : change.split(QLatin1Char(' ')))
                if (key != QLatin1String("failed"))
                    outcomes.insert(key, outcome(!change.endsWith(QLatin1String("failed"))));
            model.setOutcomes(outcomes);
        }
        QVariantList expected;
        for (int i = 0; i <= WizardRules::lastStep; ++i)
            expected << done.contains(i);
        QCOMPARE(property.read(&wizard).toList(), expected);
        for (int i = 0; i <= WizardRules::lastStep; ++i)
            QCOMPARE(model.wizard()->isStepDone(i), done.contains(i));
        QCOMPARE(notified.count(), done.isEmpty() ? 0 : 1);
    }

    void setupSucceeded_data()
    {
        QTest::addColumn<QStringList>("passed");
        QTest::addColumn<QStringList>("failed");
        QTest::addColumn<bool>("succeeded");
        QTest::newRow("nothing yet") << QStringList{} << QStringList{} << false;
        QTest::newRow("Pi-hole only")
            << QStringList{"pihole", "blocking", "browser"} << QStringList{} << false;
        QTest::newRow("Mac DNS only")
            << QStringList{"system", "blocking", "browser"} << QStringList{} << false;
        QTest::newRow("both, the others failed")
            << QStringList{"pihole", "system"} << QStringList{"blocking", "browser"} << true;
        QTest::newRow("both, nothing else")
            << QStringList{"pihole", "system"} << QStringList{} << true;
        QTest::newRow("Mac DNS failed") << QStringList{"pihole"} << QStringList{"system"} << false;
    }
    void setupSucceeded()
    {
        QFETCH(QStringList, passed);
        QFETCH(QStringList, failed);
        QFETCH(bool, succeeded);
        Settled rig;
        AppModel &model = rig.model;
        WizardArea &wizard = *model.wizard();
        const QMetaProperty property =
            wizard.metaObject()->property(wizard.metaObject()->indexOfProperty("setupSucceeded"));
        QSignalSpy notified(&wizard, property.notifySignal());
        for (const QString &key : failed)
            model.recordOutcome(key, false, {});
        for (const QString &key : passed)
            model.recordOutcome(key, true, {});
        QCOMPARE(model.wizard()->setupSucceeded(), succeeded);
        QCOMPARE(property.read(&wizard).toBool(), succeeded);
        // The last step and any index past the table follow the same rule.
        for (int index : {7, 8, -1})
            QCOMPARE(model.wizard()->isStepDone(index), succeeded);
        if (succeeded)
            QVERIFY(notified.count() > 0);
    }

    void outcomeIsReplacedAndDated()
    {
        Settled rig;
        AppModel &model = rig.model;
        model.recordOutcome(QStringLiteral("pihole"), true, QStringLiteral("first"));
        const QDateTime before = QDateTime::currentDateTime();
        model.recordOutcome(QStringLiteral("pihole"), false, QStringLiteral("second"));
        const TestOutcome now = model.outcomes().value(QStringLiteral("pihole"));
        QCOMPARE(model.outcomes().size(), 1);
        QCOMPARE(now.passed, false);
        QCOMPARE(now.summary, QStringLiteral("second"));
        QVERIFY(now.date >= before && now.date <= QDateTime::currentDateTime());
    }

    void busyKeyHeldOnce()
    {
        Settled rig;
        AppModel &model = rig.model;
        QSignalSpy changed(&model, &AppModel::busyChanged);
        {
            const BusyGuard first(&model, WizardKeys::checks);
            QVERIFY(first);
            QCOMPARE(model.busy(), QSet<QString>{WizardKeys::checks});
            {
                const BusyGuard second(&model, WizardKeys::checks);
                QVERIFY(!second);
            }
            // The second one took nothing, so it gave nothing back.
            QCOMPARE(model.busy(), QSet<QString>{WizardKeys::checks});
            QCOMPARE(changed.count(), 1);
        }
        QVERIFY(model.busy().isEmpty());
    }

    void busyKeyGoneAfterEveryEnding_data()
    {
        QTest::addColumn<Ending>("ending");
        QTest::newRow("return") << Ending::returns;
        QTest::newRow("exception") << Ending::throws;
        QTest::newRow("an awaited call fails") << Ending::awaitedCallFails;
        QTest::newRow("the model goes") << Ending::modelGoes;
    }
    void busyKeyGoneAfterEveryEnding()
    {
        QFETCH(Ending, ending);
        TestSeams seams;
        auto model = std::make_unique<AppModel>();
        waitTask(model->ready()); // its first probes would outlast a model that goes at once
        AppModel *raw = model.get();
        auto running = holdingOperation(raw, ending, &model);
        QCOMPARE(raw->busy(), QSet<QString>{WizardKeys::checks});
        // A second run while the first holds the key does nothing.
        QVERIFY(!waitTask(holdingOperation(raw, Ending::returns, &model)));
        QCOMPARE(raw->busy(), QSet<QString>{WizardKeys::checks});

        waitTask(settled(std::move(running)));
        if (ending != Ending::modelGoes)
            QVERIFY(model->busy().isEmpty());
    }
};

HARBORLY_TEST_MAIN(QCoreApplication, TestWizardRules)

#include "test_wizardrules.moc"
