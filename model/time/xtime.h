// CXTime: the one time type of the system. A value is either musical (a tick
// position or length in UTicks, 1/65536 tick, which moves with the tempo) or
// absolute (seconds), and holds a counted reference to the converter that
// translates between the two through the project's tempo map. No heap memory;
// same-form operations never call the converter. A value belongs to one
// thread at a time; values bound to the same converter may live on any thread.
#pragma once

#include <bit>
#include <cstdint>

#include "interfaces/time_convert.h"
#include "model/time/time_math.h"

struct MfxTimeRecord;

class CXTime {
public:
    // A quarter note in UTicks: 960 ticks of 65536 parts.
    static constexpr std::int64_t kUTicksPerQuarter = 960LL * 65536;
    // The tick form's range: a signed 48-bit count of UTicks.
    static constexpr std::int64_t kMaxUTicks = (std::int64_t{1} << 47) - 1;
    static constexpr std::int64_t kMinUTicks = -(std::int64_t{1} << 47);
    // The seconds form's range: what 100-ns reference time can express.
    static constexpr double kMaxSeconds = 922337203685.0;

    // Whether an 8-byte value is a time the system can compute with: any
    // tick form, or a finite number of seconds within +-kMaxSeconds. A reader
    // of outside data refuses a value that is not.
    static bool IsSoundRawValue(std::uint64_t value);

    // Tick 0, no converter.
    CXTime() = default;
    // The constructors, the copy and the same-form reads below are defined
    // here: times are built, copied and read in every container edit and load
    // step, where a call into another unit costs more than the work itself.
    CXTime(ITimeConvert* converter, std::int32_t ticks)
        : m_converter(converter), m_value(TickValue(static_cast<std::int64_t>(ticks) * 65536)) {
        if (m_converter)
            m_converter->AddRef();
    }
    CXTime(ITimeConvert* converter, std::int64_t uticks)
        : m_converter(converter), m_value(TickValue(uticks)) {
        if (m_converter)
            m_converter->AddRef();
    }
    CXTime(const CXTime& other) : m_converter(other.m_converter), m_value(other.m_value) {
        if (m_converter)
            m_converter->AddRef();
    }
    ~CXTime() {
        if (m_converter)
            m_converter->Release();
    }
    // Copies the 8-byte value; takes the other's converter only when this
    // value has none (a bound value keeps its converter).
    CXTime& operator=(const CXTime& other) {
        if (!m_converter && this != &other)
            SetConverter(other.m_converter);
        m_value = other.m_value;
        return *this;
    }

    // Binds a converter (AddRef), releasing the one held before; binding the
    // one already held changes nothing.
    void SetConverter(ITimeConvert* converter) {
        if (converter != m_converter)
            Rebind(converter);
    }
    ITimeConvert* GetConverter() const { return m_converter; }

    // The 8-byte value as stored in events: tick form when the top 16 bits
    // are 0xFFFF (a 48-bit UTick count below), else a double of seconds.
    std::uint64_t GetRawValue() const { return m_value; }
    void SetRawValue(std::uint64_t value) { m_value = value; }
    bool IsTickForm() const { return (m_value >> 48) == 0xFFFF; }

    // Reads. `start` (null means 0) is where a length begins; it matters only
    // when the form has to be converted. Converting needs a bound converter;
    // without one a cross-form read gives 0.
    std::int64_t GetTicks64(const CXTime* start = nullptr) const {
        return IsTickForm() ? UTicks() : ConvertedTicks(start);
    }
    double GetSeconds(const CXTime* start = nullptr) const {
        return IsTickForm() ? ConvertedSeconds(start) : Seconds();
    }
    // Whole ticks, halves rounded up (1.5 gives 2, -1.5 gives -1).
    std::int32_t GetTick(const CXTime* start = nullptr) const;
    // 100-ns units, halves away from zero by the sign of the seconds.
    std::int64_t GetRefTime(const CXTime* start = nullptr) const;
    // Samples at `rate` (0: the converter's rate), halves away from zero,
    // clamped to the signed 32-bit range.
    std::int64_t GetSamples(const CXTime* start, std::uint32_t rate) const;

    // Changes.
    // samples / rate seconds (rate 0: the converter's); seconds form after.
    // Without any rate the value stays as it was.
    void SetSamples(std::int64_t samples, std::uint32_t rate);
    // Converts a tick-form value to seconds (true), else false.
    bool MakeSeconds(const CXTime* start = nullptr) {
        if (!IsTickForm())
            return false;
        SetSeconds(IsZero() ? 0.0 : ConvertedSeconds(start));
        return true;
    }
    // Converts a seconds-form value to ticks (true), else false.
    bool MakeTicks(const CXTime* start = nullptr) {
        if (IsTickForm())
            return false;
        m_value = SaturatedTickValue(IsZero() ? 0 : ConvertedTicks(start));
        return true;
    }
    void Scale(double factor);

    // Both keep the form of the left operand. Addition takes the right operand
    // as a length beginning at the left one (or, for a negative operand of the
    // other form, converts at absolute positions); subtraction always takes it
    // at its absolute position. A tick-form result beyond the form's range
    // stays at its limit (as do Scale and MakeTicks).
    // Operands of one form need no converter and are added here.
    CXTime& operator+=(const CXTime& other) {
        if (IsTickForm() != other.IsTickForm())
            return AddOtherForm(other);
        if (IsTickForm())
            m_value = SaturatedTickValue(vexil_time::SaturatingAdd(UTicks(), other.UTicks()));
        else
            SetSeconds(Seconds() + other.Seconds());
        return *this;
    }
    CXTime& operator-=(const CXTime& other) {
        if (IsTickForm())
            m_value = SaturatedTickValue(vexil_time::SaturatingSub(UTicks(), other.GetTicks64(nullptr)));
        else
            SetSeconds(Seconds() - other.GetSeconds(nullptr));
        return *this;
    }
    CXTime operator+(const CXTime& other) const;
    // The value negated, form and converter kept (the most negative tick
    // count stays at the range's top).
    CXTime operator-() const {
        CXTime out(*this);
        if (IsTickForm())
            out.m_value = SaturatedTickValue(-UTicks());
        else
            out.SetSeconds(-Seconds());
        return out;
    }
    CXTime operator-(const CXTime& other) const;

    bool IsZero() const { return IsTickForm() ? (m_value & kCountMask) == 0 : Seconds() == 0.0; }
    bool IsNegative() const {
        return IsTickForm() ? (m_value & (std::uint64_t{1} << 47)) != 0 : Seconds() < 0.0;
    }
    bool IsPositive() const { return IsTickForm() ? UTicks() > 0 : Seconds() > 0.0; }

    // The left operand's form decides: UTicks for tick form, 100-ns units for
    // seconds form.
    bool operator<(const CXTime& other) const;
    bool IsAfter(const CXTime& other) const;

    // The MIDI-effect time record, read and written in its own format code.
    void SetFromMfxTime(const MfxTimeRecord& record);
    void ToMfxTime(MfxTimeRecord& record) const;

private:
    static constexpr std::uint64_t kTag = 0xFFFF000000000000ULL;
    static constexpr std::uint64_t kCountMask = 0x0000FFFFFFFFFFFFULL;

    void Rebind(ITimeConvert* converter);
    static std::uint64_t TickValue(std::int64_t uticks) {
        return (static_cast<std::uint64_t>(uticks) & kCountMask) | kTag;
    }
    // TickValue of `uticks` held within kMinUTicks..kMaxUTicks.
    static std::uint64_t SaturatedTickValue(std::int64_t uticks) {
        return TickValue(uticks > kMaxUTicks ? kMaxUTicks : uticks < kMinUTicks ? kMinUTicks : uticks);
    }
    // Sign-extends bit 47 over the tag.
    std::int64_t UTicks() const { return static_cast<std::int64_t>(m_value << 16) >> 16; }
    double Seconds() const { return std::bit_cast<double>(m_value); }
    void SetSeconds(double seconds) { m_value = std::bit_cast<std::uint64_t>(seconds); }
    // The cross-form reads, through the converter.
    std::int64_t ConvertedTicks(const CXTime* start) const;
    double ConvertedSeconds(const CXTime* start) const;
    // += with an operand of the other form.
    CXTime& AddOtherForm(const CXTime& other);

    ITimeConvert* m_converter = nullptr;
    std::uint64_t m_value = 0xFFFF000000000000ULL;
};
