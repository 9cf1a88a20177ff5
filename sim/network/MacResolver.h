#pragma once

// The system resolver of this process, following the fake Mac: the fake Mac's resolv.conf
// (ResolvConf), which every save of its state rewrites, bind-mounted over /etc/resolv.conf. The
// C library re-reads that file when it changes, so getaddrinfo asks what macOS would ask, and
// only ever on loopback. Needs a private mount namespace (it refuses to mount in the one of
// pid 1) and a private network namespace for the servers it names. One at a time.

#include "FakeMac.h"

#include <QString>

class MacResolver {
public:
    explicit MacResolver(const FakeMac &mac);
    ~MacResolver() { stop(); }
    MacResolver(const MacResolver &) = delete;
    MacResolver &operator=(const MacResolver &) = delete;

    // Empty once /etc/resolv.conf follows the fake Mac, else why it does not.
    QString start();
    // Puts the namespace's own /etc/resolv.conf back; the state no longer has a resolver.
    void stop();

    // The file behind /etc/resolv.conf.
    QString path() const;

private:
    QString m_statePath;
    bool m_mounted = false;
};
