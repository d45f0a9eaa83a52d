// Offline gain effects: a piecewise-linear gain curve (fades, crossfades,
// the louder and softer steps), normalising each clip to full scale, and
// reversing. User-interface thread, like every offline effect.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "audio/data/aud_fx.h"

struct IClip;

// One segment of a gain curve; an array of them ends with weight 0. The gain
// ramps from startGain / divisor to endGain / divisor over a share of the
// range proportional to the weight.
struct FadePoint {
    std::uint32_t weight;
    std::int32_t startGain;
    std::int32_t endGain;
    std::int32_t divisor;
};

// The built-in curves 0-7 (louder, softer, linear fade in and out, and four
// shaped fades of nine segments); null for any other index.
const FadePoint* GetStockGainCurve(std::int32_t index);

class CFadeFxProxy : public CAudFxImp {
public:
    bool ProcessesInInputBuffer() override { return true; }
};

class CFadeFx final : public CFadeFxProxy {
public:
    // Copies the points up to the terminating one.
    explicit CFadeFx(const FadePoint* points);
    bool ProcessBuffer(AudFxContext& context) override;

    std::int32_t GetPointCount() const { return static_cast<std::int32_t>(m_points.size()); }
    std::uint32_t GetWeightTotal() const { return m_weightTotal; }

private:
    std::vector<FadePoint> m_points;
    std::uint32_t m_weightTotal = 0;
};

class CAudFxFade final : public CAudFx {
public:
    explicit CAudFxFade(const FadePoint* points);
};

class CNormalizeFxProxy : public CAudFxImp {
public:
    bool ProcessesInInputBuffer() override { return true; }
};

// Measures the peak of every project clip in the range (the first pass),
// then scales each clip's audio so that its peak reaches full scale.
class CNormalizeFx final : public CNormalizeFxProxy {
public:
    bool Begin(std::int32_t eventPosition, CAudEventInTrack* entry, std::int32_t start,
               std::int32_t end) override;
    bool ProcessBuffer(AudFxContext& context) override;

    void SetMeasuring(bool on) { m_measuring = on; }
    void ClearPeaks() { m_peaks.clear(); }
    // Largest absolute sample seen for a clip (full scale 2^31); -1 when none.
    std::int64_t GetPeak(IClip* clip) const;

private:
    bool m_measuring = false;
    std::map<IClip*, std::int32_t> m_peaks;  // keys are never dereferenced
    std::int32_t m_currentPeak = 0;
};

class CAudFxNormalize final : public CAudFx {
public:
    CAudFxNormalize();
    // Measures every clip of the range, then applies its gain.
    bool ApplyToTrackRange(CAudTrack* track, const std::u16string& name, std::int32_t start,
                           std::int32_t end) override;
};

// Copies each run of frames into the destination in reverse order; read
// backwards and laid out in reverse, the whole range comes out reversed.
class CReverseFx final : public CAudFxImp {
public:
    bool RunsBackwards() override { return true; }
    bool ProcessBuffer(AudFxContext& context) override;
};

class CAudFxReverse final : public CAudFx {
public:
    CAudFxReverse();
};
