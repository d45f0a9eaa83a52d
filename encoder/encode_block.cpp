/*
 * Copies the program's fixed-size settings block into an EncodeSettings that owns its strings.
 * ReadEncodeSettings hands each text field to FieldText with that field's own array size, and
 * FieldText finds the end of the text and re-encodes it byte by byte as UTF-8. Numbers pass
 * through unchecked, and neither function reports an error.
 */
#include "encoder/encode_block.h"

#include <cstring>

namespace tavrenc {

std::string FieldText(const char* field, std::size_t size) {
    // The code points of 0x80-0x9F in Windows-1252; 0 where it has none.
    static const char16_t kHigh[32] = {
        0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    // The search stops at `size`, so a field filled to its last byte yields its full length
    // instead of running on into the next field.
    const void* end = std::memchr(field, '\0', size);
    const std::size_t length = end != nullptr ? static_cast<const char*>(end) - field : size;
    std::string out;
    out.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(field[i]);
        char32_t cp = c;
        // Outside 0x80-0x9F a byte equals its code point, so 0xE9 becomes C3 A9. Inside that range
        // the table decides: 0x80 gives U+20AC, written as E2 82 AC, and a byte without a
        // character gives U+FFFD.
        if (c >= 0x80 && c < 0xA0)
            cp = kHigh[c - 0x80] != 0 ? kHigh[c - 0x80] : 0xFFFD;
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

EncodeSettings ReadEncodeSettings(const RealAudioEncodeBlock& block) {
    EncodeSettings s;
    s.inputPath = FieldText(block.inputPath, sizeof block.inputPath);
    s.outputPath = FieldText(block.outputPath, sizeof block.outputPath);
    s.title = FieldText(block.title, sizeof block.title);
    s.author = FieldText(block.author, sizeof block.author);
    s.copyright = FieldText(block.copyright, sizeof block.copyright);
    for (int i = 0; i < 6; ++i)
        s.audiences[i] = block.audiences[i] != 0;
    s.targetCode = block.TargetCode;
    s.audioFormat = block.AudioFormat;
    s.clipOption1 = block.ClipOption1;
    s.clipOption2 = block.ClipOption2;
    s.clipOption3 = block.ClipOption3;
    return s;
}

}  // namespace tavrenc
