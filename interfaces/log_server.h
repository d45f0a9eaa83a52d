// The log server as a log client calls it: the diagnostic log of the foundation writes through
// it, and so do the lower libraries that are handed one (the media helpers' trace log).
#pragma once

#include <cstdint>

#include "platform/com/unknown.h"

// The log server as the client calls it (the operations the client uses, in
// their order in the server's interface).
struct ILogServer : IUnknown {
    // A one-argument request, forwarded by CDebugLog::CallServer.
    virtual HRESULT Request(std::intptr_t argument) = 0;
    virtual HRESULT RegisterChannel(const WCHAR* name, std::int32_t* outChannel) = 0;
    // S_OK (0) when messages of that channel and level are wanted.
    virtual HRESULT IsFiltered(std::int32_t channel, std::int32_t level) = 0;
    virtual HRESULT SetLevelMask(std::int32_t channel, std::int32_t mask) = 0;
    // *outName comes from CoTaskMemAlloc; the caller frees it.
    virtual HRESULT GetChannelName(std::int32_t channel, WCHAR** outName) = 0;
    virtual HRESULT StopErrorLogging() = 0;
    virtual HRESULT WriteLine(std::int32_t channel, std::int32_t level, const WCHAR* text) = 0;
    virtual HRESULT Disconnect() = 0;
    // kind 1: the number of assertions logged so far.
    virtual HRESULT GetCount(std::int32_t kind, std::int32_t* outCount) = 0;

protected:
    ~ILogServer() = default;
};
