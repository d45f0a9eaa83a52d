// Status codes of the component model: the HRESULT type, its success test and
// the standard codes with their usual numeric values. Constants only; any thread.
#pragma once

#include <cstdint>

using HRESULT = std::int32_t;

constexpr bool SUCCEEDED(HRESULT hr) {
    return hr >= 0;
}
constexpr bool FAILED(HRESULT hr) {
    return hr < 0;
}

constexpr std::uint32_t SEVERITY_SUCCESS = 0;
constexpr std::uint32_t SEVERITY_ERROR = 1;
constexpr std::uint32_t FACILITY_NULL = 0;
constexpr std::uint32_t FACILITY_RPC = 1;
constexpr std::uint32_t FACILITY_STORAGE = 3;
constexpr std::uint32_t FACILITY_ITF = 4;
constexpr std::uint32_t FACILITY_WIN32 = 7;

constexpr HRESULT MAKE_HRESULT(std::uint32_t severity, std::uint32_t facility, std::uint32_t code) {
    return static_cast<HRESULT>((severity << 31) | ((facility & 0x1FFFu) << 16) | (code & 0xFFFFu));
}
constexpr std::uint32_t HRESULT_CODE(HRESULT hr) {
    return static_cast<std::uint32_t>(hr) & 0xFFFFu;
}
constexpr std::uint32_t HRESULT_FACILITY(HRESULT hr) {
    return (static_cast<std::uint32_t>(hr) >> 16) & 0x1FFFu;
}
constexpr std::uint32_t HRESULT_SEVERITY(HRESULT hr) {
    return static_cast<std::uint32_t>(hr) >> 31;
}

// A system error number (Windows numbering) as a failure of the Win32 facility;
// zero stays zero (success), values that are already HRESULTs pass unchanged.
constexpr HRESULT HRESULT_FROM_WIN32(std::uint32_t error) {
    return static_cast<HRESULT>(error) <= 0 ? static_cast<HRESULT>(error)
                                            : MAKE_HRESULT(SEVERITY_ERROR, FACILITY_WIN32, error);
}

namespace platform::com::detail {
constexpr HRESULT hr(std::uint32_t v) {
    return static_cast<HRESULT>(v);
}
}  // namespace platform::com::detail

// Generic results.
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = platform::com::detail::hr(0x80004001);
constexpr HRESULT E_NOINTERFACE = platform::com::detail::hr(0x80004002);
constexpr HRESULT E_POINTER = platform::com::detail::hr(0x80004003);
constexpr HRESULT E_ABORT = platform::com::detail::hr(0x80004004);
constexpr HRESULT E_FAIL = platform::com::detail::hr(0x80004005);
constexpr HRESULT E_PENDING = platform::com::detail::hr(0x8000000A);
constexpr HRESULT E_UNEXPECTED = platform::com::detail::hr(0x8000FFFF);
constexpr HRESULT E_ACCESSDENIED = platform::com::detail::hr(0x80070005);
constexpr HRESULT E_HANDLE = platform::com::detail::hr(0x80070006);
constexpr HRESULT E_OUTOFMEMORY = platform::com::detail::hr(0x8007000E);
constexpr HRESULT E_INVALIDARG = platform::com::detail::hr(0x80070057);

// Structured storage and streams.
constexpr HRESULT STG_E_INVALIDFUNCTION = platform::com::detail::hr(0x80030001);
constexpr HRESULT STG_E_FILENOTFOUND = platform::com::detail::hr(0x80030002);
constexpr HRESULT STG_E_PATHNOTFOUND = platform::com::detail::hr(0x80030003);
constexpr HRESULT STG_E_TOOMANYOPENFILES = platform::com::detail::hr(0x80030004);
constexpr HRESULT STG_E_ACCESSDENIED = platform::com::detail::hr(0x80030005);
constexpr HRESULT STG_E_INVALIDHANDLE = platform::com::detail::hr(0x80030006);
constexpr HRESULT STG_E_INSUFFICIENTMEMORY = platform::com::detail::hr(0x80030008);
constexpr HRESULT STG_E_INVALIDPOINTER = platform::com::detail::hr(0x80030009);
constexpr HRESULT STG_E_NOMOREFILES = platform::com::detail::hr(0x80030012);
constexpr HRESULT STG_E_DISKISWRITEPROTECTED = platform::com::detail::hr(0x80030013);
constexpr HRESULT STG_E_SEEKERROR = platform::com::detail::hr(0x80030019);
constexpr HRESULT STG_E_WRITEFAULT = platform::com::detail::hr(0x8003001D);
constexpr HRESULT STG_E_READFAULT = platform::com::detail::hr(0x8003001E);
constexpr HRESULT STG_E_SHAREVIOLATION = platform::com::detail::hr(0x80030020);
constexpr HRESULT STG_E_LOCKVIOLATION = platform::com::detail::hr(0x80030021);
constexpr HRESULT STG_E_FILEALREADYEXISTS = platform::com::detail::hr(0x80030050);
constexpr HRESULT STG_E_INVALIDPARAMETER = platform::com::detail::hr(0x80030057);
constexpr HRESULT STG_E_MEDIUMFULL = platform::com::detail::hr(0x80030070);
constexpr HRESULT STG_E_INVALIDHEADER = platform::com::detail::hr(0x800300FB);
constexpr HRESULT STG_E_INVALIDNAME = platform::com::detail::hr(0x800300FC);
constexpr HRESULT STG_E_UNKNOWN = platform::com::detail::hr(0x800300FD);
constexpr HRESULT STG_E_UNIMPLEMENTEDFUNCTION = platform::com::detail::hr(0x800300FE);
constexpr HRESULT STG_E_INVALIDFLAG = platform::com::detail::hr(0x800300FF);
constexpr HRESULT STG_E_REVERTED = platform::com::detail::hr(0x80030102);
constexpr HRESULT STG_E_CANTSAVE = platform::com::detail::hr(0x80030103);
constexpr HRESULT STG_E_DOCFILECORRUPT = platform::com::detail::hr(0x80030109);

// Class objects, class registration and the runtime.
constexpr HRESULT CLASS_E_NOAGGREGATION = platform::com::detail::hr(0x80040110);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = platform::com::detail::hr(0x80040111);
constexpr HRESULT REGDB_E_READREGDB = platform::com::detail::hr(0x80040150);
constexpr HRESULT REGDB_E_WRITEREGDB = platform::com::detail::hr(0x80040151);
constexpr HRESULT REGDB_E_KEYMISSING = platform::com::detail::hr(0x80040152);
constexpr HRESULT REGDB_E_INVALIDVALUE = platform::com::detail::hr(0x80040153);
constexpr HRESULT REGDB_E_CLASSNOTREG = platform::com::detail::hr(0x80040154);
constexpr HRESULT REGDB_E_IIDNOTREG = platform::com::detail::hr(0x80040155);
constexpr HRESULT CO_E_NOTINITIALIZED = platform::com::detail::hr(0x800401F0);
constexpr HRESULT CO_E_CLASSSTRING = platform::com::detail::hr(0x800401F3);
constexpr HRESULT CO_E_DLLNOTFOUND = platform::com::detail::hr(0x800401F8);
constexpr HRESULT CO_E_ERRORINDLL = platform::com::detail::hr(0x800401F9);
constexpr HRESULT CO_E_OBJISREG = platform::com::detail::hr(0x800401FB);
constexpr HRESULT RPC_E_CHANGED_MODE = platform::com::detail::hr(0x80010106);

// Connection points.
constexpr HRESULT CONNECT_E_NOCONNECTION = platform::com::detail::hr(0x80040200);
constexpr HRESULT CONNECT_E_ADVISELIMIT = platform::com::detail::hr(0x80040201);
constexpr HRESULT CONNECT_E_CANNOTCONNECT = platform::com::detail::hr(0x80040202);
constexpr HRESULT CONNECT_E_OVERRIDDEN = platform::com::detail::hr(0x80040203);

// Automation (variant conversion).
constexpr HRESULT DISP_E_BADVARTYPE = platform::com::detail::hr(0x80020008);
constexpr HRESULT DISP_E_TYPEMISMATCH = platform::com::detail::hr(0x80020005);
constexpr HRESULT DISP_E_OVERFLOW = platform::com::detail::hr(0x8002000A);
