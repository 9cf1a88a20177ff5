#pragma once

#include <QObject>

// Says that the network this Mac uses has changed: it woke from sleep, joined another network,
// a VPN came up or went. This base never reports by itself; tests emit `changed`.
class NetworkWatch : public QObject {
    Q_OBJECT
public:
    // Begins watching, once the application object exists. A second call does nothing more.
    virtual void start() { }

signals:
    void changed();
};

// QNetworkInformation, where Qt has a backend for the platform (macOS has one). It reports
// reachability, the transport medium and captive portals; without a backend it stays silent.
class QtNetworkWatch final : public NetworkWatch {
    Q_OBJECT
public:
    void start() override;

private:
    bool m_started = false;
};
