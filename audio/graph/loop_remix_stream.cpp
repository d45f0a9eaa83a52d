/*
 * Plays one audio clip as a repeating loop, whole or cut into slices, by filling stereo float
 * blocks from the stream position. SetSourceName or SetEventList replaces the entries, which own
 * their events. FillMediaSample then walks the block in chunks: FindSlice picks the entry for a
 * frame and updates its start and length, and ReadSlice renders that stretch. Sliced loops are
 * placed in musical ticks through the document's time server, whole clips in plain frames. A
 * non-zero loop mark makes a whole clip play a single pass from where rendering next begins.
 */
#include "audio/graph/loop_remix_stream.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/data/aud_document.h"
#include "audio/data/aud_event.h"
#include "audio/data/aud_wave_import.h"
#include "audio/data/file_ref.h"
#include "audio/data/last_audio_error.h"
#include "audio/graph/audio_source.h"
#include "audio/graph/topology_manager.h"
#include "audio/plugins/alloc/aud_media_sample.h"
#include "interfaces/stream_read_request.h"
#include "interfaces/time_server.h"
#include "interfaces/track_input.h"
#include "platform/media/media_sample.h"

namespace {

constexpr std::uint32_t kFallbackRate = 44100;
constexpr std::int32_t kTrackBusKind = 1;

// Stores the status as the last audio error and hands it back, so that a failure can be recorded
// within a return statement.
HRESULT Record(HRESULT hr) {
    SetLastAudioError(hr);
    return hr;
}

// One decoder for the whole process, shared by SetMediaFileDecoder and LoadSourceClip. The local
// static is ready at first use, whatever the order in which other static objects are set up. Null
// means that there is no second way to load a file.
MediaFileDecoder& DecoderSlot() {
    static MediaFileDecoder decoder = nullptr;
    return decoder;
}

// Holds the audio of every block in memory, so that the render thread
// never waits on the disk for a loop.
void HoldInMemory(const CAudEvent& event) {
    for (std::int32_t i = 0; i < event.GetBlockCount(); ++i) {
        const CRegion& block = event.GetBlock(i);
        CFileRef* file = block.GetFile();
        const std::int32_t end = block.fileOffset + block.length;
        // Empty blocks, blocks without a file and regions already loaded are skipped. The result
        // of loading is not checked here.
        if (file != nullptr && block.length > 0 && !file->IsRegionLoaded(block.fileOffset, end))
            file->LoadRegion(block.fileOffset, end);
    }
}

// What the stream reader's pieces are mixed with.
struct LoopReadContext {
    float gain = 1.0f;
};

// One rendered piece of a held groove clip (float frames of the request's
// channels) into the stereo destination at the constant gain, overwriting.
std::int32_t MixLoopPiece(StreamDeliveryRecord* record) {
    if (record == nullptr || record->request == nullptr)
        return 0;
    // The context is a local of ReadSlice, so this may run only while that call to StreamSamples
    // is in progress.
    const auto& context = *static_cast<const LoopReadContext*>(record->request->context);
    const std::int32_t frames = record->framesInPiece;
    // framesBefore counts frames from the start of the destination, two floats each; the 64-bit
    // product keeps a large offset from overflowing.
    float* dst = static_cast<float*>(record->destination) + 2 * std::int64_t{record->framesBefore};
    // A piece without data stands for silence. It must still be written, and its frames counted as
    // done.
    if (record->pieceData == nullptr) {
        std::fill(dst, dst + 2 * std::int64_t{frames}, 0.0f);
        return frames;
    }
    const auto* src = static_cast<const float*>(record->pieceData);
    const std::int32_t channels = std::max(record->request->sourceChannels, 1);
    // Mono goes to both sides. With more than two channels the first two are used and the rest
    // dropped.
    const std::int32_t right = channels > 1 ? 1 : 0;
    for (std::int32_t f = 0; f < frames; ++f) {
        const float* frame = src + std::int64_t{f} * channels;
        dst[2 * f] = frame[0] * context.gain;
        dst[2 * f + 1] = frame[right] * context.gain;
    }
    return frames;
}

}  // namespace

void SetMediaFileDecoder(MediaFileDecoder decoder) { DecoderSlot() = decoder; }

// The stream starts disabled, and without a document it reports E_POINTER and sets up no bus. An
// existing bus for the track is taken over; a new one is created when the lookup fails. Other
// success codes are reported as S_OK.
CLoopRemixStream::CLoopRemixStream(CAudioSource* source, std::int32_t trackId, HRESULT* result)
    : CBaseAudioStream(1, u"LoopRemixStream", source, trackId, result) {
    m_enabled.store(0);
    m_document = source != nullptr ? source->GetDocument() : nullptr;
    if (m_document == nullptr) {
        if (result != nullptr)
            *result = E_POINTER;
        return;
    }
    CTopologyManager* topology = source->GetTopology();
    IAudioBus* bus = nullptr;
    HRESULT hr = topology->GetBus(trackId, &bus);
    if (FAILED(hr))
        hr = topology->CreateBus(kTrackBusKind, trackId, 0, &bus);
    if (result != nullptr)
        *result = FAILED(hr) ? hr : S_OK;
}

// The track's bus is deleted with the stream, whether the constructor found it or created it.
CLoopRemixStream::~CLoopRemixStream() {
    m_enabled.store(0);
    ReleaseEntries();
    if (m_document != nullptr && m_source != nullptr)
        m_source->GetTopology()->DeleteBus(m_trackId);
}

IAudioBus* CLoopRemixStream::GetTarget() {
    IAudioBus* bus = nullptr;
    if (m_source == nullptr || FAILED(m_source->GetTopology()->GetBus(m_trackId, &bus)))
        return nullptr;
    return bus;
}

// The entries own their events, so event pointers taken from them are dead after this call.
void CLoopRemixStream::ReleaseEntries() {
    for (Entry& entry : m_entries)
        CAudEvent::Delete(entry.event);
    m_entries.clear();
}

// Takes ownership of the event and keeps the entries sorted by start. Of two equal starts the
// newer goes first. SliceClip cuts from the back, so tails inserted at 300, 200 and 100 end up as
// 0, 100, 200, 300 with the head still in front.
void CLoopRemixStream::InsertEntry(std::int64_t time, CAudEvent* event) {
    const auto at = std::find_if(m_entries.begin(), m_entries.end(),
                                 [time](const Entry& e) { return e.start >= time; });
    m_entries.insert(at, Entry{event, time, 0});
}

// Setting the current name again answers S_FALSE and leaves the entries alone. A clip that cannot
// be loaded still answers S_OK, but the stream is left without name or entries and plays silence.
HRESULT CLoopRemixStream::SetSourceName(const WCHAR* name) {
    const std::u16string wanted = name != nullptr ? name : u"";
    if (wanted == m_sourceName)
        return S_FALSE;
    m_loopMark = 0;
    ReleaseEntries();
    m_sourceName = wanted;
    if (m_sourceName.empty())
        return S_OK;
    CAudEvent* event = LoadSourceClip();
    if (event == nullptr) {
        // Clearing the name lets the same file be tried again; otherwise the next call would take
        // it as unchanged.
        m_sourceName.clear();
        return S_OK;
    }
    HoldInMemory(*event);
    // Must come before SliceClip, which shortens this event. FindSlicedEntry reads the stored
    // length back when the clip has no beat count.
    event->SetLoopLength(event->GetLength());
    // FindSlice plays groove clips and nothing else, so a plain clip is turned into one, with
    // looping off.
    if (!event->IsGrooveClip()) {
        event->SetGrooveClip(true);
        event->SetLooping(false);
    }
    InsertEntry(0, event);
    SliceClip(event);
    return S_OK;
}

// Returns an event the caller owns, or null. The importer is tried first, where 0 means failure,
// then the registered decoder.
CAudEvent* CLoopRemixStream::LoadSourceClip() {
    CAudEvent* event = CAudEvent::Create();
    if (event == nullptr)
        return nullptr;
    if (ImportAudioFile(event, m_document, m_sourceName.c_str(), nullptr, 0, false, true, nullptr,
                        false) != 0)
        return event;
    CAudEvent::Delete(event);
    // The user cancelled the import: no second try.
    if (PeekLastAudioError() == E_ABORT)
        return nullptr;
    const MediaFileDecoder decode = DecoderSlot();
    if (decode == nullptr)
        return nullptr;
    std::vector<CAudEvent*> decoded;
    const HRESULT hr = decode(m_document, m_sourceName.c_str(), &decoded);
    CAudEvent* first = nullptr;
    for (CAudEvent* e : decoded) {
        // The first event is kept if decoding succeeded. Further events are deleted, as is
        // everything a failed decode left in the list.
        if (first == nullptr && SUCCEEDED(hr) && e != nullptr)
            first = e;
        else
            CAudEvent::Delete(e);
    }
    return first;
}

void CLoopRemixStream::SliceClip(CAudEvent* event) {
    if (!event->IsGrooveClip() || !event->IsLoopClip())
        return;
    const std::vector<std::int32_t>* listed = event->GetSliceList();
    std::vector<std::int32_t> markers;
    if (listed != nullptr)
        markers = *listed;
    // A clip without markers is cut into quarters of a beat: 4 beats give 16 parts, so 88200
    // frames are cut at 5512, 11025 and so on. With no beats nothing is added and the clip stays
    // in one piece.
    if (markers.empty() && !event->HasSliceMarkers()) {
        const std::int64_t parts = std::int64_t{event->GetGrooveBeats()} * 4;
        const std::int64_t length = event->GetLength();
        for (std::int64_t k = 1; k < parts; ++k)
            markers.push_back(static_cast<std::int32_t>(length * k / parts));
    }
    const double scale = event->GetGrooveTimeScale();
    // From the last marker back, so that each cut leaves the clip ending at
    // the marker before.
    for (auto p = markers.rbegin(); p != markers.rend(); ++p) {
        const std::int32_t at = *p;
        const std::int32_t end = event->GetLength();
        // Skips markers that would leave an empty piece. Since the clip now ends at the last cut,
        // repeated markers drop out too: with 1000 frames and markers 250, 500, 500, the second
        // 500 equals the new end.
        if (at <= 0 || at >= end)
            continue;
        CAudEvent* tail = CAudEvent::Clone(event);
        if (tail == nullptr)
            break;
        // DeleteRange answers 0 on failure. Cutting then stops, and the slices already inserted
        // stay.
        if (event->DeleteRange(at, end) == 0 || tail->DeleteRange(0, at) == 0) {
            CAudEvent::Delete(tail);
            break;
        }
        tail->ClearSliceList();
        // The slice's place in the loop, in ticks, from its first frame: at a scale of 0.02, frame
        // 11025 gives 220. FindSlicedEntry searches by this value.
        tail->SetGrooveTimeValue(static_cast<std::int64_t>(scale * at));
        InsertEntry(at, tail);
    }
    event->ClearSliceList();
}

// Takes ownership of the events unless the list is empty, which answers S_FALSE and leaves the
// stream as it was. A zero mark loops without end.
HRESULT CLoopRemixStream::SetEventList(const std::vector<CAudEvent*>& events, std::int32_t mark) {
    if (events.empty())
        return S_FALSE;
    ReleaseEntries();
    // FindSlice finds nothing while the source name is empty, so a list needs a name as well.
    m_sourceName = kEventListName;
    CAudEvent* first = events.front();
    if (first != nullptr && !first->IsGrooveClip()) {
        // A plain clip loops as a whole; the rest of the list is not used.
        first->SetGrooveClip(true);
        first->SetLooping(false);
        // Views draw the clip from its files' pictures. A picture that cannot
        // be had leaves its status in the last audio status; the loop plays.
        first->UpdateWaveformPicture();
        InsertEntry(0, first);
        for (std::size_t i = 1; i < events.size(); ++i)
            CAudEvent::Delete(events[i]);
    } else {
        for (std::size_t i = 0; i < events.size(); ++i) {
            if (events[i] != nullptr)
                InsertEntry(static_cast<std::int64_t>(i), events[i]);
        }
    }
    m_loopMark = mark;
    m_restartPending = mark;
    return S_OK;
}

HRESULT CLoopRemixStream::GetLoopOffset(std::int64_t* offset) const {
    if (offset == nullptr)
        return E_POINTER;
    if (m_entries.empty())
        return S_FALSE;
    const CAudEvent* first = m_entries.front().event;
    // The two offsets differ in unit: slot 1, for a whole clip, holds frames, and slot 0, for a
    // sliced loop, holds ticks.
    const bool whole = first != nullptr && !first->IsLoopClip();
    *offset = m_loopOffsets[whole ? 1 : 0];
    return S_OK;
}

// Returns the index of the entry that covers stream frame `rel`, or -1 for silence. It also sets
// that entry's start and length, so call it before reading them.
std::int32_t CLoopRemixStream::FindSlice(std::int32_t rel) {
    if (m_sourceName.empty() || m_entries.empty())
        return -1;
    const CAudEvent* first = m_entries.front().event;
    if (first == nullptr || !first->IsGrooveClip())
        return -1;
    return first->IsLoopClip() ? FindSlicedEntry(rel) : FindWholeEntry(rel);
}

std::int32_t CLoopRemixStream::FindWholeEntry(std::int32_t rel) {
    if (m_entries.size() != 1)
        return -1;
    Entry& entry = m_entries.front();
    const std::int32_t length = entry.event->GetLength();
    if (length <= 0)
        return -1;
    if (m_loopMark == 0) {
        // Rounds down to the start of the current pass: frame 250000 in a clip of 88200 gives
        // start 176400 and offset 73600.
        entry.start = std::int64_t{rel} / length * length;
        entry.length = length;
        m_loopOffsets[1] = rel - entry.start;
        return 0;
    }
    if (std::int64_t{rel} >= std::int64_t{m_restartPosition} + length) {
        // A marked loop has played its one pass: it is gone.
        ReleaseEntries();
        m_loopOffsets[1] = 0;
        return -1;
    }
    // When the position has jumped back, the pass carries on where it was. With restart 1000, 500
    // frames played and a jump to 200, the restart becomes -300, so reading continues at clip
    // frame 500.
    if (rel < m_restartPosition + m_passLength)
        m_restartPosition = rel - m_passLength;
    entry.start = m_restartPosition;
    entry.length = length;
    m_loopOffsets[1] = m_passLength;
    return 0;
}

// Works in ticks, so the slices follow the time server's tempo. With a loop of 4000 ticks,
// position 9500 lies in the pass starting at 8000, at offset 1500. Of slices at 0, 1000, 2000 and
// 3000 the second is found, and it runs from 9000 to 10000.
std::int32_t CLoopRemixStream::FindSlicedEntry(std::int32_t rel) {
    ITimeServer* time = m_document->GetTimeServer();
    const double rate = m_document->GetSampleRate();
    if (time == nullptr || rate <= 0.0)
        return -1;
    const CAudEvent* first = m_entries.front().event;
    const double scale = first->GetGrooveTimeScale();
    const std::int64_t beats = first->GetGrooveBeats();
    // A loaded loop keeps the length it had before it was sliced.
    const std::int32_t stored = first->GetLoopLength() > 0 ? first->GetLoopLength()
                                                            : first->GetLength();
    const std::int64_t loop =
        beats > 0 ? beats * kTicksPerBeat : static_cast<std::int64_t>(stored * scale);
    if (loop <= 0)
        return -1;
    const std::int64_t position = std::max<std::int64_t>(time->ToUTicks(rel / rate, 0.0), 0);
    const std::int64_t offset = position % loop;
    m_loopOffsets[0] = offset;
    const std::int64_t passStart = position - offset;

    std::int32_t found = -1;
    // One frame's worth of ticks is allowed, so that rounding a position to ticks does not pick
    // the slice before.
    const double limit = static_cast<double>(offset) + scale;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        // Stopping at the first later slice relies on the entries being in ascending groove time.
        if (static_cast<double>(m_entries[i].event->GetGrooveTimeValue()) > limit)
            break;
        found = static_cast<std::int32_t>(i);
    }
    if (found < 0)
        return -1;
    // Start and end go through the same rounding, so one slice ends on the very frame where the
    // next begins.
    const auto toFrames = [&](std::int64_t ticks) {
        return static_cast<std::int64_t>(time->ToSeconds(ticks, 0) * rate + 0.5);
    };
    Entry& entry = m_entries[static_cast<std::size_t>(found)];
    const std::size_t next = static_cast<std::size_t>(found) + 1;
    // The last slice runs up to the first slice of the next pass.
    const std::int64_t nextTicks =
        next < m_entries.size() ? passStart + m_entries[next].event->GetGrooveTimeValue()
                                : passStart + loop + first->GetGrooveTimeValue();
    entry.start = toFrames(passStart + entry.event->GetGrooveTimeValue());
    const std::int64_t span = toFrames(nextTicks) - entry.start;
    entry.length = static_cast<std::int32_t>(std::clamp<std::int64_t>(span, 0, INT32_MAX));
    return found;
}

// Scales by one over the square root of the number of playing streams, which keeps the summed
// power of unrelated loops about level: 4 streams give 0.5 each. With none counted the gain is 1.
float CLoopRemixStream::SharedGain() const {
    std::int32_t playing = m_source->CountLoopStreams();
    if (playing == 0 && IsNamedAndEnabled())
        playing = 1;
    return playing > 0 ? static_cast<float>(std::sqrt(1.0 / playing)) : 1.0f;
}

std::uint32_t CLoopRemixStream::SampleRate() const {
    std::uint32_t rate = kFallbackRate;
    // A failed call may have changed the rate, so the fallback is set again.
    if (m_source == nullptr || FAILED(m_source->GetSampleRate(&rate)) || rate == 0)
        rate = kFallbackRate;
    return rate;
}

std::int32_t CLoopRemixStream::HostValueAt(std::int32_t frame) const {
    IAudHostObject* host = m_document->GetHostObject();
    std::int32_t value = -1;
    // Anything but S_OK counts as no value, which is passed on as -1.
    if (host == nullptr || host->GetValueAt(frame, &value) != S_OK)
        return -1;
    return value;
}

// Renders stream frames `from` to `to` of an entry as stereo. The output is cleared first, so
// frames past the clip's end are silent and no error.
HRESULT CLoopRemixStream::ReadSlice(const Entry& entry, std::int32_t from, std::int32_t to,
                                    float* out, float gain, std::int32_t hostValue) {
    const std::int64_t begin = from - entry.start;
    const std::int64_t end = to - entry.start;
    if (begin < 0 || end < begin)
        return Record(E_INVALIDARG);
    const std::int32_t frames = to - from;
    std::fill(out, out + 2 * std::size_t(frames), 0.0f);
    const std::int64_t have = std::min<std::int64_t>(end, entry.event->GetLength());
    if (have <= begin)
        return S_OK;  // the slice is shorter than its place in the loop
    const std::int32_t count = static_cast<std::int32_t>(have - begin);
    const CAudEventImp* imp = entry.event->GetImp();
    if (imp != nullptr && imp->grooveFlag != 0 && imp->IsLoadedInMemory()) {
        // The reader renders into a scratch of 8 bytes a frame and a margin.
        m_grooveScratch.resize((std::size_t(count) * 8 + 72) / sizeof(float) + 4);
        LoopReadContext context;
        context.gain = gain;
        StreamReadRequest request;
        request.sampleBits = 32;
        request.sourceChannels = std::max(entry.event->GetChannelCount(), 1);
        request.outputChannels = 2;
        request.context = &context;
        if (imp->StreamSamples(static_cast<std::int32_t>(begin), static_cast<std::int32_t>(have),
                               out, m_grooveScratch.data(), 0, &MixLoopPiece, &request, 4,
                               imp->GetLength(), hostValue) == 0)
            return Record(E_FAIL);
        return S_OK;
    }
    const std::int32_t channels = std::max(entry.event->GetChannelCount(), 1);
    m_scratch.resize(std::size_t(count) * std::size_t(channels));
    if (!entry.event->ReadFloatSamples(static_cast<std::int32_t>(begin),
                                       static_cast<std::int32_t>(have), m_scratch.data()))
        return Record(E_FAIL);
    for (std::int32_t f = 0; f < count; ++f) {
        const float* frame = m_scratch.data() + std::size_t(f) * std::size_t(channels);
        out[2 * f] = frame[0] * gain;
        out[2 * f + 1] = frame[channels > 1 ? 1 : 0] * gain;
    }
    return S_OK;
}

// Fills count + adjustment frames from the stream position and moves the position past them. While
// disabled it delivers silence and leaves the position alone.
HRESULT CLoopRemixStream::FillMediaSample(IMediaSample** samplePointer, std::int32_t count,
                                          std::int32_t adjustment) {
    if (samplePointer == nullptr || *samplePointer == nullptr)
        return Record(E_POINTER);
    IMediaSample* sample = *samplePointer;
    const std::int32_t old = std::max(m_position.load(), 0);
    const std::int32_t n = std::max(count + adjustment, 0);
    // Eight bytes a frame: two float channels.
    HRESULT hr = sample->SetActualDataLength(n * 8);
    if (FAILED(hr))
        return Record(hr);
    // The time stamp is in units of 100 ns and uses the block's first frame, even after the
    // position has moved: frame 88200 at 44100 Hz gives 20000000, two seconds.
    const auto stamp = [&] {
        REFERENCE_TIME start = std::int64_t{old} * 10000000 / SampleRate();
        sample->SetTime(&start, nullptr);
    };
    if (!IsEnabled()) {
        ZeroFillMediaSample(sample, FALSE);
        stamp();
        return S_OK;
    }
    BYTE* bytes = nullptr;
    hr = sample->GetPointer(&bytes);
    if (FAILED(hr) || bytes == nullptr)
        return Record(FAILED(hr) ? hr : E_POINTER);
    float* out = reinterpret_cast<float*>(bytes);

    std::int32_t loopStart = -1;
    std::int32_t loopEnd = -1;
    const bool looping = m_source->IsLooping(&loopStart, &loopEnd) && m_source->IsPrerollOver();
    const float gain = SharedGain();
    std::int32_t rel = old;
    std::int32_t done = 0;
    bool written = false;
    HRESULT result = S_OK;
    while (done < n) {
        std::int32_t chunk = n - done;
        // A chunk stops at the loop end: from 900 with the end at 1000 and 512 frames left, it is
        // cut to 100.
        const bool endsAtLoop = looping && loopEnd > rel && loopEnd - rel <= chunk;
        if (endsAtLoop)
            chunk = loopEnd - rel;
        // The marked pass begins at the frame being rendered now, not at the time the list was
        // set.
        if (m_loopMark != 0 && m_restartPending != 0) {
            m_restartPending = 0;
            m_restartPosition = rel;
            m_passLength = 0;
        }
        float* at = out + 2 * std::size_t(done);
        const std::int32_t index = FindSlice(rel);
        bool cutEarly = false;
        if (index < 0) {
            // Silent frames are always cleared: a later slice in the same
            // block would otherwise leave stale data before it.
            std::fill(at, at + 2 * std::size_t(chunk), 0.0f);
        } else {
            const Entry& entry = m_entries[static_cast<std::size_t>(index)];
            const std::int64_t sliceEnd = entry.start + entry.length;
            // The slice has no frames left here. One silent frame is written so that the loop
            // moves on; an empty chunk would repeat forever.
            if (sliceEnd <= rel) {
                chunk = 1;
                cutEarly = true;
                at[0] = at[1] = 0.0f;
            } else {
                if (sliceEnd - rel < chunk) {
                    chunk = static_cast<std::int32_t>(sliceEnd - rel);
                    cutEarly = true;
                }
                // The host value is taken at the middle of the chunk: 1000 with 512 frames asks
                // for frame 1256. Doubling in 64 bits avoids overflow.
                const std::int32_t middle =
                    static_cast<std::int32_t>((std::int64_t{rel} * 2 + chunk) / 2);
                const HRESULT read =
                    ReadSlice(entry, rel, rel + chunk, at, gain, HostValueAt(middle));
                // A failed read silences its chunk and the block goes on; the error is returned at
                // the end, even if later chunks succeed.
                if (FAILED(read)) {
                    std::fill(at, at + 2 * std::size_t(chunk), 0.0f);
                    result = read;
                }
                written = true;
            }
        }
        // Silent chunks count too. FindWholeEntry uses this sum as the offset into the marked
        // pass.
        if (m_loopMark != 0)
            m_passLength += chunk;
        rel += chunk;
        done += chunk;
        if (endsAtLoop && !cutEarly && rel == loopEnd)
            break;
    }
    // Reached when the loop end came before the block was full. A block that ends exactly on it
    // leaves nothing to clear.
    if (done < n) {
        std::fill(out + 2 * std::size_t(done), out + 2 * std::size_t(n), 0.0f);
        result = Record(E_UNEXPECTED);
    }
    if (!written)
        ZeroFillMediaSample(sample, FALSE);
    CBaseAudioStream::SetPosition(rel);
    stamp();
    return result;
}
