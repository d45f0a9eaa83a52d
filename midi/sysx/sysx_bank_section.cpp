/*
 * Saves or loads a project's banks through one CPersistDDX on the given stream. Writing walks the
 * possible numbers upwards and stops once as many banks are out as the count announced. Reading
 * makes each bank in the project and then lets the bank's own Persist fill it. A failed load keeps
 * the banks completed before it.
 */
#include "midi/sysx/sysx_bank_section.h"

#include <cstdint>

#include "foundation/persist/persist_ddx.h"
#include "midi/sysx/sysx_bank.h"
#include "model/seq/seq.h"

HRESULT ExchangeProjectSysxBanks(CSeq* seq, IStream* stream, bool writing) {
    if (!seq || !stream)
        return E_POINTER;
    CPersistDDX ddx(stream, writing ? TRUE : FALSE, FALSE);
    HRESULT hr;
    if (writing) {
        std::uint32_t count = static_cast<std::uint32_t>(seq->GetSysxBankCount());
        if (FAILED(hr = ddx.ExchangeBytes(4, &count)))
            return hr;
        std::uint32_t written = 0;
        for (std::int32_t n = 0; n < ISysxBank::kSysxBankLimit && written < count; ++n) {
            auto* bank = dynamic_cast<CSysxBank*>(seq->FindSysxBank(n));
            if (!bank)
                continue;
            std::uint32_t number = static_cast<std::uint32_t>(n);
            if (FAILED(hr = ddx.ExchangeBytes(4, &number)) || FAILED(hr = ddx.ExchangeObject(bank)))
                return hr;
            ++written;
        }
        return S_OK;
    }
    std::uint32_t count = 0;
    if (FAILED(hr = ddx.ExchangeBytes(4, &count)))
        return hr;
    // A count larger than the section holds ends on the first short read.
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t number = 0;
        if (FAILED(hr = ddx.ExchangeBytes(4, &number)))
            return hr;
        // Compared as unsigned before the cast, so a stored number above 0x7FFFFFFF is refused
        // instead of turning negative.
        CSysxBank* bank = number < static_cast<std::uint32_t>(ISysxBank::kSysxBankLimit)
                              ? CSysxBank::CreateInSeq(seq, static_cast<std::int32_t>(number))
                              : nullptr;
        if (!bank)
            return E_OUTOFMEMORY;
        if (FAILED(hr = ddx.ExchangeObject(bank))) {
            // The bank was registered before its body was read, so it has to be taken out again
            // here.
            CSysxBank::DeleteFromSeq(bank);
            return hr;
        }
    }
    return S_OK;
}
