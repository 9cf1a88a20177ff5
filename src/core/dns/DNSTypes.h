#pragma once

#include "base/QmlValue.h"
#include "commands/ShownText.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

// One "resolver #" block of `scutil --dns`.
struct ResolverBlock {
    Q_GADGET
    Q_PROPERTY(QStringList nameservers MEMBER nameservers)
    Q_PROPERTY(QVariant domain READ domainValue)
public:
    QStringList nameservers;
    std::optional<QString> domain; // absent when the block has no "domain" line

    QVariant domainValue() const { return qmlValue(domain); }

    friend bool operator==(const ResolverBlock &, const ResolverBlock &) = default;
};

// Which servers macOS uses for ordinary lookups, and whether Pi-hole comes first.
struct ResolverReport {
    Q_GADGET
    Q_PROPERTY(QStringList defaultServers MEMBER defaultServers)
    Q_PROPERTY(bool firstIsPihole MEMBER firstIsPihole)
    Q_PROPERTY(QStringList warnings MEMBER warnings)
public:
    QStringList defaultServers;
    bool firstIsPihole = false; // the first default server is exactly "127.0.0.1"
    QStringList warnings; // finished sentences, at most one

    friend bool operator==(const ResolverReport &, const ResolverReport &) = default;
};

// One enabled network service, identified by its name.
struct NetworkService {
    Q_GADGET
    Q_PROPERTY(QString name MEMBER name)
    // The name as shown: networksetup passes on whatever a service was named.
    Q_PROPERTY(QString label READ label)
    Q_PROPERTY(QStringList servers MEMBER servers)
    Q_PROPERTY(bool isDefaultRoute MEMBER isDefaultRoute)
    Q_PROPERTY(bool serversUnknown MEMBER serversUnknown)
public:
    QString name; // exactly as networksetup prints it
    QStringList servers; // set by hand; empty when the service takes them from the network
    bool isDefaultRoute = false;
    // networksetup could not tell the servers: the empty `servers` does not mean automatic.
    bool serversUnknown = false;

    QString label() const { return ShownText::oneLine(name); }

    friend bool operator==(const NetworkService &, const NetworkService &) = default;
};
