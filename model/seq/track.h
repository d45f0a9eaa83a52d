// CTrack: one track of a project sequence, the middle level of the container
// tree (sequence, track, stream). It owns its strip (mix and MIDI settings),
// its event streams, its notation layouts and colours, and saves itself as a
// chunk. MIDI tracks play a port (port >= 0), audio tracks have a negative
// port, and the one special track 2047 is neither. User-interface thread,
// inside the edit bracket; the stream list is changed under the track's busy
// guard.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/persist/persist_object.h"
#include "interfaces/stream_track.h"
#include "model/seq/base_seq_cont.h"
#include "model/seq/strip.h"
#include "model/time/xtime.h"

class CSeq;
class CStream;
class ITrackLayout;
class CTrackMidiConnections;
struct IUnknown;

// Notation settings the staff view keeps on the track.
struct CTrackStaffProps {
    std::int32_t clef = -127;
    std::int32_t splitPitch = 0;
    HRESULT Persist(std::uint32_t tag, CPersistDDX* ddx);
};

// Own colours of a track; -1 = not set. The index picks one of the ten
// default colours while an own colour is unset.
struct TrackColors {
    std::int32_t colorIndex = -1;
    std::int32_t color1 = -1;
    std::int32_t color2 = -1;
};

class CTrack final : public CBaseSeqCont, public CZrbPersistObject, public IStreamTrack {
public:
    // The id of the special track: one per project, counted after all
    // ordinary tracks.
    static constexpr std::int32_t kSpecialId = 2047;

    // A new track on the sequence's time server with `id` as its index,
    // entered in the sequence's track map (an id already there keeps its
    // track). Null for a negative id, a null sequence or when the track
    // cannot be made or entered. `port` is the strip's output port (negative
    // for audio); `created` is for the track's audio side.
    static CTrack* CreateTrack(CSeq* seq, std::int32_t id, std::int32_t port, std::int32_t created);
    // Takes the track out of its sequence, destroys its streams (last to
    // first) and deletes it.
    static void DestroyTrack(CTrack* track);

    static constexpr std::int32_t kDefaultColorCount = 10;

    BOOL IsSpecial() const { return m_special; }
    CStrip& GetStrip() { return m_strip; }
    const CStrip& GetStrip() const { return m_strip; }
    CTrackStaffProps& GetStaff() { return m_staff; }
    const TrackColors& GetColors() const { return m_colors; }
    void SetColors(const TrackColors& colors) { m_colors = colors; }
    const CString& GetText2() const { return m_text2; }
    void SetText2(const CString& text) { m_text2 = text; }
    ITrackLayout* GetTabLayout() const { return m_tabLayout; }
    ITrackLayout* GetPercLayout() const { return m_percLayout; }
    // Null, or a layout other than the current one, destroys the current
    // one and takes the argument.
    void SetTabLayout(ITrackLayout* layout);
    void SetPercLayout(ITrackLayout* layout);
    // Whether the track holds its MIDI connection set.
    bool HasMidiConnections() const { return m_midiConnections != nullptr; }
    CTrackMidiConnections* GetMidiConnections() const { return m_midiConnections; }

    // Brings the connection set and the audio links in line with the
    // sequence's connected state.
    HRESULT UpdateConnections();
    // The output port; the special track keeps port 0.
    void SetOutputPort(std::int32_t port);
    void SetInputSource(std::int32_t input);
    // Audio parameter connections; no-ops until the mix connections exist.
    HRESULT ConnectAudioParams() { return S_OK; }
    HRESULT DisconnectAudioParams(BOOL) { return S_OK; }
    // Settings copy between tracks: the strip's settings, name, second
    // text, staff, colours and state words.
    void CopySettingsFrom(CTrack* other);

    // --- streams ---
    HRESULT SetConverter(ITimeConvert* converter) override;
    void InvalidateTimes() override;
    // Ascending by absolute start; equal starts, longer first.
    void SortStreams();
    // Runs after a load: sorts the streams. 1.
    int AfterLoad();
    std::int32_t GetTotalEventCount();
    // The latest whole tick of a last event over the streams; 0 without.
    void GetLastEventTick(std::int32_t* out, bool visibleOnly);
    void GetContentEnd(CXTime* out, BOOL useStreamEnds);
    void GetEndTick(std::int32_t* out);
    // The streams of the class (-1 any) whose content range holds tick-form
    // time t (first <= t < last). TRUE when any.
    BOOL GetStreamsAt(const CXTime& t, std::vector<CStream*>* out, int rangeFlag,
                      std::int32_t cls);
    // The stream an event at t belongs in: one holding t, else the nearest
    // starting or ending within one measure of t.
    CStream* FindStreamForTime(const CXTime& t, std::int32_t cls, BOOL strict,
                               CStream* excluded);
    std::int32_t GetClipStreams(const GUID& clip, std::vector<CStream*>* out);
    // The last stream whose envelope connection is the same object as
    // `connection`; null for null or when none is.
    CStream* FindStreamByEnvelope(IUnknown* connection);
    // Moves the channel events of `kind` (and for controllers, RPN and NRPN
    // of `number`) on `channel` (outside 0..15: any) between from and to out
    // of the MIDI streams into one new stream of the track.
    CStream* ExtractControllerEvents(std::uint8_t kind, std::int32_t number,
                                     std::int32_t channel, const CXTime& from,
                                     const CXTime& to);

    // Reads the envelopes an old work file keeps after audio event `index`
    // of `source` from `reader` and makes each an automation stream (on
    // `fallback`, pan envelopes then move to the source's track). FALSE
    // when the reader runs short or a count exceeds what is left.
    BOOL ImportLegacyAudioEnvelopes(CStream* source, std::int32_t index, IStream* reader,
                                    CTrack* fallback);

    HRESULT Persist(std::uint32_t tag, CPersistDDX* ddx) override;
    BOOL IsExcludedFromTOC() override { return FALSE; }
    CSeq* GetSeq() const { return m_seq; }
    // The cached total of events of all streams; -1 when stale.
    std::int32_t GetCachedEventCount() const { return m_eventCount; }

    // IStreamTrack.
    CBaseSeqCont* GetTrackContainer() override { return this; }
    ITimeConvert* GetProjectConverter() override;
    CSeqContSpinWords* GetBusyWords() override { return &m_spinWords; }
    ISeqAudBridge* GetSeqAudBridge() override;
    IStreamProject* GetStreamProject() override;
    std::int32_t GetTrackId() override { return m_index; }
    bool IsSpecialTrack() override { return m_special != 0; }
    // Not the special track, and its strip plays no MIDI port.
    bool IsAudioTrack() override { return !m_special && m_strip.port < 0; }
    std::uint32_t GetStateWord(int number) override;
    // Inserts at index (-1 or past the end appends); always 1.
    int AddStream(std::int32_t index, CStream* stream) override;
    void RemoveStream(CStream* stream) override;
    void RemoveStreamAt(std::int32_t index) override;
    std::int32_t GetStreamCount() override { return static_cast<std::int32_t>(m_streams.size()); }
    CStream* GetStreamAt(std::int32_t index) override;
    void InvalidateTotalEventCount() override { m_eventCount = -1; }

private:
    CTrack(ITimeConvert* converter, std::int32_t port);
    ~CTrack() override = default;
    HRESULT PersistBody0(CPersistDDX* ddx);
    HRESULT PersistColors(CPersistDDX* ddx);

    CSeq* m_seq = nullptr;
    CStrip m_strip;
    CTrackStaffProps m_staff;
    ITrackLayout* m_percLayout = nullptr;  // owned
    ITrackLayout* m_tabLayout = nullptr;   // owned
    CString m_text2;
    BOOL m_special = 0;
    std::int32_t m_eventCount = -1;
    TrackColors m_colors;
    CTrackMidiConnections* m_midiConnections = nullptr;
    std::vector<CStream*> m_streams;  // owned; destroyed by DestroyTrack
};
