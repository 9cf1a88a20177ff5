#include "model/WizardRules.h"

#include "model/AppModel.h"
#include "model/Settings.h"
#include "model/SystemChecks.h"
#include "platform/Seams.h"

#include <algorithm>
#include <utility>

namespace WizardRules {

const QStringList &stepTitles()
{
    static const QStringList titles{
        QStringLiteral("Welcome"),
        QStringLiteral("Check this Mac"),
        QStringLiteral("Install Colima and Docker"),
        QStringLiteral("Start Pi-hole"),
        QStringLiteral("Test blocking"),
        QStringLiteral("Point this Mac at Pi-hole"),
        QStringLiteral("Check your browser"),
        QStringLiteral("Done"),
    };
    return titles;
}

int clampedStep(int index) { return std::clamp(index, 0, lastStep); }

QList<CheckRow> doneRows(const QHash<QString, TestOutcome> &outcomes)
{
    static const QList<std::pair<QString, QString>> tests{
        {QStringLiteral("Docker engine"), WizardKeys::docker},
        {QStringLiteral("Pi-hole container, admin page and DNS (step 4)"), WizardKeys::pihole},
        {QStringLiteral("Blocking (step 5)"), WizardKeys::blocking},
        {QStringLiteral("This Mac uses Pi-hole (step 6)"), WizardKeys::system},
        {QStringLiteral("Browser (step 7)"), WizardKeys::browser},
    };
    QList<CheckRow> rows;
    for (const auto &[title, key] : tests) {
        const auto outcome = outcomes.constFind(key);
        if (outcome == outcomes.cend())
            rows << CheckRow{title, title, CheckState::unknown,
                             QStringLiteral("Not tested in this session.")};
        else
            rows << CheckRow{title, title, outcome->passed ? CheckState::ok : CheckState::failed,
                             outcome->summary};
    }
    return rows;
}

} // namespace WizardRules

namespace {
bool outcomePassed(const AppModel::OutcomeMap &outcomes, const QString &key)
{
    const auto it = outcomes.constFind(key);
    return it != outcomes.cend() && it->passed;
}
} // namespace

WizardArea::WizardArea(AppModel *model)
    : ModelArea(model)
    , m_showWizard(!model->settings()->wizardFinished())
{
    // What isStepDone reads.
    connect(this, &WizardArea::visitedChanged, this, &WizardArea::updateDoneSteps);
    for (auto input : {&ChecksArea::systemChecksChanged, &ChecksArea::dockerWorksChanged})
        connect(model->checks(), input, this, &WizardArea::updateDoneSteps);
    connect(model, &AppModel::outcomesChanged, this, &WizardArea::updateDoneSteps);
    connect(model, &AppModel::outcomesChanged, this, &WizardArea::setupSucceededChanged);
    updateDoneSteps();
}

QStringList WizardArea::stepTitles() { return WizardRules::stepTitles(); }

QList<CheckRow> WizardArea::doneRows() const { return WizardRules::doneRows(model()->outcomes()); }

void WizardArea::go(int index)
{
    const int shown = WizardRules::clampedStep(index);
    setStep(shown);
    QSet<int> seen = m_visited;
    seen.insert(shown);
    setVisited(std::move(seen));
}

bool WizardArea::isStepDone(int index) const
{
    const AppModel::OutcomeMap outcomes = model()->outcomes();
    switch (index) {
    case 0:
        // Moving on to step 1 once is enough: visited only grows.
        return m_visited.contains(1);
    case 1: {
        const QList<CheckRow> rows = model()->checks()->systemChecks();
        return !rows.isEmpty() && std::none_of(rows.cbegin(), rows.cend(), [](const CheckRow &row) {
            return row.state == CheckState::failed;
        });
    }
    case 2:
        return model()->checks()->dockerWorks();
    case 3:
        return outcomePassed(outcomes, WizardKeys::pihole);
    case 4:
        return outcomePassed(outcomes, WizardKeys::blocking);
    case 5:
        return outcomePassed(outcomes, WizardKeys::system);
    case 6:
        return outcomePassed(outcomes, WizardKeys::browser);
    default:
        return setupSucceeded();
    }
}

void WizardArea::updateDoneSteps()
{
    QList<bool> done;
    for (int i = 0; i <= WizardRules::lastStep; ++i)
        done << isStepDone(i);
    assignField(this, m_doneSteps, std::move(done), &WizardArea::doneStepsChanged);
}

QVariantList WizardArea::doneStepsList() const
{
    QVariantList list;
    for (const bool done : m_doneSteps)
        list << done;
    return list;
}

bool WizardArea::setupSucceeded() const
{
    const AppModel::OutcomeMap outcomes = model()->outcomes();
    return outcomePassed(outcomes, WizardKeys::pihole) &&
        outcomePassed(outcomes, WizardKeys::system);
}

void AppModel::recordOutcome(const QString &key, bool passed, QString summary)
{
    OutcomeMap outcomes = m_outcomes;
    outcomes.insert(key, TestOutcome{passed, std::move(summary), Seams::current().clock->now()});
    setOutcomes(std::move(outcomes));
}
