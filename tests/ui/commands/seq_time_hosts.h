// A time-property host provider that hands out the project itself, for dialogs whose time
// fields format and parse with the project's maps.
#pragma once

#include "interfaces/time_property_host_provider.h"
#include "model/seq/seq.h"

namespace vexil_test {

class SeqTimeHosts final : public ITimePropertyHostProvider {
public:
    explicit SeqTimeHosts(CSeq* seq) : m_seq(seq) {}
    ITimePropertyHost* GetTimePropertyHost() override { return m_seq; }

private:
    CSeq* m_seq;
};

}  // namespace vexil_test
