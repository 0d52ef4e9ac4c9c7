// Replays fuzz inputs without libFuzzer: runs LLVMFuzzerTestOneInput over every file in the
// folders (or the single files) named on the command line, so the seed corpora are ordinary tests
// under any compiler. A failed property aborts the process as it does under the fuzzer.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size);

namespace {

std::vector<std::filesystem::path> CollectInputs(const std::filesystem::path& Argument) {
    if (!std::filesystem::is_directory(Argument))
        return {Argument};
    std::vector<std::filesystem::path> Files;
    for (const auto& Entry : std::filesystem::recursive_directory_iterator(Argument))
        if (Entry.is_regular_file())
            Files.push_back(Entry.path());
    std::sort(Files.begin(), Files.end());
    return Files;
}

bool ReplayFile(const std::filesystem::path& File) {
    std::ifstream In(File, std::ios::binary);
    if (!In) {
        std::fprintf(stderr, "cannot read %s\n", File.string().c_str());
        return false;
    }
    // Named before it runs, so the last name in the output is the input behind a failure.
    std::fprintf(stderr, "%s\n", File.string().c_str());
    const std::string Bytes{std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
    // A buffer of exactly the input's size, so a read past its end is caught by the sanitizers
    // as it is under the fuzzer.
    const auto Copy = std::make_unique<uint8_t[]>(Bytes.size());
    std::copy(Bytes.begin(), Bytes.end(), Copy.get());
    LLVMFuzzerTestOneInput(Copy.get(), Bytes.size());
    return true;
}

} // namespace

int main(int ArgCount, char** Args) {
    if (ArgCount < 2) {
        std::fprintf(stderr, "usage: %s FOLDER-OR-FILE...\n", Args[0]);
        return 2;
    }
    size_t Replayed = 0;
    for (int I = 1; I < ArgCount; ++I) {
        const std::filesystem::path Argument = Args[I];
        if (!std::filesystem::exists(Argument)) {
            std::fprintf(stderr, "no such input: %s\n", Args[I]);
            return 1;
        }
        for (const std::filesystem::path& File : CollectInputs(Argument)) {
            if (!ReplayFile(File))
                return 1;
            ++Replayed;
        }
    }
    // An empty corpus would pass without testing anything.
    if (Replayed == 0) {
        std::fprintf(stderr, "no inputs found\n");
        return 1;
    }
    std::printf("replayed %zu inputs\n", Replayed);
    return 0;
}
