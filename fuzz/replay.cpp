// Runs a fuzz target's entry point once on every file of the folders given
// (seed corpus, regression inputs), so that the normal test build, without
// libFuzzer, checks that no input once found to fail fails again. A target
// reports a fault by aborting or through the sanitizers.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FOLDER...\n", argv[0]);
    return 2;
  }
  std::vector<fs::path> files;
  for (int i = 1; i < argc; ++i) {
    std::error_code ec;
    fs::recursive_directory_iterator it(argv[i], ec), end;
    if (ec) {
      std::fprintf(stderr, "cannot read folder %s: %s\n", argv[i], ec.message().c_str());
      return 2;
    }
    for (; it != end; it.increment(ec)) {
      if (ec) break;
      if (it->is_regular_file()) files.push_back(it->path());
    }
    if (ec) {
      std::fprintf(stderr, "cannot read folder %s: %s\n", argv[i], ec.message().c_str());
      return 2;
    }
  }
  // A renamed or emptied corpus must not pass as "nothing failed".
  if (files.empty()) {
    std::fprintf(stderr, "no inputs in the folders given\n");
    return 2;
  }
  std::sort(files.begin(), files.end());
  for (const auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "cannot read %s\n", f.c_str());
      return 2;
    }
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Named first, so that a crash's log says which input it was.
    std::printf("%s\n", f.c_str());
    std::fflush(stdout);
    // A heap copy of exactly the file's length, so that a read past the end
    // shows under the sanitizers; never a null pointer, as the fuzzer gives.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), copy.get());
    LLVMFuzzerTestOneInput(copy.get(), bytes.size());
  }
  std::printf("%zu inputs replayed\n", files.size());
  return 0;
}
