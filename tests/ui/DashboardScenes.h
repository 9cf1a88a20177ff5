#pragma once

// The QML scenes of the dashboard's tests and screenshots, kept apart from the tests' own file
// because moc cannot read raw string literals.

#include <QString>

namespace DashboardScenes {
// The dashboard of `model`.
QString dashboard();
// The log section of `model` on its own, as the dashboard shows it opened.
QString logs();
} // namespace DashboardScenes
