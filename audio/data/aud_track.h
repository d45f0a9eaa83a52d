// CAudTrack: the audio side of one project track: the strip's settings that
// the graph depends on (gain, phase, solo, mute, ports, input echo) and the
// track's ordered clips. Settings the graph reads go to the document's
// topology manager by track id; changes that alter the graph are announced
// through a topology edit guard. User-interface thread; the engine threads
// stream the event list through its cursors.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

#include "audio/data/aud_event_list.h"
#include "interfaces/track_input.h"
#include "platform/com/hresult.h"

class CAudDocument;
class CAudEvent;
class IAudioSource;
class IEffectsBin;
class ITopologyManager;
struct IClip;

class CAudTrack {
public:
    CAudTrack();
    ~CAudTrack();
    CAudTrack(const CAudTrack&) = delete;
    CAudTrack& operator=(const CAudTrack&) = delete;

    std::int32_t GetId() const { return m_id; }
    void SetId(std::int32_t id) { m_id = id; }
    std::int32_t GetMixerSlot() const { return m_mixerSlot; }
    void SetMixerSlot(std::int32_t slot) { m_mixerSlot = slot; }
    CAudDocument* GetDocument() const { return m_document; }
    void SetDocument(CAudDocument* document) { m_document = document; }

    // Copies every setting (not the id, slot, widest channels, events or
    // document) and pushes gain, a rebuild and phase to the other's graph.
    void CopySettingsTo(CAudTrack& other) const;

    bool IsArchived() const { return m_archived != 0; }
    void SetArchived(bool archived);
    bool IsSolo() const { return m_solo != 0; }
    // Exactly one graph rebuild follows, through the document's recount or
    // directly.
    void SetSolo(bool solo);
    // Some other track of the document is soloed and this one is not.
    bool IsMutedBySolo() const;
    bool IsMuted() const { return m_mute != 0; }
    void SetMute(bool mute) { m_mute = mute ? 1 : 0; }
    // Armed for recording from its input.
    bool IsRecordArmed() const { return m_recordArmed != 0; }
    void SetRecordArmed(bool armed) { m_recordArmed = armed ? 1 : 0; }
    // The project's track behind it plays MIDI (or is the special track).
    bool IsMidiTrack() const { return m_midiTrack != 0; }
    void SetMidiTrack(bool midi) { m_midiTrack = midi ? 1 : 0; }
    std::int32_t GetPhase() const { return m_phase; }
    void SetPhase(std::int32_t phase);
    float GetGain() const { return m_gain; }
    // Gain from decibels; at or below the document's bit depth x 6.02 dB the
    // gain is exactly 0.
    void SetGainDb(float db);
    // -1e30 for a gain of 0 or less.
    float GetGainDb() const;
    std::int32_t GetOutputPort() const { return m_outputPort; }
    // A change of port also sets the output-detached word: on at port 0.
    void SetOutputPort(std::int32_t port);
    // The track's output was taken off the mix on purpose: a bus moved into
    // the project for it does not get its automation attached.
    bool IsOutputDetached() const { return m_outputDetached != 0; }
    void SetOutputDetached(bool detached) { m_outputDetached = detached ? 1 : 0; }
    // Port 0 and above: an engine input; -1 none; -2 and below: output
    // (-2 - port) of the synth rack. Always 1.
    std::int32_t SetInputPort(std::int32_t port);
    std::int32_t GetInputPort() const { return m_inputPort; }
    std::int32_t GetRackSynth() const { return m_rackSynth; }
    std::int32_t GetRackOutput() const { return m_rackOutput; }
    bool IsInputEcho() const { return m_inputEcho != 0; }
    void SetInputEcho(bool echo);
    // 1 or 2 channels for the track's source: S_OK; the other width taken:
    // S_FALSE; E_INVALIDARG for any other count.
    HRESULT SetInterleave(std::int32_t channels);
    std::int32_t GetMaxChannels() const { return m_maxChannels; }
    std::int32_t GetTimeOffset() const { return m_timeOffset; }
    void SetTimeOffset(std::int32_t offset) { m_timeOffset = offset; }
    const std::u16string& GetName() const { return m_name; }
    void SetName(const std::u16string& name) { m_name = name; }
    void SetNoMeters(bool noMeters) { m_noMeters = noMeters ? 1 : 0; }
    bool HasNoMeters() const { return m_noMeters != 0; }

    // The live input the graph monitors: the input id the document's input
    // service may feed (-1 none), the service's handle, and input mode (the
    // input is metered even when it is not heard).
    std::int32_t GetInputId() const { return m_inputId; }
    void SetInputId(std::int32_t id) { m_inputId = id; }
    const TrackServiceHandle& GetServiceHandle() const { return m_serviceHandle; }
    void SetServiceHandle(const TrackServiceHandle& handle) { m_serviceHandle = handle; }
    bool IsInputMode() const { return m_inputMode != 0; }
    void SetInputMode(bool on) { m_inputMode = on ? 1 : 0; }
    // The monitored input is heard: the track echoes its input and the
    // engine can echo it.
    bool IsInputEchoActive() const { return m_inputEcho != 0 && IsInputLive(); }
    std::int64_t GetModified() const { return m_modified; }
    // The modified stamp becomes `when`, or now when null.
    void Touch(const std::int64_t* when);
    // Whether the track passes a live input through: an open renderer and
    // either a rack output whose synth entry is set or input echo on a
    // hardware input of an engine that has inputs.
    bool IsInputLive() const;
    // The graph's name of the track's source; empty without document or
    // when the graph refuses.
    void GetSourceName(std::u16string* name) const;
    // The track's source node in the graph and the effects bin of that
    // source; null without document, graph or source.
    IAudioSource* GetAudioSource() const;
    IEffectsBin* GetEffectsBin() const;
    // Makes the clip at `index` mono (1) or stereo (2): renders it into a
    // new file of the document's audio folder and imports that file in
    // place of its audio. The clip keeps its audio unless the import worked.
    // S_OK (also when it already has that width) or the failing status.
    HRESULT ConvertEventChannels(std::int32_t index, std::int32_t channels);

    CAudEventList* GetEventList() { return m_events.get(); }
    std::int32_t GetEventCount() const;
    std::int32_t GetEndTime() const;
    std::int32_t RecalcEndTime();
    CAudEvent* GetEvent(std::int32_t index) const;
    // Out of range: start 0x7FFFFFFF and no event.
    void GetEventAt(std::int32_t index, std::int32_t* start, CAudEvent** event) const;
    // Inserts in time order (equal starts: longer first); with a clip and
    // `link`, neighbouring entries of that clip get their cached durations.
    // Always 1.
    std::int32_t InsertEvent(std::int32_t start, CAudEvent* event, IClip* clip,
                             std::int32_t* index, bool link);
    bool RemoveEvent(std::int32_t start, CAudEvent* event, IClip* clip);
    void RemoveEventsOfClip(IClip* clip);
    // Removes `count` entries from `index` (events not deleted); a bad range
    // is refused with E_INVALIDARG in LastAudioError.
    bool DeleteEvents(std::int32_t index, std::int32_t count);
    void ClearEvents();
    // Deletes the events too (for tracks that own them).
    void DeleteAllEvents();
    void SortEvents();

    // Over the events overlapping [start, end) by start and length (end -1:
    // the track's end time). Widest: a panned event counts as 2, so does a
    // clip with a pan envelope.
    std::int32_t GetMaxChannelsInRange(std::int32_t start, std::int32_t end) const;
    std::int32_t GetMinChannelsInRange(std::int32_t start, std::int32_t end) const;
    bool HasGrooveEvents() const;
    // The wave format with the most channels among the overlapping events,
    // copied up to `size` bytes; without one, mono PCM at the engine's rate
    // and configured depth. False when there is neither.
    bool GetWidestFormatInRange(void* format, std::int32_t size, std::int32_t start,
                                std::int32_t end) const;
    // Some event's clip fades (either fade above 0) or carries automation.
    bool NeedsClipProcessing() const;

    static void* operator new(std::size_t size);
    static void* operator new(std::size_t size, const std::nothrow_t&) noexcept;
    static void operator delete(void* p) noexcept;

private:
    ITopologyManager* Topology() const;
    // Runs `visit` for each entry overlapping the range until it returns false.
    template <class Visit>
    void ForOverlapping(std::int32_t start, std::int32_t end, Visit visit) const;
    bool ClipHasPanEnvelope(const CAudEventInTrack& entry) const;

    std::int32_t m_id = -1;
    std::int32_t m_mixerSlot = -1;
    std::int32_t m_archived = 0;
    std::int32_t m_outputPort = 0;
    std::uint32_t m_outputDetached = 0;
    std::int32_t m_solo = 0;
    std::int32_t m_phase = 1;
    std::int32_t m_maxChannels = 1;
    std::int32_t m_inputPort = -1;
    float m_gain = 1.0f;
    std::int32_t m_timeOffset = 0;
    std::u16string m_name;
    std::u16string m_secondName;
    std::int64_t m_created = 0;
    std::int64_t m_modified = 0;
    std::unique_ptr<CAudEventList> m_events;
    CAudDocument* m_document = nullptr;
    std::int32_t m_further = 0;
    std::int32_t m_mute = 0;
    std::int32_t m_recordArmed = 0;
    std::int32_t m_midiTrack = 0;
    std::int32_t m_inputEcho = 0;
    std::int32_t m_rackSynth = -1;
    std::int32_t m_rackOutput = -1;
    std::int32_t m_noMeters = 0;
    std::int32_t m_inputId = -1;
    TrackServiceHandle m_serviceHandle;
    std::int32_t m_inputMode = 0;
};
