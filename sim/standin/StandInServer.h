#pragma once

// The stand-in's HTTP server, shared by its plumbing (StandInPihole.cpp) and its API routes
// (StandInRoutes.cpp).

#include "StandInParts.h"
#include "StandInPihole.h"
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

namespace standin::server {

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

inline QByteArray reasonPhrase(int status)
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

inline std::function<void(const QByteArray &)> &tokenObserver()
{
    static std::function<void(const QByteArray &)> observer;
    return observer;
}

// 16 random bytes in base64, cut to 23 characters (22 plus a final "="), as FTL makes them.
inline QByteArray newToken()
{
    QByteArray bytes(16, Qt::Uninitialized);
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    const QByteArray token = bytes.toBase64().left(22) + '=';
    if (tokenObserver())
        tokenObserver()(token);
    return token;
}

inline const char *const typeKeys[] = {"A",     "AAAA",   "ANY",   "SRV",  "SOA",
                                       "PTR",   "TXT",    "NAPTR", "MX",   "DS",
                                       "RRSIG", "DNSKEY", "NS",    "SVCB", "HTTPS"};
inline const char *const statusKeys[] = {"UNKNOWN",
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
inline const char *const replyKeys[] = {"UNKNOWN", "NODATA", "NXDOMAIN", "CNAME",   "IP",
                                        "DOMAIN",  "RRNAME", "SERVFAIL", "REFUSED", "NOTIMP",
                                        "OTHER",   "DNSSEC", "NONE",     "BLOB"};

} // namespace standin::server

using namespace standin;
using namespace standin::server;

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
    std::optional<std::pair<int, QByteArray>> releaseAnswer;
    QList<QPair<QByteArray, QByteArray>> releaseHeaders;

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

    void setBlocking(bool enabled, std::optional<double> timer);

    bool timerDone() const { return timerRunning && double(nowMs()) >= timerEndMs; }
    bool blocking() const { return timerDone() ? !blockingSet : blockingSet; }

    std::optional<double> timerLeft() const;

    // Only the on/off state outlives the pause timer (FTL keeps the timer in memory alone).
    void dropTimer();

    QList<Query> queries() const;

    // The query log as FTL shows it: oldest first, each query only once its lag has passed, and
    // in order (none shows before an older one).
    QList<Query> shownQueries() const;

    int liveSessions() const;

    // --- listening and restarts -----------------------------------------------------------

    bool listenOn(quint16 port);

    // Ends every connection; `spare` is closed once its answer is out.
    void stopListening(QTcpSocket *spare);

    void restart(QTcpSocket *spare);

    // --- HTTP plumbing -------------------------------------------------------------------

    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;

    void missingHandler(const QHttpServerRequest &, QTcpSocket *) override { }

    void send(QTcpSocket *socket, const Request &r, const Answer &answer);

    static QByteArray header(const Request &r, const QByteArray &name);

    // --- answers -------------------------------------------------------------------------

    bool rateLimited = false;

    QElapsedTimer handling; // started for each answer, for the "took" member

    QByteArray withTook(JsonObject object) const;

    Answer json(int status, JsonObject object) const;

    Answer error(int status, const char *key, const QString &message,
                 const QString &hint = {}) const;

    Answer notFound(const Request &r) const;

    Answer unauthorized() const;

    // The SID, looked for where FTL looks: the payload, the headers, the cookie (with a CSRF
    // header), the query string.
    QByteArray presentedSid(const Request &r, bool *csrfOk) const;

    // The session a request holds, extended when still valid.
    Session *validSession(const Request &r);

    bool authorized(const Request &r) { return options.password.isEmpty() || validSession(r); }

    Answer route(const Request &r);

    // As GitHub's API answers, without the members nobody reads.
    Answer release() const;
    Answer tagAnswer() const; // the route's own answer

    static Answer html(const QString &title);

    static JsonObject sessionObject(bool valid, const Session *s, int validity,
                                    const char *message);

    Answer sessionAnswer(int status, bool valid, const Session *s, int validity,
                         const char *message) const;

    // The request's JSON object, or the answer FTL gives for a missing or unparsable body.
    std::variant<QJsonObject, Answer> jsonBody(const Request &r) const;

    Answer auth(const Request &r);

    Answer summary() const;

    Answer blockingBody(int status) const;

    Answer postBlocking(const Request &r);

    Answer queryLog(const Request &r) const;

    QByteArray tomlText() const;

    Answer teleporterGet() const;

    Answer teleporterPost(const Request &r);
};
