/*
 * Holds the engine object that joins the MIDI ports, the clock, the transport and four sync modes.
 * Driver callbacks put short input into midiIn_ and returned system-exclusive buffers into a
 * second queue; the clock's tick drains the first, SysxInGet the second. A BusyScope makes
 * callbacks stand back while shared settings change, and sysxLock_ separately guards the buffer
 * queue and the echo pool. Buffers circulate between driver and queue: SysxInAlloc comes before
 * SysxInPrime, or returned buffers end among the orphans where SysxInGet does not look.
 */
#include "midi/core/seq_core.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "midi/core/seq_options.h"
#include "platform/system/clock.h"
#include "platform/system/speaker.h"
#include "platform/system/sync.h"
#include "platform/system/thread.h"

namespace {

// Set on one thread and called on others, so it is atomic; a null hook means notices are dropped.
std::atomic<SeqPostHook> g_postHook{nullptr};

// The speaker click: a high tone on accented beats, a lower one on the others; the stop call
// names an inaudible frequency.
constexpr DWORD kAccentToneHz = 3000;
constexpr DWORD kNormalToneHz = 1500;
constexpr DWORD kToneStopHz = 37;

// Callbacks running on this thread (a callback may run nested inside another one, as when the
// timer's output reaches a loopback input).
thread_local int t_callbackDepth = 0;

// The process-wide lock around transport steps: the timer takes it for every step, FlushStep
// and a mode's last step from other threads. Spins with a doubling wait, then yields so that a
// timer thread at real-time priority cannot starve the holder.
std::atomic<bool> g_stepLock{false};

class StepLockGuard {
public:
    StepLockGuard() {
        int spins = 1;
        int rounds = 0;
        while (g_stepLock.exchange(true, std::memory_order_acquire)) {
            // The six spinning rounds make at most 1 + 2 + 4 + 8 + 16 + 32 = 63 reads before the
            // guard starts to yield. The inner loop only reads, which spares the holder's cache
            // line from repeated writes. The lock is not recursive: a thread that takes it twice
            // waits for itself.
            if (rounds < 6) {
                for (int i = 0; i < spins && g_stepLock.load(std::memory_order_relaxed); ++i) {
                }
                spins *= 2;
                ++rounds;
            } else {
                std::this_thread::yield();
            }
        }
    }
    ~StepLockGuard() { g_stepLock.store(false, std::memory_order_release); }
    StepLockGuard(const StepLockGuard&) = delete;
    StepLockGuard& operator=(const StepLockGuard&) = delete;
};

// The flag is needed because 0 is a valid time and cannot mean "nothing yet". The unsigned
// difference survives the timer's wrap: last 0xFFFFFFF0 and now 0x10 are 32 ms apart. A stamp
// ahead of now gives a huge difference and reads as not recent.
bool withinMs(bool any, std::uint32_t last, std::uint32_t now, std::uint32_t ms) {
    return any && now - last <= ms;
}

constexpr std::uint32_t kNoteOnKind = 0x90;
constexpr std::uint32_t kNoteOffKind = 0x80;
constexpr std::uint32_t kControllerKind = 0xB0;
constexpr std::uint32_t kKeyAftertouchKind = 0xA0;
constexpr std::uint32_t kChannelAftertouchKind = 0xD0;

}  // namespace

void SetSeqPostHook(SeqPostHook hook) {
    g_postHook.store(hook, std::memory_order_release);
}

void PostSeqNotice(SeqWindow window, std::uint32_t message, std::uintptr_t wParam,
                   std::intptr_t lParam) {
    if (window == 0)
        return;
    if (SeqPostHook hook = g_postHook.load(std::memory_order_acquire))
        hook(window, message, wParam, lParam);
}

// The object is built on the first call, which the language makes thread-safe, and destroyed at
// program exit, where its destructor stops the timer and closes the ports.
CSeqCore& GetSeqCoreObject() {
    static CSeqCore core;
    return core;
}

// Writers take turns on writerLock, since several ports can deliver at once; the reader takes no
// lock. One entry stays empty so that a full ring differs from an empty one. When the ring is full
// the new event is dropped and false comes back.
bool CSeqCore::MidiInRing::Push(const Entry& e) {
    while (writerLock.test_and_set(std::memory_order_acquire)) {
        std::this_thread::yield();
    }
    const std::uint32_t w = write.load(std::memory_order_relaxed);
    const std::uint32_t next = (w + 1) % kMidiInEntries;
    const bool stored = next != read.load(std::memory_order_acquire);
    if (stored) {
        entries[w] = e;
        // Published after the entry is filled; the release pairs with the reader's acquire, so a
        // reader that sees the new index also sees the data.
        write.store(next, std::memory_order_release);
    }
    writerLock.clear(std::memory_order_release);
    return stored;
}

std::uint32_t CSeqCore::MidiInRing::Pending() const {
    const std::uint32_t w = write.load(std::memory_order_acquire);
    const std::uint32_t r = read.load(std::memory_order_acquire);
    // Adding the capacity keeps the difference from going below zero: write at 2 and read at the
    // last slot gives 3 pending.
    return (w + kMidiInEntries - r) % kMidiInEntries;
}

// Keeps callbacks away from shared state for the life of the scope. Inside a callback on the same
// thread it does nothing, because waiting for callbacks_ to reach zero would mean waiting for
// itself. Elsewhere configLock_ admits one changing thread at a time. Code that runs in a callback
// can therefore call the same setters as other threads.
CSeqCore::BusyScope::BusyScope(CSeqCore& core) : core_(core), raised_(t_callbackDepth == 0) {
    if (!raised_) {
        return;
    }
    core_.configLock_.lock();
    core_.busy_.fetch_add(1, std::memory_order_seq_cst);
    // This side raises busy_ and then reads callbacks_, while a callback raises callbacks_ and
    // then reads busy_. With sequentially consistent order at least one side sees the other, so a
    // callback that finds the core free is waited for here. Weaker ordering would allow both to go
    // ahead.
    while (core_.callbacks_.load(std::memory_order_seq_cst) != 0) {
        std::this_thread::yield();
    }
}

CSeqCore::BusyScope::~BusyScope() {
    if (raised_) {
        core_.busy_.fetch_sub(1, std::memory_order_seq_cst);
        core_.configLock_.unlock();
    }
}

// Announces the callback before anything is tested. A caller has to construct the scope first,
// then ask Busy(), and leave shared state alone when the answer is yes; testing before the count
// is raised would open a gap for a BusyScope.
CSeqCore::CallbackScope::CallbackScope(CSeqCore& core) : core_(core) {
    ++t_callbackDepth;
    core_.callbacks_.fetch_add(1, std::memory_order_seq_cst);
}

CSeqCore::CallbackScope::~CallbackScope() {
    core_.callbacks_.fetch_sub(1, std::memory_order_seq_cst);
    --t_callbackDepth;
}

bool CSeqCore::CallbackScope::Busy() const {
    return core_.busy_.load(std::memory_order_seq_cst) > 0;
}

CSeqCore::CSeqCore()
    : clock_(*this),
      transport_(*this),
      delayed_(std::make_unique<DelayedSlot[]>(kDelayedSlots)),
      internal_(*this),
      midi_(*this),
      smpte_(*this),
      audio_(*this) {
    midiIn_.entries = std::make_unique<MidiInRing::Entry[]>(kMidiInEntries);
    for (int i = 0; i < kInPorts; ++i) {
        // InputCallback receives only the slot's address, so the slot has to know which port it
        // stands for.
        slots_[i].device = static_cast<std::uint32_t>(i);
    }
}

CSeqCore::~CSeqCore() {
    clock_.Stop();
    for (InPortSlot& slot : slots_) {
        if (slot.owner.load(std::memory_order_relaxed) != nullptr) {
            // The reset makes the driver give back the buffers it still holds; a port with buffers
            // queued refuses to close. They arrive in the queue or among the orphans, which are
            // emptied below.
            midiInReset(slot.handle);
            midiInClose(slot.handle);
        }
    }
    while (MIDIHDR* header = PopSysxHeader()) {
        ReleaseInHeader(header, false);
    }
    ReleaseOrphans();
    SysxEchoFree();
}

// The host must not be null, but either wake event may be, in which case the matching Signal call
// does nothing. The core keeps plain pointers, so the objects have to outlive its use of them.
std::int32_t CSeqCore::Init(ISeqHost* host, platform::Event* playWake, platform::Event* inputWake) {
    if (host == nullptr) {
        return 0;
    }
    BusyScope busy(*this);
    host_ = host;
    playWake_ = playWake;
    inputWake_ = inputWake;
    return 1;
}

std::int32_t CSeqCore::CloseAll() {
    BusyScope busy(*this);
    clock_.Stop();
    for (InPortSlot& slot : slots_) {
        midiInClose(slot.handle);
        slot.owner.store(nullptr, std::memory_order_release);
        slot.handle = HMIDIIN{};
    }
    return 1;
}

// --- MIDI API wrappers ------------------------------------------------------------------------

void CSeqCore::StampOutput() {
    // The time is written before the flag, and GetMidiActivity ignores the time until the flag is
    // set.
    lastOutMs_.store(timeGetTime(), std::memory_order_relaxed);
    anyOut_.store(true, std::memory_order_relaxed);
}

MMRESULT CSeqCore::OutOpen(HMIDIOUT* handle, std::uint32_t device) {
    // The option is read again at every port opening, input or output, so a changed setting takes
    // effect with the next open and not in the middle of a session.
    ReadUniversalSysxOption();
    // No completion callback is asked for, so code that sends long messages finds out by looking
    // at MHDR_DONE in the header.
    return midiOutOpen(handle, device, 0, 0, CALLBACK_NULL);
}

MMRESULT CSeqCore::OutClose(HMIDIOUT handle) {
    return midiOutClose(handle);
}

MMRESULT CSeqCore::OutPrepareHeader(HMIDIOUT handle, MIDIHDR* header) {
    return midiOutPrepareHeader(handle, header, sizeof(MIDIHDR));
}

MMRESULT CSeqCore::OutUnprepareHeader(HMIDIOUT handle, MIDIHDR* header) {
    return midiOutUnprepareHeader(handle, header, sizeof(MIDIHDR));
}

namespace {
std::atomic<bool> g_midiOutputOn{true};
}  // namespace

void SetMidiOutputSwitch(bool on) {
    g_midiOutputOn.store(on, std::memory_order_release);
}

bool IsMidiOutputSwitchOn() {
    return g_midiOutputOn.load(std::memory_order_acquire);
}

MMRESULT CSeqCore::OutShortMsg(HMIDIOUT handle, std::uint32_t message) {
    // With the switch off the message is dropped but success is reported, and the output stamp
    // stays as it was, so the activity display does not light up.
    if (!IsMidiOutputSwitchOn())
        return MMSYSERR_NOERROR;
    StampOutput();
    return midiOutShortMsg(handle, message);
}

MMRESULT CSeqCore::OutShortMsg2(HMIDIOUT handle, std::uint32_t message, std::uint8_t byte1) {
    // Replaces bits 8 to 15 and keeps the rest: message 0x643C90 with byte1 0x40 becomes 0x644090.
    return OutShortMsg(handle, (message & ~0xFF00u) | static_cast<std::uint32_t>(byte1) << 8);
}

MMRESULT CSeqCore::OutShortMsg3(HMIDIOUT handle, std::uint32_t message, std::uint8_t byte1,
                                std::uint8_t byte2) {
    // Replaces both data bytes and keeps the status: message 0x643C90 with bytes 0x40 and 0x50
    // becomes 0x504090.
    return OutShortMsg(handle, (message & ~0xFFFF00u) | static_cast<std::uint32_t>(byte1) << 8 |
                                   static_cast<std::uint32_t>(byte2) << 16);
}

// Returns before the data has gone out. The header must already be prepared, and it and its buffer
// must stay alive until the driver sets MHDR_DONE.
MMRESULT CSeqCore::OutLongMsg(HMIDIOUT handle, MIDIHDR* header) {
    StampOutput();
    return midiOutLongMsg(handle, header, sizeof(MIDIHDR));
}

MMRESULT CSeqCore::OutReset(HMIDIOUT handle) {
    return midiOutReset(handle);
}

MMRESULT CSeqCore::OutCachePatches(HMIDIOUT handle, std::uint32_t bank, std::uint16_t* patches,
                                   std::uint32_t flags) {
    return midiOutCachePatches(handle, bank & 0xFFFF, patches, flags & 0xFFFF);
}

MMRESULT CSeqCore::OutCacheDrumPatches(HMIDIOUT handle, std::uint32_t patch, std::uint16_t* keys,
                                       std::uint32_t flags) {
    return midiOutCacheDrumPatches(handle, patch & 0xFFFF, keys, flags & 0xFFFF);
}

MMRESULT CSeqCore::OutGetId(HMIDIOUT handle, std::uint32_t* device) {
    return midiOutGetID(handle, device);
}

// Claims the slot, opens the device, then fills in or undoes the claim. A device number outside
// the table gives MMSYSERR_BADDEVICEID, and a slot that already has an owner gives
// MMSYSERR_ALLOCATED without reaching the driver.
MMRESULT CSeqCore::InOpen(HMIDIIN* handle, std::uint32_t device) {
    ReadUniversalSysxOption();
    if (device >= static_cast<std::uint32_t>(kInPorts)) {
        return MMSYSERR_BADDEVICEID;
    }
    InPortSlot& slot = slots_[device];
    if (slot.owner.load(std::memory_order_acquire) != nullptr) {
        return MMSYSERR_ALLOCATED;
    }
    {
        BusyScope busy(*this);
        // The owner is set before the driver call because InputCallback ignores a slot without
        // one.
        slot.owner.store(this, std::memory_order_release);
        slot.startMs = 0;
    }
    HMIDIIN opened{};
    const MMRESULT result = midiInOpen(&opened, device, reinterpret_cast<DWORD_PTR>(&InputCallback),
                                       reinterpret_cast<DWORD_PTR>(&slot), CALLBACK_FUNCTION);
    BusyScope busy(*this);
    if (result != MMSYSERR_NOERROR) {
        slot.owner.store(nullptr, std::memory_order_release);
        slot.handle = HMIDIIN{};
    } else {
        slot.handle = opened;
        slot.device = device;
        if (handle != nullptr) {
            *handle = opened;
        }
    }
    return result;
}

MMRESULT CSeqCore::InClose(HMIDIIN handle) {
    std::uint32_t device = 0;
    // The device number is asked for before the close, since the handle no longer identifies a
    // port afterwards.
    const bool known = midiInGetID(handle, &device) == MMSYSERR_NOERROR;
    const MMRESULT result = midiInClose(handle);
    if (known && device < static_cast<std::uint32_t>(kInPorts) && slots_[device].handle == handle) {
        BusyScope busy(*this);
        slots_[device].owner.store(nullptr, std::memory_order_release);
        slots_[device].handle = HMIDIIN{};
    }
    return result;
}

// The driver stamps input in milliseconds since midiInStart, so the start time is kept as the base
// that turns a stamp into multimedia time. It is stored before the port starts; otherwise the
// first messages would be placed against the old base.
MMRESULT CSeqCore::InStart(HMIDIIN handle) {
    const std::uint32_t now = timeGetTime();
    {
        BusyScope busy(*this);
        for (InPortSlot& slot : slots_) {
            if (slot.owner.load(std::memory_order_relaxed) != nullptr && slot.handle == handle) {
                slot.startMs = now;
            }
        }
    }
    return midiInStart(handle);
}

MMRESULT CSeqCore::InStop(HMIDIIN handle) {
    return midiInStop(handle);
}

MMRESULT CSeqCore::InGetId(HMIDIIN handle, std::uint32_t* device) {
    return midiInGetID(handle, device);
}

// Bit 0 stands for input and bit 1 for output within the last ms milliseconds, so 3 means both.
std::uint32_t CSeqCore::GetMidiActivity(std::uint32_t ms) {
    const std::uint32_t now = timeGetTime();
    std::uint32_t bits = 0;
    if (withinMs(anyIn_.load(std::memory_order_relaxed), lastInMs_.load(std::memory_order_relaxed),
                 now, ms)) {
        bits |= 1;
    }
    if (withinMs(anyOut_.load(std::memory_order_relaxed),
                 lastOutMs_.load(std::memory_order_relaxed), now, ms)) {
        bits |= 2;
    }
    return bits;
}

// Entry point for the driver, on its own thread. Long data goes to OnLongData, which has its own
// scope; short data is stamped and queued for the clock's tick, and other notifications are
// ignored. The instance value is the slot given to midiInOpen, and a slot whose owner is cleared
// drops its input.
void CSeqCore::InputCallback(HMIDIIN, std::uint32_t msg, DWORD_PTR instance, DWORD_PTR p1,
                             DWORD_PTR p2) {
    auto* slot = reinterpret_cast<InPortSlot*>(instance);
    if (slot != nullptr && (msg == MIM_LONGDATA || msg == MIM_LONGERROR)) {
        if (CSeqCore* core = slot->owner.load(std::memory_order_acquire)) {
            core->OnLongData(*slot, reinterpret_cast<MIDIHDR*>(p1),
                             slot->startMs + static_cast<std::uint32_t>(p2), msg == MIM_LONGERROR);
        }
        return;
    }
    if (slot == nullptr || msg != MIM_DATA) {
        return;
    }
    CSeqCore* core = slot->owner.load(std::memory_order_acquire);
    if (core == nullptr) {
        return;
    }
    CallbackScope callback(*core);
    // Short input that arrives while settings are being changed is dropped, not delayed, so the
    // driver's thread does not have to wait.
    if (callback.Busy()) {
        return;
    }
    const auto message = static_cast<std::uint32_t>(p1);
    // 0xFE is Active Sensing, which a device repeats continually; letting it through would fill
    // the ring and show constant input activity.
    if ((message & 0xFF) == 0xFE) {
        return;
    }
    // A port started at 10000 with a driver stamp of 250 gives 10250, on the same scale as
    // timeGetTime.
    const std::uint32_t time = slot->startMs + static_cast<std::uint32_t>(p2);
    core->lastInMs_.store(time, std::memory_order_relaxed);
    core->anyIn_.store(true, std::memory_order_relaxed);
    core->midiIn_.Push({time, message, slot});
}

// --- Synchronisation and transport ----------------------------------------------------------

std::int32_t CSeqCore::SetSyncMode(std::int32_t index, const SyncStartParams* params) {
    BusyScope busy(*this);
    if (CSyncMode* old = transport_.Mode()) {
        old->Shutdown();
    }
    CSyncMode* next = nullptr;
    switch (index) {
    case 0: next = &internal_; break;
    case 1: next = &midi_; break;
    case 2: next = &smpte_; break;
    case 3: next = &audio_; break;
    default: break;  // an unknown index leaves no mode selected
    }
    transport_.SetMode(next);
    return next != nullptr ? next->Start(params) : 0;
}

std::int32_t CSeqCore::Locate(std::int32_t tick) {
    BusyScope busy(*this);
    return transport_.Locate(tick);
}

std::int32_t CSeqCore::Play(std::int32_t tick) {
    BusyScope busy(*this);
    return transport_.Play(tick);
}

std::int32_t CSeqCore::Stop() {
    BusyScope busy(*this);
    return transport_.Stop();
}

std::int32_t CSeqCore::ArmSync() {
    BusyScope busy(*this);
    if (CSyncMode* mode = transport_.Mode()) {
        mode->Arm();
        return 1;
    }
    return 0;
}

std::int32_t CSeqCore::TakePendingLocate(std::int32_t* tick) {
    CSyncMode* mode = transport_.Mode();
    return mode != nullptr ? mode->TakePendingLocate(tick) : 0;
}

std::int32_t CSeqCore::HasSyncStarted() {
    BusyScope busy(*this);
    CSyncMode* mode = transport_.Mode();
    return mode != nullptr ? mode->HasStarted() : 0;
}

std::int32_t CSeqCore::HasSyncStopped() {
    BusyScope busy(*this);
    CSyncMode* mode = transport_.Mode();
    return mode != nullptr ? mode->HasStopped() : 0;
}

std::int32_t CSeqCore::GetSyncPosition() {
    BusyScope busy(*this);
    CSyncMode* mode = transport_.Mode();
    return mode != nullptr ? mode->GetSyncPosition() : 0;
}

std::int32_t CSeqCore::IsDrained() {
    BusyScope busy(*this);
    // Both stores have to be empty: packets may be used up while events still wait in the heap.
    return (transport_.PacketsDrained() && transport_.HeapEmpty()) ? 1 : 0;
}

std::int32_t CSeqCore::SetInputActive(std::int32_t flag) {
    BusyScope busy(*this);
    if (CSyncMode* mode = transport_.Mode()) {
        mode->SetInputActive(flag);
    }
    return flag;
}

// Runs a transport step under the process-wide step lock, so that a step from the timer and one
// from another thread cannot overlap. FlushStep takes its BusyScope first and this lock second;
// taking them the other way round on some path could deadlock.
std::int32_t CSeqCore::RunStep(std::int32_t elapsed, bool started, bool flush) {
    StepLockGuard lock;
    return transport_.Step(elapsed, started, flush);
}

std::int32_t CSeqCore::FlushStep() {
    BusyScope busy(*this);
    CSyncMode* mode = transport_.Mode();
    // No time passes in this step, as elapsed is 0; the flush flag is what sets it apart from a
    // timer step.
    return RunStep(0, mode != nullptr && mode->Started(), true);
}

// --- Per-track live state -------------------------------------------------------------------

std::int32_t CSeqCore::SetTrackMute(std::int32_t track, std::int32_t bits, std::int32_t mask) {
    BusyScope busy(*this);
    if (CTrackPlayState* state = transport_.TrackState(track)) {
        // Clears the masked bits and then sets the given ones: mute 0101, mask 0001 and bits 0010
        // give 0110. Bits outside the mask are still set when bits names them.
        state->mute = static_cast<std::uint8_t>((state->mute & ~mask) | bits);
        return state->mute;
    }
    return 0;
}

// One body for the four offset setters, with the field chosen by a member pointer. The value is
// stored as a signed byte, so 200 becomes -56, while the return value is v unchanged, even for a
// track that has no state.
std::int32_t CSeqCore::SetTrackOffset(std::int32_t track, std::int32_t v,
                                      std::int8_t CTrackPlayState::*field) {
    BusyScope busy(*this);
    if (CTrackPlayState* state = transport_.TrackState(track)) {
        state->*field = static_cast<std::int8_t>(v);
    }
    return v;
}

std::int32_t CSeqCore::SetTrackKeyOffset(std::int32_t track, std::int32_t v) {
    return SetTrackOffset(track, v, &CTrackPlayState::keyOffset1);
}

std::int32_t CSeqCore::SetTrackKeyOffset2(std::int32_t track, std::int32_t v) {
    return SetTrackOffset(track, v, &CTrackPlayState::keyOffset2);
}

std::int32_t CSeqCore::SetTrackVelocityOffset(std::int32_t track, std::int32_t v) {
    return SetTrackOffset(track, v, &CTrackPlayState::velocityOffset1);
}

std::int32_t CSeqCore::SetTrackVelocityOffset2(std::int32_t track, std::int32_t v) {
    return SetTrackOffset(track, v, &CTrackPlayState::velocityOffset2);
}

std::int32_t CSeqCore::SetTrackFilter(std::int32_t track, std::int32_t add, std::int32_t channel,
                                      std::int32_t value, CTrackPlayState::Filter filter) {
    if (channel < -1 || channel > 15) {
        return 0;
    }
    BusyScope busy(*this);
    CTrackPlayState* state = transport_.TrackState(track);
    if (state == nullptr) {
        return 0;
    }
    // Index 0 is the set for channel -1 and channels 0 to 15 use 1 to 16, so channel 9 uses set
    // 10. The range check above keeps the index inside the array.
    CIntSet& set = state->filters[filter][channel + 1];
    if (add != 0) {
        set.Insert(value);
    } else {
        set.Remove(value);
    }
    return 1;
}

std::int32_t CSeqCore::SetTrackNoteFilter(std::int32_t track, std::int32_t add,
                                          std::int32_t channel, std::int32_t value) {
    return SetTrackFilter(track, add, channel, value, CTrackPlayState::kNotes);
}

std::int32_t CSeqCore::SetTrackKeyAftertouchFilter(std::int32_t track, std::int32_t add,
                                                   std::int32_t channel, std::int32_t value) {
    return SetTrackFilter(track, add, channel, value, CTrackPlayState::kKeyAftertouch);
}

std::int32_t CSeqCore::SetTrackControllerFilter(std::int32_t track, std::int32_t add,
                                                std::int32_t channel, std::int32_t value) {
    return SetTrackFilter(track, add, channel, value, CTrackPlayState::kControllers);
}

std::int32_t CSeqCore::SetTrackRpnFilter(std::int32_t track, std::int32_t add,
                                         std::int32_t channel, std::int32_t value) {
    return SetTrackFilter(track, add, channel, value, CTrackPlayState::kRpns);
}

std::int32_t CSeqCore::SetTrackNrpnFilter(std::int32_t track, std::int32_t add,
                                          std::int32_t channel, std::int32_t value) {
    return SetTrackFilter(track, add, channel, value, CTrackPlayState::kNrpns);
}

// The wheel has no number to filter by, so the value 0 serves as the single member and its
// presence means the filter is on. Channel aftertouch works the same way.
std::int32_t CSeqCore::SetTrackWheelFilter(std::int32_t track, std::int32_t add,
                                           std::int32_t channel) {
    return SetTrackFilter(track, add, channel, 0, CTrackPlayState::kWheel);
}

std::int32_t CSeqCore::SetTrackChannelAftertouchFilter(std::int32_t track, std::int32_t add,
                                                       std::int32_t channel) {
    return SetTrackFilter(track, add, channel, 0, CTrackPlayState::kChannelAftertouch);
}

// --- Engine clock and click -------------------------------------------------------------------

std::int32_t CSeqCore::SetTempo(std::int32_t bpm100) {
    if (bpm100 > 0) {
        // The tempo comes in hundredths of a beat per minute, and 60 million microseconds times
        // 100 is the numerator: 12000, which is 120 beats, gives 500000 per quarter. Zero and
        // negative values leave the clock alone but are still returned.
        clock_.SetTempo(static_cast<std::uint32_t>(std::llround(6'000'000'000.0 / bpm100)));
    }
    return bpm100;
}

// The rate goes through the selected mode and not straight to the clock; without a mode nothing
// changes, though the value is returned as given.
std::int32_t CSeqCore::SetSyncRate(std::int32_t rate) {
    BusyScope busy(*this);
    if (CSyncMode* mode = transport_.Mode()) {
        mode->SetRate(rate);
    }
    return rate;
}

std::int32_t CSeqCore::SetTicksPerQuarter(std::int32_t ticks) {
    if (ticks > 0) {
        clock_.SetTicksPerQuarter(static_cast<std::uint32_t>(ticks));
    }
    return ticks;
}

std::uint32_t CSeqCore::SetClockBase(std::uint32_t base) {
    BusyScope busy(*this);
    if (CSyncMode* mode = transport_.Mode()) {
        mode->SetClockBase(base);
    }
    return base;
}

std::int32_t CSeqCore::SetBeatsPerMeasure(std::int32_t n) {
    BusyScope busy(*this);
    click_.beatsPerMeasure = n;
    return n;
}

std::int32_t CSeqCore::SetClocksPerBeat(std::int32_t n) {
    BusyScope busy(*this);
    click_.clocksPerBeat = n;
    return n;
}

// With startCount 0 the first StepClick moves the counter to 1, which is the first beat of a
// measure and the one that may be accented. A null settings pointer keeps the settings from the
// last start.
std::int32_t CSeqCore::StartClick(std::int32_t startCount, const ClickSettings* settings) {
    BusyScope busy(*this);
    click_.startCount = startCount;
    click_.counter = startCount;
    if (settings != nullptr) {
        click_.settings = *settings;
    }
    click_.running = true;
    return 1;
}

std::int32_t CSeqCore::StopClick() {
    BusyScope busy(*this);
    StopClickRunning();
    return 0;
}

// Takes no BusyScope of its own although StepClick reads both values, so a caller outside a
// callback has to hold one.
void CSeqCore::SetClickMeter(std::int32_t clocksPerBeat, std::int32_t beatsPerMeasure) {
    click_.clocksPerBeat = clocksPerBeat;
    click_.beatsPerMeasure = beatsPerMeasure;
}

void CSeqCore::ReloadClick() {
    click_.counter = click_.settings.reload;
}

void CSeqCore::StopClickRunning() {
    click_.running = false;
    StopClickTone();
    // Notes are silenced from the settings still in place, so the click has to be stopped before
    // its port or note numbers are replaced; otherwise the note-off would go to the wrong key.
    SilenceClickNotes();
}

void CSeqCore::StopClickTone() {
    // Acts only on a tone the click itself started, so a stop without a click does not touch the
    // speaker.
    if (click_.toneSounding) {
        Beep(kToneStopHz, 0);
        click_.toneSounding = false;
    }
}

void CSeqCore::SilenceClickNotes() {
    const ClickSettings& s = click_.settings;
    const auto handle = static_cast<HMIDIOUT>(s.handle);
    // A note-on with velocity 0 ends a note in MIDI, so the velocity byte is left at zero and the
    // status needs no change.
    const std::uint32_t status = 0x90u | (static_cast<std::uint32_t>(s.channel) & 0x0F);
    if (click_.accentSounding && s.handle != 0)
        OutShortMsg(handle, status | (static_cast<std::uint32_t>(s.accentNote) & 0x7F) << 8);
    if (click_.normalSounding && s.handle != 0)
        OutShortMsg(handle, status | (static_cast<std::uint32_t>(s.normalNote) & 0x7F) << 8);
    click_.accentSounding = false;
    click_.normalSounding = false;
}

// Called once per clock. With 24 clocks per beat and 4 beats, counter 1 starts the first beat, 25,
// 49 and 73 the others, and at 96 the counter returns to 0 so that the next call is 1 again. The
// accent belongs to counter 1 alone, and only when the settings ask for it.
void CSeqCore::StepClick() {
    if (!click_.running)
        return;
    const ClickSettings& s = click_.settings;
    const bool midiClick = s.midiClick != 0 && s.handle != 0;
    // Guards the remainder below against division by zero; 24 is the number of MIDI clocks in a
    // quarter note.
    const std::int32_t perBeat = click_.clocksPerBeat > 0 ? click_.clocksPerBeat : 24;
    ++click_.counter;
    const std::int32_t r = click_.counter % perBeat;
    if (r == 1) {
        click_.accent = s.accent != 0 && click_.counter == 1;
        if (s.speakerClick != 0) {
            Beep(click_.accent ? kAccentToneHz : kNormalToneHz, kToneUntilStopped);
            click_.toneSounding = true;
        }
        if (midiClick) {
            // Ends the previous click's note first, so that a note whose off clock was not reached
            // cannot hang when the accent changes the key.
            SilenceClickNotes();
            const std::uint32_t status = 0x90u | (static_cast<std::uint32_t>(s.channel) & 0x0F);
            const std::int32_t note = click_.accent ? s.accentNote : s.normalNote;
            const std::int32_t velocity = click_.accent ? s.accentVelocity : s.normalVelocity;
            OutShortMsg(static_cast<HMIDIOUT>(s.handle),
                        status | (static_cast<std::uint32_t>(note) & 0x7F) << 8 |
                            (static_cast<std::uint32_t>(velocity) & 0x7F) << 16);
            (click_.accent ? click_.accentSounding : click_.normalSounding) = true;
        }
    } else if (r == 2) {
        // The speaker tone was started without a length, so this second clock of the beat is what
        // ends it.
        StopClickTone();
    } else if (click_.counter == click_.beatsPerMeasure * perBeat) {
        click_.counter = 0;
    }
    // Counted in clocks within the beat: a noteOffClock of 12 ends the notes at counters 12, 36,
    // 60 and 84. A value of perBeat or more is not reached, and the note then ends at the next
    // click.
    if (r == s.noteOffClock && midiClick)
        SilenceClickNotes();
}

std::int32_t CSeqCore::SetLeadIn(std::int32_t ticks) {
    BusyScope busy(*this);
    transport_.SetLeadIn(ticks);
    return ticks;
}

std::int32_t CSeqCore::GetLeadIn() {
    BusyScope busy(*this);
    return transport_.LeadIn();
}

std::int32_t CSeqCore::SetAudioStartNotify(std::int32_t flag) {
    BusyScope busy(*this);
    audioStartNotify_ = flag != 0;
    return flag;
}

// The link is not owned. Called from outside a callback, the scope waits for running callbacks
// first, so once this returns none of them is still using the old link. Null detaches it.
ISeqAudioLink* CSeqCore::SetAudioLink(ISeqAudioLink* link) {
    BusyScope busy(*this);
    audioLink_ = link;
    return link;
}

void CSeqCore::NotifyAudioReposition(std::int32_t count) {
    if (audioLink_ != nullptr) {
        audioLink_->Reposition(count);
    }
}

std::int32_t CSeqCore::ClockStop() {
    // Halting stops the counting but leaves the timer running, so queued input and delayed sends
    // are still handled.
    clock_.Halt();
    return 0;
}

std::int32_t CSeqCore::ClockRun() {
    clock_.Run();
    return 1;
}

std::uint32_t CSeqCore::ClockAdvance(std::uint32_t t) {
    clock_.Advance(t);
    return t;
}

std::uint32_t CSeqCore::ClockSetPosition(std::uint32_t t) {
    clock_.SetPosition(t);
    return t;
}

std::uint32_t CSeqCore::ClockJump(std::uint32_t t) {
    clock_.Jump(t);
    return t;
}

std::uint32_t CSeqCore::ClockSetBase(std::uint32_t t) {
    clock_.SetBase(t);
    return t;
}

std::int32_t CSeqCore::SetIgnoreInTimeStamps(std::int32_t flag) {
    BusyScope busy(*this);
    clock_.SetIgnoreInTimeStamps(flag != 0);
    return flag;
}

// --- Sync outputs, flags, loop ----------------------------------------------------------------

std::int32_t CSeqCore::SetSyncOutputs(std::int32_t clockOn, std::int32_t alwaysStart,
                                      std::int32_t clockCount, const HMIDIOUT* clockPorts,
                                      std::int32_t timeCodeOn, std::int32_t timeCodeCount,
                                      const HMIDIOUT* timeCodePorts) {
    BusyScope busy(*this);
    clockOut_ = clockOn != 0;
    alwaysStart_ = alwaysStart != 0;
    timeCodeOut_ = timeCodeOn != 0;
    // A missing list counts as empty whatever count was passed, so copy_n below reads nothing from
    // the null pointer. Counts beyond kSyncPorts are cut and the extra ports ignored.
    clockCount_ = clockPorts != nullptr ? std::clamp(clockCount, 0, kSyncPorts) : 0;
    std::copy_n(clockPorts, clockCount_, clockPorts_.begin());
    timeCodeCount_ = timeCodePorts != nullptr ? std::clamp(timeCodeCount, 0, kSyncPorts) : 0;
    std::copy_n(timeCodePorts, timeCodeCount_, timeCodePorts_.begin());
    return timeCodeCount_;
}

void CSeqCore::SendToClockPorts(std::uint32_t message) {
    for (std::int32_t i = 0; i < clockCount_; ++i) {
        OutShortMsg(clockPorts_[i], message);
    }
}

void CSeqCore::SendToTimeCodePorts(std::uint32_t message) {
    for (std::int32_t i = 0; i < timeCodeCount_; ++i) {
        OutShortMsg(timeCodePorts_[i], message);
    }
}

// The ports are served one after another and each send waits for completion, so a slow port holds
// back the ones after it and the calling thread.
void CSeqCore::SendLongToTimeCodePorts(const std::uint8_t* data, std::int32_t size) {
    for (std::int32_t i = 0; i < timeCodeCount_; ++i) {
        OutLongMsgSync(timeCodePorts_[i], data, size);
    }
}

void CSeqCore::NotifyAudioStart() {
    if (audioStartNotify_ && audioLink_ != nullptr) {
        audioLink_->Start();
    }
}

std::uint32_t CSeqCore::SetRecordKinds(std::uint32_t mask) {
    recordKinds_.store(mask, std::memory_order_relaxed);
    return mask;
}

std::uint32_t CSeqCore::PortFlags(std::uint32_t device) const {
    return device < static_cast<std::uint32_t>(kInPorts) ? portFlags_[device] : 0;
}

// Flags are kept by device number and not by handle, so they survive closing and reopening the
// port until ClearInPortFlags. A return of 0 can mean an unknown handle as well as flags of 0.
std::uint32_t CSeqCore::SetInPortFlags(HMIDIIN handle, std::uint32_t flags) {
    std::uint32_t device = 0;
    if (midiInGetID(handle, &device) != MMSYSERR_NOERROR || device >= static_cast<std::uint32_t>(kInPorts)) {
        return 0;
    }
    BusyScope busy(*this);
    portFlags_[device] = flags;
    return flags;
}

std::uint32_t CSeqCore::GetInPortFlags(HMIDIIN handle) {
    std::uint32_t device = 0;
    if (midiInGetID(handle, &device) != MMSYSERR_NOERROR || device >= static_cast<std::uint32_t>(kInPorts)) {
        return 0;
    }
    BusyScope busy(*this);
    return portFlags_[device];
}

std::int32_t CSeqCore::ClearInPortFlags() {
    BusyScope busy(*this);
    portFlags_.fill(0);
    return 0;
}

std::int32_t CSeqCore::SetLoopRange(std::int32_t flag, std::int32_t start, std::int32_t end) {
    BusyScope busy(*this);
    loopFlag_ = flag != 0;
    loopStart_ = start;
    // The end cannot lie before the start: a range of 960 to 480 becomes 960 to 960, and the
    // corrected end is returned.
    loopEnd_ = std::max(start, end);
    return loopEnd_;
}

// --- Key bindings and notices -----------------------------------------------------------------

std::int32_t CSeqCore::ArmKeyBindings(SeqWindow window, std::uint32_t message,
                                      std::int32_t shiftKey) {
    keyWindow_.store(window, std::memory_order_relaxed);
    keyMessage_.store(message, std::memory_order_relaxed);
    shiftHeld_.store(false, std::memory_order_relaxed);
    shiftKey_.store(shiftKey, std::memory_order_release);
    return 1;
}

std::int32_t CSeqCore::DisarmKeyBindings() {
    // -1 matches neither a note nor a controller number plus 128, so shift detection ends before
    // the window is cleared.
    shiftKey_.store(-1, std::memory_order_release);
    keyWindow_.store(0, std::memory_order_relaxed);
    keyMessage_.store(0, std::memory_order_relaxed);
    shiftHeld_.store(false, std::memory_order_relaxed);
    return 0;
}

std::int32_t CSeqCore::GetLastNote(std::int32_t* note, std::int32_t* velocity) {
    // Reading also clears, so a note is reported once. 0xFF lies outside the data range 0 to 127
    // and marks "none". The note is taken before the velocity because KeyBindingLayer stores them
    // the other way round, with release order on the note.
    const std::int32_t n = lastNote_.exchange(0xFF, std::memory_order_acq_rel);
    const std::int32_t v = lastVelocity_.exchange(0xFF, std::memory_order_acq_rel);
    if (n == 0xFF) {
        return 0;
    }
    if (note != nullptr) *note = n;
    if (velocity != nullptr) *velocity = v;
    return 1;
}

// Filters live input for key bindings and returns true when the message is used up here. Holding
// the shift key turns note-ons into posted notices with the note number as wParam. Without shift,
// note-ons pass and are remembered for GetLastNote.
bool CSeqCore::KeyBindingLayer(std::uint32_t kind, std::uint32_t d1, std::uint32_t d2) {
    const std::int32_t shiftKey = shiftKey_.load(std::memory_order_acquire);
    const auto note = static_cast<std::int32_t>(d1);
    if (kind == kControllerKind && note + 128 == shiftKey) {
        shiftHeld_.store(d2 != 0, std::memory_order_relaxed);
        return true;
    }
    const bool noteOn = kind == kNoteOnKind && d2 > 0;
    // A note-on with velocity 0 counts as a note-off, as MIDI defines it, so such a message
    // releases the shift.
    const bool noteOff = kind == kNoteOffKind || (kind == kNoteOnKind && d2 == 0);
    if (note == shiftKey && (noteOn || noteOff)) {
        shiftHeld_.store(noteOn, std::memory_order_relaxed);
        return true;
    }
    if (shiftHeld_.load(std::memory_order_relaxed)) {
        if (noteOn) {
            const SeqWindow window = keyWindow_.load(std::memory_order_relaxed);
            if (window != 0) {
                if (SeqPostHook hook = g_postHook.load(std::memory_order_acquire)) {
                    hook(window, keyMessage_.load(std::memory_order_relaxed), d1, 0);
                }
                // With this option the shift serves a single note and must be pressed again for
                // the next; otherwise it lasts until the key is released.
                if (SyncModeOptionsOnce().nonStickyShift) {
                    shiftHeld_.store(false, std::memory_order_relaxed);
                }
            }
            return true;
        }
        // Pressure from keys held during shift is swallowed with their note-ons. Note-offs pass on
        // instead, so a note begun before the shift still gets its end.
        if (kind == kKeyAftertouchKind || kind == kChannelAftertouchKind) {
            return true;
        }
    } else if (noteOn) {
        lastVelocity_.store(static_cast<std::int32_t>(d2), std::memory_order_relaxed);
        lastNote_.store(note, std::memory_order_release);
    }
    return false;
}

std::int32_t CSeqCore::SetTimeCodeNotify(SeqWindow window, std::uint32_t message) {
    // The message is stored before the window is published, because a non-zero window is what lets
    // NotifyTimeCodeRate post.
    timeCodeMessage_.store(message, std::memory_order_relaxed);
    timeCodeWindow_.store(window, std::memory_order_release);
    return 1;
}

std::int32_t CSeqCore::ClearTimeCodeNotify() {
    timeCodeWindow_.store(0, std::memory_order_release);
    timeCodeMessage_.store(0, std::memory_order_relaxed);
    return 0;
}

void CSeqCore::NotifyTimeCodeRate(std::uint32_t data, std::uint32_t timeMs) {
    const SeqWindow window = timeCodeWindow_.load(std::memory_order_acquire);
    // Only the last of the eight quarter-frame pieces, 0x7n, carries the frame rate, so the others
    // are ignored.
    if (window == 0 || (data & 0xF0) != 0x70) {
        return;
    }
    // Limits notices to one in more than a second: after one at 5000, a piece at 6000 is skipped
    // and one at 6001 is posted. The flag lets the very first notice through whatever the time is.
    if (timeCodeNoticed_ && timeMs - lastTimeCodeNoticeMs_ <= 1000) {
        return;
    }
    timeCodeNoticed_ = true;
    lastTimeCodeNoticeMs_ = timeMs;
    if (SeqPostHook hook = g_postHook.load(std::memory_order_acquire)) {
        // Bits 1 and 2 hold the rate code: data 0x76 gives 3, which is 30 frames without drop in
        // MIDI time code.
        hook(window, timeCodeMessage_.load(std::memory_order_relaxed), (data >> 1) & 3, 0);
    }
}

// --- System-exclusive input and echo ---------------------------------------------------------

void CSeqCore::ReadUniversalSysxOption() {
    // Atomic because the setting is written by threads that open ports and read on the driver's
    // thread in OnLongData.
    allowUniversalSysx_.store(GetSeqOptionInt(u"AllowUniversalSysx", 1) != 0,
                              std::memory_order_relaxed);
}

// Takes back a system-exclusive buffer from the driver: echo it, blank it if it is filtered, then
// queue it. Empty and filtered buffers are queued too, so that SysxInGet can hand them to the
// driver again. Busy() is not asked, since leaving early would lose the buffer and keep
// sysexQueued one too high.
void CSeqCore::OnLongData(InPortSlot& slot, MIDIHDR* header, std::uint32_t timeMs, bool error) {
    if (header == nullptr) {
        return;
    }
    CallbackScope callback(*this);
    if (error) {
        // Only a header of ours comes back: prepared and of a size we hand out.
        if ((std::atomic_ref<std::uint32_t>(header->dwFlags).load() & MHDR_PREPARED) == 0 ||
            header->dwBufferLength > 65535) {
            return;
        }
        // A length of zero tells SysxInGet to recycle the buffer without reporting a message.
        header->dwBytesRecorded = 0;
    } else {
        const std::uint32_t bytes = std::min(header->dwBytesRecorded, header->dwBufferLength);
        // The echo happens before the filter below, so a universal message that is withheld from
        // the reader still reaches the echo targets. Port flag 0x10000 switches the echo off for
        // its port. EchoBuffer takes sysxLock_ itself and must be called before the lock is taken
        // here.
        if (bytes > 0 && echoActive_.load(std::memory_order_acquire) &&
            (PortFlags(slot.device) & 0x10000) == 0) {
            EchoBuffer(*header);
        }
        const auto* d = reinterpret_cast<const std::uint8_t*>(header->lpData);
        if (!allowUniversalSysx_.load(std::memory_order_relaxed) && bytes >= 2 && d[0] == 0xF0) {
            // General MIDI system on/off is the one universal message let through.
            const bool gmSystem = bytes == 6 && d[1] == 0x7E && d[2] == 0x7F && d[3] == 0x09;
            // 0x7E and 0x7F are the universal non-real-time and real-time identifiers. Setting the
            // length to zero hides the message while its buffer stays in circulation.
            if ((d[1] == 0x7E && !gmSystem) || d[1] == 0x7F) {
                header->dwBytesRecorded = 0;
            }
        }
    }
    lastInMs_.store(timeMs, std::memory_order_relaxed);
    anyIn_.store(true, std::memory_order_relaxed);
    // The marker puts the message in its time order among the short events; the data itself
    // travels through the other queue.
    midiIn_.Push({timeMs, kSysexQueueMarker, &slot});
    {
        std::lock_guard lock(sysxLock_);
        const std::uint32_t w = sysxWrite_.load(std::memory_order_relaxed);
        if (sysxQueue_ != nullptr &&
            (w + 1) % sysxCapacity_ != sysxRead_.load(std::memory_order_acquire)) {
            sysxQueue_[w] = header;
            sysxWrite_.store((w + 1) % sysxCapacity_, std::memory_order_release);
        } else {
            // No queue, or a full one: the buffer is kept, never lost, until the next reset.
            sysxOrphans_.push_back(header);
        }
    }
    // Lowered last, after the header is stored. When SysxInReset reads zero, the counted buffers
    // are already in the queue or among the orphans and can be freed.
    slot.sysexQueued.fetch_sub(1, std::memory_order_acq_rel);
}

// Copies the message once per echo target and lets a one-shot timer send it, so the driver's
// callback does not send long data itself. The lock keeps the pool in place meanwhile.
void CSeqCore::EchoBuffer(const MIDIHDR& input) {
    std::lock_guard lock(sysxLock_);
    const std::uint32_t bytes = std::min(input.dwBytesRecorded, input.dwBufferLength);
    for (std::int32_t t = 0; t < echoCount_; ++t) {
        const HMIDIOUT target = echoTargets_[t];
        auto entry = std::find_if(echoPool_.begin(), echoPool_.end(),
                                  [target](const EchoEntry& e) { return e.handle == target; });
        if (entry == echoPool_.end() || entry->capacity == 0) {
            continue;  // never primed: nothing to echo with
        }
        // The next free header within one turn of the ring.
        EchoHeader* free = nullptr;
        // The search starts behind the header used last: with capacity 4 and next 3 it looks at 3,
        // 0, 1, 2. MHDR_DONE doubles as the "free" mark and is cleared to take the header; the
        // driver sets it again after sending.
        for (std::int32_t i = 0; i < entry->capacity && free == nullptr; ++i) {
            EchoHeader* candidate = entry->ring[(entry->next + i) % entry->capacity].get();
            std::atomic_ref<std::uint32_t> flags(candidate->header.dwFlags);
            if ((flags.load() & MHDR_DONE) != 0) {
                flags.fetch_and(~MHDR_DONE);
                free = candidate;
                entry->next = (entry->next + i + 1) % entry->capacity;
            }
        }
        if (free == nullptr) {
            // With every header still in use the echo to this target is skipped; the other targets
            // are still served.
            continue;
        }
        // The copy never runs past the pool's buffer.
        const std::uint32_t n = std::min(bytes, free->capacity);
        // The limit comes from the separate capacity field, because dwBufferLength is overwritten
        // with the length of each copy and would shrink the buffer for good.
        std::copy_n(input.lpData, n, free->header.lpData);
        // The header goes out as long as the copy; the driver reads it until it is done.
        free->header.dwBufferLength = n;
        free->header.dwBytesRecorded = n;
        const std::uint32_t id = timeSetEvent(kEchoDelayMs, 1, &EchoTimerProc,
                                              reinterpret_cast<std::uintptr_t>(free), TIME_ONESHOT);
        free->timer.store(id, std::memory_order_release);
        if (id == 0) {
            // No timer will send this copy, so the header is marked free again at once; otherwise
            // it would be lost to the ring.
            std::atomic_ref<std::uint32_t>(free->header.dwFlags).fetch_or(MHDR_DONE);
        }
    }
}

void CSeqCore::EchoTimerProc(std::uint32_t, std::uint32_t, std::uintptr_t user, std::uintptr_t,
                             std::uintptr_t) {
    auto* echo = reinterpret_cast<EchoHeader*>(user);
    MIDIHDR& header = echo->header;
    if (echo->core->OutLongMsg(static_cast<HMIDIOUT>(header.dwUser), &header) != MMSYSERR_NOERROR) {
        // The driver marks only headers it accepted, so after a refused send the mark has to be
        // set here.
        std::atomic_ref<std::uint32_t>(header.dwFlags).fetch_or(MHDR_DONE);
    }
}

// Creates the queue for returned buffers and refuses a negative count or a queue that already
// exists. It returns 0 as well when memory is short, since the allocation gives null instead of
// throwing.
std::int32_t CSeqCore::SysxInAlloc(std::int32_t n) {
    if (n < 0) {
        return 0;
    }
    BusyScope busy(*this);
    std::lock_guard lock(sysxLock_);
    if (sysxQueue_ != nullptr) {
        return 0;
    }
    for (InPortSlot& slot : slots_) {
        slot.sysexQueued.store(0, std::memory_order_relaxed);
    }
    // One slot stays empty to tell full from empty, so n = 4 gives 9 slots and room for 8 headers.
    sysxCapacity_ = static_cast<std::uint32_t>(2 * n + 1);
    sysxQueue_.reset(new (std::nothrow) MIDIHDR*[sysxCapacity_]());
    sysxRead_.store(0, std::memory_order_relaxed);
    sysxWrite_.store(0, std::memory_order_relaxed);
    return sysxQueue_ != nullptr ? 1 : 0;
}

// Tops the port up until count buffers are with the driver, so a second call adds only what is
// missing. It stops at the first failure and returns the number reached, which can be below count.
std::int32_t CSeqCore::SysxInPrime(std::int32_t count, HMIDIIN handle, std::int32_t size) {
    std::uint32_t device = 0;
    if (midiInGetID(handle, &device) != MMSYSERR_NOERROR ||
        device >= static_cast<std::uint32_t>(kInPorts) || size <= 0) {
        return 0;
    }
    InPortSlot& slot = slots_[device];
    while (slot.sysexQueued.load(std::memory_order_acquire) < count) {
        auto header = std::make_unique<MIDIHDR>();
        auto buffer = std::make_unique<char[]>(static_cast<std::size_t>(size));
        header->lpData = buffer.get();
        header->dwBufferLength = static_cast<std::uint32_t>(size);
        // The header carries its port's handle, which is how ReleaseInHeader later knows where to
        // unprepare it or hand it back.
        header->dwUser = static_cast<DWORD_PTR>(handle);
        if (midiInPrepareHeader(handle, header.get(), sizeof(MIDIHDR)) != MMSYSERR_NOERROR) {
            break;
        }
        // Counted first: the driver may hand the buffer back before midiInAddBuffer returns.
        slot.sysexQueued.fetch_add(1, std::memory_order_acq_rel);
        if (midiInAddBuffer(handle, header.get(), sizeof(MIDIHDR)) != MMSYSERR_NOERROR) {
            slot.sysexQueued.fetch_sub(1, std::memory_order_acq_rel);
            midiInUnprepareHeader(handle, header.get(), sizeof(MIDIHDR));
            break;
        }
        // From here the driver owns both blocks, and they come back through OnLongData. Until the
        // add succeeds the smart pointers free them on a failure.
        buffer.release();
        header.release();
    }
    return slot.sysexQueued.load(std::memory_order_acquire);
}

// Hands the oldest header to the caller, who must pass it to ReleaseInHeader. Null means no queue
// or an empty one; the queue is tested first because its capacity is zero after SysxInFree.
MIDIHDR* CSeqCore::PopSysxHeader() {
    std::lock_guard lock(sysxLock_);
    if (sysxQueue_ == nullptr) {
        return nullptr;
    }
    const std::uint32_t r = sysxRead_.load(std::memory_order_relaxed);
    if (r == sysxWrite_.load(std::memory_order_acquire)) {
        return nullptr;
    }
    MIDIHDR* header = sysxQueue_[r];
    sysxRead_.store((r + 1) % sysxCapacity_, std::memory_order_release);
    return header;
}

// Ends the caller's ownership of a header: it goes back to the driver when requeue is set and the
// port accepts it, and is deleted otherwise. The header must not be used after the call.
void CSeqCore::ReleaseInHeader(MIDIHDR* header, bool requeue) {
    const auto handle = static_cast<HMIDIIN>(header->dwUser);
    midiInUnprepareHeader(handle, header, sizeof(MIDIHDR));
    if (requeue) {
        std::uint32_t device = 0;
        header->dwBytesRecorded = 0;
        // The old flags still say the buffer is done, so they are cleared before it is prepared
        // afresh.
        std::atomic_ref<std::uint32_t>(header->dwFlags).store(0);
        if (midiInGetID(handle, &device) == MMSYSERR_NOERROR &&
            device < static_cast<std::uint32_t>(kInPorts) &&
            !slots_[device].sysexResetting.load(std::memory_order_acquire) &&
            midiInPrepareHeader(handle, header, sizeof(MIDIHDR)) == MMSYSERR_NOERROR) {
            InPortSlot& slot = slots_[device];
            slot.sysexQueued.fetch_add(1, std::memory_order_acq_rel);
            if (midiInAddBuffer(handle, header, sizeof(MIDIHDR)) == MMSYSERR_NOERROR) {
                return;
            }
            // Takes back the count raised for the failed add, then falls through to the delete.
            slot.sysexQueued.fetch_sub(1, std::memory_order_acq_rel);
            midiInUnprepareHeader(handle, header, sizeof(MIDIHDR));
        }
    }
    // Matches SysxInPrime, which allocated the data as a char array and the header singly.
    delete[] header->lpData;
    delete header;
}

// Delivers the next non-empty message and returns 1, recycling blank buffers on the way; 0 means
// nothing is left. The buffer must be as large as the size given to SysxInPrime, since a message
// can fill it whole. With a null buffer the message is still used up and the length stays 0.
std::int32_t CSeqCore::SysxInGet(std::uint8_t* buffer, std::int32_t* length, std::int32_t requeue) {
    if (length != nullptr) {
        *length = 0;
    }
    while (MIDIHDR* header = PopSysxHeader()) {
        const std::uint32_t bytes = std::min(header->dwBytesRecorded, header->dwBufferLength);
        if (bytes > 0 && buffer != nullptr) {
            std::copy_n(reinterpret_cast<const std::uint8_t*>(header->lpData), bytes, buffer);
            if (length != nullptr) {
                *length = static_cast<std::int32_t>(bytes);
            }
        }
        ReleaseInHeader(header, requeue != 0);
        if (bytes > 0) {
            return 1;
        }
    }
    return 0;
}

// Takes a port's buffers back from the driver and frees them, then restarts the input. The shared
// queue is drained whole, so unread messages from other ports go too. Call SysxInPrime afterwards
// to receive system-exclusive data again.
std::int32_t CSeqCore::SysxInReset(HMIDIIN handle) {
    std::uint32_t device = 0;
    if (midiInGetID(handle, &device) != MMSYSERR_NOERROR ||
        device >= static_cast<std::uint32_t>(kInPorts)) {
        return 0;
    }
    // While the port resets, a reader that takes a buffer frees it instead of handing it back.
    InPortSlot& slot = slots_[device];
    slot.sysexResetting.store(true, std::memory_order_release);
    midiInReset(handle);
    // The driver hands every buffer back at once; a buffer still on its way is waited for a
    // bounded number of turns. A reader that tested the flag just before it was raised can
    // still add its buffer after the reset, where the stopped driver would keep it for good:
    // the driver is asked again for what it holds.
    for (int spins = 0; spins < 1000000; ++spins) {
        while (MIDIHDR* header = PopSysxHeader()) {
            ReleaseInHeader(header, false);
        }
        if (slot.sysexQueued.load(std::memory_order_acquire) <= 0) {
            break;
        }
        if (spins % 64 == 63) {
            midiInReset(handle);
        }
        std::this_thread::yield();
    }
    // A buffer handed back between the last drain and the count check sits in the queue.
    while (MIDIHDR* header = PopSysxHeader()) {
        ReleaseInHeader(header, false);
    }
    ReleaseOrphans();
    slot.sysexResetting.store(false, std::memory_order_release);
    // The reset stopped the port; restarting through InStart also renews the time base for its
    // stamps.
    InStart(handle);
    return 1;
}

void CSeqCore::ReleaseOrphans() {
    std::vector<MIDIHDR*> orphans;
    {
        std::lock_guard lock(sysxLock_);
        // The list is moved out under the lock and released afterwards, because ReleaseInHeader
        // calls the driver and OnLongData needs the same lock.
        orphans.swap(sysxOrphans_);
    }
    for (MIDIHDR* header : orphans) {
        ReleaseInHeader(header, false);
    }
}

// Filtered and failed buffers count as content too, so a 0 here does not promise that SysxInGet
// will find a message.
std::int32_t CSeqCore::SysxInIsEmpty() {
    return sysxRead_.load(std::memory_order_acquire) == sysxWrite_.load(std::memory_order_acquire)
               ? 1
               : 0;
}

// Removes the queue, after which SysxInAlloc can make a new one. Buffers the driver returns later
// go to the orphans, because OnLongData finds no queue.
std::int32_t CSeqCore::SysxInFree() {
    BusyScope busy(*this);
    std::vector<MIDIHDR*> left;
    {
        std::lock_guard lock(sysxLock_);
        // Buffers still queued are ours: freed with the queue, not dropped.
        for (std::uint32_t r = sysxRead_.load(std::memory_order_relaxed);
             sysxQueue_ != nullptr && r != sysxWrite_.load(std::memory_order_relaxed);
             r = (r + 1) % sysxCapacity_) {
            left.push_back(sysxQueue_[r]);
        }
        sysxQueue_.reset();
        // Zero would divide by zero in the index steps, so readers and writers test sysxQueue_
        // before they use the capacity.
        sysxCapacity_ = 0;
        sysxRead_.store(0, std::memory_order_release);
        sysxWrite_.store(0, std::memory_order_release);
    }
    for (MIDIHDR* header : left) {
        ReleaseInHeader(header, false);
    }
    return 1;
}

// Sends a long message and waits for it, up to kLongMsgTimeoutMs. The return value 1 means the
// driver accepted the data, even if the wait ran out. Null or empty data returns 0.
std::int32_t CSeqCore::OutLongMsgSync(HMIDIOUT handle, const std::uint8_t* data,
                                      std::int32_t size) {
    if (data == nullptr || size <= 0) {
        return 0;
    }
    // The driver needs a writable buffer, so the caller's constant data is copied; the copy lives
    // until the header is unprepared below.
    std::vector<char> copy(data, data + size);
    MIDIHDR header{};
    header.lpData = copy.data();
    header.dwBufferLength = static_cast<std::uint32_t>(size);
    header.dwUser = static_cast<DWORD_PTR>(handle);
    if (OutPrepareHeader(handle, &header) != MMSYSERR_NOERROR) {
        return 0;
    }
    const bool sent = OutLongMsg(handle, &header) == MMSYSERR_NOERROR;
    if (sent) {
        const std::uint32_t start = timeGetTime();
        while ((std::atomic_ref<std::uint32_t>(header.dwFlags).load() & MHDR_DONE) == 0 &&
               timeGetTime() - start < kLongMsgTimeoutMs) {
            Sleep(1);
        }
    }
    // Unprepared even when the driver did not hand it back in time.
    if (OutUnprepareHeader(handle, &header) == MIDIERR_STILLPLAYING) {
        // The header and copy are about to leave scope, so a driver still holding them is forced
        // to let go; the reset also ends whatever else the port was playing.
        midiOutReset(handle);
        OutUnprepareHeader(handle, &header);
    }
    return sent ? 1 : 0;
}

std::int32_t CSeqCore::SysxEchoAlloc(std::int32_t ports, std::int32_t buffers) {
    if (ports < 0 || buffers < 0) {
        return 0;
    }
    std::lock_guard lock(sysxLock_);
    // A second pool is refused until SysxEchoFree has run, so headers still in use are not
    // destroyed by the resize.
    if (echoPoolExists_ || echoActive_.load(std::memory_order_relaxed)) {
        return 0;
    }
    echoPool_.clear();
    echoPool_.resize(static_cast<std::size_t>(ports));
    for (EchoEntry& entry : echoPool_) {
        // The reserved space is read back by SysxEchoPrime as the upper limit for the port's
        // headers, so the reservation is more than an optimisation.
        entry.ring.reserve(static_cast<std::size_t>(buffers));
        entry.capacity = 0;
    }
    echoBufferSize_ = 0;
    echoPoolExists_ = true;
    echoActive_.store(true, std::memory_order_release);
    return 1;
}

// Gives a target port its echo buffers, up to count or the reserved limit, and returns how many it
// has. A null handle is refused because it marks an unused entry. Buffers primed earlier keep
// their own size.
std::int32_t CSeqCore::SysxEchoPrime(std::int32_t count, HMIDIOUT handle, std::int32_t size) {
    if (size <= 0 || handle == HMIDIOUT{}) {
        return 0;
    }
    std::lock_guard lock(sysxLock_);
    if (!echoPoolExists_) {
        return 0;
    }
    auto entry = std::find_if(echoPool_.begin(), echoPool_.end(),
                              [handle](const EchoEntry& e) { return e.handle == handle; });
    if (entry == echoPool_.end()) {
        // Only an unused entry: an entry of another port is never taken over.
        entry = std::find_if(echoPool_.begin(), echoPool_.end(),
                             [](const EchoEntry& e) { return e.handle == HMIDIOUT{}; });
        if (entry == echoPool_.end()) {
            return 0;
        }
        entry->handle = handle;
    }
    echoBufferSize_ = size;
    const auto limit = static_cast<std::int32_t>(entry->ring.capacity());
    while (entry->capacity < std::min(count, limit)) {
        auto echo = std::make_unique<EchoHeader>();
        echo->buffer = std::make_unique<char[]>(static_cast<std::size_t>(size));
        echo->capacity = static_cast<std::uint32_t>(size);
        echo->core = this;
        echo->header.lpData = echo->buffer.get();
        echo->header.dwBufferLength = static_cast<std::uint32_t>(size);
        echo->header.dwUser = static_cast<DWORD_PTR>(handle);
        if (midiOutPrepareHeader(handle, &echo->header, sizeof(MIDIHDR)) != MMSYSERR_NOERROR) {
            break;
        }
        echo->header.dwFlags |= MHDR_DONE;  // free until a copy takes it
        entry->ring.push_back(std::move(echo));
        ++entry->capacity;
    }
    return entry->capacity;
}

// Takes the pool down. Switching echoActive_ off first keeps new messages from entering
// EchoBuffer, and one already waiting for the lock then finds an empty pool. The driver calls come
// after the lock is released.
std::int32_t CSeqCore::SysxEchoFree() {
    echoActive_.store(false, std::memory_order_release);
    std::vector<EchoEntry> pool;
    {
        std::lock_guard lock(sysxLock_);
        pool.swap(echoPool_);
        echoPoolExists_ = false;
    }
    for (EchoEntry& entry : pool) {
        for (auto& echo : entry.ring) {
            // A pending echo is cancelled; one being sent is waited for.
            if (const std::uint32_t id = echo->timer.exchange(0)) {
                timeKillEvent(id);
            }
            if (midiOutUnprepareHeader(entry.handle, &echo->header, sizeof(MIDIHDR)) ==
                MIDIERR_STILLPLAYING) {
                midiOutReset(entry.handle);
                midiOutUnprepareHeader(entry.handle, &echo->header, sizeof(MIDIHDR));
            }
        }
    }
    return 1;
}

// --- Delayed sends, state word, echo targets --------------------------------------------------

std::int32_t CSeqCore::ScheduleDelayedSends(std::int32_t count, const DelayedSendRecord* records) {
    if (count <= 0 || records == nullptr) {
        return 0;
    }
    BusyScope busy(*this);
    std::int32_t placed = 0;
    for (int i = 0; i < kDelayedSlots && placed < count; ++i) {
        if (!delayed_[i].used) {
            delayed_[i] = {true, records[placed]};
            ++placed;
        }
    }
    delayedPending_ += placed;
    return placed;
}

void CSeqCore::CountDownDelayedSends(std::uint32_t periodMs) {
    // Stops as soon as no sends are pending, so an idle table costs nothing per period.
    for (int i = 0; i < kDelayedSlots && delayedPending_ > 0; ++i) {
        DelayedSlot& slot = delayed_[i];
        if (!slot.used) {
            continue;
        }
        // Counts in whole timer periods, so a send can be late by less than one: a countdown of 5
        // with a 2 ms period goes 3, 1, -1 and is sent in the third call.
        slot.record.countdownMs -= static_cast<std::int32_t>(periodMs);
        if (slot.record.countdownMs > 0) {
            continue;
        }
        // The top four bits give the kind and the low 24 the message. Other kinds free their slot
        // without sending.
        if ((slot.record.word >> 28) == seqpkt::kKindChannel) {
            OutShortMsg(static_cast<HMIDIOUT>(slot.record.handle), slot.record.word & 0xFFFFFF);
        }
        slot.used = false;
        --delayedPending_;
    }
}

std::int32_t CSeqCore::SetStateWord(std::int32_t value) {
    stateWord_.store(value, std::memory_order_release);
    return value;
}

std::int32_t CSeqCore::GetStateWord() {
    return stateWord_.load(std::memory_order_acquire);
}

void CSeqCore::SignalPlayWake() {
    if (playWake_ != nullptr) {
        playWake_->Set();
    }
}

void CSeqCore::SignalInputWake() {
    if (inputWake_ != nullptr) {
        inputWake_->Set();
    }
}

std::int32_t CSeqCore::AddEchoTarget(HMIDIOUT handle) {
    BusyScope busy(*this);
    // Refuses a null handle, a full list and a port already listed; a duplicate would send each
    // message to that port twice.
    if (handle == HMIDIOUT{} || echoCount_ >= kSyncPorts ||
        std::find(echoTargets_.begin(), echoTargets_.begin() + echoCount_, handle) !=
            echoTargets_.begin() + echoCount_) {
        return 0;
    }
    echoTargets_[echoCount_++] = handle;
    return 1;
}

std::int32_t CSeqCore::RemoveEchoTarget(HMIDIOUT handle) {
    BusyScope busy(*this);
    auto end = echoTargets_.begin() + echoCount_;
    auto it = std::find(echoTargets_.begin(), end, handle);
    if (it == end) {
        return 0;
    }
    // Closes the gap and keeps the order. The old last entry stays behind in the array, but
    // readers stop at echoCount_.
    std::copy(it + 1, end, it);
    --echoCount_;
    return 1;
}

// Only the count is reset; the echo pool keeps its primed buffers until SysxEchoFree.
std::int32_t CSeqCore::ClearEchoTargets() {
    BusyScope busy(*this);
    echoCount_ = 0;
    return 0;
}
