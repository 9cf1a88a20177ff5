#pragma once

// The scenes of the set-up screens' tests and pictures. Kept apart from the tests' own file
// because moc cannot read raw string literals.

#include <QString>

namespace SetupScenes {
// One screen (WelcomeStepView, ChecksStepView, InstallStepView or DoneStepView) of `model`.
QString screen(const QString &type);
// The checks screen shown through a Loader while `shown`, as the wizard frame shows a step:
// each showing makes a new screen.
QString checksVisits();
} // namespace SetupScenes
