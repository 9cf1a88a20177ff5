#pragma once

#include <QtGlobal>

// How much of a child's output Harborly keeps: a tool that prints without end must not take
// the memory with it. What is read beyond a bound is dropped, and the marker says so.
namespace OutputBounds {

// Of each stream of a one-shot command.
inline constexpr qsizetype commandBytes = 4 * 1024 * 1024;
// Of one line of a command sequence's log. Far below commandBytes: the log keeps 3000 lines and
// the screens show the last 400 of them at once.
inline constexpr qsizetype lineCharacters = 16 * 1024;
// Follows what was kept.
inline constexpr char droppedMarker[] = "[the rest was dropped]";

} // namespace OutputBounds
