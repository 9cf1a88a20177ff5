#include "model/WizardRules.h"

#include "model/AppModel.h"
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

QStringList AppModel::stepTitles() { return WizardRules::stepTitles(); }

QList<CheckRow> AppModel::doneRows() const { return WizardRules::doneRows(m_outcomes); }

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
    case 1:
        return !m_systemChecks.isEmpty() &&
            std::none_of(m_systemChecks.cbegin(), m_systemChecks.cend(),
                         [](const CheckRow &row) { return row.state == CheckState::failed; });
    case 2:
        return m_dockerWorks;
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
    for (auto input : {&AppModel::visitedChanged, &AppModel::systemChecksChanged,
                       &AppModel::dockerWorksChanged, &AppModel::outcomesChanged})
        connect(this, input, this, &AppModel::updateDoneSteps);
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
