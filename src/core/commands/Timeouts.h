#pragma once

#include <chrono>

// The time-outs of external commands, each named once. A keychain job's is the secret store's
// (platform/RealSeams.h).
namespace Timeouts {

inline constexpr std::chrono::seconds shortProbe{10}; // every short probe and read-only tool
inline constexpr std::chrono::seconds logSnapshot{20};
inline constexpr std::chrono::seconds containerStart{30}; // also removing the volumes
inline constexpr std::chrono::seconds containerLifecycle{60}; // stop, restart, remove
inline constexpr std::chrono::seconds adminPrompt{180};
inline constexpr std::chrono::seconds terminateGrace{2}; // after SIGTERM, before the child is left
inline constexpr std::chrono::seconds quitSignOut{3}; // ending Pi-hole's session as Harborly quits

} // namespace Timeouts
