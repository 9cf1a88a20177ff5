#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// The rules of installing Colima and Docker and of starting Pi-hole. The model's operations
// (installColimaAndDocker, changeAutostart, startPihole, ...) live in SetupSteps.cpp.
namespace SetupSteps {

// Harborly never installs Homebrew; without it the install opens this site instead.
inline const QUrl homebrewSite{QStringLiteral("https://brew.sh")};

inline constexpr int shortestPassword = 8;

// Why the admin password cannot be used, or absent when it can. The length, in user-perceived
// characters, is judged first; the characters are the ones "pihole.env" carries unchanged.
std::optional<QString> passwordProblem(const QString &password);

} // namespace SetupSteps
