// Instrument definition files: whatever a file holds, it reads without a
// fault, and what the program saves from it reads back into definitions
// that save to the very same text.
#include <string>
#include <vector>

#include "midi/instruments/instrument_files.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path folder = fuzz::ScratchFolder("instrument-definitions-fuzz");
    const std::filesystem::path input = folder / "input.ins";
    const std::filesystem::path first = folder / "first.ins";
    const std::filesystem::path second = folder / "second.ins";
    fuzz::WriteFileBytes(input, data, size);

    InitNameLists();
    FUZZ_CHECK(LoadInstrumentDefinitions(input));
    FUZZ_CHECK(SaveInstrumentDefinitions(first));
    std::vector<std::u16string> names;
    FUZZ_CHECK(ScanInstrumentNames(input, names));

    InitNameLists();
    FUZZ_CHECK(LoadInstrumentDefinitions(first));
    FUZZ_CHECK(SaveInstrumentDefinitions(second));
    FUZZ_CHECK(fuzz::ReadFileBytes(first) == fuzz::ReadFileBytes(second));

    // Importing every instrument the scan found reads the file once more.
    InitNameLists();
    FUZZ_CHECK(ImportInstruments(input, InsNameFilter(names.begin(), names.end())));
    ShutdownNameLists();
    return 0;
}
