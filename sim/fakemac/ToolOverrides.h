#pragma once

// Real outputs in place of a tool's own answer: every sandbox tool (fake, or a real one behind a
// small script) looks for an override of its calls before it does anything, so that a run whose
// arguments begin with the override's words prints the given files, ends with the given status
// and leaves the shared state alone. The call is still recorded.

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

struct ToolOverride {
    QString tool; // the bare name: scutil, docker, ...
    QStringList words; // the arguments a call must begin with
    std::optional<QString> stdoutFile; // absolute; absent: nothing on standard output
    std::optional<QString> stderrFile;
    int status = 0;
    friend bool operator==(const ToolOverride &, const ToolOverride &) = default;
};

namespace ToolOverrides {

// The shell line a tool's script runs first, after recording its call.
QString hook(const QString &sandbox, const QString &tool);

// Puts the overrides in force for the tools of `sandbox`, replacing earlier ones. When several
// match one call, the one given last wins.
bool write(const QString &sandbox, const QList<ToolOverride> &overrides);

} // namespace ToolOverrides
