// The settings block the program hands to DoEncode: 1,332 bytes of fixed
// fields, texts in Windows-1252 ended by a zero within their field, integers
// 32-bit little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "interfaces/realaudio_encode_block.h"

// RealAudioEncodeBlock is declared with the program's binding of the library.
namespace tavrenc {

// The block's values, each text read only within its own field (a field
// without its zero ends at the field's end) and turned into UTF-8.
struct EncodeSettings {
    std::string inputPath;
    std::string outputPath;
    std::string title;
    std::string author;
    std::string copyright;
    bool audiences[6] = {};
    std::int32_t targetCode = 0;
    std::int32_t audioFormat = 0;
    std::int32_t clipOption1 = 0;
    std::int32_t clipOption2 = 0;
    std::int32_t clipOption3 = 0;
};

EncodeSettings ReadEncodeSettings(const RealAudioEncodeBlock& block);

// A field's text up to its zero or its end, Windows-1252 to UTF-8.
std::string FieldText(const char* field, std::size_t size);

}  // namespace tavrenc
