#include "platform/console_text.h"

namespace varrow {

void ShowTextsOnConsole() {}

}  // namespace varrow
