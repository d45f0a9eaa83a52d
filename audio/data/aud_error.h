// Audio error reporting. GetLastAudioError turns the engine-wide status word
// into a small error number for the user interface. CErrorUI (one per audio
// document) records one report with up to two insertion texts and shows it
// once; SetError may come from engine threads, Show runs on the
// user-interface thread. Real-time threads post reports with PostAudioReport
// instead, which neither locks nor allocates; the controlling thread drains
// them with DrainAudioReports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/com/hresult.h"
#include "platform/com/unknown.h"
#include "platform/system/text.h"

// Takes and clears LastAudioError: the raw status into `status` and its low
// 16 bits into `code` (each may be null); returns the error number.
std::int32_t GetLastAudioError(std::int32_t* code, HRESULT* status);
// The error number of a status, without touching LastAudioError.
std::int32_t AudioErrorNumber(HRESULT status);

struct IErrorUI : IUnknown {
    VEXIL_INTERFACE_ID(IErrorUI, "4BD7C94F-ABE0-4717-B725-FE65FBC82994");
    // Records the report's text with the insertions (null counts as empty);
    // E_INVALIDARG when the code has no text. A later report replaces it.
    virtual HRESULT SetError(HRESULT code, const WCHAR* first, const WCHAR* second) = 0;
    // Shows the record once and clears it; S_FALSE when nothing is recorded.
    virtual HRESULT Show() = 0;
    virtual BOOL HasError() = 0;
    // The recorded text and S_OK; empty and S_FALSE when nothing is recorded.
    virtual HRESULT GetText(std::u16string* text) = 0;
    virtual HRESULT Clear() = 0;

protected:
    ~IErrorUI() = default;
};

// A new report object with one reference; `owner` may be null.
HRESULT CreateErrorUI(IErrorUI** out, IUnknown* owner);

// The string number of a report code's message.
std::uint32_t AudioReportTextId(HRESULT code);

// Queues a report from any thread, real-time ones included. At most
// kAudioReportInsertChars characters of the insertion are kept. A full queue
// drops the report and counts it; returns false then.
inline constexpr std::size_t kAudioReportInsertChars = 63;
bool PostAudioReport(HRESULT code, HRESULT status, const WCHAR* insertion);
// On the controlling thread: takes the queued reports in posting order; each
// sets LastAudioError to its status and, when `ui` is given, is recorded in it
// and shown. Returns how many were taken.
std::size_t DrainAudioReports(IErrorUI* ui);
// Reports dropped because the queue was full, since the process started.
std::uint64_t DroppedAudioReports();
