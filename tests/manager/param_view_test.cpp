/*
 * Runs the parameter viewer against scripted dialogs instead of a user. Open takes a package and
 * one of its parameter elements, finds a template by offering those in the package and then asking
 * for a file, decodes the element with it and fills the rows of the view. Answers and file choices
 * are queued before the call, and the recorded dialogs are examined afterwards. OnSaveAsPackage
 * depends on `element` alone, so the save tests set that pointer directly and skip Open.
 */
#include "manager/param_view.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "manager/param_fixtures.h"
#include "platform/dialogs.h"
#include "support/element_builder.h"
#ifndef _WIN32
#include "support/file_size_limit.h"  // POSIX only: a forked child under a file size limit
#endif
#include "support/temp_dir.h"

namespace varrow {
namespace {

// The customer block encodes to 15 bytes: a 4-byte header, 4 for Parameters (length byte, 1 + 2)
// and 7 for Optos (length byte, 2 + 4). CustomBlock must follow this layout, so a change to a type
// or a string length here needs new bytes there.
const char kCustomTemplate[] =
    "PRINTER_ARCHI PRINTER_ARCH_GVN\n"
    "PARAMS_CUST\n"
    "Parameters SECTION\n"
    "Speed BYTE 1 10 5 PARAM Print speed\n"
    "Offset SINT -100 100 -5 PARAM Head offset\n"
    "Optos SECTION\n"
    "Paper WORD 0 1023 512 CALIB Paper sensor\n"
    "Label STRING 0 4 ab PARAM Label text\n"
    "PARAMS_FACT\n"
    "Factory SECTION\n"
    "Serial WORD 0 #FFFF 0 PARAM Serial number\n";

std::vector<std::uint8_t> Block(const std::vector<std::uint8_t>& sections, std::size_t padTo = 0) {
  return test::ParamBlock(sections, padTo);
}

std::unique_ptr<CELEMENT> Element(std::int32_t type, const std::string& name, std::vector<std::uint8_t> bytes) {
  auto e = test::ElementWithData(name, type, MCU_FLASH, ARCH_GVN, std::move(bytes));
  e->protectedFlag = 0;
  return e;
}

std::unique_ptr<CELEMENT> TemplateElement(const std::string& name, std::string text) {
  // The outer % 4 leaves a length that is already a multiple of 4 alone: 8 characters get no
  // zeros, 5 get three. The template loader ends at the first zero, so the padding adds no line.
  text.append((4 - text.size() % 4) % 4, '\0');  // as a loaded element holds it
  return Element(TEMPLATE, name, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// Speed 7, Offset -50, Paper 0x0123, Label "XY".
std::vector<std::uint8_t> CustomBlock(std::size_t total = 512) {
  return Block({0x04, 0x07, 0xFF, 0xCE, 0x07, 0x01, 0x23, 'X', 'Y', 0, 0}, total);
}

class ParamViewer : public ::testing::Test {
 protected:
  // The dialogs are installed globally but live in the fixture, so TearDown has to take the
  // pointer out again before they are destroyed.
  void SetUp() override { SetUserDialogs(&dialogs); }
  void TearDown() override { SetUserDialogs(nullptr); }

  const CELEMENT& Add(std::unique_ptr<CELEMENT> e) {
    // The reference is taken before ownership passes to the package. It stays valid because the
    // move hands over the pointer and leaves the element where it is.
    const CELEMENT& ref = *e;
    package.AddTail(std::move(e));
    return ref;
  }

  // Holds message texts only, in the order shown; file dialogs are recorded apart from them in
  // FileRequests.
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const DialogCall& call : dialogs.Calls()) texts.push_back(call.text);
    return texts;
  }

  ScriptedDialogs dialogs;
  CPackage package;
  CParamEditorDlg viewer;
};

TEST_F(ParamViewer, OffersThePackageTemplateAndFillsTheRows) {
  const CELEMENT& params = Add(Element(PARAMS_CUSTOM, "Params_Custom_mcu", CustomBlock()));
  Add(TemplateElement("gvn.template", kCustomTemplate));
  dialogs.QueueAnswer(kAnswerYes);

  ASSERT_TRUE(viewer.Open(package, params));
  ASSERT_EQ(dialogs.Calls().size(), 1u);
  const DialogCall offer = dialogs.Calls()[0];
  EXPECT_EQ(offer.text, "The package contains a template named: \"gvn.template\"\nDo you want to use it?");
  EXPECT_EQ(offer.caption, "");
  EXPECT_EQ(offer.buttons, DialogButtons::YesNo);
  EXPECT_EQ(offer.icon, DialogIcon::Question);
  EXPECT_TRUE(dialogs.FileRequests().empty());
  EXPECT_EQ(viewer.element, &params);
  EXPECT_EQ(viewer.decodedLength, 15u);

  // The columns are name, type, current value, minimum, maximum, default, kind and description.
  // Rows follow the template's order across both sections. Offset's bytes FF CE are -50 and show
  // as FFFFFFCEh; Label's trailing zeros are not displayed.
  const std::vector<ParamRow> expected{
      {"Speed", "BYTE", "07h", "01h", "0Ah", "05h", "PARAM", "Print speed"},
      {"Offset", "SINT", "FFFFFFCEh", "FFFFFF9Ch", "0064h", "FFFFFFFBh", "PARAM", "Head offset"},
      {"Paper", "WORD", "0123h", "0000h", "03FFh", "0200h", "CALIB", "Paper sensor"},
      {"Label", "STRING", "XY", "0", "4", "ab", "PARAM", "Label text"},
  };
  EXPECT_EQ(viewer.view.list, expected);
  EXPECT_EQ(viewer.view.Fill(), expected);  // filling again replaces the rows
}

TEST_F(ParamViewer, FactoryElementUsesTheFactoryBlock) {
  // The length byte 3 covers itself and the two bytes of Serial, read high byte first as 1234h.
  // The customer block of the same template plays no part, so there is a single row.
  const CELEMENT& params = Add(Element(PARAMS_FACT, "Params_Fact", Block({0x03, 0x12, 0x34}, 64)));
  Add(TemplateElement("t", kCustomTemplate));
  dialogs.QueueAnswer(kAnswerYes);
  ASSERT_TRUE(viewer.Open(package, params));
  EXPECT_EQ(viewer.view.elementType, PARAMS_FACT);
  ASSERT_EQ(viewer.view.list.size(), 1u);
  EXPECT_EQ(viewer.view.list[0][0], "Serial");
  EXPECT_EQ(viewer.view.list[0][2], "1234h");
}

// The second template has no architecture line and fails with 0x90008. Accepting it ends the
// search, so "third" is never offered, although it would load.
TEST_F(ParamViewer, DecliningLeadsToTheNextTemplateAndABadOneEndsTheOpening) {
  const CELEMENT& params = Add(Element(PARAMS_CUSTOM, "p", CustomBlock()));
  Add(TemplateElement("first", kCustomTemplate));
  Add(Element(TEMPLATE, "no data", {}));  // no size: never offered
  Add(TemplateElement("second", "PARAMS_CUST\nS SECTION\nA BYTE 0 1 0 PARAM\n"));
  Add(TemplateElement("third", kCustomTemplate));
  dialogs.QueueAnswer(kAnswerNo);
  dialogs.QueueAnswer(kAnswerYes);

  EXPECT_FALSE(viewer.Open(package, params));
  EXPECT_EQ(Texts(), (std::vector<std::string>{TemplateOfferText("first"), TemplateOfferText("second"),
                                               "No template has not been loaded..."}));
  EXPECT_EQ(dialogs.Calls().back().icon, DialogIcon::Error);
  EXPECT_EQ(dialogs.Calls().back().caption, "");
  EXPECT_EQ(viewer.view.paramTemplate.lastResult, 0x90008u);
  EXPECT_TRUE(dialogs.FileRequests().empty());  // a failed template is not followed by further offers
}

// The file dialog comes once the package has no further template to offer, here because its only
// one was declined. Cancelling it and choosing a file that does not exist lead to the same
// message; only the latter leaves 0x90006 in lastResult.
TEST_F(ParamViewer, WithoutTemplateElementsAFileIsAskedFor) {
  test::TempDir dir;
  const CELEMENT& params = Add(Element(PARAMS_CUSTOM, "p", CustomBlock()));
  Add(TemplateElement("declined", kCustomTemplate));
  dialogs.QueueAnswer(kAnswerNo);
  dialogs.QueueFile(dir.Write("gvn.template", kCustomTemplate));
  ASSERT_TRUE(viewer.Open(package, params));
  ASSERT_EQ(dialogs.FileRequests().size(), 1u);
  const FileDialogRequest request = dialogs.FileRequests()[0];
  EXPECT_FALSE(request.save);
  EXPECT_EQ(request.defaultExtension, ".template");
  EXPECT_EQ(request.initialPath, "");
  EXPECT_EQ(request.filter, "QOR parameters template(*.template)|*.template|All files (*.*)|*.*||");
  EXPECT_EQ(viewer.view.list.size(), 4u);

  CParamEditorDlg cancelled;
  dialogs.QueueAnswer(kAnswerNo);
  dialogs.QueueFile(std::nullopt);
  EXPECT_FALSE(cancelled.Open(package, params));
  EXPECT_EQ(Texts().back(), "No template has not been loaded...");

  CParamEditorDlg missing;
  dialogs.QueueAnswer(kAnswerNo);
  dialogs.QueueFile(dir.File("none.template"));
  EXPECT_FALSE(missing.Open(package, params));
  EXPECT_EQ(missing.view.paramTemplate.lastResult, 0x90006u);
  EXPECT_EQ(Texts().back(), "No template has not been loaded...");
}

// An element filled with 0xFF and one without data both count as not set. Open then fails and
// leaves the rows empty, unlike a block that holds data but does not decode.
TEST_F(ParamViewer, UnsetBlockIsNotShown) {
  Add(TemplateElement("t", kCustomTemplate));
  const CELEMENT& blank = Add(Element(PARAMS_CUSTOM, "p", std::vector<std::uint8_t>(512, 0xFF)));
  dialogs.SetDefaultAnswer(kAnswerYes);
  EXPECT_FALSE(viewer.Open(package, blank));
  EXPECT_EQ(Texts().back(), "Those parameters have not been set.");
  EXPECT_EQ(dialogs.Calls().back().icon, DialogIcon::Error);
  EXPECT_TRUE(viewer.view.list.empty());

  CParamEditorDlg empty;
  const CELEMENT& none = Add(Element(PARAMS_CUSTOM, "q", {}));
  EXPECT_FALSE(empty.Open(package, none));
  EXPECT_EQ(Texts().back(), "Those parameters have not been set.");
}

// A decoding failure does not stop the opening: decodedLength is 0 and the values stay as the
// template set them, so column 2, the current value, equals column 5, the default.
TEST_F(ParamViewer, BlocksThatCannotBeDecodedShowTheDefaults) {
  Add(TemplateElement("t", kCustomTemplate));
  dialogs.SetDefaultAnswer(kAnswerYes);
  auto badCrc = CustomBlock();
  badCrc[0] ^= 0x10;
  // 14 bytes: shorter than the 15 that the customer block encodes to, although the block inside fits.
  auto shortBlock = CustomBlock(15);
  shortBlock.resize(14);
  // Each pass uses a new viewer, so no values carry over from the pass before. Both elements are
  // named "p", which does no harm as Open gets the element itself, not its name.
  for (auto* bytes : {&badCrc, &shortBlock}) {
    CParamEditorDlg dlg;
    const CELEMENT& params = Add(Element(PARAMS_CUSTOM, "p", *bytes));
    ASSERT_TRUE(dlg.Open(package, params));
    EXPECT_EQ(dlg.decodedLength, 0u);
    ASSERT_EQ(dlg.view.list.size(), 4u);
    for (const ParamRow& row : dlg.view.list) EXPECT_EQ(row[2], row[5]) << row[0];
  }
}

// Rows are found by name, and a lookup gives the first definition. The block holds 11h for the
// first X and 22h for the second, yet both rows show 11h together with the first one's default,
// kind and description.
TEST_F(ParamViewer, NameInTwoSectionsGivesTwoRowsOfTheFirst) {
  const std::string text =
      "PRINTER_ARCHI PRINTER_ARCH_DQE\nPARAMS_CUST\nA SECTION\nX BYTE 0 99 1 PARAM one\n"
      "B SECTION\nX BYTE 0 99 2 CALIB two\n";
  Add(TemplateElement("t", text));
  const CELEMENT& params = Add(Element(PARAMS_CUSTOM, "p", Block({0x02, 0x11, 0x02, 0x22}, 32)));
  dialogs.QueueAnswer(kAnswerYes);
  ASSERT_TRUE(viewer.Open(package, params));
  const ParamRow first{"X", "BYTE", "11h", "00h", "63h", "01h", "PARAM", "one"};
  EXPECT_EQ(viewer.view.list, (std::vector<ParamRow>{first, first}));
}

// An unsuitable type is ignored and the previous one stays. Block() therefore has only two
// outcomes, the customer or the factory block of the loaded template.
TEST(ParamView, SetElementTypeAcceptsOnlyParameterTypes) {
  CParamView view;
  EXPECT_EQ(view.elementType, PARAMS_CUSTOM);
  view.SetElementType(PARAMS_FACT);
  EXPECT_EQ(view.elementType, PARAMS_FACT);
  view.SetElementType(TEMPLATE);
  view.SetElementType(-1);
  EXPECT_EQ(view.elementType, PARAMS_FACT);
  EXPECT_EQ(&view.Block(), &view.paramTemplate.factoryBlock);
}

TEST_F(ParamViewer, SaveAsPackageRefusesFactoryParameters) {
  auto fact = Element(PARAMS_FACT, "f", Block({0x03, 0, 1}, 64));
  // The viewer only points at the element and does not own it, so `fact` must outlive the save
  // call.
  viewer.element = fact.get();
  viewer.OnSaveAsPackage();
  EXPECT_EQ(Texts(), std::vector<std::string>{"You are not allowed to save the factory parameters..."});
  EXPECT_EQ(dialogs.Calls()[0].icon, DialogIcon::Error);
  EXPECT_TRUE(dialogs.FileRequests().empty());

  // Without an element the command does nothing: the count stays at the one message from before,
  // and no file dialog opens.
  CParamEditorDlg nothing;
  nothing.OnSaveAsPackage();
  EXPECT_EQ(dialogs.Calls().size(), 1u);
  EXPECT_TRUE(dialogs.FileRequests().empty());
}

// The saved file is loaded again to show that it holds the chosen element with name, type and
// bytes intact, and that the template beside it in the package was not written.
TEST_F(ParamViewer, SaveAsPackageWritesTheElementAlone) {
  test::TempDir dir;
  const CELEMENT& params = Add(Element(PARAMS_CUSTOM, "Params_Custom_mcu", CustomBlock()));
  Add(TemplateElement("t", kCustomTemplate));
  viewer.element = &params;
  const std::string path = dir.File("saved.QOR_Package");
  dialogs.QueueFile(path);
  viewer.OnSaveAsPackage();
  ASSERT_EQ(dialogs.FileRequests().size(), 1u);
  const FileDialogRequest request = dialogs.FileRequests()[0];
  EXPECT_TRUE(request.save);
  EXPECT_EQ(request.defaultExtension, ".QOR_Package");
  EXPECT_EQ(request.initialPath, "noname.QOR_Package");
  EXPECT_EQ(request.filter, "QOR Firmware Files(*.QOR_Package)|*.QOR_Package;|All files (*.*)|*.*||");
  EXPECT_TRUE(dialogs.Calls().empty());

  CPackage saved;
  ASSERT_EQ(saved.Load(path), kSuccess) << std::hex << saved.lastResult;
  ASSERT_EQ(saved.Count(), 1);
  EXPECT_EQ(saved.GetAt(0)->name, "Params_Custom_mcu");
  EXPECT_EQ(saved.GetAt(0)->type, PARAMS_CUSTOM);
  EXPECT_EQ(*saved.GetAt(0)->data, *params.data);
  EXPECT_EQ(package.Count(), 2);  // the working package is untouched

  // The first file is removed so that an empty directory proves the cancelled save left nothing
  // behind.
  std::filesystem::remove(path);
  dialogs.QueueFile(std::nullopt);  // cancelled: nothing written
  viewer.OnSaveAsPackage();
  EXPECT_EQ(dialogs.FileRequests().size(), 2u);
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

#ifndef _WIN32
// The lambda runs in a forked child, so its dialog records are lost to this process; it therefore
// compares the texts itself and returns the verdict. The file is on disk and can be read here
// afterwards. Its old content must survive, so a failed write may not have replaced or truncated
// it.
TEST_F(ParamViewer, SaveAsPackageOnAFullDiskSaysSoAndKeepsTheOldFile) {
  test::TempDir dir;
  const CELEMENT& params = Add(Element(PARAMS_CUSTOM, "Params_Custom_mcu", CustomBlock()));
  viewer.element = &params;
  const std::string path = dir.Write("old.QOR_Package", "old package");
  EXPECT_TRUE(test::HoldsUnderFileSizeLimit([&] {
    dialogs.QueueFile(path);
    viewer.OnSaveAsPackage();
    return Texts() == std::vector<std::string>{ResultText(kFileWriteError) + ": File too large"};
  }));
  EXPECT_EQ(dir.Read("old.QOR_Package"), "old package");
}
#endif

}  // namespace
}  // namespace varrow
