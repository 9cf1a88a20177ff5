#pragma once

#include "base/QmlValue.h"
#include "container/ContainerState.h"
#include "model/BlockingTestResult.h"
#include "model/ModelArea.h"
#include "model/Operation.h"
#include "model/WizardTypes.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <chrono>
#include <optional>

// The rules of the Pi-hole test and of the blocking test, pure. The area's operations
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

// The Pi-hole test (container, admin page, DNS, with help when UDP does not reach the Mac) and
// the blocking test: their results as the screens show them and whether one runs.
class PiholeTestsArea : public ModelArea {
    Q_OBJECT
    Q_PROPERTY(QList<CheckRow> piholeChecks READ piholeChecks NOTIFY piholeChecksChanged)
    Q_PROPERTY(bool udpProblem READ udpProblem NOTIFY udpProblemChanged)
    Q_PROPERTY(bool grpcFlagSupported READ grpcFlagSupported NOTIFY grpcFlagSupportedChanged)
    Q_PROPERTY(QVariant blockingTest READ blockingTestValue NOTIFY blockingTestChanged)
    Q_PROPERTY(QList<CheckRow> blockingRows READ blockingRows NOTIFY blockingTestChanged)
    // The Pi-hole test runs; the blocking test runs.
    Q_PROPERTY(bool testing READ testing NOTIFY testingChanged)
    Q_PROPERTY(bool testingBlocking READ testingBlocking NOTIFY testingBlockingChanged)

public:
    explicit PiholeTestsArea(AppModel *model);

    // Container, admin page and DNS: piholeChecks, the UDP diagnosis and the outcome "pihole",
    // then a status refresh. `wait` gives the container up to 90 s to become healthy. Returns at
    // once while a test runs.
    Q_INVOKABLE Operation runPiholeTests(bool wait);
    // Asks, then restarts Colima with the gRPC forwarder in startOp and tests again, waiting.
    Q_INVOKABLE Operation fixUDPForwarding();
    // Tracker names until one comes back blocked, the normal name, today's counters:
    // blockingTest and the outcome "blocking". Returns at once while a test runs.
    Q_INVOKABLE Operation runBlockingTest();

    // The last blocking result as the lines of the blocking screen; none before the first test.
    QList<CheckRow> blockingRows() const;
    bool testing() const;
    bool testingBlocking() const;

    HARBORLY_FIELD(QList<CheckRow>, piholeChecks, setPiholeChecks)
    HARBORLY_FIELD(bool, udpProblem, setUdpProblem)
    HARBORLY_FIELD(bool, tcpWorks, setTcpWorks)
    HARBORLY_FIELD(bool, grpcFlagSupported, setGrpcFlagSupported)
    HARBORLY_OPTIONAL(BlockingTestResult, blockingTest, setBlockingTest)

signals:
    void piholeChecksChanged();
    void udpProblemChanged();
    void tcpWorksChanged();
    void grpcFlagSupportedChanged();
    void blockingTestChanged();
    void testingChanged();
    void testingBlockingChanged();

private:
    QCoro::Task<> afterUdpFix(bool succeeded);

    QList<CheckRow> m_piholeChecks;
    bool m_udpProblem = false;
    bool m_tcpWorks = false;
    bool m_grpcFlagSupported = false;
    std::optional<BlockingTestResult> m_blockingTest;
};
