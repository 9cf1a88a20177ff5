#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Whether bytes that Pi-hole sent as its Teleporter archive are one: a proxy's page or an answer
// cut short also comes with status 200, and kept as a backup it would restore nothing.
namespace TeleporterArchive {

// Absent for a readable zip archive that lists at least one file; else why not, as a sentence.
// Reads the zip structure only (end record, central directory, local headers), not the data.
std::optional<QString> problem(const QByteArray &bytes);

} // namespace TeleporterArchive
