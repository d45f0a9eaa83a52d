/*
 * Drives wave output and input devices by passing operations on device blocks to the waveOut and
 * waveIn functions. Both directions share a few templates that take the handle type and the API
 * function as parameters, so the Out and In methods mainly choose the handle and the function. A
 * block is opened first, its headers are then prepared and queued, and closing clears the handle
 * kept in the block. The device event stored by SetEvents ties opening and closing together: with
 * event notification both wait on it for the driver's notice.
 */
#include "audio/engine/core32.h"

#include <algorithm>
#include <cstring>

#include "platform/system/clock.h"
#include "platform/system/thread.h"

namespace {

// One object for the process. GetAdvise hands out its address, so callers must not delete it.
CCore32Advise g_core32Advise;

// Longest stretch of header 0's buffer that the measurement looks at.
constexpr std::size_t kMeasureBytes = 64512;
// Bounds the measurement when the device still holds buffers but its position does not move.
constexpr std::uint32_t kMeasureMs = 3000;
// The array of this size starts zeroed, and MeasureOutputDma relies on the zero in the next free
// slot.
constexpr int kMeasureSizes = 8;

// CCore32 has a protected constructor, so Instance needs a derived class to create its object.
class Core32Object final : public CCore32 {};

// Input completions arrive here on the wave API's callback thread.
void core32InputProc(HWAVEIN, std::uint32_t message, DWORD_PTR instance, DWORD_PTR p1,
                     DWORD_PTR) {
    // The instance value is the block pointer that openBlock gave the driver as user data, so a
    // block has to stay allocated for as long as its device is open.
    CCore32::Instance().InOnDone(message, reinterpret_cast<DeviceBlock*>(instance),
                                 reinterpret_cast<WAVEHDR*>(p1));
}

// The block keeps the handle as a plain integer, cast back here to the API's type. The block must
// not be null; the callers test it first.
HWAVEOUT outHandle(const DeviceBlock* block) {
    return HWAVEOUT{static_cast<std::uint32_t>(block->deviceHandle)};
}
HWAVEIN inHandle(const DeviceBlock* block) {
    return HWAVEIN{static_cast<std::uint32_t>(block->deviceHandle)};
}

// A missing event and a timeout both give false. openBlock turns that into a failed open, while
// closeBlock ignores it.
bool waitForNotice(platform::Event* event) {
    return event != nullptr && event->Wait(kCoreNoticeWaitMs) == WAIT_OBJECT_0;
}

template <class Handle>
using HeaderCall = MMRESULT (*)(Handle, WAVEHDR*, std::uint32_t);

// Used for preparing in both directions. A null block, or an index for which the block has no
// header, is refused before the driver is called.
template <class Handle>
MMRESULT onHeader(DeviceBlock* block, std::int32_t index, Handle handle, HeaderCall<Handle> call) {
    WAVEHDR* header = block != nullptr ? block->Header(index) : nullptr;
    if (header == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    return call(handle, header, sizeof(WAVEHDR));
}

template <class Handle>
MMRESULT unprepareHeader(DeviceBlock* block, std::int32_t index, Handle handle,
                         HeaderCall<Handle> call) {
    WAVEHDR* header = block != nullptr ? block->Header(index) : nullptr;
    if (header == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    // A header that is not prepared counts as done, so cleanup can run over headers that were
    // never prepared, or run twice, without an error from the driver.
    if ((header->dwFlags & WHDR_PREPARED) == 0) {
        return MMSYSERR_NOERROR;
    }
    return call(handle, header, sizeof(WAVEHDR));
}

// Queues a header after clearing what the driver sets; counts it when the driver took it.
template <class Handle>
MMRESULT queueHeader(DeviceBlock* block, std::int32_t index, Handle handle,
                     HeaderCall<Handle> call, bool input) {
    WAVEHDR* header = block != nullptr ? block->Header(index) : nullptr;
    if (header == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    // A header that goes round again still carries the done mark and link of its last trip. The
    // other flags, such as the prepared mark, have to stay.
    header->dwFlags &= ~WHDR_DONE;
    header->lpNext = nullptr;
    // The recorded length of the last pass must not be taken for new data.
    if (input) {
        header->dwBytesRecorded = 0;
    }
    MMRESULT result = call(handle, header, sizeof(WAVEHDR));
    // A refused header never completes, so counting it would leave outstanding one too high for
    // good. The counter is atomic because completions may be handled on another thread.
    if (result == MMSYSERR_NOERROR) {
        ++block->queuedCount;
        block->outstanding.fetch_add(1, std::memory_order_acq_rel);
    }
    return result;
}

void fillCaps(CoreDeviceCaps* caps, const WCHAR* name, std::uint32_t support, std::uint16_t mid,
              std::uint16_t pid, std::uint32_t version) {
    caps->kind = kCoreKindWave;
    std::size_t length = 0;
    // The API's name array has 32 characters and may be full without a terminator, so the scan is
    // bounded by length as well as by the zero.
    while (length < 32 && name[length] != 0) {
        ++length;
    }
    caps->name = CString(std::u16string(name, length));
    caps->support = support;
    caps->manufacturerId = mid;
    caps->productId = pid;
    caps->driverVersion = version;
}

// Gives 0 when the call fails, which a caller cannot tell from a device that has not moved yet.
template <class Handle>
std::uint32_t samplesPosition(Handle handle, MMRESULT (*call)(Handle, MMTIME*, std::uint32_t)) {
    MMTIME time{};
    time.wType = TIME_SAMPLES;
    if (call(handle, &time, sizeof time) != MMSYSERR_NOERROR) {
        return 0;
    }
    return time.u.sample;
}

// Offset of the first marker word within [0, left) from `place`; `left` when there is none.
std::size_t firstMarker(const unsigned char* place, std::size_t left, bool mono) {
    std::size_t word = mono ? 2 : 4;
    // Steps by whole words and leaves a shorter tail unread. With 4-byte words and 10 bytes left,
    // offsets 0 and 4 are tested, and without a marker the result is 10. The words are copied out,
    // so the place needs no alignment.
    for (std::size_t offset = 0; offset + word <= left; offset += word) {
        if (mono) {
            std::uint16_t v;
            std::memcpy(&v, place + offset, sizeof v);
            if (v == 0x7F7F) {
                return offset;
            }
        } else {
            std::uint32_t v;
            std::memcpy(&v, place + offset, sizeof v);
            if (v == 0x7F7F7F7F) {
                return offset;
            }
        }
    }
    return left;
}

template <class Handle>
using OpenCall = MMRESULT (*)(Handle*, std::uint32_t, const WAVEFORMATEX*, DWORD_PTR, DWORD_PTR,
                              std::uint32_t);
template <class Handle>
using CloseCall = MMRESULT (*)(Handle);

// Opens in the block's format; with event notification waits for the open notice and closes
// again when it does not come.
template <class Handle>
MMRESULT openBlock(DeviceBlock* block, std::uint32_t device, std::uint32_t flags,
                   DWORD_PTR callback, platform::Event* event, OpenCall<Handle> open,
                   CloseCall<Handle> close) {
    WAVEFORMATEXTENSIBLE format = block->Format();
    Handle handle{};
    // Only the low 16 bits of the device number reach the driver: 0x10002 opens device 2. The
    // block's address goes along as user data and comes back in the input callback.
    MMRESULT result = open(&handle, device & 0xFFFF, &format.Format, callback,
                           reinterpret_cast<DWORD_PTR>(block), flags);
    if (result != MMSYSERR_NOERROR) {
        return result;
    }
    block->deviceHandle = static_cast<std::uint32_t>(handle);
    block->openFlags = flags;
    // Without an event this fails at once, so event notification needs SetEvents to have been
    // called before. The device is closed again and the handle zeroed, so a failed open leaves
    // nothing behind for the caller to close.
    if (flags == kCoreOpenEvent && !waitForNotice(event)) {
        close(handle);
        block->deviceHandle = 0;
        return MMSYSERR_ERROR;
    }
    return MMSYSERR_NOERROR;
}

// The handle is cleared whatever the driver answers.
template <class Handle>
MMRESULT closeBlock(DeviceBlock* block, platform::Event* event, CloseCall<Handle> close) {
    if (block == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    MMRESULT result = close(Handle{static_cast<std::uint32_t>(block->deviceHandle)});
    // A refused close brings no notice, and waiting for one would cost the full timeout. The
    // driver's result is returned even if the notice does not come in time.
    if (result == MMSYSERR_NOERROR && block->openFlags == kCoreOpenEvent) {
        waitForNotice(event);
    }
    block->deviceHandle = 0;
    return result;
}

}  // namespace

// Sorting puts equal sizes side by side, so one pass over the runs finds the longest. For 1764,
// 1760, 1764 the result is 1764; for 1764, 1760 both runs have length one and the smaller size,
// 1760, wins. The caller's array is left sorted.
std::uint32_t MostFrequentDmaStep(std::uint32_t* sizes, int count) {
    std::sort(sizes, sizes + count);
    std::uint32_t best = 0;
    int bestRun = 0;
    for (int i = 0; i < count;) {
        int j = i;
        while (j < count && sizes[j] == sizes[i]) {
            ++j;
        }
        if (j - i > bestRun) {  // ascending order: an equal run later is never taken
            bestRun = j - i;
            best = sizes[i];
        }
        i = j;
    }
    return best;
}

CCore32& CCore32::Instance() {
    static Core32Object core;
    return core;
}

// The result is a plain success value, not the count; UseCount gives the count.
std::int32_t CCore32::AddRef() {
    m_useCount.fetch_add(1, std::memory_order_acq_rel);
    return 1;
}

std::int32_t CCore32::Release() {
    std::int32_t count = m_useCount.load(std::memory_order_acquire);
    // The test and the decrement must act on the same value, or two threads releasing the last use
    // could take the count below zero. A failed exchange reloads count, and the test runs again. A
    // release without a use returns 0 and changes nothing.
    do {
        if (count < 1) {
            return 0;
        }
    } while (!m_useCount.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel));
    return 1;
}

DeviceBlock* CCore32::AllocDeviceBlock(std::int32_t total, std::int32_t active,
                                       std::int32_t bytes) {
    return AllocLockedDeviceBlock(total, active, bytes);
}

void CCore32::FreeDeviceBlock(DeviceBlock* block) { FreeLockedDeviceBlock(block); }

CAudCoreAdvise* CCore32::GetAdvise() { return &g_core32Advise; }

// Call this before opening and keep the events until the blocks are closed. A device signals the
// event it was opened with, whereas closeBlock waits on the one stored at that moment.
std::int32_t CCore32::SetEvents(platform::Event* completion, platform::Event* engine) {
    m_deviceEvent.store(completion, std::memory_order_release);
    m_engineEvent.store(engine, std::memory_order_release);
    return 1;
}

platform::Event* CCore32::GetDeviceEvent(DeviceBlock*) {
    return m_deviceEvent.load(std::memory_order_acquire);
}

const WAVEFORMATEXTENSIBLE* CCore32::GetDefaultFormat(WAVEFORMATEXTENSIBLE* format,
                                                      std::int32_t* packing) {
    if (format == nullptr) {
        return nullptr;
    }
    SetDefaultWaveFormat(format);
    if (packing != nullptr) {
        *packing = 0;
    }
    return format;
}

// Finds how far the device advances at a time by looking for the first marker word still left in
// the buffer. Each distance from the last place is one step, and the most frequent step is
// converted from bytes to frames. With 4-byte frames and steps of 1764, 1764 and 1760 bytes the
// answer is 1764 / 4 = 441.
MMRESULT CCore32::MeasureOutputDma(DeviceBlock* block, std::int32_t* frames) {
    if (block == nullptr || frames == nullptr || block->headerCount < 1) {
        return MMSYSERR_INVALPARAM;
    }
    const WAVEFORMATEX format = block->Format().Format;
    const bool mono = format.nChannels == 1;
    const WAVEHDR& first = block->Headers()[0];
    const unsigned char* place = reinterpret_cast<const unsigned char*>(first.lpData);
    // A header without data leaves nothing to scan, so the loop is skipped and the result is 0
    // frames.
    std::size_t left = place != nullptr ? std::min<std::size_t>(kMeasureBytes, first.dwBufferLength)
                                        : 0;
    std::uint32_t sizes[kMeasureSizes] = {};
    int stored = 0;
    // The loop tests the signed difference to this value, which stays right when the millisecond
    // clock wraps past its 32-bit end.
    const std::uint32_t deadline = timeGetTime() + kMeasureMs;
    while (left > 0 && stored < kMeasureSizes &&
           static_cast<std::int32_t>(timeGetTime() - deadline) < 0) {
        std::size_t candidate = firstMarker(place, left, mono);
        // The slot at stored is still zero, so this asks whether the marker has moved at all. When
        // no marker is left, the whole rest counts as one last step, left becomes 0 and the loop
        // ends.
        if (candidate != sizes[stored]) {
            sizes[stored++] = static_cast<std::uint32_t>(candidate);
            place += candidate;
            left -= std::min(candidate, left);
            continue;  // look at once from the new place
        }
        // With no buffer outstanding the device has finished, and waiting longer would show no
        // further movement.
        if (block->outstanding.load(std::memory_order_acquire) <= 0) {
            break;
        }
        Sleep(1);
    }
    std::uint32_t best = MostFrequentDmaStep(sizes, stored);
    *frames = format.nBlockAlign != 0 ? static_cast<std::int32_t>(best / format.nBlockAlign) : 0;
    return MMSYSERR_NOERROR;
}

std::uint32_t CCore32::OutGetNumDevs() { return waveOutGetNumDevs(); }

MMRESULT CCore32::OutGetDevCaps(std::uint32_t device, CoreDeviceCaps* caps) {
    if (caps == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    WAVEOUTCAPSW w{};
    MMRESULT result = waveOutGetDevCapsW(device, &w, sizeof w);
    // A failed query leaves the caller's structure untouched.
    if (result == MMSYSERR_NOERROR) {
        fillCaps(caps, w.szPname, w.dwSupport, w.wMid, w.wPid, w.vDriverVersion);
    }
    return result;
}

MMRESULT CCore32::OutOpen(DeviceBlock* block, std::uint32_t device, std::uint32_t flags) {
    if (block == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    platform::Event* event = m_deviceEvent.load(std::memory_order_acquire);
    // The event is the callback value only with event notification; with other flags the driver
    // gets none and openBlock does not wait.
    DWORD_PTR callback = flags == kCoreOpenEvent ? reinterpret_cast<DWORD_PTR>(event) : 0;
    return openBlock<HWAVEOUT>(block, device, flags, callback, event, waveOutOpen, waveOutClose);
}

MMRESULT CCore32::OutClose(DeviceBlock* block) {
    return closeBlock<HWAVEOUT>(block, m_deviceEvent.load(std::memory_order_acquire),
                                waveOutClose);
}

MMRESULT CCore32::OutPrepareHeader(DeviceBlock* block, std::int32_t header) {
    // The block is tested here as well, because the handle is read from it before onHeader makes
    // its own null check.
    return onHeader<HWAVEOUT>(block, header, block ? outHandle(block) : HWAVEOUT{},
                              waveOutPrepareHeader);
}

MMRESULT CCore32::OutUnprepareHeader(DeviceBlock* block, std::int32_t header) {
    return unprepareHeader<HWAVEOUT>(block, header, block ? outHandle(block) : HWAVEOUT{},
                                     waveOutUnprepareHeader);
}

MMRESULT CCore32::OutWrite(DeviceBlock* block, std::int32_t header) {
    return queueHeader<HWAVEOUT>(block, header, block ? outHandle(block) : HWAVEOUT{},
                                 waveOutWrite, false);
}

MMRESULT CCore32::OutPause(DeviceBlock* block) {
    return block ? waveOutPause(outHandle(block)) : MMSYSERR_INVALPARAM;
}
MMRESULT CCore32::OutRestart(DeviceBlock* block) {
    return block ? waveOutRestart(outHandle(block)) : MMSYSERR_INVALPARAM;
}
MMRESULT CCore32::OutReset(DeviceBlock* block) {
    return block ? waveOutReset(outHandle(block)) : MMSYSERR_INVALPARAM;
}

std::uint32_t CCore32::OutGetPosition(DeviceBlock* block) {
    return block ? samplesPosition<HWAVEOUT>(outHandle(block), waveOutGetPosition) : 0;
}

std::uint32_t CCore32::InGetNumDevs() { return waveInGetNumDevs(); }

MMRESULT CCore32::InGetDevCaps(std::uint32_t device, CoreDeviceCaps* caps) {
    if (caps == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    WAVEINCAPSW w{};
    MMRESULT result = waveInGetDevCapsW(device, &w, sizeof w);
    if (result == MMSYSERR_NOERROR) {
        // Input capabilities have no support flags in the wave API, so 0 is stored.
        fillCaps(caps, w.szPname, 0, w.wMid, w.wPid, w.vDriverVersion);
    }
    return result;
}

MMRESULT CCore32::InOpen(DeviceBlock* block, std::uint32_t device, std::uint32_t flags) {
    if (block == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    platform::Event* event = m_deviceEvent.load(std::memory_order_acquire);
    DWORD_PTR callback = 0;
    // Event and callback notification differ in what the driver receives, and only the event form
    // makes openBlock wait for the open notice. With any other flags the callback value stays 0.
    if (flags == kCoreOpenEvent) {
        callback = reinterpret_cast<DWORD_PTR>(event);
    } else if (flags == kCoreOpenCallback) {
        callback = reinterpret_cast<DWORD_PTR>(&core32InputProc);
    }
    return openBlock<HWAVEIN>(block, device, flags, callback, event, waveInOpen, waveInClose);
}

MMRESULT CCore32::InClose(DeviceBlock* block) {
    return closeBlock<HWAVEIN>(block, m_deviceEvent.load(std::memory_order_acquire),
                               waveInClose);
}

MMRESULT CCore32::InPrepareHeader(DeviceBlock* block, std::int32_t header) {
    return onHeader<HWAVEIN>(block, header, block ? inHandle(block) : HWAVEIN{},
                             waveInPrepareHeader);
}

MMRESULT CCore32::InUnprepareHeader(DeviceBlock* block, std::int32_t header) {
    return unprepareHeader<HWAVEIN>(block, header, block ? inHandle(block) : HWAVEIN{},
                                    waveInUnprepareHeader);
}

MMRESULT CCore32::InAddBuffer(DeviceBlock* block, std::int32_t header) {
    return queueHeader<HWAVEIN>(block, header, block ? inHandle(block) : HWAVEIN{},
                                waveInAddBuffer, true);
}

// The wave API has no pause for inputs, so a valid block simply reports success and recording goes
// on; InStop is what halts it.
MMRESULT CCore32::InPause(DeviceBlock* block) {
    return block ? MMSYSERR_NOERROR : MMSYSERR_INVALPARAM;
}
MMRESULT CCore32::InStart(DeviceBlock* block) {
    return block ? waveInStart(inHandle(block)) : MMSYSERR_INVALPARAM;
}
MMRESULT CCore32::InStop(DeviceBlock* block) {
    return block ? waveInStop(inHandle(block)) : MMSYSERR_INVALPARAM;
}
MMRESULT CCore32::InReset(DeviceBlock* block) {
    return block ? waveInReset(inHandle(block)) : MMSYSERR_INVALPARAM;
}

std::uint32_t CCore32::InGetPosition(DeviceBlock* block) {
    return block ? samplesPosition<HWAVEIN>(inHandle(block), waveInGetPosition) : 0;
}
