// Arbitrary text imported as a key-bindings INI file: whatever is imported is a target the
// store may hold, and exporting it and importing the export into a fresh store gives the
// same bindings.
#include "platform/system/config_folder.h"
#include "tests/fuzz/key_bindings_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path folder = fuzz::ScratchFolder("key_bindings_ini");
    const std::filesystem::path in = folder / "in.ini";
    const std::filesystem::path out = folder / "out.ini";
    fuzz::WriteFileBytes(in, data, size);
    std::filesystem::remove(out);
    fuzz::ClearBindingsRegistry();
    fuzz::IdleBindingsHost host;
    shell::CKeyBindings store(host);
    if (!store.ImportIni(in)) return 0;
    fuzz::CheckTargets(store);
    FUZZ_CHECK(store.ExportIni(out));
    shell::CKeyBindings again(host);
    FUZZ_CHECK(again.ImportIni(out));
    FUZZ_CHECK(fuzz::SameSets(store, again));
    FUZZ_CHECK(again.ShiftKey() == store.ShiftKey());
    FUZZ_CHECK(again.ListType() == store.ListType());
    return 0;
}
