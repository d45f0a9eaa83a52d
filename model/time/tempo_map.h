// CTempoMap: a project's stepped tempo list and every conversion between
// musical time (960 ticks per quarter note) and real time: 1/960-microsecond
// internal time, seconds, samples, 100-ns reference time and SMPTE frames,
// with the project's SMPTE format and offset and the transport's three speed
// choices. Owned by the project's time server. Edited on the user-interface
// thread under the transport-pausing edit guard; read without a lock by the
// play and input threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "foundation/persist/persist_object.h"
#include "platform/system/text.h"

struct ITimeServer;
class ITimeMapProject;

struct CTempoEntry {
    std::int32_t tempo = 10000;  // beats per minute times 100
    std::int32_t tick = 0;       // start tick, 960 per quarter
    // Derived from the tempos and ticks before it; never stored in files.
    std::uint64_t time = 0;     // start time in 1/960 microsecond
    double seconds = 0.0;       // time / 960,000,000
    double microseconds = 0.0;  // time / 960
};

// The entry a new map starts with, and what a lookup outside a map gives.
inline constexpr CTempoEntry kInitialTempo{};

// Microseconds per quarter note of a tempo, rounded half up. Tempos below 1
// count as 1 (0.01 BPM): a map never holds them, and nothing divides by zero.
// Inline: every tick-to-seconds conversion asks for it.
inline std::int64_t TempoToMicrosPerQuarter(std::int32_t tempo) {
    const std::int64_t t = tempo < 1 ? 1 : tempo;
    return (6'000'000'000 + t / 2) / t;
}
// The tempo of a MIDI tempo value, rounded half up. Values below 3 (0 in a
// damaged file) count as 3, the shortest quarter whose tempo fits 32 bits.
std::int32_t MicrosPerQuarterToTempo(std::uint32_t micros);
// Drop-frame counting at 29.97 and 30 drop-frame: actual frames to the
// nominal frame numbers shown, and back.
std::int32_t DropFrameToNominal(std::int32_t frames);
std::int32_t NominalToDropFrame(std::int32_t frames);
// Reads up to four numbers separated by ':', ' ', '|' or '.'; a token of six
// characters or more leaves its field 0. Hours above 23 become 23.
void ParseTimeFields(std::u16string_view text, std::int32_t* hours, std::int32_t* minutes,
                     std::int32_t* seconds, std::int32_t* frames);

class CTempoMap : public CZrbPersistObject {
public:
    static constexpr std::uint16_t kClassId = 0x1012;
    static constexpr std::uint16_t kVersion = 2;

    // SMPTE formats of a project.
    enum : std::uint32_t {
        kSmpte24 = 0,
        kSmpte25 = 1,
        kSmpte30Drop = 2,
        kSmpte30 = 3,
        kSmpte2997Drop = 4,
        kSmpte2997 = 5,
    };
    // Rounding of the frame conversions.
    enum : int { kRoundDown = 0, kRoundNearest = 1, kRoundUp = 2 };

    // A new map: one entry of 100.00 BPM at tick 0, 30 fps non-drop, offset 0,
    // speed choices 32, 64, 128 with 64 selected. Null when memory runs out.
    static CTempoMap* Create(ITimeServer* timeServer);
    static CTempoMap* CreateForSeq(ITimeMapProject* project);
    static void Delete(CTempoMap* map);
    CTempoMap(const CTempoMap&) = delete;
    CTempoMap& operator=(const CTempoMap&) = delete;
    // A copy with the same settings and entries for another time server; null,
    // with nothing left behind, when memory runs out.
    CTempoMap* Clone(ITimeServer* timeServer) const;
    CTempoMap* CloneForSeq(ITimeMapProject* project) const;
    // Exchanges settings and entries; each map keeps its time server.
    void Swap(CTempoMap& other);
    void CopySettings(CTempoMap* destination) const;

    ITimeServer* GetTimeServer() const { return m_timeServer; }

    // Settings.
    void SetSmpteFormat(std::uint32_t format) { m_smpteFormat = format; }
    std::uint32_t GetSmpteFormat() const { return m_smpteFormat; }
    void SetSmpteOffset(std::int32_t frames) { m_smpteOffset = frames; }
    std::int32_t GetSmpteOffset() const { return m_smpteOffset; }
    double GetFrameRate() const;
    // The MIDI time code rate bits (bits 5 and 6 of the hour byte).
    std::uint8_t GetMtcRateCode() const;
    // Speed choices (ratio/64). An index outside 0..2 is ignored.
    void SetTempoRatio(std::uint32_t index, std::uint32_t value);
    void SelectTempoRatio(std::uint32_t index);
    std::uint32_t GetTempoRatio(std::uint32_t index) const;
    std::uint32_t GetSelectedTempoRatio() const { return m_selectedRatio; }

    // Entries.
    int GetEntryCount() const { return static_cast<int>(m_entries.size()); }
    // Entry i in place; null when i is out of range.
    CTempoEntry* GetEntry(int i) { return i >= 0 && i < GetEntryCount() ? &m_entries[i] : nullptr; }
    const CTempoEntry* GetEntry(int i) const {
        return i >= 0 && i < GetEntryCount() ? &m_entries[i] : nullptr;
    }
    // Resizes the array (n < 1 empties it; conversions then act as if the
    // map held its initial entry). New entries are valid placeholders of
    // 100.00 BPM one tick apart until the caller sets them. 0 when memory
    // runs out, else 1.
    int SetEntryCount(int n);
    // Inserts at the entry's tick, replacing an entry already there, and
    // recalculates. 0 when the array cannot grow, or when the entry has a
    // tempo below 1 or a tick below 0; the map is then unchanged.
    int InsertEntry(ITimeMapProject* project, const CTempoEntry& entry, int* index);
    // Overwrites entry i; recalculates only when a project is given. 0 for an
    // index out of range or an invalid entry (as for InsertEntry).
    int SetEntry(int i, const CTempoEntry& entry, ITimeMapProject* project);
    // Removes entry i and recalculates. The only entry is never removed (0).
    int RemoveEntry(ITimeMapProject* project, int i);
    // Cuts the map down to the given entry, placed at tick 0. 0 for an
    // invalid tempo (map unchanged).
    int Reset(ITimeMapProject* project, const CTempoEntry& entry);
    // Works out the derived times from entry `from` on; with a project, tells
    // it and its audio side that tempo-dependent times changed.
    void Recalculate(ITimeMapProject* project, int from);

    // The index of the last entry whose key is at or before the argument
    // (entry 0 for arguments before it). Binary searches.
    // A tick at or after the last entry, the common case of a map with one
    // tempo, is answered without a search.
    int FindEntryByTick(std::int32_t tick) const {
        return !m_entries.empty() && tick >= m_entries.back().tick ? GetEntryCount() - 1
                                                                   : SearchEntryByTick(tick);
    }
    int FindEntryByTime(std::uint64_t time) const;
    int FindEntryByFrame(std::int32_t frames) const;
    int FindEntryBySeconds(double seconds) const;

    // The smallest tempo in beats per minute (searched from 1000.00 BPM).
    double GetMinTempo() const;

    // Internal time (1/960 microsecond) of a tick; negative before tick 0.
    std::int64_t TicksToTime(std::int32_t tick) const;

    // Ticks and SMPTE frames; the SMPTE offset is applied.
    std::int32_t TicksToFrames(std::int32_t tick, int rounding) const;
    std::int32_t FramesToTicks(std::int32_t frames, int rounding) const;
    // Ticks and samples at a rate (0: the time server's rate).
    std::int32_t TicksToSamples(std::int32_t tick, std::int32_t rate) const;
    std::int32_t SamplesToTicks(std::int64_t samples, std::int32_t rate) const;
    // Reference time always passes through whole samples at the project rate.
    std::int64_t TicksToRefTime(std::int32_t tick) const;
    std::int32_t RefTimeToTicks(std::int64_t refTime) const;
    std::int32_t RefTimeToSamples(std::int64_t refTime) const;
    std::int64_t SamplesToRefTime(std::int64_t samples) const;
    // Durations, without the SMPTE offset.
    std::int32_t RefTimeToFrames(std::int64_t refTime) const;
    std::int64_t FramesToRefTime(std::int32_t frames) const;
    std::int32_t SamplesToFrames(std::int64_t samples) const;
    std::int64_t FramesToSamples(std::int32_t frames) const;
    // A frame number and hours, minutes, seconds and frames (drop-frame
    // labels for the drop-frame formats).
    void FramesToHmsf(std::int32_t frames, std::int32_t* hours, std::int32_t* minutes,
                      std::int32_t* seconds, std::int32_t* frameField) const;
    std::int32_t HmsfToFrames(std::int32_t hours, std::int32_t minutes, std::int32_t seconds,
                              std::int32_t frames, bool clampToOffset) const;

    // "hh:mm:ss:ff" of a tick into a wide buffer of `capacity` units (always
    // terminated); returns the length, or -1 when it was cut short.
    int FormatSmpte(std::int32_t tick, WCHAR* buffer, std::size_t capacity) const;
    // SMPTE text to measure, beat and tick in beat (through the meter map of
    // the time server; 1:1:0 without one).
    void SmpteTextToMbt(std::u16string_view text, std::int32_t* measure, std::int32_t* beat,
                        std::int32_t* tickInBeat) const;

    // Range edits in ticks. `project` is told about the changed times (or null).
    int CopyRange(ITimeMapProject* project, CTempoMap* destination, std::int32_t from,
                  std::int32_t to, int* heldEntries) const;
    int CutRange(ITimeMapProject* project, CTempoMap* destination, std::int32_t from,
                 std::int32_t to, bool slide, int* heldEntries);
    int PasteRange(ITimeMapProject* project, const CTempoMap* source, std::int32_t at,
                   std::int32_t count, std::int32_t step, bool shift);
    int InsertTime(ITimeMapProject* project, std::int32_t at, std::int32_t count,
                   std::int32_t size);

    // Gives the engine the tempo of entry i when that entry is the one
    // playing now in this project under the internal clock.
    void NotifyTempoChange(int i) const;

    // The persisted body of one version (0, 1 or 2); see tempo_map_persist.cpp.
    // Loading inserts the entries read; a tempo below 1, a tick below 0 or a
    // speed selection outside 0..2 is refused as a damaged file
    // (STG_E_DOCFILECORRUPT), keeping what was read before.
    HRESULT Persist(std::uint32_t tag, CPersistDDX* ddx) override;
    // One entry's tempo and tick (versions 0 and 2).
    static HRESULT PersistEntry(std::uint32_t version, CPersistDDX* ddx, CTempoEntry* entry);

private:
    explicit CTempoMap(ITimeServer* timeServer);

    const CTempoEntry& EntryAt(int i) const;
    // FindEntryByTick for a tick before the last entry (or an empty map).
    int SearchEntryByTick(std::int32_t tick) const;
    std::int32_t FramesPer100Seconds() const;
    std::int32_t ResolveRate(std::int32_t rate) const;
    int InsertValidEntry(const CTempoEntry& entry, int* index);
    // Inserts valid entries as InsertEntry would one by one, recalculating
    // once. 0, with the map unchanged, when memory runs out.
    int InsertLoadedEntries(std::vector<CTempoEntry> entries);

    ITimeServer* m_timeServer;  // the owner; not counted
    std::uint32_t m_smpteFormat = kSmpte30;
    std::int32_t m_smpteOffset = 0;
    std::uint32_t m_selectedRatio = 1;
    std::uint32_t m_ratios[3] = {32, 64, 128};
    std::vector<CTempoEntry> m_entries;
};
