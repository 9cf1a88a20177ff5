#pragma once

#include "container/ContainerState.h"
#include "model/BlockingTestResult.h"
#include "model/WizardTypes.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

// The rules of the Pi-hole test and of the blocking test, pure. The model's operations
// (runPiholeTests, fixUDPForwarding, runBlockingTest) live in PiholeTests.cpp.
namespace PiholeTests {

// How long a test that may wait gives the container to become healthy, and the pause between
// two looks at it and between two tries of the admin page or of DNS.
inline constexpr std::chrono::seconds healthyWait{90};
inline constexpr std::chrono::seconds retryPause{2};
// Tries of the admin page and of DNS when the container is fine; otherwise one.
inline constexpr int triesWhenUp = 3;

// The container, admin page and DNS rows as a test begins.
QList<CheckRow> startRows(int webPort);
// Worth another look: stopped, or running with a health other than "healthy" and "none".
bool mayStillStart(const ContainerState &state);
CheckRow containerRow(const ContainerState &state);
CheckRow webRow(int webPort, bool answered);

// Why DNS found no answer.
enum class DnsFailure {
    containerNotOk,
    // A UDP reply came, but without an address: UDP reaches Pi-hole, its upstream is the trouble.
    replyWithoutAddress,
    udpLostTcpWorks,
    udpLost, // nor over TCP
};
CheckRow digAnswered(const QStringList &answers);
// `status` is the reply's status (replyWithoutAddress only).
CheckRow digFailed(DnsFailure failure, const QString &status = {});

// How a tracker name came back blocked; absent when it was not (no reply, real addresses or none).
std::optional<QString> blockedKind(const DigResult &reply);
// The normal name's addresses, or "no answer (<status or timeout>)".
QString allowedAnswer(const DigResult &reply);
// Why the statistics are missing (`statisticsError`, their failure's sentence), then why nothing
// was blocked.
QString blockingNote(const std::optional<QString> &statisticsError, bool blocked);
// The blocked name, the normal name and, when read, today's counters, as check rows whose id is
// their title.
QList<CheckRow> blockingRows(const BlockingTestResult &result);

} // namespace PiholeTests
