// Package files: Load and Save of a package of nearly 64 MiB against reading (and writing) the same file
// plainly, in the same run; and the peak memory of each, measured in a fresh process.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "package/package.h"
#include "results/crc16.h"
#include "scratch_folder.h"

namespace {

using varrow::bench::ScratchFolder;

// Just under 8 MiB each, so that the file with its headers stays within the package file limit.
constexpr std::size_t kElementBytes = (8u << 20) - 4096;
constexpr int kElements = 8;

// Eight unencrypted DQE elements of nearly 8 MiB on DSP_FLASH, of types whose CRC Load checks.
const std::string& PackagePath() {
  static const std::string path = [] {
    const std::int32_t types[kElements] = {varrow::FIRMWARE, varrow::FONT,    varrow::FONT_A, varrow::FONT_B,
                                           varrow::NV_IMAGE, varrow::NV_DATA, varrow::DATA,   varrow::TICKET};
    varrow::CPackage package;
    std::mt19937 rng(7);
    for (int i = 0; i < kElements; ++i) {
      auto e = std::make_unique<varrow::CELEMENT>();
      e->name = "Element_" + std::to_string(i);
      e->type = types[i];
      e->location = varrow::DSP_FLASH;
      e->architecture = varrow::ARCH_DQE;
      e->version = 1;
      e->encryption = varrow::NOT_CRYPTED;
      e->size = static_cast<std::uint32_t>(kElementBytes);
      e->data.emplace(kElementBytes);
      for (auto& b : *e->data) b = static_cast<std::uint8_t>(rng());
      e->crc = varrow::ElementDataCrc(e->data->data(), e->data->size());
      package.AddTail(std::move(e));
    }
    const std::string p = ScratchFolder() + "bench.QOR_Package";
    if (package.Save(p) != 0) {
      std::fprintf(stderr, "package_bench: cannot write %s\n", p.c_str());
      std::exit(1);
    }
    return p;
  }();
  return path;
}

std::size_t FileSize(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? static_cast<std::size_t>(info.st_size) : 0;
}

// The plain read: one buffer of the file's size, one read.
bool ReadWhole(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const std::size_t size = FileSize(path);
  std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[size]);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = read(fd, buffer.get() + done, size - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  close(fd);
  benchmark::DoNotOptimize(buffer.get());
  return done == size;
}

bool WriteWhole(const std::string& path, const std::uint8_t* bytes, std::size_t size) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd, bytes + done, size - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return close(fd) == 0 && done == size;
}

void BM_PlainRead(benchmark::State& state) {
  const std::string& path = PackagePath();
  for (auto _ : state)
    if (!ReadWhole(path)) state.SkipWithError("read failed");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * FileSize(path)));
}

void BM_Load(benchmark::State& state) {
  const std::string& path = PackagePath();
  for (auto _ : state) {
    varrow::CPackage package;
    if (package.Load(path) != 0 || package.Count() != kElements) state.SkipWithError("load failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * FileSize(path)));
}

void BM_PlainWrite(benchmark::State& state) {
  const std::string& path = PackagePath();
  const std::size_t size = FileSize(path);
  std::vector<std::uint8_t> image(size, 0x5A);
  const std::string out = ScratchFolder() + "plain.out";
  for (auto _ : state)
    if (!WriteWhole(out, image.data(), image.size())) state.SkipWithError("write failed");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void BM_Save(benchmark::State& state) {
  const std::string& path = PackagePath();
  varrow::CPackage package;
  if (package.Load(path) != 0) state.SkipWithError("load failed");
  const std::string out = ScratchFolder() + "saved.QOR_Package";
  for (auto _ : state)
    if (package.Save(out) != 0) state.SkipWithError("save failed");
  if (FileSize(out) != FileSize(path)) state.SkipWithError("saved file differs in size");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * FileSize(path)));
}

// The high-water mark of this process's resident memory (KiB). VmHWM belongs to the memory
// of the program since it started; getrusage would also count what the parent held when it
// spawned us.
long OwnPeakKiB() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return -1;
  char line[256];
  long kib = -1;
  while (std::fgets(line, sizeof line, status))
    if (std::strncmp(line, "VmHWM:", 6) == 0) kib = std::strtol(line + 6, nullptr, 10);
  std::fclose(status);
  return kib;
}

// Peak resident memory (KiB) of a fresh copy of this program doing one thing: `what` is "none",
// "read", "load" or "load+save".
long PeakOfChild(const std::string& what) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string command =
      "'" + self + "' --peak " + what + " '" + PackagePath() + "' '" + ScratchFolder() + "peak.QOR_Package'";
  std::FILE* child = popen(command.c_str(), "r");
  if (!child) return -1;
  long kib = -1;
  if (std::fscanf(child, "%ld", &kib) != 1) kib = -1;
  return pclose(child) == 0 ? kib : -1;
}

void BM_PeakMemory(benchmark::State& state) {
  long none = 0, read = 0, load = 0, save = 0;
  for (auto _ : state) {
    none = PeakOfChild("none");
    read = PeakOfChild("read");
    load = PeakOfChild("load");
    save = PeakOfChild("load+save");
  }
  if (none < 0 || read < 0 || load < 0 || save < 0) state.SkipWithError("a measuring process failed");
  const double file = static_cast<double>(FileSize(PackagePath())) / 1024.0;  // KiB
  state.counters["file_MiB"] = file / 1024.0;
  state.counters["idle_MiB"] = static_cast<double>(none) / 1024.0;
  state.counters["read_MiB"] = static_cast<double>(read) / 1024.0;
  state.counters["load_MiB"] = static_cast<double>(load) / 1024.0;
  state.counters["load_save_MiB"] = static_cast<double>(save) / 1024.0;
  state.counters["load_x_file"] = static_cast<double>(load) / file;
  state.counters["load_save_x_file"] = static_cast<double>(save) / file;
}

BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_PlainWrite)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_PeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

// The measuring process: does its one thing, prints its peak and exits.
int RunPeak(const std::string& what, const std::string& path, const std::string& out) {
  bool ok = true;
  if (what == "read") {
    ok = ReadWhole(path);
  } else if (what != "none") {
    varrow::CPackage package;
    ok = package.Load(path) == 0 && (what == "load" || (what == "load+save" && package.Save(out) == 0));
  }
  std::printf("%ld\n", OwnPeakKiB());
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--peak") == 0) return RunPeak(argv[2], argv[3], argv[4]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  varrow::bench::RemoveScratchFolder();
  return 0;
}
