/*
 * Keeps a chord's entries in one flat array, entry i at bytes 2*i and 2*i+1, and copies or resizes
 * it without ever throwing. The count can be zero or negative, and then there is no array; the
 * accessors rely on InRange for that.
 */
#include "model/events/chord_data.h"

#include <cstring>
#include <new>

CChordData::~CChordData() {
    m_count = 0;
    delete[] m_entries;
}

CChordData* CChordData::Clone(const CChordData& other) {
    auto* copy = new (std::nothrow) CChordData;
    if (!copy)
        return nullptr;
    copy->name = other.name;
    copy->m_count = other.m_count;
    if (other.m_entries && other.m_count > 0) {
        const std::size_t bytes = std::size_t(other.m_count) * 2;
        copy->m_entries = new (std::nothrow) std::int8_t[bytes];
        // The destructor frees whatever the half-made copy holds, so deleting it is enough here.
        if (!copy->m_entries) {
            delete copy;
            return nullptr;
        }
        std::memcpy(copy->m_entries, other.m_entries, bytes);
    }
    return copy;
}

bool CChordData::SetSize(std::int32_t n) {
    std::int8_t* entries = nullptr;
    if (n >= 1) {
        entries = new (std::nothrow) std::int8_t[std::size_t(n) * 2];
        if (!entries)
            return false;
        std::memset(entries, 0xFF, std::size_t(n) * 2);
    }
    // The old array goes only after the new one exists, which is why a failed call changes
    // nothing.
    delete[] m_entries;
    m_entries = entries;
    m_count = n;
    return true;
}

std::int8_t CChordData::GetFirst(std::int32_t i) const {
    return InRange(i) ? m_entries[2 * i] : 0;
}

std::int8_t CChordData::GetSecond(std::int32_t i) const {
    return InRange(i) ? m_entries[2 * i + 1] : 0;
}

void CChordData::SetFirst(std::int32_t i, std::int8_t value) {
    if (InRange(i))
        m_entries[2 * i] = value;
}

void CChordData::SetSecond(std::int32_t i, std::int8_t value) {
    if (InRange(i))
        m_entries[2 * i + 1] = value;
}
