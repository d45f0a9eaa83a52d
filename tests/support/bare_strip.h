// Test helper: a track-view strip without a window or a project, holding a name control. It
// keeps the strips' and controls' shared resources alive while it lives and reads and writes
// the strip-state record like any strip kind. Test thread only.
#pragma once

#include "ui/views/track/tv_name_controls.h"
#include "ui/views/track/tv_strip_base.h"

namespace vexil_test {

class BareStrip final : public CTVStripBase {
public:
    BareStrip() : CTVStripBase(1, nullptr, nullptr) {
        name = new CTVNameControl(this, this);
        AddControl(name, TRUE, FALSE);
    }
    void GetContainerGuid(GUID* out) override { *out = GUID_NULL; }
    void LoadWidgetOrder() override {}
    CTVNameControl* GetNameControl() override { return name; }
    CTVNameControl* name;
};

}  // namespace vexil_test
