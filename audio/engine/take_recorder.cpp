/*
 * Records live input into one wave file per armed slot and, when recording ends, cuts each file
 * into events placed on that slot's take track. BeginRecord(), Seek() and Arm() build a list of
 * punch points, read in pairs as window start and end. For each buffer ClipToWindow() picks the
 * part inside the current window, and WriteTakes() converts samples to the document's format and
 * hands them to the files. FinishTakes() walks the same list to split what was written. Slots must
 * be allocated before arming, and OpenTakeFiles() has to run before Start() because it leaves the
 * state idle. The cycle and the controlling threads share the state, a count of cycles inside, and
 * the atomic window fields.
 */
#include "audio/engine/take_recorder.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <thread>

#include "audio/data/aud_event.h"
#include "audio/data/aud_layer.h"
#include "audio/data/aud_track.h"
#include "audio/data/file_ref.h"
#include "audio/data/file_sys.h"
#include "audio/data/last_audio_error.h"
#include "audio/data/region.h"
#include "audio/data/riff_wave_file.h"
#include "audio/data/samples/dither.h"
#include "audio/data/samples/sample_blocks.h"
#include "audio/graph/dsp/resample.h"
#include "foundation/text/string_helpers.h"
#include "platform/media/wave_format.h"
#include "platform/system/cstring.h"

namespace {

// Enough for values that stand alone. The punch point list needs more: its count is stored with
// release and read with acquire in CurrentWindow(), so that the points themselves are visible with
// it.
constexpr auto kRelaxed = std::memory_order_relaxed;

// Passes the status through and records it as the last audio error on the way, so a return
// statement can do both. Success codes, S_FALSE included, leave the earlier error in place.
HRESULT Stored(HRESULT status) {
    if (FAILED(status)) {
        SetLastAudioError(status);
    }
    return status;
}

// Named take events, counted over the whole run of the program.
std::atomic<std::int32_t> g_takeCounter{0};

// The take files are opened for writing this way: created, written past
// the system cache through the page-locked halves.
constexpr std::int32_t kTakeCreateMode = kWaveCreate | kWaveUnbuffered;

// History slot of the clock stretch; the cycle runs on one thread.
constexpr std::int32_t kStretchSlot = 127;

// A slot that has not had a take path yet holds an empty one, and then there is nothing to remove.
// The result of the removal is ignored.
void RemoveTakeFile(const std::u16string& path) {
    if (!path.empty()) {
        GetAudFileSysOrProcess().RemoveFile(path.c_str());
    }
}

}  // namespace

CTakeRecorder::Slot::Slot() = default;
CTakeRecorder::Slot::~Slot() = default;
CTakeRecorder::Slot::Slot(Slot&&) noexcept = default;
CTakeRecorder::Slot& CTakeRecorder::Slot::operator=(Slot&&) noexcept = default;

CTakeRecorder::CTakeRecorder() = default;

// Neither call below waits for a cycle, as Reset() does, so the cycle has to be out of the
// recorder before it is destroyed.
CTakeRecorder::~CTakeRecorder() {
    // Takes whose finish never ran stay on disk when they hold frames.
    CloseTakeFiles();
    DisarmAll();
}

// A null track is what marks a slot as disarmed, so this disarms it as well. The slot's file, path
// and byte count are left alone.
void CTakeRecorder::DestroyTakeTrack(Slot& slot) {
    slot.peaks.Reset();
    if (slot.track != nullptr) {
        // Events still on a take track were never handed to a project track.
        slot.track->DeleteAllEvents();
        slot.track.reset();
    }
}

// Keeps half of the record buffer, rounded down to whole kilobytes, free below the fixed ceiling.
// A buffer of 1048576 bytes gives kb = 512, so 524288 bytes come off and the limit is 0x7FF7E000.
std::uint32_t CTakeRecorder::TakeSizeLimit() {
    const std::uint32_t kb = GetRecordBufferBytes() / 2048u;
    return 0x7FFFE000u - kb * 1024u;
}

std::int32_t CTakeRecorder::TakeCounter() { return g_takeCounter.load(); }

// The index is checked against the slot count here, while SetArmed() and IsArmed() wrap theirs.
// The slot keeps ownership, so the pointer is good only until the slots are replaced or cleared.
CRiffWaveFile* CTakeRecorder::TakeFile(std::int32_t choice) {
    if (choice < 0 || choice >= SlotCount()) {
        return nullptr;
    }
    return slots_[static_cast<std::size_t>(choice)].file.get();
}

// The result is a reference, so a choice out of range needs a lasting empty string to refer to. A
// reference to a slot's own path ends with that slot.
const std::u16string& CTakeRecorder::TakePath(std::int32_t choice) const {
    static const std::u16string none;
    if (choice < 0 || choice >= SlotCount()) {
        return none;
    }
    return slots_[static_cast<std::size_t>(choice)].path;
}

std::uint32_t CTakeRecorder::BytesWritten(std::int32_t choice) const {
    if (choice < 0 || choice >= SlotCount()) {
        return 0;
    }
    return slots_[static_cast<std::size_t>(choice)].bytesWritten;
}

// The count matters beyond reporting: WritePlane() adds to it when checking the size limit, and
// CloseTakeFiles() deletes the file of a slot whose count is zero.
void CTakeRecorder::SetBytesWritten(std::int32_t choice, std::uint32_t bytes) {
    if (choice >= 0 && choice < SlotCount()) {
        slots_[static_cast<std::size_t>(choice)].bytesWritten = bytes;
    }
}

// Makes three slots per input: one for each side and one for the stereo pair, in that order. Two
// inputs give slots 0 to 5, with the pairs at 2 and 5.
HRESULT CTakeRecorder::AllocateSlots(std::int32_t choices) {
    latency_.store(0, kRelaxed);
    elapsed_.store(0, kRelaxed);
    if (choices < 0) {
        return Stored(E_INVALIDARG);
    }
    try {
        // The new slots are built aside, so running out of memory leaves the present slots and
        // their open files as they were.
        std::vector<Slot> slots(static_cast<std::size_t>(choices) * 3);
        for (Slot& slot : slots) {
            slot.file = std::make_unique<CRiffWaveFile>();
        }
        // Has to come before the swap, while slots_ still refers to the old files.
        CloseTakeFiles();
        slots_.swap(slots);
    } catch (const std::bad_alloc&) {
        return Stored(E_OUTOFMEMORY);
    }
    return S_OK;
}

// Capped by the slot count, so an index taken modulo this value stays inside slots_ even when the
// context reports more choices. Callers test for zero or less before dividing by it.
std::int32_t CTakeRecorder::Choices() {
    const std::int32_t n = context_ != nullptr ? context_->InputChoiceCount() : SlotCount();
    return std::min(n, SlotCount());
}

HRESULT CTakeRecorder::SetArmed(std::int32_t choice, bool on) {
    const std::int32_t n = Choices();
    if (n <= 0) {
        return Stored(E_UNEXPECTED);
    }
    // Wraps in both directions: with n = 6, choice 7 becomes 1 and choice -1 becomes 5. The added
    // n is needed because % keeps the sign of a negative operand.
    choice = ((choice % n) + n) % n;
    Slot& slot = slots_[static_cast<std::size_t>(choice)];
    // Arming an armed slot keeps its track together with the events on it.
    if ((slot.track != nullptr) == on) {
        return S_OK;
    }
    if (!on) {
        DestroyTakeTrack(slot);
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

// Also refreshes anyArmed_, the cached answer that Arm() and EndRecord() read. SetArmed() does not
// update it, so the flag tells how things stood at the last call here or to DisarmAll().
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
        DestroyTakeTrack(slot);
    }
    anyArmed_.store(0, kRelaxed);
}

// On S_OK the caller owns a reference and has to release it. S_FALSE with a null pointer means the
// slot exists but has no peaks, as before its file is first opened.
HRESULT CTakeRecorder::GetRecordSource(std::int32_t choice, IAudioRecordSource** source) {
    if (source == nullptr) {
        return E_POINTER;
    }
    *source = nullptr;
    if (choice < 0 || choice >= SlotCount()) {
        return E_INVALIDARG;
    }
    CTakePeakSource* peaks = slots_[static_cast<std::size_t>(choice)].peaks.Get();
    if (peaks == nullptr) {
        return S_FALSE;
    }
    peaks->AddRef();
    *source = peaks;
    return S_OK;
}

CAudTrack* CTakeRecorder::TakeTrack(std::int32_t choice) {
    if (choice < 0 || choice >= SlotCount()) {
        return nullptr;
    }
    return slots_[static_cast<std::size_t>(choice)].track.get();
}

// The lock keeps writers apart; readers do not take it. The point is stored before the count is
// released, so a reader that sees the new count also sees the point. False means the list is full.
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

// Lowers the count only. An even list becomes odd by this, which turns its last window into an
// open one.
void CTakeRecorder::RemoveLastPunchPoint() {
    appendLock_.Lock();
    const std::int32_t n = count_.load(kRelaxed);
    if (n > 0) {
        count_.store(n - 1, std::memory_order_release);
    }
    appendLock_.Unlock();
}

// The index goes back to zero with the count, so the next point appended starts the current
// window.
void CTakeRecorder::ClearPunchPoints() {
    appendLock_.Lock();
    count_.store(0, std::memory_order_release);
    windowIndex_.store(0, kRelaxed);
    appendLock_.Unlock();
}

// Works without the lock. A missing point reads as -1: with points 100, 500, 800, index 0 gives
// 100 and 500, while index 2 gives 800 and -1, an open window that has no end yet.
void CTakeRecorder::CurrentWindow(std::int32_t* ws, std::int32_t* we) const {
    const std::int32_t n = count_.load(std::memory_order_acquire);
    const std::int32_t i = windowIndex_.load(kRelaxed);
    *ws = i < n ? PunchPoint(i) : -1;
    *we = i + 1 < n ? PunchPoint(i + 1) : -1;
}

// True when the loop start is not negative. Either pointer may be null, and without a context both
// ends read as -1.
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

// The order is checked only when `out` is at least 1: in 500 with out 400 is refused, in 500 with
// out 0 is accepted. A refused call leaves the old range in place.
HRESULT CTakeRecorder::SetPunchRange(std::int32_t in, std::int32_t out) {
    if (in < 0 || (out >= 1 && in > out)) {
        return Stored(E_INVALIDARG);
    }
    punchIn_.store(in, kRelaxed);
    punchOut_.store(out, kRelaxed);
    return S_OK;
}

void CTakeRecorder::ClearPunchRange() {
    // A negative punch-in is what sends BeginRecord() down its path for recording without a punch
    // range.
    punchIn_.store(-1, kRelaxed);
    punchOut_.store(-1, kRelaxed);
    ClearPunchPoints();
    punchActive_.store(0, kRelaxed);
}

// Clips the window to the active punch range. With a range of 1000 to 5000, a window of 0 to 3000
// is stored as 1000 to 3000, and one of 6000 to 7000 turns out empty and is dropped, still with
// S_OK.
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

// With punch or loop recording on, only the position changes, because Arm() works the window out
// from the ranges. Otherwise, if the list has a current window, the whole list gives way to one
// open window starting at the new position.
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

// With a punch range set, this raises the flags and leaves the window to Arm(). Without one, it
// appends the start point itself, provided a slot is armed.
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
        // An odd count means the last window is still open. Another start point would be read as
        // that window's end.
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
            // Recording resumed after earlier windows: points 100 and 500 plus a new start at 900
            // make three, and moving the index from 0 to 2 makes 900 the current window. With a
            // single point the index already fits.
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
    // An odd count is an open window, which takes the play position as its end.
    bool close = PunchPointCount() % 2 == 1;
    if (punchActive_.load(kRelaxed) != 0 || loopRecord_.load(kRelaxed) != 0) {
        std::int32_t ws = -1;
        std::int32_t we = -1;
        CurrentWindow(&ws, &we);
        // Dropping the planned end makes room for the real one: a window of 1000 to 5000 stopped
        // at 3000 becomes 1000 to 3000 once the point is appended below.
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

// Settles the first window and whether recording starts inside it. It reads the punch and loop
// flags, so BeginRecord() has to come first when those are wanted.
HRESULT CTakeRecorder::Arm() {
    if (context_ == nullptr) {
        return Stored(E_ACCESSDENIED);
    }
    if (const HRESULT hr = context_->DocumentStatus(); FAILED(hr)) {
        // E_ACCESSDENIED from the document is returned without becoming the last audio error;
        // other failures are stored. The other methods that ask for the document's status do the
        // same.
        return hr == E_ACCESSDENIED ? hr : Stored(hr);
    }
    if (IsScrubbing()) {
        return S_OK;
    }
    state_.store(kArmed, kRelaxed);
    // A set flag spares the scan; a cleared one is checked again, because a slot may have been
    // armed since it was last refreshed.
    if (anyArmed_.load(kRelaxed) == 0 && !AnyArmed()) {
        return S_OK;
    }
    std::uint64_t free = 0;
    const HRESULT space = context_->FreeDiskBytes(&free);
    const std::int32_t frames = context_->BufferFrames();
    // A failed query counts as no space. The clamp matters because a negative frame count cast to
    // 64 bits unsigned would become huge and refuse the recording.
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
        // A plain loop records from the position to the loop end. With a punch range of 1000 to
        // 5000 and a loop of 2000 to 4000 the window is 2000 to 4000, and a position of 3000 moves
        // its start to 3000.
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
        // A window that ends at or before the position is of use only in a loop, where playback
        // comes round to it again. When the test fails, the points already in the list stay.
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
        // Input arrives late by the latency, so the window is compared with the position less that
        // offset. A plain recording counts as inside only when the two are equal; otherwise
        // ClipToWindow() opens the window when its start arrives.
        const std::int32_t e = p - LatencyOffset();
        const bool in = (punch || loop) ? (ws <= e && e < we) : (e == ws);
        inWindow_.store(in ? 1 : 0, std::memory_order_release);
    }
    elapsed_.store(0, kRelaxed);
    return S_OK;
}

// From here on EnterCycle() admits the cycle.
void CTakeRecorder::Start() {
    if (!IsScrubbing()) {
        state_.store(kRunning, kRelaxed);
    }
}

// Takes the buffer from a up to b, moves the window state on, and returns the part to record.
// writeSegment_ tells whether that part is to be written; the two positions are set either way.
HRESULT CTakeRecorder::ClipToWindow(std::int32_t a, std::int32_t b, std::int32_t* segStart,
                                    std::int32_t* segEnd) {
    std::int32_t ws = -1;
    std::int32_t we = -1;
    CurrentWindow(&ws, &we);
    const std::int32_t old = elapsed_.load(kRelaxed);
    // Counts the frames that have gone by. The value from before this buffer is what the loop case
    // below compares with the latency.
    elapsed_.store(old + (b - a), kRelaxed);
    writeSegment_ = inWindow_.load(kRelaxed);
    const std::int32_t latency = LatencyOffset();
    const std::int32_t la = a - latency;
    const std::int32_t lb = b - latency;
    const bool punch = punchActive_.load(kRelaxed) != 0;
    const bool loop = loopRecord_.load(kRelaxed) != 0;

    std::int32_t s = a;
    // Three ways to start: the window's start falls in this buffer once latency is taken off; an
    // open window began earlier and is not being written yet; or a loop recording has run for at
    // least the latency. For a buffer of 1000 to 1256 with latency 100, a start of 1000 lies
    // within 900 to 1155, so the segment begins at 1100.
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
        // With the offset at zero, the third case above cannot apply again until a new latency is
        // set.
        if (loop && latency != 0) {
            SetLatencyOffset(0);
        }
    }

    std::int32_t t = b;
    // The window ends in this buffer. In the example above, an end of 1100 gives t = 1200, so 1100
    // to 1200 is kept: 100 frames, the length of the window. The segment is still written, while
    // inWindow_ already tells the next buffer to stop.
    if (a - LatencyOffset() <= we && we <= lb) {
        t = we + LatencyOffset();
        writeSegment_ = 1;
        inWindow_.store(0, std::memory_order_release);
        std::int32_t loopStart = -1;
        std::int32_t loopEnd = -1;
        // Each pass of a loop gets a window of its own, appended here before the index moves on to
        // it. FinishTakes() later turns every such pair into a separate take.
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

// Hands the events over at their own start positions and leaves the slot armed with an empty
// track. S_FALSE means the choice has no take track.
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

// A true result must be matched by a LeaveCycle(). On false the count has already been taken back,
// and the caller must not leave a second time.
bool CTakeRecorder::EnterCycle() {
    // Announce first, then look at the state: a controlling thread that has
    // stored idle either sees this cycle counted or the cycle sees idle.
    cycleWriters_.fetch_add(1, std::memory_order_seq_cst);
    if (state_.load(std::memory_order_seq_cst) != kRunning) {
        LeaveCycle();
        return false;
    }
    return true;
}

// On return the state is idle and no cycle is inside, so files, scratch buffers and slots may be
// changed. It must not be called between EnterCycle() and LeaveCycle(), where it would wait for
// its own count.
void CTakeRecorder::StopCycleWrites() {
    state_.store(kIdle, std::memory_order_seq_cst);
    // A cycle inside finishes one buffer; it never waits for this thread.
    while (cycleWriters_.load(std::memory_order_seq_cst) != 0) {
        std::this_thread::yield();
    }
}

// The lock keeps the files from being opened or closed by this class while the pending halves go
// out. Failures come back as kRecordingFailed, the first one with a report.
HRESULT CTakeRecorder::FlushTakeWrites() {
    platform::RecursiveLockGuard flush(WaveFlushLock());
    if (GetPendingHalves() <= 0) {
        return S_OK;
    }
    if (SUCCEEDED(FlushPending())) {
        return S_OK;
    }
    if (context_ == nullptr) {
        return kRecordingFailed;
    }
    // Once per recording: the other takes' halves may fail after it.
    if (!context_->IsRecordingFailed()) {
        context_->SetRecordingFailed(true);
        std::u16string path;
        // Inside the cycle bracket the take files stay where they are.
        if (EnterCycle()) {
            // The report carries the path of the first open take. It stays empty when no cycle may
            // enter, that is, when the recording has stopped by then.
            for (const Slot& slot : slots_) {
                if (slot.file != nullptr && slot.file->IsOpen()) {
                    path = slot.path;
                    break;
                }
            }
            LeaveCycle();
        }
        context_->ReportWriteFailure(path);
    }
    return kRecordingFailed;
}

// Closes the files but leaves the slots armed and their tracks untouched. With no slots there is
// nothing to do, and the context is not consulted.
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
    // The cycle stops delivering before the files go. Recorded audio is
    // never thrown away: a take that received frames is closed as a
    // complete file and stays in the audio folder.
    StopCycleWrites();
    CloseTakeFiles();
    return S_OK;
}

// Waits for a flush in progress before it closes anything. The lock has to be recursive, since
// OpenTakeFiles() reaches this method through DiscardTakes() while holding it.
void CTakeRecorder::CloseTakeFiles() {
    platform::RecursiveLockGuard flush(WaveFlushLock());
    for (Slot& slot : slots_) {
        if (slot.file == nullptr || !slot.file->IsOpen()) {
            continue;
        }
        slot.file->Close();
        if (slot.bytesWritten == 0) {
            RemoveTakeFile(slot.path);
        }
    }
}

HRESULT CTakeRecorder::PrepareScratch() {
    // Stereo 32-bit words of a buffer, plus room for the stretch of a
    // quarter buffer the clock may add.
    const std::int32_t frames = std::max(context_->BufferFrames(), 64);
    // For 512 frames this is (512 + 128 + 16) * 2 * 4 = 5248 bytes. The buffers grow but do not
    // shrink, and WriteTakes() refuses a buffer that does not fit. Growing one may move it, so no
    // cycle may be inside.
    const std::size_t bytes =
        static_cast<std::size_t>(frames + frames / 4 + 16) * 2 * sizeof(std::int32_t);
    for (CLockedMemBuf& buffer : scratch_) {
        if (buffer.Size() < bytes && !buffer.Alloc(bytes)) {
            return E_OUTOFMEMORY;
        }
    }
    return S_OK;
}

// Gives each armed slot a new file, an empty track and new peaks. The state is idle afterwards, so
// recording goes on only after Start().
HRESULT CTakeRecorder::OpenTakeFiles() {
    if (context_ == nullptr) {
        return E_ACCESSDENIED;
    }
    if (IsScrubbing()) {
        return S_OK;
    }
    if (const HRESULT hr = context_->DocumentStatus(); FAILED(hr)) {
        return hr == E_ACCESSDENIED ? hr : Stored(hr);
    }
    std::int32_t rate = 0;
    std::int32_t bits = 0;
    if (const HRESULT hr = context_->DocumentFormat(&rate, &bits); FAILED(hr)) {
        return hr == E_ACCESSDENIED ? hr : Stored(hr);
    }
    // A recording still running when the next one opens its files: its
    // cycle is out of the files and the scratch before either changes.
    StopCycleWrites();
    if (const HRESULT hr = PrepareScratch(); FAILED(hr)) {
        return Stored(hr);
    }
    WAVEFORMATEX mono{};
    mono.wFormatTag = WAVE_FORMAT_PCM;
    mono.nChannels = 1;
    mono.nSamplesPerSec = static_cast<std::uint32_t>(rate);
    mono.wBitsPerSample = static_cast<std::uint16_t>(bits);
    // Rounds the sample size up to whole bytes: 16 bits take 2 bytes, 20 and 24 bits take 3.
    mono.nBlockAlign = static_cast<std::uint16_t>((bits + 7) / 8);
    mono.nAvgBytesPerSec = mono.nBlockAlign * mono.nSamplesPerSec;
    WAVEFORMATEX stereo = mono;
    stereo.nChannels = 2;
    stereo.nBlockAlign = static_cast<std::uint16_t>(mono.nBlockAlign * 2);
    stereo.nAvgBytesPerSec = mono.nAvgBytesPerSec * 2;

    platform::RecursiveLockGuard flush(WaveFlushLock());
    for (std::int32_t i = 0; i < Choices(); ++i) {
        Slot& slot = slots_[static_cast<std::size_t>(i)];
        if (slot.track == nullptr) {
            continue;
        }
        // Events of an earlier recording that were not moved to another track are deleted here.
        slot.track->DeleteAllEvents();
        if (slot.file->IsOpen()) {
            // A take left over from a start that never finished.
            slot.file->Close();
            if (slot.bytesWritten == 0) {
                RemoveTakeFile(slot.path);
            }
        }
        std::u16string path;
        if (const HRESULT hr = context_->CreateTakePath(&path); FAILED(hr)) {
            return Stored(hr);
        }
        slot.path = path;
        slot.bytesWritten = 0;
        const std::int32_t first = context_->FirstChoiceOf(i);
        // The third slot of an input holds the stereo pair. With a first choice of 3, slots 3 and
        // 4 are mono and slot 5 is stereo.
        const WAVEFORMATEX& format = first >= 0 && i - first == 2 ? stereo : mono;
        std::uint32_t report = 0;
        if (FAILED(slot.file->Open(slot.path.c_str(), kTakeCreateMode, format.nBlockAlign, 0))) {
            report = kReportCannotCreate;
        } else if (FAILED(slot.file->SetFormat(&format))) {
            report = kReportCannotFormat;
        }
        if (report != 0) {
            context_->ReportError(report);
            context_->SetRecordingFailed(true);
            // Files opened earlier in this loop hold no frames yet, so closing them this way also
            // removes them from disk.
            DiscardTakes();
            return kRecordingFailed;
        }
        slot.file->SetWriteBehind(true);
        // A picture of its own for each take; one the user interface still holds keeps what
        // the last take showed.
        slot.peaks = CTakePeakSource::Create(format.nChannels, rate);
    }
    return S_OK;
}

// Appends frames to one slot's file; the choice must already be a valid index. `pending` is set
// but not cleared, so one flag can gather the answer over several calls. A slot without a track or
// an open file is skipped with S_OK.
HRESULT CTakeRecorder::WritePlane(std::int32_t choice, const void* data, std::int32_t frames,
                                  bool* pending) {
    Slot& slot = slots_[static_cast<std::size_t>(choice)];
    if (slot.track == nullptr || slot.file == nullptr || !slot.file->IsOpen()) {
        return S_OK;
    }
    const WAVEFORMATEX* format = slot.file->GetFormat();
    const std::uint32_t align = format != nullptr ? format->nBlockAlign : 0;
    if (align == 0) {
        context_->SetRecordingFailed(true);
        return kRecordingFailed;
    }
    // Added in 64 bits, so the sum cannot wrap before it is compared. A buffer that would reach
    // the limit is refused whole, before any of it is written.
    const std::uint64_t after =
        static_cast<std::uint64_t>(slot.bytesWritten) + static_cast<std::uint64_t>(align) * frames;
    if (after >= TakeSizeLimit()) {
        context_->PostReport(kReportSizeLimit);
        context_->SetRecordingFailed(true);
        return kRecordingFailed;
    }
    // Has to be read before the write, which moves the count away from zero.
    const bool first = slot.bytesWritten == 0;
    const std::int32_t written = slot.file->WriteDeferred(data, frames);
    // A failed write may return a negative count, which must not reduce the total. After a short
    // write only the frames taken are counted.
    slot.bytesWritten += static_cast<std::uint32_t>(std::max(written, 0)) * align;
    if (slot.peaks.Get() != nullptr && written > 0) {
        // The take starts where its first window does.
        std::int32_t ws = -1;
        std::int32_t we = -1;
        if (first) {
            CurrentWindow(&ws, &we);
        }
        // The third argument is the size of one sample: a stereo 24-bit frame of 6 bytes gives 3.
        // After the first write ws stays at -1, and Position() is passed instead of a window
        // start.
        slot.peaks->AddFrames(data, written, static_cast<std::int32_t>(align / std::max<std::uint32_t>(format->nChannels, 1)),
                              ws >= 0 ? ws : Position());
    }
    if (slot.file->GetPending() != 0) {
        *pending = true;
    }
    if (written != frames) {
        // The disk did not keep up: what reached the file stays.
        context_->SetRecordingFailed(true);
        return kRecordingFailed;
    }
    return S_OK;
}

// Converts one interleaved buffer and writes it to the armed slots of an input, `first` being the
// slot of its left or only channel. `extra` is the number of frames to stretch by and may be
// negative. The caller's samples are not altered; changes are made in scratch_[0].
HRESULT CTakeRecorder::WriteTakes(std::int32_t input, std::int32_t first, const void* data,
                                  std::int32_t frames, std::int32_t extra, std::int32_t bits,
                                  CDitherState* dither) {
    if (context_ == nullptr) {
        return E_ACCESSDENIED;
    }
    if (const HRESULT hr = context_->DocumentStatus(); FAILED(hr)) {
        return hr == E_ACCESSDENIED ? hr : Stored(hr);
    }
    if (data == nullptr || frames <= 0 || first < 0) {
        return S_OK;
    }
    std::int32_t c = 2;
    std::int32_t wp = 0;
    context_->InputShape(input, &c, &wp);
    c = c == 1 ? 1 : 2;
    const std::int32_t engineBits = context_->EngineBits();
    std::int32_t rate = 0;
    std::int32_t docBits = 0;
    if (const HRESULT hr = context_->DocumentFormat(&rate, &docBits); FAILED(hr)) {
        return hr == E_ACCESSDENIED ? hr : Stored(hr);
    }

    // The form the samples arrive in: 16-bit, packed 3-byte, or 4-byte
    // words holding the value either in their upper bits or in their low
    // `engineBits` bits.
    enum Form { k16, kPacked24, kWord };
    Form form = engineBits <= 16 ? k16 : kPacked24;
    // An engine of 24 bits with wp = 0 and bits = 32 gives 4-byte words with the value in the low
    // 24 bits, so upper is false. With wp = 0 and bits = 24 the samples are taken as packed.
    bool upper = wp == 2 || wp == 4 || engineBits >= 32;
    if (bits == 32 || (engineBits > 16 && wp != 0)) {
        form = kWord;
    }
    const std::int32_t total = frames + extra;
    if (total <= 0) {
        return S_OK;
    }
    // Sized for the longer of the two lengths, since the copy holds the frames both before and
    // after the stretch, and for 4-byte samples because 16-bit ones are widened in place. 512
    // stereo frames with extra = 2 need 514 * 2 * 4 = 4112 bytes.
    const std::size_t wordBytes =
        static_cast<std::size_t>(std::max(frames, total)) * c * sizeof(std::int32_t);
    if (scratch_[0].Size() < wordBytes || scratch_[1].Size() < wordBytes) {
        // Larger than the engine's buffers the files were opened for.
        context_->SetRecordingFailed(true);
        return Stored(kRecordingFailed);
    }
    auto* work = static_cast<unsigned char*>(scratch_[0].Data());
    const void* samples = data;
    const std::int32_t inBytes = form == k16 ? 2 : form == kPacked24 ? 3 : 4;

    // Follow the clock: stretch a copy from frames to frames + extra.
    if (extra != 0) {
        std::memcpy(work, data, static_cast<std::size_t>(frames) * c * inBytes);
        if (form == k16) {
            Resample16(kStretchSlot, c, reinterpret_cast<std::int16_t*>(work), frames, extra);
        } else {
            Resample32(kStretchSlot, c, work, frames, extra, form == kWord);
            // Packed samples come out of the stretch as words with the value in the low bits.
            // inBytes still says 3, but the copy that uses it is skipped because the samples
            // already lie in the work buffer.
            if (form == kPacked24) {
                form = kWord;
                upper = false;
            }
        }
        samples = work;
    }
    frames = total;
    const std::int32_t count = frames * c;

    // Bring the samples to the document's word size.
    const std::int32_t outBytes = docBits <= 16 ? 2 : docBits <= 24 ? 3 : 4;
    const bool asIs = (form == k16 && outBytes == 2) || (form == kPacked24 && outBytes == 3) ||
                      (form == kWord && upper && outBytes == 4);
    // Every conversion goes through 32-bit words with the value in the upper bits, so dither and
    // narrowing need one form only. When sizes already agree, the samples are used where they are.
    if (!asIs) {
        if (samples != work) {
            std::memcpy(work, samples, static_cast<std::size_t>(count) * inBytes);
        }
        auto* words = reinterpret_cast<std::int32_t*>(work);
        if (form == k16) {
            Widen16BitSamplesInPlace(32, work, count);
        } else if (form == kPacked24) {
            Widen24To32InPlace(work, count);
        } else if (!upper && engineBits < 32) {
            // For a 24-bit engine the shift is 8, and 0x00123456 becomes 0x12345600. It is done
            // unsigned so that the sign bits of a negative sample simply fall off the top.
            const std::int32_t shift = 32 - engineBits;
            for (std::int32_t k = 0; k < count; ++k) {
                words[k] = static_cast<std::int32_t>(static_cast<std::uint32_t>(words[k]) << shift);
            }
        }
        // Applied only when the document has fewer bits than the engine, and before narrowing,
        // while the low bits are still there. A 16-bit document passes 32 - 16 = 16.
        if (dither != nullptr && docBits < engineBits) {
            ApplyDitherInt(dither, words, count, 32 - docBits, c, rate);
        }
        if (outBytes == 2) {
            auto* narrow = reinterpret_cast<std::int16_t*>(work);
            for (std::int32_t k = 0; k < count; ++k) {
                // Keeps the upper half, so 0x12345600 becomes 0x1234. Going upwards in place works
                // because each 2-byte result lands at or below the word just read and does not
                // reach the next one.
                narrow[k] = static_cast<std::int16_t>(words[k] >> 16);
            }
        } else if (outBytes == 3) {
            Pack32To24Shifted(work, work, count, 8);
        }
        samples = work;
    }

    // Each side of a stereo input is a plane of its own; the pair keeps
    // the interleaved samples.
    const void* planes[2] = {samples, samples};
    // The split is needed only when a single side is armed; the pair alone uses the interleaved
    // samples.
    if (c == 2 && (IsArmed(first) || IsArmed(first + 1))) {
        auto* split = static_cast<unsigned char*>(scratch_[1].Data());
        SplitStereoToPlanes(outBytes * 8, samples, split, frames, frames);
        planes[0] = split;
        // The second plane starts 2 bytes per frame further on for 16-bit samples and 4 for wider
        // ones, 3-byte samples included: at 24 bits and 512 frames, 2048 bytes in. This has to
        // match the layout SplitStereoToPlanes() writes.
        planes[1] = split + static_cast<std::size_t>(frames) * (outBytes == 2 ? 2 : 4);
    }
    bool pending = false;
    // A mono input feeds its first slot only; the other side and the pair get nothing from it.
    for (std::int32_t k = 0; k < c; ++k) {
        if (IsArmed(first + k)) {
            const HRESULT hr = WritePlane((first + k) % Choices(), planes[k], frames, &pending);
            if (FAILED(hr)) {
                return hr;
            }
        }
    }
    if (c == 2 && IsArmed(first + 2)) {
        const HRESULT hr = WritePlane((first + 2) % Choices(), samples, frames, &pending);
        if (FAILED(hr)) {
            return hr;
        }
    }
    // One wake covers all the planes written above.
    if (pending) {
        context_->WakeWriter();
    }
    return S_OK;
}

// Turns the recorded files into events on the take tracks. An idle state means there is nothing to
// finish, so a second call after this one returns at once.
HRESULT CTakeRecorder::FinishTakes() {
    if (context_ == nullptr || IsScrubbing() || state_.load(kRelaxed) == kIdle) {
        return S_OK;
    }
    StopCycleWrites();
    platform::RecursiveLockGuard flush(WaveFlushLock());
    for (std::int32_t i = 0; i < Choices(); ++i) {
        Slot& slot = slots_[static_cast<std::size_t>(i)];
        if (slot.track == nullptr || !slot.file->IsOpen()) {
            continue;
        }
        if (const HRESULT hr = slot.file->Close(); FAILED(hr)) {
            return Stored(hr);
        }
        // The closed file is opened again to learn its length. That length, not bytesWritten,
        // decides whether there is a take and how far the windows reach.
        CRiffWaveFile reader;
        if (const HRESULT hr = reader.Open(slot.path.c_str(), kWaveRead, 2, 0); FAILED(hr)) {
            return Stored(hr);
        }
        const std::int32_t n = reader.GetLength();
        if (const HRESULT hr = reader.Close(); FAILED(hr)) {
            return Stored(hr);
        }
        if (n <= 0) {
            if (const HRESULT hr = GetAudFileSysOrProcess().RemoveFile(slot.path.c_str());
                FAILED(hr)) {
                return Stored(hr);
            }
            continue;
        }
        // Holds the whole file as one event and serves as the pattern: each window gets a trimmed
        // clone, and the pattern itself is deleted at the end.
        CAudEvent* imported = CAudEvent::Create();
        if (imported == nullptr) {
            return Stored(E_OUTOFMEMORY);
        }
        if (!context_->ImportTake(slot.path, imported)) {
            CAudEvent::Delete(imported);
            return Stored(E_FAIL);
        }
        if (imported->GetBlockCount() > 0 && imported->GetBlock(0).GetFile() != nullptr) {
            // The take lies in the project's own audio folder.
            imported->GetBlock(0).GetFile()->SetExternal(false);
        }
        // Counts the frames of the file already given to windows, which lie back to back in it.
        // With points 1000, 1100, 5000 and n = 400, the first take is frames 0 to 100 placed at
        // 1000, and the open window gets the remaining 300 frames placed at 5000.
        std::int32_t offset = 0;
        const std::int32_t points = PunchPointCount();
        for (std::int32_t j = 0; j < points; j += 2) {
            const std::int32_t ws = PunchPoint(j);
            // An open last window runs to the end of the file.
            const std::int32_t we = j + 1 < points ? PunchPoint(j + 1) : ws;
            const std::int32_t rest = n - offset;
            // A window longer than what is left is cut to the rest. An open window has we equal to
            // ws, so its width of zero is replaced by the rest as well.
            std::int32_t w = std::min(we - ws, rest);
            if (w <= 0) {
                w = rest;
            }
            CAudEvent* take = CAudEvent::Clone(imported);
            if (take == nullptr) {
                CAudEvent::Delete(imported);
                return Stored(E_OUTOFMEMORY);
            }
            // The front goes first, so the window then starts at frame 0 and the cut below can use
            // its width directly.
            if (offset > 0) {
                take->DeleteRange(0, std::min(offset, take->GetLength()));
            }
            if (take->GetLength() == 0) {
                CAudEvent::Delete(take);
                continue;
            }
            if (w < take->GetLength()) {
                take->DeleteRange(w, take->GetLength());
            }
            // Adding one makes the first take number 1. The number is shared by all recorders, and
            // the name is cut to 31 characters.
            const std::int32_t number = g_takeCounter.fetch_add(1) + 1;
            CString name;
            name.Format(LoadResString(kTakeNameText), number, i);
            name = name.Left(31);
            take->SetName(name);
            // Zero means the track did not take the event, so the clone still has to be deleted
            // here along with the pattern.
            if (slot.track->InsertEvent(ws, take, nullptr, nullptr, true) == 0) {
                CAudEvent::Delete(take);
                CAudEvent::Delete(imported);
                return Stored(E_OUTOFMEMORY);
            }
            offset += w;
            if (offset >= n) {
                break;
            }
        }
        CAudEvent::Delete(imported);
    }
    // Done after the last slot, because each slot's file is cut along the same points.
    ClearPunchPoints();
    inWindow_.store(0, std::memory_order_release);
    return S_OK;
}

// The cycle has to be out before anything else happens, as the slots it writes through are closed,
// disarmed and then removed. Afterwards AllocateSlots() is needed before a choice can be armed
// again.
void CTakeRecorder::Reset() {
    StopCycleWrites();
    CloseTakeFiles();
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
