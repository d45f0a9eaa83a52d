// The trace log service: a component created in-process by class identifier that appends the
// texts of enabled categories to one file, in the order they are written, one byte per
// character. A category is a named channel with a mask of levels; a text of level L is written
// when the category's mask has a bit in common with L. The default category (no name) starts
// with mask 15; a named category starts with the default category's mask at the time it is
// first registered, and registering a name again answers the same id. Sessions nest; the file
// is flushed when the outermost session ends and closed when the object goes. Any thread: the
// object has one lock.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "platform/com/unknown.h"

inline constexpr CLSID CLSID_TraceLog = platform::com::guidOf("94862986-87FD-427B-9044-35189BBAB078");

struct ITraceLog : IUnknown {
    VEXIL_INTERFACE_ID(ITraceLog, "35A0DBB9-1E74-453D-8DC1-130AF6B3C98A");
    // Flag of OpenFile: an existing file is replaced (without it, texts are appended).
    static constexpr DWORD kReplace = 8;
    // The file the texts go to (a file already open is closed first). E_POINTER for null, E_FAIL
    // when it cannot be opened.
    virtual HRESULT OpenFile(LPCWSTR fileName, DWORD flags) = 0;
    // The id of a named category, null for the default one (id 0). E_POINTER for a null out.
    virtual HRESULT RegisterCategory(LPCWSTR name, DWORD* id) = 0;
    // S_OK when texts of that category and level are written, S_FALSE when not, E_INVALIDARG for
    // an id that was never registered.
    virtual HRESULT IsEnabled(DWORD id, DWORD level) = 0;
    virtual HRESULT SetCategoryMask(DWORD id, DWORD mask) = 0;
    virtual HRESULT BeginSession() = 0;
    // E_UNEXPECTED without an open session.
    virtual HRESULT EndSession() = 0;
    // Appends the text when enabled (S_FALSE when not). E_UNEXPECTED without a file, E_FAIL when
    // the write fails.
    virtual HRESULT WriteText(DWORD id, DWORD level, LPCWSTR text) = 0;

protected:
    ~ITraceLog() = default;
};

namespace platform::com {

class CTraceLog final : public ComObject<CTraceLog, ITraceLog> {
public:
    static constexpr DWORD kDefaultMask = 15;

    ~CTraceLog();

    HRESULT OpenFile(LPCWSTR fileName, DWORD flags) override;
    HRESULT RegisterCategory(LPCWSTR name, DWORD* id) override;
    HRESULT IsEnabled(DWORD id, DWORD level) override;
    HRESULT SetCategoryMask(DWORD id, DWORD mask) override;
    HRESULT BeginSession() override;
    HRESULT EndSession() override;
    HRESULT WriteText(DWORD id, DWORD level, LPCWSTR text) override;

private:
    bool enabledLocked(DWORD id, DWORD level) const;

    std::mutex m_lock;
    std::FILE* m_file = nullptr;
    std::map<std::u16string, DWORD> m_ids;  // named categories
    std::map<DWORD, DWORD> m_masks{{0, kDefaultMask}};
    int m_sessions = 0;
};

// Registers the service's class with the program's class registry (once; later calls answer
// the first call's result).
HRESULT RegisterTraceLogClass();

}  // namespace platform::com
