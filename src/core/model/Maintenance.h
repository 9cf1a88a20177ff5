#pragma once

#include "api/ReleaseService.h"
#include "container/ContainerState.h"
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

// An update from its first change until its end: the version it leaves and the one it goes to.
struct UpdateUnderWay {
    QString from;
    QString to;
    bool operator==(const UpdateUnderWay &) const = default;
};
// The form kept in the settings ("2026.09.0 2026.10.0"), and back: absent for anything but two
// release versions.
QString storedForm(const UpdateUnderWay &update);
std::optional<UpdateUnderWay> fromStored(const QString &text);

// What an update that did not reach its end (the run quit or was killed) still needs, judged
// by the container as it is now. `runningTag` is the version its image names (empty for another
// image; absent when it could not be read), `pinnedTag` the pin as stored.
enum class Unfinished {
    later, // nothing can be seen of the container now
    keepNew, // the new version runs and the pin names it: the update is done
    keepOld, // the old version runs: the pin goes back to it
    remakeOld, // nothing runs on the old version: the pin goes back and the container is made
};
Unfinished unfinished(const ContainerState &state, const std::optional<QString> &runningTag,
                      const UpdateUnderWay &update, const QString &pinnedTag);

// The names of the services whose DNS servers include Pi-hole's address anywhere.
QStringList servicesOnPihole(const QList<NetworkService> &services);
// The names of the services whose DNS servers could not be read and that `saved` does not name:
// they may point at Pi-hole with nothing to put back.
QStringList unreadNotSaved(const QList<NetworkService> &services,
                           const QList<DNSBackupEntry> &saved);

} // namespace MaintenanceRules
