// CSoundFontBanks: the project's list of SoundFont files by bank number,
// which the SoundFont support loads into a SoundFont-capable output device
// and edits as banks are loaded and unloaded. Saved with the project as its
// own chunk. User-interface thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "foundation/persist/persist_object.h"

class CSoundFontBanks : public CZrbPersistObject {
public:
    CSoundFontBanks();

    // 1 with out pointing at the bank's path (still owned by the list);
    // 0 when out is null or the bank has no entry.
    int GetBank(std::int32_t bank, const WCHAR** out) const;
    // Replaces the bank's entry by a copy of path; a null path does nothing.
    // When the copy cannot be made the bank is left without an entry.
    void SetBank(std::int32_t bank, const WCHAR* path);
    void RemoveBank(std::int32_t bank);
    std::size_t GetCount() const { return m_banks.size(); }

    HRESULT Persist(std::uint32_t tag, CPersistDDX* ddx) override;

private:
    std::map<std::int32_t, std::u16string> m_banks;  // ascending bank order
};
