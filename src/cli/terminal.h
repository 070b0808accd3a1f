// Whether veldrane-flash talks to a person at a terminal, who gets a bar redrawn in place.
#pragma once

// True when stderr is a terminal that understands the cursor sequences the bar uses.
bool StderrIsTerminal();

// The width of stderr's terminal in columns; 0 when it does not say.
int StderrColumns();

// Lets stdout's writes return instead of waiting for a slow reader, where stdout is a pipe
// or a socket (never a terminal, whose state the shell shares); false elsewhere.
bool MakeStdoutNonBlocking();
// Writes what stdout takes now: the bytes written, 0 when it would wait, -1 when nobody
// reads any more or it failed.
long WriteStdoutSome(const char* data, unsigned long size);
// Waits until stdout takes more; the descriptor a loop can wait on for that (-1: none).
void WaitStdoutWritable();
int StdoutWaitDescriptor();
