#pragma once

#include "api/ReleaseService.h"
#include "base/QmlValue.h"
#include "container/ContainerState.h"
#include "dns/DNSConfigurator.h"
#include "dns/DNSTypes.h"
#include "model/ModelArea.h"
#include "model/Operation.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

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

// Updates of Pi-hole, the admin page's port and the removal, with the record of an update under
// way that lets the next start finish or undo one that was cut off.
class MaintenanceArea : public ModelArea {
    Q_OBJECT
    Q_PROPERTY(QVariant latestTag READ latestTagValue NOTIFY latestTagChanged)
    Q_PROPERTY(QVariant updateMessage READ updateMessageValue NOTIFY updateMessageChanged)

public:
    explicit MaintenanceArea(AppModel *model);

    // Asks the release service for the newest version; the result goes to updateMessage, and a
    // newer version to latestTag.
    Q_INVOKABLE Operation checkForUpdates();
    // After a confirmation: a backup, the new pin and files, then pull and recreation on maintOp;
    // on failure the pin and files go back and the container is made again on the old version.
    Q_INVOKABLE Operation performUpdate();
    // Moves the admin page to `port`; once Pi-hole is set up, recreates the container there.
    // Refused with a notice while maintOp runs, for a port outside the admin ports or one in use,
    // and while a set-up Pi-hole's password is not known (its files could not be written).
    Q_INVOKABLE void changeWebPort(int port);
    // After a confirmation: restores the Mac's DNS where it points at Pi-hole, then removes the
    // container, its volumes, the files and the password.
    Q_INVOKABLE Operation removePihole();

    // The update under way as stored, or none.
    std::optional<MaintenanceRules::UpdateUnderWay> storedUpdate() const;
    // Brings an update that did not reach its end to one: the pin and a running container on
    // the same version. `failedNow`: its sequence has just failed in this run.
    QCoro::Task<> settleUpdate(MaintenanceRules::UpdateUnderWay update, bool failedNow);
    // From the status poll: settles an update left for later once Docker answers.
    void settleUpdateLeftForLater();
    // Either runner may be recreating or updating the container.
    bool containerWorkRuns() const;

    HARBORLY_OPTIONAL(QString, latestTag, setLatestTag)
    HARBORLY_OPTIONAL(QString, updateMessage, setUpdateMessage)

signals:
    void latestTagChanged();
    void updateMessageChanged();

private:
    QCoro::Task<> finishUpdate(bool succeeded, MaintenanceRules::UpdateUnderWay update);
    void storeUpdate(const std::optional<MaintenanceRules::UpdateUnderWay> &update);

    std::optional<QString> m_latestTag;
    std::optional<QString> m_updateMessage;
    // An update that could not be settled yet (Docker did not answer), and whether one is being
    // settled now.
    std::optional<MaintenanceRules::UpdateUnderWay> m_updateLeftForLater;
    bool m_settlingUpdate = false;
};
