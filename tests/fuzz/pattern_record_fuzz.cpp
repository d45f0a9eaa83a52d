// A pattern-brush pattern record, then a recent-pattern list record, read from the input; what
// reads must write and read back to the same bytes.
#include "foundation/persist/legacy_file.h"
#include "tests/fuzz/fuzz_support.h"
#include "ui/views/midi/pattern_library.h"

namespace {

template <typename T, typename Write>
void RoundTrip(T& first, Write write, T& second) {
    auto out1 = fuzz::StreamOf({});
    CFile file1(out1.Get());
    FUZZ_CHECK(write(first, file1));
    const fuzz::Image saved = fuzz::BytesOf(out1.Get());
    auto back = fuzz::StreamOf(saved);
    CFile backFile(back.Get());
    FUZZ_CHECK(second.Read(backFile));
    auto out2 = fuzz::StreamOf({});
    CFile file2(out2.Get());
    FUZZ_CHECK(write(second, file2));
    FUZZ_CHECK(fuzz::BytesOf(out2.Get()) == saved);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto in = fuzz::StreamOf({data, size});
    CFile file(in.Get());
    CPattern pattern;
    // A string of the longest length without its terminator reads, but no writer may emit it.
    if (pattern.Read(file) && pattern.IsWritable()) {
        CPattern second;
        RoundTrip(pattern, [](CPattern& p, CFile& f) { return p.Write(f); }, second);
    }
    // The rest of the input as a recent list (no pattern folder: every entry is dropped on
    // reading, so the list must still come back whole and empty).
    CRecentPatternList list(10);
    if (list.Read(file)) {
        CRecentPatternList second(10);
        RoundTrip(list, [](CRecentPatternList& l, CFile& f) { return l.Write(f); }, second);
    }
    return 0;
}
