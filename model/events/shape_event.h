// CShapeEvent: one segment of an automation envelope, from a start time over a
// duration, from a start value to an end value along a curve kind. Owned by
// the SHAPE event that holds it; read and changed on the user-interface
// thread, evaluated also by the automation engine's thread under the
// owning stream's lock.
#pragma once

#include <cstdint>

#include "interfaces/mp_curve_type.h"
#include "model/time/xtime.h"
#include "platform/com/hresult.h"

class CPersistDDX;

// The process-wide gain-envelope switch: 1 makes gain-parameter shapes
// interpolate between linear gains instead of fader positions. Set by the
// application shell from the "GainShapeScaling" setting; read on any thread.
void SetGainShapeScaling(std::uint32_t value);
std::uint32_t GetGainShapeScaling();

// The curve evaluation over times in seconds: value at t of a segment starting
// at t0 with duration d from s to e. E_POINTER without out; before the start
// 0.0 and E_FAIL; strictly past the end e and S_FALSE; otherwise S_OK.
HRESULT EvaluateShapeCurve(double* out, double t, std::uint32_t kind, double t0, double d, double s,
                           double e);

class CShapeEvent {
public:
    // Both times at 0 ticks bound to the converter (which may be null); values
    // 0.0 to 1.0, kind jump, tag -1.
    explicit CShapeEvent(ITimeConvert* converter);
    CShapeEvent(const CShapeEvent& other);
    CShapeEvent& operator=(const CShapeEvent&) = delete;
    virtual ~CShapeEvent();

    // Null when memory is exhausted (Clone also for a null shape).
    static CShapeEvent* Create(ITimeConvert* converter);
    static CShapeEvent* Clone(const CShapeEvent* shape);
    static void Delete(CShapeEvent* shape);

    const CXTime& GetStart() const { return m_start; }
    // Assigns with CXTime::operator= (a bound start keeps its converter).
    void SetStart(const CXTime& start) { m_start = start; }
    // The start's 8-byte value; its converter stays.
    void SetStartRawValue(std::uint64_t value) { m_start.SetRawValue(value); }
    // The duration as stored (GetDuration hides it for jumps).
    const CXTime& GetStoredDuration() const { return m_duration; }

    // A copy of the duration; for a jump zero in the duration's own form.
    CXTime GetDuration() const;
    // Start + GetDuration; for a jump a copy of the start.
    CXTime GetEndTime() const;
    // Takes the argument's converter only when the duration has none, then its
    // value; a negative argument leaves zero in the argument's form.
    void SetDuration(const CXTime& length);

    double GetStartValue() const { return m_startValue; }
    void SetStartValue(double value) { m_startValue = value; }
    double GetEndValue() const { return m_endValue; }
    void SetEndValue(double value) { m_endValue = value; }
    std::uint32_t GetCurveKind() const { return m_curveKind; }
    bool IsJump() const { return m_curveKind == MP_CURVE_JUMP; }
    // A jump first sets the duration to zero in its own form.
    void SetCurveKind(std::uint32_t kind);
    std::int32_t GetTag() const { return m_tag; }
    void SetTag(std::int32_t tag) { m_tag = tag; }

    // Binds both times to the converter.
    void SetConverter(ITimeConvert* converter);
    // Re-express both times in tick or seconds form. `origin` is where the
    // shape's start is measured from (null: the start is absolute); the
    // duration converts as a length that begins at the shape's own position,
    // never at time zero. A value already in the target form stays as it is;
    // FALSE, with nothing changed, when both are in that form already.
    BOOL ConvertToTicks(const CXTime* origin);
    BOOL ConvertToSeconds(const CXTime* origin);
    void MakeTicks(const CXTime* start) { ConvertToTicks(start); }
    void MakeSeconds(const CXTime* start) { ConvertToSeconds(start); }

    // The curve over real time (seconds through each time's converter).
    HRESULT GetRawValueAt(double* out, const CXTime& time) const;
    // As GetRawValueAt; for a gain parameter with the gain-envelope switch on,
    // the values are mapped to linear gains, interpolated and mapped back.
    static HRESULT GetValueAt(double* out, const CShapeEvent* shape, const CXTime& time,
                              bool gainParameter);
    // Shortens the shape to `length`, keeping its front (keepEnd false) or its
    // back. E_INVALIDARG with the shape unchanged when the cut point does not
    // lie within the shape.
    HRESULT TrimToLength(const CXTime& length, bool keepEnd);

    // The 37-byte record; only version 0 is defined (others: S_OK, nothing
    // moves). Loaded values are limited to 0..1; a start or duration that
    // CXTime::IsSoundRawValue refuses gives STG_E_DOCFILECORRUPT and is not
    // taken.
    HRESULT Persist(std::uint32_t version, CPersistDDX& ddx);

private:
    BOOL Convert(const CXTime* origin, bool toTicks);

    CXTime m_start;
    CXTime m_duration;
    double m_startValue = 0.0;
    double m_endValue = 1.0;
    std::uint32_t m_curveKind = MP_CURVE_JUMP;
    std::int32_t m_tag = -1;
};
