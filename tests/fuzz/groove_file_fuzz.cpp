// A groove file: a header or none, then records of the older or the newer layout. Every pattern
// read must write back in the file's layout, and the written file must read back to patterns
// that write the same bytes again (a newer record whose times fit neither stored form cannot be
// written, and a change to such a file fails). Reads at 960 per quarter must not fault either.
#include <cstdint>
#include <memory>
#include <vector>

#include "tests/fuzz/fuzz_support.h"
#include "ui/commands/groove_file.h"

namespace {

bool WriteGrooveImage(const std::vector<std::unique_ptr<GroovePattern>>& patterns, bool newer,
                      std::vector<std::uint8_t>* out) {
    if (newer)
        groove_file::WriteHeader(*out);
    for (const auto& p : patterns)
        if (!(newer ? groove_file::WriteNew(*out, *p) : groove_file::WriteOld(*out, *p)))
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> bytes(data, data + size);
    {
        groove_file::Reader converted(bytes);
        groove_file::ReadAll(converted, 960, nullptr, nullptr);
    }
    groove_file::Reader in(bytes);
    bool newer = false;
    const auto patterns = groove_file::ReadAll(in, 0, &newer, nullptr);
    std::vector<std::uint8_t> first;
    if (!WriteGrooveImage(patterns, newer, &first)) {
        FUZZ_CHECK(newer);  // every older record read writes back
        ClearGrooveError();
        return 0;
    }
    groove_file::Reader again(first);
    bool newerAgain = false;
    const auto reread = groove_file::ReadAll(again, 0, &newerAgain, nullptr);
    FUZZ_CHECK(newerAgain == newer || patterns.empty());
    FUZZ_CHECK(reread.size() == patterns.size());
    std::vector<std::uint8_t> second;
    FUZZ_CHECK(WriteGrooveImage(reread, newer, &second));
    FUZZ_CHECK(second == first);
    ClearGrooveError();
    return 0;
}
