// CMeterMap: a project's meter (time signature) and key signature changes,
// and the arithmetic between ticks and measure:beat:tick positions, with
// their text form. Owned by the project's time server beside the tempo map.
// Edited on the user-interface thread under the transport-pausing edit guard;
// read without a lock by the play thread and the MIDI-effect host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "foundation/persist/persist_object.h"
#include "platform/system/text.h"

struct ITimeServer;
class ITimeMapProject;

struct CMeterEntry {
    std::int32_t measure = 1;          // 1-based measure at which the entry starts
    std::int32_t beats = 4;            // beats per measure
    std::int32_t denominatorCode = 2;  // beat unit 2^-code of a whole note
    std::int32_t key = 0;              // sharps (1..7) or flats (-1..-7)
    // Derived; never stored in files.
    std::int32_t startTick = 0;
    std::int32_t ticksPerBeat = 960;
    std::int32_t ticksPerMeasure = 3840;
};

class CMeterMap : public CZrbPersistObject {
public:
    static constexpr std::uint16_t kClassId = 0x100d;
    static constexpr std::uint16_t kVersion = 0;

    // Limits of an entry the map accepts: every beat at least one tick long,
    // and beats and key small enough for their byte in a saved project.
    static constexpr std::int32_t kMaxDenominatorCode = 11;
    static constexpr std::int32_t kMaxBeats = 127;
    static bool IsValidEntry(const CMeterEntry& entry);

    // A new map: measure 1 in 4/4, key 0. Null when memory runs out.
    static CMeterMap* Create(ITimeServer* timeServer);
    static void Delete(CMeterMap* map);
    CMeterMap(const CMeterMap&) = delete;
    CMeterMap& operator=(const CMeterMap&) = delete;
    CMeterMap* Clone(ITimeServer* timeServer) const;
    // Exchanges the entries; each map keeps its time server.
    void Swap(CMeterMap& other);

    ITimeServer* GetTimeServer() const { return m_timeServer; }

    int GetEntryCount() const { return static_cast<int>(m_entries.size()); }
    // Entry i in place; null when i is out of range.
    CMeterEntry* GetEntry(int i);
    const CMeterEntry* GetEntry(int i) const;
    // Overwrites entry i; recalculates when asked. 0 for an index out of
    // range or an entry that IsValidEntry refuses.
    int SetEntry(int i, const CMeterEntry& entry, bool recalculate);
    // Inserts by measure, replacing an entry at the same measure, and
    // recalculates. 0 when the array cannot grow or the entry is refused
    // (IsValidEntry); the map is then unchanged.
    int InsertEntry(const CMeterEntry& entry);
    // The only entry is never removed (0).
    int RemoveEntry(int i);
    int RemoveEntryAndRecalc(int i);
    // Resizes (n < 1 empties; positions then follow the initial 4/4 entry);
    // new entries are 4/4 placeholders one measure apart. 0 on no memory.
    int SetEntryCount(int n);
    // Cuts the map down to the given entry at measure 1. 0 when refused.
    int Reset(const CMeterEntry& entry);
    void Recalculate(int from);

    // The index of the last entry at or before the argument (0 before it).
    int FindEntryByTick(std::int32_t tick) const;
    int FindEntryByMeasure(std::int32_t measure) const;

    // Positions, in the entry in force at the tick (during a count-in of this
    // map's project, the entry in force where playback started).
    std::int32_t GetTicksPerBeatAt(std::int32_t tick) const;
    std::int32_t GetTicksPerMeasureAt(std::int32_t tick) const;
    void MbtToTicks(std::int32_t* tick, std::int32_t measure, std::int32_t beat,
                    std::int32_t tickInBeat) const;
    void TicksToMbt(std::int32_t tick, std::int32_t* measure, std::int32_t* beat,
                    std::int32_t* tickInBeat) const;
    std::int32_t TicksToMeasure(std::int32_t tick) const;
    void NextMeasureStart(std::int32_t* out, std::int32_t tick) const;
    void PrevMeasureStart(std::int32_t* out, std::int32_t tick) const;
    void NextBeatStart(std::int32_t* out, std::int32_t tick) const;
    void PrevBeatStart(std::int32_t* out, std::int32_t tick) const;

    // "m:bb:ttt" (pad) or "m:b:ttt" with the tick part in the project
    // timebase, into a wide buffer of `capacity` units (always terminated);
    // returns the length, or -1 when it was cut short.
    int FormatMbt(std::int32_t tick, WCHAR* buffer, std::size_t capacity, bool padBeat) const;
    // Reads "measure beat tick" (any of ':', ' ', '|', '.' between); missing
    // parts are 1, 1 and 0; the tick is read in the project timebase.
    void ParseMbt(std::u16string_view text, std::int32_t* measure, std::int32_t* beat,
                  std::int32_t* tickInBeat) const;

    // Range edits in measures.
    int CopyRange(CMeterMap* destination, std::int32_t from, std::int32_t to,
                  int* heldEntries) const;
    int CutRange(CMeterMap* destination, std::int32_t from, std::int32_t to, bool slide,
                 int* heldEntries);
    int PasteRange(const CMeterMap* source, std::int32_t at, std::int32_t count, std::int32_t size,
                   bool shift);
    int InsertMeasures(ITimeMapProject* project, std::int32_t at, std::int32_t count,
                       std::int32_t size);

    // The persisted body (version 0): loading inserts the entries read; one
    // that IsValidEntry refuses marks the file as damaged
    // (STG_E_DOCFILECORRUPT), keeping what was read before.
    HRESULT Persist(std::uint32_t tag, CPersistDDX* ddx) override;
    static HRESULT PersistEntry(std::uint32_t version, CPersistDDX* ddx, CMeterEntry* entry);

private:
    explicit CMeterMap(ITimeServer* timeServer);

    // Inserts valid entries as InsertEntry would one by one, recalculating
    // once. 0, with the map unchanged, when memory runs out.
    int InsertLoadedEntries(std::vector<CMeterEntry> entries);
    const CMeterEntry& EntryAt(int i) const;
    // The entry in force at a tick, honouring the engine's count-in.
    const CMeterEntry& EntryInForce(std::int32_t tick) const;
    std::int32_t Timebase() const;

    ITimeServer* m_timeServer;  // the owner; not counted
    std::vector<CMeterEntry> m_entries;
};
