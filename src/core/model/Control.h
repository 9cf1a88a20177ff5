#pragma once

#include "api/PiholeTypes.h"

#include <QString>

#include <optional>

// What the dashboard and the menu say about today's statistics and the blocking state. Numbers
// never take the locale's separators: "12.3%" everywhere.
namespace ControlRules {

// Shown for a figure that is not known.
inline const QString unknown = QStringLiteral("-");

// A whole number without grouping.
QString count(std::optional<qint64> value);
// One decimal place and a per-cent sign.
QString percent(std::optional<double> value);
// "On", "Paused (m min left)" with m the whole minutes left plus one, "Off".
QString blocking(const std::optional<PiholeBlocking> &state);
// The one toggle's title: it resumes only while blocking is known to be off.
QString pauseTitle(const std::optional<PiholeBlocking> &state);

} // namespace ControlRules
