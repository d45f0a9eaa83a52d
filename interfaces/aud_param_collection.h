// IAudParamCollection: the automatable parameters of one audio node (a mixer pin, a clip) as
// the node's own processing reads them: gains and gain ramps for a block, surround values,
// the automation position and its next change point. Plug-in hosting implements it and
// registers a factory at start-up; the audio graph creates one collection per mixer pin and
// the audio document one per automated clip.
// Processing-time calls come from the node's rendering thread; structural calls (append,
// replace, remove) from the user-interface side under the topology lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/unknown.h"
#include "platform/system/text.h"

class IAudioDocument;
struct IParamConnection;

// One envelope segment of the published media-parameter form (times in 100-ns units).
struct MP_ENVELOPE_SEGMENT {
    std::int64_t rtStart;
    std::int64_t rtEnd;
    float valStart;
    float valEnd;
    std::int32_t iCurve;
    std::uint32_t flags;
};

// The published media-parameter face: raw parameter values and their envelopes.
struct IMediaParams : IUnknown {
    VEXIL_INTERFACE_ID(IMediaParams, "6D6CBB61-A223-44AA-842F-A2F06750BE6E");
    virtual HRESULT GetParam(std::uint32_t index, float* value) = 0;
    virtual HRESULT SetParam(std::uint32_t index, float value) = 0;
    virtual HRESULT AddEnvelope(std::uint32_t index, std::uint32_t count,
                                MP_ENVELOPE_SEGMENT* segments) = 0;
    virtual HRESULT FlushEnvelope(std::uint32_t index, std::int64_t refTimeStart,
                                  std::int64_t refTimeEnd) = 0;
    virtual HRESULT SetTimeFormat(GUID format, std::int64_t timeData) = 0;

protected:
    ~IMediaParams() = default;
};

// The surround values of a pin, in the order GetSurroundParams writes them.
struct AudSurroundParams {
    double level = 1.0;
    double angle = 0.5;
    double focus = 0.0;
    double lfeLevel = 1.0;
    double mute = 0.0;
    double spread = 0.0;
    std::int32_t speakerMask = 0;
    double balance = 0.5;
};

struct IAudParamCollection : IUnknown {
    VEXIL_INTERFACE_ID(IAudParamCollection, "6172E072-DC01-4699-99AA-6359DCA0B225");

    virtual HRESULT AddParam(const WCHAR* name, double defaultValue, const GUID* connectionType,
                             const GUID* containerId, std::int32_t containerNumber,
                             const GUID* containerGuid, const GUID* categoryId,
                             const GUID* categoryClsid, const GUID* parameterType,
                             std::uint32_t ignored, std::uint32_t parameterNumber) = 0;
    virtual HRESULT RemoveAllParams() = 0;
    virtual HRESULT UnadviseAll() = 0;
    virtual HRESULT BindAll() = 0;
    // Moves the automation to a sample position, absolute (relative 0) or by a frame count.
    virtual HRESULT SetTime(std::int64_t position, BOOL relative) = 0;
    virtual BOOL IsHeld(std::uint32_t index) = 0;
    // Left and right gains at the block start; an index of -1 is not used; a mute of 0.5 or
    // more gives 0, 0. E_INVALIDARG for an index beyond the parameters.
    virtual HRESULT GetStereoGains(std::int32_t volume, std::int32_t pan, std::int32_t mute,
                                   BOOL stereoSource, double* left, double* right) = 0;
    // Per-frame steps and curves of the gains over a block; S_FALSE and zeros when nothing
    // is automated.
    virtual HRESULT GetStereoGainSteps(std::int32_t volume, std::int32_t pan, std::int32_t mute,
                                       BOOL stereoSource, double* leftStep, double* rightStep,
                                       double* leftStep2, double* rightStep2,
                                       std::uint32_t frames) = 0;
    virtual BOOL IsConstant(std::uint32_t index) = 0;
    virtual std::int32_t GetChangePoint() = 0;
    // The sample position of the next automation change; 0x7FFFFFFF when none.
    virtual std::int32_t GetNextChangePoint() = 0;
    virtual std::int32_t GetTime() = 0;
    virtual std::int32_t RefTimeToSample(std::int64_t refTime) = 0;

    // Operations of the graph's own use, after the published slots.
    virtual HRESULT AppendConnection(IParamConnection* connection) = 0;
    virtual HRESULT ReplaceConnection(std::uint32_t index, IParamConnection* connection) = 0;
    virtual HRESULT RemoveParam(std::uint32_t index) = 0;
    // volume, extra and fixedIndex are indices or -1; first names five consecutive parameters
    // (angle, focus, LFE level, spread, front/rear balance). Fields of unused indices keep
    // their values.
    virtual HRESULT GetSurroundParams(std::int32_t volume, std::int32_t first, std::int32_t extra,
                                      std::int32_t fixedIndex, AudSurroundParams* record) = 0;
    virtual std::uint32_t GetParamCount() = 0;

protected:
    ~IAudParamCollection() = default;
};

// Makes a collection joined to the owner's parameter connections, with one reference.
using AudParamCollectionFactory = HRESULT (*)(IAudioDocument* owner, IAudParamCollection** out);

// The maker of parameter collections, installed by plug-in hosting at start-up (null removes
// it). It sits here rather than with the audio graph so that every audio layer that needs
// collections (mixer pins, clips) reaches the same one.
inline std::atomic<AudParamCollectionFactory>& AudParamCollectionFactorySlot() {
    static std::atomic<AudParamCollectionFactory> slot{nullptr};
    return slot;
}
inline void SetAudParamCollectionFactory(AudParamCollectionFactory factory) {
    AudParamCollectionFactorySlot().store(factory);
}
inline AudParamCollectionFactory GetAudParamCollectionFactory() {
    return AudParamCollectionFactorySlot().load();
}
