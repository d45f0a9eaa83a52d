// CAudParamCollection: the automatable parameters of one audio node (a mixer
// input, a mixer, a clip). The automation library reaches them through one
// CAudioParamConnection per parameter, which drives the collection's
// IMediaParams and capture faces; the node's processing reads gains, gain
// steps and change points through IAudParamCollection. Values and envelopes
// live in a CAutoTrack that the collection hosts.
//
// Threads: processing calls from the node's rendering thread, IMediaParams and
// capture from the automation library's threads, structural changes (adding,
// replacing, removing parameters) from the user-interface side. A structural
// change refuses new calls and waits for the calls already inside to leave.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "audio/plugins/params/auto_track.h"
#include "interfaces/aud_param_collection.h"
#include "interfaces/media_params.h"

class CAudioParamConnection;
class IAudioDocument;
struct IAutomationDoc;

class CAudParamCollection final : public IAudParamCollection,
                                  public IMediaParams,
                                  public IMediaParamInfo,
                                  public IMediaParamsCapture,
                                  public CAutoTrackHost {
public:
    // A new collection with one reference. E_POINTER for a null out place.
    static HRESULT CreateForOwner(IAudParamCollection** out, IAudioDocument* owner);

    // IUnknown (every face shares one count).
    HRESULT QueryInterface(REFIID riid, void** out) override;
    ULONG AddRef() override;
    ULONG Release() override;

    // IAudParamCollection
    HRESULT AddParam(const WCHAR* name, double defaultValue, const GUID* connectionType,
                     const GUID* containerId, std::int32_t containerNumber,
                     const GUID* containerGuid, const GUID* categoryId, const GUID* categoryClsid,
                     const GUID* parameterType, std::uint32_t ignored,
                     std::uint32_t parameterNumber) override;
    HRESULT RemoveAllParams() override;
    HRESULT UnadviseAll() override;
    HRESULT BindAll() override;
    HRESULT SetTime(std::int64_t position, BOOL relative) override;
    BOOL IsHeld(std::uint32_t index) override;
    HRESULT GetStereoGains(std::int32_t volume, std::int32_t pan, std::int32_t mute, BOOL balance,
                           double* left, double* right) override;
    HRESULT GetStereoGainSteps(std::int32_t volume, std::int32_t pan, std::int32_t mute,
                               BOOL balance, double* leftStep, double* rightStep,
                               double* leftStep2, double* rightStep2,
                               std::uint32_t frames) override;
    BOOL IsConstant(std::uint32_t index) override;
    std::int32_t GetChangePoint() override;
    std::int32_t GetNextChangePoint() override;
    std::int32_t GetTime() override;
    std::int32_t RefTimeToSample(std::int64_t refTime) override;
    HRESULT AppendConnection(IParamConnection* connection) override;
    HRESULT ReplaceConnection(std::uint32_t index, IParamConnection* connection) override;
    HRESULT RemoveParam(std::uint32_t index) override;
    HRESULT GetSurroundParams(std::int32_t volume, std::int32_t first, std::int32_t extra,
                              std::int32_t fixedIndex, AudSurroundParams* record) override;
    std::uint32_t GetParamCount() override;

    // IMediaParams
    HRESULT GetParam(std::uint32_t index, float* value) override;
    HRESULT SetParam(std::uint32_t index, float value) override;
    HRESULT AddEnvelope(std::uint32_t index, std::uint32_t count,
                        MP_ENVELOPE_SEGMENT* segments) override;
    HRESULT FlushEnvelope(std::uint32_t index, std::int64_t refTimeStart,
                          std::int64_t refTimeEnd) override;
    HRESULT SetTimeFormat(GUID format, std::int64_t timeData) override;

    // IMediaParamInfo
    HRESULT GetParamCount(std::uint32_t* count) override;
    HRESULT GetParamInfo(std::uint32_t index, _MP_PARAMINFO* info) override;
    HRESULT GetParamText(std::uint32_t index, WCHAR** text) override;
    HRESULT GetNumTimeFormats(std::uint32_t* count) override;
    HRESULT GetSupportedTimeFormat(std::uint32_t index, GUID* format) override;
    HRESULT GetCurrentTimeFormat(GUID* format, std::int64_t* timeData) override;

    // IMediaParamsCapture
    HRESULT BeginCapture(std::uint32_t index, std::int64_t refTime, std::uint32_t flags) override;
    HRESULT EndCapture(std::uint32_t index, std::int64_t refTime, std::uint32_t flags) override;

    // CAutoTrackHost
    std::uint32_t GetSampleRate() const override;
    std::int32_t GetPlayPosition() const override;

    // Brackets a structural change: new calls are refused from the first, and
    // it returns once the calls already inside have left. Nestable.
    void BeginStructuralChange();
    void EndStructuralChange();

    // Rebuilds the change points unless a structural change is under way.
    void RebuildChangePoints();
    // The stereo pan law (numbers of the pan-law table) the gains use.
    void SetPanLaw(std::int32_t law) { panLaw_.store(law, std::memory_order_relaxed); }
    CAutoTrack& TrackForTest() { return track_; }

    // The value mapping, centre offset and unit of a parameter type.
    struct TypeClass {
        std::int32_t mapping;
        bool centreOffset;
        bool gainUnit;
        bool boolean;
    };
    static TypeClass Classify(const GUID& parameterType);

private:
    class Call;
    class Structure;

    explicit CAudParamCollection(IAudioDocument* owner);
    ~CAudParamCollection();

    bool HasParam(std::uint32_t index) const;
    void ApplyClass(std::uint32_t index, const TypeClass& cls);
    // The offset of a parameter's group, or the fallback without a group.
    double GroupOffset(std::int32_t index, double fallback);
    bool GroupHasEnvelope(std::int32_t index);
    void PanGains(double q, BOOL balance, double* left, double* right) const;
    void ValueAndStepsOf(std::int32_t index, double* value, double* step, double* step2);
    // Clears the connection's target and releases it; one the collection
    // made itself (made) also leaves its automation group first.
    void DetachAndRelease(IParamConnection* connection, bool made);

    std::atomic<ULONG> refs_{1};
    IAudioDocument* owner_;
    IAutomationDoc* automationDoc_ = nullptr;
    CAutoTrack track_;
    std::vector<IParamConnection*> connections_;
    // The same entries where they are audio parameter connections, else null.
    std::vector<CAudioParamConnection*> audio_;
    // 1 where the collection made the connection (AddParam) and so is its
    // only holder besides the automation group.
    std::vector<std::uint8_t> made_;
    mutable std::atomic<std::int32_t> structureBusy_{0};
    mutable std::atomic<std::int32_t> inFlight_{0};
    std::atomic<std::int32_t> panLaw_{0};
};

// The factory the audio graph registers for its pins (start-up).
HRESULT CreateAudParamCollection(IAudioDocument* owner, IAudParamCollection** out);
