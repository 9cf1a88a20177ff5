#pragma once

#include "model/ModelArea.h"
#include "model/WizardTypes.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

// The wizard's fixed shape and the keys of AppModel::outcomes and AppModel::busy. The wizard's
// area (go, isStepDone, setupSucceeded) and the model's recordOutcome live in WizardRules.cpp.
namespace WizardRules {

// The eight step titles; the index is the step number everywhere, the user sees index + 1.
const QStringList &stepTitles();
inline constexpr int lastStep = 7;
// Below 0 gives 0, above lastStep gives lastStep.
int clampedStep(int index);

// The last step's lines: each test of the set-up with its outcome of this session, keyed as
// AppModel::outcomes; one without an outcome shows as not tested. A row's id is its title.
QList<CheckRow> doneRows(const QHash<QString, TestOutcome> &outcomes);

} // namespace WizardRules

// Keys of the outcomes (the tests' results) and of busy (what runs now). A test holds the busy
// key of the same name as its outcome.
namespace WizardKeys {

inline const QString checks = QStringLiteral("checks");
inline const QString docker = QStringLiteral("docker");
inline const QString pihole = QStringLiteral("pihole");
inline const QString blocking = QStringLiteral("blocking");
inline const QString services = QStringLiteral("services");
inline const QString applydns = QStringLiteral("applydns");
inline const QString system = QStringLiteral("system");
inline const QString restoredns = QStringLiteral("restoredns");
inline const QString browser = QStringLiteral("browser");
// The start of Pi-hole while it checks and stores, before its steps run in startOp.
inline const QString start = QStringLiteral("start");

} // namespace WizardKeys

// The wizard: whether it shows, the step in view, the steps seen and the steps done.
class WizardArea : public ModelArea {
    Q_OBJECT
    Q_PROPERTY(bool showWizard READ showWizard WRITE setShowWizard NOTIFY showWizardChanged)
    Q_PROPERTY(int step READ step NOTIFY stepChanged)
    Q_PROPERTY(QStringList stepTitles READ stepTitles CONSTANT)
    Q_PROPERTY(int stepCount READ stepCount CONSTANT)
    Q_PROPERTY(bool setupSucceeded READ setupSucceeded NOTIFY setupSucceededChanged)
    Q_PROPERTY(QList<CheckRow> doneRows READ doneRows NOTIFY setupSucceededChanged)
    Q_PROPERTY(QVariantList doneSteps READ doneStepsList NOTIFY doneStepsChanged)

public:
    // Shows the wizard unless it was finished before; keeps doneSteps current from now on.
    explicit WizardArea(AppModel *model);

    static QStringList stepTitles();
    static int stepCount() { return WizardRules::lastStep + 1; }
    // Shows the step (clamped to 0 to 7) and marks it visited.
    Q_INVOKABLE void go(int index);
    bool isStepDone(int index) const;
    // isStepDone of every step, 0 to 7; doneStepsChanged says when one of them changed, so
    // that a binding that reads it follows the done marks.
    QList<bool> doneSteps() const { return m_doneSteps; }
    // The Pi-hole test and the Mac DNS test both passed in this run of the application.
    bool setupSucceeded() const;
    // The tests' outcomes as the lines of the last step.
    QList<CheckRow> doneRows() const;

    HARBORLY_FIELD(bool, showWizard, setShowWizard)
    HARBORLY_FIELD(int, step, setStep)
    HARBORLY_FIELD(QSet<int>, visited, setVisited)

signals:
    void showWizardChanged();
    void stepChanged();
    void visitedChanged();
    void doneStepsChanged();
    // The outcomes changed, which setupSucceeded and doneRows read.
    void setupSucceededChanged();

private:
    void updateDoneSteps();
    QVariantList doneStepsList() const;

    bool m_showWizard = true;
    int m_step = 0;
    QSet<int> m_visited{0};
    QList<bool> m_doneSteps;
};
