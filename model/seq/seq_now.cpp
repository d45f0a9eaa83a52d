// The now time, the loop points, the shuttle range and the edit bracket of a
// project: where the data model meets the running engine.
#include <algorithm>
#include <set>

#include "foundation/text/string_helpers.h"
#include "interfaces/audio_document.h"
#include "interfaces/progress_report.h"
#include "interfaces/automation.h"
#include "interfaces/time_server.h"
#include "interfaces/topology_edit_guard.h"
#include "interfaces/topology_manager.h"
#include "model/clock/time_advise.h"
#include "model/clock/timer_manager.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "model/seq/track.h"
#include "model/events/event.h"
#include "model/streams/loop_services.h"
#include "model/streams/stream.h"
#include "model/time/marker_map.h"
#include "model/time/meter_map.h"
#include "model/time/tempo_map.h"
#include "platform/system/muldiv.h"
#include "platform/com/unknown.h"

namespace {

// Whole ticks of a UTicks value, rounding halves up.
std::int32_t RoundToWholeTicks(std::int64_t uticks) {
    // The low 16 bits are the fraction of a tick and bit 15 is worth one half: 0x18000 (1.5 ticks)
    // gives 1 + 1 = 2, while 0x17FFF gives 1.
    return static_cast<std::int32_t>((uticks >> 16) + ((uticks >> 15) & 1));
}

bool EnginePlays(ISeqEngineState* engine) {
    return engine != nullptr && engine->IsPlaying() != 0;
}

// Graph rebuild modes of the outermost close.
constexpr std::uint32_t kRebuildFull = 31;
constexpr std::uint32_t kRebuildDefault = 23;

}  // namespace

// Rounds to the nearest multiple of 24, clamps to the range 48 to 960, then lifts a value in one
// of the upper gaps to the next step. 100 gives 96; 500 rounds to 504 and ends as 600.
std::int32_t NormalizeTimebase(std::int32_t ppq) {
    // In 64 bits: ppq + 12 must not overflow near the top of the range.
    std::int64_t t = (std::int64_t{ppq} + 12) / 24 * 24;
    t = std::min<std::int64_t>(t, 960);
    if (t < 48)
        return 48;
    // Up to 240 each multiple of 24 from 48 stands. Above that only 360, 384, 480, 600, 720 and
    // 960 come out, so 251 gives 240 but 252 rounds to 264 and gives 360.
    if (t > 240 && t < 360)
        return 360;
    if (t > 384 && t < 480)
        return 480;
    if (t > 480 && t < 600)
        return 600;
    if (t > 600 && t < 720)
        return 720;
    if (t > 720 && t < 960)
        return 960;
    return static_cast<std::int32_t>(t);
}

HRESULT CSeq::GetNow(CXTime* out) {
    if (!out)
        return E_POINTER;
    // Without a time server the answer is time zero and still S_OK, so the result code does not
    // tell a caller whether a clock was asked.
    std::int64_t uticks = 0;
    if (m_timeServer)
        m_timeServer->GetMidiUTicks(&uticks);
    *out = CXTime(m_timeServer, uticks);
    return S_OK;
}

std::int32_t CSeq::GetNowWholeTicks() {
    if (!m_timeServer)
        return 0;
    CXTime now;
    GetNow(&now);
    return RoundToWholeTicks(now.GetTicks64());
}

// Moves the time server, keeps the target in m_nowTicks and raises m_nowChanged, which EndEdit
// reads to decide whether a playing engine has to jump. A project that is not connected answers
// S_FALSE and nothing moves.
HRESULT CSeq::SetNow(const CXTime& time) {
    CXTime previous;
    GetNow(&previous);
    if (!m_connected)
        return S_FALSE;
    if (!m_timeServer)
        return E_FAIL;
    ISeqEngineState* engine = GetSeqEngineState();
    const bool playing = EnginePlays(engine);
    const std::int64_t target = time.GetTicks64();
    // While playing, a move to the same place is still carried out, because the engine has to be
    // sent back there.
    if (target == previous.GetTicks64() && !playing)
        return S_OK;
    // The server's time, m_nowTicks and m_nowChanged change under one engine lock, so code that
    // takes the same lock does not meet a new time with the old flag.
    if (engine)
        engine->LockEngine();
    m_timeServer->SetNow(time.GetSeconds());
    m_nowTicks = target;
    if (playing)
        engine->ClearPendingLocate();
    m_nowChanged = 1;
    if (engine)
        engine->UnlockEngine();
    // The time read before the move is needed here: the groups are told both ends of the jump.
    // During playback they are not told at all.
    if (!playing) {
        platform::com::ComPtr<IParamConnectionGroups> groups;
        if (SUCCEEDED(GetParamConnectionGroups(groups.GetAddressOf())) && groups)
            groups->SetNow(previous.GetRefTime(), time.GetRefTime());
    }
    return S_OK;
}

HRESULT CSeq::SetNowWholeTicks(std::int32_t ticks) {
    return SetNow(CXTime(m_timeServer, ticks));
}

// Each call picks one target: m_auxTicks if the project is elsewhere, else the shuttle start, else
// zero. With m_auxTicks staying at 0 and a shuttle start in use at tick 3840, repeated calls from
// tick 5000 go to 0, 3840, 0 and so on.
void CSeq::Rewind() {
    ISeqEngineState* engine = GetSeqEngineState();
    // When this project plays and no edit is open, Rewind opens its own, so that the closing
    // EndEdit reaches depth 0 and makes the engine jump. Inside an open edit the outer EndEdit
    // does that, and holder stays null.
    CSeq* holder = (engine && engine->GetCurrentSeq() == this && engine->IsPlaying() &&
                    m_editDepth.load() == 0)
                       ? this
                       : nullptr;
    if (holder)
        holder->BeginEdit();
    CXTime now;
    GetNow(&now);
    const std::int64_t at = now.GetTicks64();
    const bool toFrom = m_shuttle.flag2 || (m_shuttle.flag1 && m_shuttle.flag3);
    if (at != m_auxTicks)
        SetNow(CXTime(m_timeServer, m_auxTicks));
    else if (toFrom && (at > m_shuttle.from || at == 0))
        SetNow(CXTime(m_timeServer, m_shuttle.from));
    else if (at != 0)
        SetNow(CXTime(m_timeServer, std::int64_t{0}));
    ApplyEditEnd(holder);
}

void CSeq::ApplyEditEnd(CSeq* holder) {
    if (holder)
        holder->EndEdit(0);
}

void CSeq::SetLoopEnabled(BOOL enabled) {
    m_loopEnabled = enabled ? 1 : 0;
    if (m_audioDoc)
        m_audioDoc->SetLoopEnabled(m_loopEnabled);
}

// The project keeps the point in UTicks; the audio document gets the same point converted to a
// 32-bit sample position.
void CSeq::SetLoopStart(std::int64_t uticks) {
    m_loopStart = uticks;
    if (m_audioDoc)
        m_audioDoc->SetLoopStartSample(
            static_cast<std::uint32_t>(CXTime(m_timeServer, uticks).GetSamples(nullptr, 0)));
}

void CSeq::SetLoopEnd(std::int64_t uticks) {
    m_loopEnd = uticks;
    if (m_audioDoc)
        m_audioDoc->SetLoopEndSample(
            static_cast<std::uint32_t>(CXTime(m_timeServer, uticks).GetSamples(nullptr, 0)));
}

// While this project plays the code is dropped, not kept for later, so a caller that needs it must
// set it again after the stop.
void CSeq::SetPendingRefresh(std::uint32_t code) {
    ISeqEngineState* engine = GetSeqEngineState();
    if (engine && engine->GetCurrentSeq() == this && engine->IsPlaying())
        return;
    m_pendingRefresh = code;
}

// Stores the settings and publishes the loop part for ReadLoopPoints through a version count,
// without a lock. The count works for one writer at a time: two overlapping calls could leave it
// even while values are still changing. m_shuttle itself lies outside this protection, so other
// threads should read the published copy.
void CSeq::SetShuttleProps(const CSeqShuttleProps& props) {
    m_shuttle = props;
    // Must come before the stores below, so that the range readers get is the corrected one.
    m_shuttle.KeepThruAfterFrom();
    m_loopVersion.fetch_add(1, std::memory_order_relaxed);  // odd: being written
    // Orders the odd version before the value stores that follow. Without the fence a reader could
    // see a new start while the version still looked even and unchanged.
    std::atomic_thread_fence(std::memory_order_release);
    m_loopFlags.store((m_shuttle.flag1 ? 1u : 0u) | (m_shuttle.flag3 ? 2u : 0u),
                      std::memory_order_relaxed);
    m_loopFrom.store(m_shuttle.from, std::memory_order_relaxed);
    m_loopThru.store(m_shuttle.thru, std::memory_order_relaxed);
    m_loopVersion.fetch_add(1, std::memory_order_release);  // even: whole again
    ISeqEngineState* engine = GetSeqEngineState();
    // The core has one loop, so a project that is not the engine's current one must leave it
    // alone. It takes whole ticks, hence the rounding.
    if (engine && engine->GetCurrentSeq() == this)
        engine->SetCoreLoop(m_shuttle.flag1 && m_shuttle.flag3, RoundToWholeTicks(m_shuttle.from),
                            RoundToWholeTicks(m_shuttle.thru));
    if (m_audioBridge)
        m_audioBridge->OnShuttleChanged();
}

// A pending locate of the engine takes precedence over the project's own loop and is reported as a
// repeating range. When there is none, or another project is current, the published loop points
// are returned.
CSeq::LoopPoints CSeq::ReadPlayLoopPoints() const {
    ISeqEngineState* engine = GetSeqEngineState();
    std::int32_t start = 0;
    std::int32_t end = 0;
    if (engine && engine->GetCurrentSeq() == this && engine->GetPendingLocate(&start, &end)) {
        LoopPoints points;
        points.on = true;
        points.range = true;
        points.repeat = true;
        // The engine gives whole ticks and LoopPoints holds UTicks: tick 960 becomes 960 * 65536 =
        // 62914560.
        points.from = static_cast<std::int64_t>(start) << 16;
        points.thru = static_cast<std::int64_t>(end) << 16;
        return points;
    }
    return ReadLoopPoints();
}

// Copies the published values and tries again until the version was even and the same before and
// after. The writer is never held up, and the start of one loop is not paired with the end of
// another.
CSeq::LoopPoints CSeq::ReadLoopPoints() const {
    LoopPoints points;
    for (;;) {
        const std::uint32_t before = m_loopVersion.load(std::memory_order_acquire);
        const std::uint32_t flags = m_loopFlags.load(std::memory_order_relaxed);
        points.range = (flags & 1) != 0;
        points.repeat = (flags & 2) != 0;
        points.from = m_loopFrom.load(std::memory_order_relaxed);
        points.thru = m_loopThru.load(std::memory_order_relaxed);
        // A range of one tick (what a start set equal to its end is kept as) has nothing
        // to repeat: looping it would play its first tick over and over and never end.
        points.on = points.range && points.repeat &&
                    (points.thru >> 16) - (points.from >> 16) > 1;
        // Keeps the relaxed loads above from moving past the second version check, which would
        // then vouch for values read later.
        std::atomic_thread_fence(std::memory_order_acquire);
        // An odd version means a write was under way when the copy began; a different one means a
        // write started or ended meanwhile.
        if ((before & 1) == 0 && m_loopVersion.load(std::memory_order_relaxed) == before)
            return points;
    }
}

// Returns the new depth, so 1 marks the outermost edit. Each call needs a matching EndEdit, or the
// depth does not come back to 0 and the resync of a playing engine is left out.
std::int32_t CSeq::BeginEdit() {
    if (ITopologyManager* topology = GetTopology())
        topology->BeginEdit(TOPO_EDIT_DEFAULT);
    return m_editDepth.fetch_add(1) + 1;
}

// Closes one level and returns the depth left. The topology hears of each close; the engine is
// resynchronised only when the last level closes on the current project while it plays.
std::int32_t CSeq::EndEdit(BOOL fullRebuild) {
    // fetch_sub returns the value before the subtraction, so closing the only open edit gives 1 -
    // 1 = 0.
    const std::int32_t depth = m_editDepth.fetch_sub(1) - 1;
    ITopologyManager* topology = GetTopology();
    const std::uint32_t mode = fullRebuild ? kRebuildFull : kRebuildDefault;
    ISeqEngineState* engine = GetSeqEngineState();
    bool nowChangedWasSet = false;
    bool closed = false;
    if (depth == 0 && engine && engine->GetCurrentSeq() == this && engine->IsPlaying()) {
        // The clock refills from the now time; the audio clock's next time is a jump.
        RaiseClockRelocate();
        GetTimeAdvise().SetJumpPending();
        m_resyncPending = 1;
        nowChangedWasSet = m_nowChanged != 0;
        if (nowChangedWasSet) {
            const std::int64_t sample = CXTime(m_timeServer, m_nowTicks).GetSamples(nullptr, 0);
            // While the core is held no jump is made here; closed stays false and the plain close
            // further down runs instead.
            if (!engine->GetCoreHold()) {
                // The order depends on the clock. On the audio clock the core is held and the
                // transport pumped before the graph closes at the new sample; otherwise the graph
                // closes first and the core is resynchronised after it.
                const bool onAudioClock = engine->SelectAudioClockForResync() != 0;
                if (onAudioClock) {
                    engine->SetCoreHold(1);
                    engine->PumpTransport();
                }
                if (topology)
                    topology->CloseProjectEdit(mode, 1, sample);
                if (!onAudioClock)
                    engine->ResyncCore();
                closed = true;
            }
        }
    }
    // Each EndEdit closes the topology edit once: with the target sample above, or here without
    // one. Without the flag a jump would close it twice and unbalance BeginEdit.
    if (!closed && topology)
        topology->CloseProjectEdit(mode, 0, 0);
    // The mark is taken down once the last edit has closed on the playing project, even if a held
    // core prevented the jump. A nested close or a stopped engine leaves it up.
    if (nowChangedWasSet)
        m_nowChanged = 0;
    return depth;
}

HRESULT CSeq::GetTrackIndexAt(std::int32_t position, std::int32_t* index) {
    if (!index)
        return E_POINTER;
    CTrack* track = nullptr;
    if (FAILED(GetTrack(position, &track)) || !track)
        return E_INVALIDARG;
    *index = track->GetIndex();
    return S_OK;
}

// Compares two counts: 5 dropouts with 3 acknowledged are pending, and AcknowledgeDropouts then
// raises the 3 to 5.
BOOL CSeq::HasPendingDropouts() {
    return m_audioDoc && m_audioDoc->GetDropoutCount() != m_audioDoc->GetAcknowledgedDropouts();
}

void CSeq::AcknowledgeDropouts() {
    if (m_audioDoc)
        m_audioDoc->SetAcknowledgedDropouts(m_audioDoc->GetDropoutCount());
}

void CSeq::NotifyDocument(std::int32_t hint) {
    if (ISeqDocuments* documents = GetSeqDocuments())
        documents->NotifyDocOfSeq(this, hint);
}

namespace {

// value * to / from with a 64-bit product, truncated toward zero.
std::int64_t ScaleTicks(std::int64_t value, std::int64_t to, std::int64_t from) {
    // Multiplying first keeps the precision: 7 ticks from 960 to 480 are 3360 / 960 = 3, where
    // dividing first would give 0. The divisor must not be zero.
    return value * to / from;
}

// A tick-form time scaled; other forms keep their value.
CXTime ScaleTickTime(const CXTime& time, ITimeConvert* converter, std::int64_t to,
                     std::int64_t from) {
    // A time in seconds does not depend on the timebase, so scaling it would move it.
    if (!time.IsTickForm())
        return time;
    return CXTime(converter, ScaleTicks(time.GetTicks64(), to, from));
}

// Title of the progress report of a timebase change, formatted with the new
// timebase.
constexpr std::uint32_t kTimebaseProgressTitle = 26805;

// The progress of a timebase change over a count of streams; shows nothing
// when silent or when no reporter is registered.
class TimebaseProgress {
public:
    TimebaseProgress(BOOL silent, std::int32_t newTimebase, std::int64_t total) : m_total(total) {
        if (silent)
            return;
        IProgressReporter* reporter = GetProgressReporter();
        if (!reporter)
            return;
        CString title;
        title.Format(LoadResString(kTimebaseProgressTitle), newTimebase);
        m_report = reporter->BeginTitled(title.GetString());
    }
    ~TimebaseProgress() {
        if (m_report)
            m_report->End();
    }
    TimebaseProgress(const TimebaseProgress&) = delete;
    TimebaseProgress& operator=(const TimebaseProgress&) = delete;
    // A cancel answer is not honoured: a half-scaled project would be worse.
    void Step() {
        if (m_report)
            m_report->Update(++m_done, m_total);
    }

private:
    IProgressReport* m_report = nullptr;
    std::int64_t m_done = 0;
    std::int64_t m_total;
};

}  // namespace

// Goes straight to SetTimebase without the scaling pass of ChangeTimebase, so it suits a project
// whose contents are not yet counted in ticks.
HRESULT CSeq::ResetLoadState(std::int32_t ticksPerQuarter) {
    if (ticksPerQuarter <= 0)
        return E_INVALIDARG;
    return SetTimebase(ticksPerQuarter);
}

HRESULT CSeq::FinishLoad(std::int32_t timebase, BOOL silent) {
    return ChangeTimebase(timebase, silent);
}

// Scales tick-form times by new / old: strip offsets, streams, events, tempo entries, musical
// markers and the now time. From 480 to 960 an event at tick 240 goes to 480 and sounds at the
// same moment. S_FALSE means nothing was changed, because the project plays or has that timebase
// already.
HRESULT CSeq::ChangeTimebase(std::int32_t newTimebase, BOOL silent) {
    ISeqEngineState* engine = GetSeqEngineState();
    if (engine && engine->GetCurrentSeq() == this && engine->IsPlaying())
        return S_FALSE;
    const std::int32_t oldTimebase = GetTimebase();
    if (newTimebase <= 0 || oldTimebase <= 0)
        return E_INVALIDARG;
    if (newTimebase == oldTimebase)
        return S_FALSE;
    const std::int64_t to = newTimebase;
    const std::int64_t from = oldTimebase;
    ITimeConvert* converter = m_timeServer;

    const std::int64_t nowTicks = m_nowTicks >> 16;
    // Kept aside and put back near the end. An early return added between the two would leave the
    // project without its bridge.
    ISeqAudBridge* bridge = m_audioBridge;
    m_audioBridge = nullptr;  // no audio re-timing while the project is half converted

    std::int64_t streamCount = 0;
    for (auto& [id, track] : m_tracks) {
        (void)id;
        streamCount += track->GetStreamCount();
    }
    TimebaseProgress progress(silent, newTimebase, streamCount);

    // Event data shared by several streams is converted once.
    std::set<const void*> converted;
    for (auto& [id, track] : m_tracks) {
        (void)id;
        CStrip& strip = track->GetStrip();
        strip.SetTimeOffset(
            static_cast<std::int32_t>(ScaleTicks(strip.timeOffset, to, from)));
        for (std::int32_t i = 0; i < track->GetStreamCount(); ++i) {
            CStream* stream = track->GetStreamAt(i);
            progress.Step();
            if (!stream)
                continue;
            // The three times are taken before any event is replaced, so the scaling below starts
            // from the old values whatever the replacements do to the stream.
            const CXTime offset = stream->GetAbsOffset();
            const CXTime start = stream->GetStart();
            const CXTime length = stream->GetLength();
            // insert reports true only for the first stream with this data. Without the test, two
            // streams sharing it would scale an event from tick 100 to 200 and then to 400.
            if (stream->GetData() && converted.insert(stream->GetData()).second) {
                for (std::int32_t e = 0; e < stream->GetEventCount(); ++e) {
                    CEvent event(*stream->GetEvent(e));
                    // Stored times are relative to the stream's offset.
                    if (event.GetKind() == CEvent::SHAPE || !event.IsTickTime())
                        continue;
                    event.SetTickValue(ScaleTicks(event.GetTicks64(), to, from));
                    const std::uint8_t kind = event.GetKind();
                    if (kind == CEvent::NOTE || kind == CEvent::HAIRPIN) {
                        CXTime duration;
                        event.GetDurationTime(duration, false);
                        // MulDiv rounds to the nearest tick where ScaleTicks truncates: a length
                        // of 5 from 960 to 480 becomes 3, not 2. A negative result, which is also
                        // how MulDiv reports overflow, is stored as 0.
                        const std::int32_t ticks = MulDiv(
                            static_cast<std::int32_t>(duration.GetTicks64() >> 16),
                            newTimebase, oldTimebase);
                        event.SetDuration(ticks < 0 ? 0 : ticks);
                    }
                    stream->ReplaceEventEx(e, event, 2);
                }
            }
            // Done for each stream, also when its shared events were already scaled through an
            // earlier one, since these times belong to the stream and not to the data.
            stream->SetOffset(ScaleTickTime(offset, converter, to, from));
            stream->SetStart(ScaleTickTime(start, converter, to, from));
            stream->SetLength(ScaleTickTime(length, converter, to, from), 0);
        }
    }

    if (CTempoMap* tempo = GetTempoMap()) {
        for (int i = 0; i < tempo->GetEntryCount(); ++i) {
            CTempoEntry* entry = tempo->GetEntry(i);
            entry->tick = static_cast<std::int32_t>(ScaleTicks(entry->tick, to, from));
        }
        tempo->Recalculate(this, 0);
    }
    if (m_markers) {
        for (int i = 0; i < m_markers->GetCount(); ++i) {
            CMarker* marker = m_markers->GetMarker(i);
            if (marker->kind != CMarker::kMusical)
                continue;
            CXTime time;
            // The marker stores the raw form of a CXTime, so it is unpacked, scaled and packed
            // again; scaling the raw number directly would damage its form bits.
            time.SetRawValue(static_cast<std::uint64_t>(marker->time));
            marker->time =
                static_cast<std::int64_t>(ScaleTickTime(time, converter, to, from).GetRawValue());
        }
    }

    SetTimebase(newTimebase);
    const std::int64_t newNow = ScaleTicks(nowTicks, to, from);
    SetNowWholeTicks(static_cast<std::int32_t>(newNow));
    // SetNow can return early, for example when the project is not connected, and then leaves
    // m_nowTicks at the old scale. This store covers that case.
    m_nowTicks = newNow << 16;
    // The earlier pass ran with the old timebase still set; this one has both the scaled entries
    // and the new timebase.
    if (CTempoMap* tempo = GetTempoMap())
        tempo->Recalculate(this, 0);
    if (CMeterMap* meter = GetMeterMap())
        meter->Recalculate(0);
    if (m_markers)
        m_markers->Sort();
    // The bridge comes back once the tracks, maps and markers are on the new scale, and gets one
    // notice for the whole change.
    m_audioBridge = bridge;
    if (m_audioBridge)
        m_audioBridge->OnTimebaseChanged();
    SetShuttleProps(CSeqShuttleProps(m_shuttle));
    return S_OK;
}

namespace {

// Whether `a` lies after `b`: by reference time when either is in seconds,
// else by ticks.
bool EndsLater(const CXTime& a, const CXTime& b) {
    if (a.IsTickForm() && b.IsTickForm())
        return a.GetTicks64() > b.GetTicks64();
    return a.GetRefTime() > b.GetRefTime();
}

}  // namespace

HRESULT CSeq::GetEndTime(int /*flag*/, CXTime* out) { return GetEndTimeOf(true, out); }

std::int32_t CSeq::GetTrackEndTicks() {
    CXTime end;
    GetEndTimeOf(false, &end);
    return end.GetTick();
}

// Keeps the latest end among the streams and, if asked, the video, starting from zero, so an empty
// project ends at 0. Streams and video may be in ticks or seconds.
HRESULT CSeq::GetEndTimeOf(bool withVideo, CXTime* out) {
    if (!out)
        return E_POINTER;
    CXTime end(m_timeServer, std::int64_t{0});
    for (auto& [id, track] : m_tracks) {
        (void)id;
        for (std::int32_t i = 0; i < track->GetStreamCount(); ++i) {
            CStream* stream = track->GetStreamAt(i);
            if (!stream)
                continue;
            CXTime streamEnd(m_timeServer, std::int64_t{0});
            stream->GetEndTime(&streamEnd);
            if (EndsLater(streamEnd, end))
                end = streamEnd;
        }
    }
    if (withVideo && m_audioDoc) {
        // A video length of 50,000,000 units at ten million a second is 5 seconds.
        CXTime video(m_timeServer, std::int64_t{0});
        // 100-ns units are samples at ten million a second.
        video.SetSamples(m_audioDoc->GetVideoListLength(), 10000000);
        if (EndsLater(video, end))
            end = video;
    }
    // The latest end may be in seconds, as a video's can be, while callers such as GetEndTicks
    // read ticks, so the form is settled here.
    end.MakeTicks(nullptr);
    *out = end;
    return S_OK;
}

std::int32_t CSeq::GetEndTicks(int flag) {
    CXTime end;
    GetEndTime(flag, &end);
    return end.GetTick();
}
