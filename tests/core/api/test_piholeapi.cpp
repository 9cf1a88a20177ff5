#include "SecretGuard.h"
#include "StandInParts.h"
#include "StandInPihole.h"
#include "TaskWait.h"
#include "api/PiholeAPI.h"
#include "TestMain.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QtTest>

#include <memory>

using namespace std::chrono_literals;

namespace {

const QString password = QStringLiteral("Tr0ub4dor&3 \"quoted\"");
using Fault = StandInPihole::Fault;

StandInPihole::Options withPassword(std::shared_ptr<StandInClock> clock = nullptr)
{
    StandInPihole::Options options;
    options.password = password;
    options.clock = std::move(clock);
    return options;
}

// A stand-in Pi-hole with the admin password and a client pointed at it.
struct Rig {
    std::unique_ptr<StandInPihole> pihole;
    PiholeAPI api;
    explicit Rig(const QString &clientPassword = password,
                 std::shared_ptr<StandInClock> clock = nullptr)
        : pihole(std::make_unique<StandInPihole>(withPassword(std::move(clock))))
    {
        if (pihole->listen())
            api.configure(pihole->port(), clientPassword);
    }
    ~Rig() { SecretGuard::watchSessions(*pihole); }

    QList<StandInPihole::Request> log() const { return pihole->requests(); }
    // "METHOD path" of every request, in order.
    QStringList lines() const
    {
        QStringList list;
        for (const StandInPihole::Request &r : pihole->requests())
            list << r.method + QLatin1Char(' ') + r.path;
        return list;
    }
};

Fault answer(int status, QByteArray body = {})
{
    Fault f;
    f.status = status;
    f.body = std::move(body);
    return f;
}

QByteArray headerOf(const StandInPihole::Request &r, const QByteArray &name)
{
    for (const auto &[key, value] : r.headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

// Set in the environment of the child run that proves the secret guard.
const char guardProbe[] = "HARBORLY_SECRET_GUARD_PROBE";

// An archive the stand-in accepts.
QByteArray standinArchive()
{
    return standin::buildZip({{QStringLiteral("etc/hosts"), "127.0.0.1 localhost\n"}});
}

const QString unauthorizedBody = QStringLiteral(
    R"({"error":{"key":"unauthorized","message":"Unauthorized","hint":null},"took":0.0})");

} // namespace

class TestPiholeAPI : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        SecretGuard::install();
        SecretGuard::watch(password);
    }
    void cleanup() { QCOMPARE(SecretGuard::leaks(), 0); }

    void refusedPort()
    {
        // Bound but never listening, and not shared: it refuses, and no other program can take
        // the port meanwhile, as one could take a port closed again.
        QTcpSocket refusing;
        QVERIFY(refusing.bind(QHostAddress::LocalHost, 0, QAbstractSocket::DontShareAddress));
        PiholeAPI api;
        api.configure(refusing.localPort(), password);
        const PiholeResult<PiholeSummary> result = waitTask(api.summary());
        QVERIFY(!result);
        QCOMPARE(result.error(), PiholeAPIError::unreachable());
        QCOMPARE(result.error().description(),
                 QStringLiteral("Pi-hole did not answer on 127.0.0.1."));
        QVERIFY(!waitTask(api.webAnswers()));
    }

    // What a login answer leads to; "ok" rows then send the request itself.
    void login_data()
    {
        QTest::addColumn<QString>("clientPassword");
        QTest::addColumn<int>("status"); // 0: the stand-in's own answer
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("outcome"); // "ok", "ok without session" or an error sentence

        const QString refused = PiholeAPIError::unauthorized().description();
        const QString garbled = PiholeAPIError::badResponse().description();
        QTest::newRow("right password") << password << 0 << QByteArray() << "ok";
        QTest::newRow("wrong password, 401 valid false")
            << QStringLiteral("wrong") << 0 << QByteArray() << refused;
        QTest::newRow("403") << password << 403 << QByteArray(R"({"error":{"key":"forbidden"}})")
                             << refused;
        QTest::newRow("200 valid false")
            << password << 200
            << QByteArray(R"({"session":{"valid":false,"sid":null,"validity":-1}})") << refused;
        QTest::newRow("200 no session")
            << password << 200 << QByteArray(R"({"took":0.1})") << garbled;
        QTest::newRow("200 array")
            << password << 200 << QByteArray(R"([{"session":{"valid":true}}])") << garbled;
        QTest::newRow("200 not JSON") << password << 200 << QByteArray("<html>") << garbled;
        QTest::newRow("429 seats")
            << password << 429 << QByteArray(R"({"error":{"key":"api_seats_exceeded"}})")
            << PiholeAPIError::seatsExceeded().description();
        QTest::newRow("429 rate limit")
            << password << 429 << QByteArray(R"({"error":{"key":"rate_limiting"}})")
            << PiholeAPIError::rateLimited().description();
        QTest::newRow("429 other key")
            << password << 429 << QByteArray(R"({"error":{"key":"too_many_requests"}})")
            << "Pi-hole answered with HTTP 429.";
        QTest::newRow("sid with CR LF")
            << password << 200
            << QByteArray(
                   R"({"session":{"valid":true,"sid":"vFA+EP4MQ5JJvJg+3Q2Jnw=\r\nX-Injected: 1"}})")
            << garbled;
        QTest::newRow("sid with a blank")
            << password << 200
            << QByteArray(R"({"session":{"valid":true,"sid":"vFA+EP4MQ5J Jg+3Q2Jnw="}})")
            << garbled;
        QTest::newRow("200 valid, no sid")
            << password << 200
            << QByteArray(R"({"session":{"valid":true,"sid":null,"validity":-1}})")
            << "ok without session";
    }
    void login()
    {
        QFETCH(QString, clientPassword);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, outcome);

        Rig rig(clientPassword);
        QVERIFY(rig.pihole->port() != 0);
        if (status != 0)
            rig.pihole->inject(QStringLiteral("/api/auth"), answer(status, body));
        if (outcome == QLatin1String("ok without session"))
            rig.pihole->setPassword(QString()); // the request then goes through without a session

        const PiholeResult<PiholeBlocking> result = waitTask(rig.api.blocking());
        if (!outcome.startsWith(QLatin1String("ok"))) {
            QVERIFY(!result);
            QCOMPARE(result.error().description(), outcome);
            QCOMPARE(rig.lines(), QStringList{"POST /api/auth"});
            QVERIFY(!rig.api.hasSession());
            return;
        }
        QVERIFY(result);
        QCOMPARE(rig.lines(), (QStringList{"POST /api/auth", "GET /api/dns/blocking"}));
        const StandInPihole::Request auth = rig.log().at(0);
        // QVERIFY, not QCOMPARE: a failure must not print the password.
        QVERIFY(QJsonDocument::fromJson(auth.body).object() ==
                (QJsonObject{{"password", clientPassword}}));
        QCOMPARE(headerOf(auth, "content-type"), QByteArray("application/json"));
        QVERIFY(auth.sidHeader.isEmpty());
        const StandInPihole::Request call = rig.log().at(1);
        if (outcome == QLatin1String("ok")) {
            QVERIFY(rig.api.hasSession());
            QCOMPARE(call.sidHeader.size(), 23); // as issued: sent unmangled
        } else {
            QVERIFY(!rig.api.hasSession());
            QVERIFY(call.sidHeader.isEmpty());
        }
    }

    void sessionIsKeptAndSent()
    {
        Rig rig;
        QVERIFY(waitTask(rig.api.summary()));
        QVERIFY(waitTask(rig.api.blocking()));
        rig.api.configure(rig.pihole->port(), password); // nothing changed
        QVERIFY(waitTask(rig.api.summary()));
        QCOMPARE(rig.lines(),
                 (QStringList{"POST /api/auth", "GET /api/stats/summary", "GET /api/dns/blocking",
                              "GET /api/stats/summary"}));
        const QList<StandInPihole::Request> log = rig.log();
        QVERIFY(!log.at(1).sidHeader.isEmpty());
        QVERIFY(log.at(1).sidHeader == log.at(2).sidHeader &&
                log.at(2).sidHeader == log.at(3).sidHeader);
        // Each on a connection of its own: none goes out on one Pi-hole may have closed meanwhile.
        QSet<int> connections;
        for (const StandInPihole::Request &r : log)
            connections.insert(r.connection);
        QCOMPARE(connections.size(), log.size());
    }

    void configureChangeDropsSession()
    {
        Rig rig;
        QVERIFY(waitTask(rig.api.summary()));
        rig.api.configure(rig.pihole->port(), password + QLatin1Char('x'));
        QVERIFY(!rig.api.hasSession());
        rig.api.configure(rig.pihole->port(), password);
        QVERIFY(waitTask(rig.api.summary()));
        QCOMPARE(rig.lines().count(QStringLiteral("POST /api/auth")), 2);
        rig.api.configure(rig.pihole->port() == 65535 ? 65534 : rig.pihole->port() + 1, password);
        QVERIFY(!rig.api.hasSession());
    }

    void expiredSessionRetriesOnce()
    {
        Rig rig;
        QVERIFY(waitTask(rig.api.summary()));
        rig.pihole->clearRequests();
        rig.pihole->expireAllSessions();
        QVERIFY(waitTask(rig.api.summary()));
        QCOMPARE(
            rig.lines(),
            (QStringList{"GET /api/stats/summary", "POST /api/auth", "GET /api/stats/summary"}));
        const QList<StandInPihole::Request> log = rig.log();
        QVERIFY(log.at(0).sidHeader !=
                log.at(2).sidHeader); // the repetition carries the new session
    }

    void secondUnauthorizedGivesUp()
    {
        Rig rig;
        QVERIFY(waitTask(rig.api.summary()));
        rig.pihole->clearRequests();
        Fault twice = answer(401, unauthorizedBody.toUtf8());
        twice.count = 2;
        rig.pihole->inject(QStringLiteral("/api/stats/summary"), twice);
        const PiholeResult<PiholeSummary> result = waitTask(rig.api.summary());
        QVERIFY(!result);
        QCOMPARE(result.error(), PiholeAPIError::unauthorized());
        QCOMPARE(
            rig.lines(),
            (QStringList{"GET /api/stats/summary", "POST /api/auth", "GET /api/stats/summary"}));
    }

    void failures_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("malformed");
        QTest::addColumn<bool>("drop");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("500") << "/api/stats/summary" << 500 << false << false
                             << "Pi-hole answered with HTTP 500.";
        QTest::newRow("404") << "/api/stats/summary" << 404 << false << false
                             << "Pi-hole answered with HTTP 404.";
        QTest::newRow("403 on a call") << "/api/stats/summary" << 403 << false << false
                                       << "Pi-hole refused the admin password.";
        QTest::newRow("redirect is no success")
            << "/api/stats/summary" << 302 << false << false << "Pi-hole answered with HTTP 302.";
        QTest::newRow("malformed JSON") << "/api/stats/summary" << 0 << true << false
                                        << "Pi-hole sent an answer this app does not understand.";
        QTest::newRow("dropped") << "/api/stats/summary" << 0 << false << true
                                 << "Pi-hole did not answer on 127.0.0.1.";
        QTest::newRow("login dropped")
            << "/api/auth" << 0 << false << true << "Pi-hole did not answer on 127.0.0.1.";
        QTest::newRow("login 500")
            << "/api/auth" << 500 << false << false << "Pi-hole answered with HTTP 500.";
    }
    void failures()
    {
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(bool, malformed);
        QFETCH(bool, drop);
        QFETCH(QString, sentence);
        Rig rig;
        Fault f;
        if (status)
            f.status = status;
        f.malformed = malformed;
        f.drop = drop;
        f.count = 10;
        rig.pihole->inject(path, f);
        const PiholeResult<PiholeSummary> result = waitTask(rig.api.summary());
        QVERIFY(!result);
        QCOMPARE(result.error().description(), sentence);
        // No retry after anything but a 401, neither ours nor Qt's.
        const bool atLogin = path == QLatin1String("/api/auth");
        QCOMPARE(rig.lines().count(QStringLiteral("GET /api/stats/summary")), atLogin ? 0 : 1);
        QCOMPARE(rig.lines().count(QStringLiteral("POST /api/auth")), 1);
    }

    // Qt sends a request again by itself when its connection closes before an answer; a pause or
    // an upload must not reach Pi-hole twice, nor any other call.
    void singleDropIsNotRepeated_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("dropped"); // "METHOD path" of the request dropped once
        QTest::newRow("login") << "summary"
                               << "POST /api/auth";
        QTest::newRow("summary") << "summary"
                                 << "GET /api/stats/summary";
        QTest::newRow("pause") << "pause"
                               << "POST /api/dns/blocking";
        QTest::newRow("upload") << "upload"
                                << "POST /api/teleporter";
        QTest::newRow("admin page") << "webAnswers"
                                    << "GET /admin";
    }
    void singleDropIsNotRepeated()
    {
        QFETCH(QString, call);
        QFETCH(QString, dropped);
        Rig rig;
        Fault drop;
        drop.drop = true;
        drop.method = dropped.section(QLatin1Char(' '), 0, 0);
        rig.pihole->inject(dropped.section(QLatin1Char(' '), 1), drop);

        std::optional<PiholeAPIError> error;
        if (call == QLatin1String("webAnswers")) {
            QVERIFY(!waitTask(rig.api.webAnswers()));
        } else if (call == QLatin1String("summary")) {
            const PiholeResult<PiholeSummary> result = waitTask(rig.api.summary());
            QVERIFY(!result);
            error = result.error();
        } else {
            const PiholeDone result = call == QLatin1String("pause")
                ? waitTask(rig.api.setBlocking(false, 300))
                : waitTask(rig.api.teleporterUpload(standinArchive(), QStringLiteral("b.zip")));
            QVERIFY(!result);
            error = result.error();
        }
        if (error)
            QCOMPARE(*error, PiholeAPIError::unreachable());
        QCOMPARE(rig.lines().count(dropped), 1);
        QVERIFY(rig.pihole->blockingEnabled());
    }

    // A login that was already on its way when configure() changed the password keeps no
    // session: the call goes on without one, and the next login uses the new password.
    void loginOvertakenByConfigure()
    {
        Rig rig;
        const quint16 port = rig.pihole->port();
        connect(
            rig.pihole.get(), &StandInPihole::requested, this,
            [&] { rig.api.configure(port, QStringLiteral("changed meanwhile")); },
            Qt::SingleShotConnection);
        const PiholeResult<PiholeSummary> result = waitTask(rig.api.summary());
        QVERIFY(!result);
        QCOMPARE(result.error(), PiholeAPIError::unauthorized());
        QVERIFY(!rig.api.hasSession());
        // Its session is ended at once, and the call goes on without one.
        QCOMPARE(rig.lines(),
                 (QStringList{"POST /api/auth", "DELETE /api/auth", "GET /api/stats/summary",
                              "POST /api/auth"}));
        QCOMPARE(rig.log().at(1).sidHeader.size(), 23);
        QVERIFY(rig.log().at(2).sidHeader.isEmpty());
        QVERIFY(QJsonDocument::fromJson(rig.log().at(3).body).object() ==
                (QJsonObject{{"password", "changed meanwhile"}}));
        QCOMPARE(rig.pihole->sessionCount(), 0);
    }

    void logout_data()
    {
        QTest::addColumn<QString>("state"); // of the session and of Pi-hole before the logout
        QTest::addColumn<QString>("outcome"); // "ok" or the error's sentence
        QTest::newRow("logged in") << "logged in"
                                   << "ok";
        QTest::newRow("never logged in") << "no session"
                                         << "ok";
        QTest::newRow("session gone on Pi-hole") << "expired"
                                                 << "ok";
        QTest::newRow("Pi-hole stopped")
            << "stopped" << PiholeAPIError::unreachable().description();
        QTest::newRow("Pi-hole hangs") << "hangs" << PiholeAPIError::unreachable().description();
        QTest::newRow("error answer") << "500" << PiholeAPIError::http(500).description();
    }
    void logout()
    {
        QFETCH(QString, state);
        QFETCH(QString, outcome);
        Rig rig;
        PiholeAPI::Limits limits;
        limits.logout = 300ms;
        rig.api.setLimits(limits);
        if (state != QLatin1String("no session"))
            QVERIFY(waitTask(rig.api.summary()));
        const QByteArray sid = rig.log().isEmpty() ? QByteArray() : rig.log().last().sidHeader;
        if (state == QLatin1String("expired"))
            rig.pihole->expireAllSessions();
        if (state == QLatin1String("stopped"))
            rig.pihole->close();
        Fault fault;
        fault.method = QStringLiteral("DELETE");
        if (state == QLatin1String("hangs"))
            fault.delayMs = 60000;
        if (state == QLatin1String("500"))
            fault.status = 500;
        rig.pihole->inject(QStringLiteral("/api/auth"), fault);
        rig.pihole->clearRequests();

        QElapsedTimer clock;
        clock.start();
        const PiholeDone result = waitTask(rig.api.logout());
        QCOMPARE(result ? QStringLiteral("ok") : result.error().description(), outcome);
        QVERIFY(clock.elapsed() < 5000);
        QVERIFY(!rig.api.hasSession()); // dropped whatever the answer
        if (state == QLatin1String("no session") || state == QLatin1String("stopped")) {
            QVERIFY(rig.log().isEmpty());
            return;
        }
        QCOMPARE(rig.lines(), QStringList{"DELETE /api/auth"});
        QCOMPARE(rig.log().value(0).sidHeader, sid);
        if (state == QLatin1String("logged in"))
            QCOMPARE(rig.pihole->sessionCount(), 0);
        // The next call logs in afresh.
        rig.pihole->clearFaults();
        rig.pihole->clearRequests();
        QVERIFY(waitTask(rig.api.summary()));
        QCOMPARE(rig.lines(), (QStringList{"POST /api/auth", "GET /api/stats/summary"}));
    }

    // A new port or password ends the old session at the old port, before anything else goes out.
    void configureEndsTheOldSession_data()
    {
        QTest::addColumn<bool>("newPort");
        QTest::addColumn<bool>("newPassword");
        QTest::newRow("new password") << false << true;
        QTest::newRow("new port") << true << false;
        QTest::newRow("nothing new") << false << false;
    }
    void configureEndsTheOldSession()
    {
        QFETCH(bool, newPort);
        QFETCH(bool, newPassword);
        Rig rig;
        StandInPihole moved(withPassword());
        QVERIFY(moved.listen());
        QVERIFY(waitTask(rig.api.summary()));
        const QByteArray sid = rig.log().last().sidHeader;
        rig.pihole->clearRequests();
        rig.api.configure(newPort ? moved.port() : rig.pihole->port(),
                          newPassword ? password + QLatin1Char(' ') : password);
        const PiholeResult<PiholeSummary> next = waitTask(rig.api.summary());
        QCOMPARE(bool(next), !newPassword);
        if (!newPort && !newPassword) {
            QCOMPARE(rig.lines(), QStringList{"GET /api/stats/summary"});
            QCOMPARE(rig.pihole->sessionCount(), 1);
            return;
        }
        QCOMPARE(rig.lines().value(0), QStringLiteral("DELETE /api/auth"));
        QCOMPARE(rig.log().value(0).sidHeader, sid);
        QCOMPARE(rig.pihole->sessionCount(), 0);
        QCOMPARE(rig.lines().size(), newPort ? 1 : 2); // then the login, refused here
        QCOMPARE(moved.requests().size(), newPort ? 2 : 0);
        SecretGuard::watchSessions(moved);
    }

    // Sixteen seats, as in Pi-hole: more lifetimes of the client than that, each logging out at
    // its end, all get in and leave none behind.
    void lifetimesLeaveNoSessionBehind()
    {
        StandInPihole pihole(withPassword());
        QVERIFY(pihole.listen());
        for (int i = 0; i < 20; ++i) {
            PiholeAPI api;
            api.configure(pihole.port(), password);
            const PiholeResult<PiholeSummary> result = waitTask(api.summary());
            QVERIFY2(result, qPrintable(result ? QString() : result.error().description()));
            QVERIFY(waitTask(api.logout()));
        }
        QCOMPARE(pihole.sessionCount(), 0);
        QCOMPARE(pihole.requests().size(), 60);
        SecretGuard::watchSessions(pihole);
    }

    // The stand-in's own refusals, each with its sentence.
    void tooManyLogins_data()
    {
        QTest::addColumn<bool>("seats"); // else: wrong passwords beyond the rate limit
        QTest::newRow("full seat table") << true;
        QTest::newRow("rate limit") << false;
    }
    void tooManyLogins()
    {
        QFETCH(bool, seats);
        // Each wait passes at once, in the stand-in's time only; the second starts now.
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const auto clock = std::make_shared<ManualClock>(now - now % 1000);
        clock->setAutoAdvance(true);
        Rig rig(seats ? password : QStringLiteral("wrong"), clock);
        std::vector<std::unique_ptr<PiholeAPI>> others;
        for (int i = 0; i < 16 && seats; ++i) {
            others.push_back(std::make_unique<PiholeAPI>());
            others.back()->configure(rig.pihole->port(), password);
            QVERIFY(waitTask(others.back()->summary()));
        }
        for (int i = 0; i < 3 && !seats; ++i)
            QCOMPARE(waitTask(rig.api.summary()).error(), PiholeAPIError::unauthorized());
        rig.api.configure(rig.pihole->port(), password);
        const PiholeResult<PiholeSummary> refused = waitTask(rig.api.summary());
        QVERIFY(!refused);
        QCOMPARE(refused.error(),
                 seats ? PiholeAPIError::seatsExceeded() : PiholeAPIError::rateLimited());
        QCOMPARE(rig.pihole->requests().last().path, QStringLiteral("/api/auth"));
    }

    // Calls still running when the client goes end with unreachable (their answer never came),
    // whether on the network, waiting their turn, or just handed the turn; none goes out later.
    void destroyedWhileCallsWait_data()
    {
        QTest::addColumn<bool>("firstAnswered");
        QTest::newRow("login on the network") << false;
        QTest::newRow("turn being handed on") << true;
    }
    void destroyedWhileCallsWait()
    {
        QFETCH(bool, firstAnswered);
        StandInPihole pihole(withPassword());
        QVERIFY(pihole.listen());
        auto api = std::make_unique<PiholeAPI>();
        api->configure(pihole.port(), password);
        if (!firstAnswered) {
            Fault slow;
            slow.delayMs = 60000;
            slow.count = 2;
            pihole.inject(QStringLiteral("/api/auth"), slow);
            pihole.inject(QStringLiteral("/admin"), slow);
            // Gone once the login is in, from the event loop rather than inside the stand-in.
            connect(
                &pihole, &StandInPihole::requested, this,
                [&] { QTimer::singleShot(0, this, [&] { api.reset(); }); },
                Qt::SingleShotConnection);
        }
        auto first = api->summary();
        auto second = api->blocking();
        auto third = api->recentQueries(5);
        auto page = api->webAnswers();
        if (firstAnswered) {
            QVERIFY(waitTask(first));
            QVERIFY(waitTask(page));
            api.reset();
        } else {
            const PiholeResult<PiholeSummary> result = waitTask(first, 5s);
            QVERIFY(!result);
            QCOMPARE(result.error(), PiholeAPIError::unreachable());
            QVERIFY(!waitTask(page, 5s));
        }
        const PiholeResult<PiholeBlocking> waited = waitTask(second, 5s);
        QVERIFY(!waited);
        QCOMPARE(waited.error(), PiholeAPIError::unreachable());
        const PiholeResult<QList<PiholeQuery>> queued = waitTask(third, 5s);
        QVERIFY(!queued);
        QCOMPARE(queued.error(), PiholeAPIError::unreachable());
        const QStringList none = {"GET /api/dns/blocking", "GET /api/queries"};
        for (const StandInPihole::Request &r : pihole.requests())
            QVERIFY2(!none.contains(r.method + QLatin1Char(' ') + r.path), qPrintable(r.path));
        SecretGuard::watchSessions(pihole);
    }

    // The guard fails a test whose messages carry a session id, without showing the id, and the
    // test after it starts clean. Shown on a run of this binary that prints one on purpose.
    void secretGuardCatchesAPrintedSessionId()
    {
        if (qEnvironmentVariableIsSet(guardProbe)) {
            Rig rig;
            QVERIFY(waitTask(rig.api.summary()));
            qWarning() << "the session:" << rig.log().last().sidHeader;
            return;
        }
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(guardProbe), QStringLiteral("1"));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("secretGuardCatchesAPrintedSessionId"),
                     QStringLiteral("sessionIsKeptAndSent")});
        QVERIFY(child.waitForFinished(60000));
        // The child's output is never shown: it would carry the id if the guard failed.
        const QString output = QString::fromUtf8(child.readAll());
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 1);
        QVERIFY(output.contains(
            QLatin1String("FAIL!  : TestPiholeAPI::secretGuardCatchesAPrintedSessionId()")));
        QVERIFY(output.contains(QLatin1String("[a message carrying a secret was withheld]")));
        QVERIFY(output.contains(QLatin1String("PASS   : TestPiholeAPI::sessionIsKeptAndSent()")));
        QVERIFY(!QRegularExpression(QStringLiteral("[A-Za-z0-9+/]{22}=")).match(output).hasMatch());
    }

    void limits_data()
    {
        QTest::addColumn<int>("idleMs");
        QTest::addColumn<int>("transferMs");
        QTest::newRow("idle") << 200 << 30000;
        QTest::newRow("whole transfer") << 8000 << 200;
    }
    void limits()
    {
        QFETCH(int, idleMs);
        QFETCH(int, transferMs);
        Rig rig;
        PiholeAPI::Limits limits;
        limits.idle = std::chrono::milliseconds(idleMs);
        limits.transfer = std::chrono::milliseconds(transferMs);
        rig.api.setLimits(limits);
        Fault slow;
        slow.delayMs = 3000;
        rig.pihole->inject(QStringLiteral("/api/auth"), slow);
        QElapsedTimer clock;
        clock.start();
        const PiholeResult<PiholeSummary> result = waitTask(rig.api.summary());
        QVERIFY(!result);
        QCOMPARE(result.error(), PiholeAPIError::unreachable());
        // Ended by the limit, not by the answer (which would have succeeded).
        QVERIFY2(clock.elapsed() < slow.delayMs, "the limit did not end the request");
    }

    void webAnswers_data()
    {
        QTest::addColumn<int>("status"); // 0: the stand-in's own /admin (308)
        QTest::addColumn<bool>("answers");
        QTest::newRow("own 308") << 0 << true;
        QTest::newRow("200") << 200 << true;
        QTest::newRow("302") << 302 << true;
        QTest::newRow("399") << 399 << true;
        QTest::newRow("404") << 404 << false;
        QTest::newRow("500") << 500 << false;
    }
    void webAnswers()
    {
        QFETCH(int, status);
        QFETCH(bool, answers);
        Rig rig(QStringLiteral("not even the right one"));
        if (status)
            rig.pihole->inject(QStringLiteral("/admin"), answer(status));
        QCOMPARE(waitTask(rig.api.webAnswers()), answers);
        QCOMPARE(rig.lines(), QStringList{"GET /admin"}); // no login, no redirect followed
        QVERIFY(rig.log().at(0).sidHeader.isEmpty());
    }

    void setBlockingSendsItsMembers_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QVariant>("timer");
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("pause") << false << QVariant(300)
                               << QByteArray(R"({"blocking":false,"timer":300})");
        QTest::newRow("resume") << true << QVariant() << QByteArray(R"({"blocking":true})");
    }
    void setBlockingSendsItsMembers()
    {
        QFETCH(bool, enabled);
        QFETCH(QVariant, timer);
        QFETCH(QByteArray, sent);
        Rig rig;
        rig.pihole->setBlocking(!enabled);
        const std::optional<qint64> seconds =
            timer.isValid() ? std::optional<qint64>(timer.toLongLong()) : std::nullopt;
        QVERIFY(waitTask(rig.api.setBlocking(enabled, seconds)));
        const StandInPihole::Request post = rig.log().last();
        QCOMPARE(post.method + QLatin1Char(' ') + post.path,
                 QStringLiteral("POST /api/dns/blocking"));
        QCOMPARE(QJsonDocument::fromJson(post.body).object(),
                 QJsonDocument::fromJson(sent).object());
        QCOMPARE(headerOf(post, "content-type"), QByteArray("application/json"));
        QCOMPARE(rig.pihole->blockingEnabled(), enabled);

        const PiholeResult<PiholeBlocking> state = waitTask(rig.api.blocking());
        QVERIFY(state);
        QCOMPARE(state.value().enabled, enabled);
        QCOMPARE(state.value().timerSeconds.has_value(), timer.isValid());
        if (timer.isValid())
            QVERIFY(*state.value().timerSeconds > 290 && *state.value().timerSeconds <= 300);
    }

    void recentQueries()
    {
        Rig rig;
        // From a while ago: the query log shows new ones late.
        StandInPihole::Query old;
        old.time = QDateTime::currentDateTimeUtc().addSecs(-10);
        old.domain = QStringLiteral("Example.com");
        rig.pihole->addQuery(old);
        old.domain = QStringLiteral("doubleclick.net");
        old.status = QStringLiteral("GRAVITY");
        rig.pihole->addQuery(old);
        const PiholeResult<QList<PiholeQuery>> result = waitTask(rig.api.recentQueries(300));
        QVERIFY(result);
        QCOMPARE(rig.log().last().query, QStringLiteral("length=300"));
        QVERIFY(result.value().contains(PiholeQuery{"doubleclick.net", "GRAVITY"}));
        QVERIFY(result.value().contains(PiholeQuery{"example.com", "FORWARDED"}));
    }

    void teleporterRoundTrip()
    {
        Rig rig;
        const PiholeResult<QByteArray> archive = waitTask(rig.api.teleporterDownload());
        QVERIFY(archive);
        QVERIFY(archive.value().startsWith("PK\x03\x04"));

        // A name meant to break out of its header: it stays one quoted name, ending in ".zip".
        const QString hostile = QStringLiteral("x\"; name=\"import\r\nX-Injected: 1\r\n.zip");
        QVERIFY(waitTask(rig.api.teleporterUpload(archive.value(), hostile)));
        const StandInPihole::Request post = rig.log().last();
        const QByteArray type = headerOf(post, "content-type");
        const QRegularExpression typeShape(QStringLiteral(
            "^multipart/form-data; "
            "boundary=(Harborly-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12})$"));
        const QRegularExpressionMatch match = typeShape.match(QString::fromLatin1(type));
        QVERIFY2(match.hasMatch(), type.constData());
        QCOMPARE(post.body, PiholeAPI::multipartBody(archive.value(), hostile, match.captured(1)));
        QVERIFY(!post.body.contains("\r\nX-Injected"));
        QVERIFY(!rig.pihole->lastImportedFiles().isEmpty());
    }

    void emptyArchiveSendsTheWholeFrame()
    {
        Rig rig;
        const PiholeDone result =
            waitTask(rig.api.teleporterUpload(QByteArray(), QStringLiteral("empty.zip")));
        QVERIFY(!result); // Pi-hole refuses an empty part: 400
        QCOMPARE(result.error(), PiholeAPIError::http(400));
        const StandInPihole::Request post = rig.log().last();
        const QByteArray boundary = headerOf(post, "content-type").split('=').last();
        QCOMPARE(post.body,
                 "--" + boundary +
                     "\r\n"
                     "Content-Disposition: form-data; name=\"file\"; filename=\"empty.zip\"\r\n"
                     "Content-Type: application/zip\r\n\r\n"
                     "\r\n--" +
                     boundary + "--\r\n");
    }

    // Requests issued together while there is no session share one login.
    void concurrentCallsShareOneLogin()
    {
        Rig rig;
        auto first = rig.api.summary();
        auto second = rig.api.blocking();
        auto third = rig.api.recentQueries(10);
        QVERIFY(waitTask(std::move(first)));
        QVERIFY(waitTask(std::move(second)));
        QVERIFY(waitTask(std::move(third)));
        QCOMPARE(rig.lines().count(QStringLiteral("POST /api/auth")), 1);
        QCOMPARE(rig.log().size(), 4);
    }

    // The password travels only in the login body, the session id only in its header, and no
    // cookie goes back although the login sets one.
    void secretsStayInTheirPlace()
    {
        Rig rig;
        QVERIFY(waitTask(rig.api.summary()));
        rig.pihole->expireAllSessions();
        QVERIFY(waitTask(rig.api.blocking()));
        QVERIFY(waitTask(rig.api.recentQueries(5)));
        QVERIFY(waitTask(rig.api.webAnswers()));
        QVERIFY(waitTask(rig.api.setBlocking(true, std::nullopt)));

        QStringList sids;
        for (const StandInPihole::Request &r : rig.log())
            if (!r.sidHeader.isEmpty() && !sids.contains(QString::fromUtf8(r.sidHeader)))
                sids << QString::fromUtf8(r.sidHeader);
        QCOMPARE(sids.size(), 2);
        for (const QString &sid : std::as_const(sids))
            SecretGuard::watch(sid);

        const QByteArray passwordJson =
            QJsonDocument(QJsonObject{{"password", password}}).toJson(QJsonDocument::Compact);
        for (const StandInPihole::Request &r : rig.log()) {
            const bool login = r.path == QLatin1String("/api/auth");
            QVERIFY(headerOf(r, "cookie").isEmpty());
            QVERIFY(headerOf(r, "authorization").isEmpty());
            QCOMPARE(r.body.contains(passwordJson), login);
            for (const QString &secret : sids + QStringList{password}) {
                const QByteArray s = secret.toUtf8();
                QVERIFY(!r.path.contains(secret) && !r.query.contains(secret) &&
                        !r.query.contains(QUrl::toPercentEncoding(secret)));
                if (!login)
                    QVERIFY(!r.body.contains(s));
                for (const auto &[key, value] : r.headers)
                    if (key.compare("x-ftl-sid", Qt::CaseInsensitive) != 0)
                        QVERIFY(!value.contains(s));
            }
        }
    }
};

HARBORLY_TEST_MAIN(QCoreApplication, TestPiholeAPI)
#include "test_piholeapi.moc"
