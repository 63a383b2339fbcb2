#pragma once
#include <cstddef>
#include <string>

#include "package/element.h"
#include "package/package.h"

namespace varrow {

// The package manager shows at most this many data bytes of an element.
constexpr std::size_t kElementPageLimit = 1024;

// The link that heads every element page shown in the package manager.
inline constexpr const char* kElementPageBackLink =
    "<A HREF=\"web/modify_printer_pack_page1.html\">Back to the help</A>";

// Heads the page written for the browser: the names on it are Windows-1252 bytes.
inline constexpr const char* kElementPageCharset =
    "<META http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\">\n";

// "<", ">", "&" and the double quote as character references; every other byte unchanged.
std::string HtmlEscape(const std::string& text);

// The HTML page of one element: its header fields and a hexadecimal dump of at most `limit`
// data bytes in rows of 16.
std::string BuildElementPage(const CELEMENT& element, std::size_t limit);
// The page of the element at `index`; empty when the package has no such element.
std::string BuildElementPage(const CPackage& package, int index, std::size_t limit);

// What the package manager shows for the element at `index`: the charset, the back link and the
// page with the display limit.
std::string ElementViewPage(const CPackage& package, int index);

// Writes ElementViewPage to `path` in text mode (line feeds stored as CR LF), replacing the file
// atomically. False when it cannot be written, with the errno in `error` when given.
bool ShowElement(const CPackage& package, int index, const std::string& path, int* error = nullptr);

}  // namespace varrow
