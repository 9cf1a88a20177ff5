#include "api/ReleaseService.h"

#include "container/PiholeController.h"
#include "platform/Seams.h"

#include <QCoro/QCoroSignal>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <memory>

namespace ReleaseService {

QString serviceName() { return QStringLiteral("GitHub"); }

QCoro::Task<LatestRelease> latestRelease(std::chrono::milliseconds limit)
{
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
    co_return readLatestRelease(reply->readAll());
}

LatestRelease readLatestRelease(const QByteArray &body)
{
    QJsonParseError parse{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &parse);
    if (parse.error != QJsonParseError::NoError)
        return {LatestRelease::Outcome::failed, {}, parse.errorString()};
    const QJsonValue tag = document.object().value(QStringLiteral("tag_name"));
    if (!document.isObject() || !tag.isString() ||
        !PiholeController::tagFitsPattern(tag.toString()))
        return {LatestRelease::Outcome::unreadable, {}, {}};
    return {LatestRelease::Outcome::found, tag.toString(), {}};
}

} // namespace ReleaseService
