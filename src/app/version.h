#pragma once
#include <string>

namespace varrow {

// "%d.%d.%d.%d" when the revision is set, else "%d.%d.%d" when the build is set, else "%d.%d".
std::string FormatVersion(int major, int minor, int build, int revision);

// The program's version, from the project version of the build.
std::string VersionString();

// "Varrow " followed by the version.
std::string WindowTitle();

// The help file next to the program: its path with the extension replaced by ".HLP", in which
// "Varrow.HLP" becomes "Varrow.chm".
std::string HelpFilePath(const std::string& programPath);

}  // namespace varrow
