#pragma once

#include "base/QmlValue.h"

#include <QObject>
#include <QString>
#include <QVariant>

#include <optional>

// Today's counters.
struct PiholeSummary {
    Q_GADGET
    Q_PROPERTY(qint64 total MEMBER total)
    Q_PROPERTY(qint64 blocked MEMBER blocked)
    Q_PROPERTY(double percentBlocked MEMBER percentBlocked)
public:
    qint64 total = 0;
    qint64 blocked = 0;
    double percentBlocked = 0; // 0 to 100

    friend bool operator==(const PiholeSummary &, const PiholeSummary &) = default;
};

// Whether Pi-hole blocks now, and for how long a pause still runs.
struct PiholeBlocking {
    Q_GADGET
    Q_PROPERTY(bool enabled MEMBER enabled)
    Q_PROPERTY(QVariant timerSeconds READ timerSecondsValue)
public:
    bool enabled = false;
    std::optional<double> timerSeconds; // absent when no timer runs

    QVariant timerSecondsValue() const { return qmlValue(timerSeconds); }

    friend bool operator==(const PiholeBlocking &, const PiholeBlocking &) = default;
};

// One entry of the query log; both texts are empty when the entry had none.
struct PiholeQuery {
    Q_GADGET
    Q_PROPERTY(QString domain MEMBER domain)
    Q_PROPERTY(QString status MEMBER status)
public:
    QString domain;
    QString status;

    friend bool operator==(const PiholeQuery &, const PiholeQuery &) = default;
};
