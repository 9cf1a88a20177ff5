#pragma once

#include "StandInClock.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// A local stand-in for Pi-hole's v6 web API (and its /admin pages), served on 127.0.0.1 only.
// It answers with the status codes and bodies the real FTL sends, keeps sessions with a sliding
// expiry and a seat limit, and lets tests slow down, fail, garble or drop chosen requests.
//
// It can also stand in for the release service: GET /repos/pi-hole/docker-pi-hole/releases/latest
// answers as GitHub's API does, with the tag set by setReleaseTag. A slow or garbled answer is a
// Fault on "/repos/"; a refused connection is a stand-in that is closed (or never listened).
class StandInPihole : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString password; // empty: no password configured, the API is open
        QString dnsmasqLogPath; // when set, statistics and the query log come from this dnsmasq log
        // FTL's global limit on logins: more than 3 password checks within one second, successful
        // ones not counted, are refused. On, as in FTL: a test that turns it off says why.
        bool rateLimit = true;
        std::shared_ptr<StandInClock> clock = nullptr; // none: the real one
        // A new query shows in the query log this long after it was made, each one somewhere in
        // the range, as FTL's do; the statistics count it at once. dnsmasq stamps whole seconds, so
        // its queries count from the end of their second.
        std::chrono::milliseconds queryLogLagMin{1000};
        std::chrono::milliseconds queryLogLagMax{2000};
        // How long the API refuses connections while FTL restarts (after a Teleporter import).
        std::chrono::milliseconds restartGap{3000};
    };

    // Applies to the next `count` requests whose path starts with `pathPrefix` (and whose method
    // is `method`, when set).
    struct Fault {
        int count = 1;
        int delayMs = 0; // wait this long (on the stand-in's clock) before answering or dropping
        std::optional<int> status; // answer with this status and `body` instead of the real answer
        QByteArray body;
        bool malformed = false; // 200 with a body that is not JSON
        // Close the connection without any answer. A plain QNetworkAccessManager then sends the
        // request once more by itself, unless the body forbids it (as Harborly's client does).
        bool drop = false;
        QString method; // "GET", "POST", ...; empty matches every method
    };

    struct Request {
        QString method;
        QString path;
        QString query; // without the leading "?"
        QByteArray sidHeader; // the X-FTL-SID (or sid) header as sent; empty when absent
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        int connection = 0; // which connection it came on, counted from 1
    };

    struct Query {
        QString domain;
        QString status = QStringLiteral("FORWARDED"); // FTL's status word, e.g. GRAVITY, CACHE
        QString type = QStringLiteral("A");
        QDateTime time = QDateTime::currentDateTimeUtc();
        QString client = QStringLiteral("127.0.0.1");
        QString reply = QStringLiteral("IP"); // FTL's reply word: IP, NXDOMAIN, NODATA, ...
        QString upstream; // "1.1.1.1#53" for forwarded ones; empty: null
    };

    explicit StandInPihole(QObject *parent = nullptr);
    explicit StandInPihole(Options options, QObject *parent = nullptr);
    ~StandInPihole() override;

    bool listen(quint16 port = 0); // 127.0.0.1 only; 0 takes any free port
    quint16 port() const; // during a restart, the port it comes back on
    void close(); // stops listening and ends open connections

    // FTL restarting in place: at once every connection ends and new ones are refused, the
    // sessions and a running pause timer are gone (a pause then stays off for good), and after
    // the restart gap the API listens again on the same port.
    void restart();
    bool restarting() const;

    void setPassword(const QString &password); // ends all sessions, as FTL does on a change
    void setRateLimit(bool on);

    void setBlocking(bool enabled, std::optional<double> timerSeconds = std::nullopt);
    bool blockingEnabled() const;
    std::optional<double> blockingTimerSeconds() const;
    void setDnsFailure(bool failed); // GET says "failure", POST gets 500 dns_failure

    // The own query list, used when no dnsmasq log is given. Domains are lower-cased on the way in.
    void addQuery(const QString &domain, const QString &status = QStringLiteral("FORWARDED"));
    void addQuery(const Query &query);
    void setQueries(const QList<Query> &queries); // oldest first
    // Counters for the summary without any list entries (the list, when not empty, wins).
    void setSummary(qint64 total, qint64 blocked);

    int sessionCount() const; // sessions not yet expired
    void expireAllSessions();
    void setSessionTimeout(int seconds); // default 1800
    void setMaxSessions(int n); // default 16

    // The names inside the last accepted Teleporter upload. An accepted upload also takes the
    // blocking state from its pihole.toml, and then the stand-in restarts (see restart()).
    QStringList lastImportedFiles() const;

    // The release service's newest tag ("tag_name"); empty: the project has no release, and the
    // route answers 404 as GitHub does. Default "2026.09.0".
    void setReleaseTag(const QString &tag);
    // Every answer of the release route: this status and body in place of its own (when set),
    // and these headers added. A Content-Type among them replaces the body's own.
    void setReleaseAnswer(std::optional<std::pair<int, QByteArray>> answer,
                          QList<QPair<QByteArray, QByteArray>> headers = {});

    void inject(const QString &pathPrefix, Fault fault);
    void clearFaults();

    QList<Request> requests() const;
    void clearRequests();

    // Hears every session id and CSRF token any stand-in of the process makes, before it leaves,
    // so that a test's guard against printed secrets knows them from the start.
    static void setTokenObserver(std::function<void(const QByteArray &token)> observer);

signals:
    void requested(const StandInPihole::Request &request);

private:
    class Private;
    std::unique_ptr<Private> d;
};
