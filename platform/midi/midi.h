// The multimedia MIDI API: output and input devices with short and system-exclusive messages and
// time-stamped input callbacks. Devices come from three backends, listed in this order in one
// table per direction: the in-process loopback pairs, the MIDI ports of a running JACK server
// (never started by us) and the ALSA sequencer's ports. Every function may be called from any
// thread. Input callbacks run on the backend's delivery thread (the JACK process thread, the ALSA
// reader thread, or the sending thread for the loopback) and must not block; from inside one a
// caller may send with midiOutShortMsg and midiOutLongMsg, as a thru path does.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/system/mmtimer.h"
#include "platform/system/text.h"

// Open handles are 32-bit tokens into a generation-checked table, never pointers; a closed
// handle stays invalid even when its slot is reused. The value-initialised handle is null.
enum class HMIDIOUT : std::uint32_t {};
enum class HMIDIIN : std::uint32_t {};

// Result codes (the shared ones are in platform/system/mm_results.h).
inline constexpr MMRESULT MIDIERR_UNPREPARED = 64;
inline constexpr MMRESULT MIDIERR_STILLPLAYING = 65;
inline constexpr MMRESULT MIDIERR_NOTREADY = 67;

// Device id that names the MIDI mapper (present only when a device offers one).
inline constexpr std::uint32_t MIDI_MAPPER = 0xFFFFFFFF;

// Open flags (CALLBACK_*): how the caller is told about input. Outputs accept only
// CALLBACK_NULL; inputs CALLBACK_NULL and CALLBACK_FUNCTION.

// Input callback messages: p1 is the packed message (MIM_DATA) or the MIDIHDR* (MIM_LONGDATA,
// MIM_LONGERROR); p2 the milliseconds since midiInStart.
inline constexpr std::uint32_t MIM_OPEN = 0x3C1;
inline constexpr std::uint32_t MIM_CLOSE = 0x3C2;
inline constexpr std::uint32_t MIM_DATA = 0x3C3;
inline constexpr std::uint32_t MIM_LONGDATA = 0x3C4;
inline constexpr std::uint32_t MIM_LONGERROR = 0x3C6;

using MIDIINPROC = void (*)(HMIDIIN handle, std::uint32_t msg, DWORD_PTR instance, DWORD_PTR p1,
                            DWORD_PTR p2);

// Device technologies and support bits of the capabilities.
inline constexpr std::uint16_t MOD_MIDIPORT = 1;
inline constexpr std::uint16_t MOD_SYNTH = 2;
inline constexpr std::uint16_t MOD_FMSYNTH = 4;
inline constexpr std::uint16_t MOD_MAPPER = 5;
inline constexpr std::uint16_t MOD_SWSYNTH = 7;
inline constexpr std::uint32_t MIDICAPS_CACHE = 0x0004;

// Patch caching requests and the 128-word patch and key arrays they take.
inline constexpr std::uint32_t MIDI_CACHE_ALL = 1;
inline constexpr std::uint32_t MIDI_CACHE_BESTFIT = 2;
inline constexpr std::uint32_t MIDI_CACHE_QUERY = 3;
inline constexpr std::uint32_t MIDI_UNCACHE = 4;

// Header flags.
inline constexpr std::uint32_t MHDR_DONE = 0x1;
inline constexpr std::uint32_t MHDR_PREPARED = 0x2;
inline constexpr std::uint32_t MHDR_INQUEUE = 0x4;

// A buffer of system-exclusive data. The caller owns the memory; between Prepare and Unprepare
// the device may use it, and dwFlags changes on the delivery thread (read it atomically or after
// the callback that returned the header).
struct MIDIHDR {
    char* lpData;
    std::uint32_t dwBufferLength;
    std::uint32_t dwBytesRecorded;
    DWORD_PTR dwUser;
    std::uint32_t dwFlags;
    MIDIHDR* lpNext;
    DWORD_PTR reserved;
    std::uint32_t dwOffset;
    DWORD_PTR dwReserved[8];
};

// Capabilities in their fixed wide form: 84 bytes for an output, 76 for an input.
#pragma pack(push, 2)
struct MIDIOUTCAPSW {
    std::uint16_t wMid;
    std::uint16_t wPid;
    std::uint32_t vDriverVersion;
    WCHAR szPname[32];
    std::uint16_t wTechnology;
    std::uint16_t wVoices;
    std::uint16_t wNotes;
    std::uint16_t wChannelMask;
    std::uint32_t dwSupport;
};
struct MIDIINCAPSW {
    std::uint16_t wMid;
    std::uint16_t wPid;
    std::uint32_t vDriverVersion;
    WCHAR szPname[32];
    std::uint32_t dwSupport;
};
#pragma pack(pop)
static_assert(sizeof(MIDIOUTCAPSW) == 84 && offsetof(MIDIOUTCAPSW, wTechnology) == 72 &&
              offsetof(MIDIOUTCAPSW, dwSupport) == 80);
static_assert(sizeof(MIDIINCAPSW) == 76 && offsetof(MIDIINCAPSW, dwSupport) == 72);

std::uint32_t midiOutGetNumDevs();
std::uint32_t midiInGetNumDevs();
// Copies at most `size` bytes of the capabilities. MMSYSERR_BADDEVICEID for an unknown id,
// MMSYSERR_INVALPARAM for a null pointer.
MMRESULT midiOutGetDevCapsW(std::uint32_t id, MIDIOUTCAPSW* caps, std::uint32_t size);
MMRESULT midiInGetDevCapsW(std::uint32_t id, MIDIINCAPSW* caps, std::uint32_t size);

// A device is open at most once at a time (MMSYSERR_ALLOCATED).
MMRESULT midiOutOpen(HMIDIOUT* handle, std::uint32_t id, DWORD_PTR callback, DWORD_PTR instance,
                     std::uint32_t flags);
// MIDIERR_STILLPLAYING while a long message is still queued.
MMRESULT midiOutClose(HMIDIOUT handle);
// Drops what is queued (headers come back done), then turns sustain and every note off on all
// sixteen channels.
MMRESULT midiOutReset(HMIDIOUT handle);
MMRESULT midiOutGetID(HMIDIOUT handle, std::uint32_t* id);
MMRESULT midiOutPrepareHeader(HMIDIOUT handle, MIDIHDR* header, std::uint32_t size);
MMRESULT midiOutUnprepareHeader(HMIDIOUT handle, MIDIHDR* header, std::uint32_t size);
// A packed message: status in the low byte, then up to two data bytes. A message without a
// valid leading status byte is refused (MMSYSERR_INVALPARAM). Sends never block: when the
// device's queue is full the message is dropped, counted and MIDIERR_NOTREADY returned.
MMRESULT midiOutShortMsg(HMIDIOUT handle, std::uint32_t message);
// Sends dwBufferLength bytes of a prepared header; MHDR_DONE is set once they were written.
MMRESULT midiOutLongMsg(HMIDIOUT handle, MIDIHDR* header, std::uint32_t size);
// patches/keys: 128 words. MMSYSERR_NOTSUPPORTED for a device without patch caching.
MMRESULT midiOutCachePatches(HMIDIOUT handle, std::uint32_t bank, std::uint16_t* patches,
                             std::uint32_t flags);
MMRESULT midiOutCacheDrumPatches(HMIDIOUT handle, std::uint32_t patch, std::uint16_t* keys,
                                 std::uint32_t flags);

// `callback` is a MIDIINPROC with CALLBACK_FUNCTION; CALLBACK_NULL receives nothing. The
// callback gets MIM_OPEN before midiInOpen returns and MIM_CLOSE from midiInClose.
MMRESULT midiInOpen(HMIDIIN* handle, std::uint32_t id, DWORD_PTR callback, DWORD_PTR instance,
                    std::uint32_t flags);
// MIDIERR_STILLPLAYING while buffers are queued (midiInReset returns them).
MMRESULT midiInClose(HMIDIIN handle);
MMRESULT midiInStart(HMIDIIN handle);
// Stops input; a buffer holding part of a sysex message comes back with those bytes as
// MIM_LONGERROR (the message is incomplete), empty ones stay queued.
MMRESULT midiInStop(HMIDIIN handle);
// Stops input and returns every queued buffer.
MMRESULT midiInReset(HMIDIIN handle);
MMRESULT midiInGetID(HMIDIIN handle, std::uint32_t* id);
MMRESULT midiInPrepareHeader(HMIDIIN handle, MIDIHDR* header, std::uint32_t size);
MMRESULT midiInUnprepareHeader(HMIDIIN handle, MIDIHDR* header, std::uint32_t size);
// Queues a prepared header for system-exclusive input; sysex longer than one buffer is split
// over the queued buffers, one MIM_LONGDATA each.
MMRESULT midiInAddBuffer(HMIDIIN handle, MIDIHDR* header, std::uint32_t size);
