// Test helper: a plug-in inventory that records what it was given, in order,
// and answers with a chosen status. Tests only.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "interfaces/plugin_inventory.h"

namespace vexil_test {

class FakePlugInInventory : public IPlugInInventory {
public:
    HRESULT AddPlugIn(const GUID& classId, const WCHAR* name) override {
        added.emplace_back(classId, name);
        return answer;
    }
    std::int32_t GetPlugInCount() override { return 0; }
    HRESULT GetPlugIn(std::int32_t, GUID*, std::u16string*) override { return E_INVALIDARG; }
    std::vector<std::pair<GUID, std::u16string>> added;
    HRESULT answer = S_OK;
};

}  // namespace vexil_test
