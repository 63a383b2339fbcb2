/*
 * Checks the rules a CPackage applies to its list of elements: whether the set is complete and
 * free of conflicts, which elements do not belong, and which parameter blocks have to be added.
 * Short Item lists are combined by Board and Join and turned into elements by Fill, which appends
 * them in list order. That order is part of the input, because Validate walks the list from the
 * front and can adopt an architecture from its end. Several operations change the package, so
 * later expectations in a test build on earlier calls.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package/package.h"
#include "package_fixtures.h"
#include "platform/dialogs.h"

namespace varrow {
namespace {

using test::MakeElement;

// Holds just the three properties the composition rules look at. As a plain aggregate it can be
// written in braces inside the case tables.
struct Item {
  std::int32_t type;
  std::int32_t location;
  std::int32_t architecture;
};

// The names e0, e1 and so on only tell the elements apart. AddTail keeps the order of the list,
// which the font and adoption cases depend on.
void Fill(CPackage& package, const std::vector<Item>& items) {
  int n = 0;
  for (const Item& item : items)
    package.AddTail(MakeElement("e" + std::to_string(n++), item.type, item.location, item.architecture));
}

// The three elements a board needs: firmware, factory parameters and custom parameters. A KIOSK
// package needs this set twice, at MCU_FLASH and at KIOSK_FLASH.
std::vector<Item> Board(std::int32_t location, std::int32_t architecture) {
  return {{FIRMWARE, location, architecture},
          {PARAMS_FACT, location, architecture},
          {PARAMS_CUSTOM, location, architecture}};
}

// Concatenates without sorting or removing duplicates, so a case can add a second firmware or a
// misplaced font on purpose.
std::vector<Item> Join(std::initializer_list<std::vector<Item>> parts) {
  std::vector<Item> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

const std::vector<Item> kGvn = Board(MCU_FLASH, ARCH_GVN);
// The DSP side that a DQE package needs on top of its MCU board. FONT_A has to stand before FONT_B
// here.
const std::vector<Item> kDspDqe = {
    {FIRMWARE, DSP_FLASH, ARCH_DQE}, {FONT_A, DSP_FLASH, ARCH_DQE}, {FONT_B, DSP_FLASH, ARCH_DQE}};

TEST(PackageValidate, CompositionRules) {
  struct Case {
    const char* what;
    std::int32_t architecture;  // the package's own, for adopt == false
    bool adopt;
    std::vector<Item> items;
    // Validate returns one code even when several rules are broken, so the expected value also
    // fixes which fault takes precedence.
    ResultCode expected;
  };
  const std::int32_t G = ARCH_GVN, D = ARCH_DQE, K = ARCH_KIOSK;
  // A fault met while walking the list wins over anything missing, which is judged afterwards.
  // Missing parts have an order too: a GVN package with factory parameters only lacks firmware and
  // custom, and reports the firmware, 0x60008. The first two DSP fonts must be A then B; later
  // ones may come in any order. Duplicates are counted per location, so factory parameters at MCU
  // and kiosk do not clash. Within one element a location or duplicate fault replaces the foreign
  // code 0x6000B, but the walk then stops and later elements are not looked at.
  const Case cases[] = {
      {"complete GVN", 0, true, kGvn, 0},
      {"GVN with a plug-in", G, false, Join({kGvn, {{TICKET, MCU_FLASH, G}}}), 0},
      {"GVN without custom", 0, true, {{FIRMWARE, MCU_FLASH, G}, {PARAMS_FACT, MCU_FLASH, G}}, 0x60013},
      {"GVN with factory only", 0, true, {{PARAMS_FACT, MCU_FLASH, G}}, 0x60008},
      {"GVN without factory", 0, true, {{FIRMWARE, MCU_FLASH, G}, {PARAMS_CUSTOM, MCU_FLASH, G}}, 0x60012},
      {"empty GVN", G, false, {}, 0x60008},
      {"empty DQE", D, false, {}, 0x60007},
      {"empty KIOSK", K, false, {}, 0x60015},
      {"no architecture", 0, false, kGvn, 0x60001},
      {"complete DQE", 0, true, Join({Board(MCU_FLASH, D), kDspDqe}), 0},
      {"DQE fonts A B A B", 0, true,
       Join({Board(MCU_FLASH, D), kDspDqe, {{FONT_A, DSP_FLASH, D}, {FONT_B, DSP_FLASH, D}}}), 0},
      {"DQE fonts A A", 0, true, Join({Board(MCU_FLASH, D), {{FONT_A, DSP_FLASH, D}, {FONT_A, DSP_FLASH, D}}}),
       0x60004},
      {"DQE font B first", 0, true, Join({Board(MCU_FLASH, D), {{FONT_B, DSP_FLASH, D}, {FONT_A, DSP_FLASH, D}}}),
       0x60003},
      {"DQE after the first pair any order", 0, true,
       Join({Board(MCU_FLASH, D), kDspDqe, {{FONT_B, DSP_FLASH, D}, {FONT_A, DSP_FLASH, D}, {FONT_A, DSP_FLASH, D}}}),
       0},
      {"DQE without font B", 0, true, Join({Board(MCU_FLASH, D), {{FIRMWARE, DSP_FLASH, D}, {FONT_A, DSP_FLASH, D}}}),
       0x60006},
      {"DQE without DSP firmware", 0, true,
       Join({Board(MCU_FLASH, D), {{FONT_A, DSP_FLASH, D}, {FONT_B, DSP_FLASH, D}}}), 0x60007},
      {"DQE with only fonts missing", 0, true, Join({Board(MCU_FLASH, D), {{FIRMWARE, DSP_FLASH, D}}}), 0x60006},
      {"two DSP firmware", 0, true, Join({Board(MCU_FLASH, D), kDspDqe, {{FIRMWARE, DSP_FLASH, D}}}), 0x60002},
      {"two MCU firmware", 0, true, Join({kGvn, {{FIRMWARE, MCU_FLASH, G}}}), 0x60002},
      {"two MCU factory", 0, true, Join({kGvn, {{PARAMS_FACT, MCU_FLASH, G}}}), 0x60010},
      {"two MCU custom", 0, true, Join({kGvn, {{PARAMS_CUSTOM, MCU_FLASH, G}}}), 0x60011},
      {"factory at MCU and kiosk is no duplicate", 0, true, Join({kGvn, {{PARAMS_FACT, KIOSK_FLASH, G}}}), 0},
      {"complete KIOSK", 0, true, Join({Board(MCU_FLASH, K), Board(KIOSK_FLASH, K)}), 0},
      {"KIOSK without kiosk firmware", 0, true,
       Join({Board(MCU_FLASH, K), {{PARAMS_FACT, KIOSK_FLASH, K}, {PARAMS_CUSTOM, KIOSK_FLASH, K}}}), 0x6000D},
      {"KIOSK without kiosk factory", 0, true,
       Join({Board(MCU_FLASH, K), {{FIRMWARE, KIOSK_FLASH, K}, {PARAMS_CUSTOM, KIOSK_FLASH, K}}}), 0x60014},
      {"two kiosk custom", 0, true,
       Join({Board(MCU_FLASH, K), Board(KIOSK_FLASH, K), {{PARAMS_CUSTOM, KIOSK_FLASH, K}}}), 0x60011},
      {"element at I2C", 0, true, Join({kGvn, {{DATA, I2C_FLASH, G}}}), 0x6000C},
      {"element without location", 0, true, Join({kGvn, {{DATA, NO_LOCATION, G}}}), 0x6000C},
      {"structural fault wins over missing", 0, true, {{DATA, I2C_FLASH, G}}, 0x6000C},
      {"adopted from the last element", 0, true, Join({Board(MCU_FLASH, D), {{TICKET, MCU_FLASH, G}}}), 0},
      {"adopted architecture 0", 0, true, Join({kGvn, {{TICKET, MCU_FLASH, 0}}}), 0x60001},
      {"foreign element", D, false, {{TICKET, MCU_FLASH, G}}, 0x6000B},
      {"location fault replaces foreign", D, false, {{TICKET, I2C_FLASH, G}}, 0x6000C},
      {"duplicate replaces foreign", G, false, Join({kGvn, {{FIRMWARE, MCU_FLASH, D}}}), 0x60002},
      {"first fault stops the walk", G, false, {{TICKET, MCU_FLASH, D}, {DATA, I2C_FLASH, G}}, 0x6000B},
  };
  for (const Case& c : cases) {
    // A new package per case is needed because adopting overwrites the architecture, which would
    // otherwise leak into the next case.
    CPackage package;
    package.architecture = c.architecture;
    Fill(package, c.items);
    EXPECT_EQ(package.Validate(c.adopt), c.expected) << c.what;
    EXPECT_EQ(package.lastResult, c.expected) << c.what;
  }
}

// While adopting, elements of differing architectures are not reported as foreign. The last one, a
// GVN ticket, sets the package to ARCH_GVN, and this stays after the call. A second run without
// adopting therefore rejects the DQE board in front of it.
TEST(PackageValidate, AdoptionTakesTheLastElementsArchitecture) {
  CPackage package;
  Fill(package, Join({Board(MCU_FLASH, ARCH_DQE), {{TICKET, MCU_FLASH, ARCH_GVN}}}));
  EXPECT_EQ(package.Validate(true), 0u);
  EXPECT_EQ(package.architecture, ARCH_GVN);
  EXPECT_EQ(package.Validate(false), 0x6000Bu);  // now the DQE elements do not fit
}

TEST(PackageChecks, CountIncompatibleAnnouncesAndRemoves) {
  ScriptedDialogs dialogs;
  // The package reaches the user through this global pointer, which now refers to a local object.
  // It is set back to null further down, before that object goes out of scope.
  SetUserDialogs(&dialogs);
  CPackage package;
  package.AddTail(MakeElement("mine", TICKET, MCU_FLASH, ARCH_GVN));
  package.AddTail(MakeElement("dqe ticket", TICKET, MCU_FLASH, ARCH_DQE));
  package.AddTail(MakeElement("unknown", TICKET, MCU_FLASH, ARCH_UNKNOWM));

  EXPECT_EQ(package.CountIncompatible(false, false), 0);  // architecture 0 counts nothing
  package.architecture = ARCH_GVN;
  // With both flags false the call only counts: no dialog appears and all three elements stay. An
  // element of unknown architecture counts as incompatible, just like the DQE one.
  EXPECT_EQ(package.CountIncompatible(false, false), 2);
  EXPECT_TRUE(dialogs.Calls().empty());
  EXPECT_EQ(package.Count(), 3);

  // One message is shown per incompatible element, in list order, with the given text as caption.
  // The result is the number found, even though those elements are gone afterwards.
  EXPECT_EQ(package.CountIncompatible(true, true, "Varrow 1.0"), 2);
  SetUserDialogs(nullptr);
  const auto calls = dialogs.Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].text, "Incompatible element:\ndqe ticket");
  EXPECT_EQ(calls[0].caption, "Varrow 1.0");
  EXPECT_EQ(calls[0].buttons, DialogButtons::Ok);
  EXPECT_EQ(calls[1].text, "Incompatible element:\nunknown");
  ASSERT_EQ(package.Count(), 1);
  EXPECT_EQ(package.GetAt(0)->name, "mine");
}

TEST(PackageChecks, RemoveInvalid) {
  CPackage package;
  // -1, 22 and 99 lie outside the type table, so TypeName names all three "Error". INDEX is a real
  // type but is removed as well.
  for (std::int32_t type : std::vector<std::int32_t>{INDEX, MONITOR, -1, TEMPLATE, 22, PKG_HEADER, 99, FIRMWARE})
    package.AddTail(MakeElement(TypeName(type), type, MCU_FLASH, ARCH_GVN));
  // Without an architecture the call refuses with 0x6000F and removes nothing, so all eight
  // elements are still there for the second attempt.
  EXPECT_EQ(package.RemoveInvalid(), 0x6000Fu);
  EXPECT_EQ(package.Count(), 8);
  package.architecture = ARCH_GVN;
  EXPECT_EQ(package.RemoveInvalid(), 0u);
  std::vector<std::int32_t> kept;
  for (const auto& e : package.Elements()) kept.push_back(e->type);
  EXPECT_EQ(kept, (std::vector<std::int32_t>{MONITOR, TEMPLATE, PKG_HEADER, FIRMWARE}));
}

// Missing blocks are appended in a fixed order: factory before custom, and the MCU pair before the
// kiosk pair.
TEST(PackageChecks, AddMissingParams) {
  CPackage kiosk;
  kiosk.architecture = ARCH_KIOSK;
  EXPECT_EQ(kiosk.AddMissingParams(), 0u);
  ASSERT_EQ(kiosk.Count(), 4);
  const char* names[] = {"Params_Fact_mcu", "Params_Custom_mcu", "Params_Fact_kiosk", "Params_Custom_kiosk"};
  const std::int32_t types[] = {PARAMS_FACT, PARAMS_CUSTOM, PARAMS_FACT, PARAMS_CUSTOM};
  const std::int32_t locations[] = {MCU_FLASH, MCU_FLASH, KIOSK_FLASH, KIOSK_FLASH};
  for (int i = 0; i < 4; ++i) {
    const CELEMENT* e = kiosk.GetAt(i);
    EXPECT_EQ(e->name, names[i]);
    EXPECT_EQ(e->type, types[i]);
    EXPECT_EQ(e->location, locations[i]);
    EXPECT_EQ(e->size, 512u);
    // The added block claims 512 bytes but has no buffer, so its size must not be taken as proof
    // that data exists.
    EXPECT_FALSE(e->HasData());
    EXPECT_EQ(e->architecture, ARCH_KIOSK);
    EXPECT_EQ(e->version, 0);
  }

  // A complete set gains nothing, so the call can be repeated without creating duplicates.
  CPackage gvn;
  gvn.architecture = ARCH_GVN;
  Fill(gvn, kGvn);
  EXPECT_EQ(gvn.AddMissingParams(), 0u);
  EXPECT_EQ(gvn.Count(), 3);

  // A factory block on the kiosk board does not stand in for the MCU one.
  CPackage partial;
  partial.architecture = ARCH_KIOSK;
  Fill(partial, {{PARAMS_FACT, KIOSK_FLASH, ARCH_KIOSK}, {PARAMS_CUSTOM, MCU_FLASH, ARCH_KIOSK}});
  EXPECT_EQ(partial.AddMissingParams(), 0u);
  ASSERT_EQ(partial.Count(), 4);
  // The two existing elements keep positions 0 and 1. The search goes by type and location
  // together, so the gaps are the MCU factory block and the kiosk custom block, added in that
  // order.
  EXPECT_EQ(partial.GetAt(2)->name, "Params_Fact_mcu");
  EXPECT_EQ(partial.GetAt(3)->name, "Params_Custom_kiosk");

  // Without an architecture the MCU pair is added all the same and 0x60001 is returned, so an
  // error here does not mean that the package is unchanged.
  CPackage unknown;
  EXPECT_EQ(unknown.AddMissingParams(), 0x60001u);
  ASSERT_EQ(unknown.Count(), 2);
  EXPECT_EQ(unknown.GetAt(1)->name, "Params_Custom_mcu");
  EXPECT_EQ(unknown.lastResult, 0x60001u);
}

TEST(PackageChecks, CategoriesAndQueries) {
  // One list holds members of all the categories. PARAMS_CUSTOM appears twice, to show that it is
  // counted and that removal takes out both.
  const std::vector<std::int32_t> all = {FIRMWARE, FONT_A, FONT_B,      UNKNOWN_FILE,  TEST_DATA,     NV_MP_DATA,
                                         TICKET,   INDEX,  PARAMS_FACT, PARAMS_CUSTOM, PARAMS_CUSTOM, MONITOR};
  const auto make = [&] {
    auto package = std::make_unique<CPackage>();
    for (std::int32_t type : all) package->AddTail(MakeElement(TypeName(type), type, DSP_FLASH, ARCH_DQE));
    return package;
  };
  const auto types = [](const CPackage& package) {
    std::vector<std::int32_t> left;
    for (const auto& e : package.Elements()) left.push_back(e->type);
    return left;
  };

  auto package = make();
  EXPECT_TRUE(package->HasFirmware());
  EXPECT_TRUE(package->HasPlugins());
  EXPECT_TRUE(package->HasParamsFact());
  EXPECT_EQ(package->CountParamsCustom(), 2);

  package->RemoveByCategory(CATEGORY_PLUGIN);
  // Five of the twelve elements count as plug-ins: UNKNOWN_FILE, TEST_DATA, NV_MP_DATA, TICKET and
  // INDEX. The other seven keep their order.
  EXPECT_EQ(types(*package),
            (std::vector<std::int32_t>{FIRMWARE, FONT_A, FONT_B, PARAMS_FACT, PARAMS_CUSTOM, PARAMS_CUSTOM, MONITOR}));
  EXPECT_FALSE(package->HasPlugins());
  package->RemoveByCategory(CATEGORY_FIRMWARE);
  EXPECT_FALSE(package->HasFirmware());
  // The firmware category covers FIRMWARE alone; the fonts stay, so seven elements become six.
  EXPECT_EQ(package->Count(), 6);
  package->RemoveByCategory(CATEGORY_PARAMS_CUSTOM);
  EXPECT_EQ(package->CountParamsCustom(), 0);
  package->RemoveByCategory(CATEGORY_PARAMS_FACT);
  EXPECT_FALSE(package->HasParamsFact());
  // The fonts and MONITOR match none of the four categories removed so far, so only CATEGORY_ALL
  // clears them.
  EXPECT_EQ(types(*package), (std::vector<std::int32_t>{FONT_A, FONT_B, MONITOR}));
  package->RemoveByCategory(5);
  // An unknown category number matches nothing and leaves the list as it is.
  EXPECT_EQ(package->Count(), 3);
  package->RemoveByCategory(CATEGORY_ALL);
  EXPECT_EQ(package->Count(), 0);
}

}  // namespace
}  // namespace varrow
