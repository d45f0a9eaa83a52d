// CDxPlugIn: one hosted audio plug-in of an effects chain. It is a plug-in capsule that also
// knows its plug-in's class (and creates it by that, directly or through the plug-in adapter
// component), exposes the plug-in's parameters as automation connections, follows the gestures
// of the plug-in's own editor, and keeps the plug-in's saved state in its persisted record.
//
// Threads: everything here runs on the user-interface thread, except the editor gestures
// (IMediaParamsUICallback), which the plug-in calls from its editor; the audio path is the
// capsule's.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/plugins/host/dx_filter_capsule.h"
#include "foundation/persist/persist_object.h"
#include "interfaces/automation.h"
#include "interfaces/media_params.h"
#include "interfaces/plugin_linker.h"
#include "platform/com/global_memory.h"

class CDxPlugInInventory;
class IAudioDocument;

class CDxPlugIn : public CDxFilterCapsule, public IMediaParamsUICallback, public ILinkerCallback {
public:
    // Creation flags.
    static constexpr std::uint32_t kBindParams = 1;        // bind parameters at initialisation
    static constexpr std::uint32_t kAllowAdapter = 2;      // the adapter may stand in
    static constexpr std::uint32_t kWrapSurround = 4;      // wrap for buses of > 2 channels
    static constexpr std::uint32_t kForceAdapter = 8;      // always the adapter (needs 2)

    // The surround-linker wrapper's class; a linked plug-in's record holds it.
    static const CLSID kLinkerClsid;
    // A plug-in refused on buses of six or more speakers.
    static const CLSID kSixSpeakerRefusedClsid;

    // What an instance reads of its surroundings; the program's own reads the engine's settings
    // and the program's plug-in inventory. Tests hand in their own.
    class Host {
    public:
        // The engine buffer in frames; 0 lets the node's own block sizes stand.
        virtual std::int32_t EngineBufferFrames() { return 0; }
        // Bytes per frame of the engine's sample format (one channel).
        virtual std::int32_t SampleBytes() { return 4; }
        virtual std::int32_t ExtraPluginBuffers();
        virtual CDxPlugInInventory* Inventory();
        // The automation document of the active audio document; null without one.
        virtual IUnknown* ActiveAutomation() { return nullptr; }
        // A new surround-linker wrapper as a filter, with one reference for the caller.
        virtual HRESULT CreateLinker(IBaseFilter** filter);
        // The active audio document (its soft-synth rack follows a synth's bypass); null
        // when no project is open.
        virtual IAudioDocument* ActiveDocument();

    protected:
        ~Host() = default;
    };
    static void SetHost(Host* host);  // null restores the program's

    // Creates an instance with its private graph; unless `clsid` is GUID_NULL, creates its filter.
    // *out receives the instance whenever one was made, also when the filter failed; the
    // result is the filter's creation status. E_POINTER for a null out.
    static HRESULT Create(CDxPlugIn** out, IUnknown* automation, const CLSID& clsid,
                          const GUID& containerGuid, std::int32_t containerHandle,
                          const GUID& instanceGuid, std::uint32_t flags, CSurroundConfig* surround);

    CDxPlugIn();
    ~CDxPlugIn() override;

    // New sizes disconnect, resize the pool for the widest bus the plug-in takes, and
    // reconnect when it was connected; unchanged sizes do nothing.
    HRESULT SetBlockSizes(std::uint32_t frames, std::uint32_t maxFrames) override;
    // The capsule's step, then the linker's; a plug-in that takes 3 or more channels is
    // widened to a bus of 3 or more (its pool first). S_FALSE, after telling the user, when
    // the plug-in refuses buses of six or more speakers.
    HRESULT SetSurroundConfig(CSurroundConfig* config) override;

    // S_OK for a filter made directly, S_FALSE when it came through the adapter or a filter was
    // installed already, else the failure.
    HRESULT CreateFilter(IUnknown* automation, std::uint32_t flags);
    // Once per instance; S_FALSE when done already.
    HRESULT InitFilter(IUnknown* automation, std::uint32_t flags);
    HRESULT BindParams(IUnknown* automation);
    void UnbindParams();
    // The hosted filter without a reference of the caller's own, or null.
    IBaseFilter* HasFilter();
    // Takes the block (replacing and freeing a previous one).
    void SetPendingState(HGLOBAL state);
    HGLOBAL PendingState() const { return m_pendingState; }
    // Hands the pending state to the plug-in; always S_OK.
    HRESULT ApplyPendingState();
    // Binds the parameters to an automation document with the plug-in's current settings kept:
    // they are saved, the connections made (dropped again when that fails), the settings
    // loaded back and the values pushed into the groups. The binding's status.
    HRESULT AttachAutomation(IUnknown* automation);
    // Ungroups and releases the parameter connections; S_OK.
    HRESULT DetachAutomation();
    // Saves the filter's settings and loads them back, so that whatever listens to its
    // parameters hears their values. S_FALSE for a filter that keeps no settings.
    HRESULT ReloadState();

    // Parameters (index = the plug-in's parameter index; E_INVALIDARG at or past the count).
    HRESULT GetParamCount(std::uint32_t* count);
    HRESULT GetParamName(std::uint32_t index, WCHAR* buffer, std::uint32_t* length);
    HRESULT GetParamText(std::uint32_t index, float normalised, WCHAR* buffer,
                         std::uint32_t* length);
    HRESULT GetParamValue(std::uint32_t index, float* value);
    // Mode 0 notifies, 1 punches in, notifies and punches out, 2 notifies as the marker caller.
    HRESULT SetParamValue(std::uint32_t index, float value, std::uint32_t mode);
    HRESULT BeginEndCapture(std::uint32_t index, bool begin);
    HRESULT GetParamGroup(std::uint32_t index, IParamConnectionGroup** group);
    bool IsAnyParamAutomated();
    // S_FALSE when the plug-in has no parameter information.
    HRESULT PushParamValues();
    HRESULT AdviseParams(bool advise);
    // Moves the instance and its parameter groups to a new container identity (the record's
    // container identifier, number and GUID). With `move`, envelopes recorded for this
    // instance follow it: those in the old groups rebind under their own attributes, those
    // found under the new identity join the moved groups. E_INVALIDARG without `groups`.
    HRESULT ReassignParams(IParamConnectionGroups* groups, const CONNECTION_ATTRIBUTES& attributes,
                           bool move);
    // The first envelope connection of this instance in the group, with a reference; null when
    // there is none.
    IParamConnection* FindEnvelopeConnection(IParamConnectionGroup* group);

    // Stores the flag; E_FAIL without an active audio document. A soft synth's entry in the
    // active project's synth rack is switched off while it is bypassed and on again after;
    // that switch's failure is the answer.
    HRESULT SetBypass(std::int32_t bypassed);
    // Replaces the surround-linker wrapper by its first linked plug-in, which keeps its state
    // and gets its own parameter connections. E_FAIL without an active audio document or a
    // linker, E_UNEXPECTED when the linker has no instance.
    HRESULT UnlinkSurround();

    IPersistStreamInit* GetPersist() { return &m_persist; }

    const CLSID& PlugInClsid() const { return m_plugInClsid; }
    const GUID& InstanceGuid() const { return m_instanceGuid; }
    std::int32_t Bypassed() const { return m_bypassed; }
    bool Initialised() const { return m_initialised != 0; }
    bool CreatedThroughAdapter() const { return m_createdThroughAdapter != 0; }
    // Whether the hosted filter answers the soft-synth face.
    bool IsSoftSynth();
    // A soft synth's place as its chain keeps it: registered in the project's synth rack, or
    // played as a plain effect. Not saved: a chain works both out again as it loads.
    bool RackSynth() const { return m_rackSynth; }
    void SetRackSynth(bool on) { m_rackSynth = on; }
    bool SynthAsEffect() const { return m_synthAsEffect; }
    void SetSynthAsEffect(bool on) { m_synthAsEffect = on; }
    bool Capturing(std::uint32_t index) const {
        return index < m_captureBits.size() && m_captureBits[index];
    }

    // ---- IMediaParamsUICallback (the reference count only counts)
    HRESULT QueryInterface(REFIID riid, void** out) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT OnParamsCaptureBegin(std::uint32_t count, const std::uint32_t* indices) override;
    HRESULT OnParamsChanged(std::uint32_t count, const std::uint32_t* indices,
                            const float* values) override;
    HRESULT OnParamsCaptureEnd(std::uint32_t count, const std::uint32_t* indices) override;

    // ---- ILinkerCallback
    HRESULT OnParamAdded(std::uint32_t index) override;
    HRESULT OnParamRemoved(std::uint32_t index) override;
    HRESULT OnParamRenamed(std::uint32_t index, const WCHAR* label) override;
    HRESULT OnPlugInChanged() override;
    HRESULT BeginRebuild(std::int32_t* previous) override;
    HRESULT EndRebuild(std::int32_t keepBypassed) override;

private:
    // The persisted record (class 0x2009, version 0).
    class CDxPlugInPersist final : public CZrbPersistObject {
    public:
        explicit CDxPlugInPersist(CDxPlugIn* owner);
        HRESULT LoadVersion(std::uint32_t tag, IStream* stream, std::uint64_t remaining) override;
        HRESULT Persist(std::uint32_t tag, CPersistDDX* ddx) override;

    private:
        HRESULT ExchangeState(CPersistDDX* ddx);
        CDxPlugIn* m_owner;
        // Bytes of the chunk body being read and where it began, so that a stored size can
        // be held to what the chunk really has.
        std::uint64_t m_bodyBytes = 0;
        std::uint64_t m_bodyStart = 0;
    };

    HRESULT CreateThroughAdapter(IBaseFilter** filter);
    HRESULT AddParamConnection(IUnknown* automation, std::uint32_t index);
    // A connection for the parameter, not yet in a group.
    HRESULT MakeParamConnection(IUnknown* automation, std::uint32_t index,
                                IParamConnection** out);
    void ReleaseParamFaces();
    // Range of a parameter; false when its information cannot be read.
    bool ParamInfo(std::uint32_t index, _MP_PARAMINFO* info);
    static double Normalise(float value, float minimum, float maximum);
    HRESULT Failed(HRESULT hr);
    // Saves the filter's settings as the pending state; S_FALSE when it keeps none.
    HRESULT KeepFilterState();

    CLSID m_plugInClsid{};
    GUID m_instanceGuid{};
    std::int32_t m_bypassed = 0;
    std::int32_t m_initialised = 0;
    // Whether the creator asked for the parameters to be bound at initialisation; a linked
    // plug-in initialised later, when its linker has restored its instances, follows it.
    bool m_bindOnInit = true;
    GUID m_containerGuid{};
    std::int32_t m_containerHandle = 0;
    std::vector<bool> m_captureBits;
    std::vector<IParamConnection*> m_paramConnections;
    IMediaParams* m_mediaParams = nullptr;
    IMediaParamInfo* m_mediaParamInfo = nullptr;
    IMediaParamsCapture* m_paramsCapture = nullptr;
    std::uint32_t m_uiCallbackRefs = 0;
    CDxPlugInPersist m_persist;
    HGLOBAL m_pendingState = nullptr;
    IBaseFilter* m_stashedFilter = nullptr;
    std::int32_t m_createdThroughAdapter = 0;
    bool m_rackSynth = false;
    bool m_synthAsEffect = false;
};
