// The stored form of an effect chain inside strip data and older audio
// formats: a plug-in count, then per plug-in a record (unversioned 152 bytes,
// or versions 1, 2, 3 of 160, 176, 188 bytes), a state size and the
// plug-in's own persisted state. The reader remaps retired plug-in classes,
// asks the project's safe mode and reports plug-ins it could not load; the
// writer always writes version-2 records. User-interface thread.
#pragma once

#include <cstdint>
#include <vector>

#include "interfaces/fx_chain.h"
#include "platform/com/stream.h"

class CSeq;

// One class replacement; without a successor the plug-in is dropped.
struct FxClassRemap {
    CLSID from = GUID_NULL;
    CLSID to = GUID_NULL;
    bool hasSuccessor = true;
};

// The replacements the reader applies: in mode 1 the retired table first
// (a match marks the record remapped and withholds its state), then the
// renamed table; in mode 2 the single pair, then the renamed table.
struct FxRemapTables {
    std::vector<FxClassRemap> retired;
    std::vector<FxClassRemap> renamed;
    FxClassRemap single{GUID_NULL, GUID_NULL, false};
};

// The tables in force. They stay empty until the program ships plug-ins
// that replace older ones; tests supply their own.
void SetFxRemapTables(const FxRemapTables& tables);
FxRemapTables GetFxRemapTables();

// Record sizes by layout.
inline constexpr std::uint32_t kFxRecordUnversionedBytes = 152;
inline constexpr std::uint32_t kFxRecordV1Bytes = 160;
inline constexpr std::uint32_t kFxRecordV2Bytes = 176;
inline constexpr std::uint32_t kFxRecordV3Bytes = 188;

// Flags of LoadFxChain: bit 0 loads each state at once instead of handing
// it to the audio bridge for later; bit 1 is added for the chain's insert.
inline constexpr std::uint32_t kFxLoadStateNow = 1;
inline constexpr std::uint32_t kFxInsertFromFile = 2;

// Reads a chain from the stream into `chain` (may be null: every plug-in is
// then skipped and reported missing). `place` and `number` name where the
// chain sits for the missing-items report; `versioned` says whether records
// open with a version. At most `available` bytes are read. Returns the file
// result: 21 success, else the last of 11 (missing), 14 (remapped), 16
// (state not loaded), 17 (access denied), or 4 when the data is cut short or
// malformed (reading stops there).
std::int32_t LoadFxChain(CSeq* project, IStream* stream, IFxChain* chain, std::uint32_t place,
                         std::int32_t number, std::int32_t remapMode, BOOL versioned,
                         std::uint32_t flags, std::uint64_t available = UINT64_MAX);

// Writes the chain; 0 when no memory stream could be made for a state (the
// stream is then incomplete), else 1. Positions without a record or
// plug-in add file result 11 to the project, failed state saves 16.
BOOL SaveFxChain(CSeq* project, IFxChain* chain, IStream* stream);
