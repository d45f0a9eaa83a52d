#include "model/project/soundfont_banks.h"

#include <new>

#include "foundation/persist/persist_ids.h"

CSoundFontBanks::CSoundFontBanks() : CZrbPersistObject(persist_ids::kSoundFontBanks.tag()) {}

int CSoundFontBanks::GetBank(std::int32_t bank, const WCHAR** out) const {
    if (!out)
        return 0;
    const auto it = m_banks.find(bank);
    if (it == m_banks.end())
        return 0;
    *out = it->second.c_str();
    return 1;
}

void CSoundFontBanks::SetBank(std::int32_t bank, const WCHAR* path) {
    if (!path)
        return;
    m_banks.erase(bank);
    try {
        m_banks.emplace(bank, std::u16string(path));
    } catch (const std::bad_alloc&) {
        // The bank stays without an entry.
    }
}

void CSoundFontBanks::RemoveBank(std::int32_t bank) {
    m_banks.erase(bank);
}

HRESULT CSoundFontBanks::Persist(std::uint32_t tag, CPersistDDX* ddx) {
    if (!ddx)
        return E_POINTER;
    if (persist_ids::TagVersion(tag) != 0)
        return E_PERSIST_UNKNOWNVERSION;
    HRESULT hr;
    if (ddx->IsWriting()) {
        std::uint32_t count = static_cast<std::uint32_t>(m_banks.size());
        if (FAILED(hr = ddx->ExchangeBytes(4, &count)))
            return hr;
        for (const auto& [number, path] : m_banks) {
            std::int32_t bank = number;
            CString text(path);
            if (FAILED(hr = ddx->ExchangeBytes(4, &bank)) || FAILED(hr = ddx->ExchangeString(&text)))
                return hr;
        }
        return S_OK;
    }
    std::uint32_t count = 0;
    if (FAILED(hr = ddx->ExchangeBytes(4, &count)))
        return hr;
    // Entry by entry: a count larger than the chunk ends at the first short read.
    for (std::uint32_t i = 0; i < count; ++i) {
        std::int32_t bank = 0;
        CString text;
        if (FAILED(hr = ddx->ExchangeBytes(4, &bank)) || FAILED(hr = ddx->ExchangeString(&text)))
            return hr;
        SetBank(bank, text.GetString());
    }
    return S_OK;
}
