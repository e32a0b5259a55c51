// SPDX-License-Identifier: MIT
// The seed corpus of the KeyboardIO fuzz target: short sequences of steps, each aimed at one
// path (every operation, each error, the failure switches, texts of 254 to 256 characters),
// written in the target's input format by InputWriter.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace glowdance::fuzz {

struct Seed {
    std::string Name;
    std::vector<std::uint8_t> Bytes;
};

[[nodiscard]] std::vector<Seed> CorpusSeeds();

} // namespace glowdance::fuzz
