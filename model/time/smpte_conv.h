// CSmpteConv: one SMPTE time held both as seconds and as hours, minutes,
// seconds, frames and 1/400-frame subframes, kept consistent, at 24, 25,
// 29.97 drop-frame or 30 frames per second. Converts plain durations: it knows
// nothing of tempo or of a project's SMPTE offset. A value object; one thread
// at a time.
#pragma once

#include <cstdint>

class CSmpteConv {
public:
    // Format codes of this class (not the tempo map's SMPTE format numbers).
    enum : std::int32_t {
        kFormat24 = 2,
        kFormat25 = 3,
        kFormat2997Drop = 4,
        kFormat30 = 5,
    };

    CSmpteConv() = default;
    virtual ~CSmpteConv() = default;

    // Recomputes the seconds from the fields, then normalises the fields from
    // those seconds. Returns 1 when the normalised fields differ from the ones
    // that were set (an out-of-range field or a drop-frame label that does
    // not exist), else 0.
    virtual int FieldsToSeconds();
    // Recomputes the fields from the seconds. Returns 1 when the time lay
    // outside what the fields can show (below zero, or 256 hours and more)
    // and was moved to the nearest time they can show, else 0.
    virtual int SecondsToFields();

    // A code of 2..5 is stored with the given rate; a rate of 0 (and any rate
    // that is not a positive number) takes the code's own rate. Any other
    // code ignores the rate and selects 30 fps, code 5. The seconds stay; the
    // fields follow.
    void SetFormat(std::int32_t code, double rate);
    void SetSeconds(double seconds);
    void SetFrameCount(std::int64_t frames);

    // Each stores one field, reduced to its range, then runs FieldsToSeconds
    // and returns its answer.
    int SetHours(std::uint32_t value);
    int SetMinutes(std::uint32_t value);
    int SetSecondsField(std::uint32_t value);
    int SetFrames(std::uint32_t value);
    int SetSubframes(std::uint32_t value);

    // The time as a count of 1/400 frames.
    std::int64_t GetSubframeCount() const;
    std::int32_t GetNominalRate() const;

    double GetSeconds() const { return m_seconds; }
    std::int32_t GetFormat() const { return m_format; }
    double GetFrameRate() const { return m_frameRate; }
    std::uint8_t GetHours() const { return m_hours; }
    std::uint8_t GetMinutes() const { return m_minutes; }
    std::uint8_t GetSecondsField() const { return m_secondsField; }
    std::uint8_t GetFrames() const { return m_frames; }
    std::uint16_t GetSubframes() const { return m_subframes; }

    // Drop-frame counting at 29.97: the frame labels skipped before an
    // actual frame number, and before the label h:m:s:f.
    static std::int64_t DroppedBeforeFrame(std::int64_t frame);
    static std::int64_t DroppedBeforeLabel(std::int64_t hours, std::int64_t minutes,
                                           std::int64_t seconds, std::int64_t frames);

private:
    void FieldsFromSubframeCount(std::int64_t count);

    double m_seconds = 0.0;
    std::int32_t m_format = kFormat30;
    double m_frameRate = 30.0;
    std::uint8_t m_hours = 0;
    std::uint8_t m_minutes = 0;
    std::uint8_t m_secondsField = 0;
    std::uint8_t m_frames = 0;
    std::uint16_t m_subframes = 0;
};
