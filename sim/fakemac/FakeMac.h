#pragma once

// The Mac's network tools in a FakeRoot, all reading one shared state (FakeMacState) so that
// they agree: networksetup, scutil, route and osascript through the harborly_fakemac helper,
// dscacheutil and killall as plain recording fakes. Every fake records its arguments
// (FakeRoot::calls). osascript runs the shell line of `do shell script` with /bin/sh, the
// absolute macOS paths in it mapped into the sandbox, unless the state says the user cancels.

#include "FakeMacState.h"
#include "FakeRoot.h"

class FakeMac {
public:
    explicit FakeMac(FakeRoot &root);

    QString statePath() const;
    FakeMacState state() const { return FakeMacState::load(statePath()); }
    void setState(const FakeMacState &state);

    // A typical laptop: Wi-Fi (en0, the default route, servers from the router), a disabled
    // Bluetooth PAN and a Thunderbolt Bridge without DNS of its own.
    static FakeMacState typical();

    static const QString networksetup; // the macOS paths of the fakes
    static const QString scutil;
    static const QString route;
    static const QString osascript;
    static const QString dscacheutil;
    static const QString killall;

private:
    FakeRoot &m_root;
};
