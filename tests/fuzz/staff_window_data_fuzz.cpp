// A staff view's window-layout record. The first input byte chooses the form (bit 0: the older
// 68-byte head) and where the record's size comes from (bit 1: the next four bytes, little-endian;
// otherwise the rest of the input). A record that reads must hold as many track indexes as its
// size says, and written in the current form it must read back to the same record and bytes.
#include <cstdint>

#include "foundation/persist/legacy_file.h"
#include "tests/fuzz/fuzz_support.h"
#include "ui/views/notation/frame/staff_window_data.h"

namespace {

fuzz::Image writeStaffRecord(const notation::StaffWindowData& data) {
    auto stream = fuzz::StreamOf({});
    {
        CFile file(stream.Get());
        FUZZ_CHECK(notation::WriteStaffWindowData(&file, data));
    }
    return fuzz::BytesOf(stream.Get());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t mode = data[0];
    std::span<const std::uint8_t> rest(data + 1, size - 1);
    std::uint32_t recordSize = static_cast<std::uint32_t>(rest.size());
    if (mode & 2) {
        if (rest.size() < 4) return 0;
        recordSize = std::uint32_t{rest[0]} | std::uint32_t{rest[1]} << 8 |
                     std::uint32_t{rest[2]} << 16 | std::uint32_t{rest[3]} << 24;
        rest = rest.subspan(4);
    }
    const GUID& tag = (mode & 1) ? notation::kStaffWindowDataTagOlder : notation::kStaffWindowDataTag;

    notation::StaffWindowData first;
    {
        auto stream = fuzz::StreamOf(rest);
        CFile file(stream.Get());
        if (!notation::ReadStaffWindowData(&file, tag, recordSize, &first)) return 0;
    }
    const std::uint32_t head =
        (mode & 1) ? notation::kStaffWindowHeadBytesOlder : notation::kStaffWindowHeadBytes;
    FUZZ_CHECK(std::uint64_t{head} + 4 * first.trackIndexes.size() == recordSize);
    FUZZ_CHECK(first.hasViewState == !(mode & 1));

    const fuzz::Image saved = writeStaffRecord(first);
    FUZZ_CHECK(saved.size() == notation::StaffWindowDataSize(first.trackIndexes.size()));
    notation::StaffWindowData second;
    {
        auto stream = fuzz::StreamOf(saved);
        CFile file(stream.Get());
        FUZZ_CHECK(notation::ReadStaffWindowData(&file, notation::kStaffWindowDataTag,
                                                 static_cast<std::uint32_t>(saved.size()), &second));
    }
    FUZZ_CHECK(second.trackIndexes == first.trackIndexes);
    FUZZ_CHECK(second.snapOn == first.snapOn && second.tool == first.tool);
    FUZZ_CHECK(second.topStaff == first.topStaff && second.pointSize == first.pointSize);
    FUZZ_CHECK(second.resolution == first.resolution);
    FUZZ_CHECK(writeStaffRecord(second) == saved);
    return 0;
}
