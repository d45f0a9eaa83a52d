// An update query that keeps what the command's update handler said: enabled, whether it
// answered at all, and the check mark. Test thread only.
#pragma once

#include "platform/ui/cmd_target.h"

namespace vexil_test {

class CmdUIProbe : public CCmdUI {
public:
    void Enable(BOOL on) override {
        enabled = on;
        answered = true;
    }
    void SetCheck(int check) override { checked = check; }
    BOOL enabled = FALSE;
    bool answered = false;
    int checked = -1;
};

}  // namespace vexil_test
