// Fuzz target of the legacy "Console View Groups" bag: any bytes are converted against three
// recording gangs. The walk must stay inside the bytes, attach only members whose 20 bytes are all
// there, and search once per whole member at most.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/fuzz/fuzz_support.h"
#include "tests/ui/shell/console_groups_fakes.h"
#include "ui/shell/console_groups.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A private copy, so that a read past the end is caught.
    const std::vector<std::uint8_t> bytes(data, data + size);
    legacy_groups_test::Finder finder;
    legacy_groups_test::Gangs gangs(3);
    const HRESULT hr = ConvertLegacyConsoleGroups(nullptr, bytes.empty() ? nullptr : bytes.data(), bytes.size(),
                                                  [](std::int32_t p) { return p; }, &finder, &gangs);
    FUZZ_CHECK(hr == S_OK);
    const std::size_t wholeMembers = size > 8 ? (size - 8) / 20 : 0;
    FUZZ_CHECK(finder.searches.size() <= wholeMembers);
    std::size_t attached = 0;
    for (auto* gang : gangs.list) attached += gang->attached.size();
    FUZZ_CHECK(attached <= finder.searches.size());
    return 0;
}
