#pragma once
// A virtual DQE printer that a package of firmwares alone leaves complete.
#include <string>
#include <utility>

#include "sim/printer.h"

namespace varrow::bench {

// A DQE printer is complete with its two DSP fonts; the benchmarks' packages bring only
// firmwares.
inline sim::Profile CompleteDqe() {
  sim::Profile profile = sim::Profile::Dqe();
  for (const auto& [type, name] : {std::pair{6, "Font_A_12x24"}, std::pair{7, "Font_B_9x17"}}) {
    sim::ElementPlan font;
    font.location = sim::kDsp;
    font.name = name;
    font.type = type;
    sim::FillPattern("random:" + std::to_string(type), 0x2000, font.data);
    profile.elements.push_back(font);
  }
  return profile;
}

}  // namespace varrow::bench
