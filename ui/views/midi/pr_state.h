// The piano roll's saved window state: a 200-byte record of little-endian words (placement,
// pane sizes, zooms, snap and grid settings, tool, the panes' own words), the listed tracks as
// project positions, and the pattern-brush block with the recent patterns. States written by
// four older piano roll versions are read by their view-type GUID. The reader checks every
// count and length against the bytes left and gives nothing back for a refused or cut stream.
// User-interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/com/guid.h"
#include "platform/system/cstring.h"
#include "ui/views/midi/pattern_library.h"

class CFile;

// The record's fields by offset.
namespace pr_state {
inline constexpr int kPlacement = 0x00;  // WINDOWPLACEMENT, 44 bytes
inline constexpr int kControllerHeight = 0x2C;
inline constexpr int kPianoRollTopRow = 0x30;  // 127 minus the top row
inline constexpr int kTimeZoom = 0x34;
inline constexpr int kPianoRollZoom = 0x38;
inline constexpr int kControllerValue = 0x3C;  // the controller pane's own word
inline constexpr int kSnapOn = 0x40;
inline constexpr int kSnapAmount = 0x44;
inline constexpr int kSnapTimebase = 0x48;
inline constexpr int kSnapMode = 0x4C;
inline constexpr int kSnapValue0 = 0x50;
inline constexpr int kSnapValue1 = 0x54;
inline constexpr int kControllerWords = 0x58;  // three words of the controller pane
inline constexpr int kTool = 0x64;
inline constexpr int kAbsoluteSnap = 0x68;
inline constexpr int kGridColumnWidth = 0x6C;
inline constexpr int kTrackListWidth = 0x70;
inline constexpr int kTrackCount = 0x7C;
inline constexpr int kEraseMode = 0x80;
inline constexpr int kDrumOption0 = 0x88;
inline constexpr int kDrumOption1 = 0x8C;
inline constexpr int kDrumTopRow = 0x98;
inline constexpr int kDrumZoom = 0x9C;
inline constexpr int kLabelColumnWidth = 0xA0;
inline constexpr int kDrumRowHeight = 0xA4;
inline constexpr int kPianoRollRowHeight = 0xA8;
inline constexpr int kCustomGrid = 0xAC;
inline constexpr int kGridFollowsSnap = 0xB0;
inline constexpr int kGridTicks = 0xB4;
inline constexpr int kDrumLabelValue = 0xB8;
}  // namespace pr_state

class CPianoRollStateRecord {
public:
    static constexpr int kSize = 200;
    // A fresh record: all zero but the grid of 960 ticks.
    CPianoRollStateRecord();
    std::int32_t Get(int offset) const;
    void Set(int offset, std::int32_t value);
    std::uint8_t* Data() { return m_bytes.data(); }
    const std::uint8_t* Data() const { return m_bytes.data(); }

private:
    std::array<std::uint8_t, kSize> m_bytes{};
};

// A pane that keeps words of its own in the record implements this beside its pane interface;
// the frame hands it the record on every save and load, with the caller's mode.
class IPianoRollStatePart {
public:
    virtual void WriteState(CPianoRollStateRecord& record, int mode) = 0;
    virtual void ReadState(const CPianoRollStateRecord& record, int mode) = 0;

protected:
    ~IPianoRollStatePart() = default;
};

// The view-type GUIDs of the state layouts: the current one first, then the older ones.
inline constexpr GUID kPianoRollStateGuidA =
    platform::com::guidOf("{48E70473-8A33-4D8D-82E5-E7D416A56B1B}");
inline constexpr GUID kPianoRollStateGuidB =
    platform::com::guidOf("{B14B7585-5430-4323-B98B-8E3C60713404}");
inline constexpr GUID kPianoRollStateGuidC =
    platform::com::guidOf("{6B3769A1-16BD-11D3-8C1E-C06E54C10121}");
inline constexpr GUID kPianoRollStateGuidD =
    platform::com::guidOf("{AF938601-3055-11D2-AF6A-00104BC9200C}");
inline constexpr GUID kPianoRollStateGuidE =
    platform::com::guidOf("{3C01CA00-9009-11D0-BBF3-00AA00A864A5}");

struct CPianoRollPatternBlock {
    std::int32_t brushValue = 103;
    std::int32_t valueSource = 0;
    std::int32_t secondOption = 0;
    std::int32_t builtIn = 1;
    CString fileTitle;
    CString patternName;
};

struct CPianoRollState {
    CPianoRollStateRecord record;
    std::vector<std::int32_t> positions;
    bool hasPatternBlock = false;
    CPianoRollPatternBlock pattern;
    // The recent patterns read (present with the block); null when the block had none.
    std::unique_ptr<CRecentPatternList> recent;
};

// Writes layout A (size 200, version 3, record, positions, pattern block with the recent list).
bool WritePianoRollState(CFile& file, const CPianoRollState& state, CRecentPatternList& recent);

// Reads the body stored under the GUID into out. `size` is the stored byte count (checked for
// layouts B and C); `currentZoom` and `avgCharWidth` fill what older layouts do not carry.
// False, with out unspecified, for an unknown GUID, a cut stream, a stated size that
// disagrees with the count, a negative or oversized count or string length.
bool ReadPianoRollState(CFile& file, const GUID& guid, std::uint32_t size,
                        std::int32_t currentZoom, int avgCharWidth, CPianoRollState& out);
