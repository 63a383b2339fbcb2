/*
 * Checks the comparison of two tree row lists that tells a view whether to rebuild or to touch
 * single rows. Each case edits a fresh copy of one three-row tree, then compares it with the
 * untouched tree. Text, image, depth or row count force a rebuild; bold and selection do not.
 */
#include "discovery/printer_tree.h"

#include <gtest/gtest.h>

#include <functional>

namespace varrow {
namespace {

// Serial Printers > COM1, USB Printers; COM1 selected.
std::vector<TreeRow> Shown() {
  // After the image come bold, depth, selected and expanded. The cases address these rows by
  // index, so their order matters.
  return {
      {"Serial Printers", kImageSerial, false, 0, false, true},
      {"COM1: TM-GVN 1.0", kImageSerial, false, 1, true, false},
      {"USB Printers", kImageUsb, false, 0, false, true},
  };
}

TEST(TreeRowChangesTest, AViewRebuildsForOtherItemsAndElseTouchesOnlyTheRowsThatChanged) {
  using Rows = std::vector<TreeRow>;
  using Indices = std::vector<std::size_t>;
  struct Case {
    const char* name;
    std::function<void(Rows&)> change;
    bool rebuild;
    Indices bold;
    // Holds only rows that gained the selection: moving it from row 1 to row 2 expects {2}, not
    // {1, 2}.
    Indices selected;
    // Can be true with both lists empty, as when the selection just goes; a change of expanded
    // alone leaves it false.
    bool any;
  } cases[] = {
      {"nothing", [](Rows&) {}, false, {}, {}, false},
      {"expanded only", [](Rows& r) { r[1].expanded = true; }, false, {}, {}, false},
      {"bold", [](Rows& r) { r[0].bold = true; }, false, {0}, {}, true},
      {"selection moved",
       [](Rows& r) {
         r[1].selected = false;
         r[2].selected = true;
       },
       false,
       {},
       {2},
       true},
      {"selection gone", [](Rows& r) { r[1].selected = false; }, false, {}, {}, true},
      {"bold and selection",
       [](Rows& r) {
         r[1].bold = true;
         r[1].selected = false;
         r[0].selected = true;
       },
       false,
       {1},
       {0},
       true},
      {"text", [](Rows& r) { r[1].text = "COM2: TM-GVN 1.0"; }, true, {}, {}, true},
      {"image", [](Rows& r) { r[2].image = kImagePlain; }, true, {}, {}, true},
      {"depth", [](Rows& r) { r[1].depth = 0; }, true, {}, {}, true},
      {"one row more",
       [](Rows& r) {
         r.push_back({"USB001: KIOSK", kImageUsb, false, 1, false, false});
       },
       true,
       {},
       {},
       true},
      {"no rows", [](Rows& r) { r.clear(); }, true, {}, {}, true},
  };
  for (const Case& c : cases) {
    Rows rows = Shown();
    c.change(rows);
    const TreeRowChanges changes = ChangedTreeRows(Shown(), rows);
    EXPECT_EQ(changes.rebuild, c.rebuild) << c.name;
    EXPECT_EQ(changes.bold, c.bold) << c.name;
    EXPECT_EQ(changes.selected, c.selected) << c.name;
    EXPECT_EQ(changes.any, c.any) << c.name;
  }
  // A view that shows nothing yet builds the tree.
  EXPECT_TRUE(ChangedTreeRows({}, Shown()).rebuild);
}

}  // namespace
}  // namespace varrow
