#include "StandInPihole.h"

#include "StandInParts.h"

#include <QAbstractHttpServer>
#include <QElapsedTimer>
#include <QFile>
#include <QHttpServerRequest>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QPointer>
#include <QRandomGenerator>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>

#include <algorithm>
#include <cmath>
#include <variant>

using namespace standin;

namespace {

struct Session {
    QByteArray sid;
    QByteArray csrf;
    qint64 expiresMs = 0; // on the stand-in's clock
};

struct Answer {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json; charset=utf-8";
    QList<std::pair<QByteArray, QByteArray>> headers;
};

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

std::function<void(const QByteArray &)> &tokenObserver()
{
    static std::function<void(const QByteArray &)> observer;
    return observer;
}

// 16 random bytes in base64, cut to 23 characters (22 plus a final "="), as FTL makes them.
QByteArray newToken()
{
    QByteArray bytes(16, Qt::Uninitialized);
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    const QByteArray token = bytes.toBase64().left(22) + '=';
    if (tokenObserver())
        tokenObserver()(token);
    return token;
}

const char *const typeKeys[] = {"A",  "AAAA", "ANY",   "SRV",    "SOA", "PTR",  "TXT",  "NAPTR",
                                "MX", "DS",   "RRSIG", "DNSKEY", "NS",  "SVCB", "HTTPS"};
const char *const statusKeys[] = {"UNKNOWN",
                                  "GRAVITY",
                                  "FORWARDED",
                                  "CACHE",
                                  "REGEX",
                                  "DENYLIST",
                                  "EXTERNAL_BLOCKED_IP",
                                  "EXTERNAL_BLOCKED_NULL",
                                  "EXTERNAL_BLOCKED_NXRA",
                                  "GRAVITY_CNAME",
                                  "REGEX_CNAME",
                                  "DENYLIST_CNAME",
                                  "RETRIED",
                                  "RETRIED_DNSSEC",
                                  "IN_PROGRESS",
                                  "DBBUSY",
                                  "SPECIAL_DOMAIN",
                                  "CACHE_STALE",
                                  "EXTERNAL_BLOCKED_EDE15"};
const char *const replyKeys[] = {"UNKNOWN", "NODATA", "NXDOMAIN", "CNAME",   "IP",
                                 "DOMAIN",  "RRNAME", "SERVFAIL", "REFUSED", "NOTIMP",
                                 "OTHER",   "DNSSEC", "NONE",     "BLOB"};

} // namespace

class StandInPihole::Private : public QAbstractHttpServer {
public:
    Private(StandInPihole *owner, Options options)
        : q(owner)
        , options(std::move(options))
        , clock(this->options.clock ? this->options.clock : StandInClock::real())
    { }

    StandInPihole *q;
    Options options;
    std::shared_ptr<StandInClock> clock;
    QPointer<QTcpServer> tcp;
    QList<QPointer<QTcpSocket>> sockets;

    QList<Session> sessions;
    int sessionTimeout = 1800;
    int maxSessions = 16;
    qint64 rateSecond = -1;
    int rateCount = 0;

    bool blockingSet = true; // as last set; a pause flips it back at timerEndMs
    bool dnsFailure = false;
    bool timerRunning = false;
    double timerEndMs = 0; // a double, so that a pause of any length ends when it should

    quint16 restartPort = 0; // while restarting: the port to listen on again
    quint64 listenings = 0; // counts every listen and close, so a late restart stays away
    bool restartAfterAnswer = false; // set by an accepted import
    QString releaseTag = QStringLiteral("2026.09.0");

    QList<Query> ownQueries;
    qint64 summaryTotal = 0;
    qint64 summaryBlocked = 0;
    QStringList importedFiles;

    struct PendingFault {
        QString prefix;
        Fault fault;
    };
    QList<PendingFault> faults;
    QList<Request> log;
    int connections = 0;

    qint64 nowMs() const { return clock->nowMs(); }

    // --- state ---------------------------------------------------------------------------

    void setBlocking(bool enabled, std::optional<double> timer)
    {
        blockingSet = enabled;
        timerRunning = timer && *timer > 0;
        if (timerRunning)
            timerEndMs = double(nowMs()) + *timer * 1000.0;
    }

    bool timerDone() const { return timerRunning && double(nowMs()) >= timerEndMs; }
    bool blocking() const { return timerDone() ? !blockingSet : blockingSet; }

    std::optional<double> timerLeft() const
    {
        if (!timerRunning || timerDone())
            return std::nullopt;
        // FTL counts the pause down in tenths of a second.
        return std::ceil((timerEndMs - double(nowMs())) / 100.0) * 0.1;
    }

    // Only the on/off state outlives the pause timer (FTL keeps the timer in memory alone).
    void dropTimer()
    {
        if (timerDone())
            blockingSet = !blockingSet;
        timerRunning = false;
    }

    QList<Query> queries() const
    {
        if (options.dnsmasqLogPath.isEmpty())
            return ownQueries;
        QFile file(options.dnsmasqLogPath);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return parseDnsmasqLog(file.readAll(), clock->now().toLocalTime());
    }

    // The query log as FTL shows it: oldest first, each query only once its lag has passed, and
    // in order (none shows before an older one).
    QList<Query> shownQueries() const
    {
        QList<Query> list = queries();
        const qint64 low = options.queryLogLagMin.count();
        const qint64 spread = std::max<qint64>(0, options.queryLogLagMax.count() - low);
        const qint64 stamp = options.dnsmasqLogPath.isEmpty() ? 0 : 999;
        for (qsizetype i = 0; i < list.size(); ++i) {
            const qint64 lag = low + spread * ((i * 37) % 101) / 100;
            if (list[i].time.toMSecsSinceEpoch() + stamp + lag > nowMs()) {
                list.resize(i);
                break;
            }
        }
        return list;
    }

    int liveSessions() const
    {
        int n = 0;
        for (const Session &s : sessions)
            n += s.expiresMs > nowMs();
        return n;
    }

    // --- listening and restarts -----------------------------------------------------------

    bool listenOn(quint16 port)
    {
        auto *server = new QTcpServer(this);
        if (!server->listen(QHostAddress::LocalHost, port)) {
            delete server;
            return false;
        }
        tcp = server;
        bind(server);
        return true;
    }

    // Ends every connection; `spare` is closed once its answer is out.
    void stopListening(QTcpSocket *spare)
    {
        ++listenings;
        restartPort = 0;
        if (tcp) {
            tcp->close();
            tcp->deleteLater();
            tcp = nullptr;
        }
        for (const QPointer<QTcpSocket> &socket : std::as_const(sockets)) {
            if (socket && socket == spare) {
                // Out of the listener, which takes its connections with it when it goes.
                socket->setParent(this);
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                socket->disconnectFromHost();
            } else if (socket) {
                socket->abort();
            }
        }
        sockets.clear();
    }

    void restart(QTcpSocket *spare)
    {
        if (!tcp)
            return;
        const quint16 at = tcp->serverPort();
        stopListening(spare);
        restartPort = at;
        sessions.clear();
        dropTimer();
        const quint64 listening = listenings;
        clock->after(options.restartGap, this, [this, at, listening] {
            if (listening != listenings)
                return; // closed or listening anew meanwhile
            restartPort = 0;
            if (!listenOn(at))
                qWarning("stand-in Pi-hole: port %u was taken during the restart", unsigned(at));
        });
    }

    // --- HTTP plumbing -------------------------------------------------------------------

    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override
    {
        Request r;
        r.method = QString::fromLatin1(
            QVariant::fromValue(request.method()).toString().toLatin1().toUpper());
        r.path = request.url().path();
        r.query = request.url().query(QUrl::FullyEncoded);
        r.body = request.body();
        r.headers = request.headers();
        // Kept on the socket itself: a later socket may get the same address.
        if (!socket->property("standinConnection").isValid())
            socket->setProperty("standinConnection", ++connections);
        r.connection = socket->property("standinConnection").toInt();
        r.sidHeader = header(r, "x-ftl-sid");
        if (r.sidHeader.isEmpty())
            r.sidHeader = header(r, "sid");
        log.append(r);
        sockets.removeAll(nullptr);
        if (!sockets.contains(socket))
            sockets.append(socket);
        emit q->requested(r);

        std::optional<Fault> fault;
        for (qsizetype i = 0; i < faults.size(); ++i) {
            PendingFault &f = faults[i];
            if (!r.path.startsWith(f.prefix))
                continue;
            if (!f.fault.method.isEmpty() &&
                f.fault.method.compare(r.method, Qt::CaseInsensitive) != 0)
                continue;
            fault = f.fault;
            if (--f.fault.count <= 0)
                faults.removeAt(i);
            break;
        }

        QPointer<QTcpSocket> guard(socket);
        auto act = [this, guard, r, fault] {
            if (!guard)
                return;
            if (fault && fault->drop) {
                guard->abort();
                return;
            }
            if (fault && fault->status) {
                send(guard, r,
                     Answer{*fault->status, fault->body, "application/json; charset=utf-8", {}});
                return;
            }
            if (fault && fault->malformed) {
                send(guard, r,
                     Answer{200,
                            "{\"queries\":{\"total\":12,\"blocked\"",
                            "application/json; charset=utf-8",
                            {}});
                return;
            }
            handling.start();
            Answer answer = route(r);
            if (restartAfterAnswer) {
                restartAfterAnswer = false;
                send(guard, r, answer);
                restart(guard);
                return;
            }
            if (answer.status == 429 && rateLimited) {
                // FTL waits a quarter second before refusing a login over the rate limit.
                rateLimited = false;
                clock->after(std::chrono::milliseconds(250), this, [this, guard, r, answer] {
                    if (guard)
                        send(guard, r, answer);
                });
                return;
            }
            send(guard, r, answer);
        };
        if (fault && fault->delayMs > 0)
            clock->after(std::chrono::milliseconds(fault->delayMs), this, act);
        else
            act();
        return true;
    }

    void missingHandler(const QHttpServerRequest &, QTcpSocket *) override { }

    void send(QTcpSocket *socket, const Request &r, const Answer &answer)
    {
        QByteArray out = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' +
            reasonPhrase(answer.status) + "\r\n";
        const bool hasBody = answer.status != 204 && r.method != QLatin1String("HEAD");
        if (!answer.body.isEmpty() || answer.status == 200)
            out += "Content-Type: " + answer.contentType + "\r\n";
        for (const auto &[name, value] : answer.headers)
            out += name + ": " + value + "\r\n";
        if (answer.status != 204)
            out += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
        // As HTTP/1.1 servers do: the client asked for its connection to end with this answer.
        const bool last = header(r, "connection").toLower().contains("close");
        if (last)
            out += "Connection: close\r\n";
        out += "\r\n";
        if (hasBody)
            out += answer.body;
        socket->write(out);
        if (last)
            socket->disconnectFromHost();
    }

    static QByteArray header(const Request &r, const QByteArray &name)
    {
        for (const auto &[key, value] : r.headers)
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        return {};
    }

    // --- answers -------------------------------------------------------------------------

    bool rateLimited = false;

    QElapsedTimer handling; // started for each answer, for the "took" member

    QByteArray withTook(JsonObject object) const
    {
        object.num("took", handling.isValid() ? double(handling.nsecsElapsed()) / 1e9 : 0.0);
        return object.text();
    }

    Answer json(int status, JsonObject object) const
    {
        return Answer{status, withTook(std::move(object)), "application/json; charset=utf-8", {}};
    }

    Answer error(int status, const char *key, const QString &message,
                 const QString &hint = {}) const
    {
        JsonObject e;
        e.str("key", QString::fromLatin1(key)).str("message", message).strOrNull("hint", hint);
        return json(status, JsonObject().obj("error", e));
    }

    Answer notFound(const Request &r) const
    {
        return error(404, "not_found", QStringLiteral("Not found"), r.path);
    }

    Answer unauthorized() const
    {
        return error(401, "unauthorized", QStringLiteral("Unauthorized"));
    }

    // The SID, looked for where FTL looks: the payload, the headers, the cookie (with a CSRF
    // header), the query string.
    QByteArray presentedSid(const Request &r, bool *csrfOk) const
    {
        // The web pages take the cookie alone; the API wants the CSRF token with it.
        const bool api = r.path.startsWith(QLatin1String("/api/"));
        *csrfOk = true;
        if (!r.body.isEmpty()) {
            const QJsonDocument doc = QJsonDocument::fromJson(r.body);
            if (doc.isObject() && doc.object().value(QLatin1String("sid")).isString())
                return doc.object().value(QLatin1String("sid")).toString().toUtf8();
            if (!doc.isObject() &&
                header(r, "content-type")
                    .toLower()
                    .startsWith("application/x-www-form-urlencoded")) {
                const QUrlQuery form(QString::fromUtf8(r.body));
                if (form.hasQueryItem(QStringLiteral("sid")))
                    return form.queryItemValue(QStringLiteral("sid"), QUrl::FullyDecoded).toUtf8();
            }
        }
        if (QByteArray v = header(r, "sid"); !v.isEmpty())
            return v;
        if (QByteArray v = header(r, "x-ftl-sid"); !v.isEmpty())
            return v;
        for (const QByteArray &cookie : header(r, "cookie").split(';')) {
            const QByteArray c = cookie.trimmed();
            if (c.startsWith("sid=")) {
                if (!api)
                    return c.mid(4);
                *csrfOk = false;
                const QByteArray csrf = header(r, "x-csrf-token");
                const QByteArray sid = c.mid(4);
                for (const Session &s : sessions)
                    if (s.sid == sid && !csrf.isEmpty() && s.csrf == csrf)
                        *csrfOk = true;
                return sid;
            }
        }
        const QUrlQuery query(r.query);
        if (query.hasQueryItem(QStringLiteral("sid")))
            return query.queryItemValue(QStringLiteral("sid"), QUrl::FullyDecoded).toUtf8();
        return {};
    }

    // The session a request holds, extended when still valid.
    Session *validSession(const Request &r)
    {
        bool csrfOk = false;
        const QByteArray sid = presentedSid(r, &csrfOk);
        if (sid.isEmpty() || !csrfOk)
            return nullptr;
        for (Session &s : sessions) {
            if (s.sid == sid && s.expiresMs > nowMs()) {
                s.expiresMs = nowMs() + qint64(sessionTimeout) * 1000;
                return &s;
            }
        }
        return nullptr;
    }

    bool authorized(const Request &r) { return options.password.isEmpty() || validSession(r); }

    Answer route(const Request &r)
    {
        const QString &p = r.path;
        const QString &m = r.method;
        if (p == QLatin1String("/admin"))
            return Answer{
                308, {}, {}, {{"Location", "/admin/"}, {"Cache-Control", "max-age=31536000"}}};
        if (p == QLatin1String("/admin/") || p == QLatin1String("/admin/index.lp")) {
            if (!options.password.isEmpty() && !validSession(r))
                return Answer{302, {}, {}, {{"Location", "/admin/login"}}};
            return html(QStringLiteral("Pi-hole dashboard"));
        }
        if (p == QLatin1String("/repos/pi-hole/docker-pi-hole/releases/latest") &&
            (m == QLatin1String("GET") || m == QLatin1String("HEAD")))
            return release();
        if (p == QLatin1String("/admin/login")) {
            if (options.password.isEmpty() || validSession(r))
                return Answer{302, {}, {}, {{"Location", "/admin/"}}};
            return html(QStringLiteral("Pi-hole login"));
        }
        if (!p.startsWith(QLatin1String("/api/")))
            return Answer{
                404, "<html><body><h1>Error 404: Not Found</h1></body></html>", "text/html", {}};

        static const QHash<QString, QSet<QString>> methods = {
            {QStringLiteral("/api/auth"),
             {QStringLiteral("GET"), QStringLiteral("POST"), QStringLiteral("DELETE")}},
            {QStringLiteral("/api/stats/summary"), {QStringLiteral("GET")}},
            {QStringLiteral("/api/dns/blocking"), {QStringLiteral("GET"), QStringLiteral("POST")}},
            {QStringLiteral("/api/queries"), {QStringLiteral("GET")}},
            {QStringLiteral("/api/teleporter"), {QStringLiteral("GET"), QStringLiteral("POST")}},
        };
        const auto known = methods.constFind(p);
        if (known == methods.cend())
            return notFound(r);
        if (m == QLatin1String("OPTIONS")) {
            QStringList allow(known->begin(), known->end());
            allow.sort();
            return Answer{204, {}, {}, {{"Allow", allow.join(QStringLiteral(", ")).toLatin1()}}};
        }
        if (!known->contains(m))
            return notFound(r);

        if (p == QLatin1String("/api/auth"))
            return auth(r);
        if (!authorized(r))
            return unauthorized();
        if (p == QLatin1String("/api/stats/summary"))
            return summary();
        if (p == QLatin1String("/api/dns/blocking"))
            return m == QLatin1String("GET") ? blockingBody(200) : postBlocking(r);
        if (p == QLatin1String("/api/queries"))
            return queryLog(r);
        return m == QLatin1String("GET") ? teleporterGet() : teleporterPost(r);
    }

    // As GitHub's API answers, without the members nobody reads.
    Answer release() const
    {
        const QByteArray type = "application/json; charset=utf-8";
        if (releaseTag.isEmpty())
            return Answer{404,
                          R"({"message":"Not Found","documentation_url":"https://docs.github.com/)"
                          R"(rest/releases/releases#get-the-latest-release","status":"404"})",
                          type,
                          {}};
        JsonObject o;
        o.str("url",
              QStringLiteral("https://api.github.com/repos/pi-hole/docker-pi-hole/releases/1"))
            .str("html_url",
                 QStringLiteral("https://github.com/pi-hole/docker-pi-hole/releases/tag/") +
                     releaseTag)
            .num("id", 1)
            .str("tag_name", releaseTag)
            .str("target_commitish", QStringLiteral("master"))
            .str("name", releaseTag)
            .boolean("draft", false)
            .boolean("prerelease", false)
            .str("published_at", QStringLiteral("2026-09-01T12:00:00Z"));
        return Answer{200, o.text(), type, {}};
    }

    static Answer html(const QString &title)
    {
        const QByteArray page = "<!doctype html><html><head><title>" + title.toUtf8() +
            "</title></head><body><h1>" + title.toUtf8() + "</h1></body></html>";
        return Answer{200, page, "text/html; charset=utf-8", {}};
    }

    static JsonObject sessionObject(bool valid, const Session *s, int validity, const char *message)
    {
        JsonObject o;
        o.boolean("valid", valid).boolean("totp", false);
        if (s) {
            o.str("sid", QString::fromLatin1(s->sid)).str("csrf", QString::fromLatin1(s->csrf));
        } else {
            o.null("sid");
        }
        o.num("validity", validity).str("message", QString::fromLatin1(message));
        return o;
    }

    Answer sessionAnswer(int status, bool valid, const Session *s, int validity,
                         const char *message) const
    {
        return json(status,
                    JsonObject().obj("session", sessionObject(valid, s, validity, message)));
    }

    // The request's JSON object, or the answer FTL gives for a missing or unparsable body.
    std::variant<QJsonObject, Answer> jsonBody(const Request &r) const
    {
        if (r.body.isEmpty())
            return error(400, "bad_request", QStringLiteral("No request body data"));
        QJsonParseError parseError;
        const QJsonDocument doc = QJsonDocument::fromJson(r.body, &parseError);
        if (parseError.error != QJsonParseError::NoError || !doc.isObject())
            return error(400, "bad_request",
                         QStringLiteral("Invalid request body data (no valid JSON), error at hint"),
                         QString::fromUtf8(r.body.mid(parseError.offset, 40)));
        return doc.object();
    }

    Answer auth(const Request &r)
    {
        if (r.method == QLatin1String("GET") || r.method == QLatin1String("DELETE")) {
            if (options.password.isEmpty()) {
                if (r.method == QLatin1String("DELETE"))
                    return Answer{204, {}, {}, {}};
                return sessionAnswer(200, true, nullptr, -1, "no password set");
            }
            bool csrfOk = false;
            const QByteArray sid = presentedSid(r, &csrfOk);
            const char *why = "no SID provided";
            if (!sid.isEmpty()) {
                why = "session unknown";
                for (qsizetype i = 0; i < sessions.size(); ++i) {
                    Session &s = sessions[i];
                    if (s.sid != sid || !csrfOk)
                        continue;
                    if (s.expiresMs <= nowMs()) {
                        why = "session expired";
                        break;
                    }
                    if (r.method == QLatin1String("DELETE")) {
                        sessions.removeAt(i);
                        return Answer{204, {}, {}, {}};
                    }
                    s.expiresMs = nowMs() + qint64(sessionTimeout) * 1000;
                    return sessionAnswer(200, true, &s, sessionTimeout, "correct password");
                }
            }
            Answer a = sessionAnswer(401, false, nullptr, -1, why);
            a.headers.append(
                std::pair<QByteArray, QByteArray>("Set-Cookie", "sid=deleted; Path=/; Max-Age=-1"));
            return a;
        }

        const auto body = jsonBody(r);
        if (const Answer *refused = std::get_if<Answer>(&body))
            return *refused;
        const QJsonObject &object = std::get<QJsonObject>(body);
        const QJsonValue password = object.value(QLatin1String("password"));
        if (password.isUndefined())
            return error(400, "bad_request", QStringLiteral("No password found in JSON payload"));
        if (!password.isString())
            return error(400, "bad_request",
                         QStringLiteral("Field password has to be of type 'string'"));

        if (options.password.isEmpty()) {
            return sessionAnswer(200, true, nullptr, -1,
                                 password.toString().isEmpty() ? "no password set"
                                                               : "password incorrect");
        }
        if (options.rateLimit) {
            const qint64 second = nowMs() / 1000;
            if (second != rateSecond) {
                rateSecond = second;
                rateCount = 0;
            }
            if (++rateCount > 3) {
                rateLimited = true;
                return error(429, "rate_limiting", QStringLiteral("Rate-limiting login attempts"));
            }
        }
        if (password.toString() != options.password)
            return sessionAnswer(401, false, nullptr, -1, "password incorrect");
        if (options.rateLimit)
            --rateCount;

        qsizetype slot = -1;
        int live = 0;
        for (qsizetype i = 0; i < sessions.size(); ++i) {
            if (sessions[i].expiresMs > nowMs())
                ++live;
            else if (slot < 0)
                slot = i;
        }
        if (live >= maxSessions)
            return error(429, "api_seats_exceeded", QStringLiteral("API seats exceeded"),
                         QStringLiteral("increase webserver.api.max_sessions"));
        Session s{newToken(), newToken(), nowMs() + qint64(sessionTimeout) * 1000};
        if (slot >= 0)
            sessions[slot] = s;
        else
            sessions.append(s);
        Answer a = sessionAnswer(200, true, &s, sessionTimeout, "password correct");
        a.headers.append(std::pair<QByteArray, QByteArray>(
            "Set-Cookie",
            "sid=" + s.sid + "; SameSite=Strict; Path=/; Max-Age=" +
                QByteArray::number(sessionTimeout) + "; HttpOnly"));
        return a;
    }

    Answer summary() const
    {
        const QList<Query> list = queries();
        QHash<QString, qint64> types, statuses, replies;
        QSet<QString> domains, clients, blockedDomains;
        qint64 total = 0, blocked = 0;
        if (list.isEmpty()) {
            total = summaryTotal;
            blocked = summaryBlocked;
            types[QStringLiteral("A")] = total;
            statuses[QStringLiteral("GRAVITY")] = blocked;
            statuses[QStringLiteral("FORWARDED")] = total - blocked;
            replies[QStringLiteral("IP")] = total;
        }
        const QDateTime since = clock->now().addDays(-1);
        for (const Query &query : list) {
            if (query.time < since)
                continue; // the counters cover the last 24 hours
            ++total;
            const bool isBlocked = isBlockedStatus(query.status);
            blocked += isBlocked;
            ++types[query.type];
            ++statuses[query.status];
            ++replies[query.reply];
            domains.insert(query.domain);
            clients.insert(query.client);
            if (isBlocked)
                blockedDomains.insert(query.domain);
        }
        // FTL computes the share in single precision.
        const float percent = total > 0 ? float(blocked) * 100.0f / float(total) : 0.0f;

        JsonObject typeObject, statusObject, replyObject;
        qint64 otherTypes = 0;
        for (auto it = types.cbegin(); it != types.cend(); ++it) {
            bool named = false;
            for (const char *key : typeKeys)
                named = named || it.key() == QLatin1String(key);
            if (!named)
                otherTypes += it.value();
        }
        for (const char *key : typeKeys)
            typeObject.num(key, double(types.value(QLatin1String(key))));
        typeObject.num("OTHER", double(otherTypes));
        for (const char *key : statusKeys)
            statusObject.num(key, double(statuses.value(QLatin1String(key))));
        for (const char *key : replyKeys)
            replyObject.num(key, double(replies.value(QLatin1String(key))));

        JsonObject q;
        q.num("total", double(total))
            .num("blocked", double(blocked))
            .num("percent_blocked", double(percent))
            .num("unique_domains", double(domains.size()))
            .num("forwarded", double(statuses.value(QStringLiteral("FORWARDED"))))
            .num("cached",
                 double(statuses.value(QStringLiteral("CACHE")) +
                        statuses.value(QStringLiteral("CACHE_STALE"))))
            .num("frequency", double(total) / 86400.0)
            .obj("types", typeObject)
            .obj("status", statusObject)
            .obj("replies", replyObject);
        JsonObject c;
        c.num("active", double(clients.size())).num("total", double(clients.size()));
        JsonObject g;
        g.num("domains_being_blocked", double(blockedDomains.size())).num("last_update", 0);
        return json(200, JsonObject().obj("queries", q).obj("clients", c).obj("gravity", g));
    }

    Answer blockingBody(int status) const
    {
        JsonObject o;
        o.str("blocking",
              dnsFailure       ? QStringLiteral("failure")
                  : blocking() ? QStringLiteral("enabled")
                               : QStringLiteral("disabled"));
        if (const auto left = timerLeft())
            o.num("timer", *left);
        else
            o.null("timer");
        return json(status, o);
    }

    Answer postBlocking(const Request &r)
    {
        const auto body = jsonBody(r);
        if (const Answer *refused = std::get_if<Answer>(&body))
            return *refused;
        const QJsonObject &object = std::get<QJsonObject>(body);
        const QJsonValue wanted = object.value(QLatin1String("blocking"));
        if (!wanted.isBool())
            return error(400, "body_error", QStringLiteral("No \"blocking\" boolean in body data"));
        if (dnsFailure)
            return error(500, "dns_failure", QStringLiteral("DNS resolver is not running"));
        const QJsonValue timer = object.value(QLatin1String("timer"));
        std::optional<double> seconds;
        if (timer.isDouble() && timer.toDouble() > 0)
            seconds = timer.toDouble();
        setBlocking(wanted.toBool(), seconds);
        return blockingBody(200);
    }

    Answer queryLog(const Request &r) const
    {
        const QUrlQuery params(r.query);
        qint64 length = 100;
        if (params.hasQueryItem(QStringLiteral("length"))) {
            bool ok = false;
            const qint64 v = params.queryItemValue(QStringLiteral("length")).toLongLong(&ok);
            if (ok)
                length = v;
        }
        qint64 start = params.queryItemValue(QStringLiteral("start")).toLongLong();
        const QList<Query> list = shownQueries();
        QByteArray items = "[";
        qint64 emitted = 0;
        for (qsizetype i = list.size() - 1; i >= 0; --i) {
            if (length >= 0 && emitted >= length)
                break;
            if (start > 0) {
                --start;
                continue;
            }
            const Query &query = list[i];
            const bool isBlocked = isBlockedStatus(query.status);
            JsonObject item;
            item.num("id", double(i + 1))
                .num("time", double(query.time.toMSecsSinceEpoch()) / 1000.0)
                .str("type", query.type)
                .str("status", query.status)
                .str("dnssec", QStringLiteral("UNKNOWN"))
                .str("domain", query.domain.toLower())
                .strOrNull("upstream", query.upstream)
                .obj("reply",
                     JsonObject().str("type", query.reply).num("time", isBlocked ? 0.03 : 14.2))
                .obj("client", JsonObject().str("ip", query.client).null("name"));
            if (isBlocked)
                item.num("list_id", 1);
            else
                item.null("list_id");
            item.obj("ede",
                     isBlocked ? JsonObject().num("code", 15).str("text", QStringLiteral("Blocked"))
                               : JsonObject().num("code", 0).null("text"))
                .null("cname");
            if (emitted)
                items += ',';
            items += item.text();
            ++emitted;
        }
        items += ']';
        JsonObject o;
        o.raw("queries", items)
            .num("cursor", double(list.size()))
            .num("recordsTotal", double(list.size()))
            .num("recordsFiltered", double(list.size()))
            .num("draw", double(params.queryItemValue(QStringLiteral("draw")).toLongLong()));
        return json(200, o);
    }

    QByteArray tomlText() const
    {
        return "# Pi-hole configuration file (stand-in)\n[dns]\n  upstreams = [ \"1.1.1.1\" ]\n"
               "  [dns.blocking]\n    active = " +
            QByteArray(blocking() ? "true" : "false") +
            "\n[webserver]\n  [webserver.session]\n    timeout = " +
            QByteArray::number(sessionTimeout) + "\n";
    }

    Answer teleporterGet() const
    {
        const QList<ZipEntry> entries = {
            {QStringLiteral("etc/pihole/pihole.toml"), tomlText()},
            {QStringLiteral("etc/hosts"), "127.0.0.1 localhost\n::1 localhost\n"},
        };
        const QString stamp = clock->now().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
        const QByteArray name = "pi-hole_standin_teleporter_" + stamp.toLatin1() + "_UTC.zip";
        return Answer{200,
                      buildZip(entries),
                      "application/zip",
                      {{"Content-Disposition", "attachment; filename=\"" + name + "\""}}};
    }

    Answer teleporterPost(const Request &r)
    {
        const auto parts = parseMultipart(header(r, "content-type"), r.body);
        if (!parts)
            return error(400, "bad_request", QStringLiteral("Invalid form request"));
        const FormPart *file = nullptr;
        for (const FormPart &part : *parts)
            if (part.name == "file" && part.filename)
                file = &part;
        if (!file || file->data.isEmpty())
            return error(400, "bad_request", QStringLiteral("No ZIP archive received"));
        if (file->data.size() > 50 * 1024 * 1024)
            return error(400, "bad_request", QStringLiteral("ZIP archive too large"));
        if (!file->filename->endsWith(".zip") || file->data.size() < 40 ||
            !file->data.startsWith("PK\x03\x04"))
            return error(
                400, "bad_request", QStringLiteral("Invalid file"),
                QStringLiteral(
                    "The uploaded file does not appear to be a valid Pi-hole Teleporter archive"));
        QString why;
        const auto entries = readZip(file->data, &why);
        if (!entries)
            return error(400, "bad_request", QStringLiteral("Invalid request"),
                         QStringLiteral("Failed to parse received ZIP archive: ") + why);
        std::optional<bool> active;
        QStringList files;
        for (const ZipRead &entry : *entries) {
            const QString &name = entry.name;
            if (name == QLatin1String("etc/pihole/pihole.toml") && entry.data) {
                bool malformed = false;
                active = tomlBoolean(*entry.data, "dns.blocking", "active", &malformed);
                if (malformed)
                    return error(400, "bad_request", QStringLiteral("Invalid request"),
                                 QStringLiteral("File etc/pihole/pihole.toml in ZIP archive is "
                                                "not a valid TOML file"));
            }
            if (name == QLatin1String("etc/pihole/gravity.db")) {
                for (const char *table : {"group", "adlist", "adlist_by_group", "domainlist",
                                          "domainlist_by_group", "client", "client_by_group"})
                    files.append(name + QLatin1String("->") + QLatin1String(table));
            } else if (name == QLatin1String("etc/pihole/pihole.toml") ||
                       name == QLatin1String("etc/hosts") ||
                       name == QLatin1String("etc/pihole/dhcp.leases") ||
                       (name.startsWith(QLatin1String("etc/dnsmasq.d/")) &&
                        !name.endsWith(QLatin1Char('/')))) {
                files.append(name);
            }
        }
        importedFiles = files;
        if (active) {
            blockingSet = *active;
            timerRunning = false;
        }
        restartAfterAnswer = true;
        QByteArray list = "[";
        for (qsizetype i = 0; i < files.size(); ++i)
            list += (i ? "," : "") + jsonString(files[i]);
        return json(200, JsonObject().raw("files", list + ']'));
    }
};

StandInPihole::StandInPihole(QObject *parent)
    : StandInPihole(Options{}, parent)
{ }

StandInPihole::StandInPihole(Options options, QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>(this, std::move(options)))
{ }

StandInPihole::~StandInPihole() { close(); }

bool StandInPihole::listen(quint16 port)
{
    close();
    return d->listenOn(port);
}

quint16 StandInPihole::port() const { return d->tcp ? d->tcp->serverPort() : d->restartPort; }

void StandInPihole::close() { d->stopListening(nullptr); }

void StandInPihole::restart() { d->restart(nullptr); }
bool StandInPihole::restarting() const { return !d->tcp && d->restartPort != 0; }

void StandInPihole::setPassword(const QString &password)
{
    if (password != d->options.password)
        d->sessions.clear();
    d->options.password = password;
}

void StandInPihole::setRateLimit(bool on) { d->options.rateLimit = on; }

void StandInPihole::setBlocking(bool enabled, std::optional<double> timerSeconds)
{
    d->setBlocking(enabled, timerSeconds);
}
bool StandInPihole::blockingEnabled() const { return d->blocking(); }
std::optional<double> StandInPihole::blockingTimerSeconds() const { return d->timerLeft(); }
void StandInPihole::setDnsFailure(bool failed) { d->dnsFailure = failed; }

void StandInPihole::addQuery(const QString &domain, const QString &status)
{
    Query query;
    query.domain = domain;
    query.status = status;
    query.time = d->clock->now();
    addQuery(query);
}

void StandInPihole::addQuery(const Query &query)
{
    Query q = query;
    q.domain = q.domain.toLower();
    if (isBlockedStatus(q.status) && q.type == QLatin1String("A"))
        q.reply = QStringLiteral("IP");
    if (q.status == QLatin1String("FORWARDED") && q.upstream.isEmpty())
        q.upstream = QStringLiteral("1.1.1.1#53");
    d->ownQueries.append(q);
}

void StandInPihole::setQueries(const QList<Query> &queries)
{
    d->ownQueries.clear();
    for (const Query &q : queries)
        addQuery(q);
}

void StandInPihole::setSummary(qint64 total, qint64 blocked)
{
    d->summaryTotal = total;
    d->summaryBlocked = blocked;
}

int StandInPihole::sessionCount() const { return d->liveSessions(); }

void StandInPihole::expireAllSessions()
{
    for (Session &s : d->sessions)
        s.expiresMs = 0;
}

void StandInPihole::setSessionTimeout(int seconds) { d->sessionTimeout = seconds; }
void StandInPihole::setMaxSessions(int n) { d->maxSessions = n; }
QStringList StandInPihole::lastImportedFiles() const { return d->importedFiles; }
void StandInPihole::setReleaseTag(const QString &tag) { d->releaseTag = tag; }

void StandInPihole::inject(const QString &pathPrefix, Fault fault)
{
    if (fault.count > 0)
        d->faults.append({pathPrefix, std::move(fault)});
}

void StandInPihole::clearFaults() { d->faults.clear(); }
QList<StandInPihole::Request> StandInPihole::requests() const { return d->log; }
void StandInPihole::clearRequests() { d->log.clear(); }

void StandInPihole::setTokenObserver(std::function<void(const QByteArray &)> observer)
{
    tokenObserver() = std::move(observer);
}
