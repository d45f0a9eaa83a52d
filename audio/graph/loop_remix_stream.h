// CLoopRemixStream: the kind-1 stream of the audio source. It plays a loop
// on a track from its own list of audio events (slices) that repeats in time
// with the project, always as stereo floats at a constant gain shared out
// over the source's playing loops.
//
// Threads: the entry list is replaced on the user-interface thread and
// re-timed by the render thread in FindSlice; callers keep the two apart
// (event lists are handed over under the topology edit guard).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "audio/graph/track_stream.h"

class CAudDocument;
class CAudEvent;

// Decodes a media file that does not import as a wave (compressed audio,
// video soundtracks) into new project wave files, one audio event per file;
// the caller takes the events. Media export installs it at start-up;
// without one such files stay silent.
using MediaFileDecoder = HRESULT (*)(CAudDocument* document, const WCHAR* path,
                                     std::vector<CAudEvent*>* events);
void SetMediaFileDecoder(MediaFileDecoder decoder);

class CLoopRemixStream final : public CBaseAudioStream {
public:
    // The name the source takes when the caller hands over an event list.
    static constexpr const char16_t* kEventListName = u"#EventList#";
    // Musical ticks of one beat.
    static constexpr std::int64_t kTicksPerBeat = 62914560;

    struct Entry {
        CAudEvent* event = nullptr;  // owned
        std::int64_t start = 0;      // timeline start (musical for a fresh slice)
        std::int32_t length = 0;     // timeline length; 0 until re-timed
    };

    // Takes (or makes) the track's bus; E_POINTER when the source has no
    // document. Starts disabled.
    CLoopRemixStream(CAudioSource* source, std::int32_t trackId, HRESULT* result);
    // Disables the stream, deletes its events and the track's bus.
    ~CLoopRemixStream() override;

    HRESULT FillMediaSample(IMediaSample** sample, std::int32_t count,
                            std::int32_t adjustment) override;
    IAudioBus* GetTarget() override;

    // Names the loop's file and loads it: S_FALSE when the name is the one
    // held (the slices stay); otherwise the entries are replaced by the
    // file's clip, cut into slices when it is a sliced loop. A file that
    // neither imports nor decodes leaves the stream silent with an empty
    // name (still S_OK; the import's status is the last audio error).
    HRESULT SetSourceName(const WCHAR* name);
    // Replaces the entries by `events` (the stream takes them over; S_FALSE
    // for an empty list, with nothing taken). A first event that is not a
    // groove clip becomes one that plays as one piece and is the only entry;
    // otherwise event i goes in at time i. `mark` nonzero makes a one-piece
    // loop play once from the next fill.
    HRESULT SetEventList(const std::vector<CAudEvent*>& events, std::int32_t mark);
    // The current offset into the loop: E_POINTER for null, S_FALSE without
    // entries.
    HRESULT GetLoopOffset(std::int64_t* offset) const;
    // The entry that plays at `rel` (re-timing it), or -1.
    std::int32_t FindSlice(std::int32_t rel);

    const std::u16string& GetSourceName() const { return m_sourceName; }
    const std::vector<Entry>& GetEntries() const { return m_entries; }
    bool IsNamedAndEnabled() const { return IsEnabled() && !m_sourceName.empty(); }

private:
    void ReleaseEntries();
    // The clip of the named file (imported as a loop, else decoded); null
    // when neither works.
    CAudEvent* LoadSourceClip();
    // Cuts a sliced loop at its slice markers (an even grid of quarter
    // beats when it has none) into entries at their frame positions.
    void SliceClip(CAudEvent* event);
    void InsertEntry(std::int64_t time, CAudEvent* event);
    std::int32_t FindSlicedEntry(std::int32_t rel);
    std::int32_t FindWholeEntry(std::int32_t rel);
    // Mixes the slice's frames [from, to) of the timeline into `out` at the
    // gain, overwriting. A groove clip held in memory is rendered through
    // the clip's stream reader, transposed to `hostValue` (a key, or -1);
    // any other clip is read from its file as it is.
    HRESULT ReadSlice(const Entry& entry, std::int32_t from, std::int32_t to, float* out,
                      float gain, std::int32_t hostValue);
    // The document's host value at a timeline frame; -1 without one.
    std::int32_t HostValueAt(std::int32_t frame) const;
    float SharedGain() const;
    std::uint32_t SampleRate() const;

    CAudDocument* m_document = nullptr;
    std::u16string m_sourceName;
    std::vector<Entry> m_entries;
    std::int32_t m_loopMark = 0;
    std::int32_t m_restartPending = 0;
    std::int32_t m_restartPosition = 0;
    std::int32_t m_passLength = 0;
    std::int64_t m_loopOffsets[2] = {0, 0};
    std::vector<float> m_scratch;
    std::vector<float> m_grooveScratch;
};
