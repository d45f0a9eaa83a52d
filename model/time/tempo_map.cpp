/*
 * Converts positions between ticks, time, samples, reference time, SMPTE frames and text, using a
 * list of tempo changes sorted by tick. Entry 0 is held at tick 0, and each entry stores the time
 * at which it starts. Recalculate derives those times from entry to entry, so an edit has to be
 * followed by it before times, frames or samples are looked up. Tempo-dependent conversions find
 * the entry in force and count on from its tick and time at its tempo. The project is told of
 * changes through Recalculate, the playing engine separately through NotifyTempoChange.
 */
#include "model/time/tempo_map.h"

#include <algorithm>
#include <limits>
#include <new>
#include <utility>

#include "interfaces/time_map_project.h"
#include "interfaces/time_server.h"
#include "midi/reftime/ref_time.h"
#include "model/time/meter_map.h"
#include "model/time/bulk_load.h"
#include "model/time/time_map_engine.h"
#include "model/time/time_math.h"
#include "model/time/time_text.h"
#include "platform/system/format.h"

using vexil_time::ClampToInt32;
using vexil_time::TruncToInt32;
using vexil_time::TruncToInt64;

namespace {

// At 960 ticks per quarter, one tick lasts exactly as many of these units as a quarter has
// microseconds. Tick distance times microseconds per quarter is therefore a whole number and no
// rounding error builds up along the map.
constexpr std::int64_t kTimeUnitsPerSecond = 960'000'000;  // 1/960 microsecond
// The factor 100 matches FramesPer100Seconds, which lets 29.97 take part in integer arithmetic as
// 2997.
constexpr std::int64_t kFrameTimeScale = 96'000'000'000;   // time units x 100
constexpr std::int32_t kDefaultSampleRate = 44100;

// A plain cast would drop the high bits and could turn a huge position into a negative one; here
// it stops at the nearest 64-bit limit.
std::int64_t SaturateToInt64(__int128 v) {
    if (v > std::numeric_limits<std::int64_t>::max())
        return std::numeric_limits<std::int64_t>::max();
    if (v < std::numeric_limits<std::int64_t>::min())
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(v);
}

// n / d truncated toward zero; the 128-bit division only when n needs it.
std::int64_t DivTrunc(__int128 n, __int128 d) {
    // The divisor is tested against the upper limit only, so callers must pass a positive one.
    if (n >= std::numeric_limits<std::int64_t>::min() &&
        n <= std::numeric_limits<std::int64_t>::max() &&
        d <= std::numeric_limits<std::int64_t>::max()) {
        return static_cast<std::int64_t>(n) / static_cast<std::int64_t>(d);
    }
    return SaturateToInt64(n / d);
}

// The sum is formed in 64 bits before it is clamped: 2,147,483,000 + 960 ends at 2,147,483,647
// instead of wrapping to a negative tick.
std::int32_t AddTicks(std::int64_t a, std::int64_t b) {
    return ClampToInt32(a + b);
}

}  // namespace

// Tempo is in hundredths of a beat per minute, 6,000,000,000 / micros rounded to the nearest. Half
// of that constant is divided and the quotient doubled, with the remainder adding 0, 1 or 2.
// 500,000 microseconds gives q = 6000, r = 0 and tempo 12000, which is 120.00. Inputs below 3 are
// raised to 3, since 2 would give 3,000,000,000, too large for the int32 result.
std::int32_t MicrosPerQuarterToTempo(std::uint32_t micros) {
    const std::uint64_t u = std::max<std::uint32_t>(micros, 3);
    const std::uint64_t q = 3'000'000'000u / u;
    const std::uint64_t r = 3'000'000'000u % u;
    std::uint64_t tempo;
    if (4 * r < u)
        tempo = 2 * q;
    else if (4 * r < 3 * u)
        tempo = 2 * q + 1;
    else
        tempo = 2 * q + 2;
    return static_cast<std::int32_t>(tempo);
}

// Turns a real frame number into the count its drop-frame label stands for. Ten minutes hold 17982
// real frames but 18000 labels; the first minute has 1800 frames and the other nine 1798 each,
// with two labels skipped at the start of each of those nine. Frame 1800 gives k = 1 and 1802, the
// label 00:01:00:02; frame 17982 gives 18000, the label 00:10:00:00.
std::int32_t DropFrameToNominal(std::int32_t frames) {
    const std::int64_t block = frames / 17982;
    std::int64_t r = frames % 17982;
    int k = 0;
    for (int j = 0; j < 9; ++j)
        if (r >= 1800 + 1798 * j)
            ++k;
    r += 2 * k;
    return ClampToInt32(block * 18000 + r);
}

// Inverse of DropFrameToNominal. The thresholds sit at 1802 and not 1800 because labels 1800 and
// 1801 do not exist; they stay uncorrected and so fall on real frames 1800 and 1801, the same
// frames that labels 1802 and 1803 give.
std::int32_t NominalToDropFrame(std::int32_t frames) {
    const std::int64_t block = frames / 18000;
    std::int64_t r = frames % 18000;
    int k = 0;
    for (int j = 0; j < 9; ++j)
        if (r >= 1802 + 1800 * j)
            ++k;
    r -= 2 * k;
    return ClampToInt32(block * 17982 + r);
}

// Reads up to four fields in the order hours, minutes, seconds, frames. The first empty token ends
// the reading and leaves the remaining fields 0, while an overlong token leaves only its own field
// 0. Each output may be null.
void ParseTimeFields(std::u16string_view text, std::int32_t* hours, std::int32_t* minutes,
                     std::int32_t* seconds, std::int32_t* frames) {
    std::int32_t fields[4] = {0, 0, 0, 0};
    std::size_t pos = 0;
    for (int i = 0; i < 4; ++i) {
        const std::u16string_view token = vexil_time::NextField(text, pos);
        if (token.empty())
            break;
        if (token.size() <= vexil_time::kMaxFieldLength)
            fields[i] = vexil_time::ReadDecimalField(token);
    }
    // Only the hours are limited here; larger minutes, seconds or frames pass through and are
    // carried over by HmsfToFrames.
    if (fields[0] > 23)
        fields[0] = 23;
    if (hours)
        *hours = fields[0];
    if (minutes)
        *minutes = fields[1];
    if (seconds)
        *seconds = fields[2];
    if (frames)
        *frames = fields[3];
}

CTempoMap::CTempoMap(ITimeServer* timeServer)
    : CZrbPersistObject(static_cast<std::uint32_t>(kClassId) << 16 | kVersion),
      m_timeServer(timeServer),
      m_entries(1, kInitialTempo) {}

// Recalculate gives the single starting entry its tick and times; the null project means nobody is
// notified. Running out of memory is reported as null and not as an exception.
CTempoMap* CTempoMap::Create(ITimeServer* timeServer) {
    try {
        CTempoMap* map = new CTempoMap(timeServer);
        map->Recalculate(nullptr, 0);
        return map;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

CTempoMap* CTempoMap::CreateForSeq(ITimeMapProject* project) {
    return Create(project ? project->GetTimeServer() : nullptr);
}

void CTempoMap::Delete(CTempoMap* map) {
    delete map;
}

// The copy takes the settings and entries but belongs to the time server passed in, which then
// supplies its default sample rate and its meter map.
CTempoMap* CTempoMap::Clone(ITimeServer* timeServer) const {
    try {
        CTempoMap* map = new CTempoMap(timeServer);
        CopySettings(map);
        map->m_entries = m_entries;
        map->Recalculate(nullptr, 0);
        return map;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

CTempoMap* CTempoMap::CloneForSeq(ITimeMapProject* project) const {
    return Clone(project ? project->GetTimeServer() : nullptr);
}

// The time servers stay where they are. The stored times move along with their entries, so no
// recalculation is needed, but neither the project nor the engine is told.
void CTempoMap::Swap(CTempoMap& other) {
    std::swap(m_smpteFormat, other.m_smpteFormat);
    std::swap(m_smpteOffset, other.m_smpteOffset);
    std::swap(m_selectedRatio, other.m_selectedRatio);
    std::swap(m_ratios, other.m_ratios);
    m_entries.swap(other.m_entries);
}

// The ratios are assigned directly and not through SelectTempoRatio, so copying never changes the
// engine's clock ratio, even when the destination belongs to the active time server.
void CTempoMap::CopySettings(CTempoMap* destination) const {
    if (!destination || destination == this)
        return;
    destination->m_smpteFormat = m_smpteFormat;
    destination->m_smpteOffset = m_smpteOffset;
    destination->m_selectedRatio = m_selectedRatio;
    std::copy(std::begin(m_ratios), std::end(m_ratios), std::begin(destination->m_ratios));
}

// The 30 drop format falls to the default and runs at 30.0: dropping affects the labels, not the
// speed.
double CTempoMap::GetFrameRate() const {
    switch (m_smpteFormat) {
        case kSmpte24:
            return 24.0;
        case kSmpte25:
            return 25.0;
        case kSmpte2997Drop:
        case kSmpte2997:
            return 29.97;
        default:
            return 30.0;
    }
}

// The two-bit MIDI Time Code rate, already shifted to bits 5 and 6, where it shares a byte with
// the hours. Both drop formats share one code, and 29.97 without drop goes out as 30.
std::uint8_t CTempoMap::GetMtcRateCode() const {
    switch (m_smpteFormat) {
        case kSmpte24:
            return 0x00;
        case kSmpte25:
            return 0x20;
        case kSmpte30Drop:
        case kSmpte2997Drop:
            return 0x40;
        default:
            return 0x60;
    }
}

// Selecting the current index again sends the new value to the engine if the selected ratio was
// the one changed; otherwise it just resends the same ratio.
void CTempoMap::SetTempoRatio(std::uint32_t index, std::uint32_t value) {
    if (index >= 3)
        return;
    m_ratios[index] = value;
    SelectTempoRatio(m_selectedRatio);
}

void CTempoMap::SelectTempoRatio(std::uint32_t index) {
    if (index >= 3)
        return;
    m_selectedRatio = index;
    ITempoMapEngine* engine = GetTempoMapEngine();
    // Several maps may exist, but only the one whose time server is active may drive the clock.
    // The selection is stored in either case.
    if (engine && m_timeServer && engine->GetActiveTimeServer() == m_timeServer)
        engine->SetClockTempoRatio(m_ratios[m_selectedRatio]);
}

std::uint32_t CTempoMap::GetTempoRatio(std::uint32_t index) const {
    return index < 3 ? m_ratios[index] : 0;
}

// Lets the conversions work on an empty map, with the initial tempo in force everywhere. In a map
// with entries the index is not checked and must be valid.
const CTempoEntry& CTempoMap::EntryAt(int i) const {
    return m_entries.empty() ? kInitialTempo : m_entries[i];
}

// Below 1 the map becomes empty and its storage is released. Growing adds placeholders one tick
// apart, whose times are not worked out here: call Recalculate once the real entries are in place.
int CTempoMap::SetEntryCount(int n) {
    if (n < 1) {
        std::vector<CTempoEntry>().swap(m_entries);
        return 1;
    }
    const std::size_t old = m_entries.size();
    try {
        m_entries.resize(static_cast<std::size_t>(n));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    // Placeholders that keep the array ordered and every tempo divisible.
    for (std::size_t i = old; i < m_entries.size(); ++i) {
        m_entries[i] = kInitialTempo;
        m_entries[i].tick = i == 0 ? 0 : AddTicks(m_entries[i - 1].tick, 1);
    }
    return 1;
}

// Keeps ticks sorted and unique: an entry at an existing tick replaces the old one. Tempo and tick
// must have been checked already, and times from the returned index on are stale until Recalculate
// runs.
int CTempoMap::InsertValidEntry(const CTempoEntry& entry, int* index) {
    auto it = std::lower_bound(m_entries.begin(), m_entries.end(), entry.tick,
                               [](const CTempoEntry& e, std::int32_t t) { return e.tick < t; });
    if (it != m_entries.end() && it->tick == entry.tick) {
        *it = entry;
    } else {
        try {
            it = m_entries.insert(it, entry);
        } catch (const std::bad_alloc&) {
            return 0;
        }
    }
    *index = static_cast<int>(it - m_entries.begin());
    return 1;
}

int CTempoMap::InsertEntry(ITimeMapProject* project, const CTempoEntry& entry, int* index) {
    // A tempo below 1 would divide by zero; a tick before 0 would stand
    // before the entry that must open the map.
    if (entry.tempo < 1 || entry.tick < 0)
        return 0;
    int at = 0;
    if (!InsertValidEntry(entry, &at))
        return 0;
    // Entries before this index keep their times, as a tempo only affects what follows it. In an
    // empty map the new entry lands at index 0 and is moved to tick 0 here.
    Recalculate(project, at);
    NotifyTempoChange(at);
    if (index)
        *index = at;
    return 1;
}

// Merges a whole batch and recalculates once from the first affected entry, instead of once per
// entry. A loaded entry replaces one at the same tick.
int CTempoMap::InsertLoadedEntries(std::vector<CTempoEntry> entries) {
    int first = -1;
    try {
        first = vexil_time::MergeSorted(
            m_entries, std::move(entries), [](const CTempoEntry& e) { return e.tick; },
            vexil_time::SameKey::Replace);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    if (first < 0)
        return 1;
    Recalculate(nullptr, first);
    // NotifyTempoChange ignores every index except the one in force at the playing position, so at
    // most one call reaches the engine.
    for (int i = first; i < GetEntryCount(); ++i)
        NotifyTempoChange(i);
    return 1;
}

// Overwrites in place without sorting, so the new tick must stay between those of its neighbours,
// or the binary searches fail. With a null project the times stay as they were passed in until the
// caller runs Recalculate.
int CTempoMap::SetEntry(int i, const CTempoEntry& entry, ITimeMapProject* project) {
    if (i < 0 || i >= GetEntryCount() || entry.tempo < 1 || entry.tick < 0)
        return 0;
    m_entries[i] = entry;
    if (project)
        Recalculate(project, i);
    NotifyTempoChange(i);
    return 1;
}

// The last remaining entry cannot be removed. When entry 0 goes, Recalculate moves its successor
// to tick 0: with entries at 0 and 1920, the second tempo then applies from the start.
int CTempoMap::RemoveEntry(ITimeMapProject* project, int i) {
    if (i < 0 || i >= GetEntryCount() || GetEntryCount() < 2)
        return 0;
    m_entries.erase(m_entries.begin() + i);
    Recalculate(project, i);
    return 1;
}

// Cuts the map down to one entry, which the insertion at tick 0 then replaces. The tick passed in
// is ignored.
int CTempoMap::Reset(ITimeMapProject* project, const CTempoEntry& entry) {
    if (entry.tempo < 1)
        return 0;
    if (m_entries.size() > 1)
        m_entries.resize(1);
    CTempoEntry first = entry;
    first.tick = 0;
    return InsertEntry(project, first, nullptr);
}

void CTempoMap::Recalculate(ITimeMapProject* project, int from) {
    const int count = GetEntryCount();
    // Taken before from is raised to 1, so a change at entry 0 is still announced from there. The
    // clamp covers the removal of the last entry, where from equals the count.
    const int first = std::clamp(from, 0, std::max(count - 1, 0));
    if (count > 0) {
        if (from <= 0) {
            CTempoEntry& e0 = m_entries[0];
            e0.tick = 0;
            e0.time = 0;
            e0.seconds = 0.0;
            e0.microseconds = 0.0;
            from = 1;
        }
        for (int i = from; i < count; ++i) {
            const CTempoEntry& prev = m_entries[i - 1];
            CTempoEntry& e = m_entries[i];
            // The distance is charged at the previous entry's tempo, since an entry's own tempo
            // starts at its tick. At 500,000 microseconds per quarter, an entry 1920 ticks later
            // starts 960,000,000 units later, which is one second. Times before from are trusted
            // as they stand.
            const __int128 time = static_cast<__int128>(prev.time) +
                                  static_cast<__int128>(TempoToMicrosPerQuarter(prev.tempo)) *
                                      (static_cast<std::int64_t>(e.tick) - prev.tick);
            e.time = static_cast<std::uint64_t>(std::max<std::int64_t>(SaturateToInt64(time), 0));
            e.seconds = static_cast<double>(e.time) * 1.0416666666666667e-9;
            e.microseconds = static_cast<double>(e.time) * 0.0010416666666666667;
        }
    }
    if (project) {
        project->InvalidateTimes();
        project->NotifyAudioTempoChange(EntryAt(first).tick);
    }
}

// Finds the last entry at or before the tick; a tick before the first entry yields index 0.
int CTempoMap::SearchEntryByTick(std::int32_t tick) const {
    if (m_entries.empty())
        return 0;
    auto it = std::upper_bound(m_entries.begin(), m_entries.end(), tick,
                               [](std::int32_t t, const CTempoEntry& e) { return t < e.tick; });
    return std::max(static_cast<int>(it - m_entries.begin()) - 1, 0);
}

int CTempoMap::FindEntryByTime(std::uint64_t time) const {
    const int count = GetEntryCount();
    if (count == 0)
        return 0;
    if (time >= m_entries.back().time)
        return count - 1;
    auto it = std::upper_bound(m_entries.begin(), m_entries.end(), time,
                               [](std::uint64_t t, const CTempoEntry& e) { return t < e.time; });
    return std::max(static_cast<int>(it - m_entries.begin()) - 1, 0);
}

int CTempoMap::FindEntryBySeconds(double seconds) const {
    // Written as a negated comparison because NaN fails every comparison and would otherwise reach
    // the integer cast.
    if (!(seconds > 0.0))
        seconds = 0.0;  // NaN too
    // Rounding to the nearest unit keeps a time exactly on an entry's start from falling to the
    // entry before it through floating-point error. Values of 2^64 and above are cut off, as
    // casting them would be undefined.
    const double x = seconds * static_cast<double>(kTimeUnitsPerSecond) + 0.5;
    const std::uint64_t time = x >= 18446744073709551615.0
                                   ? std::numeric_limits<std::uint64_t>::max()
                                   : static_cast<std::uint64_t>(x);
    return FindEntryByTime(time);
}

std::int32_t CTempoMap::FramesPer100Seconds() const {
    return static_cast<std::int32_t>(GetFrameRate() * 100.0);
}

// Frame numbers include the SMPTE offset, so it is taken off first, and frames before it count as
// time 0. At 25 fps, 50 frames past the offset give 50 * 96,000,000,000 / 2500 = 1,920,000,000
// units, or two seconds.
int CTempoMap::FindEntryByFrame(std::int32_t frames) const {
    std::int64_t d = static_cast<std::int64_t>(frames) - m_smpteOffset;
    if (d < 0)
        d = 0;
    const std::int64_t fps100 = FramesPer100Seconds();
    const std::int64_t time =
        DivTrunc(static_cast<__int128>(d) * kFrameTimeScale + fps100 / 2, fps100);
    return FindEntryByTime(static_cast<std::uint64_t>(time));
}

// In beats per minute. The answer never exceeds 1000.0, which is also the answer for an empty map.
double CTempoMap::GetMinTempo() const {
    if (m_entries.empty())
        return 1000.0;
    std::int32_t least = 100000;
    for (const CTempoEntry& e : m_entries)
        least = std::min(least, e.tempo);
    return least * 0.01;
}

// A tick before 0 gives a negative time, counted backwards at the first entry's tempo.
std::int64_t CTempoMap::TicksToTime(std::int32_t tick) const {
    const CTempoEntry& e = EntryAt(FindEntryByTick(tick));
    return SaturateToInt64(static_cast<__int128>(e.time) +
                           static_cast<__int128>(TempoToMicrosPerQuarter(e.tempo)) *
                               (static_cast<std::int64_t>(tick) - e.tick));
}

std::int32_t CTempoMap::TicksToFrames(std::int32_t tick, int rounding) const {
    // DivTrunc drops the fraction, so the bias chooses the rounding: half a frame for nearest, one
    // unit less than a frame for up, so that an exact frame is not pushed to the next.
    const std::int64_t bias = rounding == kRoundNearest ? 48'000'000'000
                              : rounding == kRoundUp    ? 95'999'999'999
                                                        : 0;
    const std::int64_t frames = DivTrunc(
        static_cast<__int128>(FramesPer100Seconds()) * TicksToTime(tick) + bias, kFrameTimeScale);
    return ClampToInt32(static_cast<std::int64_t>(m_smpteOffset) + frames);
}

// Both the frame position and the entry's start are scaled by fps100, leaving a single division
// and a single rounding. At 25 fps, no offset and 500,000 microseconds per quarter, frame 25 gives
// 2,400,000,000,000 / 1,250,000,000 = 1920 ticks.
std::int32_t CTempoMap::FramesToTicks(std::int32_t frames, int rounding) const {
    const CTempoEntry& e = EntryAt(FindEntryByFrame(frames));
    const std::int64_t fps100 = FramesPer100Seconds();
    const std::int64_t d = TempoToMicrosPerQuarter(e.tempo) * fps100;
    const __int128 n =
        static_cast<__int128>(static_cast<std::int64_t>(frames) - m_smpteOffset) * kFrameTimeScale -
        static_cast<__int128>(fps100) * e.time;
    const std::int64_t bias = rounding == kRoundNearest ? d / 2 : rounding == kRoundUp ? d - 1 : 0;
    return AddTicks(e.tick, DivTrunc(n + bias, d));
}

std::int32_t CTempoMap::ResolveRate(std::int32_t rate) const {
    if (rate >= 1)
        return rate;
    const std::int32_t own = m_timeServer ? m_timeServer->GetSampleRate() : 0;
    // A time server never holds a rate below 1; should one appear anyway,
    // the default rate keeps every division defined.
    return own >= 1 ? own : kDefaultSampleRate;
}

// A rate below 1 selects the time server's rate. One second at 44100 gives 44100 samples; a count
// that does not fit 0 to 0x7FFFFFFF is returned as 0x7FFFFFFF.
std::int32_t CTempoMap::TicksToSamples(std::int32_t tick, std::int32_t rate) const {
    const std::int32_t r = ResolveRate(rate);
    const std::int64_t samples =
        DivTrunc(static_cast<__int128>(TicksToTime(tick)) * r + kTimeUnitsPerSecond / 2,
                 kTimeUnitsPerSecond);
    if (samples < 0 || samples > 0x7FFFFFFF)
        return 0x7FFFFFFF;
    return static_cast<std::int32_t>(samples);
}

// Floating point only picks the entry; the distance from it is worked out in integers and rounded
// to the nearest tick. At 44100, with 500,000 microseconds per quarter, sample 44100 gives tick
// 1920.
std::int32_t CTempoMap::SamplesToTicks(std::int64_t samples, std::int32_t rate) const {
    const std::int32_t r = ResolveRate(rate);
    const CTempoEntry& e =
        EntryAt(FindEntryBySeconds(static_cast<double>(samples) / static_cast<double>(r)));
    const __int128 d = static_cast<__int128>(TempoToMicrosPerQuarter(e.tempo)) * r;
    const __int128 n =
        static_cast<__int128>(samples) * kTimeUnitsPerSecond - static_cast<__int128>(e.time) * r;
    return AddTicks(e.tick, DivTrunc(n + d / 2, d));
}

// Reference time counts 100-nanosecond units, 10,000,000 to the second; a fraction is cut off.
std::int64_t CTempoMap::SamplesToRefTime(std::int64_t samples) const {
    return DivTrunc(static_cast<__int128>(samples) * 10'000'000, ResolveRate(0));
}

std::int32_t CTempoMap::RefTimeToSamples(std::int64_t refTime) const {
    return RefTimeToSampleCount(refTime, static_cast<std::uint32_t>(ResolveRate(0)), true);
}

// Goes through whole samples, so the result lies on a sample of the map's own rate and inherits
// the upper limit of TicksToSamples.
std::int64_t CTempoMap::TicksToRefTime(std::int32_t tick) const {
    return SamplesToRefTime(TicksToSamples(tick, 0));
}

std::int32_t CTempoMap::RefTimeToTicks(std::int64_t refTime) const {
    return SamplesToTicks(RefTimeToSamples(refTime), 0);
}

// A plain duration conversion: unlike TicksToFrames, this and the next three methods neither use
// the tempo entries nor add the SMPTE offset.
std::int32_t CTempoMap::RefTimeToFrames(std::int64_t refTime) const {
    return TruncToInt32(GetFrameRate() * static_cast<double>(refTime) * 1e-7 + 0.5);
}

std::int64_t CTempoMap::FramesToRefTime(std::int32_t frames) const {
    return TruncToInt64(static_cast<double>(frames) * 10'000'000.0 / GetFrameRate());
}

std::int32_t CTempoMap::SamplesToFrames(std::int64_t samples) const {
    return TruncToInt32(GetFrameRate() / ResolveRate(0) * static_cast<double>(samples) + 0.5);
}

// Cuts off the fraction, whereas SamplesToFrames rounds, so a frame that starts between two
// samples gives the earlier one.
std::int64_t CTempoMap::FramesToSamples(std::int32_t frames) const {
    return TruncToInt64(ResolveRate(0) / GetFrameRate() * static_cast<double>(frames));
}

// Expects a frame number that already includes the offset, as TicksToFrames returns it. Labels
// count 30 per second at 29.97 too, because 29.97 + 0.5 truncates to 30. Hours wrap at 24.
void CTempoMap::FramesToHmsf(std::int32_t frames, std::int32_t* hours, std::int32_t* minutes,
                             std::int32_t* seconds, std::int32_t* frameField) const {
    const std::int32_t f = TruncToInt32(GetFrameRate() + 0.5);
    std::int32_t n = frames;
    if (m_smpteFormat == kSmpte30Drop || m_smpteFormat == kSmpte2997Drop)
        n = DropFrameToNominal(n);
    if (frameField)
        *frameField = n % f;
    if (seconds)
        *seconds = (n / f) % 60;
    if (minutes)
        *minutes = (n / (60 * f)) % 60;
    if (hours)
        *hours = (n / (3600 * f)) % 24;
}

// Oversized fields carry over: 90 seconds counts as one minute thirty. With clampToOffset, a time
// before the SMPTE offset becomes the offset itself, which corresponds to tick 0.
std::int32_t CTempoMap::HmsfToFrames(std::int32_t hours, std::int32_t minutes, std::int32_t seconds,
                                     std::int32_t frames, bool clampToOffset) const {
    const std::int64_t f = TruncToInt32(GetFrameRate() + 0.5);
    std::int32_t n = ClampToInt32(
        f * ((static_cast<std::int64_t>(hours) * 60 + minutes) * 60 + seconds) + frames);
    if (m_smpteFormat == kSmpte30Drop || m_smpteFormat == kSmpte2997Drop)
        n = NominalToDropFrame(n);
    if (clampToOffset && n < m_smpteOffset)
        n = m_smpteOffset;
    return n;
}

int CTempoMap::FormatSmpte(std::int32_t tick, WCHAR* buffer, std::size_t capacity) const {
    std::int32_t h = 0, m = 0, s = 0, f = 0;
    FramesToHmsf(TicksToFrames(tick, kRoundNearest), &h, &m, &s, &f);
    return platform::text::formatToBufferW(
        buffer, capacity, u"%02u:%02u:%02u:%02u", static_cast<std::uint32_t>(h),
        static_cast<std::uint32_t>(m), static_cast<std::uint32_t>(s),
        static_cast<std::uint32_t>(f));
}

// Text becomes fields, a frame number, the nearest tick and then a musical position. Without a
// meter map the result is measure 1, beat 1, tick 0.
void CTempoMap::SmpteTextToMbt(std::u16string_view text, std::int32_t* measure, std::int32_t* beat,
                               std::int32_t* tickInBeat) const {
    std::int32_t h = 0, m = 0, s = 0, f = 0;
    ParseTimeFields(text, &h, &m, &s, &f);
    const std::int32_t tick = FramesToTicks(HmsfToFrames(h, m, s, f, true), kRoundNearest);
    CMeterMap* meter = m_timeServer ? m_timeServer->GetMeterMap() : nullptr;
    std::int32_t mm = 1, bb = 1, tt = 0;
    if (meter)
        meter->TicksToMbt(tick, &mm, &bb, &tt);
    if (measure)
        *measure = mm;
    if (beat)
        *beat = bb;
    if (tickInBeat)
        *tickInBeat = tt;
}

// Copies entries from from to to, both included, with ticks counted from the start of the range.
// The entry already in force at from is copied to tick 0: for a range starting at 1920, entries at
// 0 and 2880 land at 0 and 960. Entries already in the destination stay unless a copy hits the
// same tick. heldEntries reports only entries lying inside the range.
int CTempoMap::CopyRange(ITimeMapProject* project, CTempoMap* destination, std::int32_t from,
                         std::int32_t to, int* heldEntries) const {
    if (heldEntries)
        *heldEntries = 0;
    if (!destination || destination == this)
        return 0;
    CopySettings(destination);
    int ok = 1;
    bool copiedInRange = false;
    for (int i = FindEntryByTick(from); i < GetEntryCount() && m_entries[i].tick <= to; ++i) {
        CTempoEntry e = m_entries[i];
        if (e.tick < from) {
            e.tick = 0;  // the tempo in force where the range starts
        } else {
            e.tick = ClampToInt32(static_cast<std::int64_t>(e.tick) - from);
            copiedInRange = true;
        }
        if (!destination->InsertEntry(nullptr, e, nullptr)) {
            ok = 0;
            break;
        }
    }
    destination->Recalculate(project, 0);
    if (heldEntries && ok && copiedInRange)
        *heldEntries = 1;
    return ok;
}

// Unlike CopyRange, the end is excluded and the settings are not copied. An entry in force before
// from is copied to the destination but stays here. If a copy fails, entries already cut stay
// removed and nothing slides.
int CTempoMap::CutRange(ITimeMapProject* project, CTempoMap* destination, std::int32_t from,
                        std::int32_t to, bool slide, int* heldEntries) {
    if (heldEntries)
        *heldEntries = 0;
    if (from == to || destination == this)
        return 1;
    int ok = 1;
    bool rangeHeld = false;
    int i = FindEntryByTick(from);
    while (i < GetEntryCount() && m_entries[i].tick < to) {
        const CTempoEntry e = m_entries[i];
        const bool inRange = e.tick >= from;
        if (destination) {
            CTempoEntry copy = e;
            copy.tick = inRange ? ClampToInt32(static_cast<std::int64_t>(e.tick) - from) : 0;
            if (!destination->InsertEntry(nullptr, copy, nullptr)) {
                ok = 0;
                break;
            }
        }
        if (inRange) {
            rangeHeld = true;
            // Entry 0 is never erased, as the map must keep an opening tempo. After an erase the
            // next entry has moved to index i, so i must not advance.
            if (i != 0) {
                m_entries.erase(m_entries.begin() + i);
                continue;
            }
        }
        ++i;
    }
    // Closes the gap by moving later entries back by the length of the range: after cutting 960 to
    // 1920, an entry at 2880 moves to 1920.
    if (ok && slide) {
        const std::int64_t shift = static_cast<std::int64_t>(to) - from;
        for (int k = 1; k < GetEntryCount(); ++k) {
            if (m_entries[k].tick < to)
                continue;
            m_entries[k].tick = AddTicks(m_entries[k].tick, -shift);
        }
        // A slid entry that lands on (or before) the entry kept in front of
        // it takes that entry's place, so that ticks stay strictly increasing.
        for (int k = 1; k < GetEntryCount();) {
            if (m_entries[k].tick <= m_entries[k - 1].tick) {
                // k stays put, because the entry that took over the place must be compared with
                // its next neighbour. If entry 0 is replaced, the Recalculate below sets its
                // successor to tick 0.
                m_entries.erase(m_entries.begin() + (k - 1));
            } else {
                ++k;
            }
        }
    }
    Recalculate(project, 0);
    if (destination)
        destination->Recalculate(nullptr, 0);
    if (heldEntries && ok && rangeHeld)
        *heldEntries = 1;
    return ok;
}

// Pastes count copies of the source, step ticks apart. With at 1920, count 2 and step 3840, the
// copies start at 1920 and 5760 and the span is 7680. The source's settings are not taken over.
int CTempoMap::PasteRange(ITimeMapProject* project, const CTempoMap* source, std::int32_t at,
                          std::int32_t count, std::int32_t step, bool shift) {
    if (!source || source == this)
        return 0;
    const std::int64_t span = static_cast<std::int64_t>(count) * step;
    auto firstAt =
        std::lower_bound(m_entries.begin(), m_entries.end(), at,
                         [](const CTempoEntry& e, std::int32_t t) { return e.tick < t; });
    // Starting at index 1 at the earliest keeps the opening entry from being erased or moved; a
    // pasted entry at tick 0 can still replace it.
    const int first = std::max(static_cast<int>(firstAt - m_entries.begin()), 1);
    // Without shift, the entries from at through at + span, end included, are cleared for the
    // paste; with shift, they and everything later move back by the span to make room.
    if (!shift) {
        while (first < GetEntryCount() && m_entries[first].tick <= at + span)
            m_entries.erase(m_entries.begin() + first);
    } else {
        for (int i = first; i < GetEntryCount(); ++i)
            m_entries[i].tick = AddTicks(m_entries[i].tick, span);
    }
    int ok = 1;
    for (std::int32_t k = 0; ok && k < count; ++k) {
        for (const CTempoEntry& src : source->m_entries) {
            CTempoEntry e = src;
            e.tick = ClampToInt32(static_cast<std::int64_t>(src.tick) + at +
                                  static_cast<std::int64_t>(k) * step);
            // The null project keeps each insertion quiet, so the project hears of the whole paste
            // once, from the Recalculate at the end.
            if (!InsertEntry(nullptr, e, nullptr)) {
                ok = 0;
                break;
            }
        }
    }
    Recalculate(project, 0);
    return ok;
}

int CTempoMap::InsertTime(ITimeMapProject* project, std::int32_t at, std::int32_t count,
                          std::int32_t size) {
    const std::int64_t span = static_cast<std::int64_t>(count) * size;
    // Entry 0 stays at tick 0; a negative span would reorder the entries.
    if (span > 0) {
        for (int i = 1; i < GetEntryCount(); ++i)
            if (m_entries[i].tick >= at)
                m_entries[i].tick = AddTicks(m_entries[i].tick, span);
    }
    Recalculate(project, 0);
    return 1;
}

// Passes a tempo on only while the engine plays this map's time server, its sync mode is 0, and
// entry i is the one in force at the current tick. Changes elsewhere in the map need no call here.
void CTempoMap::NotifyTempoChange(int i) const {
    if (i < 0 || i >= GetEntryCount() || !m_timeServer)
        return;
    ITempoMapEngine* engine = GetTempoMapEngine();
    if (!engine || !engine->IsPlaying() || engine->GetActiveTimeServer() != m_timeServer)
        return;
    if (engine->GetActiveSyncMode() != 0)
        return;
    if (FindEntryByTick(engine->GetActiveNowTick()) != i)
        return;
    engine->SetCoreTempo(m_entries[i].tempo);
}
