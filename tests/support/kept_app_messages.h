// Test helper: the program object, keeping the messages it is asked to show (by string number
// and as texts) instead of showing them. It is the process's application object while it lives.
#pragma once

#include <string>
#include <vector>

#include "ui/framework/app/base_app.h"

namespace vexil_test {

class KeptAppMessages final : public CBaseApp {
public:
    KeptAppMessages() : CBaseApp(u"Vexil", u"4.0") {}
    void ShowMessageById(UINT id, UINT) override { messageIds.push_back(id); }
    void ShowMessage(LPCWSTR text, UINT) override { messages.emplace_back(text); }
    std::vector<UINT> messageIds;
    std::vector<std::u16string> messages;
};

}  // namespace vexil_test
