// Envelope staircases fitted with curve segments. Recorded automation and
// converted controller data arrive as one jump per value; runs of such steps
// that follow a linear or one of the two square curves closely enough become
// one segment of that curve.
#include <algorithm>
#include <atomic>
#include <bit>

#include "interfaces/mp_curve_type.h"
#include "model/events/event.h"
#include "model/events/shape_event.h"
#include "model/streams/shape_simplify.h"
#include "model/streams/stream.h"

namespace {

std::atomic<WaitCursorHook> g_waitCursorHook{nullptr};

// Sampling step of the fit, and the largest gap to the next point that is
// taken in one step instead.
constexpr double kSampleStep = 0.005;
constexpr double kSampleReach = 0.00525;
// A run fails when every curve's weighted squared error passes this over the
// time sampled so far.
constexpr double kErrorBudget = 0.025;
// A lone segment at least this long before a non-step keeps a flat tail.
constexpr double kFlatTailMinimum = 0.01;
constexpr std::size_t kPairGrowth = 500;

const std::uint32_t kFitKinds[3] = {MP_CURVE_LINEAR, MP_CURVE_SQUARE, MP_CURVE_INVSQUARE};

bool IsStep(const CShapeEvent& shape) {
    return shape.GetCurveKind() == MP_CURVE_JUMP || shape.GetStoredDuration().IsZero();
}

class WaitCursorScope {
public:
    WaitCursorScope() : m_hook(g_waitCursorHook.load()) {
        if (m_hook)
            m_hook(true);
    }
    ~WaitCursorScope() {
        if (m_hook)
            m_hook(false);
    }
    WaitCursorScope(const WaitCursorScope&) = delete;
    WaitCursorScope& operator=(const WaitCursorScope&) = delete;

private:
    WaitCursorHook m_hook;
};

}  // namespace

void SetWaitCursorHook(WaitCursorHook hook) {
    g_waitCursorHook.store(hook);
}

std::int32_t CollectStepRun(CStream* stream, std::int32_t index, std::int32_t remaining,
                            std::vector<CShapePair>* pairs) {
    pairs->clear();
    if (remaining <= 0)
        return 0;
    CXTime origin(stream->GetAbsOffset());
    const CShapeEvent* head = stream->GetEvent(index)->GetShape();
    const double base = head->GetStart().GetSeconds(&origin);
    pairs->push_back(CShapePair{
        0.0, head->GetCurveKind() == MP_CURVE_JUMP ? head->GetStartValue() : head->GetEndValue()});
    for (std::int32_t i = index + 1; i < index + remaining; ++i) {
        const CShapeEvent* shape = stream->GetEvent(i)->GetShape();
        pairs->push_back(
            CShapePair{shape->GetStart().GetSeconds(&origin) - base, shape->GetStartValue()});
        if (!IsStep(*shape))
            return i - index;
    }
    return remaining;
}

std::uint32_t FitCurveKind(const std::vector<CShapePair>& p, std::int32_t* length) {
    std::int32_t& n = *length;
    if (n <= 0)
        return MP_CURVE_JUMP;
    while (n > 1) {
        const double duration = p[static_cast<std::size_t>(n - 1)].time;
        const double startValue = p[0].value;
        const double endValue = p[static_cast<std::size_t>(n - 1)].value;
        double error[3] = {0.0, 0.0, 0.0};
        double t = std::min(p[1].time, kSampleStep);
        std::int32_t j = p[1].time < kSampleStep ? 1 : 0;
        double step = t;
        bool restarted = false;
        for (;;) {
            const double weight = step * 200.0;
            const double reference = p[static_cast<std::size_t>(j)].value;
            for (int k = 0; k < 3; ++k) {
                double v = 0.0;
                EvaluateShapeCurve(&v, t, kFitKinds[k], 0.0, duration, startValue, endValue);
                error[k] += (reference - v) * (reference - v) * weight;
            }
            const double budget = kErrorBudget / t;
            if (error[0] > budget && error[1] > budget && error[2] > budget) {
                n = std::min(j + 1, n - 1);
                restarted = true;
                break;
            }
            if (j == n - 1)
                break;
            const double gap = p[static_cast<std::size_t>(j + 1)].time - t;
            if (gap <= kSampleReach) {
                ++j;
                step = gap;
            } else {
                step = kSampleStep;
            }
            t += step;
        }
        if (restarted)
            continue;
        if (error[0] > error[1])
            return error[2] <= error[1] ? MP_CURVE_INVSQUARE : MP_CURVE_SQUARE;
        return error[0] > error[2] ? MP_CURVE_INVSQUARE : MP_CURVE_LINEAR;
    }
    return MP_CURVE_JUMP;
}

HRESULT CStream::SimplifyShapes(std::int32_t first, std::int32_t count) {
    if (count < 0)
        return E_INVALIDARG;
    if (count == 0)
        return S_OK;
    WaitCursorScope waiting;
    DetachSharedData();
    CStreamEditLock edit(this);
    const std::int32_t total = GetEventCount();
    if (first < 0 || first >= total)
        return S_OK;
    std::int32_t end = std::min(first + count, total) - 1;
    for (std::int32_t i = first; i <= end; ++i) {
        // Only envelope shapes can be fitted.
        if (!GetEvent(i)->GetShape())
            return E_INVALIDARG;
    }
    ITimeConvert* converter = GetConverter();
    std::vector<CShapePair> pairs;
    pairs.reserve(kPairGrowth);
    auto shapeAt = [this](std::int32_t i) { return GetEvent(i)->GetShape(); };
    // A copy of the shape at `at`, inserted after it: a jump starting where
    // that shape ends and holding its end value.
    auto insertPointAfter = [&](std::int32_t at) {
        CShapeEvent point(*shapeAt(at));
        point.SetStart(shapeAt(at)->GetEndTime());
        point.SetCurveKind(MP_CURVE_JUMP);
        point.SetStartValue(point.GetEndValue());
        InsertEventAt(at + 1, CEvent(point));
    };
    std::int32_t cur = first;
    while (cur < end) {
        std::int32_t length = CollectStepRun(this, cur, end - cur + 1, &pairs);
        std::uint32_t kind = FitCurveKind(pairs, &length);
        if (length <= 0) {
            ++cur;
            continue;
        }
        const CShapeEvent* target = shapeAt(cur + std::max(length - 1, 1));
        const CXTime targetEnd = target->GetStart();
        const double targetValue = target->GetStartValue();

        if (length == 1 && shapeAt(cur)->GetCurveKind() != MP_CURVE_JUMP) {
            const CXTime origin(GetAbsOffset());
            const CShapeEvent* lone = shapeAt(cur);
            const double seconds = lone->GetDuration().GetSeconds(&origin);
            insertPointAfter(cur);
            ++cur;
            ++end;
            if (seconds >= kFlatTailMinimum) {
                CShapeEvent* flat = shapeAt(cur);
                flat->SetCurveKind(MP_CURVE_LINEAR);
                CXTime tail(converter, std::int64_t{0});
                tail.SetRawValue(std::bit_cast<std::uint64_t>(seconds - kSampleStep));
                flat->SetDuration(tail);
                flat->SetEndValue(flat->GetStartValue());
                ++length;
                kind = MP_CURVE_LINEAR;
            }
        }
        if (shapeAt(cur)->GetCurveKind() != MP_CURVE_JUMP) {
            CShapeEvent* segment = shapeAt(cur);
            CShapeEvent* next = cur + 1 < GetEventCount() ? shapeAt(cur + 1) : nullptr;
            if (next && next->GetCurveKind() == MP_CURVE_JUMP) {
                next->SetStart(segment->GetEndTime());
                next->SetStartValue(segment->GetEndValue());
                next->SetEndValue(segment->GetEndValue());
            } else {
                insertPointAfter(cur);
                ++end;
                kind = MP_CURVE_LINEAR;
            }
            ++cur;
            --length;
        }
        CShapeEvent* segment = shapeAt(cur);
        segment->SetCurveKind(kind);
        CXTime span(targetEnd);
        span -= segment->GetStart();
        segment->SetDuration(span);
        segment->SetEndValue(targetValue);
        if (kind != MP_CURVE_JUMP && segment->GetStoredDuration().IsZero()) {
            // Values recorded at one time: a segment of no length would be
            // read as its start value, losing the value that came last.
            segment->SetCurveKind(MP_CURVE_JUMP);
            segment->SetStartValue(targetValue);
        }
        if (length > 1) {
            DeleteEvents(cur + 1, length - 1);
            end -= length - 1;
        }
        ++cur;
    }
    return S_OK;
}
