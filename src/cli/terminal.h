// Whether veldrane-flash talks to a person at a terminal, who gets a bar redrawn in place.
#pragma once

// True when stderr is a terminal that understands the cursor sequences the bar uses.
bool StderrIsTerminal();

// The width of stderr's terminal in columns; 0 when it does not say.
int StderrColumns();
