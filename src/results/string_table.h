#pragma once
#include <string>

namespace varrow {

// The program's string table (ids 101 to 143); an id without a string gives "".
std::string LoadText(int id);

}  // namespace varrow
