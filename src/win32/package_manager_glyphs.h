#pragma once
#include <windows.h>

namespace varrow {

// Paints one of the package manager's five owner-drawn buttons (PackageButton): its face, pressed
// or not, its glyph in ink or, when disabled, in the grey of disabled text, and the focus frame.
// The symbol fonts the glyphs first came from are not on every system, so they are drawn here.
void PaintPackageButton(const DRAWITEMSTRUCT& item, int button);

}  // namespace varrow
