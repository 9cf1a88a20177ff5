#pragma once

#include "model/ModelArea.h"
#include "model/Operation.h"

#include <QCoro/QCoroTask>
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

// Pi-hole's own backup: its Teleporter archive saved to a file of the user's choice, and one
// restored from a file. The API client is the model's.
class BackupsArea : public ModelArea {
    Q_OBJECT

public:
    explicit BackupsArea(AppModel *model);

    // Downloads Pi-hole's Teleporter archive, then asks where to save it.
    Q_INVOKABLE Operation exportBackup();
    // Asks for an archive and, after a warning, has Pi-hole import it; waits out the restart
    // that the import causes before the status refresh.
    Q_INVOKABLE Operation importBackup();

private:
    // Pi-hole restarts itself after an import: waits until its API has gone and come back.
    QCoro::Task<> waitOutRestart();
};
