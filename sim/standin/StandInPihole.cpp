#include "StandInServer.h"

void StandInPihole::Private::setBlocking(bool enabled, std::optional<double> timer)
{
    blockingSet = enabled;
    timerRunning = timer && *timer > 0;
    if (timerRunning)
        timerEndMs = double(nowMs()) + *timer * 1000.0;
}

std::optional<double> StandInPihole::Private::timerLeft() const
{
    if (!timerRunning || timerDone())
        return std::nullopt;
    // FTL counts the pause down in tenths of a second.
    return std::ceil((timerEndMs - double(nowMs())) / 100.0) * 0.1;
}

void StandInPihole::Private::dropTimer()
{
    if (timerDone())
        blockingSet = !blockingSet;
    timerRunning = false;
}

QList<StandInPihole::Query> StandInPihole::Private::queries() const
{
    if (options.dnsmasqLogPath.isEmpty())
        return ownQueries;
    QFile file(options.dnsmasqLogPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return parseDnsmasqLog(file.readAll(), clock->now().toLocalTime());
}

QList<StandInPihole::Query> StandInPihole::Private::shownQueries() const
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

int StandInPihole::Private::liveSessions() const
{
    int n = 0;
    for (const Session &s : sessions)
        n += s.expiresMs > nowMs();
    return n;
}

bool StandInPihole::Private::listenOn(quint16 port)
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

void StandInPihole::Private::stopListening(QTcpSocket *spare)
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

void StandInPihole::Private::restart(QTcpSocket *spare)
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

bool StandInPihole::Private::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    Request r;
    r.method =
        QString::fromLatin1(QVariant::fromValue(request.method()).toString().toLatin1().toUpper());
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
        if (!f.fault.method.isEmpty() && f.fault.method.compare(r.method, Qt::CaseInsensitive) != 0)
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

void StandInPihole::Private::send(QTcpSocket *socket, const Request &r, const Answer &answer)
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

QByteArray StandInPihole::Private::header(const Request &r, const QByteArray &name)
{
    for (const auto &[key, value] : r.headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

QByteArray StandInPihole::Private::withTook(JsonObject object) const
{
    object.num("took", handling.isValid() ? double(handling.nsecsElapsed()) / 1e9 : 0.0);
    return object.text();
}

Answer StandInPihole::Private::json(int status, JsonObject object) const
{
    return Answer{status, withTook(std::move(object)), "application/json; charset=utf-8", {}};
}

Answer StandInPihole::Private::error(int status, const char *key, const QString &message,
                                     const QString &hint) const
{
    JsonObject e;
    e.str("key", QString::fromLatin1(key)).str("message", message).strOrNull("hint", hint);
    return json(status, JsonObject().obj("error", e));
}

Answer StandInPihole::Private::notFound(const Request &r) const
{
    return error(404, "not_found", QStringLiteral("Not found"), r.path);
}

Answer StandInPihole::Private::unauthorized() const
{
    return error(401, "unauthorized", QStringLiteral("Unauthorized"));
}

QByteArray StandInPihole::Private::presentedSid(const Request &r, bool *csrfOk) const
{
    // The web pages take the cookie alone; the API wants the CSRF token with it.
    const bool api = r.path.startsWith(QLatin1String("/api/"));
    *csrfOk = true;
    if (!r.body.isEmpty()) {
        const QJsonDocument doc = QJsonDocument::fromJson(r.body);
        if (doc.isObject() && doc.object().value(QLatin1String("sid")).isString())
            return doc.object().value(QLatin1String("sid")).toString().toUtf8();
        if (!doc.isObject() &&
            header(r, "content-type").toLower().startsWith("application/x-www-form-urlencoded")) {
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

Session *StandInPihole::Private::validSession(const Request &r)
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

Answer StandInPihole::Private::route(const Request &r)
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

void StandInPihole::setReleaseAnswer(std::optional<std::pair<int, QByteArray>> answer,
                                     QList<QPair<QByteArray, QByteArray>> headers)
{
    d->releaseAnswer = std::move(answer);
    d->releaseHeaders = std::move(headers);
}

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
