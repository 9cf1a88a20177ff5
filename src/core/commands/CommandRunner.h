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

// The most bytes of one stream that any run held at once since the last reset: what it kept
// plus what had come from the child and was not yet dropped. Lets a test see that a flood is
// dropped as it comes, whatever the allocator does with the memory.
qsizetype mostOutputHeld();
void resetMostOutputHeld();

} // namespace CommandRunner
