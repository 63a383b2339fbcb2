/*
 * Brings a package element, a template and the row list together. Open selects the block by
 * element type, loads a template, decodes the element into that block and rebuilds the rows. The
 * order matters: decoding fills only parameters that the template has defined, and Fill shows what
 * decoding left in them. OnSaveAsPackage works later on the element that Open remembered.
 */
#include "manager/param_view.h"

#include <algorithm>

#include "platform/dialogs.h"

namespace varrow {
namespace {

// The bytes of an element that may be read: its size, bounded by its buffer.
std::size_t ReadableSize(const CELEMENT& element) {
  if (!element.HasData()) return 0;
  return std::min<std::size_t>(element.size, element.data->size());
}

void ShowError(const char* text) { ShowMessage(text, "", DialogButtons::Ok, DialogIcon::Error); }

}  // namespace

std::string TemplateOfferText(const std::string& name) {
  return "The package contains a template named: \"" + name + "\"\nDo you want to use it?";
}

bool ParamsNotSet(const CELEMENT& element) {
  const std::size_t size = ReadableSize(element);
  if (element.size == 0 || size == 0) return true;
  const auto begin = element.data->begin();
  return std::all_of(begin, begin + static_cast<std::ptrdiff_t>(size), [](std::uint8_t b) { return b == 0xFF; });
}

void CParamView::SetElementType(std::int32_t type) {
  if (type == PARAMS_FACT || type == PARAMS_CUSTOM) elementType = type;
}

CParamBlock& CParamView::Block() {
  return elementType == PARAMS_FACT ? paramTemplate.factoryBlock : paramTemplate.customerBlock;
}

std::size_t CParamView::DecodeData(const std::uint8_t* data, std::size_t size) {
  CParamBlock& block = Block();
  // Data shorter than the template's full layout is turned away before the CRC is tried, so the
  // parameters keep their values.
  if (size < block.EncodedSize()) return 0;
  return block.Decode(data, size);
}

const std::vector<ParamRow>& CParamView::Fill() {
  list.clear();
  const CParamBlock& block = Block();
  for (const std::string& name : block.ParameterNames())
    if (const CParameter* parameter = block.FindParameter(name)) list.push_back(ParamRowFor(*parameter));
  return list;
}

bool CParamEditorDlg::LoadTemplate(const CPackage& package) {
  for (const auto& candidate : package.Elements()) {
    if (candidate->type != TEMPLATE || !candidate->HasData() || candidate->size == 0) continue;
    // A No moves on to the next template. The first Yes is final: if that template fails to load,
    // neither another one nor the file dialog is offered.
    if (ShowMessage(TemplateOfferText(candidate->name), "", DialogButtons::YesNo, DialogIcon::Question) != kAnswerYes)
      continue;
    return view.paramTemplate.LoadFromBuffer(candidate->data->data(), ReadableSize(*candidate));
  }
  FileDialogRequest request;
  request.save = false;
  request.defaultExtension = ".template";
  request.filter = kTemplateFileFilter;
  const std::optional<std::string> path = Dialogs().ChooseFile(request);
  if (!path) return false;
  return view.paramTemplate.LoadFromFile(*path);
}

bool CParamEditorDlg::Open(const CPackage& package, const CELEMENT& e) {
  view.SetElementType(e.type);
  // Only the address is kept, so the element must outlive its use here. It is set before the
  // checks and stays set when Open returns false.
  element = &e;
  decodedLength = 0;
  if (!LoadTemplate(package)) {
    ShowError(kNoTemplateLoaded);
    return false;
  }
  if (ParamsNotSet(e)) {
    ShowError(kParamsNotSet);
    return false;
  }
  // ParamsNotSet has already ruled out an element without data, so the pointer can be followed
  // here.
  decodedLength = view.DecodeData(e.data->data(), ReadableSize(e));
  view.Fill();
  return true;
}

void CParamEditorDlg::OnSaveAsPackage() {
  if (!element) return;
  if (element->type == PARAMS_FACT) {
    ShowError(kFactorySaveRefused);
    return;
  }
  CPackage single;
  if (single.AddCopy(element) != kSuccess) return;
  FileDialogRequest request;
  request.save = true;
  request.defaultExtension = ".QOR_Package";
  request.initialPath = "noname.QOR_Package";
  request.filter = kPackageFileFilter;
  const std::optional<std::string> path = Dialogs().ChooseFile(request);
  // An empty path means that no file was chosen, and the command then ends without a message.
  if (path && single.Save(*path) != kSuccess) ShowError(single.LastResultText().c_str());
}

}  // namespace varrow
