// Texts of veldrane-target-sim's options turned into the target's set-up.
#pragma once

#include <string>
#include <vector>

#include "kernel_target.h"

// "KIND@STAGE[,at=N][,code=HEX][,keep=N][,pos=N][,ms=N][,bytes=HEX...]", for example
// "error@erase,at=3,code=51" or "early@write-module-frame,pos=10,code=12".
// On a refusal `why` (when given) says what is wrong and lists the valid names.
bool ParseFault(const std::string& text, Fault* fault, std::string* why = nullptr);
// "CODE:NAME;CODE:NAME"
bool ParseDevices(const std::string& text, std::vector<SimDevice>* devices);
// "FIRST-LAST,FIRST-LAST" in hexadecimal
bool ParseBlocks(const std::string& text, std::vector<SimBlock>* blocks);
// The kinds and stages ParseFault takes, a list per line, for the help.
std::string FaultHelp();
// The texts ParseDevices and ParseBlocks take, for the help's defaults.
std::string FormatDevices(const std::vector<SimDevice>& devices);
std::string FormatBlocks(const std::vector<SimBlock>& blocks);
