// How the Windows port holds DTR and RTS: a level kept through the DCB, never a
// handshake. Apart so that the tests can see the fields (Wine reports them back as
// always enabled).
#pragma once

#include <windows.h>

enum class ModemLine { Dtr, Rts };

// Changes the one line's control in `dcb`; every other field stays as it was.
void HoldModemLine(DCB* dcb, ModemLine line, bool assert);
