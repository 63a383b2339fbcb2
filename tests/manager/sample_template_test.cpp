/*
 * Loads each sample package, opens a fresh viewer on each fact and custom parameter element, and
 * compares the decoded block with the template's layout. The scripted dialogs stand in for the
 * user and supply the template path. They also record messages, so an empty call list at the end
 * means that no viewer complained.
 */
#include <gtest/gtest.h>

#include <string>

#include "manager/param_view.h"
#include "platform/dialogs.h"

namespace varrow {
namespace {

// The sample template must describe the sample packages' blocks: the demo shows them with it.
TEST(SampleTemplate, DecodesTheSamplePackagesParameterBlocks) {
  const std::string samples = VARROW_SAMPLES_DIR;
  ScriptedDialogs dialogs;
  SetUserDialogs(&dialogs);
  for (const char* file : {"gvn_sample.QOR_Package", "dqe_sample.QOR_Package", "kiosk_sample.QOR_Package"}) {
    CPackage package;
    ASSERT_EQ(package.Load(samples + "/" + file), kSuccess) << file;
    int shown = 0;
    for (const auto& element : package.Elements()) {
      if (element->type != PARAMS_FACT && element->type != PARAMS_CUSTOM) continue;
      CParamEditorDlg viewer;
      dialogs.QueueFile(samples + "/gvn.template");
      ASSERT_TRUE(viewer.Open(package, *element)) << file << " " << element->name;
      // A template shorter or longer than the stored block would make these two lengths differ.
      EXPECT_EQ(viewer.decodedLength, viewer.view.Block().EncodedSize()) << file << " " << element->name;
      EXPECT_FALSE(viewer.view.list.empty());
      if (element->type == PARAMS_FACT) {
        EXPECT_EQ(viewer.view.Block().FindParameter("SerialNumber")->DisplayCurrent(), "SN000042");
        EXPECT_EQ(viewer.view.Block().FindParameter("Tested")->value, 1);
      }
      ++shown;
    }
    // Without this, a package with no parameter elements would pass.
    EXPECT_GE(shown, 2) << file;
  }
  EXPECT_TRUE(dialogs.Calls().empty());  // no message: every block was shown
  SetUserDialogs(nullptr);
}

}  // namespace
}  // namespace varrow
