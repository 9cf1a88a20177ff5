#pragma once

#include "model/WizardTypes.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// The wizard's fixed shape and the keys of AppModel::outcomes and AppModel::busy. The model's
// wizard operations (go, isStepDone, setupSucceeded, recordOutcome) live in WizardRules.cpp.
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
