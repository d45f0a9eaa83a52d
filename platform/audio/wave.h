// The multimedia wave API: output and input devices that play and record queued buffers in a
// chosen format. Every function may be called from any thread. Each open device has a service
// thread of its own, which moves the buffers' frames in chunks of the device's transfer size
// and completes headers in the order they were queued; a header's flags are set before the
// event is signalled or the callback runs. Callbacks run on that service thread and may queue
// further buffers (waveOutWrite, waveInAddBuffer) but must not close their own device.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/media/wave_format.h"
#include "platform/system/mm_results.h"
#include "platform/system/text.h"

// Open handles are 32-bit tokens into a generation-checked table, never pointers; a closed
// handle stays invalid even when its slot is reused. The value-initialised handle is null.
enum class HWAVEOUT : std::uint32_t {};
enum class HWAVEIN : std::uint32_t {};

inline constexpr MMRESULT WAVERR_BADFORMAT = 32;
inline constexpr MMRESULT WAVERR_STILLPLAYING = 33;
inline constexpr MMRESULT WAVERR_UNPREPARED = 34;

// Device id that names the first device able to take the format.
inline constexpr std::uint32_t WAVE_MAPPER = 0xFFFFFFFF;

// Open flags besides the CALLBACK_ kinds: WAVE_FORMAT_QUERY only checks the format (no handle).
inline constexpr std::uint32_t WAVE_FORMAT_QUERY = 0x0001;
inline constexpr std::uint32_t WAVE_ALLOWSYNC = 0x0002;

// Callback messages: p1 is the WAVEHDR* for WOM_DONE and WIM_DATA, else 0.
inline constexpr std::uint32_t WOM_OPEN = 0x3BB;
inline constexpr std::uint32_t WOM_CLOSE = 0x3BC;
inline constexpr std::uint32_t WOM_DONE = 0x3BD;
inline constexpr std::uint32_t WIM_OPEN = 0x3BE;
inline constexpr std::uint32_t WIM_CLOSE = 0x3BF;
inline constexpr std::uint32_t WIM_DATA = 0x3C0;

using WAVEOUTPROC = void (*)(HWAVEOUT handle, std::uint32_t msg, DWORD_PTR instance,
                             DWORD_PTR p1, DWORD_PTR p2);
using WAVEINPROC = void (*)(HWAVEIN handle, std::uint32_t msg, DWORD_PTR instance, DWORD_PTR p1,
                            DWORD_PTR p2);

// Header flags.
inline constexpr std::uint32_t WHDR_DONE = 0x01;
inline constexpr std::uint32_t WHDR_PREPARED = 0x02;
inline constexpr std::uint32_t WHDR_BEGINLOOP = 0x04;
inline constexpr std::uint32_t WHDR_ENDLOOP = 0x08;
inline constexpr std::uint32_t WHDR_INQUEUE = 0x10;

// A buffer of frames. The caller owns the memory; between Prepare and Unprepare the device may
// use it. dwFlags and dwBytesRecorded change on the service thread: read them after the
// completion's event or callback (the flags are stored with release order before it).
struct WAVEHDR {
    char* lpData;
    std::uint32_t dwBufferLength;
    std::uint32_t dwBytesRecorded;
    DWORD_PTR dwUser;
    std::uint32_t dwFlags;
    std::uint32_t dwLoops;
    WAVEHDR* lpNext;  // the device's link while queued
    DWORD_PTR reserved;
};
static_assert(offsetof(WAVEHDR, dwBufferLength) == sizeof(void*) &&
              offsetof(WAVEHDR, dwUser) == sizeof(void*) + 8 &&
              offsetof(WAVEHDR, dwFlags) == 2 * sizeof(void*) + 8 &&
              offsetof(WAVEHDR, lpNext) == 2 * sizeof(void*) + 16 &&
              sizeof(WAVEHDR) == 4 * sizeof(void*) + 16);

// Positions.
inline constexpr std::uint32_t TIME_MS = 0x0001;
inline constexpr std::uint32_t TIME_SAMPLES = 0x0002;
inline constexpr std::uint32_t TIME_BYTES = 0x0004;

struct MMTIME {
    std::uint32_t wType;
    union {
        std::uint32_t ms;
        std::uint32_t sample;
        std::uint32_t cb;
        std::uint8_t raw[8];
    } u;
};
static_assert(sizeof(MMTIME) == 12);

// Support bits of an output; WAVECAPS_SYNC marks a device that plays synchronously (blocks).
inline constexpr std::uint32_t WAVECAPS_VOLUME = 0x0004;
inline constexpr std::uint32_t WAVECAPS_SYNC = 0x0010;

// dwFormats bits of the classic formats: rate 11025 (1), 22050 (2), 44100 (4), 48000 (48),
// 96000 (96); mono or stereo; 8 or 16 bits.
inline constexpr std::uint32_t WAVE_FORMAT_1M08 = 0x00000001;
inline constexpr std::uint32_t WAVE_FORMAT_4S16 = 0x00000800;
inline constexpr std::uint32_t WAVE_FORMAT_48S16 = 0x00008000;

// Capabilities in their fixed wide form: 84 bytes for an output, 80 for an input.
struct WAVEOUTCAPSW {
    std::uint16_t wMid;
    std::uint16_t wPid;
    std::uint32_t vDriverVersion;
    WCHAR szPname[32];
    std::uint32_t dwFormats;
    std::uint16_t wChannels;
    std::uint16_t wReserved1;
    std::uint32_t dwSupport;
};
struct WAVEINCAPSW {
    std::uint16_t wMid;
    std::uint16_t wPid;
    std::uint32_t vDriverVersion;
    WCHAR szPname[32];
    std::uint32_t dwFormats;
    std::uint16_t wChannels;
    std::uint16_t wReserved1;
};
static_assert(sizeof(WAVEOUTCAPSW) == 84 && offsetof(WAVEOUTCAPSW, dwFormats) == 72 &&
              offsetof(WAVEOUTCAPSW, dwSupport) == 80);
static_assert(sizeof(WAVEINCAPSW) == 80 && offsetof(WAVEINCAPSW, wChannels) == 76);

std::uint32_t waveOutGetNumDevs();
std::uint32_t waveInGetNumDevs();
// Copies at most `size` bytes. MMSYSERR_BADDEVICEID for an unknown id, MMSYSERR_INVALPARAM for
// a null pointer.
MMRESULT waveOutGetDevCapsW(std::uint32_t id, WAVEOUTCAPSW* caps, std::uint32_t size);
MMRESULT waveInGetDevCapsW(std::uint32_t id, WAVEINCAPSW* caps, std::uint32_t size);

// Opens a device in `format` (a WAVEFORMATEX, or a WAVEFORMATEXTENSIBLE when cbSize is 22).
// `callback` is a WAVEOUTPROC with CALLBACK_FUNCTION, a platform::Event* with CALLBACK_EVENT
// (set at open, at each completion and at close), unused with CALLBACK_NULL. A device is open
// at most once at a time (MMSYSERR_ALLOCATED). A format with no channels, rate or block align,
// or whose block align does not match its channels and sample size, is refused
// (WAVERR_BADFORMAT), as is one the device cannot take. With WAVE_FORMAT_QUERY only the format
// is checked and `handle` may be null.
MMRESULT waveOutOpen(HWAVEOUT* handle, std::uint32_t id, const WAVEFORMATEX* format,
                     DWORD_PTR callback, DWORD_PTR instance, std::uint32_t flags);
// WAVERR_STILLPLAYING while buffers are queued (waveOutReset returns them).
MMRESULT waveOutClose(HWAVEOUT handle);
MMRESULT waveOutPrepareHeader(HWAVEOUT handle, WAVEHDR* header, std::uint32_t size);
// WAVERR_STILLPLAYING for a queued header.
MMRESULT waveOutUnprepareHeader(HWAVEOUT handle, WAVEHDR* header, std::uint32_t size);
// Queues a prepared header; playing starts with the first one unless the device is paused.
// dwBufferLength must be a whole number of frames.
MMRESULT waveOutWrite(HWAVEOUT handle, WAVEHDR* header, std::uint32_t size);
// Pause holds the position; restart goes on from it.
MMRESULT waveOutPause(HWAVEOUT handle);
MMRESULT waveOutRestart(HWAVEOUT handle);
// Returns every queued header done, clears a pause and sets the position back to 0.
MMRESULT waveOutReset(HWAVEOUT handle);
// Frames played since open or reset, in the asked unit (TIME_MS, TIME_SAMPLES, TIME_BYTES;
// any other gives TIME_BYTES).
MMRESULT waveOutGetPosition(HWAVEOUT handle, MMTIME* time, std::uint32_t size);
MMRESULT waveOutGetID(HWAVEOUT handle, std::uint32_t* id);

MMRESULT waveInOpen(HWAVEIN* handle, std::uint32_t id, const WAVEFORMATEX* format,
                    DWORD_PTR callback, DWORD_PTR instance, std::uint32_t flags);
MMRESULT waveInClose(HWAVEIN handle);
MMRESULT waveInPrepareHeader(HWAVEIN handle, WAVEHDR* header, std::uint32_t size);
MMRESULT waveInUnprepareHeader(HWAVEIN handle, WAVEHDR* header, std::uint32_t size);
// Queues a prepared header for recording; it comes back full (WIM_DATA).
MMRESULT waveInAddBuffer(HWAVEIN handle, WAVEHDR* header, std::uint32_t size);
MMRESULT waveInStart(HWAVEIN handle);
// Stops recording; a partly filled buffer comes back with what it holds.
MMRESULT waveInStop(HWAVEIN handle);
// Stops recording, returns every queued buffer and sets the position back to 0.
MMRESULT waveInReset(HWAVEIN handle);
MMRESULT waveInGetPosition(HWAVEIN handle, MMTIME* time, std::uint32_t size);
MMRESULT waveInGetID(HWAVEIN handle, std::uint32_t* id);
