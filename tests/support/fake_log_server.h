// A log server that keeps every line written to it, so that a test can see
// what a module's CDebugLog reported. Owned by the test (Release never
// deletes); the test's thread only.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/threads/debug_log.h"
#include "platform/com/task_mem.h"

namespace vexil_test {

class FakeLogServer final : public ILogServer {
public:
    struct Line {
        std::int32_t level;
        std::u16string text;
    };

    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    HRESULT Request(std::intptr_t) override { return S_OK; }
    // Channels are numbered from 1 in the order they are registered.
    HRESULT RegisterChannel(const WCHAR* name, std::int32_t* outChannel) override {
        registered.push_back(name ? name : u"");
        *outChannel = static_cast<std::int32_t>(registered.size());
        return S_OK;
    }
    HRESULT IsFiltered(std::int32_t, std::int32_t level) override { return level == unwantedLevel ? S_FALSE : S_OK; }
    HRESULT SetLevelMask(std::int32_t, std::int32_t) override { return S_OK; }
    HRESULT GetChannelName(std::int32_t, WCHAR** outName) override {
        const std::u16string name = u"Test";
        const std::size_t bytes = (name.size() + 1) * sizeof(WCHAR);
        *outName = static_cast<WCHAR*>(CoTaskMemAlloc(bytes));
        if (!*outName)
            return E_OUTOFMEMORY;
        std::memcpy(*outName, name.c_str(), bytes);
        return S_OK;
    }
    HRESULT StopErrorLogging() override { return S_OK; }
    HRESULT WriteLine(std::int32_t, std::int32_t level, const WCHAR* text) override {
        lines.push_back({level, text ? text : u""});
        return S_OK;
    }
    HRESULT Disconnect() override { return S_OK; }
    HRESULT GetCount(std::int32_t, std::int32_t* outCount) override {
        *outCount = 0;
        return S_OK;
    }

    std::vector<Line> lines;
    std::vector<std::u16string> registered;
    ULONG refs = 1;
    // A level whose messages the server does not want (0: it wants them all).
    std::int32_t unwantedLevel = 0;
};

}  // namespace vexil_test
