// Arbitrary text imported as an earlier version's bindings file: the global set holds only
// targets it may hold, and the registry it saved loads into a fresh store unchanged.
#include "tests/fuzz/key_bindings_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path folder = fuzz::ScratchFolder("key_bindings_legacy_ini");
    const std::filesystem::path in = folder / "BINDINGS.INI";
    fuzz::WriteFileBytes(in, data, size);
    fuzz::ClearBindingsRegistry();
    fuzz::IdleBindingsHost host;
    shell::CKeyBindings store(host);
    store.ImportLegacyIni(in);
    fuzz::CheckTargets(store);
    shell::CKeyBindings reloaded(host);
    FUZZ_CHECK(fuzz::SameSets(store, reloaded));
    return 0;
}
