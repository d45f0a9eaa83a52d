// The interchange reader over arbitrary bytes: open, then walk every mob,
// track and segment and read every sample of every master mob's sound. A
// fault shows as a sanitizer report or a crash; a file the reader accepts must
// also walk the same way twice.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/omf/omf_reader.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/omf_walk.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace platform::omf;
    const std::vector<std::uint8_t> bytes(data, data + size);
    OmfReader reader;
    FUZZ_CHECK(reader.beginSession() == OmfStatus::Ok);
    if (reader.openBytes(bytes) != OmfStatus::Ok)
        return 0;
    const std::string first = test_omf::OmfWalker(reader).walk();
    FUZZ_CHECK(test_omf::OmfWalker(reader).walk() == first);
    reader.endSession();
    return 0;
}
