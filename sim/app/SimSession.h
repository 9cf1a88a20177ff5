#pragma once

// The desktop session of the simulated Mac's user, made before the application object: a home
// folder in the sandbox (HOME and the XDG folders), a private session bus with an unlocked
// keyring on it (the Secret Service QtKeychain talks to), and the end of every process this one
// started, however the simulated Mac ends.

#include <QString>

namespace SimSession {

// Call first, before any thread or child exists: children whose parents end are handed to this
// process, SIGTERM, SIGINT and SIGHUP are caught (see quitRequested), and the display stays
// reachable from the new home (XAUTHORITY, WAYLAND_DISPLAY made absolute).
void prepare();

// Points HOME and the XDG folders into `home` and starts the session bus and the keyring.
// Empty once both run, else why not.
QString start(const QString &home, const QString &runtimeDir);

// True once one of the signals above arrived; the file descriptor becomes readable then, and
// stays so until takeQuitRequests() reads what the signals wrote.
bool quitRequested();
int quitNotifier();
void takeQuitRequests();

// Ends every process this one started and every orphan handed to it, and waits for them:
// SIGTERM, then SIGKILL for what is still there after a grace period.
void endChildren();

} // namespace SimSession
