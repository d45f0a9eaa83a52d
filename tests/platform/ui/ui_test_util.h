// Shared helpers of the window tests: a window class whose procedure records every message and
// lets a test answer chosen messages per window, and a drain of the queue.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "tests/support/ui_app_fixture.h"

namespace vexil_test {

struct Recorded {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// A per-window answer: returns true with *result set when it handled the message.
using Answer = std::function<bool(UINT, WPARAM, LPARAM, LRESULT*)>;

inline std::vector<Recorded>& recorded() {
    static std::vector<Recorded> log;
    return log;
}

inline std::map<HWND, Answer>& answers() {
    static std::map<HWND, Answer> map;
    return map;
}

inline LRESULT recordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    recorded().push_back(Recorded{hwnd, message, wParam, lParam});
    auto it = answers().find(hwnd);
    if (it != answers().end()) {
        Answer answer = it->second;
        LRESULT result = 0;
        if (answer(message, wParam, lParam, &result)) return result;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// A class with the recording procedure and this class style (registered once per style).
inline LPCWSTR recordingClass(UINT style = 0, HBRUSH background = nullptr) {
    static std::map<std::pair<UINT, HBRUSH>, std::u16string>* names = new std::map<std::pair<UINT, HBRUSH>, std::u16string>;
    auto& name = (*names)[{style, background}];
    if (name.empty()) {
        const std::string ascii = "Recording" + std::to_string(style) + "_" +
                                  std::to_string(reinterpret_cast<std::uintptr_t>(background));
        name.assign(ascii.begin(), ascii.end());
        WNDCLASSW wc{};
        wc.style = style;
        wc.lpfnWndProc = &recordingProc;
        wc.hbrBackground = background;
        wc.lpszClassName = name.c_str();
        RegisterClassW(&wc);
    }
    return name.c_str();
}

inline HWND makeWindow(DWORD style, RECT r, HWND parent = nullptr, int id = 0, UINT classStyle = 0,
                       DWORD exStyle = 0, HBRUSH background = nullptr) {
    return CreateWindowExW(exStyle, recordingClass(classStyle, background), u"test", style, r.left, r.top,
                           r.right - r.left, r.bottom - r.top, parent,
                           reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(id)), nullptr, nullptr);
}

// The messages a window received, in order, limited to the numbers in `only` when given.
inline std::vector<UINT> messagesOf(HWND hwnd, std::vector<UINT> only = {}) {
    std::vector<UINT> out;
    for (const Recorded& r : recorded()) {
        if (r.hwnd != hwnd) continue;
        if (!only.empty() && std::find(only.begin(), only.end(), r.message) == only.end()) continue;
        out.push_back(r.message);
    }
    return out;
}

// Takes and dispatches everything queued, paint and due timers included.
inline int pumpAll() {
    int n = 0;
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (m.message == WM_QUIT) break;
        TranslateMessage(&m);
        DispatchMessageW(&m);
        ++n;
    }
    return n;
}

class WindowTest : public UiAppTest {
protected:
    void SetUp() override {
        recorded().clear();
        answers().clear();
    }
    void TearDown() override {
        UiAppTest::TearDown();
        recorded().clear();
        answers().clear();
    }
};

}  // namespace vexil_test
