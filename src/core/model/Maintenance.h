#pragma once

#include "api/ReleaseService.h"
#include "dns/DNSConfigurator.h"
#include "dns/DNSTypes.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The update's version order and the removal's test of the Mac's DNS.
namespace MaintenanceRules {

// The tag's pieces between dots as numbers (empty pieces dropped, 0 for one that is not a
// number): "2026.09.0" gives 2026, 9, 0.
QList<qint64> versionParts(const QString &tag);
// By those numbers, the first difference deciding; a proper prefix comes first.
bool isOlder(const QString &tag, const QString &than);

// What an update check tells the user, and the newer version it found, if any.
struct UpdateCheck {
    QString message;
    std::optional<QString> latestTag;
    bool keepsLatestTag = false; // nothing usable came back: latestTag stays as it was
};
UpdateCheck judge(const ReleaseService::LatestRelease &release, const QString &pinnedTag);

// The names of the services whose DNS servers include Pi-hole's address anywhere.
QStringList servicesOnPihole(const QList<NetworkService> &services);
// The names of the services whose DNS servers could not be read and that `saved` does not name:
// they may point at Pi-hole with nothing to put back.
QStringList unreadNotSaved(const QList<NetworkService> &services,
                           const QList<DNSBackupEntry> &saved);

} // namespace MaintenanceRules
