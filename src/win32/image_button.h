#pragma once
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "win32/gdi_picture.h"

namespace varrow {

// A push button drawn by its owner (BS_OWNERDRAW): one of several pictures, chosen by a state
// number, beside a word-wrapped text. The wizard uses it for its action buttons and its check
// boxes (pictures off, on and disabled). Its parent hands it WM_DRAWITEM.
class CImageButton {
 public:
  // Creates the button window, hidden, as a child of `parent` with the control number `id`.
  CImageButton(HWND parent, int id, const CDpiScale& scale);
  ~CImageButton();
  CImageButton(const CImageButton&) = delete;
  CImageButton& operator=(const CImageButton&) = delete;

  // Appends a picture for the next state, also when the file does not load; true when it did.
  bool AddImage(const std::string& file);
  // Loads the pictures again for another screen.
  void SetScale(const CDpiScale& scale);
  // False for a state that has no picture; otherwise stores it and, with redraw, repaints now.
  bool SetState(int newState, bool redraw);
  int GetState() const { return state; }
  // Logical height of the first picture's surface; 32 without pictures.
  int ImageHeight() const;
  int ImageCount() const { return static_cast<int>(images.size()); }
  void Draw(const DRAWITEMSTRUCT& item) const;
  HWND Handle() const { return button; }

  std::string text;  // Windows-1252
  HFONT font = nullptr;
  COLORREF background = RGB(255, 255, 255);
  int textMargin = 0;

  static constexpr COLORREF kDisabledTextColour = RGB(204, 204, 204);

 private:
  HWND button = nullptr;
  CDpiScale scale;
  std::vector<std::string> files;
  std::vector<std::unique_ptr<CGdiPicture>> images;
  int state = 0;
};

}  // namespace varrow
