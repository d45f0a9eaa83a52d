// Makes sure the machine is on line before a web page is opened, dialling the
// default dial-up connection when needed, and hangs up a connection it made.
// The dial-up and Internet functions are bound at run time through a table;
// where they are missing (always on Linux) construction throws
// CNotSupportedException and the caller goes on without the object.
// User-interface thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "foundation/text/not_supported_exception.h"
#include "platform/system/win_scalars.h"

using HRASCONN = void*;

// One active dial-up connection as the remote-access functions report it.
struct RASCONNW {
    DWORD dwSize;
    HRASCONN hrasconn;
    WCHAR szEntryName[257];
    WCHAR szDeviceType[17];
    WCHAR szDeviceName[129];
};

// The state of one connection.
struct RASCONNSTATUSW {
    DWORD dwSize;
    DWORD rasconnstate;
    DWORD dwError;
    WCHAR szDeviceType[17];
    WCHAR szDeviceName[129];
};
static_assert(sizeof(RASCONNSTATUSW) == 304);

namespace foundation {

inline constexpr DWORD kErrorInvalidHandle = 6;
inline constexpr DWORD kErrorTimeout = 1460;
inline constexpr int kMaxRasConnections = 20;

// The entry points the connection check binds. A missing library or entry
// point is an empty member; `release` frees the libraries.
struct InetFunctions {
    bool internetLibrary = false;
    bool rasLibrary = false;
    std::function<DWORD(DWORD reserved)> attemptConnect;
    std::function<BOOL(DWORD* flags, DWORD reserved)> getConnectedState;
    std::function<DWORD(RASCONNW* entries, DWORD* bytes, DWORD* count)> enumConnections;
    std::function<DWORD(HRASCONN connection)> hangUp;
    std::function<DWORD(HRASCONN connection, RASCONNSTATUSW* status)> getConnectStatus;
    std::function<void()> release;
};

// What this system offers: no dial-up libraries.
InetFunctions SystemInetFunctions();

}  // namespace foundation

class CInetConnect {
public:
    // Binds the system's functions; throws CNotSupportedException when a
    // library or a required entry point is missing.
    CInetConnect();
    explicit CInetConnect(foundation::InetFunctions functions);
    // Frees the libraries; does not hang up.
    virtual ~CInetConnect();

    CInetConnect(const CInetConnect&) = delete;
    CInetConnect& operator=(const CInetConnect&) = delete;

    // Non-zero when the machine is on line; 0 without the state function.
    BOOL IsConnected();
    // 0 when on line (already or now), else the error of the attempt; 1 when
    // the entry points are missing. Remembers a connection that this call
    // brought up.
    DWORD Connect();
    // Hangs up the connection Connect brought up and waits until it has ended
    // (at most the hang-up time-out, then 1460). 0 when nothing was dialled;
    // 1 when the entry points are missing.
    DWORD HangUp();

    HRASCONN GetDialledConnection() const { return m_dialledConnection; }
    void SetHangUpTimeout(std::chrono::milliseconds timeout) { m_hangUpTimeout = timeout; }

private:
    // False when the list could not be read whole.
    bool enumerate(RASCONNW* entries, DWORD* count);

    foundation::InetFunctions m_fn;
    HRASCONN m_dialledConnection = nullptr;
    std::chrono::milliseconds m_hangUpTimeout{10000};
};
