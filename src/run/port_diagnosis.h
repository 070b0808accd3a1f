// Why a port could not be opened, in words a person can act on. The engine only says
// "Can't open PORT"; the front ends add this below it.
#pragma once

#include <string>

// Looks at the port without opening it (opening would move the modem lines of a
// printer that may be resetting): a missing node, missing permission with the remedy,
// or the programs that hold it, by name and pid. Windows tells a missing port without
// opening it; whether one is held it only tells an opener, and by whom not at all.
// `openError` is the port's own error of the failed open (errno, GetLastError; 0 when not
// known): an error that is neither "missing", "permission" nor "busy" is named as it is.
std::string DescribePortOpenFailure(const std::string& port, int openError = 0);

// How far PortRunOfOurs looks: at the port's run lock only (cheap, and every run of ours
// holds it while it has the port), or also through every process's open files, which
// finds a run that went without the lock but costs a look at each process.
enum class RunLook { LockOnly, LockAndOpeners };

// The pid of one of our own runs (a process of this very program) that holds the port's
// run lock or, looked for too, has the port open; 0 when none is seen.
int PortRunOfOurs(const std::string& port, RunLook look = RunLook::LockAndOpeners);

// True for the engine's error text of `port` not opening (files have the same text).
bool IsPortOpenFailure(const std::string& text, const std::string& port);
