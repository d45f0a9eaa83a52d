// IReferenceClock: the media kit's clock contract (time in 100-ns units,
// one-shot and periodic advises that set an event or release a semaphore).
// Implementations state their own threading.
#pragma once

#include <cstdint>

#include "platform/com/unknown.h"
#include "platform/media/media_sample.h"

struct IReferenceClock : IUnknown {
    VEXIL_INTERFACE_ID(IReferenceClock, "56A86897-0AD4-11CE-B03A-0020AF0BA770");
    virtual HRESULT GetTime(REFERENCE_TIME* time) = 0;
    // `event` and `semaphore` are handles of the platform's synchronisation
    // objects, as pointer-sized tokens.
    virtual HRESULT AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime,
                               std::uintptr_t event, std::uintptr_t* cookie) = 0;
    virtual HRESULT AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime,
                                   std::uintptr_t semaphore, std::uintptr_t* cookie) = 0;
    virtual HRESULT Unadvise(std::uintptr_t cookie) = 0;

protected:
    ~IReferenceClock() = default;
};

// Time formats of the media kit's seeking interfaces.
inline constexpr GUID TIME_FORMAT_MEDIA_TIME =
    platform::com::guidOf("7B785574-8C82-11CF-BC0C-00AA00AC74F6");
inline constexpr GUID TIME_FORMAT_SAMPLE =
    platform::com::guidOf("7B785572-8C82-11CF-BC0C-00AA00AC74F6");
