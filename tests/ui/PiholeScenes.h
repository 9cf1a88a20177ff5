#pragma once

// The Pi-hole and blocking screens in the scenes of their tests and screenshots. Kept apart from
// the tests' own file because moc cannot read raw string literals.

#include <QString>

namespace PiholeScenes {
// The Pi-hole screen of `model` in a Loader, as the wizard shows it; setting `shown` to false
// and back to true is a new visit.
QString piholeScreen();
// The blocking screen of `model`, likewise.
QString blockingScreen();
} // namespace PiholeScenes
