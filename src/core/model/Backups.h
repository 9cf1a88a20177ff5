#pragma once

#include <QDateTime>
#include <QString>

// The names of Pi-hole's Teleporter archives that Harborly saves.
namespace BackupRules {

// "pihole-backup-" and the local date and time as yyyyMMdd-HHmmss.
QString stem(const QDateTime &now);
// The name proposed when the user saves one.
QString exportName(const QDateTime &now);
// The one saved in the backups folder before an update to `newTag`.
QString beforeUpdateName(const QDateTime &now, const QString &newTag);

} // namespace BackupRules
