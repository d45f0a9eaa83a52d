// The registry store's file text, read into a fresh root. Reading never
// fails (unsound lines are skipped), so the text written back must read
// without a skipped line and write the same text again.
#include <string_view>

#include "platform/system/registry_format.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace format = platform::registry::format;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    format::Key first;
    format::ParseReport report;
    format::parse(text, first, report);
    const std::string saved = format::serialize(first, "FUZZ");

    format::Key second;
    format::ParseReport again;
    format::parse(saved, second, again);
    FUZZ_CHECK(again.badLines == 0 && !again.truncated);
    FUZZ_CHECK(format::serialize(second, "FUZZ") == saved);
    return 0;
}
