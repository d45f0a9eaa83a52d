// CChordData: the chord record a CHORD event owns: the chord's name and its
// entries, pairs of signed bytes (-1 meaning unset). Owned by one event; used
// on the user-interface thread.
#pragma once

#include <cstdint>

#include "platform/system/cstring.h"

class CChordData {
public:
    CChordData() = default;
    CChordData(const CChordData&) = delete;
    CChordData& operator=(const CChordData&) = delete;
    ~CChordData();

    // A copy of name, count and entries; null when memory is exhausted.
    static CChordData* Clone(const CChordData& other);

    // Replaces the entries by n pairs of (-1, -1) (none for n < 1) and stores
    // n as the count. FALSE, with nothing changed, when memory is exhausted.
    bool SetSize(std::int32_t n);
    std::int32_t GetSize() const { return m_count; }

    // Entry access; an index outside the entries reads 0 and writes nothing.
    std::int8_t GetFirst(std::int32_t i) const;
    std::int8_t GetSecond(std::int32_t i) const;
    void SetFirst(std::int32_t i, std::int8_t value);
    void SetSecond(std::int32_t i, std::int8_t value);

    CString name;

private:
    friend class CEvent;  // loads the entries it reads from a project stream
    bool InRange(std::int32_t i) const { return m_entries && i >= 0 && i < m_count; }

    std::int32_t m_count = 0;
    std::int8_t* m_entries = nullptr;  // 2 x count bytes: first, second per entry
};
