#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

// Pi-hole's admin password, one generic-password item in the user's keychain.
namespace Keychain {

inline constexpr auto service = "Harborly";
inline constexpr auto account = "pihole-admin-password";

// The stored password; absent when there is none or it cannot be read. An empty stored
// password comes back empty, not absent.
QCoro::Task<std::optional<QString>> load();

// Replaces whatever was stored; true exactly when the keychain holds the new password (a write
// that outlives its time-out is reported as failed and does not stay).
QCoro::Task<bool> save(QString password);

// Deletes the item; true also when there was none.
QCoro::Task<bool> remove();

} // namespace Keychain
