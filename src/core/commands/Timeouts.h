#pragma once

#include <chrono>
#include <optional>

// The time-outs of external commands and keychain jobs, each named once.
namespace Timeouts {

inline constexpr std::chrono::seconds shortProbe{10}; // every short probe and read-only tool
inline constexpr std::chrono::seconds logSnapshot{20};
inline constexpr std::chrono::seconds containerStart{30}; // also removing the volumes
inline constexpr std::chrono::seconds containerLifecycle{60}; // stop, restart, remove
inline constexpr std::chrono::seconds adminPrompt{180};
inline constexpr std::chrono::seconds terminateGrace{2}; // after SIGTERM, before the child is left
// None on a Mac: macOS asks the person before it hands an item to an app whose signature changed
// (an ad hoc signed app has a new one at every build), and the answer takes as long as the person
// takes. A time-out there would neither end the prompt nor the job (QtKeychain cannot cancel one
// and runs the next only after it), it would only throw the coming answer away. Elsewhere a locked
// Secret Service can wait for an unlock prompt that nobody sees.
#ifdef __APPLE__
inline constexpr std::optional<std::chrono::milliseconds> keychainJob{};
#else
inline constexpr std::optional<std::chrono::milliseconds> keychainJob{std::chrono::seconds{10}};
#endif
inline constexpr std::chrono::seconds quitSignOut{3}; // ending Pi-hole's session as Harborly quits

} // namespace Timeouts
