#pragma once

#include <QObject>
#include <QString>

namespace PortTypes {
Q_NAMESPACE
// The outcome of one bind attempt on 127.0.0.1.
enum class PortProbe { free, inUse, denied, failed };
Q_ENUM_NS(PortProbe)
} // namespace PortTypes

using PortTypes::PortProbe;

// One probed port: "53u", "53t" or "web".
struct PortReport {
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString label MEMBER label)
    Q_PROPERTY(int port MEMBER port)
    Q_PROPERTY(bool udp MEMBER udp)
    Q_PROPERTY(PortTypes::PortProbe probe MEMBER probe)
    Q_PROPERTY(QString holder MEMBER holder)
public:
    QString id;
    QString label;
    int port = 0;
    bool udp = false;
    PortProbe probe = PortProbe::failed;
    QString holder; // empty unless the probe was inUse

    friend bool operator==(const PortReport &, const PortReport &) = default;
};
