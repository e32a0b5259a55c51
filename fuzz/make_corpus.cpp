// SPDX-License-Identifier: MIT
// Writes the seed corpus of the KeyboardIO fuzz target, one NAME.bin a seed, in place of the
// *.bin files a folder held; or, with --check, tells whether a folder holds exactly these seeds.
//
//   glowdance-fuzz-corpus [--check] FOLDER
#include "fuzz/corpus_seeds.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Compares a folder's .bin files with CorpusSeeds or replaces them by those seeds, as main decides
// from the arguments. Both ways list the folder through SeedFiles; Check also reads each file back
// whole, as binary, to compare it byte by byte. The exit code is 0 on success, 1 for a difference
// or a failed write and 2 for a wrong command line.
std::vector<std::uint8_t> Contents(const fs::path& File) {
    std::ifstream in(File, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Returns names without the extension, from the folder itself and not its subfolders. Listing a
// folder that does not exist throws, so Write creates it first.
std::set<std::string> SeedFiles(const fs::path& Folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(Folder)) {
        if (entry.path().extension() == ".bin") {
            names.insert(entry.path().stem().string());
        }
    }
    return names;
}

int Check(const fs::path& Folder) {
    // Starts with every .bin file found. Each seed strikes out its own name, and what is left at
    // the end belongs to no seed.
    std::set<std::string> stray = SeedFiles(Folder);
    int differences = 0;
    for (const auto& seed : glowdance::fuzz::CorpusSeeds()) {
        const fs::path file = Folder / (seed.Name + ".bin");
        // Erasing gives 0 when the name is not there, so this one call both tests for the file and
        // strikes it out.
        if (stray.erase(seed.Name) == 0) {
            std::printf("missing: %s\n", file.c_str());
            ++differences;
        } else if (Contents(file) != seed.Bytes) {
            std::printf("differs: %s\n", file.c_str());
            ++differences;
        }
    }
    for (const auto& name : stray) {
        std::printf("not a seed: %s\n", (Folder / (name + ".bin")).c_str());
        ++differences;
    }
    if (differences == 0) {
        std::printf("%s holds the seeds the input format makes\n", Folder.c_str());
    }
    return differences == 0 ? 0 : 1;
}

int Write(const fs::path& Folder) {
    fs::create_directories(Folder);
    // Old files go first, so a renamed or dropped seed leaves nothing behind that Check would
    // report. Files with other extensions stay.
    for (const auto& name : SeedFiles(Folder)) {
        fs::remove(Folder / (name + ".bin"));
    }
    const auto seeds = glowdance::fuzz::CorpusSeeds();
    for (const auto& seed : seeds) {
        std::ofstream out(Folder / (seed.Name + ".bin"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(seed.Bytes.data()),
                  static_cast<std::streamsize>(seed.Bytes.size()));
        // Covers a failed open as well as a failed write. The first failure ends the run, with the
        // earlier seeds already written.
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", seed.Name.c_str());
            return 1;
        }
    }
    std::printf("wrote %zu seeds to %s\n", seeds.size(), Folder.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const bool check = argc == 3 && std::string(argv[1]) == "--check";
    if (!(argc == 2 || check)) {
        std::fprintf(stderr, "usage: glowdance-fuzz-corpus [--check] FOLDER\n");
        return 2;
    }
    return check ? Check(argv[2]) : Write(argv[1]);
}
