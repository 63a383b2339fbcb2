#pragma once

namespace varrow {

// The program's single-byte texts are Windows-1252. From this call on, standard output and
// standard error show them as those characters on a Windows console, whatever its code page;
// to a pipe or a file the bytes go as they are. Linux terminals get the bytes as they are.
void ShowTextsOnConsole();

}  // namespace varrow
