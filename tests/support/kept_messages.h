// Test helper: a prompt for the application object that keeps the text of every message it is
// asked to show instead of showing a box, refuses folder browsing and answers No.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "interfaces/user_prompt.h"

namespace vexil_test {

class KeptMessages final : public IUserPrompt {
public:
    bool BrowseForFolder(const WCHAR*, std::u16string&) override { return false; }
    void ShowMessage(const WCHAR*, const WCHAR* text, std::uint32_t, std::int32_t) override {
        texts.emplace_back(text ? text : u"");
    }
    bool AskYesNo(const WCHAR*, const WCHAR*, std::uint32_t) override { return false; }
    void Beep() override {}
    std::vector<std::u16string> texts;
};

}  // namespace vexil_test
