// Throughput of one file's scan and rewrite on the host, through the program's own line channels.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "ChannelTable.h"
#include "FileRewriter.h"
#include "HostServices.h"

namespace orvandl {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t Lines = 400'000;  // about 24 MB

// A folder under TMPDIR holding TEXT.TXT: every 40th line holds the search text.
struct Workspace {
  fs::path Folder;
  Workspace() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/orvandl-bench-XXXXXX";
    Folder = mkdtemp(pattern.data());
  }
  ~Workspace() { fs::remove_all(Folder); }
  void Fill() const {
    std::ofstream out(Folder / "TEXT.TXT", std::ios::binary | std::ios::trunc);
    for (std::size_t i = 0; i < Lines; ++i)
      out << "line " << i << (i % 40 == 0 ? " with foo inside it, and more" : " without it, just filler words") << "\r\n";
  }
  std::size_t Bytes() const { return fs::file_size(Folder / "TEXT.TXT"); }
};

void Rewrite(benchmark::State& state, const char* searchText) {
  Workspace workspace;
  const fs::path previous = fs::current_path();
  fs::current_path(workspace.Folder);
  char program[] = "orvandl";
  char* argv[] = {program, nullptr};
  const auto services = MakeHostServices(1, argv);
  DosServices& dos = *services;
  ChannelTable channels(dos);
  const Text currentFile("TEXT.TXT"), dirPrefix, search(searchText), replace("BAR");
  const SearchWords words(search, replace);
  for (auto _ : state) {
    state.PauseTiming();
    workspace.Fill();
    state.ResumeTiming();
    benchmark::DoNotOptimize(RewriteFile(dos, channels, RewriteJob{currentFile, dirPrefix, words}));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * workspace.Bytes()));
  fs::current_path(previous);
}

// A file without the search text is only read.
void ScanOnly(benchmark::State& state) { Rewrite(state, "NOWHERE"); }
// A file with it is read twice and written once, then replaces the original.
void ScanAndRewrite(benchmark::State& state) { Rewrite(state, "FOO"); }

BENCHMARK(ScanOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(ScanAndRewrite)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvandl
