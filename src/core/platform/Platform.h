#pragma once

// Which system this build is for, as a constant rather than a preprocessor branch: code for the
// Mac alone sits in `if constexpr (Platform::mac)` and is compiled, and so checked, everywhere.
// What the Mac's own headers are needed for lives in platform/mac and ui/mac.

#include <QtGlobal>

namespace Platform {

#ifdef Q_OS_MACOS
inline constexpr bool mac = true;
#else
inline constexpr bool mac = false;
#endif

// The application's reverse-DNS name: its bundle identifier, its login item, its settings.
inline constexpr char bundleIdentifier[] = HARBORLY_BUNDLE_ID;

} // namespace Platform
