// CBroadcastWave: the 858-byte broadcast-wave record a wave file carries in
// its "bext" chunk (description, originator, reference, origination date and
// time, time reference, coding history), kept in its file byte order. Texts
// are Windows-1252. The originator text and serial are process-wide, set
// once at start-up with SetBroadcastWaveOriginator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>

#include "platform/com/hresult.h"
#include "platform/system/text.h"

// Sets the process-wide originator text ("<product> <version>", at most 32
// bytes) and serial (at most 11 bytes). Called once at start-up.
void SetBroadcastWaveOriginator(const WCHAR* product, const WCHAR* version,
                                const WCHAR* serial);

// The local time StampDateTime writes; tests install their own (null
// restores the system's).
using BroadcastClock = std::function<std::tm()>;
void SetBroadcastWaveClock(BroadcastClock clock);

// The two country bytes of new originator references: the territory of the
// user's locale (first letter and a zero), or null for none (spaces stay).
// Tests pin it; by default it is read from the locale environment.
void SetBroadcastWaveCountry(const char* territory);

class CBroadcastWave {
public:
    static constexpr std::size_t kBytes = 858;
    static constexpr std::size_t kDescription = 0;
    static constexpr std::size_t kOriginator = 256;
    static constexpr std::size_t kOriginatorReference = 288;
    static constexpr std::size_t kOriginationDate = 320;
    static constexpr std::size_t kOriginationTime = 330;
    static constexpr std::size_t kTimeReference = 338;
    static constexpr std::size_t kCodingHistory = 602;

    CBroadcastWave();
    CBroadcastWave(const CBroadcastWave& other);
    CBroadcastWave& operator=(const CBroadcastWave& other);
    virtual ~CBroadcastWave();

    // Copies the first min(size, 858) bytes of a raw chunk body; the rest
    // stays. Null or a size below 1 changes nothing.
    void Assign(const void* raw, std::int64_t size);
    HRESULT SetDescription(const WCHAR* text);
    HRESULT SetOriginator(const WCHAR* text);
    HRESULT SetTimeReference(std::uint32_t low, std::uint32_t high);
    HRESULT SetCodingHistory(std::int32_t sampleRate, std::int32_t bitsPerSample,
                             std::int32_t channels);
    HRESULT StampDateTime();

    const unsigned char* Bytes() const { return record_; }

private:
    unsigned char record_[kBytes];
};
