// The session's end as a Windows window hears it (WM_ENDSESSION): the process goes once the
// message is answered.
#pragma once

// Counted as a stop request; a run under way is asked to end at its next frame, and the
// caller waits until it has logged how it ended (a few seconds at most). Nothing when no
// run is under way.
void StopRunForSessionEnd();
