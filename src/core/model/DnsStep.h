#pragma once

#include "dns/DNSTypes.h"
#include "platform/Seams.h"

#include <QList>
#include <QSet>
#include <QString>

#include <chrono>
#include <optional>

// The rules and texts of the DNS step, pure. AppModel's loadServices, applyDNS, runSystemTest and
// restoreOldSettings, which ask, change and test, live in DnsStep.cpp.
namespace DnsStep {

inline constexpr int testLookups = 3;
// The log is read up to this many times, each after a pause, until every name has shown up.
inline constexpr int logReads = 4;
inline constexpr std::chrono::milliseconds logReadPause{1500};

// The ticks after a reload: names that are gone are dropped; none left means the services that
// carry the default route. A choice the user made is never widened.
QSet<QString> keptSelection(const QSet<QString> &selected, const QList<NetworkService> &services);
// The ticked services, in list order.
QList<NetworkService> chosen(const QList<NetworkService> &services, const QSet<QString> &selected);

// A service's servers as the screen and the question show them: listed, "Automatic" for none,
// or that networksetup could not tell.
QString serversText(const NetworkService &service);

// The confirmations; the first button confirms.
AlertRequest changeQuestion(const QList<NetworkService> &chosen, bool piholeOnly);
AlertRequest restoreQuestion(bool backupHasEntries);

// `readError` is the description of a failed log read, which ended the looking.
QString systemTestSentence(int seen, const std::optional<QString> &readError, bool firstIsPihole);
bool systemTestPassed(int seen, bool firstIsPihole);

// Added to the outcome of a change when the backup could not be read and was moved to `path`.
QString setAsideNote(const QString &path);

} // namespace DnsStep
