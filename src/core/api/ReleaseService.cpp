#include "api/ReleaseService.h"

#include "base/OutsideWait.h"
#include "platform/Seams.h"

#include <QCoro/QCoroSignal>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>

#include <memory>
#include <optional>

namespace ReleaseService {

QString serviceName() { return QStringLiteral("GitHub"); }

bool isReleaseTag(const QString &tag)
{
    // Anchored as a whole: a bare "$" would also accept a tag that ends in a line feed. The
    // serial stops at 18 digits, all that the version order's 64-bit pieces are sure to hold.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{4}\\.[0-9]{2}\\.[0-9]{1,18}")));
    return pattern.match(tag).hasMatch();
}

namespace {

std::optional<qint64> headerNumber(const Answer &answer, const char *name)
{
    bool ok = false;
    const qint64 n = answer.headers.value(QByteArray(name)).trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

// Rounded up to the minute, so that the time named has passed when the user reads it; with the
// date when it is not today.
QString clockTime(const QDateTime &when, const QDateTime &now, const QTimeZone &zone)
{
    const qint64 minute = (when.toSecsSinceEpoch() + 59) / 60 * 60;
    const QDateTime local = QDateTime::fromSecsSinceEpoch(minute, zone);
    const bool today = local.date() == now.toTimeZone(zone).date();
    return local.toString(today ? QStringLiteral("HH:mm")
                                : QStringLiteral("HH:mm 'on' d MMMM yyyy"));
}

// GitHub's rule: the seconds of Retry-After first, then the reset time of a spent hourly
// allowance; without either, what the kind of refusal suggests.
QString whenToRetry(const Answer &answer, bool spent, const QDateTime &now, const QTimeZone &zone,
                    const QString &otherwise)
{
    std::optional<QDateTime> at;
    if (const auto wait = headerNumber(answer, "retry-after"); wait && *wait >= 0)
        at = now.addSecs(*wait);
    else if (const auto reset = headerNumber(answer, "x-ratelimit-reset"); spent && reset)
        at = QDateTime::fromSecsSinceEpoch(*reset, QTimeZone::utc());
    if (!at)
        return otherwise;
    if (*at <= now.addSecs(60))
        return QStringLiteral("Try again in a minute.");
    return QStringLiteral("Try again after ") + clockTime(*at, now, zone) + QLatin1Char('.');
}

LatestRelease refused(const QString &why) { return {LatestRelease::Outcome::failed, {}, why}; }

} // namespace

QCoro::Task<LatestRelease> latestRelease(std::chrono::milliseconds limit)
{
    const OutsideWait::Mark waiting =
        co_await OutsideWait::Begin(OutsideWait::Kind::request, nullptr);
    QNetworkRequest request(Seams::current().releaseBase.resolved(
        QUrl(QStringLiteral("/repos/pi-hole/docker-pi-hole/releases/latest"))));
    request.setRawHeader("Accept", "application/vnd.github+json");
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);

    // A manager of its own for each check: no connection, session ticket or credential carries
    // over from one to the next.
    QNetworkAccessManager manager;
    manager.setCache(nullptr);
    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    bool timedOut = false;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, reply.get(), [&] {
        timedOut = true;
        reply->abort();
    });
    timer.start(limit);
    // Resumed from the event loop, not inside `finished`: abort() emits it before it returns, and
    // this frame, which holds the reply, its manager and the timer still emitting, ends on resuming.
    if (!reply->isFinished())
        co_await qCoro(reply.get(), &QNetworkReply::finished);
    timer.stop();

    if (timedOut)
        co_return LatestRelease{
            LatestRelease::Outcome::failed, {}, QStringLiteral("The request timed out.")};
    // Codes below ContentAccessDenied are the connection's (refused, no host, TLS); from there on
    // they restate an HTTP status, whose body is read all the same.
    const QNetworkReply::NetworkError error = reply->error();
    if (error != QNetworkReply::NoError &&
        (error < QNetworkReply::ContentAccessDenied ||
         !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()))
        co_return LatestRelease{LatestRelease::Outcome::failed, {}, reply->errorString()};
    Answer answer;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    answer.status = status.isValid() ? status.toInt() : 200;
    for (const auto &[name, value] : reply->rawHeaderPairs())
        answer.headers.insert(name.toLower(), value);
    answer.body = reply->readAll();
    const Seams &seams = Seams::current();
    QTimeZone zone(seams.facts->timeZoneId().toUtf8());
    if (!zone.isValid())
        zone = QTimeZone::systemTimeZone();
    co_return readLatestRelease(answer, seams.clock->now(), zone);
}

LatestRelease readLatestRelease(const Answer &answer, const QDateTime &now, const QTimeZone &zone)
{
    QJsonParseError parse{};
    const QJsonDocument document = QJsonDocument::fromJson(answer.body, &parse);
    const QJsonObject object =
        parse.error == QJsonParseError::NoError ? document.object() : QJsonObject();
    const int status = answer.status;
    // A project without a release answers 404: like a 2xx without a fitting tag, nothing that
    // asking again later would change.
    if (status == 404)
        return {LatestRelease::Outcome::unreadable, {}, {}};
    if (status >= 200 && status < 300) {
        const QJsonValue tag = object.value(QStringLiteral("tag_name"));
        if (!tag.isString() || !isReleaseTag(tag.toString()))
            return {LatestRelease::Outcome::unreadable, {}, {}};
        return {LatestRelease::Outcome::found, tag.toString(), {}};
    }

    const QString message = object.value(QStringLiteral("message")).toString().simplified();
    const QString words = message.toLower() + QLatin1Char(' ') +
        object.value(QStringLiteral("documentation_url")).toString().toLower();
    const bool spent = answer.headers.value(QByteArrayLiteral("x-ratelimit-remaining")).trimmed() ==
        QByteArrayLiteral("0");
    const bool limited = status == 429 ||
        (status == 403 &&
         (spent || answer.headers.contains(QByteArrayLiteral("retry-after")) ||
          words.contains(QLatin1StringView("rate limit")) ||
          words.contains(QLatin1StringView("rate-limit"))));
    if (limited) {
        const bool secondary = words.contains(QLatin1StringView("secondary")) ||
            (!spent && !words.contains(QLatin1StringView("api rate limit exceeded")));
        if (!secondary)
            return refused(
                QStringLiteral("GitHub's hourly limit for asking without an account is used up "
                               "for this internet address, which every Mac and device on this "
                               "network shares. ") +
                whenToRetry(answer, true, now, zone, QStringLiteral("Try again in an hour.")));
        return refused(
            QStringLiteral("GitHub is turning away requests from this internet address "
                           "for a short while, after too many in a short time. ") +
            whenToRetry(answer, spent, now, zone, QStringLiteral("Try again in a few minutes.")));
    }

    const QString said = QStringLiteral("HTTP %1").arg(status) +
        (message.isEmpty() ? QString() : QStringLiteral(": \"") + message + QLatin1Char('"'));
    if (status >= 500)
        return refused(
            QStringLiteral("GitHub could not answer just now (") + said + QStringLiteral("). ") +
            whenToRetry(answer, false, now, zone, QStringLiteral("Try again in a few minutes.")));
    return refused(QStringLiteral("GitHub refused the request (") + said + QStringLiteral(")."));
}

} // namespace ReleaseService
