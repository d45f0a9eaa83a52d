/*
 * Checks the brand, the marker and the version in that order and stops at the first that does not
 * fit; a wrong or short brand, or a wrong marker, answers 0 with *result untouched.
 */
#include "files/legacy_header.h"

#include <cstring>

namespace {

constexpr char kBrand[8] = {'Q', 'U', 'O', 'R', 'V', 'A', 'N', 'E'};
constexpr std::uint8_t kMarker = 0x1A;
constexpr CSeq::FileResult kReadFailure = 4;

}  // namespace

std::uint16_t ReadLegacyFileHeader(CStreamFile* file, CSeq::FileResult* result) {
    char brand[sizeof kBrand];
    std::uint32_t got = 0;
    if (file->Read(brand, sizeof brand, &got) != CStreamFile::Status::kOk || got != sizeof brand ||
        std::memcmp(brand, kBrand, sizeof brand) != 0)
        return 0;
    std::uint8_t marker = 0;
    if (file->Read(&marker, 1, &got) != CStreamFile::Status::kOk || got != 1) {
        *result = kReadFailure;
        return 0;
    }
    if (marker != kMarker)
        return 0;
    std::uint8_t version[2] = {};
    if (file->Read(version, 2, &got) != CStreamFile::Status::kOk || got != 2) {
        *result = kReadFailure;
        return 0;
    }
    // The low byte comes first: bytes 0x34 0x12 answer 0x1234.
    return static_cast<std::uint16_t>(version[0] | (version[1] << 8));
}
