// What resolving one DOS name costs in directories of 10 to 100,000 entries.
#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "HostServices.h"
#include "NameTable.h"

namespace orvandl {
namespace {

namespace fs = std::filesystem;

// One directory per size: target.txt among long names that all need aliases, made once per run.
class Directories {
 public:
  ~Directories() {
    std::error_code ignored;
    for (const auto& [size, path] : Made) fs::remove_all(path, ignored);
  }

  const fs::path& Holding(long entries) {
    auto& path = Made[entries];
    if (!path.empty()) return path;
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/orvandl-bench-XXXXXX";
    if (!mkdtemp(pattern.data())) std::abort();
    path = fs::canonical(pattern);
    for (long i = 1; i < entries; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "entry-number-%06ld.txt", i);
      close(open((path / name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644));
    }
    close(open((path / "target.txt").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644));
    return path;
  }

 private:
  std::map<long, fs::path> Made;
};

Directories& Scratch() {
  static Directories directories;
  return directories;
}

std::unique_ptr<DosServices> NewRun() {
  char* argv[] = {const_cast<char*>("orvandl_bench"), nullptr};
  return MakeHostServices(1, argv);
}

// Runs with the directory as working directory; the first look, which lists it, is not timed.
struct InDirectory {
  explicit InDirectory(long entries) : Previous(fs::current_path()) {
    fs::current_path(Scratch().Holding(entries));
    if (!Files.CurrentDirectory(2, Here).Ok()) std::abort();
    Target = "C:\\" + Here + "\\TARGET.TXT";
    DosHandle handle = 0;
    if (!Files.Open(Target, OpenAccess::Read, handle).Ok()) std::abort();
    Files.Close(handle);
  }
  ~InDirectory() { fs::current_path(Previous); }

  fs::path Previous;
  std::unique_ptr<DosServices> Run = NewRun();
  DosServices& Files = *Run;
  std::string Here;
  std::string Target;
};

void OpenAndClose(benchmark::State& state) {
  InDirectory in(state.range(0));
  for (auto _ : state) {
    DosHandle handle = 0;
    if (!in.Files.Open(in.Target, OpenAccess::Read, handle).Ok()) state.SkipWithError("open failed");
    in.Files.Close(handle);
  }
}
BENCHMARK(OpenAndClose)->Arg(10)->Arg(1000)->Arg(100000);

// The delete's own search for one file: a name without wildcards.
void SearchForOneName(benchmark::State& state) {
  InDirectory in(state.range(0));
  SearchBlock block;
  in.Files.SetTransferArea(block);
  for (auto _ : state) {
    if (!in.Files.FindFirst(in.Target, 0).Ok()) state.SkipWithError("not found");
  }
}
BENCHMARK(SearchForOneName)->Arg(10)->Arg(1000)->Arg(100000);

std::vector<HostEntry> Listing(long entries) {
  std::vector<HostEntry> listing;
  for (long i = 1; i < entries; ++i)
    listing.push_back(HostEntry{"entry-number-" + std::to_string(100000 + i) + ".txt", EntryKind::File});
  listing.push_back(HostEntry{"target.txt", EntryKind::File});
  return listing;
}

void FindInTable(benchmark::State& state) {
  NameTable table;
  table.Refresh(Listing(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(table.Find("TARGET.TXT"));
}
BENCHMARK(FindInTable)->Arg(10)->Arg(1000)->Arg(100000);

// Building the table once per directory, aliases included; grows with the directory, as a listing must.
void FirstListing(benchmark::State& state) {
  const std::vector<HostEntry> listing = Listing(state.range(0));
  for (auto _ : state) {
    NameTable table;
    table.Refresh(listing);
    benchmark::DoNotOptimize(table.Size());
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(FirstListing)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvandl
