#pragma once

#include <QString>

#include <functional>

class QQuickWindow;

// Prints a line on standard output at once.
void printLine(const QString &line);

// Ends the event loop (status 0) once the window has drawn a frame, and says so with the window's
// size: how a CI machine sees that a build starts, loads its screens and draws. Only a build
// configured with HARBORLY_FIRST_FRAME calls it; Harborly reads no option.
void quitAfterFirstFrame(QQuickWindow &window,
                         std::function<void(const QString &line)> say = printLine);
