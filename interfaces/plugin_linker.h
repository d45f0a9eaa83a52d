// The surround linker's faces: IPluginLinker, through which a wrapper filter presents several
// linked instances of one plug-in (one instance per channel group of a surround bus), and
// ILinkerCallback, through which the wrapper tells the hosting plug-in instance of changes.
// The capsule and its private graph read the instance layout; the plug-in instance drives the
// configuration. Pointers handed out (filters, pins) carry no reference. Called on the
// user-interface thread, except the layout queries, which the audio thread makes too.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/com/global_memory.h"
#include "platform/com/unknown.h"
#include "platform/media/filter_graph.h"
#include "platform/system/cstring.h"

class CSurroundConfig;

// The linker's view of the effect-properties window that shows it: one tab per page of every
// linked instance (instance-major) plus the linker's own page. User-interface thread.
struct ILinkerUICallback : IUnknown {
    VEXIL_INTERFACE_ID(ILinkerUICallback, "F0EACD9C-3A8E-42AE-8885-903DF10E5998");
    // One caption per tab, in tab order.
    virtual HRESULT SetTabCaptions(const std::vector<CString>* captions) = 0;
    virtual HRESULT OnInstancesChanged() = 0;
    virtual HRESULT OnPresetsChanged() = 0;
    // One word per instance: 1 when it is bypassed or carries no channel.
    virtual HRESULT SetInstanceStates(const std::vector<std::uint32_t>* states) = 0;

protected:
    ~ILinkerUICallback() = default;
};

// Plain table of six operations, no IUnknown part.
struct ILinkerCallback {
    virtual HRESULT OnParamAdded(std::uint32_t index) = 0;
    virtual HRESULT OnParamRemoved(std::uint32_t index) = 0;
    virtual HRESULT OnParamRenamed(std::uint32_t index, const WCHAR* label) = 0;
    virtual HRESULT OnPlugInChanged() = 0;
    // `previous` receives the bypass flag in force before the rebuild; EndRebuild gets it back.
    virtual HRESULT BeginRebuild(std::int32_t* previous) = 0;
    virtual HRESULT EndRebuild(std::int32_t keepBypassed) = 0;

protected:
    ~ILinkerCallback() = default;
};

struct IPluginLinker : IUnknown {
    VEXIL_INTERFACE_ID(IPluginLinker, "A625786D-8427-4743-AE6D-C7595ACB46C0");
    virtual HRESULT Init(REFCLSID plugInClass, CSurroundConfig* config) = 0;
    virtual HRESULT SetPlugInClass(REFCLSID plugInClass) = 0;
    virtual HRESULT SetSurroundConfig(CSurroundConfig* config) = 0;
    virtual HRESULT SetCallback(ILinkerCallback* callback) = 0;
    virtual HRESULT SetUICallback(ILinkerUICallback* callback) = 0;
    virtual HRESULT GetPlugInClass(CLSID* plugInClass) = 0;
    // The channel count of every pin of the linked instances.
    virtual HRESULT GetChannelsPerInstance(std::uint32_t* channels) = 0;
    virtual HRESULT SetChannelsPerInstance(std::uint32_t channels) = 0;
    virtual HRESULT FixLinking() = 0;
    // Linked instances: one input and one output pin each.
    virtual HRESULT GetInstanceCount(std::uint32_t* count) = 0;
    virtual HRESULT GetInstanceFilters(std::vector<IUnknown*>* filters) = 0;
    virtual HRESULT GetInstanceFilter(std::uint32_t index, IUnknown** filter) = 0;
    // The speaker mask bit of the first (second == 0) or second channel of instance `index`.
    virtual HRESULT GetInstanceChannel(std::uint32_t index, std::int32_t second,
                                       std::uint32_t* maskBit) = 0;
    // Where the surround channel of `maskBit` enters the linked instances.
    virtual HRESULT FindChannelInstance(std::uint32_t maskBit, std::uint32_t* index,
                                        std::int32_t* second) = 0;
    virtual HRESULT GetInstanceBypass(std::uint32_t index, std::int32_t* bypassed) = 0;
    virtual HRESULT GetInstancePin(PIN_DIRECTION direction, std::uint32_t index, IPin** pin) = 0;
    virtual HRESULT GetPagesPerInstance(std::uint32_t* pages) = 0;
    virtual HRESULT EnableUnlinkOnTouch() = 0;
    virtual HRESULT DisableUnlinkOnTouch() = 0;
    virtual HRESULT GetUnlinkOnTouch(std::int32_t* on, std::int32_t* possible) = 0;
    virtual HRESULT LoadInstanceState(HGLOBAL state, std::uint32_t index, std::int32_t all) = 0;
    virtual HRESULT SelectInstanceProgram(std::uint32_t program) = 0;
    virtual HRESULT ApplyPendingStates() = 0;
    virtual HRESULT CanLoadState(HGLOBAL state, std::int32_t* ok) = 0;
    virtual HRESULT IsPlugInMissing(HGLOBAL state, std::int32_t* missing) = 0;

protected:
    ~IPluginLinker() = default;
};

// The channel assignment and linking controls of the linker, for its property page and its
// saved state. User-interface thread.
struct ILinkerProperties : IUnknown {
    VEXIL_INTERFACE_ID(ILinkerProperties, "A87762E4-4AE9-42F9-838A-D312C7690D21");
    virtual HRESULT GetChannelCount(std::uint32_t* count) = 0;
    virtual HRESULT GetInstanceCount(std::uint32_t* count) = 0;
    // The display name of every channel of the bus, in channel order.
    virtual HRESULT GetChannelNames(std::vector<CString>* names) = 0;
    // The display name (label == 0) or the short label of one channel of an instance.
    virtual HRESULT GetInstanceChannelName(std::uint32_t index, std::int32_t second, CString* name,
                                           std::int32_t label) = 0;
    // Moves bus channel `channel` into a slot of instance `index`; the instance that held it
    // takes the slot's former channel. `index` equal to the count adds an instance.
    virtual HRESULT AssignChannel(std::uint32_t index, std::int32_t second, std::uint32_t channel) = 0;
    virtual HRESULT IsMonoMode(std::int32_t* mono) = 0;
    virtual HRESULT IsLinkingFixed(std::int32_t* fixed) = 0;
    virtual HRESULT HasParameters(std::int32_t* has) = 0;
    virtual HRESULT GetInstanceLinkState(std::uint32_t index, std::int32_t* state) = 0;
    virtual HRESULT GetUnlinkedParamCount(std::uint32_t* count) = 0;
    virtual HRESULT GetUnlinkedParam(std::uint32_t index, std::uint32_t* instance, CString* label) = 0;
    virtual HRESULT GetUnlinkedParamIndex(std::uint32_t k, std::uint32_t* index) = 0;
    virtual HRESULT UnlinkAllParams(std::uint32_t index) = 0;
    virtual HRESULT RelinkAllParams(std::uint32_t index) = 0;
    virtual HRESULT UnlinkParam(std::uint32_t index, std::uint32_t param) = 0;
    virtual HRESULT RelinkParam(std::uint32_t index) = 0;
    virtual HRESULT SetInstanceBypass(std::uint32_t index, std::int32_t bypassed) = 0;
    virtual HRESULT GetInstanceBypass(std::uint32_t index, std::int32_t* bypassed) = 0;
    // Resends tab captions and instance states; with `notify` the window first rebuilds its tabs.
    virtual HRESULT Refresh(std::int32_t notify) = 0;

protected:
    ~ILinkerProperties() = default;
};
