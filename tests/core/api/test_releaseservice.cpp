// The release check against a stand-in of the release service.
#include "StandInPihole.h"
#include "TaskWait.h"
#include "TestMain.h"
#include "TestSeams.h"
#include "api/ReleaseService.h"

#include <QTcpSocket>
#include <QtTest>

using namespace std::chrono_literals;
using ReleaseService::LatestRelease;
using Outcome = LatestRelease::Outcome;

namespace {

// Awaits the check from a coroutine that drops the task as soon as it ends, as the model's
// callers do, so that its frame is freed at once.
QCoro::Task<LatestRelease> awaitedAndDropped(std::chrono::milliseconds limit)
{
    co_return co_await ReleaseService::latestRelease(limit);
}

void pointReleaseServiceAt(const QUrl &base)
{
    Seams seams = Seams::current();
    seams.releaseBase = base;
    Seams::install(seams);
}

QByteArray headerOf(const StandInPihole::Request &r, const QByteArray &name)
{
    for (const auto &[key, value] : r.headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

} // namespace

class TestReleaseService : public QObject {
    Q_OBJECT

private slots:
    void latestRelease_data();
    void latestRelease();
    void nothingCarriesOver();
    void unreachable_data();
    void unreachable();
};

void TestReleaseService::latestRelease_data()
{
    QTest::addColumn<QString>("tag"); // the stand-in's; empty: no release (404)
    QTest::addColumn<int>("status"); // 0: the stand-in's own answer, else this one with `body`
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("found"); // the tag, or the failure's description

    const int found = int(Outcome::found);
    const int unreadable = int(Outcome::unreadable);
    const int failed = int(Outcome::failed);
    QTest::newRow("a newer tag") << "2026.10.0" << 0 << QByteArray() << found << "2026.10.0";
    QTest::newRow("a serial above 9") << "2026.09.10" << 0 << QByteArray() << found << "2026.09.10";
    QTest::newRow("a leading letter") << "v2026.09.0" << 0 << QByteArray() << unreadable << "";
    QTest::newRow("two parts") << "2026.09" << 0 << QByteArray() << unreadable << "";
    QTest::newRow("a word") << "latest" << 0 << QByteArray() << unreadable << "";
    QTest::newRow("a line feed after it") << "2026.09.0\n" << 0 << QByteArray() << unreadable << "";
    QTest::newRow("no release: 404 JSON") << "" << 0 << QByteArray() << unreadable << "";
    // Only the body counts, not the status.
    QTest::newRow("a tag under an error status")
        << "" << 500 << QByteArray(R"({"tag_name":"2026.09.1"})") << found << "2026.09.1";
    QTest::newRow("not an object")
        << "" << 200 << QByteArray(R"(["2026.09.0"])") << unreadable << "";
    QTest::newRow("tag not a string")
        << "" << 200 << QByteArray(R"({"tag_name":2026.09})") << unreadable << "";
    QTest::newRow("malformed") << "" << 200 << QByteArray(R"({"tag_name":"2026.)") << failed
                               << "unterminated string";
    QTest::newRow("empty body") << "" << 200 << QByteArray() << failed << "illegal value";
}

void TestReleaseService::latestRelease()
{
    QFETCH(QString, tag);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(int, outcome);
    QFETCH(QString, found);
    TestSeams seams;
    StandInPihole github;
    QVERIFY(github.listen());
    github.setReleaseTag(tag);
    if (status) {
        StandInPihole::Fault answer;
        answer.status = status;
        answer.body = body;
        github.inject(QStringLiteral("/repos/"), answer);
    }
    pointReleaseServiceAt(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(github.port())));

    const LatestRelease result = waitTask(ReleaseService::latestRelease());
    QCOMPARE(int(result.outcome), outcome);
    QCOMPARE(outcome == int(Outcome::failed) ? result.description : result.tag, found);

    QCOMPARE(github.requests().size(), 1);
    const StandInPihole::Request request = github.requests().first();
    QCOMPARE(request.method + QLatin1Char(' ') + request.path,
             QStringLiteral("GET /repos/pi-hole/docker-pi-hole/releases/latest"));
    QCOMPARE(headerOf(request, "accept"), QByteArray("application/vnd.github+json"));
}

// Each check on a fresh connection, with nothing from an earlier one.
void TestReleaseService::nothingCarriesOver()
{
    TestSeams seams;
    StandInPihole github;
    QVERIFY(github.listen());
    pointReleaseServiceAt(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(github.port())));
    for (int i = 0; i < 2; ++i)
        QCOMPARE(waitTask(ReleaseService::latestRelease()).tag, QStringLiteral("2026.09.0"));
    const QList<StandInPihole::Request> log = github.requests();
    QCOMPARE(log.size(), 2);
    QVERIFY(log[0].connection != log[1].connection);
    for (const StandInPihole::Request &r : log)
        QVERIFY(headerOf(r, "cookie").isEmpty() && headerOf(r, "authorization").isEmpty());
}

void TestReleaseService::unreachable_data()
{
    QTest::addColumn<bool>("refused"); // else: an answer slower than the limit
    QTest::addColumn<bool>("dropped"); // awaited by a coroutine that drops the task at once
    QTest::addColumn<QString>("description");
    QTest::newRow("refused") << true << false << "Connection refused";
    QTest::newRow("slow") << false << false << "The request timed out.";
    QTest::newRow("slow, dropped by its caller") << false << true << "The request timed out.";
}

void TestReleaseService::unreachable()
{
    QFETCH(bool, refused);
    QFETCH(bool, dropped);
    QFETCH(QString, description);
    TestSeams seams;
    StandInPihole::Options options;
    options.clock = std::make_shared<ManualClock>(); // never moved on: no slow answer comes
    StandInPihole github(options);
    // Bound but never listening, and not shared: it refuses, and no other program can take the
    // port meanwhile, as one could take a port closed again.
    QTcpSocket refusing;
    QVERIFY(refused ? refusing.bind(QHostAddress::LocalHost, 0, QAbstractSocket::DontShareAddress)
                    : github.listen());
    const quint16 port = refused ? refusing.localPort() : github.port();
    pointReleaseServiceAt(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)));
    if (!refused) {
        StandInPihole::Fault slow;
        slow.delayMs = 60000;
        github.inject(QStringLiteral("/repos/"), slow);
    }
    QElapsedTimer clock;
    clock.start();
    const LatestRelease result =
        waitTask(dropped ? awaitedAndDropped(300ms) : ReleaseService::latestRelease(300ms));
    QCOMPARE(int(result.outcome), int(Outcome::failed));
    QCOMPARE(result.description, description);
    QVERIFY2(clock.elapsed() < 5000, "the limit did not end the request");
}

HARBORLY_TEST_MAIN(QCoreApplication, TestReleaseService)
#include "test_releaseservice.moc"
