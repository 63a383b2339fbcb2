/*
 * Checks whether a package is complete and consistent for its architecture, and removes or adds
 * elements to bring it closer to that. Validate walks the list once for conflicts and only then
 * looks for missing elements, using marks collected on the way. The category queries and
 * RemoveByCategory share one test, InCategory, which reads the type table. Code that removes
 * elements does so through Erase, and new ones enter through AddTail, so the layout flags follow
 * the list.
 */
#include <new>

#include "package/package.h"
#include "platform/dialogs.h"

namespace varrow {
namespace {

// Firmware and parameter marks of one MCU-style location (MCU_FLASH or KIOSK_FLASH).
struct BoardMarks {
  bool firmware = false;
  bool factory = false;
  bool custom = false;
};

// Sets the mark of a required element, or gives the duplicate's code.
ResultCode MarkBoardElement(BoardMarks& marks, std::int32_t type, ResultCode current) {
  // The first element of a kind returns `current` unchanged, so an incompatibility found just
  // before is kept. A second one replaces it with the duplicate's code: two FIRMWARE elements in
  // MCU_FLASH give kTooManyFirmware.
  const auto mark = [&](bool& flag, ResultCode duplicate) {
    if (flag) return duplicate;
    flag = true;
    return current;
  };
  switch (type) {
    case FIRMWARE:
      return mark(marks.firmware, kTooManyFirmware);
    case PARAMS_FACT:
      return mark(marks.factory, kTooManyFactory);
    case PARAMS_CUSTOM:
      return mark(marks.custom, kTooManyCustom);
    default:
      return current;
  }
}

// A type outside the table has no row and is neither firmware nor plugin, yet CATEGORY_ALL still
// includes it. An unknown category matches nothing.
bool InCategory(std::int32_t type, int category) {
  const ElementTypeRow* row = ElementTypeRowOf(type);
  switch (category) {
    case CATEGORY_ALL:
      return true;
    case CATEGORY_FIRMWARE:
      return row && row->firmware;
    case CATEGORY_PLUGIN:
      return row && row->plugin;
    case CATEGORY_PARAMS_FACT:
      return type == PARAMS_FACT;
    case CATEGORY_PARAMS_CUSTOM:
      return type == PARAMS_CUSTOM;
    default:
      return false;
  }
}

}  // namespace

bool IsMissingElementCode(ResultCode code) {
  switch (code) {
    case kMissingFontA:
    case kMissingFontB:
    case kMissingDspFirmware:
    case kMissingMcuFirmware:
    case kMissingKioskFirmware:
    case kMissingMcuFactory:
    case kMissingMcuCustom:
    case kMissingKioskFactory:
    case kMissingKioskCustom:
      return true;
    default:
      return false;
  }
}

ResultCode CPackage::Validate(bool adoptArchitecture) {
  BoardMarks mcu;
  BoardMarks kiosk;
  bool dspFirmware = false;
  bool fontA = false;
  bool fontB = false;

  if (!adoptArchitecture && architecture == ARCH_UNKNOWM) return lastResult = kUnknownPrinter;

  ResultCode result = 0;
  for (const auto& element : elements) {
    // Stops after the first element with an error, so the reported conflict is the earliest in
    // list order.
    if (result != 0) break;
    // In this mode the comparison below always holds, and the package ends up with the
    // architecture of the last element examined. An empty package keeps the one it had.
    if (adoptArchitecture) architecture = element->architecture;
    if (element->architecture != architecture) result = kIncompatibleElement;
    switch (element->location) {
      case MCU_FLASH:
        result = MarkBoardElement(mcu, element->type, result);
        break;
      case KIOSK_FLASH:
        result = MarkBoardElement(kiosk, element->type, result);
        break;
      case DSP_FLASH:
        // Fonts come in pairs: A first, B after an A, a second A only once a B was seen.
        if (element->type == FIRMWARE) {
          if (dspFirmware) result = kTooManyFirmware;
          dspFirmware = true;
        } else if (element->type == FONT_B) {
          // A B A passes, A A gives kSecondFontNotB, and a leading B gives kFirstFontNotA. The
          // marks are not reset, so after one A and one B further fonts pass in any order.
          if (!fontA)
            result = kFirstFontNotA;
          else
            fontB = true;
        } else if (element->type == FONT_A) {
          if (!fontA)
            fontA = true;
          else if (!fontB)
            result = kSecondFontNotB;
        }
        break;
      default:
        // I2C_FLASH and NO_LOCATION end here, and this code replaces an incompatible architecture
        // found above.
        result = kIncompatibleLocation;
        break;
    }
  }
  if (result != 0) return lastResult = result;

  // From here each missing element overwrites the previous code, so the last check that fails is
  // the one reported. An ARCH_DQE package without font A and without DSP firmware gives
  // kMissingDspFirmware. The three MCU elements are required for each known architecture.
  if (!mcu.factory) result = kMissingMcuFactory;
  if (!mcu.custom) result = kMissingMcuCustom;
  if (!mcu.firmware) result = kMissingMcuFirmware;
  switch (architecture) {
    case ARCH_GVN:
      break;
    case ARCH_DQE:
      if (!fontA) result = kMissingFontA;
      if (!fontB) result = kMissingFontB;
      if (!dspFirmware) result = kMissingDspFirmware;
      break;
    case ARCH_KIOSK:
      if (!kiosk.firmware) result = kMissingKioskFirmware;
      if (!kiosk.factory) result = kMissingKioskFactory;
      if (!kiosk.custom) result = kMissingKioskCustom;
      break;
    default:
      result = kUnknownPrinter;
      break;
  }
  return lastResult = result;
}

// Returns 0 without looking at the list while the package has no architecture, since there is
// nothing to compare with. The count covers the mismatches found, whether or not they are removed.
int CPackage::CountIncompatible(bool remove, bool showMessage, const std::string& caption) {
  if (architecture == ARCH_UNKNOWM) return 0;
  int count = 0;
  for (auto it = elements.begin(); it != elements.end();) {
    if ((*it)->architecture == architecture) {
      ++it;
      continue;
    }
    ++count;
    // Must come before Erase, which destroys the element and its name.
    if (showMessage) ShowMessage("Incompatible element:\n" + (*it)->name, caption, DialogButtons::Ok);
    it = remove ? Erase(it) : std::next(it);
  }
  return count;
}

ResultCode CPackage::RemoveInvalid() {
  if (architecture == ARCH_UNKNOWM) return lastResult = kNoArchitecture;
  // INDEX elements describe a printer's file table and are never programmed as content.
  for (auto it = elements.begin(); it != elements.end();) {
    const std::int32_t type = (*it)->type;
    // UNKNOWN_FILE (21) is still inside the table and stays; 22 and above go.
    it = (type == kNoElementType || type == INDEX || type >= kElementTypeCount) ? Erase(it) : std::next(it);
  }
  return lastResult = 0;
}

ResultCode CPackage::AddMissingParams() {
  // An unknown architecture does not stop the work: the MCU blocks are still added, and
  // kUnknownPrinter is returned unless memory runs out.
  ResultCode result = architecture == ARCH_UNKNOWM ? kUnknownPrinter : 0;
  bool factory[kLocationCount] = {};
  bool custom[kLocationCount] = {};
  for (const auto& element : elements) {
    // Also keeps the array index valid, as NO_LOCATION would be -1.
    if (element->location != MCU_FLASH && element->location != KIOSK_FLASH) continue;
    if (element->type == PARAMS_FACT) factory[element->location] = true;
    if (element->type == PARAMS_CUSTOM) custom[element->location] = true;
  }

  struct Wanted {
    bool present;
    std::int32_t type;
    std::int32_t location;
    const char* name;
  };
  // For other architectures the kiosk rows count as present, so an empty ARCH_KIOSK package gets
  // four blocks and an empty ARCH_GVN package two.
  const Wanted wanted[] = {
      {factory[MCU_FLASH], PARAMS_FACT, MCU_FLASH, "Params_Fact_mcu"},
      {custom[MCU_FLASH], PARAMS_CUSTOM, MCU_FLASH, "Params_Custom_mcu"},
      {factory[KIOSK_FLASH] || architecture != ARCH_KIOSK, PARAMS_FACT, KIOSK_FLASH, "Params_Fact_kiosk"},
      {custom[KIOSK_FLASH] || architecture != ARCH_KIOSK, PARAMS_CUSTOM, KIOSK_FLASH, "Params_Custom_kiosk"},
  };
  for (const Wanted& w : wanted) {
    if (w.present) continue;
    // An empty block: size without data, filled before it is programmed.
    std::unique_ptr<CELEMENT> element(new (std::nothrow) CELEMENT);
    if (!element) {
      // Blocks added before the failure stay in the package.
      result = kNoMemory;
      break;
    }
    element->name = w.name;
    // Save fails on an element with a size but no buffer of at least that size, so the data must
    // be attached before saving.
    element->size = 512;
    element->type = w.type;
    element->location = w.location;
    element->version = 0;
    element->architecture = architecture;
    if (AddTail(std::move(element)) != 0) {
      result = kNoMemory;
      break;
    }
  }
  return lastResult = result;
}

// Leaves lastResult as it was, unlike the other removals.
void CPackage::RemoveByCategory(int category) {
  for (auto it = elements.begin(); it != elements.end();)
    it = InCategory((*it)->type, category) ? Erase(it) : std::next(it);
}

bool CPackage::HasFirmware() const {
  for (const auto& element : elements)
    if (InCategory(element->type, CATEGORY_FIRMWARE)) return true;
  return false;
}

// The plugin flag is also set for INDEX, FILE_EMPTY and UNKNOWN_FILE, so one of those is enough
// for true.
bool CPackage::HasPlugins() const {
  for (const auto& element : elements)
    if (InCategory(element->type, CATEGORY_PLUGIN)) return true;
  return false;
}

// Counts over all locations: a complete ARCH_KIOSK package has one for the MCU and one for the
// kiosk, so 2.
int CPackage::CountParamsCustom() const {
  int count = 0;
  for (const auto& element : elements)
    if (element->type == PARAMS_CUSTOM) ++count;
  return count;
}

bool CPackage::HasParamsFact() const {
  for (const auto& element : elements)
    if (element->type == PARAMS_FACT) return true;
  return false;
}

}  // namespace varrow
