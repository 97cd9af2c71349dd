// Every input of every fuzz corpus, replayed through its target: the seeds
// and every finding that was fixed stay fixed. A violated check aborts with
// the input's name.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/targets.h"
#include "tests/support/temp_dir.h"

namespace {

std::vector<std::filesystem::path> CorpusOf(const std::string& target) {
  std::vector<std::filesystem::path> files;
  std::filesystem::path dir = std::filesystem::path(VELKO_FUZZ_CORPUS) / target;
  if (!std::filesystem::is_directory(dir)) return files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string Contents(const std::filesystem::path& path) { return testing_support::TempDir::Read(path.string()); }

class CorpusReplay : public testing::TestWithParam<fuzz::Target> {};

TEST_P(CorpusReplay, EveryInputRunsClean) {
  const fuzz::Target& target = GetParam();
  std::vector<std::filesystem::path> files = CorpusOf(target.name);
  ASSERT_FALSE(files.empty()) << "no corpus for " << target.name;
  for (const auto& path : files) {
    std::string bytes = Contents(path);
    fuzz::SetInputName(path.string());
    target.run(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  fuzz::SetInputName("");
}

// The empty input and a run of every byte value reach each target's
// defaults and its longest paths without a corpus file.
TEST_P(CorpusReplay, EdgeInputsRunClean) {
  const fuzz::Target& target = GetParam();
  std::string every;
  for (int i = 0; i < 256; ++i) every += static_cast<char>(i);
  for (const std::string& bytes : {std::string(), every, std::string(4096, '\xFF'), std::string(300, '\0')}) {
    target.run(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, CorpusReplay, testing::ValuesIn(fuzz::AllTargets().begin(), fuzz::AllTargets().end()),
                         [](const testing::TestParamInfo<fuzz::Target>& info) { return std::string(info.param.name); });

}  // namespace
