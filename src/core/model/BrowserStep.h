#pragma once

#include "diagnostics/BrowserTypes.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

// The rules and texts of the browser step, pure. AppModel's browser checks and runBrowserTest
// live in BrowserStep.cpp.
namespace BrowserStep {

// From opening the page until the test gives up, and between two reads of the log.
inline constexpr std::chrono::seconds testDeadline{20};
inline constexpr std::chrono::seconds logReadPause{2};

// Public resolvers whose secure DNS Chrome, Edge and Brave switch to by themselves in automatic
// mode when the Mac lists them.
const QStringList &upgradableServers();
// The first of `macServers` that a browser in automatic mode would upgrade to; absent for none.
std::optional<QString> upgradableServer(const QStringList &macServers);
// The scanned browsers, with one sentence more for each Chromium browser in automatic mode (set
// so, or never set, which is the same) while the Mac lists such a server.
QList<BrowserInfo> withAutomaticUpgrade(QList<BrowserInfo> browsers, const QStringList &macServers);

// How the screen explains the live test: an example of the names it makes, and its deadline.
QString explanation();

QString openedSentence(const QString &host);
// `logError` is the last failed read's description when no read of the log succeeded.
QString testSentence(const QString &host, bool found, const std::optional<QString> &logError);

} // namespace BrowserStep
