// CFxAudParamConnection: the automation connection of a hosted plug-in's
// parameter. Its target is the plug-in's own IMediaParams. For plug-ins that
// accept only jumps, envelopes are sampled into jumps at a fixed interval;
// plug-ins without a capture face punch in by flushing their envelope and
// ignoring new ones until the punch-out. Same threads as its base.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/plugins/params/audio_param_connection.h"
#include "interfaces/media_params.h"

class CFxAudParamConnection final : public CAudioParamConnection {
public:
    static constexpr std::int64_t kDefaultInterval = 50 * 10000;  // 50 ms in 100-ns units
    static constexpr std::size_t kBatch = 256;

    CFxAudParamConnection() = default;

    // Target, its capture face (null allowed) and the parameter's index; the
    // parameter's description is read from the target (a failure leaves it
    // empty, so envelopes pass undecimated).
    void Attach(IMediaParams* target, IMediaParamsCapture* capture, std::uint32_t index);
    void SetCapture(IMediaParamsCapture* capture);
    // The sampling interval of jump-only parameters (100-ns units, > 0).
    void SetDecimationInterval(std::int64_t interval);

    // Takes the sampling interval from the audio settings
    // ("AutomationDecimationMsec"); without a running audio layer, or with an
    // unusable value, the default interval stays.
    HRESULT Initialize() override;
    std::int64_t DecimationInterval() const { return m_interval; }

    HRESULT OnAddEnvelope(std::uint32_t count, _MP_ENVELOPE_SEGMENT* segments,
                          std::int64_t rtStart, std::int64_t rtEnd) override;
    HRESULT OnPunchIn(std::int64_t rt, PUNCH_TYPE type) override;
    HRESULT OnPunchOut(std::int64_t rt, PUNCH_TYPE type) override;

    // The value of a segment at time t (inside it).
    static double SegmentValueAt(const _MP_ENVELOPE_SEGMENT& s, std::int64_t t);

private:
    HRESULT Decimate(std::uint32_t count, _MP_ENVELOPE_SEGMENT* segments, std::int64_t rtStart,
                     std::int64_t rtEnd);
    HRESULT Emit(const _MP_ENVELOPE_SEGMENT& s, std::int64_t rtStart, std::int64_t rtEnd);

    _MP_PARAMINFO m_info{};
    platform::com::ComPtr<IMediaParamsCapture> m_capture;
    std::int64_t m_interval = kDefaultInterval;
    std::int32_t m_punchedIn = 0;
    // Each connection samples into its own space: two deliveries never mix.
    std::vector<_MP_ENVELOPE_SEGMENT> m_collected;
    HRESULT m_lastResult = S_OK;
};

// A plug-in parameter's connection, registered in the automation document's
// connection table with a fresh identifier and the given attributes (set in
// one locked transaction), driving parameter `index` of `target`. The name
// keeps at most 255 characters; the 32-bit value after the parameter type is
// not used. E_INVALIDARG unless the document, connection type, container id,
// category id, parameter type, target and out place are given; E_FAIL when
// the document has no connection table or group collection; E_OUTOFMEMORY;
// or the failing setter's code. On failure nothing stays in the document and
// *out is null; on success *out holds one reference. The caller binds it.
HRESULT CreateFxAudParamConnection(IUnknown* document, std::uint32_t index, const WCHAR* name,
                                   double neutral, GUID* connectionType, GUID* containerId,
                                   std::int32_t containerNumber, GUID* containerGuid,
                                   GUID* categoryId, GUID* categoryClass, GUID* parameterType,
                                   std::uint32_t unused, std::uint32_t parameterNumber,
                                   IMediaParams* target, IMediaParamsCapture* capture,
                                   IParamConnection** out);
