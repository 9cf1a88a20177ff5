// The main window at its smallest size (the wizard at a few steps, the banner, a notice, the
// settings sheet) and the settings screen alone.

#include "Shots.h"
#include "TaskWait.h"
#include "TestSeams.h"
#include "WindowScenes.h"
#include "commands/OperationRunner.h"
#include "model/AppModel.h"
#include "model/Lifecycle.h"
#include "model/Status.h"
#include "model/SystemChecks.h"
#include "model/WizardRules.h"

#include <QFile>

namespace {

// Used for every scene of the whole window; the settings screen alone gets its own size.
const QSize smallest(860, 620);

// Passes the model as a plain pointer, so the model has to outlive the scene. Callers declare it
// first.
QVariantMap on(AppModel &model) { return {{"model", QVariant::fromValue(&model)}}; }

// The user has walked to `step`, and the steps before it that can be done are.
void walkTo(AppModel &model, int step)
{
    for (int i = 0; i <= step; ++i)
        model.wizard()->go(i);
    // The conditions add up. For step 3 the system checks and Docker are set, but no outcome is
    // recorded; step 5 also has a passed Pi-hole test and a failed blocking test.
    if (step > 1)
        model.checks()->setSystemChecks({{"cpu", "Apple silicon", CheckState::ok, QString()}});
    if (step > 2)
        model.checks()->setDockerWorks(true);
    if (step > 3)
        model.recordOutcome(QStringLiteral("pihole"), true, QStringLiteral("Pi-hole answers"));
    if (step > 4)
        model.recordOutcome(QStringLiteral("blocking"), false, QStringLiteral("Not blocked"));
}

void wizardShots(Shots &shots)
{
    for (const int step : {0, 3, 7}) {
        TestSeams seams;
        AppModel model;
        waitTask(model.ready());
        walkTo(model, step);
        UiScene scene(WindowScenes::rootView(), on(model), smallest);
        // Steps count from 0 and picture names from 1, so 0, 3 and 7 become wizard-step1,
        // wizard-step4 and wizard-step8.
        shots.save(QStringLiteral("wizard-step%1").arg(step + 1), scene, false);
    }
}

void bannerShots(Shots &shots)
{
    TestSeams seams;
    // This file does not exist at first. The fake colima prints three lines and loops until it
    // appears, then exits with 1, so the test decides how long the start lasts and when it fails.
    const QString flag = seams.fake.folder() + QStringLiteral("/go");
    seams.fake.addScript(QStringLiteral("/opt/homebrew/bin/colima"),
                         QStringLiteral("echo 'INFO[0000] starting colima'\n"
                                        "echo 'INFO[0000] runtime: docker'\n"
                                        "echo 'INFO[0001] starting ...  context=vm'\n"
                                        "while [ ! -e %1 ]; do sleep 0.02; done\nexit 1\n")
                             .arg(FakeRoot::shellQuote(flag)));
    AppModel model;
    waitTask(model.ready());
    walkTo(model, 5);
    // Together these two values say that the Mac relies on Pi-hole while it gives no answer, which
    // is the situation for the banner.
    model.status()->setUsedByMac(true);
    model.status()->setAnswering(false);
    model.setNotice(QStringLiteral("Port 8085 is already in use."));
    UiScene scene(WindowScenes::rootView(), on(model), smallest);
    shots.save(QStringLiteral("banner-notice"), scene, false);

    model.lifecycle()->startPiholeNow();
    // The script echoes three lines, so 4 needs one entry beyond its own output; by then it sits
    // in its loop.
    shots.wait(QStringLiteral("banner-starting"), [&] { return model.maintOp()->received() >= 4; });
    shots.stillWithLog(QStringLiteral("banner-starting"), scene, *model.maintOp());
    shots.save(QStringLiteral("banner-starting"), scene, false);

    QFile go(flag);
    // Opening for writing creates the empty file, which is all the script's loop looks for.
    go.open(QIODevice::WriteOnly);
    shots.wait(QStringLiteral("banner-failed"), [&] { return !model.maintOp()->running(); });
    shots.wait(QStringLiteral("banner-failed"), [&] { return model.notice().has_value(); });
    shots.save(QStringLiteral("banner-failed"), scene, false);
}

void settingsShots(Shots &shots)
{
    {
        TestSeams seams;
        AppModel model;
        waitTask(model.ready());
        walkTo(model, 2);
        UiScene scene(WindowScenes::rootView(), on(model), smallest);
        scene.click(scene.button(QStringLiteral("Settings")));
        // The sheet is found by its object name. If there is none the pointer is null, and the
        // condition below stays false instead of reading a property through it.
        QObject *sheet = scene.root()->findChild<QObject *>(QStringLiteral("settingsSheet"));
        shots.wait(QStringLiteral("settings-sheet"),
                   [&] { return sheet && sheet->property("opened").toBool(); });
        shots.save(QStringLiteral("settings-sheet"), scene, false);
    }
    {
        TestSeams seams;
        // Stored before the model is built, so that the model starts with port 8083 already in the
        // settings.
        Seams::current().settings->setValue(QStringLiteral("webPort"), 8083);
        AppModel model;
        waitTask(model.ready());
        UiScene scene(WindowScenes::settingsView(), on(model), QSize(520, 520));
        shots.save(QStringLiteral("settings-view"), scene, false);
        // The same scene is saved a second time with the last argument true; the other saves in
        // these functions pass false.
        shots.save(QStringLiteral("settings-view-whole"), scene, true);
    }
}

} // namespace

// Each function builds its own models and seams, so their order affects only the order of the
// pictures.
void windowShots(Shots &shots)
{
    wizardShots(shots);
    bannerShots(shots);
    settingsShots(shots);
}
