#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QTimeZone>

#include <chrono>

// The newest release of Pi-hole's container image, from the public releases API of the site
// where the image's project publishes (GitHub). The API's address comes from Seams::releaseBase.
namespace ReleaseService {

// The service by the name the user knows it.
QString serviceName();

// Whether `tag` is a Pi-hole release version: year, month and a serial number ("2026.09.0").
// No other tag is pinned, offered, written into the compose file or passed as the image.
bool isReleaseTag(const QString &tag);

inline constexpr std::chrono::seconds requestLimit{10}; // the whole request

struct LatestRelease {
    enum class Outcome {
        found, // `tag` is a release version ("2026.09.0")
        failed, // no answer, or the service refused: `description` says why and when to retry
        unreadable, // an answer without a usable "tag_name"
    };
    Outcome outcome = Outcome::failed;
    QString tag;
    QString description;
};

// GET /repos/pi-hole/docker-pi-hole/releases/latest, with nothing kept from one check to the
// next (no cookies, no cache, no credentials).
QCoro::Task<LatestRelease> latestRelease(std::chrono::milliseconds limit = requestLimit);

// What the service answered.
struct Answer {
    int status = 200;
    QByteArray body;
    QHash<QByteArray, QByteArray> headers; // names in lower case
};

// The answer's reading, without the network: a release tag from a 2xx answer, else the service's
// refusal with when to ask again, in `zone`'s local time as seen at `now`.
LatestRelease readLatestRelease(const Answer &answer, const QDateTime &now, const QTimeZone &zone);

} // namespace ReleaseService
