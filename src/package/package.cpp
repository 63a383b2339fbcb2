/*
 * Keeps the package's ordered list of owned elements: adding, walking, searching, moving and
 * removing. Removals go through Erase and additions through AddTail, so that Touch marks the
 * layout of the affected location as out of step. Positions wrap list iterators and survive
 * changes to other nodes. Most changes leave their outcome in lastResult, which LastResultText
 * turns into words.
 */
#include "package/package.h"

#include <new>
#include <utility>

namespace varrow {

CPackage::~CPackage() { elements.clear(); }

void CPackage::Touch(std::int32_t location) {
  // NO_LOCATION is -1 and has no slot in the array, so such an element invalidates nothing.
  if (location >= 0 && location < kLocationCount) layoutValid[static_cast<std::size_t>(location)] = false;
}

ElementList::iterator CPackage::Erase(ElementList::iterator node) {
  // The location must be read first, because erasing the node destroys its element.
  Touch((*node)->location);
  return elements.erase(node);
}

CELEMENT* CPackage::GetAt(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  auto it = elements.begin();
  std::advance(it, index);
  return it->get();
}

PackagePosition CPackage::GetHeadPosition() {
  return elements.empty() ? PackagePosition() : PackagePosition(elements.begin());
}

CELEMENT* CPackage::GetNext(PackagePosition& position) {
  if (!position) return nullptr;
  CELEMENT* element = position.place->get();
  auto next = std::next(position.place);
  position = next == elements.end() ? PackagePosition() : PackagePosition(next);
  return element;
}

// To continue after a match, step on with GetNext first; calling again with the same position
// finds the same element.
CELEMENT* CPackage::FindByType(PackagePosition& position, std::int32_t type) {
  for (auto it = position ? position.place : elements.begin(); it != elements.end(); ++it) {
    if ((*it)->type == type) {
      position = PackagePosition(it);
      return it->get();
    }
  }
  position = PackagePosition();
  return nullptr;
}

ResultCode CPackage::AddTail(std::unique_ptr<CELEMENT> element) {
  // A null element would break every reader of the list.
  if (!element) return lastResult = kNoObject;
  // Copied now because `element` is empty once it has been moved into the list.
  const std::int32_t location = element->location;
  try {
    elements.push_back(std::move(element));
  } catch (const std::bad_alloc&) {
    return lastResult = kNoMemory;
  }
  Touch(location);
  return lastResult = 0;
}

ResultCode CPackage::AddCopy(const CELEMENT* element) {
  if (!element) return lastResult = kNoObject;
  std::unique_ptr<CELEMENT> copy(new (std::nothrow) CELEMENT);
  if (!copy || copy->CopyFrom(*element) != 0) return lastResult = kNoMemory;
  return AddTail(std::move(copy));
}

ResultCode CPackage::AddPackageInTail(const CPackage& other) {
  // Counted first so that appending a package to itself ends.
  const int count = other.Count();
  // Appending to a std::list keeps its iterators valid, so `it` survives even when `other` is this
  // package.
  auto it = other.elements.begin();
  for (int i = 0; i < count; ++i, ++it) AddCopy(it->get());
  return lastResult = 0;
}

void CPackage::RemoveAt(PackagePosition position) {
  if (!position) return;
  Erase(position.place);
  lastResult = 0;
}

void CPackage::RemoveAllOfType(std::int32_t type) {
  PackagePosition position;
  while (FindByType(position, type)) {
    RemoveAt(position);
    // The old position refers to an erased node, so the search starts again from the head.
    position = PackagePosition();
  }
  lastResult = 0;
}

void CPackage::RemoveByLocation(std::int32_t location) {
  for (auto it = elements.begin(); it != elements.end();)
    it = (*it)->location == location ? Erase(it) : std::next(it);
  lastResult = 0;
}

void CPackage::RemoveAll() {
  // Erasing one by one, rather than with clear(), lets Touch see each location.
  for (auto it = elements.begin(); it != elements.end();) it = Erase(it);
  lastResult = 0;
}

int CPackage::Move(PackagePosition position, std::int8_t delta) {
  if (!position) return -1;
  lastResult = 0;
  if (delta == 0) return 0;
  const auto node = position.place;
  Touch((*node)->location);
  if (delta > 0) {
    auto after = node;
    for (int i = 0; i < delta && std::next(after) != elements.end(); ++i) ++after;
    // splice inserts before its first argument, hence the step past `after`: in A B C D, moving A
    // by 2 stops at C and gives B C A D. A delta beyond the end stops at the tail. The node is
    // relinked, not copied, so the caller's position stays valid.
    if (after != node) elements.splice(std::next(after), elements, node);
  } else {
    auto before = node;
    for (int i = 0; i < -static_cast<int>(delta) && before != elements.begin(); ++i) --before;
    // Here `before` is already the insertion point: moving D by -2 in A B C D gives A D B C.
    if (before != node) elements.splice(before, elements, node);
  }
  return 0;
}

std::string CPackage::LastResultText() const {
  // The system's reason belongs only to the file failure it came with.
  const bool fileFailure = lastResult >= kFileNotFound && lastResult <= kFileWriteError;
  if (fileFailure && lastRefusal) return ResultText(lastResult, lastRefusal.Text());
  return ResultText(lastResult, fileFailure ? lastFileError : 0);
}

}  // namespace varrow
