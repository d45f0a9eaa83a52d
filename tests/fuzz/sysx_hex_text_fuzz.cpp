// Fuzz target of the hex text editor of system-exclusive banks: the input as
// UTF-16 text. Text that parses must format back (at every line length) into
// text that parses into the same bytes, within the length the bank reports;
// text that fails must leave the bank as it was.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "midi/sysx/sysx_bank.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/track_project.h"

namespace {

track_fuzz::Project& HexFuzzProject() {
    static track_fuzz::Project project;
    return project;
}

std::vector<std::uint8_t> HexFuzzData(const CSysxBank* bank) {
    const std::uint8_t* p = bank->GetData();
    return p ? std::vector<std::uint8_t>(p, p + bank->GetSize()) : std::vector<std::uint8_t>{};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CSeq* seq = HexFuzzProject().seq;
    FUZZ_CHECK(seq != nullptr);
    CSysxBank* bank = CSysxBank::CreateInSeq(seq, 0);
    FUZZ_CHECK(bank != nullptr);
    const std::uint8_t kept[] = {0xF0, 0x7E, 0xF7};
    FUZZ_CHECK(bank->AppendData(kept, 3) == 1);

    std::u16string text(size / 2, u'\0');
    std::memcpy(text.data(), data, text.size() * 2);
    std::int32_t at = -1;
    const int result = bank->ParseHexText(text, &at);
    FUZZ_CHECK(result >= CSysxBank::kHexParsed && result <= CSysxBank::kHexBadCharacter);
    if (result == CSysxBank::kHexParsed) {
        const std::vector<std::uint8_t> parsed = HexFuzzData(bank);
        FUZZ_CHECK(parsed.size() >= 2 && parsed.front() == 0xF0 && parsed.back() == 0xF7);
        for (std::int32_t n : {1, 4, 7, 18}) {
            const std::u16string formatted = bank->FormatHex(n);
            FUZZ_CHECK(formatted.size() + 1 <= bank->GetTextLength(n));
            FUZZ_CHECK(bank->ParseHexText(formatted, nullptr) == CSysxBank::kHexParsed);
            FUZZ_CHECK(HexFuzzData(bank) == parsed);
        }
    } else {
        FUZZ_CHECK(HexFuzzData(bank) == std::vector<std::uint8_t>(kept, kept + 3));
        if (result == CSysxBank::kHexBadCharacter)
            FUZZ_CHECK(at >= 0 && static_cast<std::size_t>(at) < text.size());
    }
    CSysxBank::DeleteFromSeq(bank);
    return 0;
}
