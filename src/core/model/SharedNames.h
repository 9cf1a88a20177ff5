#pragma once

#include <QRandomGenerator>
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

// A fresh test host name: it does not exist, yet Pi-hole logs the query for it. The digits come
// from the system's secure source, each drawn on its own from 0 to 15.
inline QString testHostName()
{
    QString digits;
    for (int i = 0; i < 6; ++i)
        digits += QString::number(QRandomGenerator::system()->bounded(16), 16);
    return testHostPrefix + digits + QLatin1Char('.') + normalName;
}

// How many of Pi-hole's latest queries the tests that look for their names read.
inline constexpr qint64 queryLogWindow = 300;

} // namespace SharedNames
