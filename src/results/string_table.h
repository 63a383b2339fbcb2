/*
 * Gives the program's texts symbolic numbers and declares the lookup that turns such a number into
 * a string. The values must equal the ids in the table behind LoadText: renumbering one side alone
 * yields another text or an empty one.
 */
#pragma once
#include <string>

namespace varrow {

// The ids of the program's string table.
enum TextId : int {
  kTextAbout = 101,
  kTextWelcomeTitle = 102,
  kTextWelcomeBody = 103,
  kTextPrevious = 104,
  kTextNext = 105,
  kTextCancel = 106,
  kTextSelectPrinterTitle = 107,
  kTextSelectPrinterBody = 108,
  kTextUseEmptyPort = 109,
  kTextFirmwareFileTitle = 110,
  kTextFirmwareFileBody = 111,
  kTextFirmwareFileFilter = 112,
  kTextTotalProgress = 114,
  kTextBlockProgress = 115,
  kTextConnectFailed = 116,
  // Its text takes a string first and then an unsigned number, printed as eight hex digits; the
  // arguments must be passed in that order.
  kTextFileNotValid = 117,
  kTextProgrammingError = 118,
  kTextErrorCode = 120,
  kTextUpdated = 121,
  kTextFinish = 122,
  kTextRestart = 123,
  kTextWaitForUpdate = 124,
  kTextSelectFirmwareFile = 125,
  kTextOutputFileTitle = 126,
  kTextOutputFileBody = 127,
  kTextOutputFileFilter = 128,
  kTextP32NotPld = 129,
  kTextPldNotP32 = 130,
  kTextUnknownExtension = 131,
  kTextProtectionBody = 132,
  kTextProtectionTitle = 133,
  kTextProtectedBefore = 134,
  kTextProtectedAfter = 135,
  kTextUnprotectedBefore = 136,
  kTextUnprotectedAfter = 137,
  kTextManualMode = 138,
  kTextTaskTitle = 139,
  kTextUpdateButton = 140,
  kTextBuildPackageButton = 141,
  kTextHelpButton = 142,
  kTextGetPrinterData = 143,
};

// The text of `id` (ids 101 to 143); an id without a string gives "".
std::string LoadText(int id);

}  // namespace varrow
