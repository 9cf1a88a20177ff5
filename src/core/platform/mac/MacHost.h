#pragma once

// What core asks of macOS through its C interfaces. Defined on Macs only (MacHost.cpp); callers
// reach it from `if constexpr (Platform::mac)` branches.

namespace MacHost {

// hw.optional.arm64: true on Apple silicon, also for a process translated by Rosetta.
bool isAppleSilicon();

// This process's environment. A program's `environ` is not visible to the libraries that macOS
// links it with, so the C library's accessor is used.
char **environment();

} // namespace MacHost
