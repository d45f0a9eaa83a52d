// The assignment file "INSTRMAP.INI": whatever it holds, it reads without a
// fault, and what the program saves reads back into assignments that save to
// the same text.
#include "midi/instruments/instrument_assignments.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// A registry with a few instruments the corpus names.
void MapFuzzRegistry() {
    InitNameLists();
    for (const char16_t* name : {u"Synth", u"Piano", u"General MIDI", u"Drums "})
        AddInstrument(new CInstrument(name));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path folder = fuzz::ScratchFolder("instrument-assignments-fuzz");
    const std::filesystem::path input = folder / "INSTRMAP.INI";
    const std::filesystem::path first = folder / "first.ini";
    const std::filesystem::path second = folder / "second.ini";
    fuzz::WriteFileBytes(input, data, size);

    MapFuzzRegistry();
    FUZZ_CHECK(LoadInstrumentAssignments(input));
    FUZZ_CHECK(SaveInstrumentAssignments(first));

    MapFuzzRegistry();
    FUZZ_CHECK(LoadInstrumentAssignments(first));
    FUZZ_CHECK(SaveInstrumentAssignments(second));
    FUZZ_CHECK(fuzz::ReadFileBytes(first) == fuzz::ReadFileBytes(second));
    ShutdownNameLists();
    return 0;
}
