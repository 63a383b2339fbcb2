/*
 * Loads a parameter template and prints the parameters of its factory and customer blocks, or
 * tells where the loading stopped. Run takes off the word check, parses the rest and calls Check,
 * which prints through PrintBlock after a successful load.
 */
#include <iostream>

#include "base/text.h"
#include "cli/command.h"
#include "manager/param_rows.h"
#include "manager/param_template.h"
#include "results/result_codes.h"

namespace varrow::cli {
namespace {

void PrintBlock(const char* title, const CParamBlock& block) {
  std::cout << title << " (" << block.EncodedSize() << " bytes encoded)\n";
  if (block.sections.empty()) std::cout << "  (no section)\n";
  for (const auto& section : block.sections) {
    std::cout << "  Section " << TerminalText(section->name) << " (" << section->EncodedSize() << " bytes encoded)\n";
    // A fresh row list for each section, so FormatParamRows lays out one section at a time.
    std::vector<ParamRow> rows;
    for (const auto& parameter : section->parameters) rows.push_back(ParamRowFor(*parameter));
    std::cout << TerminalText(FormatParamRows(rows, "    "), true);
  }
}

int Check(const std::string& path) {
  CParamTemplate paramTemplate;
  if (!paramTemplate.LoadFromFile(path)) {
    const ResultCode code = paramTemplate.lastResult;
    // These two codes concern the file as a whole, so no line is quoted. Other failures name the
    // line where reading stopped, as in t.txt:12: followed by its text, and then the same position
    // with the message.
    if (code == kNoTemplateArchitecture || code == kCannotOpenTemplate) {
      std::cerr << path << ": " << ResultText(code, paramTemplate.fileRefusal.Text()) << "\n";
      if (code == kNoTemplateArchitecture) std::cerr << path << ": no PRINTER_ARCHI line names an architecture\n";
    } else {
      std::cerr << path << ":" << paramTemplate.lineCount << ": " << TerminalText(paramTemplate.line) << "\n"
                << path << ":" << paramTemplate.lineCount << ": " << ResultText(code) << "\n";
    }
    return 1;
  }
  std::cout << "Template " << path << "\n"
            << "Architecture: " << TemplateArchitectureName(paramTemplate.architecture) << " ("
            << paramTemplate.architecture << ")\n";
  PrintBlock("PARAMS_FACT", paramTemplate.factoryBlock);
  PrintBlock("PARAMS_CUST", paramTemplate.customerBlock);
  return 0;
}

const CommandSyntax kCheck = {"varrow-cli template check", "FILE",
                              "Load a parameter template and print its parameters.", {}};

int Run(const Args& args) {
  if (!args.empty() && IsHelpWord(args[0])) {
    std::cout << CommandHelp(kCheck);
    return 0;
  }
  if (args.empty() || args[0] != "check") return ReportUsageError(kCheck, "template takes: check FILE");
  ParsedOptions o;
  // The first word is dropped, so Parse sees just the options and the file.
  if (auto status = Parse(kCheck, Args(args.begin() + 1, args.end()), o)) return *status;
  if (o.operands.size() != 1) return ReportUsageError(kCheck, "template check takes one template file");
  return Check(o.operands[0]);
}

const Registrar registrar({"template", {&kCheck}, Run});

}  // namespace
}  // namespace varrow::cli
