/*
 * Keeps a sorted list of cut positions for one audio loop and cuts the audio at them. Reslice
 * drives the whole path: SnapshotEdits saves the user's work from the live list, the two Build
 * methods compute the automatic positions, MergeSources rebuilds the live list from all of them,
 * and the audio is then joined and cut again. The edit methods change only the live list, so the
 * audio follows at the next Reslice. Ticks and samples are converted through the owner's time
 * scale, which is ticks per sample and 0 without an owner.
 */
#include "model/streams/loop_marker_manager.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "foundation/persist/persist_ids.h"
#include "interfaces/audio_event_payload.h"
#include "interfaces/seq_aud_bridge.h"
#include "interfaces/time_convert.h"
#include "model/streams/loop_services.h"
#include "model/streams/stream.h"
#include "model/streams/stream_loop_remix.h"
#include "model/time/time_math.h"

namespace {

// Stands for the position of a source list that has run out. As the largest 64-bit value it loses
// against any smaller position, so MergeSources needs no separate case for an empty list.
constexpr std::int64_t kExhausted = std::numeric_limits<std::int64_t>::max();
// The progress title of a re-slice.
constexpr std::uint32_t kResliceTitleId = 26808;
// Re-slices of fewer markers are quick enough to need no progress report.
constexpr std::int32_t kProgressAbove = 100;

// Tolerates a difference of one tick, as rounding can bring: 1000 matches 999 and 1001 but not
// 1002. The subtraction is done in 64 bits and cannot overflow.
bool WithinOne(std::int64_t a, std::int64_t b) {
    // Positions are compared in their low 32 bits.
    const std::int64_t d = static_cast<std::int64_t>(static_cast<std::int32_t>(a)) -
                           static_cast<std::int64_t>(static_cast<std::int32_t>(b));
    return d >= -1 && d <= 1;
}

// Raises the audio side's re-slice flag for its lifetime when asked to.
class ResliceFlag {
public:
    ResliceFlag(ISeqAudBridge* bridge, bool raise) : m_bridge(raise ? bridge : nullptr) {
        if (m_bridge)
            m_bridge->SetResortSuspended(1);
    }
    ~ResliceFlag() { Lower(); }
    // Clears the pointer after lowering, so the destructor does nothing after an early call. With
    // raise false the pointer is null from the start and the bridge is left alone.
    void Lower() {
        if (m_bridge)
            m_bridge->SetResortSuspended(0);
        m_bridge = nullptr;
    }

private:
    ISeqAudBridge* m_bridge;
};

// Ends the report on every way out of the scope. Without a reporter m_report stays null and the
// calls do nothing.
class ProgressScope {
public:
    ProgressScope() {
        if (IProgressReporter* reporter = GetProgressReporter())
            m_report = reporter->Begin(kResliceTitleId);
    }
    ~ProgressScope() {
        if (m_report)
            m_report->End();
    }
    // A cancel answer is not honoured: a half-cut loop would be worse.
    void Update(std::int64_t done, std::int64_t total) {
        if (m_report)
            m_report->Update(done, total);
    }

private:
    IProgressReport* m_report = nullptr;
};

}  // namespace

// Both pointers are borrowed and may be null; the methods that use them test them first.
CLoopMarkerManager::CLoopMarkerManager(CStream* stream, CStreamLoopRemix* owner)
    : CZrbPersistObject(persist_ids::kLoopMarkerManager.tag()), m_stream(stream), m_owner(owner) {}

void CLoopMarkerManager::SetStream(CStream* stream, CStreamLoopRemix* owner) {
    m_stream = stream;
    m_owner = owner;
}

void CLoopMarkerManager::CopyFrom(const CLoopMarkerManager& other, CStream* stream,
                                  CStreamLoopRemix* owner) {
    // Copying onto itself leaves the lists alone and only sets the pointers.
    if (&other != this) {
        m_markers = other.m_markers;
        m_deleted = other.m_deleted;
        m_grid = other.m_grid;
        m_transients = other.m_transients;
        m_user = other.m_user;
        m_minimumGap = other.m_minimumGap;
    }
    SetStream(stream, owner);
}

double CLoopMarkerManager::TimeScale() const {
    return m_owner ? m_owner->GetTimeScale() : 0.0;
}

// Rounds to the nearest tick: at a scale of 2.5, sample 3 gives 7.5 + 0.5, so tick 8.
std::int64_t CLoopMarkerManager::SamplesToTicks(std::int64_t samples) const {
    return vexil_time::TruncToInt64(TimeScale() * static_cast<double>(samples) + 0.5);
}

// Undoes SamplesToTicks up to rounding: at a scale of 2.5, tick 8 gives 3.2 + 0.5, so sample 3.
// The negated test below also turns away a NaN scale.
std::int32_t CLoopMarkerManager::TicksToSamples(std::int64_t ticks) const {
    const double scale = TimeScale();
    // Without a time scale the markers have no place in the audio.
    if (!(scale > 0.0))
        return 0;
    return vexil_time::TruncToInt32(static_cast<double>(ticks) / scale + 0.5);
}

// --- edits -------------------------------------------------------------------------

std::int32_t CLoopMarkerManager::InsertMarker(std::uint32_t kind, std::int64_t position,
                                              std::uint32_t deleted, std::uint32_t replaces,
                                              std::int64_t replacedPosition) {
    Marker m;
    m.kind = kind;
    m.position = position;
    // Ties a user marker to the audio rather than to the tempo: MergeSources computes its ticks
    // from this value again, so a marker at sample 50 moves from tick 5000 to 10000 when the scale
    // goes from 100 to 200. Other kinds keep 0, as their place comes from the grid or the
    // transients.
    m.samplePosition = kind == kUser ? TicksToSamples(position) : 0;
    m.deleted = deleted;
    m.replaces = replaces;
    m.replacedPosition = replacedPosition;
    // Keeps the list ascending, which FindMarkerInRange and the merge of the user markers rely on.
    const auto at = std::find_if(m_markers.begin(), m_markers.end(),
                                 [&](const Marker& other) { return other.position >= position; });
    const std::int32_t index = static_cast<std::int32_t>(at - m_markers.begin());
    m_markers.insert(at, m);
    return index;
}

int CLoopMarkerManager::MoveMarker(std::int32_t index, std::int64_t position) {
    if (index < 0 || index >= GetMarkerCount())
        return 0;
    // A copy, because the erase below invalidates references into the list.
    const Marker old = m_markers[std::size_t(index)];
    std::uint32_t replaces = old.replaces;
    std::int64_t replaced = old.replacedPosition;
    // Only the first move records the old place. An automatic marker moved from 1000 to 1500 and
    // then to 1800 is a user marker by the second move and still remembers 1000.
    if (old.replaces == 0 && old.kind != kUser) {
        replaces = 1;
        replaced = old.position;
    }
    m_markers.erase(m_markers.begin() + index);
    if (position <= 0)
        return 1;
    InsertMarker(kUser, position, 0, replaces, replaced);
    return 1;
}

// Unlike RemoveMarker, this flags a user marker too. SnapshotEdits then files it under m_deleted
// instead of m_user, so the next merge no longer makes it a cut.
int CLoopMarkerManager::MarkDeleted(std::int32_t index) {
    if (index < 0 || index >= GetMarkerCount())
        return 0;
    m_markers[std::size_t(index)].deleted = 1;
    return 1;
}

int CLoopMarkerManager::RemoveMarker(std::int32_t index) {
    if (index < 0 || index >= GetMarkerCount())
        return 0;
    if (m_markers[std::size_t(index)].kind != kUser)
        m_markers[std::size_t(index)].deleted = 1;
    else
        m_markers.erase(m_markers.begin() + index);
    return 1;
}

void CLoopMarkerManager::PurgeDeleted() {
    // Runs backwards so that an erase does not shift the entries still to be visited.
    for (std::size_t i = m_markers.size(); i-- > 0;)
        if (m_markers[i].replaces != 0 || m_markers[i].deleted != 0)
            m_markers.erase(m_markers.begin() + static_cast<std::ptrdiff_t>(i));
}

std::int32_t CLoopMarkerManager::FindMarkerInRange(std::int64_t low, std::int64_t high) const {
    for (std::size_t i = 0; i < m_markers.size(); ++i)
        if (m_markers[i].position >= low && m_markers[i].position <= high)
            return static_cast<std::int32_t>(i);
    return -1;
}

// The result counts audio events only, so it differs from the event index when other events lie
// between them. The marker must equal the payload's position exactly; there is no tolerance here.
std::int32_t CLoopMarkerManager::FindSliceOfMarker(std::int32_t index) const {
    if (index < 0 || index >= GetMarkerCount() || !m_owner || !m_owner->IsLoopClip() ||
        !m_stream || !m_stream->GetData())
        return -1;
    const CStreamImp* data = m_stream->GetData();
    if (data->GetAudioCount() < 1)
        return -1;
    const std::int64_t wanted = m_markers[std::size_t(index)].position;
    // With looping on and a beat count set, the search ends at the first audio event one loop
    // length or more after the first event.
    const bool bounded = m_owner->IsEnabled() && m_owner->GetBeats() != 0;
    const std::int64_t loop = m_owner->GetEffectiveLength();
    const CXTime origin(m_stream->GetAbsOffset());
    const std::int64_t first = CStreamImp::KeyOf(*data->GetEventPtr(0), origin);
    std::int32_t slice = 0;
    for (std::int32_t i = 0; i < data->GetCount(); ++i) {
        const CEvent& e = *data->GetEventPtr(i);
        const IAudioEventPayload* audio = e.GetKind() == CEvent::WAVE ? e.GetAudioEvent() : nullptr;
        if (!audio)
            continue;
        if (bounded && CStreamImp::KeyOf(e, origin) - first >= loop)
            return -1;
        if (audio->GetPosition() == wanted)
            return slice;
        ++slice;
    }
    return -1;
}

// --- slicing -----------------------------------------------------------------------

void CLoopMarkerManager::SnapshotEdits() {
    // Must run before MergeSources, which clears the live list. Automatic markers that are not
    // deleted are left out, since the Build methods compute them again.
    m_user.clear();
    m_deleted.clear();
    for (const Marker& m : m_markers) {
        if (m.deleted)
            m_deleted.push_back(m);
        else if (m.kind == kUser)
            m_user.push_back(m);
    }
}

void CLoopMarkerManager::BuildGridMarkers() {
    m_grid.clear();
    if (!m_owner)
        return;
    const std::uint32_t g = m_owner->GetSliceGrid();
    const std::uint32_t beats = m_owner->GetBeats();
    if (g < 1 || beats == 0)
        return;
    // Slices per beat, doubling with each grid step: g = 3 gives 1, g = 4 gives 2 and g = 1 gives
    // a quarter.
    const double step = std::pow(2.0, static_cast<double>(g) - 3.0);
    const double loop = static_cast<double>(beats) * CStreamLoopRemix::kBeatUTicks;
    const double slices = static_cast<double>(beats) * step;
    const std::int64_t count = vexil_time::TruncToInt64(slices);
    // Starts at 1 because the loop start needs no cut. Four beats with g = 4 make 8 slices and so
    // 7 markers, at each eighth of the loop.
    for (std::int64_t k = 1; k < count; ++k) {
        Marker m;
        m.kind = kAutomatic;
        m.position = vexil_time::TruncToInt64(static_cast<double>(k) * loop / slices + 0.5);
        m.replacedPosition = -1;
        m_grid.push_back(m);
    }
}

void CLoopMarkerManager::BuildTransientMarkers() {
    m_transients.clear();
    if (!m_owner)
        return;
    // A higher setting lets weaker transients in: at 30 a strength of 70 is needed, at 80 only 20.
    const double threshold = 100.0 - static_cast<double>(m_owner->GetTransientThreshold());
    const double scale = TimeScale();
    for (const CStreamLoopRemix::Transient& t : m_owner->Transients()) {
        if (!(t.strength >= threshold))
            continue;
        Marker m;
        m.kind = kAutomatic;
        // Truncated, while MergeSources computes the ticks from samplePosition with rounding. At a
        // scale of 2.5, sample 3 is tick 7 here and 8 in the merge.
        m.position = vexil_time::TruncToInt64(scale * static_cast<double>(t.samplePosition));
        m.samplePosition = t.samplePosition;
        m.replacedPosition = -1;
        m_transients.push_back(m);
    }
}

void CLoopMarkerManager::MergeSources() {
    const std::int32_t rate =
        m_stream && m_stream->GetConverter() ? m_stream->GetConverter()->GetSampleRate() : 0;
    // The ticks in a fifteenth of a second: at 48000 samples per second and a scale of 2, 3200
    // samples or about 6400 ticks. Without a converter the gap is 0, and only automatic markers at
    // an already used position are dropped.
    m_minimumGap = vexil_time::TruncToInt32(TimeScale() * rate * 0.06666666666666667);
    m_markers.clear();
    std::int64_t last = -1;
    std::size_t gi = 0, ti = 0, ui = 0;
    for (;;) {
        // A three-way merge that takes the lowest position each time, so each source must be in
        // ascending order.
        const std::int64_t g = gi < m_grid.size() ? m_grid[gi].position : kExhausted;
        const std::int64_t t =
            ti < m_transients.size() ? SamplesToTicks(m_transients[ti].samplePosition) : kExhausted;
        const std::int64_t u =
            ui < m_user.size() ? SamplesToTicks(m_user[ui].samplePosition) : kExhausted;
        if (g == kExhausted && t == kExhausted && u == kExhausted)
            break;
        const bool fromGrid = g <= t;
        const std::int64_t p = fromGrid ? g : t;
        // User markers win ties and skip the gap test, so they are kept however close they lie. An
        // automatic marker at the same position comes up next and fails the test against last.
        if (u <= p) {
            // A user marker keeps what it stands in for, so that the
            // automatic marker it replaced stays away at the next re-slice.
            const Marker& user = m_user[ui];
            InsertMarker(kUser, u, 0, user.replaces ? 0xFFFFFFFFu : 0u,
                         user.replaces ? user.replacedPosition : 0);
            last = u;
            ++ui;
            continue;
        }
        // An automatic marker needs more than the gap on both sides: after the last live marker
        // and before the next user marker. Saturation keeps the differences in range when u is
        // kExhausted.
        if (vexil_time::SaturatingSub(p, last) > m_minimumGap &&
            vexil_time::SaturatingSub(u, p) > m_minimumGap) {
            bool skip = false;
            // An automatic marker that the user moved away stays gone from its old place.
            for (const Marker& user : m_user)
                if (user.replaces != 0 && WithinOne(user.replacedPosition, p)) {
                    skip = true;
                    break;
                }
            if (!skip) {
                for (const Marker& gone : m_deleted)
                    if (WithinOne(gone.position, p)) {
                        // Puts the placeholder back at its stored position, not at p, so it does
                        // not drift by a tick with each re-slice. last stays as it is, because a
                        // deleted marker makes no cut and must not crowd out its neighbours.
                        InsertMarker(kAutomatic, gone.position, 1, 0, -1);
                        skip = true;
                        break;
                    }
            }
            if (!skip) {
                InsertMarker(kAutomatic, p, 0, 0, -1);
                last = p;
            }
        }
        if (fromGrid)
            ++gi;
        else
            ++ti;
    }
}

void CLoopMarkerManager::Reslice(int keepLength) {
    if (!m_stream || !m_owner || !m_stream->GetData())
        return;
    // Raised only when the placement is not to be kept; the destructor lowers it if the explicit
    // call below is not reached.
    ResliceFlag flag(m_stream->GetSeqAudBridge(), keepLength == 0);
    SnapshotEdits();
    BuildGridMarkers();
    BuildTransientMarkers();
    MergeSources();

    const bool looping = m_owner->IsEnabled() != 0;
    CXTime savedOffset, savedStart, savedLength;
    // The placement is saved before the stream is moved to its start and set to one loop length,
    // since both calls change what is restored at the end.
    if (looping) {
        savedOffset = m_stream->GetAbsOffset();
        savedStart = m_stream->GetStart();
        savedLength = m_stream->GetLength();
        m_owner->OffsetToStart();
        m_owner->SetLengthTicks(m_owner->GetEffectiveLength());
    }
    // Caching comes before the slices are joined and is paired with RestoreSliceSettings after the
    // cuts.
    m_owner->CacheSliceSettings();
    m_owner->JoinSlices();

    {
        ProgressScope progress;
        const std::int32_t n = GetMarkerCount();
        const double scale = TimeScale();
        for (std::int32_t i = n; i-- > 0;) {
            if (n > kProgressAbove)
                progress.Update(n - 1 - i, n);
            const Marker& m = m_markers[std::size_t(i)];
            if (m.deleted || !(scale > 0.0))
                continue;
            // Computed from the ticks because automatic markers in the live list carry a
            // samplePosition of 0.
            const std::int64_t samples =
                vexil_time::TruncToInt64(static_cast<double>(m.position) / scale + 0.5);
            std::int64_t sliceStart = 0, inSlice = 0;
            const std::int32_t slice = m_owner->FindSliceAtSample(0, samples, &sliceStart, &inSlice);
            // A marker on the first sample of a slice already has its cut. The slice is looked up
            // afresh for each marker, after the splits made so far.
            if (slice >= 0 && inSlice != 0)
                m_owner->SplitSlice(slice, samples, m.position);
        }
        m_stream->Resort();
        // With keepLength 0 a looping stream keeps the one-loop placement set above.
        if (looping && keepLength != 0) {
            m_stream->SetOffset(savedOffset);
            m_stream->CBaseSeqCont::SetStart(savedStart);
            m_stream->SetLength(savedLength, 0);
        }
        flag.Lower();
        m_owner->PushSettingsToAudioEvents();
        m_owner->RestoreSliceSettings();
    }
}

// --- persistence -------------------------------------------------------------------

HRESULT CLoopMarkerManager::Persist(std::uint32_t tag, CPersistDDX* ddx) {
    if (!ddx)
        return E_POINTER;
    if (persist_ids::TagVersion(tag) != 0)
        return E_PERSIST_UNKNOWNVERSION;
    HRESULT hr;
    // Written as it stands; on loading, the exchange overwrites it with the stored count.
    std::uint32_t count = static_cast<std::uint32_t>(m_markers.size());
    if (FAILED(hr = ddx->ExchangeBytes(4, &count)))
        return hr;
    auto exchange = [ddx](Marker& m) {
        HRESULT r;
        // Stored as a plain yes or no, so the 0xFFFFFFFF that MergeSources sets becomes 1. Writing
        // changes the live marker in the same way; the code tests only for nonzero.
        BOOL replaces = m.replaces ? 1 : 0;
        if (FAILED(r = ddx->ExchangeBytes(4, &m.kind)) ||
            FAILED(r = ddx->ExchangeBytes(8, &m.position)) ||
            FAILED(r = ddx->ExchangeBytes(4, &m.samplePosition)) ||
            FAILED(r = ddx->ExchangeBytes(4, &m.deleted)) ||
            FAILED(r = ddx->ExchangeBool(&replaces)) ||
            FAILED(r = ddx->ExchangeBytes(8, &m.replacedPosition)))
            return r;
        m.replaces = replaces ? 1 : 0;
        return S_OK;
    };
    if (ddx->IsWriting()) {
        for (Marker& m : m_markers)
            if (FAILED(hr = exchange(m)))
                return hr;
        return S_OK;
    }
    // Records are taken one by one, so a damaged count ends at the first read
    // that runs out of bytes instead of reserving memory for it.
    std::vector<Marker> loaded;
    // Collected apart from the live list, so a failed read leaves the current markers untouched.
    for (std::uint32_t i = 0; i < count; ++i) {
        Marker m;
        if (FAILED(hr = exchange(m)))
            return hr;
        loaded.push_back(m);
    }
    m_markers.clear();
    // Tested only after all records are read, so the reader stands behind them even when the
    // markers are dropped.
    const bool active = m_owner && (m_owner->IsEnabled() || m_owner->IsLoopClip() ||
                                    m_owner->GetFollowPitch());
    if (!active)
        return S_OK;
    // InsertMarker puts a marker before those at the same position; taken
    // from the last record back, markers that share a position keep the
    // order they were saved in, and saving what was loaded gives the same
    // records again.
    for (auto m = loaded.rbegin(); m != loaded.rend(); ++m)
        InsertMarker(m->kind, m->position, m->deleted, m->replaces, m->replacedPosition);
    return S_OK;
}
