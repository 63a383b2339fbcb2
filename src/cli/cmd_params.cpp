/*
 * Shows one parameter element of a package on the terminal by running the parameter viewer with
 * scripted answers. Run strips the word show and hands the rest to Show, which loads the package,
 * picks the element by index and lets CParamEditorDlg open it. The viewer's questions go to a
 * ParamsDialogs object, and Show reads the texts kept there afterwards to explain a failure or to
 * name the template used.
 */
#include <iostream>
#include <optional>

#include "base/text.h"
#include "cli/command.h"
#include "manager/param_rows.h"
#include "manager/param_view.h"
#include "package/package.h"
#include "platform/dialogs.h"
#include "results/result_codes.h"

namespace varrow::cli {
namespace {

// Answers the viewer's questions from the command line: the package's first template unless a
// template file was named, then that file.
class ParamsDialogs : public UserDialogs {
 public:
  explicit ParamsDialogs(std::optional<std::string> file) : file(std::move(file)) {}

  // The first yes/no question gets Yes and its text is kept; a second gets No, because offerTaken
  // is then set. With a file named the answer is No from the start, which leaves ChooseFile to
  // supply the template. Other button sets count as plain messages, kept for Show to print.
  int Ask(const std::string& text, const std::string&, DialogButtons buttons, DialogIcon, WindowHandle) override {
    if (buttons == DialogButtons::YesNo) {
      if (file || offerTaken) return kAnswerNo;
      offerTaken = true;
      offer = text;
      return kAnswerYes;
    }
    messages.push_back(text);
    return kAnswerOk;
  }

  std::optional<std::string> ChooseFile(const FileDialogRequest&) override { return file; }

  bool offerTaken = false;
  std::string offer;
  std::vector<std::string> messages;

 private:
  std::optional<std::string> file;
};

// Installs the dialogs for the length of a block. The end of the block sets null and does not
// bring back dialogs installed earlier, so these scopes must not nest.
class ScopedDialogs {
 public:
  explicit ScopedDialogs(UserDialogs& dialogs) { SetUserDialogs(&dialogs); }
  ~ScopedDialogs() { SetUserDialogs(nullptr); }
};

const CommandSyntax kShow = {
    "varrow-cli params show", "PACKAGE INDEX",
    "Show a PARAMS_FACT or PARAMS_CUSTOM element (INDEX counts from 0) as the parameter viewer does.",
    {{"template", 't', "FILE", "the parameter template (else the package's first TEMPLATE element)"}}};

int Show(const Args& given) {
  ParsedOptions o;
  if (auto status = Parse(kShow, given, o)) return *status;
  const Args& args = o.operands;
  const std::string templateFile = o.Value("template");
  const bool haveFile = o.Has("template");
  long long index = 0;
  if (args.size() != 2 || !ParseNumber(args[1], index))
    return ReportUsageError(kShow, "params show takes PACKAGE INDEX");

  CPackage package;
  if (package.Load(args[0]) != kSuccess) {
    std::cerr << args[0] << ": " << package.LastResultText() << "\n";
    return 1;
  }
  // The range is tested on the long long, before the cast to int could cut it. With 3 elements, 0
  // to 2 pass, while -1 and 3 give null and end in the message below.
  const CELEMENT* element = index >= 0 && index < package.Count() ? package.GetAt(static_cast<int>(index)) : nullptr;
  if (!element) {
    std::cerr << args[0] << ": no element " << index << " (the package holds " << package.Count() << ")\n";
    return 1;
  }
  if (element->type != PARAMS_FACT && element->type != PARAMS_CUSTOM) {
    std::cerr << args[0] << ": element " << index << " is " << TypeName(element->type)
              << ", not PARAMS_FACT or PARAMS_CUSTOM\n";
    return 1;
  }

  ParamsDialogs dialogs(haveFile ? std::optional<std::string>(templateFile) : std::nullopt);
  CParamEditorDlg viewer;
  bool shown = false;
  {
    // The inner block uninstalls the dialogs right after Open, while the object they point to
    // still exists.
    ScopedDialogs scope(dialogs);
    shown = viewer.Open(package, *element);
  }
  for (const std::string& message : dialogs.messages) std::cout << TerminalText(message, true) << "\n";
  const ResultCode templateResult = viewer.view.paramTemplate.lastResult;
  if (!shown) {
    // The last message tells why Open failed. For a missing template the cause is added: nothing
    // was offered and no file named, or the chosen template was refused with templateResult.
    if (!dialogs.messages.empty() && dialogs.messages.back() == kNoTemplateLoaded) {
      if (!dialogs.offerTaken && !haveFile)
        std::cerr << "the package holds no template; name one with --template\n";
      else
        std::cerr << (haveFile ? templateFile : std::string("template")) << ": "
                  << ResultText(templateResult, viewer.view.paramTemplate.fileRefusal.Text()) << "\n";
    }
    return 1;
  }

  std::cout << kParamEditorCaption << ": " << TerminalText(element->name) << " (" << TypeName(element->type) << ", "
            << element->size << " bytes)\n";
  // The offer names the element between its first and last double quote.
  const std::size_t first = dialogs.offer.find('"');
  // The quotes stay in the printed name: for Use "A"? first is 4 and last is 6, so three
  // characters are cut out. A lone quote gives first equal to last and fails the test.
  const std::size_t last = dialogs.offer.rfind('"');
  if (dialogs.offerTaken && first != std::string::npos && last > first)
    std::cout << "Template: element " << TerminalText(dialogs.offer.substr(first, last - first + 1))
              << " of the package\n";
  else
    std::cout << "Template: " << templateFile << "\n";
  // A length of 0 means that the block was not decoded; the rows are still printed and the exit
  // status stays 0.
  if (viewer.decodedLength)
    std::cout << "Block: " << viewer.decodedLength << " bytes decoded\n";
  else
    std::cout << "Block: not decoded (length, CRC or size does not fit the template); defaults shown\n";
  std::cout << TerminalText(FormatParamRows(viewer.view.list), true);
  return 0;
}

int Run(const Args& args) {
  if (!args.empty() && IsHelpWord(args[0])) {
    std::cout << CommandHelp(kShow);
    return 0;
  }
  if (args.empty() || args[0] != "show") return ReportUsageError(kShow, "params takes: show PACKAGE INDEX");
  return Show(Args(args.begin() + 1, args.end()));
}

const Registrar registrar({"params", {&kShow}, Run});

}  // namespace
}  // namespace varrow::cli
