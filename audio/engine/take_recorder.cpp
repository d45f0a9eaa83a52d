#include "audio/engine/take_recorder.h"

#include <new>

bool CTakeRecorder::AllocateSlots(std::int32_t choices) {
    if (choices < 0) {
        return false;
    }
    try {
        armed_.assign(static_cast<std::size_t>(choices), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool CTakeRecorder::IsArmed(std::int32_t choice) const {
    return choice >= 0 && choice < SlotCount() && armed_[choice] != 0;
}

HRESULT CTakeRecorder::ArmChoice(std::int32_t choice) {
    if (choice < 0 || choice >= SlotCount()) {
        return E_INVALIDARG;
    }
    armed_[choice] = 1;
    return S_OK;
}

void CTakeRecorder::DisarmAll() {
    for (auto& slot : armed_) {
        slot = 0;
    }
    recorderArmed_ = false;
}

HRESULT CTakeRecorder::SetPunchRange(std::int32_t in, std::int32_t out) {
    if (in >= 0 && out >= 0 && in >= out) {
        return E_INVALIDARG;
    }
    punchIn_ = in;
    punchOut_ = out;
    return S_OK;
}

void CTakeRecorder::ClearPunchRange() {
    punchIn_ = -1;
    punchOut_ = -1;
}

void CTakeRecorder::DiscardTakes() {
    pointCount_.store(0, std::memory_order_release);
    recording_.store(false, std::memory_order_release);
    running_ = false;
}

HRESULT CTakeRecorder::BeginRecord() {
    if (recording_.load(std::memory_order_acquire)) {
        return S_FALSE;
    }
    recording_.store(true, std::memory_order_release);
    AppendPunchPoint(punchIn_ >= 0 ? punchIn_ : position_);
    return S_OK;
}

HRESULT CTakeRecorder::EndRecord() {
    if (!recording_.exchange(false, std::memory_order_acq_rel)) {
        return S_FALSE;
    }
    running_ = false;
    recorderArmed_ = false;
    return S_OK;
}

void CTakeRecorder::AppendPunchPoint(std::int32_t position) {
    const std::int32_t n = pointCount_.load(std::memory_order_acquire);
    if (n >= kMaxPunchPoints) {
        return;
    }
    points_[n] = position;
    pointCount_.store(n + 1, std::memory_order_release);
}

void CTakeRecorder::Reset() {
    DiscardTakes();
    armed_.clear();
    recorderArmed_ = false;
    punchIn_ = -1;
    punchOut_ = -1;
    latencyOffset_ = 0;
    position_ = 0;
}
