#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "monitor/command_generator.h"
#include "update/entry_fields.h"
#include "update/update_log.h"

namespace varrow {

// A printer table entry that the package brings again unchanged, as it was read.
struct UnchangedEntry : EntryMetadata {
  bool dataChecked = false;  // its data read back with the entry's CRC; false: protected, entry alone
};

// An element an update left as the printer had it.
struct SkippedElement {
  std::string name;
  std::int32_t location = NO_LOCATION;
  bool dataChecked = false;
};

// Before the printer package is merged: the entries of the printer package that match an
// element of `fresh` by name, type, size and CRC (the custom parameters, which the merge makes
// anew, whenever `fresh` brings some) and whose data, unless the entry marks it protected, reads
// back with that CRC. Reads through the generator; `wait` returns when it is
// idle again. Logs each one that does not qualify and why.
std::vector<UnchangedEntry> FindUnchanged(CommandGenerator& generator, const CPackage& fresh, UpdateLog& log,
                                          const std::function<void()>& wait);

// After the merge, before the save: each element still to be programmed that matches one of
// `unchanged`, and that the save would place where the printer holds it, is marked saved there
// with its entry as it was, so it is neither erased nor programmed. An element the layout would
// move is programmed as usual, so nothing ever overlaps what stays. Returns what was kept.
std::vector<SkippedElement> KeepUnchanged(CommandGenerator& generator, const std::vector<UnchangedEntry>& unchanged,
                                          UpdateLog& log);

}  // namespace varrow
