#pragma once

#include "base/QmlValue.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace BrowserTypes {
Q_NAMESPACE
// How a browser's own secure-DNS switch stands, as far as its settings file tells.
enum class SecureDNSState { on, off, unknownDefault, notReadable, notApplicable };
Q_ENUM_NS(SecureDNSState)
} // namespace BrowserTypes

using BrowserTypes::SecureDNSState;

// One known browser: "safari", "chrome", "edge", "brave" or "firefox".
struct BrowserInfo {
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString bundleID MEMBER bundleID)
    Q_PROPERTY(QVariant settingsURL READ settingsURLValue)
    Q_PROPERTY(bool installed MEMBER installed)
    Q_PROPERTY(BrowserTypes::SecureDNSState state MEMBER state)
    Q_PROPERTY(QString detail MEMBER detail)
    Q_PROPERTY(QStringList steps MEMBER steps)
public:
    QString id;
    QString name;
    QString bundleID;
    std::optional<QString> settingsURL; // absent for Safari
    bool installed = false;
    SecureDNSState state = SecureDNSState::notApplicable;
    QString detail;
    QStringList steps;

    QVariant settingsURLValue() const { return qmlValue(settingsURL); }

    friend bool operator==(const BrowserInfo &, const BrowserInfo &) = default;
};
