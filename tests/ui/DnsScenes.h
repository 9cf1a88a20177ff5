#pragma once

// The QML scenes of the DNS and browser screens' tests and pictures. Kept apart from the tests'
// own file because moc cannot read raw string literals.

#include <QString>

namespace DnsScenes {
// `screen` (DNSStepView or BrowserStepView) of `model`, shown through a Loader as the wizard
// shows it: setting `shown` to false and back is leaving the step and coming back.
QString step(const QString &screen);
} // namespace DnsScenes
