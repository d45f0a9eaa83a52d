// The kernel-streaming layer: the process-wide lists of PCM audio filters for render and for
// capture, and the synchronous device-I/O request every property and state request goes
// through. The system calls go through IKsAccess, which is the platform's kernel-streaming
// access unless a test installs another. The lists are built and freed on the thread that
// starts and stops the engine; requests may come from any thread and share a pool of 16
// events (a request finding none free fails at once).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/engine/ks_registry.h"
#include "platform/audio/kernel_streaming.h"
#include "platform/com/hresult.h"

class CKsFilter;

class IKsAccess {
public:
    virtual ~IKsAccess() = default;
    // Whether the system offers kernel streaming at all (the audio library is there).
    virtual bool LibraryPresent() = 0;
    virtual std::vector<KsDeviceInterface> EnumerateInterfaces(const GUID& category) = 0;
    virtual std::uint32_t InterfaceAlias(const std::u16string& devicePath,
                                         const GUID& category) = 0;
    virtual KSHANDLE OpenFilter(const std::u16string& devicePath) = 0;
    virtual std::uint32_t CreatePin(KSHANDLE filter, const void* connect, KSHANDLE* pin) = 0;
    virtual bool CloseHandle(KSHANDLE handle) = 0;
    virtual bool DeviceIoControl(KSHANDLE handle, std::uint32_t code, void* in,
                                 std::uint32_t inSize, void* out, std::uint32_t outSize,
                                 std::uint32_t* returned, KSOVERLAPPED* overlapped) = 0;
    virtual std::uint32_t LastError() = 0;
};

// The access in use; SetKsAccess(nullptr) goes back to the platform's.
IKsAccess& KsAccess();
void SetKsAccess(IKsAccess* access);

using KsFilterList = std::vector<std::unique_ptr<CKsFilter>>;

// Filter kinds of the enumeration.
inline constexpr std::int32_t kKsFilterPlain = 0;
inline constexpr std::int32_t kKsFilterTopology = 1;
inline constexpr std::int32_t kKsFilterPcmAudio = 2;
inline constexpr std::int32_t kKsFilterSysAudioDevice = 5;
inline constexpr std::int32_t kKsFilterSysAudio = 6;

// Reads "KsLogLevel" and readies the event pool; true at once when already loaded.
bool LoadKernelStreamingLibraries();
bool KsIsLoaded();
// The diagnostic level "KsLogLevel" of the machine's debug key; 1 when it is not set.
std::uint32_t ReadKsLogLevel();
std::uint32_t KsLogLevel();
// Diagnostics: a text at `level` goes to the "AudioEngine" log when the level is at most
// KsLogLevel() (1 unless the machine's debug key says otherwise), and to the observer when
// one is set (tests). Any thread.
void KsLog(std::uint32_t level, const std::u16string& text);
using KsLogObserver = void (*)(std::uint32_t level, const std::u16string& text);
void SetKsLogObserver(KsLogObserver observer);
// Level of the viable-pin listing: quiet unless the debug key asks for more.
inline constexpr std::uint32_t kKsLogPins = 2;
// Lists each filter's four viable-pin lists (pin ids under the list titles) at kKsLogPins.
// Changes nothing.
void KsListViablePins(const KsFilterList& list);
// Frees both filter lists with their filters and the event pool; true.
bool KsUnload();
// Builds the lists on first use (render first; its failure is returned at once; an empty
// capture list is no failure) and hands them out (either out may be null). A list made once is never built again, even when it failed or
// came out empty: later calls answer S_OK with it.
HRESULT KsGetFilterLists(KsFilterList** render, KsFilterList** capture);
// Opened PCM audio filters in both the audio category and `category`: E_FAIL when none,
// E_OUTOFMEMORY when the enumeration failed.
HRESULT KsCreateFilterList(KsFilterList& list, const GUID& category);
// Appends the devices of categories[0] that are present in every further category (alias
// flags set and not removed), skipping "ATI " "Rage" PCM filters and devices that do not open
// or enumerate. False without categories or when the first is GUID_NULL.
bool KsEnumerateFilters(KsFilterList& list, std::int32_t kind, const GUID* categories,
                        std::int32_t count, bool enumeratePins, bool open);
// Loaded and the render list could be built with at least one filter: the test the audio
// layer's start-up makes before offering this driver model.
bool KsIsAvailable();

// One request, completed synchronously: a pending one is waited for on a pool event. A size
// query (IOCTL_KS_PROPERTY without output) answered "more data" or "insufficient buffer"
// succeeds with the size in `returned`. False for a null handle, no free pool event, or any
// other failure (`returned` then 0).
bool KsSyncDeviceIoControl(KSHANDLE handle, std::uint32_t code, void* in, std::uint32_t inSize,
                           void* out, std::uint32_t outSize, std::uint32_t* returned);
