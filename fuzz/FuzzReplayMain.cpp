// Plays a fuzzer's inputs through its entry point in a build without libFuzzer or the sanitizers:
// every file in the folders (or the files) given, once each, as `-runs=0` does. The system's decoder
// libraries are not built with the sanitizers, so their own heap is watched by running this under
// glibc's heap checks or valgrind instead; a fault ends the process as it would end the game.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv)
{
    namespace fs = std::filesystem;
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i)
    {
        std::error_code error;
        if (fs::is_directory(argv[i], error))
        {
            for (const auto& entry : fs::directory_iterator(argv[i], error))
                if (entry.is_regular_file())
                    inputs.push_back(entry.path());
        }
        else if (fs::is_regular_file(argv[i], error))
            inputs.push_back(argv[i]);
        else
        {
            std::fprintf(stderr, "%s: no such file or folder\n", argv[i]);
            return 2;
        }
    }
    for (const fs::path& input : inputs)
    {
        std::ifstream in(input, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // Named before it runs, so a fault in a decoder is seen on the input that caused it.
        std::fprintf(stderr, "input %s (%zu bytes)\n", input.c_str(), bytes.size());
        std::fflush(stderr);
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
    std::fprintf(stderr, "%zu inputs played\n", inputs.size());
    return inputs.empty() ? 2 : 0;
}
