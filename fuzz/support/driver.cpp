// Runs a fuzzing harness once over each file it is given, or over each file of
// the folders it is given (names starting with "." are skipped), in name order,
// so that a normal build tests the harness on its seeds and past crash inputs.
// A failing input ends the process (an abort, a sanitizer report); the name of
// the input is printed first.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace fs = std::filesystem;

namespace {

void addInputs(const fs::path& arg, std::vector<fs::path>& inputs) {
    std::error_code ec;
    if (!fs::is_directory(arg, ec)) {
        inputs.push_back(arg);
        return;
    }
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(arg, ec))
        if (e.is_regular_file() && e.path().filename().string()[0] != '.') found.push_back(e.path());
    std::sort(found.begin(), found.end());
    inputs.insert(inputs.end(), found.begin(), found.end());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || std::string(argv[1]) == "--help") {
        std::printf("usage: %s FILE|FOLDER...\nRuns the harness once over each input.\n", argv[0]);
        return argc < 2 ? 2 : 0;
    }
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) addInputs(argv[i], inputs);
    if (inputs.empty()) {
        std::fprintf(stderr, "no inputs\n");
        return 1;
    }
    for (const auto& path : inputs) {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", path.c_str());
            return 1;
        }
        std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // On standard error: a harness may send the parser's standard output away.
        std::fprintf(stderr, "%s (%zu bytes)\n", path.c_str(), data.size());
        // A copy of exactly the input's size, so that a read past its end is seen
        // by AddressSanitizer.
        std::vector<uint8_t> exact(data);
        LLVMFuzzerTestOneInput(exact.empty() ? nullptr : exact.data(), exact.size());
    }
    std::fprintf(stderr, "%zu inputs passed\n", inputs.size());
    return 0;
}
