#pragma once
#include <QString>
#include <string_view>

namespace varrow {

// The core's texts (names, identities, descriptions, messages, the pages' strings) are
// Windows-1252; every widget shows them through this. File paths are not such texts: they are
// the file system's bytes and go through QString::fromLocal8Bit.
QString FromCp1252(std::string_view text);

}  // namespace varrow
