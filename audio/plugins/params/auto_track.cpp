/*
 * Turns automation envelopes into sorted nodes on a sample clock and works out the value at the
 * playback position. AddEnvelope converts segments to nodes, SetNode reports new times to the
 * track, and the track merges the times of its parameters into one list of change points.
 * CAutoTrack::Seek moves the track's time and then its parameters, whose cursor current_ picks the
 * node in force, or -1 for none. A held value overrides the envelope until Seek or the end of a
 * capture lets go. Where both locks are needed, a parameter's lock_ is taken before the track's
 * spin_.
 */
#include "audio/plugins/params/auto_track.h"

#include <algorithm>
#include <new>

#include "audio/data/laws/curve_codes.h"
#include "audio/data/laws/gain_law.h"
#include "midi/reftime/ref_time.h"
#include "model/seq/recursive_lock_hold.h"

namespace {

constexpr std::int32_t kNoTime = 0x7FFFFFFF;
constexpr std::uint32_t kFallbackRate = 44100;

// Capture times: negative means "no position".
std::int32_t CaptureSamples(std::int64_t rt, std::uint32_t rate) {
    return rt < 0 ? -1 : AutoRefTimeToSamples(rt, rate);
}

}  // namespace

std::int32_t AutoRefTimeToSamples(std::int64_t refTime, std::uint32_t rate) {
    if (refTime >= kDayRefTime)
        return kNoTime;
    // Reference time counts 100 ns units, hence 1e-7. One second, 10,000,000 units, at 44100 gives
    // 44100.5, which the cast cuts to 44100, so positive times round to the nearest sample.
    const double samples = static_cast<double>(refTime) * rate * 1e-7 + 0.5;
    // At 44100 the 32-bit count runs out after about 13.5 hours. The range is tested on the double
    // because converting one that does not fit is undefined.
    if (samples > 2147483647.0)
        return kNoTime;
    if (samples < -2147483648.0)
        return INT32_MIN;
    return static_cast<std::int32_t>(samples);
}

// ---------------------------------------------------------------------------
// CAutoParam

CAutoParam::CAutoParam(float defaultValue) {
    SetDefault(defaultValue);
    cachedTime_ = -1;
    FixEnd();
}

void CAutoParam::Attach(CAutoTrackBase* track) {
    CRecursiveLockHold hold(lock_);
    track_ = track;
    if (track_)
        for (const AutoNode& node : nodes_)
            track_->NoteTime(this, node.time);
}

void CAutoParam::SetRange(float minValue, float maxValue, std::int32_t mapping) {
    CRecursiveLockHold hold(lock_);
    minValue_ = minValue;
    maxValue_ = maxValue;
    mapping_ = mapping;
    // rawDefault_ keeps the default before mapping, so a new range or mapping starts from the
    // original figure and not from one already clamped or tapered.
    SetDefault(rawDefault_);
}

void CAutoParam::SetDefault(double v) {
    CRecursiveLockHold hold(lock_);
    rawDefault_ = static_cast<float>(v);
    value_ = Map(v);
    FixEnd();
}

float CAutoParam::Map(double v) const {
    v = std::clamp(v, static_cast<double>(minValue_), static_cast<double>(maxValue_));
    switch (mapping_) {
    case kFaderTaper:
        return static_cast<float>(FaderPositionToGain(static_cast<float>(v)));
    case kSwitch:
        return v >= 0.5 ? 1.0f : 0.0f;
    default:
        return static_cast<float>(v);
    }
}

void CAutoParam::SetValue(double v) {
    CRecursiveLockHold hold(lock_);
    heldValue_ = Map(v);
    held_ = 1;
    if (current_ < 0)
        value_ = heldValue_;
}

float CAutoParam::GetValue() const {
    CRecursiveLockHold hold(lock_);
    return held_ ? heldValue_ : value_;
}

bool CAutoParam::Held() const {
    CRecursiveLockHold hold(lock_);
    return held_ != 0;
}

int CAutoParam::Current() const {
    CRecursiveLockHold hold(lock_);
    return current_;
}

std::int32_t CAutoParam::Time() const {
    CRecursiveLockHold hold(lock_);
    return time_;
}

std::uint32_t CAutoParam::Rate() const {
    if (track_ && track_->GetHost()) {
        const std::uint32_t rate = track_->GetHost()->GetSampleRate();
        if (rate != 0)
            return rate;
    }
    return kFallbackRate;
}

// Gives the last node at or before t, or -1 before the first, and relies on nodes_ being sorted.
// With nodes at 0, 100 and 200, t = 150 makes upper_bound stop at 200, index 2, and the result is
// 1.
int CAutoParam::FindNode(std::int32_t t) const {
    if (nodes_.empty() || t < nodes_.front().time)
        return -1;
    if (t >= nodes_.back().time)
        return static_cast<int>(nodes_.size()) - 1;
    const auto it = std::upper_bound(nodes_.begin(), nodes_.end(), t,
                                     [](std::int32_t v, const AutoNode& n) { return v < n.time; });
    return static_cast<int>(it - nodes_.begin()) - 1;
}

double CAutoParam::ValueAt(std::int32_t t, int i) const {
    if (nodes_.empty())
        return value_;
    const int count = static_cast<int>(nodes_.size());
    if (i < 0 || i >= count)
        return 0.0;
    const AutoNode& a = nodes_[static_cast<std::size_t>(i)];
    if (a.curve == 0 || i == count - 1)
        return a.value;
    const AutoNode& b = nodes_[static_cast<std::size_t>(i) + 1];
    if (b.time == a.time)
        return a.value;
    const double x = static_cast<double>(static_cast<std::int64_t>(t) - a.time) /
                     static_cast<double>(static_cast<std::int64_t>(b.time) - a.time);
    const double y0 = a.value;
    const double y1 = b.value;
    // Halfway from 0 to 1, curves 1 and -1 give 0.5, curve -2 starts slowly and gives 0.25, and
    // curve 2 starts quickly and gives 0.75.
    switch (a.curve) {
    case 1:
    case -1:
        return y0 + (y1 - y0) * x;
    case -2:
        return y0 + (y1 - y0) * x * x;
    case 2:
        return y1 - (y1 - y0) * (x - 1.0) * (x - 1.0);
    default:
        return 0.0;
    }
}

double CAutoParam::ValueAtTime(std::int32_t t, int* index) {
    CRecursiveLockHold hold(lock_);
    if (nodes_.empty())
        return value_;
    if (t < nodes_.front().time)
        return 0.0;
    const int i = FindNode(t);
    if (index)
        *index = i;
    return ValueAt(t, i);
}

// Gives the value at t with its first and second differences per sample, so a caller can run along
// the curve by additions alone. For curve -2 from 0 to 1 over 4 samples, t at the start gives step
// 0.0625 and step2 0.125, which add up to 0.0625, 0.25, 0.5625 and 1.
void CAutoParam::ValueAndSteps(std::int32_t t, int i, double* value, double* step,
                               double* step2) const {
    const int count = static_cast<int>(nodes_.size());
    *step = 0.0;
    *step2 = 0.0;
    if (held_) {
        // A held value overrides the envelope: a flat ramp at that value.
        *value = heldValue_;
        return;
    }
    if (i < 0 || i >= count - 1) {
        *value = count == 0 ? static_cast<double>(Map(rawDefault_)) : nodes_.back().value;
        return;
    }
    const AutoNode& a = nodes_[static_cast<std::size_t>(i)];
    const AutoNode& b = nodes_[static_cast<std::size_t>(i) + 1];
    const double dt = static_cast<double>(static_cast<std::int64_t>(b.time) - a.time);
    if (a.curve == 0 || dt <= 0.0) {
        *value = a.value;
        return;
    }
    const double r = 1.0 / dt;
    const double x = static_cast<double>(static_cast<std::int64_t>(t) - a.time) * r;
    const double d = static_cast<double>(b.value) - a.value;
    switch (a.curve) {
    case 1:
    case -1:
        *value = a.value + x * d;
        *step = r * d;
        break;
    case -2:
        *value = a.value + d * x * x;
        *step = r * d * (2.0 * x + r);
        *step2 = 2.0 * d * r * r;
        break;
    case 2: {
        // Measured back from the end node: x - 1 runs from -1 to 0. For the same 0 to 1 over 4
        // samples the first step is 0.4375 and step2 is -0.125, so the ramp flattens towards the
        // end.
        const double xm = x - 1.0;
        *value = b.value - d * xm * xm;
        *step = -r * d * (2.0 * xm + r);
        *step2 = -2.0 * d * r * r;
        break;
    }
    default:
        *value = 0.0;
        break;
    }
}

void CAutoParam::CurrentValueAndSteps(double* value, double* step, double* step2) const {
    CRecursiveLockHold hold(lock_);
    ValueAndSteps(time_, current_, value, step, step2);
}

// Keeps nodes_ sorted with one node per time: an equal time is overwritten in place and reported
// as not inserted.
bool CAutoParam::SetNode(const AutoNode& node) {
    CRecursiveLockHold hold(lock_);
    auto it = std::lower_bound(nodes_.begin(), nodes_.end(), node.time,
                               [](const AutoNode& n, std::int32_t v) { return n.time < v; });
    bool inserted = false;
    if (it == nodes_.end() || it->time != node.time) {
        it = nodes_.insert(it, node);
        inserted = true;
        if (track_)
            track_->NoteTime(this, node.time);
    } else {
        *it = node;
    }
    // A node put in at or before the playback time moves the cursor up by one. With nodes at 100
    // and 300, time_ 200 and current_ 0, adding 150 makes current_ 1, the new node.
    if (inserted && node.time <= time_)
        ++current_;
    return inserted;
}

void CAutoParam::EraseNodes(int first, int n) {
    if (n <= 0)
        return;
    nodes_.erase(nodes_.begin() + first, nodes_.begin() + first + n);
    // Keeps the cursor on its node, or on the one before the gap if its node went. Removing 3
    // nodes from index 2 turns current_ 5 into 2, and current_ 3 into 1.
    if (first <= current_) {
        if (current_ < first + n)
            current_ = first - 1;
        else
            current_ -= n;
    }
    // With no node left under the cursor, the last value is held so the output does not jump;
    // follow_ lets a later Seek onto a node release it.
    if (current_ == -1 && !held_) {
        cachedTime_ = -1;
        heldValue_ = value_;
        held_ = 1;
        follow_ = 1;
    }
}

// Clears nodes between start and end, closing the earlier part with a cut node at start that takes
// the curve's value there. With nodes at 0, 100, 200 and 300, clearing 50 to 200 adds a node at
// 50, removes 100, and keeps 200 because end is exclusive.
void CAutoParam::EraseRange(std::int32_t start, std::int32_t end) {
    if (start == end || nodes_.empty() || start > nodes_.back().time || end <= nodes_.front().time)
        return;
    int a = FindNode(start);
    int b = FindNode(end);
    if (b >= 0 && nodes_[static_cast<std::size_t>(b)].time == end)
        --b;
    if (a == 0 && nodes_.front().time == start)
        a = -1;
    if (a >= 0 && nodes_[static_cast<std::size_t>(a)].time != start) {
        const AutoNode cut{start, static_cast<float>(ValueAt(start, a)), 0};
        if (SetNode(cut)) {
            // The new node sits after a, so every later index moves too.
            ++a;
            ++b;
        }
    }
    EraseNodes(a + 1, b - a);
}

// An empty list goes back to time 0 and a held value. Otherwise the last node must not carry a
// curve, having no next node to lead to.
void CAutoParam::FixEnd() {
    if (nodes_.empty()) {
        lastAddStart_ = 0;
        addRestarted_ = 0;
        movedBack_ = 0;
        time_ = 0;
        if (!held_) {
            held_ = 1;
            heldValue_ = value_;
            cachedTime_ = -1;
        }
    } else {
        nodes_.back().curve = 0;
    }
}

void CAutoParam::ReleaseHeld() {
    if (!nodes_.empty())
        held_ = 0;
}

void CAutoParam::HoldCurrent() {
    if (!held_) {
        held_ = 1;
        heldValue_ = value_;
    }
}

bool CAutoParam::WindowValid() const {
    return captureStart_ >= 0 && captureEnd_ > captureStart_;
}

bool CAutoParam::InsideWindow() const {
    // The end is exclusive: with a window of 100 to 200, time 199 is inside and 200 is not.
    return WindowValid() && time_ >= captureStart_ && time_ < captureEnd_;
}

// Acts only on crossing a window edge. Going in holds the present value and clears follow_, so
// Seek cannot hand control back to the envelope; coming out undoes both unless an immediate
// capture is still on. EndCapture passes releaseNeedsNode so that, before the first node, the
// value stays held.
void CAutoParam::UpdateWindow(bool releaseNeedsNode) {
    if (inRange_) {
        if (InsideWindow())
            return;
        inRange_ = 0;
        if (!capturing_) {
            if (!releaseNeedsNode || current_ >= 0)
                ReleaseHeld();
            follow_ = 1;
        }
    } else if (InsideWindow()) {
        inRange_ = 1;
        follow_ = 0;
        HoldCurrent();
    }
}

void CAutoParam::CacheCurrent() {
    if (current_ < 0) {
        cachedTime_ = -1;
        return;
    }
    const AutoNode& n = nodes_[static_cast<std::size_t>(current_)];
    cachedTime_ = n.time;
    cachedValue_ = n.value;
    cachedCurve_ = n.curve;
}

HRESULT CAutoParam::AddEnvelope(std::uint32_t count, const MP_ENVELOPE_SEGMENT* segments) {
    // The host may take its own locks to answer: ask before taking ours.
    const std::uint32_t rate = Rate();
    CRecursiveLockHold hold(lock_);
    if (count == 0 || !segments) {
        if (current_ > 0)
            EraseNodes(0, current_);
        return S_OK;
    }
    const MP_ENVELOPE_SEGMENT& last = segments[count - 1];
    const std::int32_t start = AutoRefTimeToSamples(segments[0].rtStart, rate);
    // A jump takes no time, so its end is its start and EraseRange has nothing to clear for a lone
    // jump.
    const std::int32_t end =
        AutoRefTimeToSamples(last.iCurve == MP_CURVE_JUMP ? last.rtStart : last.rtEnd, rate);

    // Detects envelopes sent again from an earlier point. For starts 0, 5000, 100, 5000 the third
    // sets addRestarted_ and leaves lastAddStart_ at 5000; the fourth then seeks to the first node
    // unless a Seek has already moved back. Otherwise the cursor would still be late and the trim
    // below would drop the nodes just added.
    if (start < lastAddStart_) {
        addRestarted_ = 1;
        movedBack_ = 0;
    } else {
        if (addRestarted_) {
            if (!movedBack_ && !nodes_.empty())
                Seek(nodes_.front().time, false);
            addRestarted_ = 0;
        }
        lastAddStart_ = start;
    }

    // Passed nodes are dropped so the list does not grow during playback; the node at the cursor
    // stays because it still shapes the present value.
    if (current_ > 0)
        EraseNodes(0, current_);
    EraseRange(start, end);

    for (std::uint32_t k = 0; k < count; ++k) {
        const MP_ENVELOPE_SEGMENT& seg = segments[k];
        const std::int32_t s = AutoRefTimeToSamples(seg.rtStart, rate);
        const std::int32_t e = AutoRefTimeToSamples(seg.rtEnd, rate);
        // A step, or a segment of no length, is one node with the end value; a real curve begins
        // with the start value and gets its end node further down.
        std::int32_t code = 0;
        float value = Map(seg.valEnd);
        if (e > s) {
            code = CurveTypeToLegacyShape(seg.iCurve);
            if (code != 0)
                value = Map(seg.valStart);
        }
        // A switch is only on or off, so a ramp becomes steps: the start state, then a flip where
        // the straight line crosses 0.5. Going from 0 to 0.8 the share is -0.5 / -0.8 = 0.625 of
        // the interval. The crosses test also ensures that the two values differ, so the division
        // is not by zero.
        if (mapping_ == kSwitch && code != 0) {
            SetNode({s, Map(seg.valStart), 0});
            const bool crosses = (seg.valStart >= 0.5f) != (seg.valEnd >= 0.5f);
            const bool ramps = seg.iCurve == MP_CURVE_LINEAR || seg.iCurve == MP_CURVE_SQUARE ||
                               seg.iCurve == MP_CURVE_INVSQUARE;
            if (crosses && ramps) {
                // The full 64-bit interval: a 32-bit one wraps for segments
                // longer than about 214 seconds.
                const std::int64_t interval = seg.rtEnd - seg.rtStart;
                const double share = (static_cast<double>(seg.valStart) - 0.5) /
                                     (static_cast<double>(seg.valStart) - seg.valEnd);
                const std::int64_t at =
                    seg.rtStart + static_cast<std::int64_t>(share * static_cast<double>(interval));
                SetNode({AutoRefTimeToSamples(at, rate), Map(seg.valEnd), 0});
            }
            continue;
        }
        SetNode({s, value, code});
        if (code != 0) {
            // A node already at e, such as one EraseRange kept at its exclusive end, is left alone
            // with its own value and curve.
            const int i = FindNode(e);
            if (i < 0 || nodes_[static_cast<std::size_t>(i)].time != e)
                SetNode({e, Map(seg.valEnd), 0});
        }
    }
    return S_OK;
}

HRESULT CAutoParam::FlushEnvelope(std::int64_t rtStart, std::int64_t rtEnd) {
    const std::uint32_t rate = Rate();
    {
        CRecursiveLockHold hold(lock_);
        std::int32_t start = RefTimeToSampleCount(rtStart, rate, true);
        const std::int32_t end = AutoRefTimeToSamples(rtEnd, rate);
        if (!nodes_.empty() && start == 0 && nodes_.front().time < 0)
            start = nodes_.front().time;
        EraseRange(start, end);
        // Erasing may leave a curved node last, or no nodes at all.
        FixEnd();
        if (nodes_.empty()) {
            lastAddStart_ = 0;
            addRestarted_ = 0;
        }
    }
    // Rebuilding reads every parameter under its own lock: outside ours, so
    // that two parameters flushed at once never wait on each other.
    if (track_)
        track_->Rebuild(this);
    return S_OK;
}

int CAutoParam::Seek(std::int32_t t, bool relative) {
    const auto advance = [this](std::int32_t by) {
        // Summed in 64 bits and limited to 0..kNoTime: from 100, a move of -300 ends at 0.
        const std::int64_t moved = static_cast<std::int64_t>(time_) + by;
        time_ = moved <= 0 ? 0 : static_cast<std::int32_t>(std::min<std::int64_t>(moved, kNoTime));
    };
    CRecursiveLockHold hold(lock_);
    if (nodes_.empty()) {
        current_ = -1;
        if (relative) {
            advance(t);
        } else {
            if (t < time_)
                movedBack_ = 1;
            time_ = t;
        }
        return 1;
    }
    const int count = static_cast<int>(nodes_.size());
    if (relative) {
        advance(t);
        if (t > 0) {
            while (current_ + 1 < count &&
                   nodes_[static_cast<std::size_t>(current_) + 1].time <= time_)
                ++current_;
        } else if (t < 0) {
            while (current_ > 0 && nodes_[static_cast<std::size_t>(current_)].time > time_)
                --current_;
        }
    } else {
        if (t < time_)
            movedBack_ = 1;
        current_ = FindNode(t);
        if (current_ == -1 && !held_) {
            // Before its first node a parameter holds that node's value.
            held_ = 1;
            heldValue_ = nodes_.front().value;
        }
        time_ = t;
    }
    // follow_ is clear during a capture, so a held value survives the cursor reaching a node.
    if (held_ && current_ >= 0 && follow_)
        held_ = 0;
    if (current_ < 0)
        HoldCurrent();
    // value_ is refreshed before UpdateWindow, which may hold it on entering the window.
    if (current_ >= 0)
        value_ = static_cast<float>(ValueAt(time_, current_));
    UpdateWindow(false);
    CacheCurrent();
    return 1;
}

HRESULT CAutoParam::BeginCapture(std::int64_t rt, std::uint32_t flags) {
    // Bit 0 asks for an immediate hold with no position, so the host's rate is not needed.
    // Otherwise it is asked for before lock_ is taken.
    const std::uint32_t rate = (flags & 1u) ? 0 : Rate();
    CRecursiveLockHold hold(lock_);
    if (flags & 1u) {
        capturing_ = 1;
        follow_ = 0;
        HoldCurrent();
        return S_OK;
    }
    captureStart_ = CaptureSamples(rt, rate);
    UpdateWindow(false);
    return S_OK;
}

HRESULT CAutoParam::EndCapture(std::int64_t rt, std::uint32_t flags) {
    const std::uint32_t rate = (flags & 1u) ? 0 : Rate();
    CRecursiveLockHold hold(lock_);
    if (!(flags & 1u)) {
        captureEnd_ = CaptureSamples(rt, rate);
        UpdateWindow(true);
        return S_OK;
    }
    if (capturing_) {
        capturing_ = 0;
        // An open window keeps its own hold. Outside one, the hold ends at once only if the
        // current node has a curve; otherwise follow_ lets a later Seek release it.
        if (!inRange_) {
            if (current_ >= 0 && nodes_[static_cast<std::size_t>(current_)].curve != 0)
                ReleaseHeld();
            follow_ = 1;
        }
    }
    return S_OK;
}

// ---------------------------------------------------------------------------
// CAutoTrack

CAutoTrack::CAutoTrack(CAutoTrackHost* host, int count) : host_(host) {
    for (int i = 0; i < count; ++i)
        if (AddParam(0.0f) != S_OK)
            break;
}

CAutoTrack::~CAutoTrack() = default;

HRESULT CAutoTrack::AddParam(float defaultValue) {
    std::unique_ptr<CAutoParam> param(new (std::nothrow) CAutoParam(defaultValue));
    if (!param)
        return E_OUTOFMEMORY;
    try {
        params_.push_back(std::move(param));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    params_.back()->Attach(this);
    return S_OK;
}

HRESULT CAutoTrack::RemoveParam(int index) {
    if (index < 0 || index >= ParamCount())
        return E_INVALIDARG;
    params_.erase(params_.begin() + index);
    return S_OK;
}

// Needs spin_ held. The search leaves lo as the number of points at or before now, so points 0,
// 100 and 200 at time 150 give lo 2 and index 1; no such point gives -1.
void CAutoTrack::FindChangeIndex() {
    // The last point at or before now.
    int lo = 0;
    int hi = changePoints_.GetCount();
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (changePoints_.GetAt(mid) <= Now())
            lo = mid + 1;
        else
            hi = mid;
    }
    changeIndex_ = lo - 1;
}

int CAutoTrack::Seek(std::int32_t position, bool relative) {
    {
        CSpinLockGuard hold(spin_);
        const std::int64_t moved = relative ? static_cast<std::int64_t>(Now()) + position : position;
        now_.store(moved <= 0 ? 0 : static_cast<std::int32_t>(std::min<std::int64_t>(moved, kNoTime)),
                   std::memory_order_relaxed);
        FindChangeIndex();
    }
    // Done after spin_ is released: a parameter takes spin_ while holding its own lock_, so the
    // reverse order here could deadlock.
    for (auto& param : params_)
        param->Seek(position, relative);
    return 1;
}

void CAutoTrack::AddPointLocked(std::int32_t time) {
    if (changePoints_.Contains(time))
        return;
    // A point added behind now shifts the index: with 0 and 200 at time 250, adding 100 makes it
    // 2, still the last point passed.
    if (changePoints_.Add(time) && time <= Now())
        ++changeIndex_;
}

void CAutoTrack::NoteTime(CAutoParam*, std::int32_t time) {
    CSpinLockGuard hold(spin_);
    AddPointLocked(time);
}

void CAutoTrack::Rebuild(CAutoParam*) {
    // Gather the times first, each parameter under its own lock, then swap
    // them in while the spin lock is held.
    std::vector<std::int32_t> times;
    for (auto& param : params_) {
        param->Lock().Enter();
        for (const AutoNode& node : param->Nodes())
            times.push_back(node.time);
        param->Lock().Leave();
    }
    // The capture range adds its ends only when both are set and in order.
    if (rangeStart_ >= 0 && rangeStart_ < rangeEnd_) {
        times.push_back(rangeStart_);
        times.push_back(rangeEnd_);
    }
    CSpinLockGuard hold(spin_);
    changePoints_.RemoveAll();
    changeIndex_ = -1;
    for (std::int32_t t : times)
        changePoints_.Add(t);
    FindChangeIndex();
}

int CAutoTrack::ChangeIndex() const {
    CSpinLockGuard hold(spin_);
    return changeIndex_;
}

std::vector<std::int32_t> CAutoTrack::ChangePoints() const {
    CSpinLockGuard hold(spin_);
    std::vector<std::int32_t> out;
    out.reserve(static_cast<std::size_t>(changePoints_.GetCount()));
    for (int i = 0; i < changePoints_.GetCount(); ++i)
        out.push_back(changePoints_.GetAt(i));
    return out;
}

std::int32_t CAutoTrack::CurrentChangePoint() const {
    CSpinLockGuard hold(spin_);
    if (changePoints_.GetCount() == 0)
        return kNoTime;
    return changeIndex_ >= 0 ? changePoints_.GetAt(changeIndex_) : 0;
}

std::int32_t CAutoTrack::NextChangePoint() const {
    CSpinLockGuard hold(spin_);
    // An index of -1 makes this 0, the first point.
    const int next = changeIndex_ + 1;
    return next < changePoints_.GetCount() ? changePoints_.GetAt(next) : kNoTime;
}

HRESULT CAutoTrack::BeginCapture(int index, std::int64_t rt, std::uint32_t flags) {
    if (index < 0 || index >= ParamCount())
        return E_INVALIDARG;
    // An immediate capture has no position, so only positional ones touch the change points.
    if (!(flags & 1u)) {
        rangeStart_ = CaptureSamples(rt, host_ ? host_->GetSampleRate() : kFallbackRate);
        if (rangeStart_ < 0 || rangeStart_ >= rangeEnd_)
            Rebuild(nullptr);
        else
            NoteTime(nullptr, rangeStart_);
    }
    return Param(index)->BeginCapture(rt, flags);
}

HRESULT CAutoTrack::EndCapture(int index, std::int64_t rt, std::uint32_t flags) {
    if (index < 0 || index >= ParamCount())
        return E_INVALIDARG;
    if (!(flags & 1u)) {
        rangeEnd_ = CaptureSamples(rt, host_ ? host_->GetSampleRate() : kFallbackRate);
        // An incomplete range goes through Rebuild, which drops the ends noted earlier.
        if (rangeStart_ < 0 || rangeEnd_ <= rangeStart_)
            Rebuild(nullptr);
        else {
            // The start may have been set while the range was still open:
            // both ends become change points once it is whole.
            NoteTime(nullptr, rangeStart_);
            NoteTime(nullptr, rangeEnd_);
        }
    }
    return Param(index)->EndCapture(rt, flags);
}
