// The stand-in Pi-hole, driven over real HTTP the way a client would.
#include "StandInParts.h"
#include "StandInPihole.h"
#include "TestMain.h"

#include <QEventLoop>
#include <QHttpMultiPart>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>

#include <pwd.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

const QString kPassword = QStringLiteral("correct-horse");

struct Reply {
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    QList<QNetworkReply::RawHeaderPair> headers;
    QUrl url;

    QByteArray header(const QByteArray &name) const
    {
        for (const auto &[key, value] : headers)
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        return {};
    }
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
    QJsonObject error_() const { return json().value(QLatin1String("error")).toObject(); }
    QJsonObject session() const { return json().value(QLatin1String("session")).toObject(); }
};

struct Call {
    using Headers = QList<std::pair<QByteArray, QByteArray>>;
    Call(QByteArray verb, QString path, QByteArray body = {}, QByteArray sid = {},
         Headers headers = {}, bool follow = false)
        : verb(std::move(verb))
        , path(std::move(path))
        , body(std::move(body))
        , sid(std::move(sid))
        , headers(std::move(headers))
        , followRedirects(follow)
    { }
    QByteArray verb;
    QString path;
    QByteArray body;
    QByteArray sid;
    Headers headers;
    bool followRedirects = false;
    int transferTimeoutMs = 0;
    QHttpMultiPart *multipart = nullptr; // taken over
};

class Client {
public:
    explicit Client(const StandInPihole &pihole)
        : base(QStringLiteral("http://127.0.0.1:%1").arg(pihole.port()))
    { }

    Reply run(Call call)
    {
        QNetworkRequest request(QUrl(base + call.path));
        request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             call.followRedirects ? QNetworkRequest::NoLessSafeRedirectPolicy
                                                  : QNetworkRequest::ManualRedirectPolicy);
        if (call.transferTimeoutMs)
            request.setTransferTimeout(call.transferTimeoutMs);
        if (!call.sid.isEmpty())
            request.setRawHeader("X-FTL-SID", call.sid);
        if (!call.body.isEmpty())
            request.setHeader(QNetworkRequest::ContentTypeHeader,
                              QByteArrayLiteral("application/json"));
        for (const auto &[name, value] : call.headers)
            request.setRawHeader(name, value);
        QNetworkReply *reply = call.multipart
            ? nam.sendCustomRequest(request, call.verb, call.multipart)
            : nam.sendCustomRequest(request, call.verb, call.body);
        if (call.multipart)
            call.multipart->setParent(reply);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        if (!reply->isFinished())
            loop.exec();
        Reply r;
        r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        r.error = reply->error();
        r.body = reply->readAll();
        r.headers = reply->rawHeaderPairs();
        r.url = reply->url();
        reply->deleteLater();
        return r;
    }

    Reply get(const QString &path, const QByteArray &sid = {})
    {
        return run({"GET", path, {}, sid});
    }
    Reply post(const QString &path, const QByteArray &body, const QByteArray &sid = {})
    {
        return run({"POST", path, body, sid});
    }

    QByteArray login(const QString &password = kPassword)
    {
        const Reply r = post(QStringLiteral("/api/auth"),
                             QJsonDocument(QJsonObject{{"password", password}}).toJson());
        return r.session().value(QLatin1String("sid")).toString().toUtf8();
    }

    QString base;
    QNetworkAccessManager nam;
};

// Every JSON answer is one compact line whose last member is "took".
void checkShape(const Reply &r)
{
    QVERIFY2(r.header("content-type") == "application/json; charset=utf-8",
             r.header("content-type").constData());
    static const QRegularExpression strings(QStringLiteral("\"(?:[^\"\\\\]|\\\\.)*\""));
    QVERIFY2(!QString::fromUtf8(r.body).remove(strings).contains(
                 QRegularExpression(QStringLiteral("\\s"))),
             "not compact");
    static const QRegularExpression took(QStringLiteral(",\"took\":[0-9.e+-]+\\}$"));
    QVERIFY2(took.match(QString::fromUtf8(r.body)).hasMatch(), "no trailing took");
}

QHttpMultiPart *upload(const QByteArray &data, const QByteArray &filename,
                       const QByteArray &field = "file")
{
    auto *multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart part;
    QByteArray disposition = "form-data; name=\"" + field + "\"";
    if (!filename.isNull())
        disposition += "; filename=\"" + filename + "\"";
    part.setHeader(QNetworkRequest::ContentDispositionHeader, disposition);
    part.setHeader(QNetworkRequest::ContentTypeHeader, "application/zip");
    part.setBody(data);
    multi->append(part);
    return multi;
}

// The stand-in's defaults, with the admin password and the test's clock.
StandInPihole::Options withClock(std::shared_ptr<StandInClock> clock,
                                 const QString &password = kPassword)
{
    StandInPihole::Options options;
    options.password = password;
    options.clock = std::move(clock);
    return options;
}

QJsonArray queryLog(Client &client, const QByteArray &sid)
{
    return client.get(QStringLiteral("/api/queries?length=-1"), sid)
        .json()
        .value(QLatin1String("queries"))
        .toArray();
}

QString syslogStamp(const QDateTime &t)
{
    // dnsmasq pads the day with a blank, as syslog does.
    const QLocale c = QLocale::c();
    return c.toString(t, QStringLiteral("MMM")) + QLatin1Char(' ') +
        QString::number(t.date().day()).rightJustified(2, QLatin1Char(' ')) + QLatin1Char(' ') +
        c.toString(t, QStringLiteral("HH:mm:ss"));
}

} // namespace

class TestStandIn : public QObject {
    Q_OBJECT

private slots:
    void login_data();
    void login();
    void noPasswordConfigured();
    void sessions();
    void slidingExpiry();
    void seats();
    void rateLimit_data();
    void rateLimit();
    void blockingTimer();
    void pauseOfAnyLength_data();
    void pauseOfAnyLength();
    void blockingBodies();
    void summaryAndQueries();
    void queryLogLag_data();
    void queryLogLag();
    void queryLength_data();
    void queryLength();
    void teleporterRoundTrip();
    void teleporterImport();
    void teleporterImportRefusesBadToml();
    void restartKeepsOnlyTheBlockingState_data();
    void restartKeepsOnlyTheBlockingState();
    void releaseRoute();
    void teleporterRejects_data();
    void teleporterRejects();
    void adminRedirects();
    void unknownPaths();
    void faults();
    void closeRefuses();
    void manualClock();
    void dnsmasqLog();
    void realDnsmasq();
};

void TestStandIn::login_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message"); // the session message, or the error message

    QTest::newRow("right") << QByteArray(R"({"password":"correct-horse"})") << 200
                           << "password correct";
    QTest::newRow("wrong") << QByteArray(R"({"password":"wrong"})") << 401 << "password incorrect";
    QTest::newRow("empty") << QByteArray(R"({"password":""})") << 401 << "password incorrect";
    QTest::newRow("no member") << QByteArray(R"({"pass":"x"})") << 400
                               << "No password found in JSON payload";
    QTest::newRow("not a string") << QByteArray(R"({"password":5})") << 400
                                  << "Field password has to be of type 'string'";
    QTest::newRow("no body") << QByteArray() << 400 << "No request body data";
    QTest::newRow("not json") << QByteArray("password=x") << 400
                              << "Invalid request body data (no valid JSON), error at hint";
}

void TestStandIn::login()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, message);
    StandInPihole pihole({kPassword, {}});
    QVERIFY(pihole.listen());
    Client client(pihole);
    const Reply r = client.post(QStringLiteral("/api/auth"), body);
    QCOMPARE(r.status, status);
    checkShape(r);
    if (status == 400) {
        QCOMPARE(r.error_().value(QLatin1String("key")).toString(), QStringLiteral("bad_request"));
        QCOMPARE(r.error_().value(QLatin1String("message")).toString(), message);
        return;
    }
    const QJsonObject s = r.session();
    QCOMPARE(s.value(QLatin1String("message")).toString(), message);
    QCOMPARE(s.value(QLatin1String("totp")), QJsonValue(false));
    if (status == 200) {
        QCOMPARE(s.value(QLatin1String("valid")), QJsonValue(true));
        QCOMPARE(s.value(QLatin1String("validity")).toInt(), 1800);
        const QString sid = s.value(QLatin1String("sid")).toString();
        QVERIFY(sid.size() == 23 && sid.endsWith(QLatin1Char('=')));
        QCOMPARE(s.value(QLatin1String("csrf")).toString().size(), 23);
        QCOMPARE(pihole.sessionCount(), 1);
    } else {
        QCOMPARE(s.value(QLatin1String("valid")), QJsonValue(false));
        QVERIFY(s.value(QLatin1String("sid")).isNull());
        QCOMPARE(s.value(QLatin1String("validity")).toInt(), -1);
        QVERIFY(!s.contains(QLatin1String("csrf")));
        QCOMPARE(pihole.sessionCount(), 0);
    }
}

void TestStandIn::noPasswordConfigured()
{
    StandInPihole pihole;
    QVERIFY(pihole.listen());
    Client client(pihole);
    const Reply r = client.post(QStringLiteral("/api/auth"), R"({"password":""})");
    QCOMPARE(r.status, 200);
    QVERIFY(r.session().value(QLatin1String("sid")).isNull());
    QCOMPARE(r.session().value(QLatin1String("message")).toString(),
             QStringLiteral("no password set"));
    QCOMPARE(client.get(QStringLiteral("/api/stats/summary")).status, 200);
    QCOMPARE(client.get(QStringLiteral("/api/dns/blocking")).status, 200);
}

void TestStandIn::sessions()
{
    StandInPihole pihole({kPassword, {}});
    QVERIFY(pihole.listen());
    Client client(pihole);
    const QByteArray sid = client.login();
    QVERIFY(!sid.isEmpty());

    auto authMessage = [&](const Call &call) {
        const Reply r = client.run(call);
        return std::pair(r.status, r.session().value(QLatin1String("message")).toString());
    };
    QCOMPARE(authMessage({"GET", "/api/auth", {}, sid}),
             std::pair(200, QStringLiteral("correct password")));
    QCOMPARE(authMessage({"GET", "/api/auth"}), std::pair(401, QStringLiteral("no SID provided")));
    QCOMPARE(authMessage({"GET", "/api/auth", {}, "nosuchsession000000000="}),
             std::pair(401, QStringLiteral("session unknown")));

    // The other places FTL takes the SID from.
    QCOMPARE(client
                 .get(QStringLiteral("/api/stats/summary?sid=") +
                      QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(sid))))
                 .status,
             200);
    QCOMPARE(client.run({"GET", "/api/stats/summary", {}, {}, {{"sid", sid}}}).status, 200);
    QCOMPARE(client.run({"GET", "/api/stats/summary", {}, {}, {{"Cookie", "sid=" + sid}}}).status,
             401); // no CSRF token

    pihole.expireAllSessions();
    QCOMPARE(pihole.sessionCount(), 0);
    QCOMPARE(authMessage({"GET", "/api/auth", {}, sid}),
             std::pair(401, QStringLiteral("session expired")));
    for (const char *path :
         {"/api/stats/summary", "/api/dns/blocking", "/api/queries", "/api/teleporter"}) {
        const Reply r = client.get(QString::fromLatin1(path), sid);
        QCOMPARE(r.status, 401);
        checkShape(r);
        QVERIFY(r.body.startsWith(
            R"({"error":{"key":"unauthorized","message":"Unauthorized","hint":null},"took":)"));
    }

    const QByteArray second = client.login();
    QCOMPARE(client.run({"DELETE", "/api/auth", {}, second}).status, 204);
    QCOMPARE(pihole.sessionCount(), 0);
    QCOMPARE(client.get(QStringLiteral("/api/stats/summary"), second).status, 401);
}

void TestStandIn::slidingExpiry()
{
    const auto clock = std::make_shared<ManualClock>();
    StandInPihole pihole(withClock(clock));
    QVERIFY(pihole.listen());
    Client client(pihole);
    const QByteArray sid = client.login();
    // Each use pushes the expiry out to 30 minutes again, so the session outlives its first ones.
    for (int i = 0; i < 3; ++i) {
        clock->advance(1799s);
        QCOMPARE(client.get(QStringLiteral("/api/stats/summary"), sid).status, 200);
    }
    QCOMPARE(pihole.sessionCount(), 1);
    clock->advance(1800s);
    QCOMPARE(pihole.sessionCount(), 0);
    QCOMPARE(client.get(QStringLiteral("/api/stats/summary"), sid).status, 401);

    pihole.setSessionTimeout(2);
    const Reply shorter =
        client.post(QStringLiteral("/api/auth"), R"({"password":"correct-horse"})");
    QCOMPARE(shorter.session().value(QLatin1String("validity")).toInt(), 2);
    clock->advance(1999ms);
    QCOMPARE(pihole.sessionCount(), 1);
    clock->advance(1ms);
    QCOMPARE(pihole.sessionCount(), 0);
}

void TestStandIn::seats()
{
    StandInPihole pihole({kPassword, {}});
    pihole.setMaxSessions(2);
    QVERIFY(pihole.listen());
    Client client(pihole);
    const QByteArray first = client.login();
    QVERIFY(!first.isEmpty() && !client.login().isEmpty());
    const Reply full = client.post(QStringLiteral("/api/auth"), R"({"password":"correct-horse"})");
    QCOMPARE(full.status, 429);
    checkShape(full);
    QCOMPARE(full.error_().value(QLatin1String("key")).toString(),
             QStringLiteral("api_seats_exceeded"));
    QCOMPARE(full.error_().value(QLatin1String("hint")).toString(),
             QStringLiteral("increase webserver.api.max_sessions"));
    QCOMPARE(pihole.sessionCount(), 2);
    QCOMPARE(client.get(QStringLiteral("/api/stats/summary"), first).status, 200);

    pihole.expireAllSessions(); // expired slots are reused by the next login
    QVERIFY(!client.login().isEmpty());
    QCOMPARE(pihole.sessionCount(), 1);
}

void TestStandIn::rateLimit_data()
{
    QTest::addColumn<bool>("off");
    QTest::newRow("on by default") << false;
    QTest::newRow("turned off") << true;
}

void TestStandIn::rateLimit()
{
    QFETCH(bool, off);
    const auto clock = std::make_shared<ManualClock>();
    clock->setAutoAdvance(true);
    StandInPihole::Options options = withClock(clock);
    if (off)
        options.rateLimit = false;
    StandInPihole pihole(options);
    QVERIFY(pihole.listen());
    Client client(pihole);
    clock->advance(std::chrono::milliseconds(1000 - clock->nowMs() % 1000)); // a second begins
    QList<int> statuses;
    for (int i = 0; i < 3; ++i)
        statuses << client.post(QStringLiteral("/api/auth"), R"({"password":"wrong"})").status;
    const qint64 before = clock->nowMs();
    statuses << client.post(QStringLiteral("/api/auth"), R"({"password":"wrong"})").status;
    if (off) {
        QCOMPARE(statuses, (QList<int>{401, 401, 401, 401}));
        QVERIFY(!client.login().isEmpty());
        return;
    }
    QCOMPARE(statuses, (QList<int>{401, 401, 401, 429}));
    QCOMPARE(clock->nowMs() - before, 250); // refused after a quarter second
    // Still the same second: even the right password is refused.
    const Reply limited =
        client.post(QStringLiteral("/api/auth"), R"({"password":"correct-horse"})");
    QCOMPARE(limited.status, 429);
    checkShape(limited);
    QCOMPARE(limited.error_().value(QLatin1String("key")).toString(),
             QStringLiteral("rate_limiting"));
    clock->advance(std::chrono::milliseconds(1000 - clock->nowMs() % 1000));
    QVERIFY(!client.login().isEmpty());
}

void TestStandIn::blockingTimer()
{
    const auto clock = std::make_shared<ManualClock>();
    StandInPihole pihole(withClock(clock));
    QVERIFY(pihole.listen());
    Client client(pihole);
    const QByteArray sid = client.login();
    QVERIFY(pihole.blockingEnabled());

    const Reply paused =
        client.post(QStringLiteral("/api/dns/blocking"), R"({"blocking":false,"timer":0.5})", sid);
    QCOMPARE(paused.status, 200);
    checkShape(paused);
    QCOMPARE(paused.json().value(QLatin1String("blocking")).toString(), QStringLiteral("disabled"));
    QVERIFY(qAbs(paused.json().value(QLatin1String("timer")).toDouble() - 0.5) < 0.05);
    QVERIFY(!pihole.blockingEnabled());

    clock->advance(120ms); // counted down in tenths of a second
    QCOMPARE(client.get(QStringLiteral("/api/dns/blocking"), sid)
                 .json()
                 .value(QLatin1String("timer"))
                 .toDouble(),
             0.4);
    QCOMPARE(pihole.blockingTimerSeconds().value_or(-1), 0.4);

    clock->advance(379ms);
    QVERIFY(!pihole.blockingEnabled());
    clock->advance(1ms);
    QVERIFY(pihole.blockingEnabled());
    QVERIFY(!pihole.blockingTimerSeconds());
    const QJsonObject after = client.get(QStringLiteral("/api/dns/blocking"), sid).json();
    QCOMPARE(after.value(QLatin1String("blocking")).toString(), QStringLiteral("enabled"));
    QVERIFY(after.value(QLatin1String("timer")).isNull());

    // A permanent change during a pause cancels the timer.
    client.post(QStringLiteral("/api/dns/blocking"), R"({"blocking":false,"timer":0.2})", sid);
    const Reply permanent =
        client.post(QStringLiteral("/api/dns/blocking"), R"({"blocking":false,"timer":null})", sid);
    QVERIFY(permanent.json().value(QLatin1String("timer")).isNull());
    clock->advance(400ms);
    QVERIFY(!pihole.blockingEnabled());
}

void TestStandIn::pauseOfAnyLength_data()
{
    QTest::addColumn<QByteArray>("timer"); // as posted
    QTest::addColumn<qint64>("endsAfterMs"); // 0: never
    QTest::newRow("a tenth of a second") << QByteArray("0.1") << qint64(100);
    QTest::newRow("beyond a 32-bit count of ms") << QByteArray("2592000") << qint64(2592000000);
    QTest::newRow("beyond a 64-bit count of ms") << QByteArray("1e300") << qint64(0);
}

void TestStandIn::pauseOfAnyLength()
{
    QFETCH(QByteArray, timer);
    QFETCH(qint64, endsAfterMs);
    const auto clock = std::make_shared<ManualClock>();
    StandInPihole pihole(withClock(clock));
    QVERIFY(pihole.listen());
    Client client(pihole);
    const QByteArray sid = client.login();
    QCOMPARE(client
                 .post(QStringLiteral("/api/dns/blocking"),
                       R"({"blocking":false,"timer":)" + timer + '}', sid)
                 .status,
             200);
    const qint64 span = endsAfterMs ? endsAfterMs : qint64(1000) * 86400 * 365 * 1000;
    clock->advance(std::chrono::milliseconds(span - 1));
    QVERIFY(!pihole.blockingEnabled());
    QVERIFY(pihole.blockingTimerSeconds());
    clock->advance(1ms);
    QCOMPARE(pihole.blockingEnabled(), endsAfterMs != 0);
    QCOMPARE(client.get(QStringLiteral("/api/dns/blocking"), client.login())
                 .json()
                 .value(QLatin1String("blocking"))
                 .toString(),
             endsAfterMs ? QStringLiteral("enabled") : QStringLiteral("disabled"));
}

void TestStandIn::blockingBodies()
{
    StandInPihole pihole({kPassword, {}});
    QVERIFY(pihole.listen());
    Client client(pihole);
    const QByteArray sid = client.login();

    QVERIFY(client.get(QStringLiteral("/api/dns/blocking"), sid)
                .body.startsWith(R"({"blocking":"enabled","timer":null,"took":)"));
    QVERIFY(
        client.post(QStringLiteral("/api/dns/blocking"), R"({"blocking":false,"timer":300})", sid)
            .body.startsWith(R"({"blocking":"disabled","timer":300,"took":)"));
    const Reply notBool =
        client.post(QStringLiteral("/api/dns/blocking"), R"({"blocking":"false"})", sid);
    QCOMPARE(notBool.status, 400);
    QCOMPARE(notBool.error_().value(QLatin1String("key")).toString(), QStringLiteral("body_error"));
    QCOMPARE(notBool.error_().value(QLatin1String("message")).toString(),
             QStringLiteral("No \"blocking\" boolean in body data"));

    pihole.setDnsFailure(true);
    QCOMPARE(client.get(QStringLiteral("/api/dns/blocking"), sid)
                 .json()
                 .value(QLatin1String("blocking"))
                 .toString(),
             QStringLiteral("failure"));
    const Reply failed =
        client.post(QStringLiteral("/api/dns/blocking"), R"({"blocking":true})", sid);
    QCOMPARE(failed.status, 500);
    QCOMPARE(failed.error_().value(QLatin1String("key")).toString(), QStringLiteral("dns_failure"));
}

void TestStandIn::summaryAndQueries()
{
    const auto clock = std::make_shared<ManualClock>();
    StandInPihole pihole(withClock(clock));
    QVERIFY(pihole.listen());
    Client client(pihole);
    const QByteArray sid = client.login();

    pihole.setSummary(4, 1);
    Reply r = client.get(QStringLiteral("/api/stats/summary"), sid);
    checkShape(r);
    QVERIFY(r.body.startsWith(
        R"({"queries":{"total":4,"blocked":1,"percent_blocked":25,"unique_domains":)"));

    pihole.addQuery(QStringLiteral("Example.COM"));
    pihole.addQuery(QStringLiteral("doubleclick.net"), QStringLiteral("GRAVITY"));
    pihole.addQuery(QStringLiteral("pi.hole"), QStringLiteral("CACHE"));
    r = client.get(QStringLiteral("/api/stats/summary"), sid);
    // Single precision, written with 17 digits, as FTL does.
    QVERIFY2(
        r.body.startsWith(
            R"({"queries":{"total":3,"blocked":1,"percent_blocked":33.333332061767578,"unique_domains":3,"forwarded":1,"cached":1,)"),
        r.body.constData());
    const QJsonObject json = r.json();
    QCOMPARE(
        json[QLatin1String("queries")][QLatin1String("status")][QLatin1String("GRAVITY")].toInt(),
        1);
    QCOMPARE(json[QLatin1String("queries")][QLatin1String("types")][QLatin1String("A")].toInt(), 3);
    QCOMPARE(json[QLatin1String("clients")][QLatin1String("total")].toInt(), 1);
    QVERIFY(json[QLatin1String("gravity")].toObject().contains(QLatin1String("last_update")));

    clock->advance(2s); // the query log lags
    r = client.get(QStringLiteral("/api/queries?length=2"), sid);
    checkShape(r);
    QVERIFY(r.body.startsWith(R"({"queries":[{"id":3,"time":)"));
    const QJsonArray list = r.json().value(QLatin1String("queries")).toArray();
    QCOMPARE(list.size(), 2);
    QCOMPARE(list[0][QLatin1String("domain")].toString(), QStringLiteral("pi.hole"));
    QCOMPARE(list[1][QLatin1String("domain")].toString(), QStringLiteral("doubleclick.net"));
    QCOMPARE(list[1][QLatin1String("status")].toString(), QStringLiteral("GRAVITY"));
    QCOMPARE(r.json().value(QLatin1String("recordsTotal")).toInt(), 3);
    const QStringList members = {"id",       "time",  "type",   "status",  "dnssec", "domain",
                                 "upstream", "reply", "client", "list_id", "ede",    "cname"};
    QCOMPARE(list[0].toObject().keys().size(), members.size());
    for (const QString &member : members)
        QVERIFY2(list[0].toObject().contains(member), qPrintable(member));
    const Reply all = client.get(QStringLiteral("/api/queries?length=-1"), sid);
    QCOMPARE(all.json()
                 .value(QLatin1String("queries"))
                 .toArray()
                 .last()[QLatin1String("domain")]
                 .toString(),
             QStringLiteral("example.com"));
}

void TestStandIn::queryLogLag_data()
{
    QTest::addColumn<bool>("fromDnsmasq");
    QTest::newRow("own list") << false;
    QTest::newRow("dnsmasq log, stamped in whole seconds") << true;
}

// A new query is counted at once but shows in the query log only one to two seconds later, never
// before an older one; dnsmasq's queries count from the end of the second they are stamped with.
void TestStandIn::queryLogLag()
{
    QFETCH(bool, fromDnsmasq);
    // 900 ms into a second: a query stamped with it may have been made just now.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 start = now - now % 1000 + 900;
    const auto clock = std::make_shared<ManualClock>(start);
    StandInPihole::Options options = withClock(clock);
    QTemporaryDir dir;
    if (fromDnsmasq) {
        options.dnsmasqLogPath = dir.filePath(QStringLiteral("dnsmasq.log"));
        QFile file(options.dnsmasqLogPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        const QString stamp = syslogStamp(QDateTime::fromMSecsSinceEpoch(start));
        for (int i = 0; i < 8; ++i)
            file.write(
                (stamp + QStringLiteral(" dnsmasq[7]: query[A] q%1.test from 127.0.0.1\n").arg(i))
                    .toUtf8());
    }
    StandInPihole pihole(options);
    QVERIFY(pihole.listen());
    Client client(pihole);
    const QByteArray sid = client.login();
    for (int i = 0; i < 8 && !fromDnsmasq; ++i)
        pihole.addQuery(QStringLiteral("q%1.test").arg(i));
    QCOMPARE(client.get(QStringLiteral("/api/stats/summary"), sid)
                 .json()[QLatin1String("queries")][QLatin1String("total")]
                 .toInt(),
             8);

    const qint64 first = fromDnsmasq ? 1099 : 1000;
    QList<qint64> times = {first - 1, first};
    for (qint64 ms = 0; ms <= 3100; ms += 50)
        times << ms;
    std::sort(times.begin(), times.end());
    qsizetype seen = 0;
    for (const qint64 ms : std::as_const(times)) {
        clock->advance(std::chrono::milliseconds(start + ms - clock->nowMs()));
        QStringList shown;
        for (const QJsonValue &q : queryLog(client, sid))
            shown.prepend(q[QLatin1String("domain")].toString());
        for (int i = 0; i < shown.size(); ++i)
            QCOMPARE(shown[i], QStringLiteral("q%1.test").arg(i)); // the oldest ones
        QVERIFY(shown.size() >= seen);
        QVERIFY2(shown.isEmpty() == (ms < first), qPrintable(QString::number(ms)));
        if (ms >= first + 1000)
            QCOMPARE(shown.size(), 8);
        seen = shown.size();
    }
}

void TestStandIn::queryLength_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("count");
    QTest::newRow("default") << QString() << 100;
    QTest::newRow("300") << QStringLiteral("?length=300") << 150;
    QTest::newRow("zero") << QStringLiteral("?length=0") << 0;
    QTest::newRow("negative") << QStringLiteral("?length=-1") << 150;
    QTest::newRow("not a number") << QStringLiteral("?length=ten") << 100;
    QTest::newRow("start") << QStringLiteral("?length=10&start=145") << 5;
}

void TestStandIn::queryLength()
{
    QFETCH(QString, query);
    QFETCH(int, count);
    const auto clock = std::make_shared<ManualClock>();
    StandInPihole pihole(withClock(clock, {}));
    for (int i = 0; i < 150; ++i)
        pihole.addQuery(QStringLiteral("host%1.example").arg(i));
    clock->advance(2s);
    QVERIFY(pihole.listen());
    Client client(pihole);
    QCOMPARE(client.get(QStringLiteral("/api/queries") + query)
                 .json()
                 .value(QLatin1String("queries"))
                 .toArray()
                 .size(),
             count);
}

void TestStandIn::teleporterRoundTrip()
{
    StandInPihole pihole({kPassword, {}});
    QVERIFY(pihole.listen());
    Client client(pihole);
    const QByteArray sid = client.login();
    const Reply backup = client.get(QStringLiteral("/api/teleporter"), sid);
    QCOMPARE(backup.status, 200);
    QCOMPARE(backup.header("content-type"), QByteArray("application/zip"));
    QVERIFY(QRegularExpression(QStringLiteral("^attachment; "
                                              "filename=\"pi-hole_[^_\"]+_teleporter_\\d{4}-\\d\\d-"
                                              "\\d\\d_\\d\\d-\\d\\d-\\d\\d_[A-Z]+\\.zip\"$"))
                .match(QString::fromLatin1(backup.header("content-disposition")))
                .hasMatch());
    QVERIFY(backup.body.startsWith("PK\x03\x04"));
    QString why;
    QCOMPARE(standin::zipEntryNames(backup.body, &why),
             (QStringList{"etc/pihole/pihole.toml", "etc/hosts"}));

    Call restore{"POST", "/api/teleporter", {}, sid};
    restore.multipart = upload(backup.body, "pi-hole_backup.zip");
    const Reply answer = client.run(restore);
    QCOMPARE(answer.status, 200);
    checkShape(answer);
    QVERIFY(answer.body.startsWith(R"({"files":["etc/pihole/pihole.toml","etc/hosts"],"took":)"));
    QCOMPARE(pihole.lastImportedFiles().size(), 2);

    // An independent reader checks the CRCs and the layout.
    const QString unzip = QStandardPaths::findExecutable(QStringLiteral("unzip"));
    if (unzip.isEmpty())
        QFAIL("no unzip (Debian package unzip): the backup cannot be checked by an independent "
              "reader");
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("backup.zip")));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(backup.body) == backup.body.size());
    file.close();
    QProcess process;
    process.start(unzip, {QStringLiteral("-tq"), file.fileName()});
    QVERIFY(process.waitForFinished());
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
}

// An import really replaces the blocking state with the archive's, then the API is gone for the
// restart gap and comes back without the sessions; a pause is not part of an archive.
void TestStandIn::teleporterImport()
{
    const auto clock = std::make_shared<ManualClock>();
    StandInPihole pihole(withClock(clock));
    QVERIFY(pihole.listen());
    const quint16 port = pihole.port();
    Client client(pihole);
    QByteArray sid = client.login();
    client.post(QStringLiteral("/api/dns/blocking"), R"({"blocking":false,"timer":60})", sid);
    const QByteArray paused = client.get(QStringLiteral("/api/teleporter"), sid).body;
    clock->advance(61s);
    QVERIFY(pihole.blockingEnabled());

    Call restore{"POST", "/api/teleporter", {}, sid};
    restore.multipart = upload(paused, "backup.zip");
    const Reply answer = client.run(restore);
    QCOMPARE(answer.status, 200);
    QVERIFY(!pihole.blockingEnabled());
    QVERIFY(pihole.restarting());
    QCOMPARE(pihole.port(), port);
    QCOMPARE(client.get(QStringLiteral("/api/dns/blocking"), sid).error,
             QNetworkReply::ConnectionRefusedError);
    clock->advance(2999ms);
    QCOMPARE(client.get(QStringLiteral("/admin")).error, QNetworkReply::ConnectionRefusedError);
    clock->advance(1ms);
    QVERIFY(!pihole.restarting());
    QCOMPARE(pihole.sessionCount(), 0);
    QCOMPARE(client.get(QStringLiteral("/api/dns/blocking"), sid).status, 401);
    clock->advance(3600s);
    sid = client.login();
    const QJsonObject state = client.get(QStringLiteral("/api/dns/blocking"), sid).json();
    QCOMPARE(state.value(QLatin1String("blocking")).toString(), QStringLiteral("disabled"));
    QVERIFY(state.value(QLatin1String("timer")).isNull());

    // And back: an archive made while blocking is on turns it on again.
    pihole.setBlocking(true);
    const QByteArray on = client.get(QStringLiteral("/api/teleporter"), sid).body;
    pihole.setBlocking(false);
    restore = Call{"POST", "/api/teleporter", {}, sid};
    restore.multipart = upload(on, "backup.zip");
    QCOMPARE(client.run(restore).status, 200);
    QVERIFY(pihole.blockingEnabled());
}

void TestStandIn::teleporterImportRefusesBadToml()
{
    StandInPihole pihole({kPassword, {}});
    QVERIFY(pihole.listen());
    Client client(pihole);
    const QByteArray sid = client.login();
    pihole.setBlocking(false);
    Call restore{"POST", "/api/teleporter", {}, sid};
    restore.multipart =
        upload(standin::buildZip({{QStringLiteral("etc/pihole/pihole.toml"),
                                   "[dns]\n  [dns.blocking]\n    active = maybe ### CHANGED\n"}}),
               "backup.zip");
    const Reply r = client.run(restore);
    QCOMPARE(r.status, 400);
    QCOMPARE(r.error_().value(QLatin1String("hint")).toString(),
             QStringLiteral("File etc/pihole/pihole.toml in ZIP archive is not a valid TOML file"));
    QVERIFY(!pihole.restarting());
    QVERIFY(!pihole.blockingEnabled());
    QCOMPARE(client.get(QStringLiteral("/api/dns/blocking"), sid).status, 200);
}

void TestStandIn::restartKeepsOnlyTheBlockingState_data()
{
    QTest::addColumn<int>("restartAfterSeconds"); // of a 60-second pause
    QTest::addColumn<bool>("enabled");
    QTest::newRow("during the pause: off for good") << 30 << false;
    QTest::newRow("after the pause: on") << 61 << true;
}

void TestStandIn::restartKeepsOnlyTheBlockingState()
{
    QFETCH(int, restartAfterSeconds);
    QFETCH(bool, enabled);
    const auto clock = std::make_shared<ManualClock>();
    StandInPihole pihole(withClock(clock));
    QVERIFY(pihole.listen());
    pihole.setBlocking(false, 60);
    clock->advance(std::chrono::seconds(restartAfterSeconds));
    pihole.restart();
    clock->advance(1h);
    QVERIFY(!pihole.restarting());
    QCOMPARE(pihole.blockingEnabled(), enabled);
    QVERIFY(!pihole.blockingTimerSeconds());
}

// The release service's route, as GitHub's API answers it.
void TestStandIn::releaseRoute()
{
    StandInPihole github;
    QVERIFY(github.listen());
    Client client(github);
    const QString path = QStringLiteral("/repos/pi-hole/docker-pi-hole/releases/latest");
    github.setReleaseTag(QStringLiteral("2026.10.2"));
    Reply r = client.get(path);
    QCOMPARE(r.status, 200);
    QCOMPARE(r.header("content-type"), QByteArray("application/json; charset=utf-8"));
    QCOMPARE(r.json().value(QLatin1String("tag_name")).toString(), QStringLiteral("2026.10.2"));
    github.setReleaseTag({});
    r = client.get(path);
    QCOMPARE(r.status, 404);
    QCOMPARE(r.json().value(QLatin1String("message")).toString(), QStringLiteral("Not Found"));
    QCOMPARE(client.post(path, "{}").status, 404);
}

void TestStandIn::teleporterRejects_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("filename");
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QString>("message");

    const QByteArray zip =
        standin::buildZip({{QStringLiteral("etc/hosts"), "127.0.0.1 localhost\n"}});
    const QString invalid = QStringLiteral("Invalid file");
    QTest::newRow("text named .zip")
        << QByteArray("this is certainly not a zip archive, only plain text") << QByteArray("a.zip")
        << QByteArray("file") << invalid;
    QTest::newRow("upper-case .ZIP") << zip << QByteArray("a.ZIP") << QByteArray("file") << invalid;
    QTest::newRow("under 40 bytes")
        << QByteArray("PK\x03\x04short", 9) << QByteArray("a.zip") << QByteArray("file") << invalid;
    QTest::newRow("empty") << QByteArray() << QByteArray("a.zip") << QByteArray("file")
                           << QStringLiteral("No ZIP archive received");
    QTest::newRow("other field") << zip << QByteArray("a.zip") << QByteArray("upload")
                                 << QStringLiteral("No ZIP archive received");
    QTest::newRow("no filename") << zip << QByteArray() << QByteArray("file")
                                 << QStringLiteral("No ZIP archive received");
    QTest::newRow("broken zip") << QByteArray("PK\x03\x04").append(60, 'x') << QByteArray("a.zip")
                                << QByteArray("file") << QStringLiteral("Invalid request");
}

void TestStandIn::teleporterRejects()
{
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, filename);
    QFETCH(QByteArray, field);
    QFETCH(QString, message);
    StandInPihole pihole;
    QVERIFY(pihole.listen());
    Client client(pihole);
    Call call{"POST", "/api/teleporter"};
    call.multipart = upload(data, filename, field);
    const Reply r = client.run(call);
    QCOMPARE(r.status, 400);
    checkShape(r);
    QCOMPARE(r.error_().value(QLatin1String("key")).toString(), QStringLiteral("bad_request"));
    QCOMPARE(r.error_().value(QLatin1String("message")).toString(), message);
    if (message == QLatin1String("Invalid file"))
        QCOMPARE(r.error_().value(QLatin1String("hint")).toString(),
                 QStringLiteral(
                     "The uploaded file does not appear to be a valid Pi-hole Teleporter archive"));
    QVERIFY(pihole.lastImportedFiles().isEmpty());

    const Reply notMultipart = client.post(QStringLiteral("/api/teleporter"), R"({"file":"x"})");
    QCOMPARE(notMultipart.error_().value(QLatin1String("message")).toString(),
             QStringLiteral("Invalid form request"));
}

void TestStandIn::adminRedirects()
{
    StandInPihole pihole({kPassword, {}});
    QVERIFY(pihole.listen());
    Client client(pihole);
    Reply r = client.get(QStringLiteral("/admin"));
    QCOMPARE(r.status, 308);
    QCOMPARE(r.header("location"), QByteArray("/admin/"));
    QVERIFY(r.body.isEmpty());
    r = client.get(QStringLiteral("/admin/"));
    QCOMPARE(r.status, 302);
    QCOMPARE(r.header("location"), QByteArray("/admin/login"));
    r = client.get(QStringLiteral("/admin/login"));
    QCOMPARE(r.status, 200);
    QVERIFY(r.header("content-type").startsWith("text/html"));

    const QByteArray sid = client.login();
    QCOMPARE(client.run({"GET", "/admin/", {}, {}, {{"Cookie", "sid=" + sid}}}).status,
             200); // the page takes the cookie
    QCOMPARE(client.run({"GET", "/admin/login", {}, sid}).status, 302);

    r = client.run({"GET", "/admin", {}, {}, {}, true});
    QCOMPARE(r.status, 200);
    QCOMPARE(r.url.path(), QStringLiteral("/admin/login"));

    pihole.setPassword({});
    QCOMPARE(client.get(QStringLiteral("/admin/")).status, 200);
}

void TestStandIn::unknownPaths()
{
    StandInPihole pihole({kPassword, {}});
    QVERIFY(pihole.listen());
    Client client(pihole);
    for (const auto &[verb, path] : {std::pair<QByteArray, QString>("GET", "/api/nothing"),
                                     {"PUT", "/api/dns/blocking"},
                                     {"POST", "/api/queries"}}) {
        const Reply r = client.run({verb, path});
        QCOMPARE(r.status, 404);
        checkShape(r);
        QVERIFY(r.body.startsWith(R"({"error":{"key":"not_found","message":"Not found","hint":")" +
                                  path.toUtf8() + R"("},"took":)"));
    }
}

void TestStandIn::faults()
{
    const auto clock = std::make_shared<ManualClock>();
    StandInPihole pihole(withClock(clock, {}));
    QVERIFY(pihole.listen());
    Client client(pihole);

    StandInPihole::Fault status;
    status.status = 503;
    status.body = "busy";
    pihole.inject(QStringLiteral("/api/stats"), status);
    Reply r = client.get(QStringLiteral("/api/stats/summary"));
    QCOMPARE(r.status, 503);
    QCOMPARE(r.body, QByteArray("busy"));
    QCOMPARE(client.get(QStringLiteral("/api/stats/summary")).status, 200); // only the next one

    StandInPihole::Fault malformed;
    malformed.malformed = true;
    malformed.method = QStringLiteral("POST");
    pihole.inject(QStringLiteral("/api/dns/blocking"), malformed);
    QCOMPARE(client.get(QStringLiteral("/api/dns/blocking"))
                 .json()
                 .value(QLatin1String("blocking"))
                 .toString(),
             QStringLiteral("enabled"));
    r = client.post(QStringLiteral("/api/dns/blocking"), R"({"blocking":false})");
    QCOMPARE(r.status, 200);
    QJsonParseError parseError;
    QJsonDocument::fromJson(r.body, &parseError);
    QVERIFY(parseError.error != QJsonParseError::NoError);

    // QNetworkAccessManager repeats a request once by itself when the connection closes before
    // any answer: one drop goes unnoticed, two make the failure.
    StandInPihole::Fault drop;
    drop.drop = true;
    pihole.inject(QStringLiteral("/api/queries"), drop);
    QCOMPARE(client.get(QStringLiteral("/api/queries")).status, 200);
    drop.count = 2;
    pihole.inject(QStringLiteral("/api/queries"), drop);
    r = client.get(QStringLiteral("/api/queries"));
    QCOMPARE(r.status, 0);
    QCOMPARE(r.error, QNetworkReply::RemoteHostClosedError);
    QCOMPARE(client.get(QStringLiteral("/api/queries")).status, 200);

    StandInPihole::Fault slow;
    slow.delayMs = 600;
    pihole.inject(QStringLiteral("/api/auth"), slow);
    Call impatient{"GET", "/api/auth"};
    impatient.transferTimeoutMs = 150;
    r = client.run(impatient);
    QCOMPARE(r.error, QNetworkReply::OperationCanceledError); // the transfer time-out
    clock->setAutoAdvance(true);
    pihole.inject(QStringLiteral("/api/auth"), slow);
    const qint64 before = clock->nowMs();
    QCOMPARE(client.get(QStringLiteral("/api/auth")).status, 200);
    QCOMPARE(clock->nowMs() - before, 600);

    QCOMPARE(pihole.requests().size(), 11); // both attempts of each drop are there
    QCOMPARE(pihole.requests().at(2).method, QStringLiteral("GET"));
    QCOMPARE(pihole.requests().at(3).body, QByteArray(R"({"blocking":false})"));
}

void TestStandIn::closeRefuses()
{
    StandInPihole pihole;
    QVERIFY(pihole.listen());
    Client client(pihole);
    QCOMPARE(client.get(QStringLiteral("/api/auth")).status, 200);
    pihole.close();
    QCOMPARE(client.get(QStringLiteral("/api/auth")).error, QNetworkReply::ConnectionRefusedError);
}

void TestStandIn::manualClock()
{
    ManualClock clock(1'000'000);
    QStringList ran;
    auto note = [&](const char *what) {
        return [&, what] { ran << QString::fromLatin1(what) + QString::number(clock.nowMs()); };
    };
    auto gone = std::make_unique<QObject>();
    clock.after(600ms, this, note("b@"));
    clock.after(200ms, this, note("a@"));
    clock.after(600ms, this, note("c@"));
    clock.after(300ms, gone.get(), note("never@"));
    gone.reset();
    clock.advance(599ms);
    QCOMPARE(ran, QStringList{"a@1000200"});
    clock.advance(1ms);
    QCOMPARE(ran, (QStringList{"a@1000200", "b@1000600", "c@1000600"}));
    QCOMPARE(clock.nowMs(), 1'000'600);
}

void TestStandIn::dnsmasqLog()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("dnsmasq.log"));
    const QString t = syslogStamp(QDateTime::currentDateTime().addSecs(-60));
    QStringList lines = {
        "started, version 2.90 cachesize 150",      "query[A] Example.com from 127.0.0.1",
        "config example.com is 93.184.215.14",      "query[A] doubleclick.net from 127.0.0.1",
        "config doubleclick.net is 0.0.0.0",        "query[A] pi.hole from 127.0.0.1",
        "/etc/hosts pi.hole is 10.0.0.7",           "query[A] mask.icloud.com from 127.0.0.1",
        "config mask.icloud.com is NXDOMAIN",       "query[A] nothere.example.com from 127.0.0.1",
        "config error is REFUSED (EDE: not ready)", "query[AAAA] cdn.test from 192.168.1.20",
        "forwarded cdn.test to 1.1.1.1#53",         "reply cdn.test is NXDOMAIN",
        "query[A] ads.test from 127.0.0.1",         "config ads.test is NXDOMAIN",
    };
    QByteArray text;
    for (const QString &line : lines)
        text += (t + QStringLiteral(" dnsmasq[123]: ") + line + QLatin1Char('\n')).toUtf8();
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(text) == text.size());
    file.close();

    StandInPihole pihole({kPassword, path});
    pihole.addQuery(QStringLiteral("ignored.test")); // the log wins over the own list
    QVERIFY(pihole.listen());
    Client client(pihole);
    const QByteArray sid = client.login();

    const QJsonArray list = client.get(QStringLiteral("/api/queries?length=-1"), sid)
                                .json()
                                .value(QLatin1String("queries"))
                                .toArray();
    QStringList seen;
    for (const QJsonValue &q : list)
        seen << q[QLatin1String("domain")].toString() + QLatin1Char(' ') +
                q[QLatin1String("status")].toString() + QLatin1Char(' ') +
                q[QLatin1String("reply")][QLatin1String("type")].toString();
    QCOMPARE(seen,
             (QStringList{"ads.test GRAVITY NXDOMAIN", "cdn.test FORWARDED NXDOMAIN",
                          "nothere.example.com UNKNOWN REFUSED",
                          "mask.icloud.com SPECIAL_DOMAIN NXDOMAIN", "pi.hole CACHE IP",
                          "doubleclick.net GRAVITY IP", "example.com CACHE IP"}));
    QCOMPARE(list[1][QLatin1String("upstream")].toString(), QStringLiteral("1.1.1.1#53"));
    QCOMPARE(list[1][QLatin1String("type")].toString(), QStringLiteral("AAAA"));
    QVERIFY(qAbs(list[0][QLatin1String("time")].toDouble() - QDateTime::currentSecsSinceEpoch() +
                 60) < 5);

    const QJsonObject queries = client.get(QStringLiteral("/api/stats/summary"), sid)
                                    .json()
                                    .value(QLatin1String("queries"))
                                    .toObject();
    QCOMPARE(queries.value(QLatin1String("total")).toInt(), 7);
    QCOMPARE(queries.value(QLatin1String("blocked")).toInt(), 3);
    QCOMPARE(queries.value(QLatin1String("forwarded")).toInt(), 1);
    QCOMPARE(queries.value(QLatin1String("cached")).toInt(), 2);

    // Re-read on every request: a new line shows up at once.
    QVERIFY(file.open(QIODevice::Append));
    file.write((t + QStringLiteral(" dnsmasq[123]: query[A] new.test from 127.0.0.1\n")).toUtf8());
    file.close();
    QCOMPARE(client.get(QStringLiteral("/api/stats/summary"), sid)
                 .json()[QLatin1String("queries")][QLatin1String("total")]
                 .toInt(),
             8);
}

void TestStandIn::realDnsmasq()
{
    const QString dnsmasq = QStandardPaths::findExecutable(QStringLiteral("dnsmasq"),
                                                           {"/usr/sbin", "/sbin", "/usr/bin"});
    const QString dig = QStandardPaths::findExecutable(QStringLiteral("dig"));
    if (dnsmasq.isEmpty() || dig.isEmpty())
        QSKIP("dnsmasq or dig not installed");
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("dnsmasq.log"));
    const passwd *user = getpwuid(getuid());
    auto logText = [&] {
        QFile file(log);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    // A UDP port free now may have its TCP twin taken by a test running beside us: then dnsmasq
    // exits at once, and another port is tried.
    QProcess server;
    server.setProcessChannelMode(QProcess::MergedChannels);
    QString port;
    for (int attempt = 0; attempt < 5; ++attempt) {
        QUdpSocket probe;
        QVERIFY(probe.bind(QHostAddress::LocalHost, 0));
        port = QString::number(probe.localPort());
        probe.close();
        server.start(
            dnsmasq,
            {"--keep-in-foreground", "--port=" + port, "--listen-address=127.0.0.1",
             "--bind-interfaces", "--no-resolv", "--no-hosts", "--log-queries",
             "--log-facility=" + log, "--pid-file=", "--address=/doubleclick.net/0.0.0.0",
             "--host-record=example.com,93.184.215.14",
             QStringLiteral("--user=") + QString::fromLocal8Bit(user ? user->pw_name : "root"),
             "--group="});
        QVERIFY(server.waitForStarted());
        // "started" is written once its sockets are open
        QTRY_VERIFY_WITH_TIMEOUT(
            logText().contains("started") || server.state() == QProcess::NotRunning, 20000);
        if (server.state() != QProcess::NotRunning)
            break;
        server.waitForFinished();
    }
    QVERIFY2(server.state() == QProcess::Running, server.readAll().constData());
    for (const char *name : {"example.com", "DoubleClick.net", "doubleclick.net"}) {
        QProcess query;
        query.start(dig,
                    {"+short", "+tries=1", "+time=2", "-p", port, "@127.0.0.1",
                     QString::fromLatin1(name), "A"});
        QVERIFY(query.waitForFinished());
    }
    server.terminate();
    QVERIFY(server.waitForFinished());

    // Late enough for the query log to show every query.
    StandInPihole::Options options =
        withClock(std::make_shared<ManualClock>(QDateTime::currentMSecsSinceEpoch() + 3000), {});
    options.dnsmasqLogPath = log;
    StandInPihole pihole(options);
    QVERIFY(pihole.listen());
    Client client(pihole);
    const QJsonObject queries = client.get(QStringLiteral("/api/stats/summary"))
                                    .json()
                                    .value(QLatin1String("queries"))
                                    .toObject();
    QCOMPARE(queries.value(QLatin1String("total")).toInt(), 3);
    QCOMPARE(queries.value(QLatin1String("blocked")).toInt(), 2);
    const QJsonArray list =
        client.get(QStringLiteral("/api/queries")).json().value(QLatin1String("queries")).toArray();
    QCOMPARE(list[1][QLatin1String("domain")].toString(), QStringLiteral("doubleclick.net"));
    QCOMPARE(list[1][QLatin1String("status")].toString(), QStringLiteral("GRAVITY"));
}

HARBORLY_TEST_MAIN(QCoreApplication, TestStandIn)
#include "test_standin.moc"
