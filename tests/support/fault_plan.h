#pragma once
#include "sim/faults.h"

namespace varrow::test {

// A fault plan set by a lambda, for tables of cases.
template <typename Set>
sim::FaultPlan Plan(Set set) {
  sim::FaultPlan plan;
  set(plan);
  return plan;
}

}  // namespace varrow::test
