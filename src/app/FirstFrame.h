#pragma once

#include <cstdio>

class QQuickWindow;

// Ends the event loop (status 0) once the window has drawn its first frame, and says so on `out`
// with the window's size: how a CI machine sees that a build starts, loads its screens and draws.
// Only a build configured with HARBORLY_FIRST_FRAME calls it; Harborly reads no option.
void quitAfterFirstFrame(QQuickWindow &window, std::FILE *out = stdout);
