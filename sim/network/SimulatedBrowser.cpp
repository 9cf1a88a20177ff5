/*
 * Records the addresses a program opens and, in ResolvingBrowser, resolves their hosts through
 * getaddrinfo on the global thread pool. open() checks and records an address, then hands its host
 * to the lookUp() of the concrete class; there the future is kept in call order, and visits()
 * awaits those futures one by one to return the results.
 */
#include "SimulatedBrowser.h"

#include <QCoro/QCoroFuture>
#include <QPromise>
#include <QThreadPool>

#include <memory>

#include <netdb.h>
#include <sys/socket.h>

QStringList systemLookup(const QString &host)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM; // one entry per address, not one per socket type
    addrinfo *found = nullptr;
    QStringList addresses;
    // On failure getaddrinfo leaves no list behind, so there is nothing to free.
    if (::getaddrinfo(host.toUtf8().constData(), nullptr, &hints, &found) != 0)
        return addresses;
    for (const addrinfo *a = found; a; a = a->ai_next) {
        char text[NI_MAXHOST] = {};
        if (::getnameinfo(a->ai_addr, a->ai_addrlen, text, sizeof text, nullptr, 0,
                          NI_NUMERICHOST) == 0)
            addresses << QString::fromLatin1(text);
    }
    ::freeaddrinfo(found);
    return addresses;
}

bool SimulatedBrowser::open(const QUrl &address)
{
    if (!address.isValid())
        return false;
    opened << address;
    if (!address.host().isEmpty())
        lookUp(address.host());
    return true;
}

void ResolvingBrowser::lookUp(const QString &host)
{
    // The pool thread holds only the promise: a browser that goes first leaves it nothing to touch.
    auto promise = std::make_shared<QPromise<Visit>>();
    m_lookups << promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, host] {
        promise->addResult(Visit{host, systemLookup(host)});
        promise->finish();
    });
}

QCoro::Task<QList<ResolvingBrowser::Visit>> ResolvingBrowser::visits() const
{
    // A copy, because open() may append to m_lookups while this is suspended; such later lookups
    // are not in the result.
    const QList<QFuture<Visit>> lookups = m_lookups;
    QList<Visit> out;
    for (const QFuture<Visit> &lookup : lookups)
        out << co_await lookup;
    co_return out;
}
