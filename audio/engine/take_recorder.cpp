#include "audio/engine/take_recorder.h"

#include <algorithm>
#include <new>

#include "audio/data/aud_track.h"
#include "audio/data/last_audio_error.h"

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

HRESULT Stored(HRESULT status) {
    if (FAILED(status)) {
        SetLastAudioError(status);
    }
    return status;
}

}  // namespace

CTakeRecorder::CTakeRecorder() = default;
CTakeRecorder::~CTakeRecorder() = default;

HRESULT CTakeRecorder::AllocateSlots(std::int32_t choices) {
    latency_.store(0, kRelaxed);
    elapsed_.store(0, kRelaxed);
    if (choices < 0) {
        return Stored(E_INVALIDARG);
    }
    try {
        std::vector<Slot> slots(static_cast<std::size_t>(choices) * 3);
        slots_.swap(slots);
    } catch (const std::bad_alloc&) {
        return Stored(E_OUTOFMEMORY);
    }
    return S_OK;
}

std::int32_t CTakeRecorder::Choices() {
    const std::int32_t n = context_ != nullptr ? context_->InputChoiceCount() : SlotCount();
    return std::min(n, SlotCount());
}

HRESULT CTakeRecorder::SetArmed(std::int32_t choice, bool on) {
    const std::int32_t n = Choices();
    if (n <= 0) {
        return Stored(E_UNEXPECTED);
    }
    choice = ((choice % n) + n) % n;
    Slot& slot = slots_[static_cast<std::size_t>(choice)];
    if ((slot.track != nullptr) == on) {
        return S_OK;
    }
    if (!on) {
        slot.track.reset();
        return S_OK;
    }
    slot.track.reset(new (std::nothrow) CAudTrack());
    return slot.track != nullptr ? S_OK : Stored(E_OUTOFMEMORY);
}

bool CTakeRecorder::IsArmed(std::int32_t choice) {
    const std::int32_t n = Choices();
    if (n <= 0) {
        return false;
    }
    choice = ((choice % n) + n) % n;
    return slots_[static_cast<std::size_t>(choice)].track != nullptr;
}

bool CTakeRecorder::AnyArmed() {
    bool any = false;
    for (std::int32_t i = 0; i < Choices() && !any; ++i) {
        any = slots_[static_cast<std::size_t>(i)].track != nullptr;
    }
    anyArmed_.store(any ? 1 : 0, kRelaxed);
    return any;
}

void CTakeRecorder::DisarmAll() {
    for (Slot& slot : slots_) {
        slot.track.reset();
    }
    anyArmed_.store(0, kRelaxed);
}

CAudTrack* CTakeRecorder::TakeTrack(std::int32_t choice) {
    if (choice < 0 || choice >= SlotCount()) {
        return nullptr;
    }
    return slots_[static_cast<std::size_t>(choice)].track.get();
}

bool CTakeRecorder::AppendPunchPoint(std::int32_t position) {
    appendLock_.Lock();
    const std::int32_t n = count_.load(kRelaxed);
    const bool room = n < kPunchCapacity;
    if (room) {
        points_[static_cast<std::size_t>(n)].store(position, kRelaxed);
        count_.store(n + 1, std::memory_order_release);
    }
    appendLock_.Unlock();
    return room;
}

void CTakeRecorder::RemoveLastPunchPoint() {
    appendLock_.Lock();
    const std::int32_t n = count_.load(kRelaxed);
    if (n > 0) {
        count_.store(n - 1, std::memory_order_release);
    }
    appendLock_.Unlock();
}

void CTakeRecorder::ClearPunchPoints() {
    appendLock_.Lock();
    count_.store(0, std::memory_order_release);
    windowIndex_.store(0, kRelaxed);
    appendLock_.Unlock();
}

void CTakeRecorder::CurrentWindow(std::int32_t* ws, std::int32_t* we) const {
    const std::int32_t n = count_.load(std::memory_order_acquire);
    const std::int32_t i = windowIndex_.load(kRelaxed);
    *ws = i < n ? PunchPoint(i) : -1;
    *we = i + 1 < n ? PunchPoint(i + 1) : -1;
}

bool CTakeRecorder::LoopRangeSet(std::int32_t* start, std::int32_t* end) {
    std::int32_t s = -1;
    std::int32_t e = -1;
    if (context_ != nullptr) {
        context_->GetLoopRange(&s, &e);
    }
    if (start != nullptr) {
        *start = s;
    }
    if (end != nullptr) {
        *end = e;
    }
    return s >= 0;
}

HRESULT CTakeRecorder::SetPunchRange(std::int32_t in, std::int32_t out) {
    if (in < 0 || (out >= 1 && in > out)) {
        return Stored(E_INVALIDARG);
    }
    punchIn_.store(in, kRelaxed);
    punchOut_.store(out, kRelaxed);
    return S_OK;
}

void CTakeRecorder::ClearPunchRange() {
    punchIn_.store(-1, kRelaxed);
    punchOut_.store(-1, kRelaxed);
    ClearPunchPoints();
    punchActive_.store(0, kRelaxed);
}

HRESULT CTakeRecorder::AddPunchWindow(std::int32_t start, std::int32_t end) {
    if (punchActive_.load(kRelaxed) != 0) {
        start = std::max(start, PunchIn());
        end = std::min(end, PunchOut());
    }
    if (start < end) {
        // Both points go in together, so that a reader never sees a window
        // without its end; a full list ends loop recording.
        appendLock_.Lock();
        const std::int32_t n = count_.load(kRelaxed);
        if (n + 2 <= kPunchCapacity) {
            points_[static_cast<std::size_t>(n)].store(start, kRelaxed);
            points_[static_cast<std::size_t>(n) + 1].store(end, kRelaxed);
            count_.store(n + 2, std::memory_order_release);
        } else {
            loopRecord_.store(0, kRelaxed);
        }
        appendLock_.Unlock();
    }
    return S_OK;
}

void CTakeRecorder::Seek(std::int32_t position) {
    if (IsScrubbing()) {
        return;
    }
    position_.store(position, kRelaxed);
    if (punchActive_.load(kRelaxed) != 0 || loopRecord_.load(kRelaxed) != 0) {
        return;
    }
    if (windowIndex_.load(kRelaxed) < PunchPointCount()) {
        ClearPunchPoints();
        AppendPunchPoint(position);
    }
}

HRESULT CTakeRecorder::BeginRecord() {
    if (IsScrubbing()) {
        return S_OK;
    }
    if (PunchIn() >= 0) {
        if (state_.load(kRelaxed) == kRunning) {
            return Stored(E_UNEXPECTED);
        }
        punchActive_.store(1, kRelaxed);
        loopRecord_.store(LoopRangeSet() ? 1 : 0, kRelaxed);
        elapsed_.store(0, kRelaxed);
        return S_OK;
    }
    if (AnyArmed()) {
        if (PunchPointCount() % 2 == 1) {
            return Stored(E_UNEXPECTED);
        }
        const bool active = context_ != nullptr && context_->IsTransportActive();
        const std::int32_t start = active ? context_->PlayPosition() : Position();
        AppendPunchPoint(start);
        std::int32_t loopEnd = -1;
        const bool loop = LoopRangeSet(nullptr, &loopEnd);
        loopRecord_.store(loop ? 1 : 0, kRelaxed);
        if (loop) {
            AppendPunchPoint(loopEnd);
        } else {
            const std::int32_t n = PunchPointCount();
            if (n % 2 == 1 && n > 1) {
                windowIndex_.fetch_add(2, kRelaxed);
            }
        }
    }
    elapsed_.store(0, kRelaxed);
    return S_OK;
}

HRESULT CTakeRecorder::EndRecord() {
    if (anyArmed_.load(kRelaxed) == 0 || IsScrubbing()) {
        return S_OK;
    }
    const std::int32_t p = context_ != nullptr ? context_->PlayPosition() : Position();
    bool close = PunchPointCount() % 2 == 1;
    if (punchActive_.load(kRelaxed) != 0 || loopRecord_.load(kRelaxed) != 0) {
        std::int32_t ws = -1;
        std::int32_t we = -1;
        CurrentWindow(&ws, &we);
        if (ws <= p && p < we) {
            // The window ends here rather than at its planned end.
            RemoveLastPunchPoint();
            close = true;
        }
    }
    if (state_.load(kRelaxed) == kRunning) {
        if (close) {
            AppendPunchPoint(p);
        }
        loopRecord_.store(0, kRelaxed);
    }
    return S_OK;
}

HRESULT CTakeRecorder::Arm() {
    if (context_ == nullptr) {
        return Stored(E_ACCESSDENIED);
    }
    if (const HRESULT hr = context_->DocumentStatus(); FAILED(hr)) {
        return hr == E_ACCESSDENIED ? hr : Stored(hr);
    }
    if (IsScrubbing()) {
        return S_OK;
    }
    state_.store(kArmed, kRelaxed);
    if (anyArmed_.load(kRelaxed) == 0 && !AnyArmed()) {
        return S_OK;
    }
    std::uint64_t free = 0;
    const HRESULT space = context_->FreeDiskBytes(&free);
    const std::int32_t frames = context_->BufferFrames();
    if (FAILED(space) || free < static_cast<std::uint64_t>(std::max(frames, 0))) {
        context_->ReportError(kReportNoDiskSpace);
        return kRecordingFailed;
    }
    context_->SetRecordingFailed(false);

    const std::int32_t p = Position();
    std::int32_t loopStart = -1;
    std::int32_t loopEnd = -1;
    LoopRangeSet(&loopStart, &loopEnd);
    const bool punch = punchActive_.load(kRelaxed) != 0;
    const bool loop = loopRecord_.load(kRelaxed) != 0;
    if (punch || loop) {
        std::int32_t s = p;
        std::int32_t t = loopEnd;
        if (punch) {
            s = PunchIn();
            t = PunchOut();
            if (loop) {
                s = std::max(s, loopStart);
                t = std::min(t, loopEnd);
            }
            if (PunchIn() < p && p < PunchOut()) {
                s = p;
            }
        }
        if (s < t && (p < t || loop)) {
            ClearPunchPoints();
            AppendPunchPoint(s);
            AppendPunchPoint(t);
        }
    }
    const std::int32_t n = PunchPointCount();
    if (windowIndex_.load(kRelaxed) < n) {
        std::int32_t ws = -1;
        std::int32_t we = -1;
        CurrentWindow(&ws, &we);
        const std::int32_t e = p - LatencyOffset();
        const bool in = (punch || loop) ? (ws <= e && e < we) : (e == ws);
        inWindow_.store(in ? 1 : 0, std::memory_order_release);
    }
    elapsed_.store(0, kRelaxed);
    return S_OK;
}

void CTakeRecorder::Start() {
    if (!IsScrubbing()) {
        state_.store(kRunning, kRelaxed);
    }
}

HRESULT CTakeRecorder::ClipToWindow(std::int32_t a, std::int32_t b, std::int32_t* segStart,
                                    std::int32_t* segEnd) {
    std::int32_t ws = -1;
    std::int32_t we = -1;
    CurrentWindow(&ws, &we);
    const std::int32_t old = elapsed_.load(kRelaxed);
    elapsed_.store(old + (b - a), kRelaxed);
    writeSegment_ = inWindow_.load(kRelaxed);
    const std::int32_t latency = LatencyOffset();
    const std::int32_t la = a - latency;
    const std::int32_t lb = b - latency;
    const bool punch = punchActive_.load(kRelaxed) != 0;
    const bool loop = loopRecord_.load(kRelaxed) != 0;

    std::int32_t s = a;
    const bool startsHere =
        (la <= ws && ws <= lb - 1) ||
        (ws != -1 && we == -1 && ws < la && !punch && !loop && inWindow_.load(kRelaxed) == 0) ||
        (loop && latency != 0 && latency <= old);
    if (startsHere) {
        // The segment is in the buffer's positions: the window's start
        // arrives `latency` frames after it was played.
        s = std::max(ws + latency, a);
        writeSegment_ = 1;
        inWindow_.store(1, std::memory_order_release);
        if (loop && latency != 0) {
            SetLatencyOffset(0);
        }
    }

    std::int32_t t = b;
    if (a - LatencyOffset() <= we && we <= lb) {
        t = we + LatencyOffset();
        writeSegment_ = 1;
        inWindow_.store(0, std::memory_order_release);
        std::int32_t loopStart = -1;
        std::int32_t loopEnd = -1;
        if (!IsScrubbing() && LoopRangeSet(&loopStart, &loopEnd)) {
            if (punch) {
                AddPunchWindow(std::max(loopStart, PunchIn()), std::min(PunchOut(), loopEnd));
            } else if (we == loopEnd) {
                AddPunchWindow(loopStart, loopEnd);
            }
            windowIndex_.fetch_add(2, kRelaxed);
        }
    }

    // Nothing that arrived before the latency had passed is recorded.
    if (s >= t || s < LatencyOffset()) {
        writeSegment_ = 0;
    }
    *segStart = s;
    *segEnd = t;
    return S_OK;
}

HRESULT CTakeRecorder::MoveTakeEvents(std::int32_t choice, CAudTrack* destination) {
    const std::int32_t n = Choices();
    if (n <= 0) {
        return Stored(E_UNEXPECTED);
    }
    choice = ((choice % n) + n) % n;
    if (destination == nullptr) {
        return Stored(E_INVALIDARG);
    }
    CAudTrack* takes = slots_[static_cast<std::size_t>(choice)].track.get();
    if (takes == nullptr) {
        return S_FALSE;
    }
    for (std::int32_t i = 0; i < takes->GetEventCount(); ++i) {
        std::int32_t start = 0;
        CAudEvent* event = nullptr;
        takes->GetEventAt(i, &start, &event);
        if (destination->InsertEvent(start, event, nullptr, nullptr, true) == 0) {
            return Stored(E_FAIL);
        }
    }
    // The events belong to the destination now.
    takes->ClearEvents();
    return S_OK;
}

HRESULT CTakeRecorder::DiscardTakes() {
    if (slots_.empty()) {
        return S_OK;
    }
    if (context_ == nullptr) {
        return E_ACCESSDENIED;
    }
    const HRESULT hr = context_->DocumentStatus();
    if (FAILED(hr)) {
        return hr == E_ACCESSDENIED ? hr : Stored(hr);
    }
    return S_OK;
}

void CTakeRecorder::Reset() {
    DisarmAll();
    slots_.clear();
    punchIn_.store(-1, kRelaxed);
    punchOut_.store(-1, kRelaxed);
    ClearPunchPoints();
    state_.store(kIdle, kRelaxed);
    punchActive_.store(0, kRelaxed);
    loopRecord_.store(0, kRelaxed);
    inWindow_.store(0, std::memory_order_release);
    writeSegment_ = 0;
    latency_.store(0, kRelaxed);
    elapsed_.store(0, kRelaxed);
    position_.store(0, kRelaxed);
}
