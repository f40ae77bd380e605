#pragma once

namespace ui {

// The end of the user's log-on reaches a Linux program as SIGTERM (SIGHUP
// when its terminal goes, SIGINT from a terminal). Once this is called,
// each of them ends the program as closing the session would, whenever it
// comes: every dialog waiting for the user is answered as its close box
// would answer it, and every event loop ends, so that the program closes
// down in order (a scheduler stops a running job through its cancel flag
// and waits for it; the watcher stops its threads) instead of dying in the
// middle of a copy. Call it once the application exists.
void QuitOnSessionEnd();

// Whether a signal has asked the program to end; true from the moment the
// signal comes, safe from any thread. Before the application's event loop
// runs nothing can end it, so a program looks here before it starts the
// loop: a signal that came while a start-up message was open has already
// been taken. Long work done before the loop (or off it) looks here too,
// so that it can be left when the program is told to end.
bool SessionEnding();

}  // namespace ui
