// Process-wide registries: 16-bit numbers that stand for GUIDs (GUID_NULL is
// number 0), and interned wide names that outlive whoever asked for them.
// Safe from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>

#include "platform/com/guid.h"
#include "platform/system/text.h"

namespace foundation {

// One table of GUID numbers. The process has one (behind RegisterGuidAtom and
// LookupGuidAtom); tests build their own to start from a known state.
class GuidAtomTable {
public:
    GuidAtomTable();
    GuidAtomTable(const GuidAtomTable&) = delete;
    GuidAtomTable& operator=(const GuidAtomTable&) = delete;

    std::uint16_t Register(const GUID& guid);
    const GUID* Lookup(std::uint16_t number) const;

private:
    mutable std::mutex lock_;
    std::map<GUID, std::uint16_t> numbers_;
    std::map<std::uint16_t, GUID> guids_;
    std::uint16_t last_ = 0;
};

}  // namespace foundation

// The number of guid, giving the next free number (from 1) to a GUID seen for
// the first time. Numbers are never reused. Once all 65535 numbers are given
// out, a new GUID is refused with 0 and is not entered.
std::uint16_t RegisterGuidAtom(const GUID& guid);

// The GUID of a number (the pointer stays valid for the rest of the process),
// or GUID_NULL for a number never given out.
const GUID* LookupGuidAtom(std::uint16_t number);

// The one stored copy of text (entered on first use), stable for the rest of
// the process; null for a null text.
const WCHAR* InternString(const WCHAR* text);
