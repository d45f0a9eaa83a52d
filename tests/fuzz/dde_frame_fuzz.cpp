// DDE frames, as another program sends them to the server. A frame read whole must write back
// to exactly the bytes it was read from, every shorter prefix of them must ask for more, and
// nothing may be allocated beyond the bounds the header and fields are checked against.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/ui/dde_frame.h"
#include "tests/fuzz/fuzz_support.h"

using platform::dde::Frame;
using platform::dde::ReadStatus;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::size_t offset = 0;
    // A stream of frames, as the server reads a conversation.
    while (offset < size) {
        Frame f;
        std::size_t used = 0;
        const ReadStatus status = platform::dde::readFrame(data + offset, size - offset, f, used);
        if (status != ReadStatus::Complete) break;
        FUZZ_CHECK(used > 4 && used <= size - offset);
        FUZZ_CHECK(f.item.size() <= platform::dde::kMaxDdeString && f.data.size() <= platform::dde::kMaxDdeData);
        const std::vector<std::uint8_t> again = platform::dde::encodeFrame(f);
        FUZZ_CHECK(again == std::vector<std::uint8_t>(data + offset, data + offset + used));
        for (std::size_t cut : {std::size_t{0}, std::size_t{3}, used / 2, used - 1}) {
            Frame g;
            std::size_t n = 0;
            FUZZ_CHECK(platform::dde::readFrame(data + offset, cut, g, n) == ReadStatus::NeedMore);
        }
        offset += used;
    }
    return 0;
}
