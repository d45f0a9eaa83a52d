// CMidiFxContext: the host as MIDI-effect plug-ins and soft synths see it.
// One reference-counted object with one identity whose faces answer, at the
// time of each call, from one project: its tempo, meter, key-signature and
// marker maps, the instruments' name lists, the selection of an apply-effect
// run (only a context made for one), input pulses, private documents, the
// output ports, host notifications, the input callback, time conversion and
// the application's transport. Every face's IUnknown is the first face's.
// Each project gets one through CMidiFxContextFactory, registered with the
// data model at start-up.
// Threads: plug-ins call in from the play, input and user-interface threads;
// the maps are read without a lock, as the model allows; the reference count
// and the pulse requests are atomic. Plug-ins may keep a context after its
// project is gone: each call pins the project pointer for its length (an
// atomic count, no lock), and a project being torn down clears the pointer
// of every context that serves it and waits for the calls under way.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>

#include "interfaces/mfx_host.h"
#include "interfaces/mfx_maps.h"
#include "interfaces/midi_fx_context.h"
#include "interfaces/mp_host_services.h"
#include "interfaces/vexil_transport.h"
#include "midi/mfx/imfx_buffer_factory.h"
#include "platform/com/unknown.h"

class CSeq;
struct CMeterEntry;

class CMidiFxContext final : public IMfxTempoMap,
                             public IMfxMeterMap,
                             public IMfxKeySigMap,
                             public IMfxMarkerMap2,
                             public IMfxInstruments,
                             public IMfxSelection,
                             public IMfxInputPulse,
                             public IMfxDocumentFactory,
                             public IMfxHostOutputPorts,
                             public IMfxNotifyHost,
                             public IMfxInputCallback,
                             public IMfxTimeConverter,
                             public IVexilTransport,
                             public IMPTimeInfo,
                             public IMPClientServices,
                             public IMPAsyncOutput,
                             public IMPClientInfo,
                             public IConnectionPointContainer,
                             public IConnectionPoint,
                             public IMidiFxContext {
public:
    // The selection of an apply-effect run: from and thru in whole ticks,
    // then three values of the command's own, passed through unchanged.
    using Selection = std::array<std::int32_t, 5>;

    // With one reference; null when memory runs out. A context with the
    // selection flag also answers IMfxSelection.
    static CMidiFxContext* Create(CSeq* seq, bool hasSelection = false,
                                  const Selection& selection = {});

    CMidiFxContext(const CMidiFxContext&) = delete;
    CMidiFxContext& operator=(const CMidiFxContext&) = delete;

    // IUnknown, shared by every face.
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;

    // IMfxTempoMap: the project's time server's answers; never pinned.
    std::int32_t TickToMilliseconds(std::int32_t tick) override;
    std::int32_t MillisecondsToTick(std::int32_t milliseconds) override;
    // 960, whatever the project's display timebase.
    std::int32_t GetTicksPerQuarter() override;
    std::int32_t FindTempoIndexAtTick(std::int32_t tick) override;
    std::int32_t GetTempoEntryCount() override;
    HRESULT GetTempoEntry(std::int32_t index, std::int32_t* tick, std::int32_t* tempo) override;

    // IMfxMeterMap. While the transport holds this project's meter entry,
    // the map reports that one entry; the range check of GetMeterEntry
    // still counts the map's real entries.
    HRESULT TickToMbt(std::int32_t tick, std::int32_t* measure, std::int32_t* beat,
                      std::int32_t* tickInBeat) override;
    std::int32_t MbtToTick(std::int32_t measure, std::int32_t beat,
                           std::int32_t tickInBeat) override;
    std::int32_t FindMeterIndexAtTick(std::int32_t tick) override;
    std::int32_t GetMeterEntryCount() override;
    HRESULT GetMeterEntry(std::int32_t index, std::int32_t* tick, std::int32_t* beats,
                          std::int32_t* denominatorCode) override;

    // IMfxKeySigMap: the meter entries' keys, pinned as the meters are.
    std::int32_t FindKeySigIndex(std::int32_t tick) override;
    std::int32_t GetKeySigCount() override;
    HRESULT GetKeySig(std::int32_t index, std::int32_t* tick, std::int32_t* keySig) override;

    // IMfxMarkerMap, IMfxMarkerMap2.
    std::int32_t FindMarkerIndex(std::int32_t tick) override;
    std::int32_t GetMarkerCount() override;
    HRESULT GetMarker(std::int32_t index, std::int32_t* time, std::int32_t* format,
                      WCHAR** name) override;
    HRESULT GetPitchAtTime(const MfxTimeRecord* time, std::int32_t* pitch) override;

    // IMfxInstruments.
    HRESULT GetPatchNameLists(IMfxNameListSet** set) override;
    HRESULT GetNoteNameLists(IMfxNameListSet** set) override;
    HRESULT GetControllerNameLists(IMfxNameListSet** set) override;

    // IMfxSelection.
    std::int32_t GetFromTick() override { return m_selection[0]; }
    std::int32_t GetThruTick() override { return m_selection[1]; }
    std::int32_t GetCommandValue1() override { return m_selection[2]; }
    std::int32_t GetCommandValue2() override { return m_selection[3]; }
    std::int32_t GetCommandValue3() override { return m_selection[4]; }

    // IMfxInputPulse. Each request raises the engine-wide pulse-client
    // count; requests still open when the context goes are ended then.
    HRESULT GetPulseInterval(std::int32_t* milliseconds) override;
    HRESULT BeginPulses() override;
    HRESULT EndPulses() override;

    // IMfxDocumentFactory.
    HRESULT CreateDocument(IUnknown* outer, REFIID riid, void** ppv) override;
    HRESULT Reserved(void* argument) override;

    // IMfxHostOutputPorts: every output port of the project, hardware ports
    // first, soft synths with their class and instance number.
    HRESULT GetOutputPorts(std::int32_t* count, MfxOutputPort** ports) override;

    // IMfxNotifyHost. 0x8000001 (a router's outputs changed, value: its
    // router face) updates the project's drum-map destinations; the rack
    // notices are not taken yet (E_FAIL).
    HRESULT NotifyHost(std::uint32_t code, std::uintptr_t value, std::uintptr_t unused) override;

    // IMfxInputCallback: queued for the input thread (QueueMfxPluginInput).
    HRESULT OnInput(std::uint32_t message, std::uint32_t time) override;

    // IMfxTimeConverter: the project's time server converts in place.
    HRESULT ConvertMfxTime(MfxTimeRecord* record, std::uint32_t format) override;

    // IVexilTransport: forwarded to the transport the application registered
    // (SetTransportListener); E_POINTER for a null second argument of the
    // last three, then E_UNEXPECTED while none is registered.
    HRESULT SetTransportState(std::uint32_t state, std::uint32_t value) override;
    HRESULT GetTransportState(std::uint32_t state, std::uint32_t* value) override;
    HRESULT SetTransportTime(std::uint32_t which, const TimeRecord* time) override;
    HRESULT GetTransportTime(std::uint32_t which, TimeRecord* time) override;

    // IMPTimeInfo: times through the project's time server; ticks are whole
    // ticks at 960 per quarter.
    HRESULT ConvertTime(MpTime time, std::int64_t* out, std::uint32_t format,
                        std::uint32_t unused) override;
    HRESULT TimeToMeasureBeat(MpTime time, std::int32_t* measure, std::int32_t* beat,
                              std::int32_t* tick) override;
    HRESULT MeasureBeatToTime(std::int32_t measure, std::int32_t beat, std::int32_t tick,
                              std::int64_t* out, std::uint32_t format) override;
    HRESULT GetTimeResolution(std::uint32_t format, std::int32_t* value) override;

    // IMPClientServices: the selected port lists; the other three answer
    // fixed failures.
    HRESULT EnumPorts(std::uint32_t direction, MpPortList* out) override;
    HRESULT Unsupported2(std::uint32_t, std::uint32_t, void*) override { return E_FAIL; }
    HRESULT Unsupported3(void*) override { return MP_E_UNSUPPORTED_A; }
    HRESULT Unsupported4(void*) override { return MP_E_UNSUPPORTED_B; }

    // IMPAsyncOutput: one event to an output port at once.
    HRESULT SendEvent(const MpOutputEvent* event) override;

    // IMPClientInfo.
    HRESULT GetHostInfo(WCHAR** name, std::uint32_t* version) override;
    HRESULT GetProjectInfo(WCHAR** title, WCHAR** text) override;
    HRESULT GetProperty(const GUID& id, std::uint32_t, std::uint32_t, std::uint32_t,
                        std::uint32_t size, void* data) override;
    HRESULT SetProperty(const GUID& id, std::uint32_t, std::uint32_t, std::uint32_t size,
                        const void* data) override;

    // IConnectionPointContainer: one point, for IMPNotifySink.
    HRESULT EnumConnectionPoints(IUnknown** out) override;
    HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** out) override;

    // IConnectionPoint. Cookies count up from 0 and are never reused.
    HRESULT GetConnectionInterface(IID* out) override;
    HRESULT GetConnectionPointContainer(IConnectionPointContainer** out) override;
    HRESULT Advise(IUnknown* sink, std::uint32_t* cookie) override;
    HRESULT Unadvise(std::uint32_t cookie) override;
    HRESULT EnumConnections(IUnknown** out) override;

    // Tells every registered sink (in cookie order) of an event with two
    // values, under the sink lock.
    HRESULT NotifyClients(const GUID& event, std::uint32_t value1, std::uint32_t value2);

    // IMidiFxContext (the data model's side). The host services are the
    // context itself; a registered synth input is handed the input callback.
    IUnknown* GetHostServices() override;
    HRESULT RegisterSynthInput(IMfxSoftSynth* input) override;
    // Plug-ins cannot register for host notifications yet: E_NOTIMPL.
    HRESULT NotifyClients(std::uint32_t a, std::uint32_t b, std::uint32_t c) override;
    HRESULT NotifyEvent(const GUID& event, std::uint32_t value1, std::uint32_t value2) override {
        return NotifyClients(event, value1, value2);
    }

    // The project served now; null once it was torn down.
    CSeq* GetSeq() const { return m_seq.load(); }
    // The per-project host points its own context at the project it serves.
    void SetSeq(CSeq* seq) { m_seq.store(seq); }
    // Every live context that serves `seq` lets go of it; returns when no
    // call of another thread still reads it (user-interface thread).
    static void ProjectGone(CSeq* seq);
    bool HasSelection() const { return m_hasSelection; }
    // Pulse requests this context has open.
    std::int32_t GetPulseRequests() const { return m_pulseRequests.load(); }
    // The factory for the payloads of events the context hands out.
    IMfxBufferFactory* GetBufferFactory() const { return m_bufferFactory.Get(); }

private:
    CMidiFxContext(CSeq* seq, bool hasSelection, const Selection& selection);
    ~CMidiFxContext();

    // The meter entry the transport holds for this project; null when none.
    const CMeterEntry* PinnedMeterEntry(std::int32_t* index) const;
    // Index check against the real entries, out checks, then the entry to
    // report (the pinned one while held).
    HRESULT MeterEntryFor(std::int32_t index, const void* out1, const void* out2,
                          const void* out3, const CMeterEntry** entry) const;

    // The project pointer pinned for the length of one call: the count of
    // calls under way goes up before the pointer is read. A chain on the
    // stack lets a thread tell its own calls from the others'.
    class ProjectUse {
    public:
        explicit ProjectUse(const CMidiFxContext& context);
        ~ProjectUse();
        ProjectUse(const ProjectUse&) = delete;
        ProjectUse& operator=(const ProjectUse&) = delete;
        const CMidiFxContext& context;
        const ProjectUse* const outer;
        CSeq* const seq;
    };
    // Clears the project when it is `seq`, then waits for other threads'
    // calls that read it.
    void LetGoOf(CSeq* seq);
    // A reference unless the count already reached 0 (the context is going).
    bool TryAddRef();

    std::atomic<ULONG> m_refs{1};
    std::atomic<CSeq*> m_seq;  // not counted: the project owns the context
    mutable std::atomic<std::int32_t> m_projectUses{0};
    bool m_hasSelection;
    Selection m_selection;
    std::atomic<std::int32_t> m_pulseRequests{0};
    // Host-notification sinks by cookie, one reference each.
    std::recursive_mutex m_sinkLock;
    std::map<std::uint32_t, IUnknown*> m_sinks;
    std::uint32_t m_nextCookie = 0;
    platform::com::ComPtr<CIMfxBufferFactory> m_bufferFactory;
};

// Hands a plug-in the context's input callback (null lets go) through its
// host-context interface: the plug-in's result, or 0 when it offers none.
HRESULT SetMfxPluginContext(CMidiFxContext* context, IUnknown* plugIn);

// Makes the context of each new project.
class CMidiFxContextFactory final : public IMidiFxContextFactory {
public:
    IMidiFxContext* CreateMidiFxContext(CSeq* seq) override;
    void ProjectGone(CSeq* seq) override { CMidiFxContext::ProjectGone(seq); }
};
CMidiFxContextFactory& MidiFxContextFactory();
