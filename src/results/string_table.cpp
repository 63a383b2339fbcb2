/*
 * Keeps the program's English texts in one constant table and hands them out by number. LoadText
 * walks the table from the top and returns the matching text as a new std::string, so callers own
 * what they get and nothing here changes at run time. Some texts are printf-style formats whose
 * placeholders the caller must fill in, in the order they stand.
 */
#include "results/string_table.h"

#include <iterator>

namespace varrow {
namespace {

// A row pairs an id with a string literal. The literal lives as long as the program, so the row
// owns nothing and needs no release.
struct Entry {
  int id;
  const char* text;
};

// Rows need not be sorted, since lookup is a scan by id: 114 to 118 and 120 stand after 143.
// Numbers 113 and 119 have no row. The file filters (112 and 128) put | between caption and
// pattern and end in ||.
constexpr Entry kStrings[] = {
    {101, "&A propos de Kelvane..."},
    {102, "Welcome on the QOR Varrow"},
    {103,
     "You may use this tool to update the firmware of any printer from QOR.\n\nFor PLD printers, you'll need a \"p32\" "
     "firmware file compatible with your printer.\n\nFor all the other printers (GVN, DQE, ...) you'll need a "
     "\"QOR_Package\"  firmware file compatible with your printer.\n\nWith this tool, you may also manage the fonts "
     "and plugins contained in the printer. (Does not applies for on PLD Series)."},
    {104, "Previous"},
    {105, "Next"},
    {106, "Cancel"},
    {107, "Please, select your printer..."},
    {108, "Press F5 to refresh. Or F6 to perform a deep scan..."},
    {109, "No printer has been found on this port.\nDo you really want to use this port?"},
    {110, "Firmware file selection"},
    {111, "Please, select the firmware file..."},
    {112, "QOR Firmware Files(*.QOR_Package; p32)|*.QOR_Package;*.p32|All files (*.*)|*.*||"},
    {121, "Congratulation, your printer firmware is now updated..."},
    {122, "Finish"},
    {123, "Restart"},
    {124, "Please wait the end of the firmware update before closing..."},
    {125, "Please, select a firmware file..."},
    {126, "Output binary file"},
    {127,
     "Output binary files may be created.\nThose binary files are needed to reflash the printers under Linux. "
     "\n\nLeave this blank if you don't want to create the file..."},
    {128, "QOR Binary files (*.QOR_Package.bin)|*.QOR_Package.bin|All files (*.*)|*.*||"},
    {129,
     "You have selected a p32 firmware file, but your printer has not been detected as a PLD.\n\nAre you sure to use "
     "the correct firmware for that printer?"},
    {130,
     "Your printer has been detected as a PLD, but you haven't selected a p32 firmware file.\n\nAre you sure to use "
     "the correct firmware for that printer?"},
    {131, "Unknown firmware extension !"},
    {132,
     "PLD firmwares may be write protected, which means that it is impossible to update the firmware without unlocking "
     "this protection.\n\nNote that most of the firmwares do not have this protection, so in most of the cases, you "
     "will have to leave those options unchecked.\n\nSelect the options below according to your printer situation.\n"},
    {133, "Firmware write protection"},
    {134, "The printer has a firmware which is write protected."},
    {135, "I want to update the printer with a write protected firmware."},
    {136, "The printer does not have a firmware which is write protected."},
    {137, "I want to update the printer with a standard firmware (i.e.: it does not have the write protection)."},
    {138, "Check me if you want to manage the printer contents manually."},
    {139, "Select what you want to do"},
    {140, "Click here to update the printer with an already existing package or firmware file."},
    {141,
     "Click here if you want to build a new QOR_Package file, containing firmware and/or plugins (fonts, images, "
     "...).\nThis does not apply for PLD series."},
    {142, "Click here to view the help file."},
    {143,
     "Check me if you want to get data from printer. This will take more time, but you will be able to view the data."},
    {114, "Total:   %d of %d"},
    {115, "Progress: %d of %d"},
    {116, "Fail to connect..."},
    {117, "The file \"%s\" is not valid...\n(Error Code=%08Xh)"},
    {118, "Programming Error..."},
    {120, "(Error Code=%08Xh)"},
};

}  // namespace

// The limit of 499 characters plus the ending zero fills the 500, so a longer text would lose its
// tail while a shorter one comes back whole.
std::string LoadText(int id) {
  // The first match wins, so a second row with the same id would not be reached.
  for (const Entry& e : kStrings)
    if (e.id == id) return std::string(e.text).substr(0, 499);  // loaded through a 500-character buffer
  // Ids such as 113 or 119 end up here.
  return "";
}

}  // namespace varrow
