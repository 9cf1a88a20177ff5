#pragma once

// Harborly's use of AppKit, in plain C++: the Objective-C stays in MacDesktop.mm, which only a
// Mac compiles. Callers reach it from `if constexpr (Platform::mac)` branches.

#include <string>

namespace MacDesktop {

// Makes Harborly the active application: raising a window alone leaves it behind the
// application that started it, such as Terminal.
void activateApplication();

// Whether Launch Services knows an application with this bundle identifier.
bool isApplicationInstalled(const std::string &bundleId);

} // namespace MacDesktop
