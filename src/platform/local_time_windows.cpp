/*
 * Uses localtime_s, which fills the caller's own tm, not a shared one.
 */
#include "platform/local_time.h"

namespace varrow {

std::tm LocalTime(std::time_t when) {
  std::tm local{};
  localtime_s(&local, &when);
  return local;
}

}  // namespace varrow
