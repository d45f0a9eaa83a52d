// CPCEDescendent: what an envelope connection asks of the object that owns
// its envelope (an automation stream). The connection forwards the engine's
// envelope and recording calls here; they arrive on the engine's threads as
// well as on the user-interface thread, so every answer must be safe for
// that. Times are REFERENCE_TIME (100 ns), values normalized doubles.
#pragma once

#include <cstdint>

#include "interfaces/automation.h"

class CPCEDescendent {
public:
    virtual HRESULT OnAdvise(IParamConnection* connection) = 0;
    virtual HRESULT OnUnadvise(IParamConnection* connection) = 0;
    // A value to record.
    virtual HRESULT OnNotify(double value) = 0;
    virtual HRESULT OnReset() = 0;
    virtual HRESULT OnAddEnvelope(std::uint32_t points, _MP_ENVELOPE_SEGMENT* segments,
                                  std::int64_t start, std::int64_t end) = 0;
    virtual HRESULT OnFlushEnvelope(std::int64_t start, std::int64_t end) = 0;
    // The envelope value at *time; *time may move to where that value took
    // effect. S_FALSE before the first segment, 2 for an empty envelope.
    virtual HRESULT GetValueAt(std::int64_t* time, double* value) = 0;
    // The segments of [start, end) after the `filled` records already in
    // *segments (capacity *count); a larger task-allocated array replaces a
    // small one. *count receives the records in use.
    virtual HRESULT GetEnvelope(std::int64_t start, std::int64_t end, std::uint32_t* count,
                                _MP_ENVELOPE_SEGMENT** segments, std::uint32_t filled) = 0;
    virtual HRESULT OnInitRecord() = 0;
    virtual HRESULT OnPunchIn(std::int64_t start, PUNCH_TYPE punch) = 0;
    virtual HRESULT OnPunchOut(std::int64_t end, PUNCH_TYPE punch) = 0;
    virtual HRESULT OnEndRecord() = 0;

protected:
    ~CPCEDescendent() = default;
};
