// Whether veldrane-flash talks to a person at a terminal, who gets a bar redrawn in place.
#pragma once

// True when stderr is a terminal that understands the cursor sequences the bar uses.
bool StderrIsTerminal();
