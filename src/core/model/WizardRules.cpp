#include "model/WizardRules.h"

#include "model/AppModel.h"
#include "model/SystemChecks.h"
#include "platform/Seams.h"

#include <algorithm>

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

} // namespace WizardRules

namespace {
bool outcomePassed(const AppModel::OutcomeMap &outcomes, const QString &key)
{
    const auto it = outcomes.constFind(key);
    return it != outcomes.cend() && it->passed;
}
} // namespace

QStringList AppModel::stepTitles() { return WizardRules::stepTitles(); }

void AppModel::go(int index)
{
    const int shown = WizardRules::clampedStep(index);
    setStep(shown);
    QSet<int> seen = m_visited;
    seen.insert(shown);
    setVisited(std::move(seen));
}

bool AppModel::isStepDone(int index) const
{
    switch (index) {
    case 0:
        // Moving on to step 1 once is enough: visited only grows.
        return m_visited.contains(1);
    case 1: {
        const QList<CheckRow> rows = m_checks->systemChecks();
        return !rows.isEmpty() && std::none_of(rows.cbegin(), rows.cend(), [](const CheckRow &row) {
            return row.state == CheckState::failed;
        });
    }
    case 2:
        return m_checks->dockerWorks();
    case 3:
        return outcomePassed(m_outcomes, WizardKeys::pihole);
    case 4:
        return outcomePassed(m_outcomes, WizardKeys::blocking);
    case 5:
        return outcomePassed(m_outcomes, WizardKeys::system);
    case 6:
        return outcomePassed(m_outcomes, WizardKeys::browser);
    default:
        return setupSucceeded();
    }
}

void AppModel::watchDoneSteps()
{
    for (auto input : {&AppModel::visitedChanged, &AppModel::outcomesChanged})
        connect(this, input, this, &AppModel::updateDoneSteps);
    for (auto input : {&ChecksArea::systemChecksChanged, &ChecksArea::dockerWorksChanged})
        connect(m_checks, input, this, &AppModel::updateDoneSteps);
    updateDoneSteps();
}

void AppModel::updateDoneSteps()
{
    QList<bool> done;
    for (int i = 0; i <= WizardRules::lastStep; ++i)
        done << isStepDone(i);
    assign(m_doneSteps, std::move(done), &AppModel::doneStepsChanged);
}

QVariantList AppModel::doneStepsList() const
{
    QVariantList list;
    for (const bool done : m_doneSteps)
        list << done;
    return list;
}

bool AppModel::setupSucceeded() const
{
    return outcomePassed(m_outcomes, WizardKeys::pihole) &&
        outcomePassed(m_outcomes, WizardKeys::system);
}

void AppModel::recordOutcome(const QString &key, bool passed, QString summary)
{
    OutcomeMap outcomes = m_outcomes;
    outcomes.insert(key, TestOutcome{passed, std::move(summary), Seams::current().clock->now()});
    setOutcomes(std::move(outcomes));
}
