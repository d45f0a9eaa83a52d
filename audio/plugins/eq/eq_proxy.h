// CEqProxy: the built-in EQ of an effects chain as the rest of the program sees it: a fixed
// four-band view of twenty parameters (gain, frequency, width, filter type and switch of bands
// 1 to 4) laid over the hosted EQ plug-in's own parameters by an EQ layout (CEqProxyData). It
// answers the media-parameter faces for the view, owns one automation connection per view
// parameter, hears the plug-in editor's gestures and offers the console the IEqProxy
// operations (labels, value texts, the drawn response curve, client refresh flags, state).
// Threads: the automation engine calls IMediaParams from its pump thread, the plug-in editor
// calls the gesture callback, everything else runs on the user-interface thread. The client
// flags, capture bits and hidden-change flag are guarded by the proxy's own lock; values go
// straight to the plug-in and the automation groups, which serialise themselves.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "audio/plugins/eq/eq_proxy_data.h"
#include "audio/plugins/eq/math/eq_math.h"
#include "audio/plugins/eq_proxy.h"
#include "interfaces/media_params.h"

class CDxPlugIn;
class IFxChain;
struct IParamConnection;

// The class identifier of the proxy, which is also the category class of its connections.
inline constexpr GUID CLSID_EqProxy = platform::com::guidOf("9D76D266-608C-42F4-A902-BC5D93ECA862");

class CEqProxy final : public IMediaParamsUICallback,
                       public IMediaParams,
                       public IMediaParamInfo,
                       public IMediaParamsCapture,
                       public IMediaParamValueMap,
                       public IEqProxy {
public:
    // E_POINTER for a null out, E_INVALIDARG for a null chain. With `withConnections` the
    // automation connections are made at once; their failure destroys the proxy and is returned.
    static HRESULT Create(CEqProxy** out, IFxChain* chain, const GUID& chainId,
                          std::int32_t chainIndex, BOOL withConnections);
    // Releases the connections and frees the proxy; the status of the release.
    static HRESULT Destroy(CEqProxy* proxy);

    // Binds the proxy to the chain's EQ instance: queries the filter's parameter faces,
    // registers the gesture callback, fills the layout's plug-in information and pushes the
    // connections' values into the plug-in.
    HRESULT AttachEq(CDxPlugIn* plugIn);
    HRESULT CreateConnections();
    HRESULT ReleaseConnections();
    HRESULT PushConnectionValues();
    HRESULT ApplyHiddenDefaults();
    HRESULT HasAnyEnvelope();
    // The bands that shape the response curve (type, frequency, gain, width), into an empty vector.
    HRESULT CollectBandSpecs(std::vector<eq_math::EqBandSpec>* bands);
    // The view parameter driving plug-in parameter `number`; S_FALSE when none does.
    HRESULT FindParamIndex(std::uint32_t number, std::uint32_t* index);

    CDxPlugIn* AttachedPlugIn() const { return m_pEqPlugIn; }
    bool HasConnections() const { return !m_connections.empty(); }
    CEqProxyData* Layout() const { return m_pLayout; }

    // IUnknown (shared by every face; the count never frees the proxy).
    HRESULT QueryInterface(REFIID riid, void** out) override;
    ULONG AddRef() override;
    ULONG Release() override;

    // IMediaParamsUICallback: the plug-in's own parameter numbers.
    HRESULT OnParamsCaptureBegin(std::uint32_t count, const std::uint32_t* numbers) override;
    HRESULT OnParamsChanged(std::uint32_t count, const std::uint32_t* numbers,
                            const float* values) override;
    HRESULT OnParamsCaptureEnd(std::uint32_t count, const std::uint32_t* numbers) override;

    // IMediaParams: view indices and view values.
    HRESULT GetParam(std::uint32_t index, float* value) override;
    HRESULT SetParam(std::uint32_t index, float value) override;
    HRESULT AddEnvelope(std::uint32_t index, std::uint32_t count,
                        MP_ENVELOPE_SEGMENT* segments) override;
    HRESULT FlushEnvelope(std::uint32_t index, std::int64_t start, std::int64_t end) override;
    HRESULT SetTimeFormat(GUID format, std::int64_t timeData) override;

    // IMediaParamInfo.
    HRESULT GetParamCount(std::uint32_t* count) override;
    HRESULT GetParamInfo(std::uint32_t index, _MP_PARAMINFO* info) override;
    HRESULT GetParamText(std::uint32_t index, WCHAR** text) override;
    HRESULT GetNumTimeFormats(std::uint32_t* count) override;
    HRESULT GetSupportedTimeFormat(std::uint32_t index, GUID* format) override;
    HRESULT GetCurrentTimeFormat(GUID* format, std::int64_t* timeData) override;

    // IMediaParamsCapture.
    HRESULT BeginCapture(std::uint32_t index, std::int64_t refTime, std::uint32_t flags) override;
    HRESULT EndCapture(std::uint32_t index, std::int64_t refTime, std::uint32_t flags) override;

    // IMediaParamValueMap: normalised view values to and from display units.
    HRESULT MapToDisplayValue(std::uint32_t index, float value, float* display) override;
    HRESULT MapFromDisplayValue(std::uint32_t index, float display, float* value) override;

    // IEqProxy.
    HRESULT HasHiddenChanges() override;
    HRESULT ResetHiddenParams() override;
    HRESULT SetBandFilterType(std::int32_t band, std::int32_t type) override;
    HRESULT GetBandFilterType(std::int32_t band, std::int32_t* type) override;
    HRESULT GetBandFilterTypes(std::int32_t band, std::vector<std::int32_t>* types) override;
    HRESULT IsParamUsedByFilterType(std::int32_t type, std::int32_t index) override;
    HRESULT GetParamKind(std::int32_t index, std::int32_t* kind) override;
    HRESULT GetResponseCurve(float* response, std::int32_t count, float* largest) override;
    HRESULT CheckClientDirty(std::uint32_t client) override;
    HRESULT IsEqActive() override;
    HRESULT GetProxyClassId(GUID* id) override;
    HRESULT GetEqClassId(GUID* id) override;
    HRESULT GetParamLabel(std::int32_t index, WCHAR* buffer, std::int32_t* length) override;
    HRESULT GetParamValueText(std::int32_t index, float value, WCHAR* buffer,
                              std::int32_t* length) override;
    HRESULT GetParamValue(std::int32_t index, float* value) override;
    HRESULT SetParamValue(std::int32_t index, std::int32_t mode, float value) override;
    HRESULT EditParam(std::int32_t index, BOOL begin) override;
    HRESULT GetParamConnection(std::int32_t index, IParamConnectionGroup** group) override;
    HRESULT GetProxyParamCount(std::int32_t* count) override;
    HRESULT LoadEqState(HGLOBAL block) override;
    HRESULT SaveEqState(HGLOBAL block) override;
    HRESULT RefreshFromEq() override;
    HRESULT IsUnbound() override { return m_pEqPlugIn && m_pEqParams ? S_OK : S_FALSE; }
    HRESULT ResendParams() override {
        if (IsUnbound() != S_OK)
            return S_FALSE;
        const HRESULT hr = PushConnectionValues();
        return FAILED(hr) ? hr : S_OK;
    }

    // View value (0 ... 1) to plug-in value and back, through the parameter's current type
    // record and value curve.
    HRESULT MapToEq(float value, const CEqProxyData::EQParam& param, float* out);
    HRESULT MapFromEq(float value, const CEqProxyData::EQParam& param, float* out);

private:
    CEqProxy(IFxChain* chain, const GUID& chainId, std::int32_t chainIndex);
    ~CEqProxy();

    std::uint32_t ViewCount() const { return static_cast<std::uint32_t>(m_pLayout->m_params.size()); }
    // The sub-range record that applies to the parameter now.
    HRESULT TypeRecordOf(const CEqProxyData::EQParam& param, const CEqProxyData::TypeRecord** out);
    // Sets one plug-in value on every number of the parameter, the first failure returned.
    HRESULT SetOnPlugIn(const CEqProxyData::EQParam& param, float mapped);
    // The group of view parameter `index`'s connection, with a reference; null when none.
    IParamConnectionGroup* GroupOf(std::uint32_t index);
    // The display value of a view parameter's normalised value, into `display`.
    HRESULT DisplayOf(std::int32_t index, float* display);
    void MarkAllClientsDirty();
    void DropPlugInFaces();

    CEqProxyData* m_pLayout;
    std::uint32_t m_refs = 0;
    CDxPlugIn* m_pEqPlugIn = nullptr;
    IFxChain* m_pChain;
    std::map<std::uint32_t, std::uint32_t> m_clientDirty;
    std::int32_t m_chainIndex = -1;
    GUID m_chainId{};
    std::uint32_t m_hiddenChanged = 0;
    std::vector<eq_math::EqBandSpec> m_bandSpecs;
    IMediaParams* m_pEqParams = nullptr;
    IMediaParamInfo* m_pEqParamInfo = nullptr;
    IMediaParamsCapture* m_pEqCapture = nullptr;
    std::vector<IParamConnection*> m_connections;
    std::vector<bool> m_captured;
    // Guards m_clientDirty, m_captured and m_hiddenChanged against the pump and editor threads.
    std::mutex m_flagsLock;
};
