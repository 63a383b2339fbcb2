/*
 * Joins two customer settings blocks: the package's settings bytes followed by the printer's
 * calibration bytes. ValidateCustomParams decides whether a block is usable and drops an empty
 * one; the merge then blanks the new block's calibration and copies the printer's over it.
 * Whenever a block's bytes change, UpdateCustomHeader has to follow, to renew its size and CRC.
 * The merged block stays in the new package and the printer package's own is removed, so one block
 * is left to program.
 */
#include "update/custom_params.h"

#include <algorithm>
#include <vector>

#include "results/crc16.h"

namespace varrow {
namespace {

constexpr std::size_t kHeader = 4;
const char* const kRule = "\t  --------------------------------------------------------------------";

// Reads never leave the buffer: bytes past its end read as erased flash.
std::uint8_t ByteAt(const std::vector<std::uint8_t>& data, std::size_t offset) {
  return offset < data.size() ? data[offset] : 0xFF;
}

// Bytes 12h 34h give 1234h. A field wholly past the end reads FFFFh, which ValidateCustomParams
// takes for an empty block.
std::uint16_t Field(const std::vector<std::uint8_t>& data, std::size_t offset) {
  return static_cast<std::uint16_t>((ByteAt(data, offset) << 8) | ByteAt(data, offset + 1));
}

// Writes both bytes or neither: a field that does not fit whole is left alone.
void PutField(std::vector<std::uint8_t>& data, std::size_t offset, std::uint16_t value) {
  if (offset + 1 < data.size()) {
    data[offset] = static_cast<std::uint8_t>(value >> 8);
    data[offset + 1] = static_cast<std::uint8_t>(value);
  }
}

std::uint8_t ParamLength(const std::vector<std::uint8_t>& d) { return ByteAt(d, kHeader); }
// The place of O depends on P: with P = 20 it is at 4 + 20 = 24. When P itself is erased (FFh) the
// offset is 259, and in a shorter buffer the result is FFh again, meaning no calibration.
std::uint8_t OptoLength(const std::vector<std::uint8_t>& d) { return ByteAt(d, kHeader + ParamLength(d)); }

const char* YesNo(bool flag) { return flag ? "yes" : "no"; }

CELEMENT* FirstCustom(CPackage& package) {
  PackagePosition position;
  return package.FindByType(position, PARAMS_CUSTOM);
}

// Compares addresses without reading through `element`, which may already be destroyed when
// ValidateCustomParams has removed it.
bool StillIn(CPackage& package, const CELEMENT* element) {
  for (const auto& e : package.Elements())
    if (e.get() == element) return true;
  return false;
}

}  // namespace

// True means valid or empty, and an empty block has been removed from `package` by then. So after
// true the caller must look whether the element is still there before using its pointer. False
// leaves the package as it was.
bool CCustomParamMerge::ValidateCustomParams(CELEMENT* element, CPackage& package) {
  if (!element) {
    log.AppendLog("    -> Element is NULL");
    return false;
  }
  if (!element->HasData()) {
    log.AppendLog("    -> The package custom params are empty (pData=NULL) => removing param structure");
    package.RemoveByCategory(CATEGORY_PARAMS_CUSTOM);
    return true;
  }
  const auto& data = *element->data;
  const std::uint16_t crcField = Field(data, 0);
  const std::uint16_t sizeField = Field(data, 2);
  log.AppendLog("    - Param CRC=%04Xh, Size=%d", crcField, sizeField);
  if (crcField == 0xFFFF) {
    log.AppendLog("    -> The package custom params are empty (ParamCRC=0xFFFF) => removing param structure");
    package.RemoveByCategory(CATEGORY_PARAMS_CUSTOM);
    return true;
  }
  if (sizeField == 0xFFFF) {
    log.AppendLog("    -> The package custom params are empty (ParamSize=0xFFFF) => removing param structure");
    package.RemoveByCategory(CATEGORY_PARAMS_CUSTOM);
    return true;
  }
  // A size below the header, or beyond the buffer actually held, cannot be checked.
  const std::size_t room = std::min<std::size_t>(element->size, data.size());
  if (sizeField > room || sizeField < kHeader) {
    log.AppendLog("    -> Param size (%d) is out of range (%d)", sizeField, static_cast<int>(element->size));
    return false;
  }
  // The size counts the header: a size of 60 checks the 56 bytes from offset 4 on. Filler after
  // them is not covered.
  const std::uint16_t computed = Crc16(data.data() + kHeader, sizeField - kHeader, 0xFFFF);
  if (computed == crcField) {
    log.AppendLog("    => Param is OK");
    return true;
  }
  log.AppendLog("    -> Param CRC is invalid! Is:%04Xh, should be: %04Xh", crcField, computed);
  return false;
}

// `sectionBytes` counts both sections with their length bytes, but not the header. Sections of 20
// and 10 bytes give 30: the size field becomes 34 and the inner CRC covers bytes 4 to 33. The
// element must hold data.
void CCustomParamMerge::UpdateCustomHeader(CELEMENT& element, std::uint32_t sectionBytes) {
  auto& data = *element.data;
  const std::size_t covered = std::min<std::size_t>(sectionBytes, data.size() > kHeader ? data.size() - kHeader : 0);
  const std::uint16_t crc = Crc16(data.data() + std::min(kHeader, data.size()), covered, 0xFFFF);
  PutField(data, 2, static_cast<std::uint16_t>(sectionBytes + kHeader));
  PutField(data, 0, crc);
  log.AppendLog("Custom param updated. Size=%d (%04Xh), CRC=%04Xh", static_cast<int>(sectionBytes),
                static_cast<unsigned>(sectionBytes), crc);
  // The content now differs from both stored copies, so neither flag may stay set.
  element.savedInPrinter = false;
  element.savedInFile = false;
  // This second CRC covers the whole buffer, header and filler included, so it has to come after
  // both PutField calls.
  element.crc = Crc16(data.data(), data.size(), 0xFFFF);
  element.encryption = DefaultEncryption(element.type);
  element.protectedFlag = DefaultProtected(element.type);
}

// Builds a new buffer because dropping the settings moves the calibration forward. With P = 20, O
// = 10 and the settings removed, byte 4 becomes 1, the calibration section goes from offset 24 to
// 5..14, and the size field becomes 15. What is not written stays FFh.
void CCustomParamMerge::RemoveCustomParts(CPackage& package, bool removeParameters, bool removeOptos) {
  log.AppendLog("Remove custom params from printer:");
  log.AppendLog("    - Remove params: %s", YesNo(removeParameters));
  log.AppendLog("    - Remove optos: %s", YesNo(removeOptos));
  CELEMENT* element = FirstCustom(package);
  DumpCustomParams("printer params before modification", element);
  if (element && element->HasData()) {
    const std::vector<std::uint8_t>& old = *element->data;
    std::vector<std::uint8_t> fresh(element->size, 0xFF);
    std::size_t at = kHeader;
    auto copySection = [&](std::size_t from, std::size_t length) {
      for (std::size_t i = 0; i < length && at < fresh.size(); ++i) fresh[at++] = ByteAt(old, from + i);
    };
    const std::uint8_t p = ParamLength(old), o = OptoLength(old);
    if (removeParameters) {
      // A removed section keeps its length byte; 1 means that it counts only itself.
      if (at < fresh.size()) fresh[at++] = 1;
    } else {
      copySection(kHeader, p);
    }
    if (removeOptos) {
      if (at < fresh.size()) fresh[at++] = 1;
    } else {
      copySection(kHeader + p, o);
    }
    const std::uint32_t written = static_cast<std::uint32_t>(at > kHeader ? at - kHeader : 0);
    // `old` refers to the vector replaced here, so the previous bytes cannot be read through it
    // any more.
    element->data = std::move(fresh);
    element->name = "Params_Custom_mcu";
    UpdateCustomHeader(*element, written);
  } else {
    log.AppendLog("    -> empty param...");
  }
  DumpCustomParams("printer params after modification", element);
}

// False is returned only for trouble with the package's block. A bad printer block is no error: it
// is dropped, and the new block goes on without calibration. The two remove flags act on the
// printer's block before anything is taken from it.
bool CCustomParamMerge::MergeCustomParams(CPackage& newPackage, CPackage& printerPackage, bool removeCustomParams,
                                          bool removeCustomCalib) {
  CELEMENT* n = FirstCustom(newPackage);
  DumpCustomParams("Package Custom Param", n);
  log.AppendLog("Validating new custom param");
  if (!ValidateCustomParams(n, newPackage)) return false;
  if (!StillIn(newPackage, n)) return true;  // it was empty: the printer keeps its own

  // The reference holds to the end because this buffer is changed in place and never replaced or
  // resized.
  auto& nd = *n->data;
  const std::uint8_t np = ParamLength(nd);
  log.AppendLog("Emptying Opto section in the new custom param");
  log.AppendLog("    -> Filling with FF From %d to %d", np + 4, static_cast<int>(n->size));
  if (kHeader + np >= nd.size()) {
    log.AppendLog("    -> Param size (%d) is out of range (%d)", np + 4, static_cast<int>(n->size));
    return false;  // no room for the opto length byte
  }
  std::fill(nd.begin() + static_cast<std::ptrdiff_t>(kHeader + np + 1), nd.end(), 0xFF);
  // The package's own calibration must not reach the printer. With P = 20, O at offset 24 becomes
  // 1, everything from 25 on is FFh, and the size field becomes 25. This is what remains if the
  // printer has no calibration to give.
  nd[kHeader + np] = 1;
  UpdateCustomHeader(*n, np + 1u);
  DumpCustomParams("Package Custom Param (opto removed)", n);

  CELEMENT* c = FirstCustom(printerPackage);
  DumpCustomParams("Printer Custom Param", c);
  log.AppendLog("Validating printer custom param");
  if (!ValidateCustomParams(c, printerPackage)) {
    log.AppendLog("    => Invalid params, so remove the structure ");
    printerPackage.RemoveByCategory(CATEGORY_PARAMS_CUSTOM);
  }
  c = FirstCustom(printerPackage);
  if (!c) {
    log.AppendLog("No more custom params in the printer, so carry on...");
  } else {
    RemoveCustomParts(printerPackage, removeCustomParams, removeCustomCalib);
    // Taken only after RemoveCustomParts, which puts a new buffer, and perhaps new lengths, in
    // place even when both flags are false.
    const auto& cd = *c->data;
    const std::uint8_t cp = ParamLength(cd), co = OptoLength(cd);
    log.AppendLog("Copying opto parameters");
    log.AppendLog("    -> New param");
    log.AppendLog("        - Full length: %d", Field(nd, 2));
    log.AppendLog("        - Header length: 4");
    log.AppendLog("        - Param length: %d", np);
    log.AppendLog("        - Opto length: %d", OptoLength(nd));
    log.AppendLog("    -> Printer param");
    log.AppendLog("        - Full length: %d", Field(cd, 2));
    log.AppendLog("        - Header length: 4");
    log.AppendLog("        - Param length: %d", cp);
    log.AppendLog("        - Opto length: %d", co);
    if (co == 0xFF) {
      log.AppendLog("    => no optos to copy. So remove custom param from the printer...");
      printerPackage.RemoveByCategory(CATEGORY_PARAMS_CUSTOM);
    } else {
      // Points at the O byte itself, so the printer's length replaces the 1 set above. With np =
      // 30, cp = 20 and co = 10, printer bytes 24..33 go to 34..43 and the size field becomes 44.
      // The earlier room check ensures that the subtraction below cannot wrap.
      const std::size_t to = kHeader + np;
      const std::size_t room = nd.size() - to;
      const std::size_t copied = std::min<std::size_t>(co, room);
      for (std::size_t i = 0; i < copied; ++i) nd[to + i] = ByteAt(cd, kHeader + cp + i);
      if (copied < co)
        log.AppendLog("    -> Printer opto section cut to %d of %d bytes: no more room in the new element",
                      static_cast<int>(copied), co);
      UpdateCustomHeader(*n, static_cast<std::uint32_t>(np + copied));
      log.AppendLog("Remove printer custom param");
      // Has to follow the copy loop, since `cd` refers to data of the element removed here.
      printerPackage.RemoveByCategory(CATEGORY_PARAMS_CUSTOM);
    }
  }
  DumpCustomParams("Params that will be saved into the printer", n);
  return true;
}

void CCustomParamMerge::DumpCustomParams(const std::string& title, const CELEMENT* element) {
  log.AppendLog("%s", kRule);
  log.AppendLog("\t  | Custom param dump: %s", title.c_str());
  log.AppendLog("%s", kRule);
  if (!element || !element->HasData()) {
    log.AppendLog("\t  |\t-> Empty...");
    log.AppendLog("%s", kRule);
    return;
  }
  const auto& d = *element->data;
  const std::uint8_t p = ParamLength(d), o = OptoLength(d);
  const std::uint16_t size = Field(d, 2);
  log.AppendLog("\t  |\tPrinter Element: %d", static_cast<int>(element->size));
  log.AppendLog("\t  |\tSize: %d (%04Xh)", size, size);
  log.AppendLog("\t  |\tCRC: %04Xh", Field(d, 0));
  log.AppendLog("\t  |\tParam: offset=%d, size=%d (%02Xh)", 4, p, p);
  log.AppendLog("\t  |\tOptos: offset=%d, size=%d (%02Xh)", 4 + p, o, o);
  // Shows at most 80 bytes, 16 to a row, with the two length bytes in parentheses.
  for (std::size_t row = 0; row < 5 && row * 16 < d.size(); ++row) {
    std::string line = "\t  |\t";
    for (std::size_t i = row * 16; i < row * 16 + 16 && i < d.size(); ++i) {
      const bool lengthByte = i == kHeader || i == kHeader + p;
      line += FormatLine(lengthByte ? "(%02X)" : " %02X ", d[i]);
      if (i % 16 == 7) line += "- ";
    }
    log.AppendLog("%s", line.c_str());
  }
  log.AppendLog("\t  |\t [...]");
  log.AppendLog("%s", kRule);
}

}  // namespace varrow
