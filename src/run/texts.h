// The built-in string table: every text the front ends show by number.
#pragma once

#include "firmware_package.h"

enum TextId : int {
    kTextSuccessLoaded = 136,  // "Firmware has been successfully loaded."
    kTextSuccessCaption = 145,
    kTextSelectPort = 151,
    kTextNoFileSelected = 152,
    kTextErrorCaption = 153,
    kTextProgrammingTitle = 154,
    kTextSelectFile = 155,
    kTextWindowCaption = 156,
    kTextDriveUnavailable = 157,
    kTextFileUnavailable = 158,
    kTextFileUnusable = 159,
    kTextTransferError = 160,
    // A failed run's verdict: what it left the printer with.
    kTextVerdictFirmwareKept = 170,
    kTextVerdictOtherBitRate = 171,
    kTextVerdictNoFirmware = 172,
    kTextVerdictNoFirmwarePowerCycle = 173,
    // The engine's failures in words a person can act on.
    kTextPrinterSilent = 174,
    kTextPrinterStopped = 175,
    kTextImageTooLarge = 176,
    kTextPrinterFault = 177,
    kTextPortMissing = 178,  // %1: the port
    kTextBridgeIsOn = 179,   // %1: the bridge's port
    kTextModulesMissing = 180,
    kTextPortNotOpened = 181,
    kTextBitRateRefused = 182,
    kTextOtherModel = 183,
    kTextRunStopped = 184,
    kTextRunFailed = 185,
    kTextLogIsAt = 186,  // %1: the log's path
    kTextRunNotLogged = 187,
    kTextNothingSent = 188,
    kTextLogOfSuccess = 189,  // %1: the log's path
    // Ours: the port page without a port, or without the bridge lookup; Next without a port.
    kTextNoPortFound = 190,
    kTextBridgeNotLookedFor = 191,
    kTextNoPortSelected = 192,
    // Ours: the module files missing (%1: the program folder); the success box's advice.
    kTextModuleFilesMissing = 193,
    kTextSwitchOffAndOn = 194,
};

struct BuiltInText {
    int id;
    const char* text;
};

// All entries of the built-in table, in id order, ending with {0, nullptr}.
const BuiltInText* BuiltInTexts();

// The built-in text of `id`, or "" when the table has none.
const char* BuiltInString(int id);

// Our own addition to the run's outcome: a run whose Status.log lost lines (a full disk).
constexpr const char* kLogIncompleteText =
    "Status.log is incomplete: some of this run's lines could not be written.";

// Our own addition: why the wizard refuses to let the session end while a run lasts, where
// the system shows a reason.
constexpr const char* kTextSessionEndRefused =
    "The printer is being programmed. Ending the session now can leave it without working "
    "firmware.";

// The message a front end shows for a failed package read: 158 for result 1,
// 159 for any other non-zero result.
int PackageMessageId(PackageResult result);
