// The program's own widget connections (the control-panel subsystem's factory), registered for
// the test's lifetime: for tests of controls of lower libraries that bind to groups of the real
// automation library. The test executable links the control-panel library for it.
#pragma once

#include "panels/automation/widget_connection.h"

namespace vexil_test {

class ProgramWidgetConnections {
public:
    ProgramWidgetConnections() { SetWidgetParamConnectionFactory(&m_factory); }
    ~ProgramWidgetConnections() { SetWidgetParamConnectionFactory(nullptr); }
    ProgramWidgetConnections(const ProgramWidgetConnections&) = delete;
    ProgramWidgetConnections& operator=(const ProgramWidgetConnections&) = delete;

private:
    CWidgetConnectionFactory m_factory;
};

}  // namespace vexil_test
