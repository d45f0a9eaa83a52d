// Test fake of the application's services for the instrument definitions: a
// fixed list of port names, and a record of the texts and notifications.
#pragma once

#include <string>
#include <vector>

#include "interfaces/instr_mgr_host_app.h"

namespace vexil_test {

class FakeInstrMgrHostApp final : public IInstrMgrHostApp {
public:
    int GetPortCount() override { return static_cast<int>(ports.size()); }
    std::u16string GetPortName(int port) override {
        return port >= 0 && port < GetPortCount() ? ports[static_cast<std::size_t>(port)]
                                                  : std::u16string();
    }
    void SetStatusText(const char16_t* text) override {
        statusTexts.emplace_back(text != nullptr ? text : u"");
    }
    void ShowMessage(const std::u16string& text) override { messages.push_back(text); }
    void OnInstrumentsChanged() override { ++changes; }

    std::vector<std::u16string> ports;
    std::vector<std::u16string> statusTexts;
    std::vector<std::u16string> messages;
    int changes = 0;
};

}  // namespace vexil_test
