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
    void reading_data();
    void reading();
    void nothingCarriesOver();
    void unreachable_data();
    void unreachable();
};

void TestReleaseService::latestRelease_data()
{
    QTest::addColumn<QString>("tag"); // the stand-in's; empty: no release (404)
    // 0: the stand-in's own answer, else this one with `body`; below 0: with rate-limit headers
    QTest::addColumn<int>("status");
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
    // A refusal is a refusal, whatever its body holds.
    QTest::newRow("a tag under an error status")
        << "" << 500 << QByteArray(R"({"tag_name":"2026.09.1"})") << failed
        << "GitHub could not answer just now (HTTP 500). Try again in a few minutes.";
    QTest::newRow("not an object")
        << "" << 200 << QByteArray(R"(["2026.09.0"])") << unreadable << "";
    QTest::newRow("tag not a string")
        << "" << 200 << QByteArray(R"({"tag_name":2026.09})") << unreadable << "";
    // No parser's words: a 200 that cannot be read is an answer without a tag.
    QTest::newRow("malformed") << "" << 200 << QByteArray(R"({"tag_name":"2026.)") << unreadable
                               << "";
    QTest::newRow("empty body") << "" << 200 << QByteArray() << unreadable << "";
    // The status, GitHub's message and its headers all come through the network.
    QTest::newRow("hourly limit, with its reset")
        << "" << -403
        << QByteArray(R"x({"message":"API rate limit exceeded for 203.0.113.7. (But here's the )x"
                      R"x(good news: Authenticated requests get a higher rate limit. Check out )x"
                      R"x(the documentation for more details.)","documentation_url":"https://)x"
                      R"x(docs.github.com/rest/overview/rate-limits-for-the-rest-api"})x")
        << failed
        << "GitHub's hourly limit for asking without an account is used up for this internet "
           "address, which every Mac and device on this network shares. Try again after 01:00 "
           "on 1 January 2100.";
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
    if (status > 0) {
        StandInPihole::Fault answer;
        answer.status = status;
        answer.body = body;
        github.inject(QStringLiteral("/repos/"), answer);
    } else if (status < 0) { // with GitHub's headers of a spent allowance, reset 2100-01-01 UTC
        github.setReleaseAnswer(std::pair{-status, body},
                                {{"x-ratelimit-limit", "60"},
                                 {"x-ratelimit-remaining", "0"},
                                 {"X-RateLimit-Reset", "4102444800"}});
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

// GitHub's answers as users have posted them, read at 14:00:10 in Berlin.
void TestReleaseService::reading_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("headers"); // "name: value", names in lower case
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("found"); // the tag, or the failure's description

    const int found = int(Outcome::found);
    const int unreadable = int(Outcome::unreadable);
    const int failed = int(Outcome::failed);
    const QString hourly = "GitHub's hourly limit for asking without an account is used up for "
                           "this internet address, which every Mac and device on this network "
                           "shares. ";
    const QString secondary = "GitHub is turning away requests from this internet address for a "
                              "short while, after too many in a short time. ";
    // 2026-09-14 12:00:10 UTC is 14:00:10 in Berlin.
    const QByteArray inAQuarter = "1789388100"; // 12:15:00 UTC
    const QByteArray primary =
        R"x({"message":"API rate limit exceeded for 203.0.113.7. (But here's the good news: )x"
        R"x(Authenticated requests get a higher rate limit. Check out the documentation for more )x"
        R"x(details.)","documentation_url":"https://docs.github.com/rest/overview/)x"
        R"x(resources-in-the-rest-api#rate-limiting"})x";
    const QByteArray second =
        R"({"message":"You have exceeded a secondary rate limit. Please wait a few minutes )"
        R"(before you try again.","documentation_url":"https://docs.github.com/free-pro-team)"
        R"(@latest/rest/overview/resources-in-the-rest-api#secondary-rate-limits"})";
    const QByteArray unicorn = "<!DOCTYPE html>\n<html>\n  <head>\n    <title>Unicorn! &middot; "
                               "GitHub</title>\n  </head>\n  <body>\n  </body>\n</html>\n";

    QTest::newRow("a release") << 200 << QByteArray(R"({"tag_name":"2026.10.0"})") << QStringList()
                               << found << "2026.10.0";
    QTest::newRow("200, an error page") << 200 << unicorn << QStringList() << unreadable << "";
    QTest::newRow("200, cut off") << 200 << QByteArray(R"({"tag_na)") << QStringList() << unreadable
                                  << "";
    QTest::newRow("hourly limit, 403")
        << 403 << primary
        << QStringList{"x-ratelimit-limit: 60", "x-ratelimit-remaining: 0",
                       "x-ratelimit-reset: " + inAQuarter}
        << failed << hourly + "Try again after 14:15.";
    QTest::newRow("hourly limit, 429")
        << 429 << primary
        << QStringList{"x-ratelimit-remaining: 0", "x-ratelimit-reset: 1789388101"} << failed
        << hourly + "Try again after 14:16.";
    QTest::newRow("hourly limit, reset tomorrow")
        << 403 << primary
        << QStringList{"x-ratelimit-remaining: 0", "x-ratelimit-reset: 1789430400"} << failed
        << hourly + "Try again after 02:00 on 15 September 2026.";
    QTest::newRow("hourly limit, reset passed")
        << 403 << primary
        << QStringList{"x-ratelimit-remaining: 0", "x-ratelimit-reset: 1789387000"} << failed
        << hourly + "Try again in a minute.";
    QTest::newRow("hourly limit, headers lost on the way")
        << 403 << primary << QStringList() << failed << hourly + "Try again in an hour.";
    QTest::newRow("hourly limit, not JSON")
        << 403 << unicorn
        << QStringList{"x-ratelimit-remaining: 0", "x-ratelimit-reset: " + inAQuarter} << failed
        << hourly + "Try again after 14:15.";
    QTest::newRow("secondary limit, retry-after")
        << 403 << second << QStringList{"retry-after: 600", "x-ratelimit-remaining: 41"} << failed
        << secondary + "Try again after 14:11.";
    QTest::newRow("secondary limit, retry-after short")
        << 429 << second << QStringList{"retry-after: 30"} << failed
        << secondary + "Try again in a minute.";
    QTest::newRow("secondary limit, allowance spent too")
        << 403 << second
        << QStringList{"x-ratelimit-remaining: 0", "x-ratelimit-reset: " + inAQuarter} << failed
        << secondary + "Try again after 14:15.";
    QTest::newRow("secondary limit, nothing to go by")
        << 403 << second << QStringList() << failed << secondary + "Try again in a few minutes.";
    QTest::newRow("429 alone") << 429 << QByteArray() << QStringList() << failed
                               << secondary + "Try again in a few minutes.";
    QTest::newRow("server error, JSON")
        << 503
        << QByteArray(R"({"message": "No server is currently available to service your )"
                      R"(request. Sorry about that. Please try resubmitting your request and )"
                      R"(contact us if the problem persists."})")
        << QStringList() << failed
        << "GitHub could not answer just now (HTTP 503: \"No server is currently available to "
           "service your request. Sorry about that. Please try resubmitting your request and "
           "contact us if the problem persists.\"). Try again in a few minutes.";
    QTest::newRow("server error, with retry-after")
        << 503 << QByteArray(R"({"message":"Service Unavailable"})")
        << QStringList{"retry-after: 120"} << failed
        << "GitHub could not answer just now (HTTP 503: \"Service Unavailable\"). Try again after "
           "14:03.";
    QTest::newRow("server error, an error page")
        << 502 << unicorn << QStringList() << failed
        << "GitHub could not answer just now (HTTP 502). Try again in a few minutes.";
    QTest::newRow("refused otherwise")
        << 403 << QByteArray(R"({"message":"Repository access blocked","block":{"reason":"tos"}})")
        << QStringList() << failed
        << "GitHub refused the request (HTTP 403: \"Repository access blocked\").";
    QTest::newRow("no release")
        << 404
        << QByteArray(R"({"message":"Not Found","documentation_url":"https://docs.github.com/)"
                      R"(rest/releases/releases#get-the-latest-release","status":"404"})")
        << QStringList() << unreadable << "";
}

void TestReleaseService::reading()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QStringList, headers);
    QFETCH(int, outcome);
    QFETCH(QString, found);
    ReleaseService::Answer answer;
    answer.status = status;
    answer.body = body;
    for (const QString &header : headers)
        answer.headers.insert(header.section(u':', 0, 0).toUtf8(),
                              header.section(u':', 1).trimmed().toUtf8());
    const QTimeZone berlin("Europe/Berlin");
    const QDateTime now = QDateTime(QDate(2026, 9, 14), QTime(14, 0, 10), berlin);
    const LatestRelease result = ReleaseService::readLatestRelease(answer, now, berlin);
    QCOMPARE(int(result.outcome), outcome);
    QCOMPARE(outcome == int(Outcome::failed) ? result.description : result.tag, found);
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
