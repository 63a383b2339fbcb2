#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "base/file_read.h"
#include "package/element.h"
#include "results/result_codes.h"

namespace varrow {

// Caption of the package's own message boxes; the package cannot know the front end's title.
inline constexpr const char* kPackageMessageCaption = "Varrow";

// Larger package files are refused unread: four flash locations of 16 MiB at the most.
inline constexpr std::uint64_t kPackageFileLimit = std::uint64_t{64} << 20;
// The data of one element comes from a file of at most one flash.
inline constexpr std::uint64_t kElementDataLimit = std::uint64_t{16} << 20;

// The categories of RemoveByCategory.
enum PackageCategory : int {
  CATEGORY_ALL = 0,
  CATEGORY_FIRMWARE = 1,
  CATEGORY_PLUGIN = 2,
  CATEGORY_PARAMS_FACT = 3,
  CATEGORY_PARAMS_CUSTOM = 4,
};

using ElementList = std::list<std::unique_ptr<CELEMENT>>;

// The codes of Validate for a missing element: warnings to callers that take incomplete packages.
bool IsMissingElementCode(ResultCode code);

// One node of a package's list; a default position is "none" (past the end). It stays valid
// until its node is removed.
class PackagePosition {
 public:
  PackagePosition() = default;
  explicit operator bool() const { return isValid; }
  bool operator==(const PackagePosition& other) const {
    return isValid == other.isValid && (!isValid || place == other.place);
  }

 private:
  friend class CPackage;
  explicit PackagePosition(ElementList::iterator node) : place(node), isValid(true) {}
  ElementList::iterator place{};
  bool isValid = false;
};

// An ordered list of owned elements and the architecture it is meant for. No lock: one thread
// uses a package at a time.
class CPackage {
 public:
  CPackage() = default;
  ~CPackage();
  CPackage(const CPackage&) = delete;
  CPackage& operator=(const CPackage&) = delete;

  // List access.
  int Count() const { return static_cast<int>(elements.size()); }
  CELEMENT* GetAt(int index) const;
  PackagePosition GetHeadPosition();
  CELEMENT* GetNext(PackagePosition& position);
  // First element of `type` at or after `position` (none = from the head); `position` is left
  // on the match, or becomes none.
  CELEMENT* FindByType(PackagePosition& position, std::int32_t type);
  const ElementList& Elements() const { return elements; }

  // Adding and removing; each sets lastResult.
  ResultCode AddTail(std::unique_ptr<CELEMENT> element);
  ResultCode AddCopy(const CELEMENT* element);
  ResultCode AddPackageInTail(const CPackage& other);
  void RemoveAt(PackagePosition position);
  void RemoveAllOfType(std::int32_t type);
  void RemoveByLocation(std::int32_t location);
  void RemoveAll();
  // Positive delta toward the tail, negative toward the head; -1 for no position, else 0.
  int Move(PackagePosition position, std::int8_t delta);

  // Package files. Load appends; `count` gets the element count that the file declares.
  ResultCode Load(const std::string& path, int* count = nullptr);
  // Reads a package image bounded by `length`; never reads outside it.
  ResultCode LoadFromMemory(const std::uint8_t* bytes, std::size_t length, int* count = nullptr);
  ResultCode Save(const std::string& path);
  std::string LastResultText() const;

  // Checks.
  ResultCode Validate(bool adoptArchitecture);
  int CountIncompatible(bool remove, bool showMessage, const std::string& caption = kPackageMessageCaption);
  ResultCode RemoveInvalid();
  ResultCode AddMissingParams();
  void RemoveByCategory(int category);
  bool HasFirmware() const;
  bool HasPlugins() const;
  int CountParamsCustom() const;
  bool HasParamsFact() const;

  std::int32_t architecture = ARCH_UNKNOWM;
  ResultCode lastResult = 0;
  // The operating system's reason (errno) when the last Load or Save failed on the file, else 0.
  int lastFileError = 0;
  // Why the last Load refused its file (a folder, a FIFO, too large, ...), else none.
  FileRefusal lastRefusal;
  // Per location 0..3: the file-entry table is in step with the list / has been read into it.
  std::array<bool, kLocationCount> layoutValid{};
  std::array<bool, kLocationCount> tableRead{};

 private:
  // Any change of the list invalidates the layout of the element's location.
  void Touch(std::int32_t location);
  ElementList::iterator Erase(ElementList::iterator node);

  ElementList elements;
};

}  // namespace varrow
