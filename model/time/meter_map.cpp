/*
 * Converts between ticks and measure:beat:tick positions through a list of meter changes sorted by
 * measure, and edits that list by single entries or by ranges of measures. Edits set measures;
 * Recalculate then walks the list and derives start ticks and beat lengths, so it has to run after
 * an edit before ticks are read. Tick lookups for positions go through EntryInForce, which honours
 * a count-in, while MbtToTicks finds its entry by measure. The next and previous steps are built
 * from those two conversions, and the text form scales ticks between the internal 960 per quarter
 * and the project timebase.
 */
#include "model/time/meter_map.h"

#include <algorithm>
#include <new>

#include "interfaces/time_server.h"
#include "model/time/bulk_load.h"
#include "model/time/time_map_engine.h"
#include "model/time/time_math.h"
#include "model/time/time_text.h"
#include "platform/system/format.h"

using vexil_time::ClampToInt32;

namespace {

// Serves as the meter of an empty list and as the filler for new slots. EntryAt returns a
// reference to it, so it needs static lifetime.
const CMeterEntry kInitialMeter{};

// 3840 ticks make a whole note at 960 per quarter.
constexpr std::int32_t kTicksPerWhole = 3840;

}  // namespace

// Code 11 still gives 3840 >> 11 = 1 tick per beat, while code 12 would give 0, a zero divisor in
// the position arithmetic. The key is held to the range of a signed byte, not to seven sharps or
// flats. Derived fields are not examined, because Recalculate overwrites them.
bool CMeterMap::IsValidEntry(const CMeterEntry& e) {
    return e.measure >= 1 && e.beats >= 1 && e.beats <= kMaxBeats && e.denominatorCode >= 0 &&
           e.denominatorCode <= kMaxDenominatorCode && e.key >= -128 && e.key <= 127;
}

// The persist tag carries the class id in its upper 16 bits and the version in the lower, here
// 0x100d0000. The list starts with one entry, and only SetEntryCount below 1 empties it.
CMeterMap::CMeterMap(ITimeServer* timeServer)
    : CZrbPersistObject(static_cast<std::uint32_t>(kClassId) << 16 | kVersion),
      m_timeServer(timeServer),
      m_entries(1, kInitialMeter) {}

CMeterMap* CMeterMap::Create(ITimeServer* timeServer) {
    try {
        CMeterMap* map = new CMeterMap(timeServer);
        map->Recalculate(0);
        return map;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void CMeterMap::Delete(CMeterMap* map) {
    delete map;
}

// The copy answers to the time server passed in, not to this map's, so its timebase and count-in
// follow the new owner.
CMeterMap* CMeterMap::Clone(ITimeServer* timeServer) const {
    try {
        CMeterMap* map = new CMeterMap(timeServer);
        map->m_entries = m_entries;
        map->Recalculate(0);
        return map;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Derived positions travel with their entries and do not depend on the time server, so neither map
// needs recalculating.
void CMeterMap::Swap(CMeterMap& other) {
    m_entries.swap(other.m_entries);
}

// A change made through the pointer takes effect on ticks only after Recalculate from that index,
// and the caller must keep the measures ascending. Inserting or removing entries can invalidate
// the pointer.
CMeterEntry* CMeterMap::GetEntry(int i) {
    return i >= 0 && i < GetEntryCount() ? &m_entries[i] : nullptr;
}

const CMeterEntry* CMeterMap::GetEntry(int i) const {
    return i >= 0 && i < GetEntryCount() ? &m_entries[i] : nullptr;
}

// Only an empty list is caught here; otherwise the index must be in range, as the Find methods'
// results are. They return 0 for an empty list, which lands on the initial meter.
const CMeterEntry& CMeterMap::EntryAt(int i) const {
    return m_entries.empty() ? kInitialMeter : m_entries[i];
}

// The entry is not moved to its sorted place, so its measure must stay between those of its
// neighbours for the binary searches to work.
int CMeterMap::SetEntry(int i, const CMeterEntry& entry, bool recalculate) {
    if (i < 0 || i >= GetEntryCount() || !IsValidEntry(entry))
        return 0;
    m_entries[i] = entry;
    if (recalculate)
        Recalculate(i);
    return 1;
}

int CMeterMap::InsertEntry(const CMeterEntry& entry) {
    if (!IsValidEntry(entry))
        return 0;
    // The first entry at or after the measure is either the one to replace or the place to insert
    // in front of, which keeps measures ascending and unique.
    auto it = std::lower_bound(m_entries.begin(), m_entries.end(), entry.measure,
                               [](const CMeterEntry& e, std::int32_t m) { return e.measure < m; });
    if (it != m_entries.end() && it->measure == entry.measure) {
        *it = entry;
    } else {
        try {
            // Insertion can reallocate the storage, so the iterator is taken anew before the index
            // is computed from it.
            it = m_entries.insert(it, entry);
        } catch (const std::bad_alloc&) {
            return 0;
        }
    }
    // Entries in front of the new one keep their ticks, so work starts at its index. In an empty
    // map that index is 0, and the entry is moved to measure 1 whatever it asked for.
    Recalculate(static_cast<int>(it - m_entries.begin()));
    return 1;
}

int CMeterMap::InsertLoadedEntries(std::vector<CMeterEntry> entries) {
    int first = -1;
    try {
        // The merge reports the first index that changed, and one recalculation from there covers
        // all the loaded entries. A negative index means there is nothing to recalculate.
        first = vexil_time::MergeSorted(
            m_entries, std::move(entries), [](const CMeterEntry& e) { return e.measure; },
            vexil_time::SameKey::Replace);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    if (first >= 0)
        Recalculate(first);
    return 1;
}

// Leaves the start ticks of later entries as they were, so that several removals can share one
// Recalculate. Removing index 0 also needs it, to bring the new first entry to measure 1.
int CMeterMap::RemoveEntry(int i) {
    if (i < 0 || i >= GetEntryCount() || GetEntryCount() < 2)
        return 0;
    m_entries.erase(m_entries.begin() + i);
    return 1;
}

int CMeterMap::RemoveEntryAndRecalc(int i) {
    if (!RemoveEntry(i))
        return 0;
    Recalculate(i);
    return 1;
}

int CMeterMap::SetEntryCount(int n) {
    if (n < 1) {
        // Swapping with an empty vector also gives up the storage, which clear() would keep.
        std::vector<CMeterEntry>().swap(m_entries);
        return 1;
    }
    const std::size_t old = m_entries.size();
    try {
        m_entries.resize(static_cast<std::size_t>(n));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    // Placeholders continue from the last measure: growing a list at measures 1 and 5 to four
    // entries adds 6 and 7. Their start ticks are still 0 until the caller recalculates.
    for (std::size_t i = old; i < m_entries.size(); ++i) {
        m_entries[i] = kInitialMeter;
        m_entries[i].measure =
            i == 0 ? 1 : ClampToInt32(static_cast<std::int64_t>(m_entries[i - 1].measure) + 1);
    }
    return 1;
}

int CMeterMap::Reset(const CMeterEntry& entry) {
    CMeterEntry first = entry;
    // Set before the check, so the measure the caller passed cannot cause a refusal. Validation
    // comes before the list is cut, so a refused entry changes nothing.
    first.measure = 1;
    if (!IsValidEntry(first))
        return 0;
    if (m_entries.size() > 1)
        m_entries.resize(1);
    return InsertEntry(first);
}

// Each start tick builds on the entry before it, so everything in front of the given index must
// already be correct. An index at or past the end does nothing, as after removing the last entry.
void CMeterMap::Recalculate(int from) {
    const int count = GetEntryCount();
    if (count == 0)
        return;
    // Entries changed in place through GetEntry are held to the limits here,
    // so that no beat is ever zero ticks long.
    auto derive = [](CMeterEntry& e) {
        // Halves the whole note once per code: code 2 gives 960 ticks and code 3 gives 480, so a
        // 6/8 measure is 6 * 480 = 2880.
        e.ticksPerBeat = kTicksPerWhole >> std::clamp(e.denominatorCode, 0, kMaxDenominatorCode);
        e.ticksPerMeasure = std::clamp(e.beats, 1, kMaxBeats) * e.ticksPerBeat;
    };
    // The first entry is pinned to measure 1 and tick 0, the origin for all the others.
    if (from <= 0) {
        CMeterEntry& e0 = m_entries[0];
        e0.measure = 1;
        e0.startTick = 0;
        derive(e0);
        from = 1;
    }
    for (int i = from; i < count; ++i) {
        const CMeterEntry& prev = m_entries[i - 1];
        CMeterEntry& e = m_entries[i];
        derive(e);
        // The span up to this entry is counted in the previous entry's meter: after 4/4 from
        // measure 1, an entry at measure 5 starts at 4 * 3840 = 15360. The product is formed in 64
        // bits and clamped, so far measures saturate rather than wrap.
        e.startTick = ClampToInt32(static_cast<std::int64_t>(prev.startTick) +
                                   (static_cast<std::int64_t>(e.measure) - prev.measure) *
                                       prev.ticksPerMeasure);
    }
}

int CMeterMap::FindEntryByTick(std::int32_t tick) const {
    const int count = GetEntryCount();
    if (count == 0)
        return 0;
    if (tick >= m_entries.back().startTick)
        return count - 1;
    // Finds the first entry starting after the tick and steps back one. With starts 0 and 15360,
    // tick 10000 finds index 1 and yields 0. A tick before the first start would yield -1, hence
    // the floor of 0.
    auto it =
        std::upper_bound(m_entries.begin(), m_entries.end(), tick,
                         [](std::int32_t t, const CMeterEntry& e) { return t < e.startTick; });
    return std::max(static_cast<int>(it - m_entries.begin()) - 1, 0);
}

int CMeterMap::FindEntryByMeasure(std::int32_t measure) const {
    const int count = GetEntryCount();
    if (count == 0)
        return 0;
    if (measure >= m_entries.back().measure)
        return count - 1;
    auto it = std::upper_bound(m_entries.begin(), m_entries.end(), measure,
                               [](std::int32_t m, const CMeterEntry& e) { return m < e.measure; });
    return std::max(static_cast<int>(it - m_entries.begin()) - 1, 0);
}

// An index outside the list falls through to the ordinary lookup by tick.
const CMeterEntry& CMeterMap::EntryInForce(std::int32_t tick) const {
    // While a count-in plays, the project keeps the meter in force where
    // playback started. The recorded index belongs to the active project's map.
    if (ITempoMapEngine* engine = GetTempoMapEngine();
        engine && m_timeServer && engine->GetActiveTimeServer() == m_timeServer) {
        const std::int32_t index = engine->GetCountInMeterIndex();
        if (index >= 0 && index < GetEntryCount())
            return m_entries[index];
    }
    return EntryAt(FindEntryByTick(tick));
}

std::int32_t CMeterMap::GetTicksPerBeatAt(std::int32_t tick) const {
    return EntryInForce(tick).ticksPerBeat;
}

std::int32_t CMeterMap::GetTicksPerMeasureAt(std::int32_t tick) const {
    return EntryInForce(tick).ticksPerMeasure;
}

// Beat and tick are not held to the meter, so an excess carries over: beat 5 of a 4/4 measure is
// the start of the next one, which NextBeatStart relies on. With 6/8 from measure 5 at tick 15360,
// 5:3:10 becomes 15360 + 2 * 480 + 10 = 16330.
void CMeterMap::MbtToTicks(std::int32_t* tick, std::int32_t measure, std::int32_t beat,
                           std::int32_t tickInBeat) const {
    const CMeterEntry& e = EntryAt(FindEntryByMeasure(measure));
    const std::int64_t t =
        (static_cast<std::int64_t>(measure) - e.measure) * e.ticksPerMeasure +
        static_cast<std::int64_t>(e.ticksPerBeat) * (static_cast<std::int64_t>(beat) - 1) +
        e.startTick + tickInBeat;
    if (tick)
        *tick = ClampToInt32(t);
}

// With 6/8 from measure 5 at tick 15360, tick 20000 lies 4640 ticks in: one whole measure of 2880
// gives measure 6, and the remaining 1760 gives beat 4 and tick 320. The divisions depend on
// Recalculate having kept both lengths at 1 or more. Null outputs are skipped.
void CMeterMap::TicksToMbt(std::int32_t tick, std::int32_t* measure, std::int32_t* beat,
                           std::int32_t* tickInBeat) const {
    const CMeterEntry& e = EntryInForce(tick);
    const std::int64_t d = static_cast<std::int64_t>(tick) - e.startTick;
    const std::int64_t inMeasure = d % e.ticksPerMeasure;
    if (measure)
        *measure = ClampToInt32(d / e.ticksPerMeasure + e.measure);
    if (beat)
        *beat = static_cast<std::int32_t>(inMeasure / e.ticksPerBeat + 1);
    if (tickInBeat)
        *tickInBeat = static_cast<std::int32_t>(inMeasure % e.ticksPerBeat);
}

std::int32_t CMeterMap::TicksToMeasure(std::int32_t tick) const {
    const CMeterEntry& e = EntryInForce(tick);
    return ClampToInt32((static_cast<std::int64_t>(tick) - e.startTick) / e.ticksPerMeasure +
                        e.measure);
}

// A tick already on a measure start moves on to the following one.
void CMeterMap::NextMeasureStart(std::int32_t* out, std::int32_t tick) const {
    std::int32_t m = 1, b = 1, t = 0;
    TicksToMbt(tick, &m, &b, &t);
    MbtToTicks(out, ClampToInt32(static_cast<std::int64_t>(m) + 1), 1, 0);
}

void CMeterMap::PrevMeasureStart(std::int32_t* out, std::int32_t tick) const {
    std::int32_t m = 1, b = 1, t = 0;
    TicksToMbt(tick, &m, &b, &t);
    // Only a tick exactly on a measure start steps back; one inside a measure goes to that
    // measure's own start. Measure 1 has nothing before it and stays.
    if (b == 1 && t == 0 && m >= 2)
        --m;
    MbtToTicks(out, m, 1, 0);
}

void CMeterMap::NextBeatStart(std::int32_t* out, std::int32_t tick) const {
    std::int32_t m = 1, b = 1, t = 0;
    TicksToMbt(tick, &m, &b, &t);
    MbtToTicks(out, m, ClampToInt32(static_cast<std::int64_t>(b) + 1), 0);
}

void CMeterMap::PrevBeatStart(std::int32_t* out, std::int32_t tick) const {
    std::int32_t m = 1, b = 1, t = 0;
    TicksToMbt(tick, &m, &b, &t);
    if (b != 1) {
        // On a beat the step goes to the beat before, and inside a beat to its own start.
        MbtToTicks(out, m, t == 0 ? b - 1 : b, 0);
    } else if (t == 0 && m != 1) {
        // The last beat of the previous measure, in that measure's meter.
        std::int32_t prevStart = 0;
        MbtToTicks(&prevStart, m - 1, 1, 0);
        MbtToTicks(out, m - 1, EntryAt(FindEntryByTick(prevStart)).beats, 0);
    } else {
        MbtToTicks(out, m, 1, 0);
    }
}

std::int32_t CMeterMap::Timebase() const {
    const std::int32_t tb = m_timeServer ? m_timeServer->GetTimebase() : 960;
    // A time server never holds a timebase below 48; should 0 appear anyway,
    // ticks are shown unscaled rather than divided by zero.
    return tb >= 1 ? tb : 960;
}

int CMeterMap::FormatMbt(std::int32_t tick, WCHAR* buffer, std::size_t capacity,
                         bool padBeat) const {
    std::int32_t m = 1, b = 1, t = 0;
    TicksToMbt(tick, &m, &b, &t);
    // Ticks are held at 960 per quarter and shown in project units: at a timebase of 480, tick 240
    // prints as 120. The division drops fractions.
    const std::int64_t shown = static_cast<std::int64_t>(t) * Timebase() / 960;
    return platform::text::formatToBufferW(
        buffer, capacity, padBeat ? u"%u:%02u:%03u" : u"%u:%u:%03u", static_cast<std::uint32_t>(m),
        static_cast<std::uint32_t>(b), static_cast<std::uint32_t>(shown));
}

// Measure and beat are not checked against the meter. An empty or overlong field keeps its
// default, and a measure or beat of 0 becomes 1, because both count from 1.
void CMeterMap::ParseMbt(std::u16string_view text, std::int32_t* measure, std::int32_t* beat,
                         std::int32_t* tickInBeat) const {
    std::int32_t m = 1, b = 1, t = 0;
    std::size_t pos = 0;
    const std::u16string_view first = vexil_time::NextField(text, pos);
    if (!first.empty() && first.size() <= vexil_time::kMaxFieldLength)
        m = vexil_time::ReadDecimalField(first);
    const std::u16string_view second = vexil_time::NextField(text, pos);
    if (!second.empty() && second.size() <= vexil_time::kMaxFieldLength)
        b = vexil_time::ReadDecimalField(second);
    const std::u16string_view third = vexil_time::NextField(text, pos);
    // The reverse of FormatMbt's scaling: 120 typed at a timebase of 480 is 240 internal ticks.
    if (!third.empty() && third.size() <= vexil_time::kMaxFieldLength)
        t = static_cast<std::int32_t>(
            static_cast<std::int64_t>(vexil_time::ReadDecimalField(third)) * 960 / Timebase());
    if (m == 0)
        m = 1;
    if (b == 0)
        b = 1;
    if (measure)
        *measure = m;
    if (beat)
        *beat = b;
    if (tickInBeat)
        *tickInBeat = t;
}

// Rebases the range so that its first measure becomes 1: from measure 9, an entry at 5 that is
// still in force goes to 1, and one at 11 goes to 3. An entry at the end measure is included. The
// held flag is set only when an entry starts inside the range and all insertions succeed.
int CMeterMap::CopyRange(CMeterMap* destination, std::int32_t from, std::int32_t to,
                         int* heldEntries) const {
    if (heldEntries)
        *heldEntries = 0;
    if (!destination || destination == this)
        return 0;
    int ok = 1;
    bool copiedInRange = false;
    for (int i = FindEntryByMeasure(from); i < GetEntryCount() && m_entries[i].measure <= to; ++i) {
        CMeterEntry e = m_entries[i];
        if (e.measure < from) {
            e.measure = 1;  // the meter in force where the range starts
        } else {
            e.measure = ClampToInt32(static_cast<std::int64_t>(e.measure) - from + 1);
            copiedInRange = true;
        }
        if (!destination->InsertEntry(e)) {
            ok = 0;
            break;
        }
    }
    destination->Recalculate(0);
    if (heldEntries && ok && copiedInRange)
        *heldEntries = 1;
    return ok;
}

// Moves the entries that start in the range, end measure excluded, to the destination if there is
// one. If an insertion fails, entries already moved stay moved, and both maps are recalculated
// before returning 0.
int CMeterMap::CutRange(CMeterMap* destination, std::int32_t from, std::int32_t to, bool slide,
                        int* heldEntries) {
    if (heldEntries)
        *heldEntries = 0;
    if (from == to || destination == this)
        return 1;
    bool rangeHeld = false;
    int i = FindEntryByMeasure(from);
    while (i < GetEntryCount() && m_entries[i].measure < to) {
        if (m_entries[i].measure < from) {  // in force before the range: kept, not copied
            ++i;
            continue;
        }
        rangeHeld = true;
        if (destination) {
            CMeterEntry copy = m_entries[i];
            copy.measure = ClampToInt32(static_cast<std::int64_t>(copy.measure) - from + 1);
            if (!destination->InsertEntry(copy)) {
                Recalculate(0);
                destination->Recalculate(0);
                return 0;
            }
        }
        // Entry 0 is copied but not erased, since the map needs a meter at measure 1. After an
        // erase the next entry takes this index, so it is not advanced.
        if (i != 0) {
            m_entries.erase(m_entries.begin() + i);
        } else {
            ++i;
        }
    }
    // Closes the gap: cutting measures 5 up to 9 moves an entry at 12 to 8.
    if (slide) {
        const std::int64_t shift = static_cast<std::int64_t>(to) - from;
        for (int k = 1; k < GetEntryCount(); ++k) {
            if (m_entries[k].measure < to)
                continue;
            m_entries[k].measure = ClampToInt32(m_entries[k].measure - shift);
        }
        // A slid entry that lands on the entry kept in front of it replaces it.
        for (int k = 1; k < GetEntryCount();) {
            if (m_entries[k].measure <= m_entries[k - 1].measure) {
                // Cutting from 1 up to 5 slides an entry at 5 onto entry 0; the older one goes,
                // and the same index is tested again.
                m_entries.erase(m_entries.begin() + (k - 1));
            } else {
                ++k;
            }
        }
    }
    Recalculate(0);
    if (destination)
        destination->Recalculate(0);
    if (heldEntries && rangeHeld)
        *heldEntries = 1;
    return 1;
}

// Lays down the source count times, each copy size measures after the last. Pasting at 5 with size
// 4, source measure 3 lands on 7 and then 11. Room is made before anything is inserted, so pasted
// entries are neither cleared nor shifted.
int CMeterMap::PasteRange(const CMeterMap* source, std::int32_t at, std::int32_t count,
                          std::int32_t size, bool shift) {
    if (!source || source == this)
        return 0;
    const std::int64_t span = static_cast<std::int64_t>(count) * size;
    auto firstAt =
        std::lower_bound(m_entries.begin(), m_entries.end(), at,
                         [](const CMeterEntry& e, std::int32_t m) { return e.measure < m; });
    // Entry 0 is neither erased nor shifted, even when pasting at measure 1; a pasted entry for
    // that measure replaces it.
    const int first = std::max(static_cast<int>(firstAt - m_entries.begin()), 1);
    if (!shift) {
        while (first < GetEntryCount() && m_entries[first].measure <= at + span)
            m_entries.erase(m_entries.begin() + first);
    } else {
        for (int i = first; i < GetEntryCount(); ++i)
            m_entries[i].measure = ClampToInt32(m_entries[i].measure + span);
    }
    int ok = 1;
    for (std::int32_t k = 0; ok && k < count; ++k) {
        for (const CMeterEntry& src : source->m_entries) {
            CMeterEntry e = src;
            e.measure = ClampToInt32(static_cast<std::int64_t>(src.measure) + at - 1 +
                                     static_cast<std::int64_t>(k) * size);
            if (!InsertEntry(e)) {
                ok = 0;
                break;
            }
        }
    }
    Recalculate(0);
    return ok;
}

// An entry at the insertion point moves too, so the new measures take the meter before it:
// inserting 2 * 4 measures at 5 moves an entry at 5 to 13.
int CMeterMap::InsertMeasures(ITimeMapProject* /*project*/, std::int32_t at, std::int32_t count,
                              std::int32_t size) {
    const std::int64_t span = static_cast<std::int64_t>(count) * size;
    // Entry 0 stays at measure 1; a negative span would reorder the entries.
    if (span > 0) {
        for (int i = 1; i < GetEntryCount(); ++i)
            if (m_entries[i].measure >= at)
                m_entries[i].measure = ClampToInt32(m_entries[i].measure + span);
    }
    Recalculate(0);
    return 1;
}
