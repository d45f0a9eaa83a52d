/*
 * Saves and loads patterns through Persist and copies a loaded pattern into a sequencer stream.
 * The import makes a numbered pattern, loads it and checks its kind before it touches the project.
 * It then finds or makes track 0 and its first stream, appends the events that fit the pattern's
 * length, and sets the loop up in whole beats. The pattern is temporary and is deleted on every
 * way out. A factory must be registered before a pattern with events is loaded.
 */
#include "model/project/j5_pattern.h"

#include <atomic>
#include <new>

#include "foundation/persist/persist_ids.h"
#include "foundation/text/string_helpers.h"
#include "interfaces/audio_document.h"
#include "interfaces/time_server.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/streams/stream_loop_remix.h"

namespace {

// Not owned: registering only swaps this pointer, so a factory must outlive its registration.
std::atomic<IPatternEventFactory*> g_eventFactory{nullptr};
// Numbers the patterns made in this run, for their default names.
std::atomic<std::uint16_t> g_patternCounter{1};

constexpr std::uint32_t kDefaultNameId = 26824;
// Written for the words of versions 3 and 5 that have no member; on loading, what is read in their
// place is dropped.
constexpr std::uint32_t kReservedWord = 0xFFFFFFFF;

}  // namespace

void SetPatternEventFactory(IPatternEventFactory* factory) {
    g_eventFactory.store(factory);
}

IPatternEventFactory* GetPatternEventFactory() {
    return g_eventFactory.load();
}

CJ5Pattern::CJ5Pattern(std::uint32_t kind, std::uint16_t index)
    : CZrbPersistObject(persist_ids::kJ5Pattern.tag()), m_kind(kind), m_index(index) {}

CJ5Pattern::~CJ5Pattern() = default;

CString CJ5Pattern::GetDisplayName() const {
    if (!m_name.IsEmpty())
        return m_name;
    // The index counts from 0 and the shown number from 1, so index 4 gives 5. The result is not
    // kept, so m_name stays empty and callers can still tell an unnamed pattern.
    CString name;
    name.Format(LoadResString(kDefaultNameId), static_cast<int>(m_index) + 1);
    return name;
}

// Compares each event with the one before it; only a strictly earlier time fails, so 0, 480, 480
// passes.
int CJ5Pattern::IsSorted() const {
    for (std::size_t i = 1; i < m_events.size(); ++i)
        if (m_events[i]->GetTime() < m_events[i - 1]->GetTime())
            return 0;
    return 1;
}

// The same calls read or write the header, so their order is the stored layout. They work on local
// copies: a load that fails in the header leaves the members as they were. The index read is not
// taken over; a loaded pattern keeps the number it was made with.
HRESULT CJ5Pattern::PersistVersion0(CPersistDDX* ddx) {
    HRESULT hr;
    std::uint16_t index = m_index;
    std::int32_t length = m_length;
    CString name = m_name;
    std::uint32_t count = static_cast<std::uint32_t>(m_events.size());
    if (FAILED(hr = ddx->ExchangeBytes(2, &index)) || FAILED(hr = ddx->ExchangeBytes(4, &length)) ||
        FAILED(hr = ddx->ExchangeString(&name)) || FAILED(hr = ddx->ExchangeBytes(4, &count)))
        return hr;
    if (ddx->IsWriting()) {
        // These objects must match the count just written, as the loader has only that count to
        // tell it when to stop.
        for (EventPtr& event : m_events)
            if (FAILED(hr = ddx->ExchangeObject(event->GetPersist())))
                return hr;
        return S_OK;
    }
    m_length = length;
    m_name = name.GetLength() > kMaxNameChars ? name.Left(kMaxNameChars) : name;
    // Events are made and read one at a time: a damaged count runs out of
    // data instead of reserving memory for it.
    for (std::uint32_t i = 0; i < count; ++i) {
        IPatternEventFactory* factory = GetPatternEventFactory();
        if (!factory)
            return E_FAIL;
        EventPtr event(factory->CreatePatternEvent());
        if (!event)
            return E_OUTOFMEMORY;
        // The event is read before it joins the list, so a failed read destroys that event alone,
        // while those read earlier stay in m_events.
        if (FAILED(hr = ddx->ExchangeObject(event->GetPersist())))
            return hr;
        m_events.push_back(std::move(event));
    }
    return S_OK;
}

HRESULT CJ5Pattern::Persist(std::uint32_t tag, CPersistDDX* ddx) {
    if (!ddx)
        return E_POINTER;
    HRESULT hr;
    // Each version carries a different part of the pattern, so a later one adds to version 0 and
    // does not replace it.
    switch (persist_ids::TagVersion(tag)) {
        case 0:
            return PersistVersion0(ddx);
        case 1: {
            std::uint32_t reserved = 0;
            return ddx->ExchangeBytes(4, &reserved);
        }
        case 2:
            return ddx->ExchangeBytes(4, &m_word2);
        case 3: {
            std::uint32_t reserved = kReservedWord;
            // The kind arrives here and not in version 0, so it can be relied on only after the
            // whole load. The words go straight into the members: a failure midway leaves the
            // earlier ones changed.
            if (FAILED(hr = ddx->ExchangeBytes(4, &m_settingC)) ||
                FAILED(hr = ddx->ExchangeBytes(4, &m_kind)) ||
                FAILED(hr = ddx->ExchangeBytes(4, &reserved)) ||
                FAILED(hr = ddx->ExchangeBytes(4, &m_settingA)) ||
                FAILED(hr = ddx->ExchangeBytes(4, &m_settingB)))
                return hr;
            return ddx->ExchangeBytes(4, &m_wordD);
        }
        case 4:
            return ddx->ExchangeString(&m_secondText);
        case 5: {
            // The local copy lets a loaded flag be stored as exactly 0 or 1.
            BOOL flag = m_flagE;
            if (FAILED(hr = ddx->ExchangeBool(&flag)))
                return hr;
            if (!ddx->IsWriting())
                m_flagE = flag ? 1 : 0;
            for (int i = 0; i < 4; ++i) {
                std::uint32_t reserved = kReservedWord;
                if (FAILED(hr = ddx->ExchangeBytes(4, &reserved)))
                    return hr;
            }
            return S_OK;
        }
        default:
            return E_PERSIST_UNKNOWNVERSION;
    }
}

HRESULT CreatePatternObject(std::uint16_t index, CJ5Pattern** out, std::uint32_t kind) {
    if (!out)
        return E_POINTER;
    *out = new (std::nothrow) CJ5Pattern(kind, index);
    return *out ? S_OK : E_OUTOFMEMORY;
}

void DeletePatternObject(CJ5Pattern* pattern) {
    delete pattern;
}

int GetOrCreateTrack(CSeq* project, std::int32_t index, CTrack** out, bool create) {
    if (!project || !out || index < 0)
        return 0;
    *out = nullptr;
    if (SUCCEEDED(project->GetTrackById(index, out)) && *out)
        return 1;
    if (!create)
        return 0;
    CTrack* last = nullptr;
    // Fills every gap up to the index: with tracks 0 and 2 present, index 4 makes 1, 3 and 4 and
    // returns 4. If one cannot be made, those made before it stay in the project.
    for (std::int32_t id = 0; id <= index; ++id) {
        if (project->HasTrackId(id))
            continue;
        last = CTrack::CreateTrack(project, id, 0, 1);
        if (!last)
            return 0;
    }
    *out = last;
    return last ? 1 : 0;
}

CStream* GetTrackStream(CTrack* track, bool create) {
    if (!track)
        return nullptr;
    if (track->GetStreamCount() > 0)
        return track->GetStreamAt(0);
    return create ? CStream::CreateStream(track, 0, CStream::kTrackStream) : nullptr;
}

namespace {

int ImportInto(CSeq* project, CJ5Pattern& pattern) {
    CTrack* track = nullptr;
    if (!GetOrCreateTrack(project, 0, &track, true) || !track)
        return kPatternNoStream;
    CStream* stream = GetTrackStream(track, true);
    if (!stream)
        return kPatternNoStream;
    ITimeConvert* converter = stream->GetConverter();
    const std::int32_t length = pattern.GetLength();
    for (const CJ5Pattern::EventPtr& source : pattern.Events()) {
        CEvent event;
        if (source->ToSeqEvent(event) != 0)
            continue;
        // The first event beyond the length ends the copy, so events are expected in time order.
        // One exactly at the length still passes this test.
        const std::int32_t time = event.GetTime(converter).GetTick();
        if (time > length)
            break;
        if (event.GetKind() == CEvent::NOTE) {
            CXTime duration;
            event.GetDurationTime(duration, false);
            // Durations come in 1/65536 of a tick. A note that would ring past the end is cut:
            // with length 1920, a note at 1800 lasting 240 ticks keeps 120. One starting at the
            // very end has no room left and is dropped.
            const std::int64_t ticks = duration.GetTicks64() / 65536;
            if (ticks > std::int64_t{length} - time) {
                if (length - time <= 0)
                    continue;
                event.SetDuration(length - time);
            }
        }
        event.SetTick(time);
        stream->InsertEventAt(stream->GetEventCount(), event);
    }
    if (!pattern.GetName().IsEmpty())
        stream->SetName(pattern.GetDisplayName());
    std::int32_t perQuarter = 960;
    if (ITimeServer* server = project->GetTimeServer())
        if (server->GetTimebase() > 0)
            perQuarter = server->GetTimebase();
    // Rounds up to whole beats: at 960 ticks per quarter, length 3840 gives 4 beats and 3841 gives
    // 5. The stream's length and the loop clip both use this number, so they agree.
    const std::int64_t beats = (std::int64_t{length} + perQuarter - 1) / perQuarter;
    stream->SetOffset(CXTime(converter, std::int64_t{0}));
    stream->CBaseSeqCont::SetStart(CXTime(converter, std::int64_t{0}));
    stream->SetLength(CXTime(converter, beats * CStreamLoopRemix::kBeatUTicks), 0);
    if (CStreamLoopRemix* loop = stream->EnsureLoopRemix()) {
        loop->MakeLoopClipByBeats(static_cast<std::uint32_t>(beats));
        loop->SetFollowPitch(0);
        stream->SyncDataRange();
    }
    return kPatternImported;
}

}  // namespace

int ImportPatternFile(CSeq* project, IStream* source, const WCHAR* sourceName) {
    CJ5Pattern* pattern = nullptr;
    if (FAILED(CreatePatternObject(g_patternCounter.fetch_add(1), &pattern, 0)) || !pattern)
        return kPatternLoadFailed;
    // Deletes the pattern on every return below; the interface pointer is released before that.
    std::unique_ptr<CJ5Pattern, void (*)(CJ5Pattern*)> owner(pattern, DeletePatternObject);
    IPersistStreamInit* persist = nullptr;
    if (FAILED(pattern->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist))) ||
        !persist)
        return kPatternRefused;
    const HRESULT loaded = persist->Load(source);
    persist->Release();
    if (FAILED(loaded))
        return kPatternLoadFailed;
    // Checked only after loading, because the stored kind replaces the 0 given at creation.
    if (pattern->GetKind() == CJ5Pattern::kRefusedKind) {
        if (project)
            if (IAudioDocument* doc = project->GetAudioDocument())
                doc->ReportError(kPatternRefusedError, sourceName ? sourceName : u"");
        return kPatternRefused;
    }
    return ImportInto(project, *pattern);
}
