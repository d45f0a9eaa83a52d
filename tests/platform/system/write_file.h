// Writes a file's whole content in one call, for tests that hand the code
// under test a file laid out byte for byte (no newline translation).
#pragma once

#include <filesystem>
#include <fstream>
#include <string_view>

namespace system_test {

inline void writeAll(const std::filesystem::path& p, std::string_view bytes) {
    std::ofstream(p, std::ios::binary | std::ios::trunc).write(bytes.data(), bytes.size());
}

}  // namespace system_test
