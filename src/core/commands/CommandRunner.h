#pragma once

#include "commands/CommandResult.h"

#include <QCoro/QCoroTask>
#include <QStringList>

#include <chrono>

// Runs one external program to its end, with a time-out, collecting both output streams.
namespace CommandRunner {

// The child's standard input is the null device, its environment Tools::environment(env).
// After the time-out the child gets one SIGTERM and 2 more seconds; it is never killed harder,
// and a child (or a grandchild holding the pipes) that lives on is left running. Of each stream
// the first OutputBounds::commandBytes are kept, then OutputBounds::droppedMarker.
QCoro::Task<CommandResult> run(QString executable, QStringList arguments,
                               std::chrono::milliseconds timeout, Environment env = {});

// Ends every run still out, inside this call, for an owner that goes (the model, as Harborly
// quits) when no event loop may run any more to deliver a child's end: every child gets its
// SIGTERM at once and one grace period (a child still there after it is left running), and each
// run resumes its caller with `ended` set. A run begun meanwhile (by a caller that went on)
// returns at once, ended, before it starts anything. Main thread only.
void endAll();

// The most bytes of one stream that any run held at once since the last reset: what it kept
// plus what had come from the child and was not yet dropped. Lets a test see that a flood is
// dropped as it comes, whatever the allocator does with the memory.
qsizetype mostOutputHeld();
void resetMostOutputHeld();

} // namespace CommandRunner
