#pragma once

#include <QObject>

namespace pendrick {

// The end of the user's log-on reaches a Linux program as SIGTERM (SIGHUP
// when its terminal goes, SIGINT from a terminal). Each of them asks the
// application to quit as closing the session would, so that the scheduler
// stops a running job through its cancel flag and waits for it instead of
// dying in the middle of an archive.
void QuitOnSessionEnd();

}  // namespace pendrick
