// An ASIO-shaped host layer: the driver list, loading one driver, and the driver calls of the
// ASIO standard, with its records, sample types and error codes, written for this program.
// Drivers: "JACK" when a JACK server answers (its physical ports are the channels, its period
// every buffer size, its rate the only rate; samples are Int32LSB24 and converted to JACK's
// floats at the edge; bufferSwitch runs in the JACK process callback), and the simulated
// drivers that tests add, which switch on the installed clock. One driver is loaded at a time.
// The calls come from the host's threads; bufferSwitch and asioMessage come from the driver's
// thread and must neither block nor allocate.
#pragma once

#include <cstdint>
#include <string>

using ASIOError = std::int32_t;
using ASIOBool = std::int32_t;
using ASIOSampleRate = double;
using ASIOSampleType = std::int32_t;

inline constexpr ASIOBool ASIOFalse = 0;
inline constexpr ASIOBool ASIOTrue = 1;

inline constexpr ASIOError ASE_OK = 0;
inline constexpr ASIOError ASE_SUCCESS = 0x3f4847a0;
inline constexpr ASIOError ASE_NotPresent = -1000;
inline constexpr ASIOError ASE_HWMalfunction = -999;
inline constexpr ASIOError ASE_InvalidParameter = -998;
inline constexpr ASIOError ASE_InvalidMode = -997;
inline constexpr ASIOError ASE_SPNotAdvancing = -996;
inline constexpr ASIOError ASE_NoClock = -995;
inline constexpr ASIOError ASE_NoMemory = -994;

inline constexpr ASIOSampleType ASIOSTInt16MSB = 0;
inline constexpr ASIOSampleType ASIOSTInt24MSB = 1;
inline constexpr ASIOSampleType ASIOSTInt32MSB = 2;
inline constexpr ASIOSampleType ASIOSTFloat32MSB = 3;
inline constexpr ASIOSampleType ASIOSTFloat64MSB = 4;
inline constexpr ASIOSampleType ASIOSTInt16LSB = 16;
inline constexpr ASIOSampleType ASIOSTInt24LSB = 17;
inline constexpr ASIOSampleType ASIOSTInt32LSB = 18;
inline constexpr ASIOSampleType ASIOSTFloat32LSB = 19;
inline constexpr ASIOSampleType ASIOSTFloat64LSB = 20;
inline constexpr ASIOSampleType ASIOSTInt32LSB16 = 24;
inline constexpr ASIOSampleType ASIOSTInt32LSB18 = 25;
inline constexpr ASIOSampleType ASIOSTInt32LSB20 = 26;
inline constexpr ASIOSampleType ASIOSTInt32LSB24 = 27;

// asioMessage selectors.
inline constexpr std::int32_t kAsioSelectorSupported = 1;
inline constexpr std::int32_t kAsioEngineVersion = 2;
inline constexpr std::int32_t kAsioResetRequest = 3;
inline constexpr std::int32_t kAsioBufferSizeChange = 4;
inline constexpr std::int32_t kAsioResyncRequest = 5;
inline constexpr std::int32_t kAsioLatenciesChanged = 6;
inline constexpr std::int32_t kAsioSupportsTimeInfo = 7;

// 64-bit counts split in two words, as the standard keeps them.
struct ASIOSamples {
    std::uint32_t hi;
    std::uint32_t lo;
};
using ASIOTimeStamp = ASIOSamples;

struct ASIODriverInfo {
    std::int32_t asioVersion;
    std::int32_t driverVersion;
    char name[32];
    char errorMessage[124];
    void* sysRef;
};

struct ASIOBufferInfo {
    ASIOBool isInput;
    std::int32_t channelNum;
    void* buffers[2];
};

struct ASIOChannelInfo {
    std::int32_t channel;
    ASIOBool isInput;
    ASIOBool isActive;
    std::int32_t channelGroup;
    ASIOSampleType type;
    char name[32];
};

struct ASIOTimeInfo {
    double speed;
    ASIOTimeStamp systemTime;
    ASIOSamples samplePosition;
    ASIOSampleRate sampleRate;
    std::uint32_t flags;
    char reserved[12];
};

struct ASIOTimeCode {
    double speed;
    ASIOSamples timeCodeSamples;
    std::uint32_t flags;
    char future[64];
};

struct ASIOTime {
    std::int32_t reserved[4];
    ASIOTimeInfo timeInfo;
    ASIOTimeCode timeCode;
};

struct ASIOCallbacks {
    void (*bufferSwitch)(std::int32_t doubleBufferIndex, ASIOBool directProcess);
    void (*sampleRateDidChange)(ASIOSampleRate rate);
    std::int32_t (*asioMessage)(std::int32_t selector, std::int32_t value, void* message,
                                double* opt);
    ASIOTime* (*bufferSwitchTimeInfo)(ASIOTime* params, std::int32_t doubleBufferIndex,
                                      ASIOBool directProcess);
};

// The driver list, built at first use and renewed by platform::audio::RefreshAsioDrivers.
int asioGetNumDev();
// 0 on success; -1 for an index out of range or a null buffer.
std::int32_t asioGetDriverName(int index, char* name, int maxLength);
// Unloads the current driver (ASIOExit) and loads the named one. False when there is none.
bool loadAsioDriver(const char* name);
void removeCurrentDriver();

// The calls on the loaded driver; ASE_NotPresent without one.
ASIOError ASIOInit(ASIODriverInfo* info);
// Stops, disposes the buffers and unloads the driver.
ASIOError ASIOExit();
ASIOError ASIOStart();
ASIOError ASIOStop();
ASIOError ASIOGetChannels(std::int32_t* numInputChannels, std::int32_t* numOutputChannels);
ASIOError ASIOGetLatencies(std::int32_t* inputLatency, std::int32_t* outputLatency);
ASIOError ASIOGetBufferSize(std::int32_t* minSize, std::int32_t* maxSize,
                            std::int32_t* preferredSize, std::int32_t* granularity);
ASIOError ASIOCanSampleRate(ASIOSampleRate rate);
ASIOError ASIOGetSampleRate(ASIOSampleRate* rate);
// Rate 0.0 asks for the external clock, which every driver here accepts.
ASIOError ASIOSetSampleRate(ASIOSampleRate rate);
ASIOError ASIOGetSamplePosition(ASIOSamples* position, ASIOTimeStamp* timeStamp);
ASIOError ASIOGetChannelInfo(ASIOChannelInfo* info);
ASIOError ASIOCreateBuffers(ASIOBufferInfo* bufferInfos, std::int32_t numChannels,
                            std::int32_t bufferSize, ASIOCallbacks* callbacks);
ASIOError ASIODisposeBuffers();
ASIOError ASIOControlPanel();
ASIOError ASIOOutputReady();

namespace platform::audio {

void RefreshAsioDrivers();

// A simulated driver: channels, buffer, rate and sample type; switches come on the installed
// clock once started. Its inputs hold what its outputs held one switch before.
struct SimulatedAsioOptions {
    std::string name;
    std::int32_t inputs = 2;
    std::int32_t outputs = 2;
    std::int32_t bufferFrames = 64;
    double rate = 48000.0;
    ASIOSampleType sampleType = ASIOSTInt32LSB;
    // The rate the driver takes besides its own; 0 for none. A request for any other rate
    // answers ASE_InvalidMode when this is negative, else ASE_NoClock.
    double otherRate = 0.0;
};
void AddSimulatedAsioDriver(SimulatedAsioOptions options);
void RemoveSimulatedAsioDrivers();
// What the loaded simulated driver of that name does next: at its next switch it asks for a
// reset or a resync (asioMessage); its next `count` switches come `lateMs` after their time.
void InjectAsioReset(const std::string& driver);
void InjectAsioResync(const std::string& driver);
void InjectAsioSlowSwitches(const std::string& driver, int count, std::uint32_t lateMs);
// The next start of that simulated driver asks for a reset while it starts (on the caller's
// thread, before ASIOStart returns).
void InjectAsioResetOnStart(const std::string& driver);
// How often that simulated driver was started since it was added.
int SimulatedAsioStarts(const std::string& driver);

// Cycles the JACK server reported late since the JACK driver was loaded.
std::uint64_t AsioXrunCount();

}  // namespace platform::audio
