#pragma once

#include <QString>
#include <QStringList>

// The names that several of the model's operations ask Pi-hole about, each kept once.
namespace SharedNames {

// Where Pi-hole answers DNS and serves its admin page.
inline const QString piholeAddress = QStringLiteral("127.0.0.1");

// A public name reserved for examples: it always has an address and no list blocks it.
inline const QString normalName = QStringLiteral("example.com");

// Well-known advertising and tracking names on Pi-hole's default block list.
inline const QStringList trackerNames{
    QStringLiteral("doubleclick.net"),
    QStringLiteral("googleadservices.com"),
    QStringLiteral("google-analytics.com"),
    QStringLiteral("googlesyndication.com"),
};

// Test host names are this prefix, six random lower-case hex digits, "." and normalName.
inline const QString testHostPrefix = QStringLiteral("hb-");

} // namespace SharedNames
