// A project as the MIDI engine's renderers see it while it is the active one:
// a container whose time server (the real one) runs at one tempo, made active
// for the object's life. Tests and benchmarks; one at a time per process.
#pragma once

#include <cstdint>

#include "interfaces/time_map_project.h"
#include "model/seq/active_seq.h"
#include "model/seq/base_seq_cont.h"
#include "model/time/tempo_map.h"
#include "model/time/time_server.h"

namespace vexil_test {

class TimeServerHolder {
protected:
    CTimeServer* m_server = CTimeServer::Create();
};

class ActiveTimeProject final : private TimeServerHolder,
                                public CBaseSeqCont,
                                public ITimeMapProject {
public:
    // Beats per minute times 100.
    explicit ActiveTimeProject(std::int32_t tempo = 12000) : CBaseSeqCont(m_server) {
        CTempoEntry entry;
        entry.tempo = tempo;
        m_server->GetTempoMap()->Reset(nullptr, entry);
        SetActiveSeq(this);
    }
    ~ActiveTimeProject() {
        if (GetActiveSeq() == this)
            SetActiveSeq(nullptr);
        m_server->Release();
    }
    ActiveTimeProject(const ActiveTimeProject&) = delete;
    ActiveTimeProject& operator=(const ActiveTimeProject&) = delete;

    ITimeServer* GetTimeServer() override { return m_server; }
    void InvalidateTimes() override {}
    void NotifyAudioTempoChange(std::int32_t) override {}

    // Reference time (100 ns) of a tick.
    std::int64_t RefTimeOf(std::int32_t tick) {
        return static_cast<std::int64_t>(m_server->ToSeconds(std::int64_t{tick} * 65536, 0) * 1e7 +
                                         0.5);
    }
};

}  // namespace vexil_test
