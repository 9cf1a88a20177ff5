#pragma once

// A private network and mount namespace for this process, where port 53 is its own and nothing
// reaches beyond the loopback: the tests that need real peers and the simulated Mac enter one.

#include <QString>

namespace PrivateNetwork {

// Call first thing in main(), before any thread exists. Outside a private namespace it
// re-executes this program under unshare (as root with --net --mount, otherwise, or when that
// fails, with --user --map-root-user as well) and does not return. Inside, it brings the
// loopback up and returns an empty text. Where no namespace can be had it returns why.
//
// With Processes::own the namespace has its own processes too, this one the first of them: when
// it ends, however it ends, everything it started ends with it.
enum class Processes { shared, own };
QString enter(int argc, char **argv, Processes processes = Processes::shared);

// True when this process runs in the namespace made by enter().
bool inside();

// True when this process runs in a process namespace made by enter(Processes::own).
bool ownsProcesses();

// The mount namespace ("mnt:[…]") of the process that called enter() before it made the private
// one; empty outside.
QString outerMountNamespace();

} // namespace PrivateNetwork
