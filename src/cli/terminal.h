// Whether veldrane-flash talks to a person at a terminal, who gets a bar redrawn in place.
#pragma once

#include <string>

// True when stderr is a terminal that understands the cursor sequences the bar uses.
bool StderrIsTerminal();

// True when stdin is a terminal (or console): a person there can stop the program with
// Ctrl-C. A service's stdin is none.
bool StdinIsTerminal();

// The width of stderr's terminal in columns; 0 when it does not say.
int StderrColumns();

// True when stderr is the systemd journal's stream: JOURNAL_STREAM names its device and
// inode ("8:12345"), and the journal stamps every line itself.
bool StderrIsJournal();

// What starts a plain line on stderr for a service log: the UTC time it was written, as
// the station's record has it, and a space; "" on a terminal (a person sees it live) and
// in the journal.
std::string LineStamp();
// `text` with LineStamp() before each of its lines that holds anything.
std::string StampedLines(const std::string& text);
