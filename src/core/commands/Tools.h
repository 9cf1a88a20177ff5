#pragma once

#include "commands/CommandResult.h"

#include <QProcessEnvironment>
#include <QStringList>

#include <optional>

// Where Harborly looks for the tools it drives, and the environment its children get.
namespace Tools {

// The macOS directories, in order. They go through the system root wherever they are used.
const QStringList &searchDirs();
// Where Homebrew puts brew, colima and docker: Apple silicon's folder first, then Intel's.
const QStringList &homebrewDirs();
// Where docker is looked for: homebrewDirs, then the folder inside the Docker app.
const QStringList &dockerDirs();

// The first dir + "/" + name that is an executable file, as a path on this machine.
std::optional<QString> find(const QString &name, const QStringList &macDirs);

// This process's environment with PATH replaced by searchDirs (joined with ":"), then `extra` on top.
Environment environment(const Environment &extra = {});
// The same, in the form QProcess takes; what every child gets.
QProcessEnvironment processEnvironment(const Environment &extra = {});

} // namespace Tools

// The application's own folders; both are created (with parents) each time they are asked for.
namespace AppPaths {

QString supportDir();
QString backupsDir();

} // namespace AppPaths
