#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "manager/param_rows.h"
#include "manager/param_template.h"
#include "package/element.h"
#include "package/package.h"

namespace varrow {

inline constexpr const char* kParamEditorCaption = "Edit printer parameters";
// The viewer's one menu: "&File" with "&Save as QOR_Package".
inline constexpr const char* kParamEditorFileMenu = "&File";
inline constexpr const char* kSaveAsPackageMenuText = "&Save as QOR_Package";
constexpr int kSaveAsPackageCommand = 32772;
inline constexpr const char* kNoTemplateLoaded = "No template has not been loaded...";
inline constexpr const char* kParamsNotSet = "Those parameters have not been set.";
inline constexpr const char* kFactorySaveRefused = "You are not allowed to save the factory parameters...";
inline constexpr const char* kTemplateFileFilter =
    "QOR parameters template(*.template)|*.template|All files (*.*)|*.*||";
inline constexpr const char* kPackageFileFilter =
    "QOR Firmware Files(*.QOR_Package)|*.QOR_Package;|All files (*.*)|*.*||";

// "The package contains a template named: "NAME"\nDo you want to use it?"
std::string TemplateOfferText(const std::string& name);

// True when a parameter element holds nothing to show: no data, a size of 0, or only 0xFF bytes.
bool ParamsNotSet(const CELEMENT& element);

// The model behind the parameter list: one template and the block of one element type.
class CParamView {
 public:
  CParamTemplate paramTemplate;
  std::int32_t elementType = PARAMS_CUSTOM;
  // The list's rows, eight column texts each.
  std::vector<ParamRow> list;

  // Accepts PARAMS_FACT and PARAMS_CUSTOM; any other value is ignored.
  void SetElementType(std::int32_t type);
  // The block of elementType in the template.
  CParamBlock& Block();
  // The block length decoded, or 0 (also when `size` is below the block's encoded size).
  std::size_t DecodeData(const std::uint8_t* data, std::size_t size);
  // Rebuilds the rows, one per parameter name in block order.
  const std::vector<ParamRow>& Fill();
};

// The parameter viewer of one element, without its window: the choice of the template, the
// checks made before it opens and the saving of the element. Messages go through the process's
// UserDialogs.
class CParamEditorDlg {
 public:
  CParamView view;
  // Shown, never owned nor changed.
  const CELEMENT* element = nullptr;
  // What Open's decoding gave: the block length, or 0 when the rows show the defaults.
  std::size_t decodedLength = 0;

  // Offers the package's TEMPLATE elements in order, then a template file.
  bool LoadTemplate(const CPackage& package);
  // Everything before the modal run for element `e` of `package`: false when a message was
  // shown instead of the viewer, true when view.list holds the rows to show.
  bool Open(const CPackage& package, const CELEMENT& e);
  // "&Save as QOR_Package": refused for factory parameters, else the element alone in a
  // package file that the user names.
  void OnSaveAsPackage();
};

}  // namespace varrow
