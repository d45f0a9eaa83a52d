// Dynamic data exchange between programs of one user, in the shape of the DDE management
// library: an instance with a callback, case-insensitive string handles, a name service and data
// handles. A registered service listens on a local socket of its own (one per user and service,
// in a private folder of the user, mode 0600; only peers of the same user are served); each
// connection is one conversation carrying the frames of dde_frame.h. The callback runs on the
// UI thread, through a hidden window, while the UI thread takes messages (its own loop, a modal
// loop); a thread of the instance accepts connections and reads frames. The client half that
// other programs and tests use is dde_client.h.
//
// What is offered: connect (with its confirmation and the disconnect), request, execute, poke
// and advise start reach the callback unless the instance's CBF_FAIL_* flags refuse them first.
// Advise loops deliver no data (DdePostAdvise is not offered). UI thread only, except where a
// call says otherwise.
#pragma once

#include <filesystem>
#include <string>

#include "platform/ui/win_types.h"

struct HSZ__;
struct HDDEDATA__;
struct HCONV__;
using HSZ = HSZ__*;
using HDDEDATA = HDDEDATA__*;
using HCONV = HCONV__*;
using BYTE = std::uint8_t;

using PFNCALLBACK = HDDEDATA (*)(UINT type, UINT format, HCONV conv, HSZ hsz1, HSZ hsz2, HDDEDATA data,
                                 ULONG_PTR data1, ULONG_PTR data2);

// Transaction types.
inline constexpr UINT XTYP_ADVSTART = 0x1030;
inline constexpr UINT XTYP_CONNECT = 0x1062;
inline constexpr UINT XTYP_REQUEST = 0x20B0;
inline constexpr UINT XTYP_EXECUTE = 0x4050;
inline constexpr UINT XTYP_POKE = 0x4090;
inline constexpr UINT XTYP_CONNECT_CONFIRM = 0x8072;
inline constexpr UINT XTYP_DISCONNECT = 0x80C2;

// The message-filter code of a modal loop run by the DDE layer while it waits (see
// CWinThread::ProcessMessageFilter). The socket-based layer here answers every transaction from
// the UI thread's own loops and runs no loop of its own, so nothing passes this code today.
inline constexpr int MSGF_DDEMGR = 0x8001;

// Instance flags of DdeInitializeW.
inline constexpr DWORD APPCLASS_STANDARD = 0;
inline constexpr DWORD CBF_FAIL_ADVISES = 0x00004000;
inline constexpr DWORD CBF_FAIL_EXECUTES = 0x00008000;
inline constexpr DWORD CBF_FAIL_POKES = 0x00010000;
inline constexpr DWORD CBF_FAIL_REQUESTS = 0x00020000;
inline constexpr DWORD CBF_FAIL_CONNECTIONS = 0x00002000;
inline constexpr DWORD CBF_SKIP_CONNECT_CONFIRMS = 0x00040000;
inline constexpr DWORD CBF_SKIP_DISCONNECTS = 0x00200000;

// Results of execute, poke and advise transactions.
inline constexpr UINT DDE_FACK = 0x8000;
inline constexpr UINT DDE_FBUSY = 0x4000;
inline constexpr UINT DDE_FNOTPROCESSED = 0;

inline constexpr int CP_WINANSI = 1004;
inline constexpr int CP_WINUNICODE = 1200;
inline constexpr UINT DNS_REGISTER = 0x0001;
inline constexpr UINT DNS_UNREGISTER = 0x0002;
inline constexpr UINT HDATA_APPOWNED = 0x0001;
inline constexpr UINT CF_TEXT = 1;

inline constexpr UINT DMLERR_NO_ERROR = 0;
inline constexpr UINT DMLERR_DLL_USAGE = 0x4004;
inline constexpr UINT DMLERR_INVALIDPARAMETER = 0x4006;
inline constexpr UINT DMLERR_SYS_ERROR = 0x400F;

// Instances. DdeInitializeW wants *instance 0 and a callback; it makes the instance's hidden
// window on the calling (UI) thread. DdeUninitialize closes every conversation and listener.
UINT DdeInitializeW(DWORD* instance, PFNCALLBACK callback, DWORD flags, DWORD reserved);
BOOL DdeUninitialize(DWORD instance);
UINT DdeGetLastError(DWORD instance);

// String handles: one handle per text within an instance, whatever its letter case (the first
// spelling is kept); each create adds a reference, each free drops one.
HSZ DdeCreateStringHandleW(DWORD instance, LPCWSTR text, int codePage);
BOOL DdeFreeStringHandle(DWORD instance, HSZ hsz);
// Copies the text (cut to cchMax - 1 units, terminated); with a null buffer only its length.
DWORD DdeQueryStringW(DWORD instance, HSZ hsz, LPWSTR buffer, DWORD cchMax, int codePage);
// 0 when both name the same text regardless of case, else -1 or 1 by that order; a null handle
// sorts first.
int DdeCmpStringHandles(HSZ a, HSZ b);

// DNS_REGISTER starts listening for hsz1's service (non-null on success); DNS_UNREGISTER stops
// hsz1's service, or every service of the instance when hsz1 is null.
HDDEDATA DdeNameService(DWORD instance, HSZ hsz1, HSZ hsz2, UINT command);

// Data handles. A handle the callback answers a request with is sent and freed by the instance,
// unless made with HDATA_APPOWNED. Any thread.
HDDEDATA DdeCreateDataHandle(DWORD instance, const BYTE* source, DWORD size, DWORD offset, HSZ item,
                             UINT format, UINT command);
BYTE* DdeAccessData(HDDEDATA data, DWORD* size);
BOOL DdeUnaccessData(HDDEDATA data);
BOOL DdeFreeDataHandle(HDDEDATA data);
DWORD DdeGetData(HDDEDATA data, BYTE* destination, DWORD maxSize, DWORD offset);

namespace platform::dde {

// Where a service of this user listens: a socket in the private folder "dde" of the
// configuration folder, or, when that path is too long for a socket address, in a private
// folder of the user in the temporary folder. Names compare without regard to case. Any thread.
std::filesystem::path serviceSocketPath(const std::u16string& service);

}  // namespace platform::dde
