#include "api/PiholeAPI.h"

#include "base/OutsideWait.h"

#include <QCoro/QCoroNetworkReply>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>

#include <algorithm>
#include <limits>
#include <memory>

namespace {

// Takes nothing in and gives nothing out: Pi-hole's login sets a "sid" cookie that must never be
// kept or replayed.
class NoCookies final : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl &) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
    bool insertCookie(const QNetworkCookie &) override { return false; }
    bool updateCookie(const QNetworkCookie &) override { return false; }
};

struct DeleteLater {
    void operator()(QObject *object) const { object->deleteLater(); }
};

// A request body that reads once. QNetworkAccessManager sends a request again by itself when the
// connection closes before an answer; for that it rewinds the body, and a body that cannot rewind
// makes the attempt fail with ContentReSendError instead. Requests without a body get an empty
// one, so that no call reaches Pi-hole twice.
class OneShotBody final : public QIODevice {
public:
    OneShotBody(QByteArray data, QObject *parent)
        : QIODevice(parent)
        , m_data(std::move(data))
    {
        open(QIODevice::ReadOnly);
    }
    qint64 size() const override { return m_data.size(); }
    bool reset() override { return false; }

protected:
    qint64 readData(char *out, qint64 max) override
    {
        const qint64 n = std::max<qint64>(0, std::min(max, m_data.size() - pos()));
        std::copy_n(m_data.constData() + pos(), n, out);
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_data;
};

// What a session id can hold: FTL makes it from random bytes in base64. Anything else (a CR or LF
// above all) would write headers of its own into every request that carries it.
bool isSessionId(const QString &sid)
{
    return std::all_of(sid.cbegin(), sid.cend(), [](QChar c) {
        return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
            c == u'+' || c == u'/' || c == u'=';
    });
}

std::optional<QJsonObject> topObject(const QByteArray &body)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// Any JSON number, and booleans as 1 or 0; a missing member, null, a string or anything else is
// no number.
std::optional<double> number(const QJsonValue &value)
{
    if (value.isDouble())
        return value.toDouble();
    if (value.isBool())
        return value.toBool() ? 1.0 : 0.0;
    return std::nullopt;
}

qint64 wholeNumber(const QJsonValue &value)
{
    // Cut toward zero; a value beyond what qint64 holds saturates rather than overflowing.
    const double n = number(value).value_or(0);
    if (!(n == n))
        return 0;
    if (n >= 9.2e18)
        return std::numeric_limits<qint64>::max();
    if (n <= -9.2e18)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(n);
}

QString text(const QJsonValue &value) { return value.isString() ? value.toString() : QString(); }

// The failure an answer outside 200 to 299 means, 401 and 403 aside: Pi-hole's two 429s are told
// apart by their error key.
PiholeAPIError refusal(int status, const QByteArray &body)
{
    if (status == 429) {
        const std::optional<QJsonObject> top = topObject(body);
        const QString key = top
            ? text(top->value(QStringLiteral("error")).toObject().value(QStringLiteral("key")))
            : QString();
        if (key == QLatin1String("api_seats_exceeded"))
            return PiholeAPIError::seatsExceeded();
        if (key == QLatin1String("rate_limiting"))
            return PiholeAPIError::rateLimited();
    }
    return PiholeAPIError::http(status);
}

} // namespace

QString PiholeAPIError::description() const
{
    switch (m_kind) {
    case Kind::http:
        return QStringLiteral("Pi-hole answered with HTTP %1.").arg(m_status);
    case Kind::unreachable:
        return QStringLiteral("Pi-hole did not answer on 127.0.0.1.");
    case Kind::unauthorized:
        return QStringLiteral("Pi-hole refused the admin password.");
    case Kind::seatsExceeded:
        return QStringLiteral("All of Pi-hole's login sessions are taken. Unused ones expire after "
                              "30 minutes: wait a while and try again.");
    case Kind::rateLimited:
        return QStringLiteral("Pi-hole turned the login away because there were too many in the "
                              "last second. Wait a moment and try again.");
    case Kind::passwordUnknown:
        return QStringLiteral("The Keychain has not given Harborly Pi-hole's admin password. "
                              "Allow Harborly's Keychain request, or unlock the Keychain and "
                              "open Harborly again.");
    case Kind::badResponse:
        break;
    }
    return QStringLiteral("Pi-hole sent an answer this app does not understand.");
}

void AsyncTurns::release()
{
    if (m_closed)
        return;
    if (m_waiting.empty()) {
        m_held = false;
        return;
    }
    // The turn passes straight on (m_held stays true), through the event loop.
    QMetaObject::invokeMethod(
        m_context, [this] { passOn(); }, Qt::QueuedConnection);
}

void AsyncTurns::passOn()
{
    if (m_closed || m_waiting.empty())
        return;
    const std::coroutine_handle<> waiter = m_waiting.front();
    m_waiting.pop_front();
    waiter.resume();
}

void AsyncTurns::close()
{
    m_closed = true;
    while (!m_waiting.empty()) {
        const std::coroutine_handle<> waiter = m_waiting.front();
        m_waiting.pop_front();
        waiter.resume();
    }
}

PiholeAPI::PiholeAPI(QObject *parent)
    : QObject(parent)
    , m_session(new QNetworkAccessManager(this))
    , m_turns(this)
{
    // Nothing written anywhere: no cache, no cookie store, no credentials (the manager only caches
    // credentials given in answer to authenticationRequired, which nobody connects to). The API is
    // on 127.0.0.1, so never through a proxy, whatever the environment says.
    m_session->setCache(nullptr);
    m_session->setCookieJar(new NoCookies(m_session));
    m_session->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    m_session->setStrictTransportSecurityEnabled(false);
}

// Every call still running ends here, while the members are whole: first the requests on the
// network (aborting one resumes its call at once), then the calls waiting their turn. They fail
// with unreachable, the answer that never came; a call made meanwhile fails the same way at once.
PiholeAPI::~PiholeAPI()
{
    m_closing = true;
    const QList<QNetworkReply *> replies =
        m_session->findChildren<QNetworkReply *>(Qt::FindDirectChildrenOnly);
    for (QNetworkReply *reply : replies)
        reply->abort();
    m_turns.close();
}

void PiholeAPI::configure(int port, std::optional<QString> password)
{
    if (port != m_port || password != m_password) {
        if (m_sid)
            farewell(m_port, *m_sid); // runs on by itself, first in line
        m_sid.reset();
        ++m_generation;
    }
    m_port = port;
    m_password = std::move(password);
}

// How the limits map onto Qt: QNetworkRequest::setTransferTimeout is an inactivity time-out (it
// restarts whenever data moves), so it carries the idle limit; the whole-transfer limit and the
// per-request limit both bound the transfer from its start, so one precise timer per reply, set to
// the smaller of the two, aborts it. A per-request limit below the idle one (the admin page's 5 s)
// also shortens the idle time-out, as a request's own interval would.
QCoro::Task<PiholeAPI::Answer> PiholeAPI::transfer(int port, std::optional<QByteArray> sid,
                                                   QByteArray method, QString path,
                                                   QueryItems query, std::optional<QByteArray> body,
                                                   std::optional<QByteArray> contentType,
                                                   std::chrono::milliseconds requestLimit)
{
    if (m_closing)
        co_return Answer{{}, true, {}};
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(port);
    url.setPath(path);
    if (!query.isEmpty()) {
        QUrlQuery items;
        items.setQueryItems(query);
        url.setQuery(items);
    }
    if (!url.isValid() || port < 1 || port > 65535)
        co_return Answer{};

    QNetworkRequest request(url);
    request.setTransferTimeout(int(std::min(m_limits.idle, requestLimit).count()));
    // The status as sent: /admin answers 308 and 302, which count as answers in themselves.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    if (sid)
        request.setRawHeader("X-FTL-SID", *sid);
    if (contentType)
        request.setRawHeader("Content-Type", *contentType);
    // A connection of its own for each request, so that none is sent on one Pi-hole has closed
    // meanwhile: such a request could not be sent again (see OneShotBody).
    request.setRawHeader("Connection", "close");

    const OutsideWait::Mark waiting = OutsideWait::noted(OutsideWait::Kind::request, path);
    auto *upload = new OneShotBody(body.value_or(QByteArray()), nullptr);
    std::unique_ptr<QNetworkReply, DeleteLater> reply(
        m_session->sendCustomRequest(request, method, upload));
    upload->setParent(reply.get());
    auto *limit = new QTimer(reply.get());
    limit->setSingleShot(true);
    limit->setTimerType(Qt::PreciseTimer);
    connect(limit, &QTimer::timeout, reply.get(), &QNetworkReply::abort);
    limit->start(std::min(m_limits.transfer, requestLimit));

    // Ends with every reply: the destructor aborts those still running.
    co_await reply.get();
    limit->stop();

    Answer answer;
    const QNetworkReply::NetworkError error = reply->error();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Codes below 200 are the connection's and the proxy's (refused, closed, timed out, aborted);
    // from 200 on they restate the HTTP status. ContentReSendError comes without a status when the
    // connection closed before an answer, and with one when Qt meant to follow a 307 or 308.
    if (error != QNetworkReply::NoError &&
        (error < QNetworkReply::ContentAccessDenied ||
         (error == QNetworkReply::ContentReSendError && !status.isValid()))) {
        answer.transferFailed = true;
        co_return answer;
    }
    if (status.isValid())
        answer.status = status.toInt();
    answer.body = reply->readAll();
    co_return answer;
}

QCoro::Task<PiholeDone> PiholeAPI::authenticate()
{
    if (!m_password)
        co_return PiholeAPIError::passwordUnknown();
    const quint64 generation = m_generation;
    const int port = m_port;
    QJsonObject login;
    login.insert(QStringLiteral("password"), *m_password);
    const Answer answer = co_await transfer(port, std::nullopt, "POST", QStringLiteral("/api/auth"),
                                            {}, QJsonDocument(login).toJson(QJsonDocument::Compact),
                                            QByteArray("application/json"), m_limits.request);
    if (answer.transferFailed)
        co_return PiholeAPIError::unreachable();
    if (!answer.status)
        co_return PiholeAPIError::badResponse();
    if (*answer.status == 401 || *answer.status == 403)
        co_return PiholeAPIError::unauthorized();
    if (*answer.status != 200)
        co_return refusal(*answer.status, answer.body);

    const std::optional<QJsonObject> top = topObject(answer.body);
    if (!top || !top->value(QStringLiteral("session")).isObject())
        co_return PiholeAPIError::badResponse();
    const QJsonObject session = top->value(QStringLiteral("session")).toObject();
    const QJsonValue valid = session.value(QStringLiteral("valid"));
    if (valid.isBool() && !valid.toBool())
        co_return PiholeAPIError::unauthorized();

    const QJsonValue sid = session.value(QStringLiteral("sid"));
    if (sid.isString() && !isSessionId(sid.toString()))
        co_return PiholeAPIError::badResponse();
    if (generation == m_generation) {
        if (sid.isString())
            m_sid = sid.toString().toUtf8();
        else
            m_sid.reset();
    } else if (sid.isString()) {
        co_await endSession(port, sid.toString().toUtf8()); // made for a port or password now gone
    }
    co_return PiholeNothing{};
}

QCoro::Task<PiholeDone> PiholeAPI::endSession(int port, QByteArray sid)
{
    const Answer answer = co_await transfer(port, sid, "DELETE", QStringLiteral("/api/auth"), {},
                                            std::nullopt, std::nullopt, m_limits.logout);
    if (answer.transferFailed)
        co_return PiholeAPIError::unreachable();
    if (!answer.status)
        co_return PiholeAPIError::badResponse();
    if ((*answer.status >= 200 && *answer.status <= 299) || *answer.status == 401)
        co_return PiholeNothing{};
    co_return refusal(*answer.status, answer.body);
}

QCoro::Task<> PiholeAPI::farewell(int port, QByteArray sid)
{
    const AsyncTurns::Turn turn = co_await m_turns.next();
    co_await endSession(port, std::move(sid));
}

QCoro::Task<PiholeDone> PiholeAPI::logout()
{
    const AsyncTurns::Turn turn = co_await m_turns.next();
    if (!m_sid)
        co_return PiholeNothing{};
    const QByteArray sid = *m_sid;
    m_sid.reset();
    co_return co_await endSession(m_port, sid);
}

QCoro::Task<PiholeResult<QByteArray>> PiholeAPI::sendInTurn(QByteArray method, QString path,
                                                            QueryItems query,
                                                            std::optional<QByteArray> body,
                                                            std::optional<QByteArray> contentType,
                                                            bool retry)
{
    if (!m_sid) {
        const PiholeDone login = co_await authenticate();
        if (!login)
            co_return login.error();
    }
    const Answer answer =
        co_await transfer(m_port, m_sid, method, path, query, body, contentType, m_limits.request);
    if (answer.transferFailed)
        co_return PiholeAPIError::unreachable();
    if (!answer.status)
        co_return PiholeAPIError::badResponse();
    if (*answer.status == 401 && retry) {
        // An expired or unknown session: one new login, one repetition.
        m_sid.reset();
        co_return co_await sendInTurn(method, path, query, body, contentType, false);
    }
    if (*answer.status == 401 || *answer.status == 403)
        co_return PiholeAPIError::unauthorized();
    if (*answer.status >= 200 && *answer.status <= 299)
        co_return answer.body;
    co_return refusal(*answer.status, answer.body);
}

QCoro::Task<PiholeResult<QByteArray>> PiholeAPI::send(QByteArray method, QString path,
                                                      QueryItems query,
                                                      std::optional<QByteArray> body,
                                                      std::optional<QByteArray> contentType)
{
    const AsyncTurns::Turn turn = co_await m_turns.next();
    co_return co_await sendInTurn(std::move(method), std::move(path), std::move(query),
                                  std::move(body), std::move(contentType), true);
}

QCoro::Task<bool> PiholeAPI::webAnswers()
{
    const Answer answer = co_await transfer(m_port, std::nullopt, "GET", QStringLiteral("/admin"),
                                            {}, std::nullopt, std::nullopt, m_limits.adminPage);
    co_return !answer.transferFailed && answer.status && *answer.status >= 200 &&
        *answer.status <= 399;
}

PiholeResult<PiholeSummary> PiholeAPI::readSummary(const QByteArray &body)
{
    const std::optional<QJsonObject> top = topObject(body);
    if (!top || !top->value(QStringLiteral("queries")).isObject())
        return PiholeAPIError::badResponse();
    const QJsonObject queries = top->value(QStringLiteral("queries")).toObject();
    PiholeSummary summary;
    summary.total = wholeNumber(queries.value(QStringLiteral("total")));
    summary.blocked = wholeNumber(queries.value(QStringLiteral("blocked")));
    if (const std::optional<double> percent =
            number(queries.value(QStringLiteral("percent_blocked"))))
        summary.percentBlocked = *percent;
    else
        summary.percentBlocked =
            summary.total < 1 ? 0.0 : double(summary.blocked) * 100.0 / double(summary.total);
    return summary;
}

PiholeResult<PiholeBlocking> PiholeAPI::readBlocking(const QByteArray &body)
{
    const std::optional<QJsonObject> top = topObject(body);
    if (!top)
        return PiholeAPIError::badResponse();
    PiholeBlocking blocking;
    const QJsonValue state = top->value(QStringLiteral("blocking"));
    if (state.isString())
        blocking.enabled = state.toString() == QLatin1String("enabled");
    else if (state.isBool())
        blocking.enabled = state.toBool();
    else
        blocking.enabled = true;
    blocking.timerSeconds = number(top->value(QStringLiteral("timer")));
    return blocking;
}

PiholeResult<QList<PiholeQuery>> PiholeAPI::readQueries(const QByteArray &body)
{
    const std::optional<QJsonObject> top = topObject(body);
    if (!top || !top->value(QStringLiteral("queries")).isArray())
        return PiholeAPIError::badResponse();
    QList<PiholeQuery> queries;
    for (const QJsonValue &entry : top->value(QStringLiteral("queries")).toArray()) {
        if (!entry.isObject())
            return PiholeAPIError::badResponse();
        const QJsonObject object = entry.toObject();
        queries.append(PiholeQuery{text(object.value(QStringLiteral("domain"))),
                                   text(object.value(QStringLiteral("status")))});
    }
    return queries;
}

QByteArray PiholeAPI::blockingBody(bool enabled, std::optional<qint64> timerSeconds)
{
    QJsonObject object;
    object.insert(QStringLiteral("blocking"), enabled);
    if (timerSeconds)
        object.insert(QStringLiteral("timer"), *timerSeconds);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray PiholeAPI::quotedFilename(const QString &filename)
{
    // The name ends the header's quoted string and the header itself, so a quote, CR or LF in it
    // would let the name write headers (or a whole part) of its own. They are percent-encoded the
    // way browsers send file names in a form: Pi-hole's parser ends the name at the next quote and
    // knows no backslash escapes, so "\"" would cut the name short rather than keep it.
    QByteArray quoted;
    for (const char c : filename.toUtf8()) {
        if (c == '"')
            quoted += "%22";
        else if (c == '\r')
            quoted += "%0D";
        else if (c == '\n')
            quoted += "%0A";
        else
            quoted += c;
    }
    return quoted;
}

QByteArray PiholeAPI::multipartBody(const QByteArray &archive, const QString &filename,
                                    const QString &boundary)
{
    const QByteArray mark = boundary.toUtf8();
    QByteArray body;
    body.reserve(archive.size() + 200 + filename.size() * 3);
    body += "--" + mark + "\r\n";
    body += "Content-Disposition: form-data; name=\"file\"; filename=\"" +
        quotedFilename(filename) + "\"\r\n";
    body += "Content-Type: application/zip\r\n\r\n";
    body += archive;
    body += "\r\n--" + mark + "--\r\n";
    return body;
}

QCoro::Task<PiholeResult<PiholeSummary>> PiholeAPI::summary()
{
    const PiholeResult<QByteArray> answer =
        co_await send("GET", QStringLiteral("/api/stats/summary"));
    if (!answer)
        co_return answer.error();
    co_return readSummary(answer.value());
}

QCoro::Task<PiholeResult<PiholeBlocking>> PiholeAPI::blocking()
{
    const PiholeResult<QByteArray> answer =
        co_await send("GET", QStringLiteral("/api/dns/blocking"));
    if (!answer)
        co_return answer.error();
    co_return readBlocking(answer.value());
}

QCoro::Task<PiholeDone> PiholeAPI::setBlocking(bool enabled, std::optional<qint64> timerSeconds)
{
    const PiholeResult<QByteArray> answer =
        co_await send("POST", QStringLiteral("/api/dns/blocking"), {},
                      blockingBody(enabled, timerSeconds), QByteArray("application/json"));
    if (!answer)
        co_return answer.error();
    co_return PiholeNothing{};
}

QCoro::Task<PiholeResult<QList<PiholeQuery>>> PiholeAPI::recentQueries(qint64 length)
{
    QueryItems query;
    query.append({QStringLiteral("length"), QString::number(length)});
    const PiholeResult<QByteArray> answer =
        co_await send("GET", QStringLiteral("/api/queries"), query);
    if (!answer)
        co_return answer.error();
    co_return readQueries(answer.value());
}

QCoro::Task<PiholeResult<QByteArray>> PiholeAPI::teleporterDownload()
{
    co_return co_await send("GET", QStringLiteral("/api/teleporter"));
}

QString PiholeAPI::uploadFilename(const QString &filename)
{
    const QLatin1StringView zip(".zip");
    QString name = filename;
    if (name.endsWith(zip, Qt::CaseInsensitive))
        name.chop(zip.size());
    return name + zip;
}

QCoro::Task<PiholeDone> PiholeAPI::teleporterUpload(QByteArray archive, QString filename)
{
    const QString boundary =
        QStringLiteral("Harborly-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const PiholeResult<QByteArray> answer =
        co_await send("POST", QStringLiteral("/api/teleporter"), {},
                      multipartBody(archive, uploadFilename(filename), boundary),
                      QByteArray("multipart/form-data; boundary=") + boundary.toUtf8());
    if (!answer)
        co_return answer.error();
    co_return PiholeNothing{};
}
