#pragma once

#include "diagnostics/BrowserTypes.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

// Finds out whether the browsers' own secure DNS would bypass Pi-hole, by reading their settings
// files. Every file is opened read-only; nothing here ever writes to a browser's files.
namespace BrowserInspector {

// A settings file's verdict and the sentence that tells the user.
struct Reading {
    SecureDNSState state = SecureDNSState::notReadable;
    QString detail;

    friend bool operator==(const Reading &, const Reading &) = default;
};

// Safari, Chrome, Edge, Brave, Firefox, in that order. Reads small files on the caller's thread.
// `home` is the user's home folder; the overload without it takes QDir::homePath().
QList<BrowserInfo> scan();
QList<BrowserInfo> scan(const QString &home);

// Opens the browser's own settings page in that very browser, or System Settings for Safari.
// A failed `open` is silent.
QCoro::Task<> openSettings(BrowserInfo browser);

// Whether macOS knows an application with this bundle identifier.
bool installed(const QString &bundleId);

// A Chromium-family "Local State" file, by its location.
Reading chromiumState(const QString &localState);
// A Chromium browser whose secure DNS is automatic, chosen so or never set (its default): it
// decides by itself from the Mac's DNS servers.
bool automaticSecureDns(const BrowserInfo &browser);

// The newest prefs.js among the Firefox profiles below `home`.
Reading firefoxState();
Reading firefoxState(const QString &home);

// A settings file larger than this is not read: real ones stay far below it.
inline constexpr qint64 settingsFileLimit = 16 * 1024 * 1024;

} // namespace BrowserInspector
