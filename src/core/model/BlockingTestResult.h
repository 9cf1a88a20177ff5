#pragma once

#include "base/QmlValue.h"

#include <QObject>
#include <QString>
#include <QVariant>

#include <optional>

// What the blocking test found: a tracker name that came back blocked, a normal name that
// still resolves, and today's counters when the API could be read.
struct BlockingTestResult {
    Q_GADGET
    Q_PROPERTY(QVariant blockedDomain READ blockedDomainValue)
    Q_PROPERTY(QString blockedKind MEMBER blockedKind)
    Q_PROPERTY(QString allowedAnswer MEMBER allowedAnswer)
    Q_PROPERTY(QVariant queries READ queriesValue)
    Q_PROPERTY(QVariant blockedToday READ blockedTodayValue)
    Q_PROPERTY(QString note MEMBER note)
public:
    std::optional<QString> blockedDomain; // absent when no tracker name was blocked
    QString blockedKind; // empty when nothing was blocked
    QString allowedAnswer;
    std::optional<qint64> queries; // absent when the statistics could not be read
    std::optional<qint64> blockedToday;
    QString note;

    QVariant blockedDomainValue() const { return qmlValue(blockedDomain); }
    QVariant queriesValue() const { return qmlValue(queries); }
    QVariant blockedTodayValue() const { return qmlValue(blockedToday); }

    friend bool operator==(const BlockingTestResult &, const BlockingTestResult &) = default;
};
