// Fuzz target of the project's system-exclusive bank section: a count, then
// numbered bank chunks (name, number, auto-send byte, port, size, data). A
// section that loads is saved, read into a second project and saved again:
// both saves must match.
#include <cstddef>
#include <cstdint>

#include "midi/sysx/sysx_bank.h"
#include "midi/sysx/sysx_bank_section.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/track_project.h"

namespace {

track_fuzz::Project& SysxSectionProject() {
    static track_fuzz::Project project;
    return project;
}

void RemoveAllBanks(CSeq* seq) {
    for (std::int32_t n = 0; n < ISysxBank::kSysxBankLimit && seq->GetSysxBankCount() > 0; ++n)
        if (ISysxBank* bank = seq->FindSysxBank(n))
            CSysxBank::DeleteFromSeq(static_cast<CSysxBank*>(bank));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CSeq* seq = SysxSectionProject().seq;
    FUZZ_CHECK(seq != nullptr);
    const auto load = [seq](int, IStream* s) {
        RemoveAllBanks(seq);
        return ExchangeProjectSysxBanks(seq, s, false);
    };
    const auto save = [seq](int, IStream* s) { return ExchangeProjectSysxBanks(seq, s, true); };
    fuzz::ReadSaveReadBack({data, size}, [] { return 0; }, load, save);
    RemoveAllBanks(seq);
    return 0;
}
