// CRecordedRange: the ticks a connection keeps out of its rendering while
// its parameter's automation is recorded: everything while punched in, then
// [punch-in, punch-out) until the recording ends. Times arrive in reference
// time and become ticks of the active project (-1 without one).
#pragma once

#include <cstdint>

#include "interfaces/automation.h"
#include "midi/connections/envelope_segment_decimator.h"

class CRecordedRange {
public:
    void PunchIn(std::int64_t start) {
        m_start = CEnvelopeSegmentDecimator::ActiveTickOf(start);
        m_recording = 1;
    }
    // Closes the range and hands the parameter's current value (0.0 when
    // there is none) to the connection's OnNotify.
    void PunchOut(IParamConnection* connection, std::int64_t end) {
        m_end = CEnvelopeSegmentDecimator::ActiveTickOf(end);
        m_recording = 0;
        double current = 0.0;
        if (connection->GetCurrentValue(&current) != S_OK)
            current = 0.0;
        connection->OnNotify(current);
    }
    void EndRecording() {
        m_start = -1;
        m_end = -1;
    }
    // Whether a value at the tick is kept out of the rendering.
    bool Holds(std::int32_t tick) const { return m_recording || (m_start <= tick && tick < m_end); }

    BOOL IsRecording() const { return m_recording; }
    std::int32_t GetStart() const { return m_start; }
    std::int32_t GetEnd() const { return m_end; }
    // For a stored record.
    void SetRecording(BOOL recording) { m_recording = recording; }

private:
    BOOL m_recording = 0;
    std::int32_t m_start = -1;
    std::int32_t m_end = -1;
};
