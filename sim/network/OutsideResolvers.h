#pragma once

// The DNS servers of the outside world, each on its loopback stand-in (OutsideWorld): the router
// and the public resolver. Both answer every name, so that trackers resolve before Pi-hole is in
// place, and each with an address of its own and its own query log, so that a test can tell
// which one a lookup reached.

#include "LoopbackDns.h"

class OutsideResolvers {
public:
    // What each answers for every name (A records; AAAA answers are documentation addresses too).
    static const QString routerAnswer;
    static const QString publicAnswer;

    OutsideResolvers();

    // Empty once both answer, else why not.
    QString start();

    LoopbackDns router;
    LoopbackDns publicResolver;
};
