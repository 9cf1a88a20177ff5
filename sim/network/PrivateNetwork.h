#pragma once

// A private network and mount namespace for this process, where port 53 is its own and nothing
// reaches beyond the loopback: the tests that need real peers and the simulated Mac enter one.

#include <QString>

namespace PrivateNetwork {

// Call first thing in main(), before any thread exists. Outside a private namespace it
// re-executes this program under unshare (as root with --net --mount, otherwise, or when that
// fails, with --user --map-root-user as well) and does not return. Inside, it brings the
// loopback up and returns an empty text. Where no namespace can be had it returns why.
QString enter(int argc, char **argv);

// True when this process runs in the namespace made by enter().
bool inside();

} // namespace PrivateNetwork
