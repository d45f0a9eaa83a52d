// Test double of the shell's keyboard set-up as the owner-drawn menus see it: three
// accelerator tables and a key-bindings store, both set by the test.
#pragma once

#include <map>
#include <vector>

#include "ui/framework/menus/menu_key_source.h"

namespace vexil_test {

class FakeMenuKeySource : public IMenuKeySource {
public:
    HACCEL tables[3] = {nullptr, nullptr, nullptr};
    std::map<UINT, std::vector<ACCEL>> bound;
    int tableQueries = 0;

    ~FakeMenuKeySource() override {
        for (HACCEL t : tables)
            if (t) DestroyAcceleratorTable(t);
    }
    void SetTable(int index, const std::vector<ACCEL>& entries) {
        if (tables[index]) DestroyAcceleratorTable(tables[index]);
        tables[index] = CreateAcceleratorTableW(entries.data(), static_cast<int>(entries.size()));
    }
    void GetAcceleratorTables(HACCEL out[3]) override {
        ++tableQueries;
        for (int i = 0; i < 3; ++i) out[i] = tables[i];
    }
    std::vector<ACCEL> GetBoundKeys(UINT command) override {
        auto it = bound.find(command);
        return it == bound.end() ? std::vector<ACCEL>{} : it->second;
    }
};

}  // namespace vexil_test
