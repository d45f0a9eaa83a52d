// A library for the DLL built-in's tests: functions of 16-bit, 32-bit and text arguments that
// answer what they were given.
#include <cstdint>

extern "C" {

__attribute__((visibility("default"))) std::uint32_t QemMix(std::int16_t small, std::int32_t wide,
                                                            const char16_t* text, std::uint16_t word) {
    std::uint32_t length = 0;
    while (text && text[length]) ++length;
    // small and word in the high half, the rest below, so that each argument shows.
    return (static_cast<std::uint32_t>(static_cast<std::uint16_t>(small + word)) << 16) +
           static_cast<std::uint32_t>(wide) + length * 1000u;
}

__attribute__((visibility("default"))) std::int32_t QemFirstChar(const char16_t* text) {
    return text ? static_cast<std::int32_t>(text[0]) : -1;
}

}
