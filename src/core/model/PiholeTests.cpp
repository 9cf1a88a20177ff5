#include "model/PiholeTests.h"

#include "api/PiholeAPI.h"
#include "commands/OperationRunner.h"
#include "commands/SleepWhileAlive.h"
#include "container/ColimaManager.h"
#include "container/PiholeProbes.h"
#include "model/AppModel.h"
#include "model/BusyGuard.h"
#include "model/Settings.h"
#include "model/SharedNames.h"
#include "model/Status.h"
#include "model/SystemChecks.h"
#include "model/WizardRules.h"
#include "platform/Seams.h"

#include <algorithm>

namespace PiholeTests {

namespace {
const QString healthy = QStringLiteral("healthy");
const QString noHealthCheck = QStringLiteral("none");
} // namespace

QList<CheckRow> startRows(int webPort)
{
    const QString waiting = QStringLiteral("Waiting...");
    return {
        CheckRow{QStringLiteral("container"), QStringLiteral("Container running and healthy"),
                 CheckState::running, QStringLiteral("Checking...")},
        CheckRow{QStringLiteral("web"),
                 QStringLiteral("Admin page answers on %1:%2")
                     .arg(SharedNames::piholeAddress)
                     .arg(webPort),
                 CheckState::unknown, waiting},
        CheckRow{QStringLiteral("dig"),
                 QStringLiteral("dig @%1 %2 returns an answer")
                     .arg(SharedNames::piholeAddress, SharedNames::normalName),
                 CheckState::unknown, waiting},
    };
}

bool mayStillStart(const ContainerState &state)
{
    if (state.kind() == ContainerState::Kind::stopped)
        return true;
    return state.isRunning() && state.text() != healthy && state.text() != noHealthCheck;
}

CheckRow containerRow(const ContainerState &state)
{
    CheckRow row = startRows(0).at(0);
    row.state = CheckState::failed;
    switch (state.kind()) {
    case ContainerState::Kind::running:
        if (state.text() == healthy) {
            row.state = CheckState::ok;
            row.detail = QStringLiteral("Running and healthy.");
        } else if (state.text() == noHealthCheck) {
            row.state = CheckState::ok;
            row.detail = QStringLiteral("Running (this image reports no health status).");
        } else {
            row.detail = QStringLiteral("Running, but its health is '%1'. It may still be "
                                        "starting; wait a minute and press Test.")
                             .arg(state.text());
        }
        break;
    case ContainerState::Kind::stopped:
        row.detail = QStringLiteral("The container exists but is '%1'.").arg(state.text());
        break;
    case ContainerState::Kind::missing:
        row.detail = QStringLiteral("No container named 'pihole' yet. Press Start Pi-hole.");
        break;
    case ContainerState::Kind::dockerDown:
        row.detail = QStringLiteral("Docker is not running.");
        break;
    }
    return row;
}

CheckRow webRow(int webPort, bool answered)
{
    CheckRow row = startRows(webPort).at(1);
    if (answered) {
        row.state = CheckState::ok;
        row.detail = StatusRules::dashboardURL(webPort).value_or(QUrl()).toString() +
            QStringLiteral(" answered.");
    } else {
        row.state = CheckState::failed;
        row.detail = QStringLiteral("No answer on port %1.").arg(webPort);
    }
    return row;
}

CheckRow digAnswered(const QStringList &answers)
{
    CheckRow row = startRows(0).at(2);
    row.state = CheckState::ok;
    row.detail = QStringLiteral("Answer: ") + answers.join(QStringLiteral(", "));
    return row;
}

CheckRow digFailed(DnsFailure failure, const QString &status)
{
    CheckRow row = startRows(0).at(2);
    row.state = CheckState::failed;
    switch (failure) {
    case DnsFailure::containerNotOk:
        row.detail = QStringLiteral("No answer on %1 port 53.").arg(SharedNames::piholeAddress);
        break;
    case DnsFailure::replyWithoutAddress:
        row.detail = QStringLiteral("Pi-hole replied over UDP, but with the status %1 and no "
                                    "address. UDP reaches it; its upstream DNS server or the "
                                    "internet connection is probably the trouble.")
                         .arg(status);
        break;
    case DnsFailure::udpLostTcpWorks:
        row.detail = QStringLiteral("No answer over UDP, but TCP works. UDP port 53 is probably "
                                    "not reaching the Mac.");
        break;
    case DnsFailure::udpLost:
        row.detail = QStringLiteral("No answer over UDP (or TCP). UDP port 53 is probably not "
                                    "reaching the Mac, or Pi-hole is still starting.");
        break;
    }
    return row;
}

std::optional<QString> blockedKind(const DigResult &reply)
{
    if (!reply.replied)
        return std::nullopt;
    if (reply.status == QLatin1String("NXDOMAIN"))
        return QStringLiteral("NXDOMAIN (the name does not exist)");
    const bool nowhere = !reply.answers.isEmpty() &&
        std::all_of(reply.answers.cbegin(), reply.answers.cend(), [](const QString &a) {
            return a == QLatin1String("0.0.0.0") || a == QLatin1String("::");
        });
    if (nowhere)
        return QStringLiteral("answered 0.0.0.0 (nowhere)");
    return std::nullopt;
}

QString allowedAnswer(const DigResult &reply)
{
    if (reply.answered())
        return reply.answers.join(QStringLiteral(", "));
    return QStringLiteral("no answer (%1)")
        .arg(reply.status.isEmpty() ? QStringLiteral("timeout") : reply.status);
}

QString blockingNote(const std::optional<QString> &statisticsError, bool blocked)
{
    QStringList parts;
    if (statisticsError)
        parts << QStringLiteral("Could not read the statistics: ") + *statisticsError;
    if (!blocked) {
        parts << QStringLiteral("None of the test domains was blocked. The block lists are "
                                "downloaded on the first start, which takes about a minute. Press "
                                "Test again soon.");
    }
    return parts.join(QLatin1Char(' '));
}

QList<CheckRow> blockingRows(const BlockingTestResult &result)
{
    const auto line = [](CheckState state, const QString &title, const QString &detail) {
        return CheckRow{title, title, state, detail};
    };
    QList<CheckRow> rows;
    if (result.blockedDomain) {
        rows << line(CheckState::ok, QStringLiteral("Blocked: ") + *result.blockedDomain,
                     QStringLiteral("Pi-hole ") + result.blockedKind + QLatin1Char('.'));
    } else {
        rows << line(CheckState::failed, QStringLiteral("Nothing was blocked"),
                     QStringLiteral("No test tracker domain was blocked yet."));
    }
    const bool answered = !result.allowedAnswer.startsWith(QLatin1String("no answer"));
    rows << line(answered ? CheckState::ok : CheckState::failed,
                 QStringLiteral("Allowed: ") + SharedNames::normalName,
                 QStringLiteral("Answer: ") + result.allowedAnswer);
    if (result.queries && result.blockedToday) {
        rows << line(
            CheckState::ok, QStringLiteral("From Pi-hole's API"),
            QStringLiteral("Queries today: %1. Blocked today: %2.")
                .arg(QString::number(*result.queries), QString::number(*result.blockedToday)));
    }
    return rows;
}

} // namespace PiholeTests

using namespace PiholeTests;

namespace {
QCoro::Task<DigResult> askPihole(const QString &name, bool tcp = false)
{
    return PiholeController::dig(name, QStringLiteral("A"), tcp, SharedNames::piholeAddress);
}
} // namespace

PiholeTestsArea::PiholeTestsArea(AppModel *model)
    : ModelArea(model)
{
    connect(model, &AppModel::busyChanged, this, &PiholeTestsArea::testingChanged);
    connect(model, &AppModel::busyChanged, this, &PiholeTestsArea::testingBlockingChanged);
}

bool PiholeTestsArea::testing() const { return model()->busy().contains(WizardKeys::pihole); }

bool PiholeTestsArea::testingBlocking() const
{
    return model()->busy().contains(WizardKeys::blocking);
}

Operation PiholeTestsArea::runPiholeTests(bool wait)
{
    const BusyGuard busy(model(), WizardKeys::pihole);
    if (!busy)
        co_return;
    const Alive alive = this->alive();
    co_await model()->configureAPI();
    if (!alive)
        co_return;

    const int webPort = model()->settings()->webPort();
    QList<CheckRow> rows = startRows(webPort);
    setPiholeChecks(rows);
    const auto clock = Seams::current().clock;
    const QDateTime deadline =
        clock->now().addMSecs(wait ? clock->realSpan(healthyWait).count() : 0);

    ContainerState state = co_await PiholeController::containerState();
    if (!alive)
        co_return;
    while (clock->now() < deadline && mayStillStart(state)) {
        co_await SleepWhileAlive::onClock(model(), retryPause);
        if (!alive)
            co_return;
        state = co_await PiholeController::containerState();
        if (!alive)
            co_return;
    }
    model()->status()->setContainerState(state);
    rows[0] = containerRow(state);
    setPiholeChecks(rows);
    const bool containerOk = rows[0].state == CheckState::ok;
    const int tries = containerOk ? triesWhenUp : 1;

    bool webOk = false;
    for (int attempt = 0; attempt < tries && !webOk; ++attempt) {
        if (attempt > 0) {
            co_await SleepWhileAlive::onClock(model(), retryPause);
            if (!alive)
                co_return;
        }
        webOk = co_await model()->api()->webAnswers();
        if (!alive)
            co_return;
    }
    rows[1] = webRow(webPort, webOk);
    setPiholeChecks(rows);

    std::optional<QStringList> answers;
    std::optional<QString> repliedStatus; // of the last UDP reply without an address
    for (int attempt = 0; attempt < tries && !answers; ++attempt) {
        if (attempt > 0) {
            co_await SleepWhileAlive::onClock(model(), retryPause);
            if (!alive)
                co_return;
        }
        const DigResult udp = co_await askPihole(SharedNames::normalName);
        if (!alive)
            co_return;
        if (udp.answered())
            answers = udp.answers;
        else if (udp.replied)
            repliedStatus = udp.status;
    }

    setTcpWorks(false);
    setUdpProblem(false);
    if (answers) {
        rows[2] = digAnswered(*answers);
    } else if (!containerOk) {
        rows[2] = digFailed(DnsFailure::containerNotOk);
    } else if (repliedStatus) {
        // Any reply at all came over UDP: no forwarder to blame, no Colima restart to offer.
        rows[2] = digFailed(DnsFailure::replyWithoutAddress, *repliedStatus);
    } else {
        const DigResult tcp = co_await askPihole(SharedNames::normalName, true);
        if (!alive)
            co_return;
        setTcpWorks(tcp.answered());
        setUdpProblem(true);
        const bool grpc = co_await ColimaManager::supportsPortForwarderFlag();
        if (!alive)
            co_return;
        setGrpcFlagSupported(grpc);
        rows[2] = digFailed(m_tcpWorks ? DnsFailure::udpLostTcpWorks : DnsFailure::udpLost);
    }
    setPiholeChecks(rows);

    const bool passed = containerOk && webOk && answers;
    model()->recordOutcome(WizardKeys::pihole, passed,
                           passed
                               ? QStringLiteral("Container, admin page and DNS answer all passed")
                               : QStringLiteral("At least one Pi-hole check failed"));
    co_await model()->status()->refreshStatus(true);
}

Operation PiholeTestsArea::fixUDPForwarding()
{
    const QList<CommandStep> steps = ColimaManager::restartWithGrpcSteps();
    if (steps.isEmpty())
        co_return;
    const Alive alive = this->alive();
    const auto alerts = Seams::current().alerts;
    alerts->bringToFront();
    AlertRequest question;
    question.title = QStringLiteral("Restart Colima with UDP forwarding?");
    question.informativeText =
        QStringLiteral("Colima will be stopped and started again with the gRPC port forwarder, "
                       "which also forwards UDP. Pi-hole comes back by itself afterwards.");
    question.style = AlertRequest::Style::informational;
    question.buttons = QStringList{QStringLiteral("Restart Colima"), QStringLiteral("Cancel")};
    const int answer = co_await alerts->ask(std::move(question));
    if (!alive || answer != 0)
        co_return;
    model()->startOp()->start(QStringLiteral("Restarting Colima"), steps,
                              [this, alive](bool succeeded) {
                                  if (alive) [[maybe_unused]]
                                      QCoro::Task<> task = afterUdpFix(succeeded);
                              });
}

QCoro::Task<> PiholeTestsArea::afterUdpFix(bool succeeded)
{
    const Alive alive = this->alive();
    co_await model()->checks()->refreshTools();
    if (!alive || !succeeded)
        co_return;
    // The container comes back by its restart policy; the waiting test gives it the time.
    co_await runPiholeTests(true);
}

Operation PiholeTestsArea::runBlockingTest()
{
    const BusyGuard busy(model(), WizardKeys::blocking);
    if (!busy)
        co_return;
    const Alive alive = this->alive();
    co_await model()->configureAPI();
    if (!alive)
        co_return;

    BlockingTestResult result;
    for (const QString &name : SharedNames::trackerNames) {
        const DigResult reply = co_await askPihole(name);
        if (!alive)
            co_return;
        if (const std::optional<QString> kind = blockedKind(reply)) {
            result.blockedDomain = name;
            result.blockedKind = *kind;
            break;
        }
    }

    const DigResult normal = co_await askPihole(SharedNames::normalName);
    if (!alive)
        co_return;
    result.allowedAnswer = allowedAnswer(normal);

    const PiholeResult<PiholeSummary> summary = co_await model()->api()->summary();
    if (!alive)
        co_return;
    std::optional<QString> statisticsError;
    if (summary) {
        result.queries = summary.value().total;
        result.blockedToday = summary.value().blocked;
    } else {
        statisticsError = summary.error().description();
    }
    result.note = blockingNote(statisticsError, result.blockedDomain.has_value());
    const bool passed = result.blockedDomain && normal.answered();
    setBlockingTest(std::move(result));
    model()->recordOutcome(
        WizardKeys::blocking, passed,
        passed ? QStringLiteral("A tracker domain was blocked and a normal one allowed")
               : QStringLiteral("Blocking test did not pass"));
}

QList<CheckRow> PiholeTestsArea::blockingRows() const
{
    return m_blockingTest ? PiholeTests::blockingRows(*m_blockingTest) : QList<CheckRow>();
}
