#pragma once

// Real programs of this machine at macOS paths of a FakeRoot.

#include "FakeRoot.h"

#include <QString>

#include <optional>

// A symbolic link at macPath in the sandbox to a real program of this machine.
void linkRealTool(const FakeRoot &fake, const QString &macPath, const QString &target);

// Why the real dig and dnsmasq cannot be used here (the Debian package to install), or nothing.
std::optional<QString> missingDnsTools(bool needsDig = true);
