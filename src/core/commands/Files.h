#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <optional>

class QLockFile;

namespace Files {

// Writes `data` to a temporary file beside `path` and renames it over `path`: a failure or a
// crash never leaves a cut file under that name. Absent on success, else the platform's
// description of what went wrong.
std::optional<QString> writeAtomically(const QString &path, const QByteArray &data);

// A lock held only around a few file operations, by this Harborly or another (a second copy, or
// one of another version). Qt takes a lock over at once when its holder's process has gone; one
// held longer than this counts as left behind too, for the holders Qt cannot tell apart (a
// process id used again). A holder takes milliseconds.
inline constexpr std::chrono::seconds briefLockStale{10};

// Takes `lock` under that rule, waiting up to `wait` for another holder. Absent once it is held,
// else why it could not be had.
std::optional<QString> lockBriefly(QLockFile &lock, std::chrono::milliseconds wait);

} // namespace Files
