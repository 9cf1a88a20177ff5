#include "StandInServer.h"

// The API routes: authentication, statistics, blocking, the query log, Teleporter and the
// release check.

Answer StandInPihole::Private::release() const
{
    Answer answer = releaseAnswer ? Answer{releaseAnswer->first,
                                           releaseAnswer->second,
                                           releaseAnswer->second.trimmed().startsWith('<')
                                               ? "text/html; charset=utf-8"
                                               : "application/json; charset=utf-8",
                                           {}}
                                  : tagAnswer();
    for (const auto &[name, value] : releaseHeaders) {
        if (name.compare("content-type", Qt::CaseInsensitive) == 0)
            answer.contentType = value;
        else
            answer.headers.append({name, value});
    }
    return answer;
}

Answer StandInPihole::Private::tagAnswer() const
{
    const QByteArray type = "application/json; charset=utf-8";
    if (releaseTag.isEmpty())
        return Answer{404,
                      R"({"message":"Not Found","documentation_url":"https://docs.github.com/)"
                      R"(rest/releases/releases#get-the-latest-release","status":"404"})",
                      type,
                      {}};
    JsonObject o;
    o.str("url", QStringLiteral("https://api.github.com/repos/pi-hole/docker-pi-hole/releases/1"))
        .str("html_url",
             QStringLiteral("https://github.com/pi-hole/docker-pi-hole/releases/tag/") + releaseTag)
        .num("id", 1)
        .str("tag_name", releaseTag)
        .str("target_commitish", QStringLiteral("master"))
        .str("name", releaseTag)
        .boolean("draft", false)
        .boolean("prerelease", false)
        .str("published_at", QStringLiteral("2026-09-01T12:00:00Z"));
    return Answer{200, o.text(), type, {}};
}

Answer StandInPihole::Private::html(const QString &title)
{
    const QByteArray page = "<!doctype html><html><head><title>" + title.toUtf8() +
        "</title></head><body><h1>" + title.toUtf8() + "</h1></body></html>";
    return Answer{200, page, "text/html; charset=utf-8", {}};
}

JsonObject StandInPihole::Private::sessionObject(bool valid, const Session *s, int validity,
                                                 const char *message)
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

Answer StandInPihole::Private::sessionAnswer(int status, bool valid, const Session *s, int validity,
                                             const char *message) const
{
    return json(status, JsonObject().obj("session", sessionObject(valid, s, validity, message)));
}

std::variant<QJsonObject, Answer> StandInPihole::Private::jsonBody(const Request &r) const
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

Answer StandInPihole::Private::auth(const Request &r)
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
    a.headers.append(
        std::pair<QByteArray, QByteArray>("Set-Cookie",
                                          "sid=" + s.sid + "; SameSite=Strict; Path=/; Max-Age=" +
                                              QByteArray::number(sessionTimeout) + "; HttpOnly"));
    return a;
}

Answer StandInPihole::Private::summary() const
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

Answer StandInPihole::Private::blockingBody(int status) const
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

Answer StandInPihole::Private::postBlocking(const Request &r)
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

Answer StandInPihole::Private::queryLog(const Request &r) const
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

QByteArray StandInPihole::Private::tomlText() const
{
    return "# Pi-hole configuration file (stand-in)\n[dns]\n  upstreams = [ \"1.1.1.1\" ]\n"
           "  [dns.blocking]\n    active = " +
        QByteArray(blocking() ? "true" : "false") +
        "\n[webserver]\n  [webserver.session]\n    timeout = " +
        QByteArray::number(sessionTimeout) + "\n";
}

Answer StandInPihole::Private::teleporterGet() const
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

Answer StandInPihole::Private::teleporterPost(const Request &r)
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
