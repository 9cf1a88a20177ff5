#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>

// The newest release of Pi-hole's container image, from the public releases API of the site
// where the image's project publishes (GitHub). The API's address comes from Seams::releaseBase.
namespace ReleaseService {

// The service by the name the user knows it.
QString serviceName();

inline constexpr std::chrono::seconds requestLimit{10}; // the whole request

struct LatestRelease {
    enum class Outcome {
        found, // `tag` is a release version ("2026.09.0")
        failed, // the request failed, or the answer was no JSON: `description` says why
        unreadable, // JSON without a usable "tag_name"
    };
    Outcome outcome = Outcome::failed;
    QString tag;
    QString description;
};

// GET /repos/pi-hole/docker-pi-hole/releases/latest, with nothing kept from one check to the
// next (no cookies, no cache, no credentials). Only the body counts, not the HTTP status.
QCoro::Task<LatestRelease> latestRelease(std::chrono::milliseconds limit = requestLimit);

// The body's reading, without the network.
LatestRelease readLatestRelease(const QByteArray &body);

} // namespace ReleaseService
