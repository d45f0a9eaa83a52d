// Kernel-streaming access to PCM devices: the filters of the machine by category, opened by
// path, their pin, connection and audio properties through one device-I/O call, pins created
// in a format, and buffer requests submitted with an overlapped record whose event is set when
// the request completes. Filters are ALSA PCMs that allow mmap access (the properties come from
// their hw_params; a pin streams in MMAP_INTERLEAVED with one period as the allocator framing)
// and the simulated filters that tests add. Any thread; the event of a request is set on the
// pin's service thread, after the request's stream header was updated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/guid.h"
#include "platform/media/wave_format.h"

namespace platform {
class Event;
}

// Open filters and pins: 32-bit tokens, never pointers; 0 is no handle.
enum class KSHANDLE : std::uint32_t {};

// Categories.
inline constexpr GUID KSCATEGORY_AUDIO{0x6994AD04, 0x93EF, 0x11D0,
                                       {0xA3, 0xCC, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
inline constexpr GUID KSCATEGORY_RENDER{0x65E8773E, 0x8F56, 0x11D0,
                                        {0xA3, 0xB9, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
inline constexpr GUID KSCATEGORY_CAPTURE{0x65E8773D, 0x8F56, 0x11D0,
                                         {0xA3, 0xB9, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};

// Property sets and the properties served.
inline constexpr GUID KSPROPSETID_Pin{0x8C134960, 0x51AD, 0x11CF,
                                      {0x87, 0x8A, 0x94, 0xF8, 0x01, 0xC1, 0x00, 0x00}};
inline constexpr GUID KSPROPSETID_Connection{0x1D58C920, 0xAC9B, 0x11CF,
                                             {0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00}};
inline constexpr GUID KSPROPSETID_Audio{0x45FFAAA0, 0x6E1B, 0x11D0,
                                        {0xBC, 0xF2, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
inline constexpr std::uint32_t KSPROPERTY_PIN_CTYPES = 1;
inline constexpr std::uint32_t KSPROPERTY_PIN_DATAFLOW = 2;
inline constexpr std::uint32_t KSPROPERTY_PIN_DATARANGES = 3;
inline constexpr std::uint32_t KSPROPERTY_PIN_INTERFACES = 5;
inline constexpr std::uint32_t KSPROPERTY_PIN_MEDIUMS = 6;
inline constexpr std::uint32_t KSPROPERTY_PIN_COMMUNICATION = 7;
inline constexpr std::uint32_t KSPROPERTY_CONNECTION_STATE = 0;
inline constexpr std::uint32_t KSPROPERTY_CONNECTION_ALLOCATORFRAMING = 3;
inline constexpr std::uint32_t KSPROPERTY_AUDIO_POSITION = 5;

inline constexpr std::uint32_t KSPROPERTY_TYPE_GET = 0x1;
inline constexpr std::uint32_t KSPROPERTY_TYPE_SET = 0x2;
inline constexpr std::uint32_t KSPROPERTY_TYPE_BASICSUPPORT = 0x200;
inline constexpr std::uint32_t KSPROPERTY_TYPE_TOPOLOGY = 0x10000000;

// Topology and system-audio properties: drivers of that kind answer them; the ALSA filters
// do not (such requests fail with ERROR_NOT_FOUND).
inline constexpr GUID KSPROPSETID_Topology{0x720D4AC0, 0x7533, 0x11D0,
                                           {0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00}};
inline constexpr GUID KSPROPSETID_Sysaudio{0xCBE3FAA0, 0xCC75, 0x11D0,
                                           {0xB4, 0x65, 0x00, 0x00, 0x1A, 0x18, 0x18, 0xE6}};
inline constexpr std::uint32_t KSPROPERTY_TOPOLOGY_NODES = 1;
inline constexpr std::uint32_t KSPROPERTY_TOPOLOGY_CONNECTIONS = 2;
inline constexpr std::uint32_t KSPROPERTY_TOPOLOGY_NAME = 3;
inline constexpr std::uint32_t KSPROPERTY_SYSAUDIO_DEVICE_COUNT = 1;
inline constexpr std::uint32_t KSPROPERTY_SYSAUDIO_DEVICE_FRIENDLY_NAME = 2;
inline constexpr std::uint32_t KSPROPERTY_SYSAUDIO_DEVICE_INSTANCE = 3;
inline constexpr std::uint32_t KSPROPERTY_SYSAUDIO_DEVICE_INTERFACE_NAME = 4;

inline constexpr GUID KSINTERFACESETID_Standard{0x1A8766A0, 0x62CE, 0x11CF,
                                                {0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00}};
inline constexpr GUID KSMEDIUMSETID_Standard{0x4747B320, 0x62CE, 0x11CF,
                                             {0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00}};
inline constexpr GUID KSDATAFORMAT_TYPE_AUDIO{0x73647561, 0x0000, 0x0010,
                                              {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID KSDATAFORMAT_SUBTYPE_PCM{0x00000001, 0x0000, 0x0010,
                                               {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID KSDATAFORMAT_SPECIFIER_WAVEFORMATEX{
    0x05589F81, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};

inline constexpr std::uint32_t KSPIN_DATAFLOW_IN = 1;
inline constexpr std::uint32_t KSPIN_DATAFLOW_OUT = 2;
inline constexpr std::uint32_t KSPIN_COMMUNICATION_SINK = 1;

// Pin states.
inline constexpr std::uint32_t KSSTATE_STOP = 0;
inline constexpr std::uint32_t KSSTATE_ACQUIRE = 1;
inline constexpr std::uint32_t KSSTATE_PAUSE = 2;
inline constexpr std::uint32_t KSSTATE_RUN = 3;

// Device-I/O control codes.
inline constexpr std::uint32_t IOCTL_KS_PROPERTY = 0x2F0003;
inline constexpr std::uint32_t IOCTL_KS_WRITE_STREAM = 0x2F8013;
inline constexpr std::uint32_t IOCTL_KS_READ_STREAM = 0x2F4017;

// Errors left by a failing call (KsGetLastError).
inline constexpr std::uint32_t ERROR_INVALID_HANDLE = 6;
inline constexpr std::uint32_t ERROR_BAD_FORMAT = 11;
inline constexpr std::uint32_t ERROR_INVALID_PARAMETER = 87;
inline constexpr std::uint32_t ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr std::uint32_t ERROR_MORE_DATA = 234;
inline constexpr std::uint32_t ERROR_NOT_FOUND = 1168;
inline constexpr std::uint32_t ERROR_IO_PENDING = 997;
inline constexpr std::uint32_t ERROR_DEVICE_BUSY = 170;
inline constexpr std::uint32_t ERROR_SET_NOT_FOUND = 1170;

// Alias flags of a device interface in a category.
inline constexpr std::uint32_t SPINT_ACTIVE = 0x1;
inline constexpr std::uint32_t SPINT_REMOVED = 0x4;

// Requests and answers. Records whose layout the drivers define are fixed-width; the stream
// header holds a pointer and is documented with its offsets.
struct KSPROPERTY {
    GUID Set;
    std::uint32_t Id;
    std::uint32_t Flags;
};
struct KSP_PIN {
    KSPROPERTY Property;
    std::uint32_t PinId;
    std::uint32_t Reserved;
};
// A request to one topology node (`KSP_NODE` has the same layout and addresses a node of a
// filter property), to one channel of a node, and to one device of the system audio device.
struct KSNODEPROPERTY {
    KSPROPERTY Property;
    std::uint32_t NodeId;
    std::uint32_t Reserved;
};
using KSP_NODE = KSNODEPROPERTY;
struct KSNODEPROPERTY_AUDIO_CHANNEL {
    KSNODEPROPERTY NodeProperty;
    std::int32_t Channel;
    std::uint32_t Reserved;
};
struct KSP_SYSAUDIO_DEVICE {
    KSPROPERTY Property;
    std::uint32_t DeviceIndex;
    std::uint32_t Reserved;
};
struct KSTOPOLOGY_CONNECTION {
    std::uint32_t FromNode;
    std::uint32_t FromNodePin;
    std::uint32_t ToNode;
    std::uint32_t ToNodePin;
};
struct KSIDENTIFIER {
    GUID Set;
    std::uint32_t Id;
    std::uint32_t Flags;
};
struct KSMULTIPLE_ITEM {
    std::uint32_t Size;  // of the whole block, this header included
    std::uint32_t Count;
};
// Data ranges and formats are 8-byte aligned records: an audio range takes 88 bytes.
struct alignas(8) KSDATARANGE {
    std::uint32_t FormatSize;
    std::uint32_t Flags;
    std::uint32_t SampleSize;
    std::uint32_t Reserved;
    GUID MajorFormat;
    GUID SubFormat;
    GUID Specifier;
};
struct KSDATARANGE_AUDIO {
    KSDATARANGE DataRange;
    std::uint32_t MaximumChannels;
    std::uint32_t MinimumBitsPerSample;
    std::uint32_t MaximumBitsPerSample;
    std::uint32_t MinimumSampleFrequency;
    std::uint32_t MaximumSampleFrequency;
};
struct KSPRIORITY {
    std::uint32_t PriorityClass;
    std::uint32_t PrioritySubClass;
};
struct KSPIN_CONNECT {
    KSIDENTIFIER Interface;
    KSIDENTIFIER Medium;
    std::uint32_t PinId;
    std::uint32_t PinToHandle;  // a pin token; 0 for none
    KSPRIORITY Priority;
};
struct alignas(8) KSDATAFORMAT {
    std::uint32_t FormatSize;
    std::uint32_t Flags;
    std::uint32_t SampleSize;
    std::uint32_t Reserved;
    GUID MajorFormat;
    GUID SubFormat;
    GUID Specifier;
};
struct KSALLOCATOR_FRAMING {
    std::uint32_t OptionsFlags;
    std::uint32_t PoolType;
    std::uint32_t Frames;
    std::uint32_t FrameSize;  // one period of the connected format, in bytes
    std::uint32_t FileAlignment;
    std::uint32_t Reserved;
};
struct KSAUDIO_POSITION {
    std::uint64_t PlayOffset;   // bytes played since the pin was created
    std::uint64_t WriteOffset;  // bytes handed to the pin
};
static_assert(sizeof(KSPROPERTY) == 24 && sizeof(KSP_PIN) == 32 && sizeof(KSIDENTIFIER) == 24);
static_assert(sizeof(KSNODEPROPERTY) == 32 && sizeof(KSNODEPROPERTY_AUDIO_CHANNEL) == 40 &&
              sizeof(KSP_SYSAUDIO_DEVICE) == 32 && sizeof(KSTOPOLOGY_CONNECTION) == 16);
static_assert(sizeof(KSDATARANGE) == 64 && sizeof(KSDATARANGE_AUDIO) == 88);
static_assert(sizeof(KSPIN_CONNECT) == 64 && sizeof(KSDATAFORMAT) == 64);
static_assert(sizeof(KSALLOCATOR_FRAMING) == 24 && sizeof(KSAUDIO_POSITION) == 16);

struct KSSTREAM_HEADER {
    std::uint32_t Size;
    std::uint32_t TypeSpecificFlags;
    std::int64_t PresentationTime;
    std::uint32_t Numerator;
    std::uint32_t Denominator;
    std::int64_t Duration;
    std::uint32_t FrameExtent;  // the buffer's bytes
    std::uint32_t DataUsed;     // bytes to play, or bytes recorded once a read completed
    void* Data;
    std::uint32_t OptionsFlags;
};
static_assert(offsetof(KSSTREAM_HEADER, FrameExtent) == 32 &&
              offsetof(KSSTREAM_HEADER, Data) == 40);

// The overlapped record of a request: its event (reset at submission, set at completion) and
// the bytes it moved.
struct KSOVERLAPPED {
    platform::Event* hEvent;
    std::uint32_t BytesTransferred;
};

// A device interface in a category, with the texts the device-setup layer keeps of it.
struct KsDeviceInterface {
    std::u16string devicePath;
    std::u16string friendlyName;
    std::u16string clsid;
    std::u16string service;
    std::u16string driverFile;
    std::u16string description;
    std::u16string hardwareId;
    std::uint32_t instance = 0;
};

// The devices of a category, in a fixed order.
std::vector<KsDeviceInterface> KsEnumerateDeviceInterfaces(const GUID& category);
// The flags of the device's alias in another category; 0 when it has none.
std::uint32_t KsGetInterfaceAlias(const std::u16string& devicePath, const GUID& category);

// Opens a filter by its device path; null with KsGetLastError ERROR_NOT_FOUND.
KSHANDLE KsOpenFilter(const std::u16string& devicePath);
// Creates a pin of an open filter: `connect` is a KSPIN_CONNECT followed by a KSDATAFORMAT and
// the WAVEFORMATEX (or WAVEFORMATEXTENSIBLE) it announces. 0, else ERROR_BAD_FORMAT for a
// format no data range of the pin takes, ERROR_DEVICE_BUSY when the pin is in use.
std::uint32_t KsCreatePin(KSHANDLE filter, const void* connect, std::uint32_t access,
                          KSHANDLE* pin);
// Closes a pin (stopping it: its requests complete) or a filter (with its pins).
bool KsCloseHandle(KSHANDLE handle);

// One request. IOCTL_KS_PROPERTY completes at once: a KSPROPERTY (or KSP_PIN) in, the value
// out; an output size of 0 asks for the size needed (false, ERROR_MORE_DATA, `returned` set).
// IOCTL_KS_WRITE_STREAM and IOCTL_KS_READ_STREAM take the KSSTREAM_HEADER as output and an
// overlapped record: they answer false with ERROR_IO_PENDING, and the event is set once the
// pin played or recorded the buffer. False with KsGetLastError for every failure.
bool KsDeviceIoControl(KSHANDLE handle, std::uint32_t code, void* in, std::uint32_t inSize,
                       void* out, std::uint32_t outSize, std::uint32_t* returned,
                       KSOVERLAPPED* overlapped);
std::uint32_t KsGetLastError();

namespace platform::audio {

// A simulated PCM filter with one render pin (and a capture pin when asked), streaming on the
// installed clock like the simulated wave devices.
struct SimulatedKsOptions {
    std::u16string name;
    std::uint32_t maxChannels = 2;
    std::uint32_t minBits = 16;
    std::uint32_t maxBits = 32;
    std::uint32_t minRate = 8000;
    std::uint32_t maxRate = 192000;
    std::uint32_t framingFrames = 0;  // the period; 0 means 10 ms of the format
    bool capture = false;
    bool renderAliasRemoved = false;  // its render alias is marked removed
};
void AddSimulatedKsFilter(SimulatedKsOptions options);
void RemoveSimulatedKsFilters();
// ALSA PCMs offered as filters although no sound card is behind them (ALSA's "null", a
// plug-in of the machine's configuration); an empty list offers card PCMs only.
void SetConfiguredKsPcms(std::vector<std::string> keys);

}  // namespace platform::audio
