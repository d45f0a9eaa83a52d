// EqFilterParams: the EQ filter's 31 parameter values with their envelopes and captures, its
// saved state, and the description of each parameter. Set from the host's threads; the audio
// thread takes a snapshot of all values at the start of each block, at the block's time, and
// keeps the previous snapshot when a writer holds the values at that moment.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

#include "audio/plugins/eq/filter/eq_filter_ids.h"
#include "interfaces/aud_param_collection.h"
#include "interfaces/automation.h"
#include "platform/com/stream.h"

using EqParamValues = std::array<float, kEqParamCount>;

class EqFilterParams {
public:
    EqFilterParams();

    // The parameter's range, neutral value, curve capabilities and texts.
    static HRESULT Info(std::uint32_t index, _MP_PARAMINFO* info);
    // Label, unit and (for the types) the type names, each zero-terminated, in one
    // CoTaskMemAlloc block that the caller frees.
    static HRESULT Text(std::uint32_t index, WCHAR** text);
    // The neutral values, which a new filter starts with.
    static EqParamValues Neutrals();

    HRESULT Get(std::uint32_t index, float* value);
    // Limited to the parameter's range; E_INVALIDARG for a value that is not a number.
    HRESULT Set(std::uint32_t index, float value);
    // Segments with a known curve and an end not before their start; kept in start order.
    HRESULT AddEnvelope(std::uint32_t index, std::uint32_t count,
                        const MP_ENVELOPE_SEGMENT* segments);
    // Drops the segments that overlap start ... end.
    HRESULT Flush(std::uint32_t index, std::int64_t start, std::int64_t end);
    // While captured a parameter holds its set value and ignores its envelope.
    HRESULT BeginCapture(std::uint32_t index);
    HRESULT EndCapture(std::uint32_t index);

    // Every value at `time` (100-ns units). Segments that ended before it are spent: their end
    // value becomes the parameter's value. False, *out untouched, when a writer holds the values.
    bool TrySnapshot(std::int64_t time, EqParamValues* out);

    HRESULT Save(IStream* stream);
    // All values or none: E_INVALIDARG for another version or count, or a value that is not a
    // number; the stream's failure when it ends early.
    HRESULT Load(IStream* stream);
    bool IsDirty();
    void ClearDirty();

private:
    float ValueAt(std::uint32_t index, std::int64_t time);

    std::mutex m_lock;
    EqParamValues m_values;
    std::array<std::vector<MP_ENVELOPE_SEGMENT>, kEqParamCount> m_envelopes;
    std::array<bool, kEqParamCount> m_captured{};
    bool m_dirty = false;
};
