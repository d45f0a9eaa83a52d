// The fixed table of well-known GUIDs that connection-attribute records store
// as 16-bit atoms (the atom numbers are part of the project file format), and
// the process-wide set of interned parameter names. Any thread: the atom map
// is built once and never changed; the name set has its own lock.
#pragma once

#include <cstdint>
#include <span>

#include "platform/com/guid.h"

// A row of the atom table: the GUID whose atom is the row's number (1-based)
// and the string number of its default readable name (0: none).
struct GuidAtomRow {
    GUID guid;
    std::uint16_t defaultNameId;
};

inline constexpr std::uint16_t kGuidAtomNull = 0;
inline constexpr std::uint16_t kGuidAtomAllOnes = 0xFFFF;
inline constexpr std::uint16_t kGuidAtomRowCount = 115;

// {FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}, the one GUID outside the table that
// has an atom of its own.
inline constexpr GUID GUID_ALLONES = platform::com::guidOf("FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF");

// Row n of the table is element n - 1.
std::span<const GuidAtomRow, kGuidAtomRowCount> GuidAtomRows();

// Builds the GUID-to-atom map. Later calls do nothing; GuidToAtom calls it
// itself, and the library calls it when it is loaded.
void InitGuidAtoms();

// The atom of a GUID: its row number, 0 for GUID_NULL and for every GUID not
// in the table, 0xFFFF for the all-ones GUID.
std::uint16_t GuidToAtom(const GUID& guid);

// The GUID of an atom: the row for 1 to 115, the all-ones GUID for 0xFFFF,
// GUID_NULL for anything else.
GUID AtomToGuid(std::uint16_t atom);

// The shared copy of a name equal to `name`, entered on first use; null for
// null, and null when the copy cannot be allocated. The copy stays valid
// until the library is unloaded; callers never free it.
const WCHAR* InternName(const WCHAR* name);
