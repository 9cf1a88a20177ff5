#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

// Pi-hole's admin password, one generic-password item in the user's keychain.
namespace Keychain {

inline constexpr auto service = "Harborly";
inline constexpr auto account = "pihole-admin-password";

// What a look-up found. Unanswered (the keychain gave no answer in time) says nothing about the
// item: a password may well be stored, so it must not be taken for "none".
struct Lookup {
    bool answered = false;
    std::optional<QString> password; // as load() gives it; absent whenever unanswered
};
QCoro::Task<Lookup> lookUp();

// The stored password; absent when there is none, it cannot be read or the keychain did not
// answer. An empty stored password comes back empty, not absent.
QCoro::Task<std::optional<QString>> load();

// Replaces whatever was stored; true exactly when the keychain holds the new password (a write
// that outlives its time-out is reported as failed and does not stay).
QCoro::Task<bool> save(QString password);

// Deletes the item; true also when there was none.
QCoro::Task<bool> remove();

} // namespace Keychain
