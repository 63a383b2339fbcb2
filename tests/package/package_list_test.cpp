/*
 * Exercises a package as an ordered list in memory, without files: walking it, searching by type,
 * moving, adding and removing elements. Fill builds a list of single-letter elements, PositionOf
 * turns an index into a position, and Names joins the letters so that a whole order can be
 * compared as one string. A position is a cursor that GetNext advances and that turns false past
 * the end. Changes to the list also clear layoutValid flags, which one test follows step by step.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package/package.h"
#include "package_fixtures.h"

namespace varrow {
namespace {

using test::MakeElement;

// The order can be read from the result only while names are single letters, as Fill makes them.
std::string Names(const CPackage& package) {
  std::string names;
  for (const auto& element : package.Elements()) names += element->name;
  return names;
}

// A package of single-letter elements, each at MCU_FLASH unless told.
void Fill(CPackage& package, const std::string& names, std::int32_t location = MCU_FLASH) {
  for (char c : names) package.AddTail(MakeElement(std::string(1, c), DATA, location, ARCH_GVN));
}

// Steps from the head, so index 0 is the head and an index equal to Count() gives an empty
// position.
PackagePosition PositionOf(CPackage& package, int index) {
  PackagePosition position = package.GetHeadPosition();
  for (int i = 0; i < index; ++i) package.GetNext(position);
  return position;
}

TEST(PackageList, AccessByIndexAndPosition) {
  CPackage package;
  EXPECT_FALSE(package.GetHeadPosition());
  Fill(package, "ABC");
  EXPECT_EQ(package.Count(), 3);
  EXPECT_EQ(package.GetAt(2)->name, "C");
  EXPECT_EQ(package.GetAt(package.Count()), nullptr);
  EXPECT_EQ(package.GetAt(-1), nullptr);

  std::string walked;
  // GetNext returns the element at the position and then advances, so the loop needs no step of
  // its own.
  for (PackagePosition p = package.GetHeadPosition(); p;) walked += package.GetNext(p)->name;
  EXPECT_EQ(walked, "ABC");
  PackagePosition none;
  EXPECT_EQ(package.GetNext(none), nullptr);
}

TEST(PackageList, FindByTypeStaysOnTheMatch) {
  CPackage package;
  package.AddTail(MakeElement("fw", FIRMWARE, MCU_FLASH, ARCH_GVN));
  package.AddTail(MakeElement("t1", TICKET, MCU_FLASH, ARCH_GVN));
  package.AddTail(MakeElement("t2", TICKET, MCU_FLASH, ARCH_GVN));

  PackagePosition position;
  // An empty position makes the search start at the head. A match leaves the position on the found
  // element, so the caller has to step over it with GetNext, or the next search returns the same
  // element again.
  CELEMENT* first = package.FindByType(position, TICKET);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->name, "t1");
  EXPECT_EQ(package.FindByType(position, TICKET), first);  // same position, same element
  package.GetNext(position);
  EXPECT_EQ(package.FindByType(position, TICKET)->name, "t2");
  package.GetNext(position);
  EXPECT_FALSE(position);  // past the last; a search would start over at the head

  position = package.GetHeadPosition();
  package.GetNext(position);
  // The position is on t1 and the only FIRMWARE element is before it. A failed search also clears
  // the position.
  EXPECT_EQ(package.FindByType(position, FIRMWARE), nullptr);  // only at or after the position
  EXPECT_FALSE(position);
  PackagePosition fresh;
  EXPECT_EQ(package.FindByType(fresh, FONT), nullptr);
  EXPECT_FALSE(fresh);
}

TEST(PackageList, MoveByDelta) {
  struct Case {
    int index;
    std::int8_t delta;
    const char* expected;
  };
  // A move past either end stops there: B by 127 becomes the tail (ACDB) and C by -128 the head
  // (CABD). These are the limits of std::int8_t. Within the list the element passes as many
  // neighbours as delta says, so D by -2 gives ADBC.
  const Case cases[] = {
      {0, -1, "ABCD"}, {3, 1, "ABCD"},   {0, 1, "BACD"},    {0, 2, "BCAD"},  {3, -2, "ADBC"},
      {1, 0, "ABCD"},  {1, 127, "ACDB"}, {2, -128, "CABD"}, {1, -1, "BACD"}, {2, 1, "ABDC"},
  };
  for (const Case& c : cases) {
    CPackage package;
    Fill(package, "ABCD");
    PackagePosition position = PositionOf(package, c.index);
    CELEMENT* moved = package.GetAt(c.index);
    package.lastResult = kElementCrc;
    // Success is also reported when nothing moves, and the old lastResult is cleared in that case
    // too.
    EXPECT_EQ(package.Move(position, c.delta), 0);
    EXPECT_EQ(package.lastResult, 0u);
    EXPECT_EQ(Names(package), c.expected) << c.index << " by " << int(c.delta);
    EXPECT_EQ(package.GetNext(position), moved);  // the position follows its element
  }
  CPackage package;
  EXPECT_EQ(package.Move(PackagePosition(), 1), -1);
}

TEST(PackageList, ChangesClearTheLayoutFlagOfTheirLocation) {
  CPackage package;
  // Flags are only ever cleared by the list, so they are set again before a step whose effect must
  // be seen alone. Index 1 belongs to DSP_FLASH and index 3 to KIOSK_FLASH.
  const auto setAll = [&] { package.layoutValid = {true, true, true, true}; };
  setAll();
  package.AddTail(MakeElement("k", DATA, KIOSK_FLASH, ARCH_KIOSK));
  EXPECT_EQ(package.layoutValid, (std::array<bool, 4>{true, true, true, false}));
  setAll();
  package.AddTail(MakeElement("n", DATA, NO_LOCATION, ARCH_KIOSK));
  package.AddTail(MakeElement("x", DATA, 7, ARCH_KIOSK));
  // Neither NO_LOCATION nor the location 7 has a flag, so adding such elements clears nothing. The
  // move by 0 that follows leaves the order, and so the flags, alone.
  EXPECT_EQ(package.layoutValid, (std::array<bool, 4>{true, true, true, true}));
  package.Move(package.GetHeadPosition(), 0);
  EXPECT_EQ(package.layoutValid, (std::array<bool, 4>{true, true, true, true}));
  package.Move(package.GetHeadPosition(), 1);
  EXPECT_EQ(package.layoutValid, (std::array<bool, 4>{true, true, true, false}));
  setAll();
  package.AddTail(MakeElement("d", DATA, DSP_FLASH, ARCH_KIOSK));
  package.RemoveByLocation(NO_LOCATION);
  EXPECT_EQ(package.layoutValid, (std::array<bool, 4>{true, false, true, true}));
  // The move made the order n, k, x, and d was added behind. With n removed, k is at the head
  // again, so RemoveAt clears the flag of KIOSK_FLASH.
  setAll();
  package.RemoveAt(package.GetHeadPosition());
  EXPECT_EQ(package.layoutValid, (std::array<bool, 4>{true, true, true, false}));
  EXPECT_EQ(package.tableRead, (std::array<bool, 4>{}));  // never touched by the list
}

TEST(PackageList, AddAndRemove) {
  CPackage package;
  EXPECT_EQ(package.AddTail(nullptr), kNoObject);
  EXPECT_EQ(package.AddCopy(nullptr), kNoObject);
  EXPECT_EQ(package.Count(), 0);

  auto original = MakeElement("A", TICKET, MCU_FLASH, ARCH_GVN, test::Bytes("1234"));
  EXPECT_EQ(package.AddCopy(original.get()), 0u);
  (*original->data)[0] = '9';
  // AddCopy copies the data as well, so changing the original afterwards does not reach the
  // package.
  EXPECT_EQ((*package.GetAt(0)->data)[0], '1');

  Fill(package, "BC", DSP_FLASH);
  package.AddTail(MakeElement("D", TICKET, MCU_FLASH, ARCH_GVN));
  package.RemoveAllOfType(TICKET);
  EXPECT_EQ(Names(package), "BC");

  // The source grows while it is being appended to. The walk has to end at the old tail, or it
  // would never finish.
  EXPECT_EQ(package.AddPackageInTail(package), 0u);  // to itself: each element once
  EXPECT_EQ(Names(package), "BCBC");
  package.RemoveByLocation(DSP_FLASH);
  EXPECT_EQ(package.Count(), 0);

  Fill(package, "EFG");
  package.RemoveAt(PositionOf(package, 1));
  package.RemoveAt(PackagePosition());
  EXPECT_EQ(Names(package), "EG");
}

}  // namespace
}  // namespace varrow
