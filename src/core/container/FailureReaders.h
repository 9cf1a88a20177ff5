#pragma once

#include "commands/OperationRunner.h"

#include <QString>

// A failed step is read by the reader of the tool it ran: each tool words its failures its own
// way, and the sentence for the user says what went wrong in that tool's terms and what to do
// next. Docker's reader is DockerCLI::friendlyError; the others live here.
namespace FailureReaders {

// Whose wording a step's output is: by the program the step runs and, for brew, its command.
enum class Tool { docker, homebrew, brewServices, colima };
Tool toolOf(const CommandStep &step);

// What the model knows when a step fails.
struct Context {
    // This Mac's DNS points at Pi-hole, and Pi-hole does not answer: no name resolves.
    bool dnsPointsAtSilentPihole = false;
};

struct Reading {
    QString sentence;
    // The tool could not reach a host on the internet.
    bool unreachable = false;
};

// `prefix`: where this Homebrew lives, e.g. "/opt/homebrew".
Reading homebrew(const QString &output, const QString &prefix, const Context &context = {});
Reading colima(const QString &output, const Context &context = {});
Reading brewServices(const QString &output);

// The summary of a failed sequence. A docker step keeps docker's reading of the whole log as it
// is; any other step is read from its own output and led by the sequence's title ("Installing
// Colima and Docker failed: ...").
Reading summarise(const StepFailure &failure, const Context &context = {});

} // namespace FailureReaders
