// Replays fuzz inputs (files or folders of files) through a fuzz target without libFuzzer.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

int runFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return 1;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int files = 0;
    // --random=N: how many random inputs follow the files (256 unless told; a corpus that already
    // holds the random inputs adding coverage needs none).
    int randomInputs = 256;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--random=", 9) == 0) {
            randomInputs = std::atoi(argv[i] + 9);
            continue;
        }
        std::filesystem::path p(argv[i]);
        if (std::filesystem::is_directory(p)) {
            for (const auto& e : std::filesystem::recursive_directory_iterator(p)) {
                if (e.is_regular_file()) {
                    if (runFile(e.path()) != 0) return 1;
                    ++files;
                }
            }
        } else {
            if (runFile(p) != 0) return 1;
            ++files;
        }
    }
    // A few deterministic random inputs as well, so a target without a corpus still runs.
    std::mt19937 gen(12345);
    for (int n = 0; n < randomInputs; ++n) {
        std::vector<uint8_t> bytes(gen() % 4096);
        for (auto& b : bytes) b = static_cast<uint8_t>(gen());
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    std::printf("replayed %d files and %d random inputs\n", files, randomInputs);
    return 0;
}
