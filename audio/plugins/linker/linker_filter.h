// CFilter: the surround linker, the program's own wrapper filter that lets a plug-in made for
// one or two channels run on a surround bus. It holds one instance of the plug-in per channel
// group of the bus's format, hands those instances to the capsule (which builds its private
// graph from them, not from the wrapper, which has no pins), carries each instance's channel
// assignment and bypass flag, and forwards soft-synth transport calls to instances that are
// soft synths.
//
// Threads: the instance set, the channel configuration and the parameter list change only on
// the user-interface thread (under the topology edit guard while the wrapper is in use). The
// audio thread reads the channel bits and bypass flags (GetInstanceChannel,
// FindChannelInstance, GetInstanceBypass): every write to them is an atomic exchange and the
// configuration lives in a fixed array, so those reads take no lock. The soft-synth face runs
// under the linker lock.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/persist/persist_object.h"
#include "interfaces/automation.h"
#include "interfaces/media_params.h"
#include "interfaces/mfx_filters.h"
#include "interfaces/mfx_synth_instrument.h"
#include "interfaces/plugin_linker.h"
#include "interfaces/vst_wrapper.h"
#include "platform/com/dispatch.h"
#include "platform/com/property_pages.h"
#include "platform/media/base_filter.h"
#include "platform/media/wave_format.h"

class CSurroundConfig;
class CSurroundFormat;

// The wrapper's class; it is made by CreateFilterInstance, never through the class registry.
inline constexpr CLSID CLSID_SurroundLinker = platform::com::guidOf("593B6630-92D8-4FB2-B1E2-EDF029F9AF89");
// The linker's own property page, listed after the linked plug-in's pages.
inline constexpr CLSID CLSID_SurroundLinkerPage = platform::com::guidOf("71E6F322-2B20-4F69-9AB1-31DBBC8128BF");

// Makes a wrapper. On success *filter holds its only reference; on failure the half-built
// wrapper is destroyed, *filter is null and the failure is returned (E_OUTOFMEMORY when it
// could not be allocated). E_POINTER for a null out.
HRESULT CreateFilterInstance(IUnknown** filter);

// The wrapper's own instrument: it knows no patches, notes or controllers, so every query
// answers S_FALSE. It carries its own count and lock, apart from the wrapper's.
class CDxiInstrument final : public IMfxSynthInstrument {
public:
    CDxiInstrument() = default;
    CDxiInstrument(const CDxiInstrument&) = delete;
    CDxiInstrument& operator=(const CDxiInstrument&) = delete;

    HRESULT QueryInterface(REFIID riid, void** out) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetName(char*) override { return Answer(); }
    HRESULT QueryPatchA(std::int32_t, std::int32_t*) override { return Answer(); }
    HRESULT QueryPatchB(std::int32_t, std::int32_t*) override { return Answer(); }
    HRESULT TestNoteNames(std::int32_t, std::int32_t) override { return Answer(); }
    HRESULT GetPatchNames(std::int32_t, IMfxSynthNames**) override { return Answer(); }
    HRESULT GetNoteNames(std::int32_t, std::int32_t, IMfxSynthNames**) override { return Answer(); }
    HRESULT GetControllerNames(IMfxSynthNames**) override { return Answer(); }
    HRESULT GetRpnNames(IMfxSynthNames**) override { return Answer(); }
    HRESULT GetNrpnNames(IMfxSynthNames**) override { return Answer(); }

private:
    ~CDxiInstrument() = default;
    HRESULT Answer() {
        std::lock_guard lock(m_lock);
        return S_FALSE;
    }

    std::atomic<ULONG> m_refs{1};
    std::mutex m_lock;
};

class CFilter;

// The parameter object the wrapper shows its host: one merged list over all instances. It has
// a count of its own, so a face handed out may outlive the wrapper; the wrapper detaches it
// when it goes, after which the parameter calls answer E_FAIL. Other faces are the wrapper's.
class CMediaParams final : public IMediaParams,
                           public IMediaParamInfo,
                           public IMediaParamsSetUICallback,
                           public IMediaParamsUICallback {
public:
    explicit CMediaParams(CFilter* linker) : m_linker(linker) {}
    CMediaParams(const CMediaParams&) = delete;
    CMediaParams& operator=(const CMediaParams&) = delete;

    HRESULT QueryInterface(REFIID riid, void** out) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT GetParam(std::uint32_t index, float* value) override;
    HRESULT SetParam(std::uint32_t index, float value) override;
    HRESULT AddEnvelope(std::uint32_t index, std::uint32_t count, MP_ENVELOPE_SEGMENT* segments) override;
    HRESULT FlushEnvelope(std::uint32_t index, std::int64_t start, std::int64_t end) override;
    HRESULT SetTimeFormat(GUID format, std::int64_t timeData) override;

    HRESULT GetParamCount(std::uint32_t* count) override;
    HRESULT GetParamInfo(std::uint32_t index, _MP_PARAMINFO* info) override;
    HRESULT GetParamText(std::uint32_t index, WCHAR** text) override;
    HRESULT GetNumTimeFormats(std::uint32_t* count) override;
    HRESULT GetSupportedTimeFormat(std::uint32_t index, GUID* format) override;
    HRESULT GetCurrentTimeFormat(GUID* format, std::int64_t* timeData) override;

    // The host's editor callback: one reference is held.
    HRESULT SetUICallback(IMediaParamsUICallback* callback) override;
    // Passed on to the host's callback; S_OK without one.
    HRESULT OnParamsCaptureBegin(std::uint32_t count, const std::uint32_t* indices) override;
    HRESULT OnParamsChanged(std::uint32_t count, const std::uint32_t* indices, const float* values) override;
    HRESULT OnParamsCaptureEnd(std::uint32_t count, const std::uint32_t* indices) override;

    void Detach() { m_linker = nullptr; }

private:
    ~CMediaParams() = default;

    std::atomic<ULONG> m_refs{1};
    CFilter* m_linker;
    platform::com::ComPtr<IMediaParamsUICallback> m_hostCallback;
};

class CFilter final : public IMfxSoftSynth,
                      public IPluginLinker,
                      public IMediaParamsCapture,
                      public ILinkerProperties,
                      public IVSTWrapper,
                      public CBaseFilter,
                      public ISpecifyPropertyPages,
                      public IDispatch,
                      public CZrbPersistObject {
public:
    // Configuration entries (and so instances) a wrapper can hold: one per speaker bit in mono
    // mode, plus the one a user may add by hand.
    static constexpr std::uint32_t kMaxEntries = 12;

    // One wanted instance: the speaker bit of its first and second channel (0: none).
    struct LinkerConfig {
        std::atomic<std::uint32_t> first{0};
        std::atomic<std::uint32_t> second{0};
    };

    // One entry of the merged parameter list: the plug-in's parameter `index`, shown for all
    // instances (instance -1) or for one unlinked instance.
    struct AutomationParam {
        _MP_PARAMINFO info;
        std::int32_t instance;
        std::uint32_t index;
    };

    // One linked instance of the plug-in. It is its plug-in's editor callback, so that the
    // plug-in's own editor reports to the linker; that face has no reference count of its own.
    class CPluginLinkerFilterData final : public IMediaParamsUICallback {
    public:
        CPluginLinkerFilterData(CFilter* owner, std::uint32_t number) : m_owner(owner), m_number(number) {}
        ~CPluginLinkerFilterData();
        CPluginLinkerFilterData(const CPluginLinkerFilterData&) = delete;
        CPluginLinkerFilterData& operator=(const CPluginLinkerFilterData&) = delete;

        HRESULT QueryInterface(REFIID riid, void** out) override;
        ULONG AddRef() override { return 1; }
        ULONG Release() override { return 1; }
        HRESULT OnParamsCaptureBegin(std::uint32_t count, const std::uint32_t* indices) override;
        HRESULT OnParamsChanged(std::uint32_t count, const std::uint32_t* indices,
                                const float* values) override;
        HRESULT OnParamsCaptureEnd(std::uint32_t count, const std::uint32_t* indices) override;

        // Drops the plug-in, its faces and the editor callback.
        void ReleasePlugIn();

        CLSID m_class{};
        platform::com::ComPtr<IBaseFilter> m_filter;
        platform::com::ComPtr<IMediaParams> m_params;
        platform::com::ComPtr<IMediaParamInfo> m_paramInfo;
        platform::com::ComPtr<IMediaParamsCapture> m_capture;
        std::vector<std::uint32_t> m_linkFlags;
        std::atomic<std::uint32_t> m_bypass{0};
        bool m_uiCallbackInstalled = false;
        CFilter* m_owner;
        std::uint32_t m_number;
        HGLOBAL m_pendingState = nullptr;
    };

    // ---- IUnknown: every face shares the filter's count and identity
    HRESULT QueryInterface(REFIID riid, void** out) override;
    ULONG AddRef() override { return CBaseFilter::AddRef(); }
    ULONG Release() override { return CBaseFilter::Release(); }

    // ---- the filter face: no pins; state changes are not the wrapper's business
    int GetPinCount() override { return 0; }
    CBasePin* GetPin(int) override { return nullptr; }
    HRESULT Stop() override { return S_FALSE; }
    HRESULT Pause() override { return S_FALSE; }
    HRESULT Run(REFERENCE_TIME) override { return S_FALSE; }

    // ---- ISpecifyPropertyPages
    HRESULT GetPages(CAUUID* pages) override;

    // ---- IDispatch: the wrapper offers no late-bound access
    HRESULT GetTypeInfoCount(std::uint32_t*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(std::uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, std::uint32_t, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, std::uint16_t, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                   std::uint32_t*) override {
        return E_NOTIMPL;
    }

    // ---- IMfxSoftSynth: transport calls reach the instances that are soft synths
    HRESULT Connect(IUnknown* context) override;
    HRESULT Disconnect() override;
    HRESULT OnStart(std::int32_t time) override;
    HRESULT OnLoop(std::int32_t restartTime, std::int32_t stopTime) override;
    HRESULT OnStop(std::int32_t time) override;
    HRESULT OnEvents(std::int32_t, std::int32_t, std::int32_t, IMfxEventQueue*) override { return S_FALSE; }
    HRESULT OnInput(IMfxDataQueue*, std::int32_t) override { return S_FALSE; }
    HRESULT QueryPatchA(std::int32_t, std::int32_t*) override;
    HRESULT QueryPatchB(std::int32_t, std::int32_t*) override;
    HRESULT TestNoteNames(std::int32_t, std::int32_t) override;
    HRESULT GetPatchNames(std::int32_t, IMfxSynthNames**) override;
    HRESULT GetNoteNames(std::int32_t, std::int32_t, IMfxSynthNames**) override;
    HRESULT GetControllerNames(IMfxSynthNames**) override;
    HRESULT GetRpnNames(IMfxSynthNames**) override;
    HRESULT GetNrpnNames(IMfxSynthNames**) override;

    // ---- the soft-synth base's context hooks: the wrapper takes events, transport and live
    // input, names no patch of its own and holds no voices
    std::int32_t WantsEvents() const { return 1; }
    std::int32_t WantsTransport() const { return 1; }
    std::int32_t WantsLiveInput() const { return 1; }
    std::int32_t HasPatchNames() const { return 0; }
    std::int32_t HasNoteNames() const { return 0; }
    std::int32_t GetDefaultPatch() const { return -1; }
    std::int32_t GetPatchCount();
    std::int32_t GetActiveVoiceCount();

    // ---- IVSTWrapper
    HRESULT SetBufferSize(std::uint32_t frames) override;

    // ---- IPluginLinker
    HRESULT Init(REFCLSID plugInClass, CSurroundConfig* config) override;
    HRESULT SetPlugInClass(REFCLSID plugInClass) override;
    HRESULT SetSurroundConfig(CSurroundConfig* config) override;
    HRESULT SetCallback(ILinkerCallback* callback) override;
    HRESULT SetUICallback(ILinkerUICallback* callback) override;
    HRESULT GetPlugInClass(CLSID* plugInClass) override;
    HRESULT GetChannelsPerInstance(std::uint32_t* channels) override;
    HRESULT SetChannelsPerInstance(std::uint32_t channels) override;
    HRESULT FixLinking() override;
    HRESULT GetInstanceCount(std::uint32_t* count) override;
    HRESULT GetInstanceFilters(std::vector<IUnknown*>* filters) override;
    HRESULT GetInstanceFilter(std::uint32_t index, IUnknown** filter) override;
    HRESULT GetInstanceChannel(std::uint32_t index, std::int32_t second, std::uint32_t* maskBit) override;
    HRESULT FindChannelInstance(std::uint32_t maskBit, std::uint32_t* index, std::int32_t* second) override;
    HRESULT GetInstanceBypass(std::uint32_t index, std::int32_t* bypassed) override;
    HRESULT GetInstancePin(PIN_DIRECTION direction, std::uint32_t index, IPin** pin) override;
    HRESULT GetPagesPerInstance(std::uint32_t* pages) override;
    HRESULT EnableUnlinkOnTouch() override;
    HRESULT DisableUnlinkOnTouch() override;
    HRESULT GetUnlinkOnTouch(std::int32_t* on, std::int32_t* possible) override;
    // Loads a plug-in state (a preset) into the instance `index` alone when it follows no linked
    // parameter, else into every instance that follows some; `all` (or an index past the set)
    // loads it into every instance. The block stays the caller's.
    HRESULT LoadInstanceState(HGLOBAL state, std::uint32_t index, std::int32_t all) override;
    // Selects factory preset `program` in every instance; E_FAIL at the first that cannot.
    HRESULT SelectInstanceProgram(std::uint32_t program) override;
    // Loads the instance states a load kept back until the host had rebuilt its graph; each
    // is consumed by the attempt; the first failure ends the call with its code.
    HRESULT ApplyPendingStates() override;
    // Whether a saved wrapper state is for this wrapper's plug-in and bus format.
    HRESULT CanLoadState(HGLOBAL state, std::int32_t* ok) override;
    // Whether the plug-in a saved wrapper state names cannot be made here.
    HRESULT IsPlugInMissing(HGLOBAL state, std::int32_t* missing) override;

    // ---- the saved state (IPersistStream): format, class, channels, copies, instance states
    HRESULT GetClassID(CLSID* clsid) override;
    HRESULT Persist(std::uint32_t tag, CPersistDDX* ddx) override;
    HRESULT LoadVersion(std::uint32_t tag, IStream* stream, std::uint64_t remaining) override;
    // One instance's record: class, bypass, link flags and the plug-in's own state.
    HRESULT ExchangeRecord(CPluginLinkerFilterData& record, CPersistDDX* ddx);

    // ---- ILinkerProperties
    HRESULT GetChannelCount(std::uint32_t* count) override;
    HRESULT GetChannelNames(std::vector<CString>* names) override;
    HRESULT GetInstanceChannelName(std::uint32_t index, std::int32_t second, CString* name,
                                   std::int32_t label) override;
    HRESULT AssignChannel(std::uint32_t index, std::int32_t second, std::uint32_t channel) override;
    HRESULT IsMonoMode(std::int32_t* mono) override;
    HRESULT IsLinkingFixed(std::int32_t* fixed) override;
    HRESULT HasParameters(std::int32_t* has) override;
    // 0: every parameter linked; 2: none linked (or none at all); 1: some.
    HRESULT GetInstanceLinkState(std::uint32_t index, std::int32_t* state) override;
    HRESULT GetUnlinkedParamCount(std::uint32_t* count) override;
    HRESULT GetUnlinkedParam(std::uint32_t merged, std::uint32_t* instance, CString* label) override;
    HRESULT GetUnlinkedParamIndex(std::uint32_t nth, std::uint32_t* merged) override;
    HRESULT UnlinkAllParams(std::uint32_t index) override;
    // Links every parameter of the instance again, dropping its copies.
    HRESULT RelinkAllParams(std::uint32_t index) override;
    // Gives instance `index` its own copy of plug-in parameter `param`, appended to the list.
    HRESULT UnlinkParam(std::uint32_t index, std::uint32_t param) override;
    // Removes copy `merged` (at or past the plug-in's own parameters); its instance follows
    // the linked entry again.
    HRESULT RelinkParam(std::uint32_t merged) override;
    HRESULT SetInstanceBypass(std::uint32_t index, std::int32_t bypassed) override;
    HRESULT Refresh(std::int32_t notify) override;

    // ---- IMediaParamsCapture: punch-in and -out of a merged parameter
    HRESULT BeginCapture(std::uint32_t index, std::int64_t refTime, std::uint32_t flags) override;
    HRESULT EndCapture(std::uint32_t index, std::int64_t refTime, std::uint32_t flags) override;

    // ---- the merged parameter list, as the parameter object shows it. A linked entry (below
    // the plug-in's own count) reaches every instance that follows it; a copy reaches its
    // instance only. The indexed calls answer S_FALSE while the list is being changed.
    HRESULT GetParam(std::uint32_t index, float* value);
    HRESULT SetParam(std::uint32_t index, float value);
    HRESULT AddEnvelope(std::uint32_t index, std::uint32_t count, MP_ENVELOPE_SEGMENT* segments);
    HRESULT FlushEnvelope(std::uint32_t index, std::int64_t start, std::int64_t end);
    HRESULT SetTimeFormat(GUID format, std::int64_t timeData);
    HRESULT GetParamCount(std::uint32_t* count);
    HRESULT GetParamInfo(std::uint32_t index, _MP_PARAMINFO* info);
    HRESULT GetParamText(std::uint32_t index, WCHAR** text);
    HRESULT GetNumTimeFormats(std::uint32_t* count);
    HRESULT GetSupportedTimeFormat(std::uint32_t index, GUID* format);
    HRESULT GetCurrentTimeFormat(GUID* format, std::int64_t* timeData);
    // The merged index of instance `index`'s copy of plug-in parameter `param`.
    HRESULT FindUnlinkedParam(std::uint32_t index, std::uint32_t param, std::uint32_t* merged);
    // Copies' labels follow their instances' channels.
    void RefreshExtraParamLabels();

    // ---- the processing base: the wrapper accepts float formats and processes nothing
    HRESULT Initialize() { return S_OK; }
    HRESULT IsValidInputFormat(const WAVEFORMATEX* format) const;
    HRESULT IsValidOutputFormat(const WAVEFORMATEX* format) const;
    HRESULT IsValidTransform(const WAVEFORMATEX* input, const WAVEFORMATEX* output) const;
    HRESULT SuggestOutputFormat(WAVEFORMATEX*) const { return S_OK; }
    const WAVEFORMATEX& GetInputFormat() const { return m_inputFormat; }
    const WAVEFORMATEX& GetOutputFormat() const { return m_outputFormat; }
    HRESULT Process(std::int64_t, std::int64_t, float*, float*, std::uint32_t, std::uint32_t,
                    std::uint32_t, std::uint32_t) {
        return S_FALSE;
    }
    HRESULT AllocateResources(std::uint32_t) { return S_OK; }
    HRESULT SetEnabled(std::uint32_t) { return S_OK; }
    HRESULT Seek(std::int64_t, std::uint32_t) { return S_FALSE; }
    HRESULT FreeResources() { return S_OK; }
    HRESULT Flush() { return S_OK; }
    HRESULT Discontinuity() { return S_OK; }
    HRESULT GetLatency(std::int64_t*) { return E_NOTIMPL; }
    HRESULT SetLatency(std::int64_t) { return E_NOTIMPL; }

    // The text prefixed with the instance's channel labels ("L/R: Gain"), or with its number
    // from 1 when it has no channel; texts over 23 characters are cut to 20 and "...".
    CString MakeInstanceLabel(std::uint32_t index, const CString& text);
    // The configuration as pairs of speaker bits, in instance order.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ChannelConfig() const;
    bool IsInitialised() const { return m_initialised; }
    std::size_t MergedParamCount() const { return m_params.size(); }

private:
    friend HRESULT CreateFilterInstance(IUnknown** filter);
    explicit CFilter(HRESULT* status);
    ~CFilter() override;

    // The configuration follows the surround format and the channels per instance.
    HRESULT BuildChannelConfig();
    // The instance set follows the configuration: surplus instances go, missing ones are made.
    HRESULT SyncInstances();
    HRESULT CreateInstancePlugIn(CPluginLinkerFilterData* record);
    // The instance set follows a new format: directly without a host, else inside the host's
    // rebuild bracket under the topology edit guard.
    HRESULT RebuildForFormat();
    // The plug-in's own parameter count: merged indexes below it are linked entries.
    std::uint32_t LinkedParamCount() const;
    // Routes a call on merged entry `index`: a linked entry to every following instance (its
    // answers ignored, S_FALSE), a copy to its own instance with the plug-in's index.
    template <class Face, class Call>
    HRESULT RouteParam(std::uint32_t index, Call call);
    // A move in instance `record`'s own editor, passed to the host under merged indexes.
    HRESULT RouteEditorCapture(CPluginLinkerFilterData& record, std::uint32_t count,
                               const std::uint32_t* indices, bool begin);
    HRESULT RouteEditorChange(CPluginLinkerFilterData& record, std::uint32_t count,
                              const std::uint32_t* indices, const float* values);
    HRESULT SendTabCaptions();
    HRESULT SendInstanceStates();
    HRESULT SaveBody(CPersistDDX* ddx);
    HRESULT LoadBody(CPersistDDX* ddx);
    HRESULT SavePlugInState(CPluginLinkerFilterData& record, CPersistDDX* ddx);
    // A load that only reads the format and class; *result is the load's answer.
    HRESULT ValidateState(HGLOBAL state, HRESULT* result);
    // Calls `call` on every instance that is a soft synth, under the linker lock: the last
    // instance's answer (S_FALSE for one without filter), `emptyAnswer` without instances.
    template <class Call>
    HRESULT ForEachSoftSynth(HRESULT emptyAnswer, Call call);
    std::uint32_t ConfigCount() const { return m_configCount.load(std::memory_order_acquire); }
    // Label of one slot of an instance; empty when the slot has no channel.
    CString SlotLabel(std::uint32_t index, std::int32_t second);

    std::recursive_mutex m_filterLock;
    std::recursive_mutex m_linkerLock;
    WAVEFORMATEX m_inputFormat{};
    WAVEFORMATEX m_outputFormat{};
    CLSID m_plugInClass{};
    CSurroundConfig* m_surround = nullptr;  // borrowed from the host
    std::uint32_t m_channelMask = 0;
    std::unique_ptr<CSurroundFormat> m_format;
    std::uint32_t m_channelsPerInstance = 2;
    std::uint32_t m_pagesPerInstance = 1;
    // Reserved to kMaxEntries, so that growing never moves the records under a reader.
    std::vector<std::unique_ptr<CPluginLinkerFilterData>> m_instances;
    std::array<LinkerConfig, kMaxEntries> m_config;
    std::atomic<std::uint32_t> m_configCount{0};
    std::vector<AutomationParam> m_params;
    bool m_initialised = false;
    bool m_linkingFixed = false;
    std::atomic<bool> m_busy{false};
    bool m_unlinkOnTouch = false;
    bool m_loadNote = false;      // a load initialised the wrapper: instance states wait
    bool m_validateOnly = false;  // the load checks format and class only
    CLSID m_validatedClass{};
    CMediaParams* m_mediaParams = nullptr;  // one reference, dropped (and detached) at the end
    ILinkerCallback* m_callback = nullptr;  // the hosting plug-in instance, not counted
    platform::com::ComPtr<IMfxSynthInstrument> m_instrument;
    platform::com::ComPtr<ILinkerUICallback> m_uiCallback;
};
