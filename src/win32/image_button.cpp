/*
 * Keeps a child button window, its picture files and the pictures loaded from them, and paints the
 * button when the parent passes on a draw request. The state is an index into the pictures, so the
 * order of the AddImage calls fixes which state shows which picture. SetScale rebuilds the
 * pictures from the kept file names. Draw fills and frames in device pixels but lays out picture
 * and text in logical ones.
 */
#include "win32/image_button.h"

#include "win32/page_canvas.h"
#include "win32/win32_text.h"

namespace varrow {

// The window starts with no size, so the owner has to place it as well as show it. For a child
// window the menu argument carries the control number.
CImageButton::CImageButton(HWND parent, int id, const CDpiScale& dpiScale) : scale(dpiScale) {
  button = CreateWindowExW(0, L"BUTTON", L"", WS_CHILD | WS_TABSTOP | BS_OWNERDRAW, 0, 0, 0, 0, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                           reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(parent, GWLP_HINSTANCE)), nullptr);
}

CImageButton::~CImageButton() {
  // A parent destroys its child windows along with itself, so the handle may already be dead here.
  if (button && IsWindow(button)) DestroyWindow(button);
}

bool CImageButton::AddImage(const std::string& file) {
  files.push_back(file);
  images.push_back(std::make_unique<CGdiPicture>(file, scale));
  return images.back()->Loaded();
}

void CImageButton::SetScale(const CDpiScale& dpiScale) {
  scale = dpiScale;
  // A file that fails to load still takes its place, so the count and the current state stay valid
  // after the reload.
  images.clear();
  for (const std::string& file : files) images.push_back(std::make_unique<CGdiPicture>(file, scale));
}

bool CImageButton::SetState(int newState, bool redraw) {
  if (newState < 0 || newState >= ImageCount()) return false;
  state = newState;
  if (redraw && button) RedrawWindow(button, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  return true;
}

int CImageButton::ImageHeight() const { return images.empty() ? 32 : images.front()->Height(); }

void CImageButton::Draw(const DRAWITEMSTRUCT& item) const {
  // Without a picture for the state not even the background is painted.
  if (state < 0 || state >= ImageCount()) return;
  HDC context = item.hDC;
  const RECT area = item.rcItem;
  HBRUSH brush = CreateSolidBrush(background);
  FillRect(context, &area, brush);
  DeleteObject(brush);

  // In logical pixels from here, as the pictures and the page are laid out.
  const int areaWidth = scale.ToLogical(area.right - area.left);
  const int mid = scale.ToLogical(area.bottom - area.top) / 2;
  const CGdiPicture& picture = *images[static_cast<std::size_t>(state)];
  // The picture is centred on the middle: in an area 40 high, mid is 20 and a picture 32 high
  // starts at 4.
  picture.CopyToWindow(context, 0, 0, picture.Width(), picture.Height(), 0, mid - picture.Height() / 2);
  // The keyboard's place: a dotted frame just inside the edges, over picture and text.
  if (item.itemState & ODS_FOCUS) {
    RECT frame{area.left + 1, area.top + 1, area.right - 1, area.bottom - 1};
    DrawFocusRect(context, &frame);
  }

  if (text.empty()) return;
  // Measured within the margins, then centred on the middle; a taller text is cut by the edges.
  const int left = picture.Width() + textMargin;
  const int width = areaWidth - textMargin - left;
  if (width <= 0) return;
  const UINT flags = DT_LEFT | DT_TOP | DT_WORDBREAK | DT_NOPREFIX;
  const int textHeight = WrappedTextHeight(context, font, scale, width, text, flags);
  // The box lies evenly about the middle: with mid 20 and a text height of 16 it runs from 12 to
  // 28.
  RECT box = scale.ToPixels(RECT{left, mid - textHeight / 2, left + width, mid - textHeight / 2 + 2 * (textHeight / 2)});
  const std::wstring wide = WideFromCp1252(text);
  // RestoreDC takes back the clip, font, background mode and text colour in one step.
  const int saved = SaveDC(context);
  IntersectClipRect(context, box.left, box.top, box.right, box.bottom);
  SelectObject(context, font);
  SetBkMode(context, TRANSPARENT);
  SetTextColor(context, (item.itemState & ODS_DISABLED) ? kDisabledTextColour : RGB(0, 0, 0));
  DrawTextW(context, wide.c_str(), static_cast<int>(wide.size()), &box, flags);
  RestoreDC(context, saved);
}

}  // namespace varrow
