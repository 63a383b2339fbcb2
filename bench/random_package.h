#pragma once
// Packages of random element data that the benchmarks update virtual printers with.
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "package/package.h"
#include "results/crc16.h"
#include "scratch_folder.h"

namespace varrow::bench {

struct RandomElement {
  const char* name;
  std::int32_t type;
  std::int32_t location;
  std::size_t size;
};

// Saved in the scratch folder under `fileName`; "" when it cannot be saved.
inline std::string SaveRandomPackage(const std::string& fileName, std::int32_t architecture, std::int32_t version,
                                     unsigned seed, const std::vector<RandomElement>& elements) {
  CPackage package;
  std::mt19937 rng(seed);
  for (const RandomElement& x : elements) {
    auto e = std::make_unique<CELEMENT>();
    e->name = x.name;
    e->type = x.type;
    e->location = x.location;
    e->architecture = architecture;
    e->version = version;
    e->encryption = NOT_CRYPTED;
    e->size = static_cast<std::uint32_t>(x.size);
    e->data.emplace(x.size);
    for (auto& b : *e->data) b = static_cast<std::uint8_t>(rng());
    e->crc = ElementDataCrc(e->data->data(), e->data->size());
    package.AddTail(std::move(e));
  }
  const std::string path = ScratchFolder() + fileName;
  return package.Save(path) == 0 ? path : std::string();
}

}  // namespace varrow::bench
