#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace Files {

// Writes `data` to a temporary file beside `path` and renames it over `path`: a failure or a
// crash never leaves a cut file under that name. Absent on success, else the platform's
// description of what went wrong.
std::optional<QString> writeAtomically(const QString &path, const QByteArray &data);

} // namespace Files
