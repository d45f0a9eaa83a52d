// Test doubles of the containers above a stream: a project (the streams'
// grand-parent, with its own time server) and a track that keeps a plain
// stream list behind IStreamTrack and counts what the streams ask of it.
// Used on the test's thread only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "interfaces/stream_track.h"
#include "model/seq/base_seq_cont.h"
#include "model/seq/seq_cont_busy_guard.h"
#include "tests/support/fake_time_server.h"

namespace vexil_test {

// The time server lives in a base of its own so that it is built before the
// container's times bind to it and outlives them.
struct FakeProjectServer {
    FakeTimeServer server;
};

class FakeProject final : public FakeProjectServer, public CBaseSeqCont {
public:
    FakeProject() : CBaseSeqCont(&server) {}
    ~FakeProject() = default;
};

class FakeStreamTrack final : public CBaseSeqCont, public IStreamTrack {
public:
    explicit FakeStreamTrack(FakeProject* project, ISeqAudBridge* bridge = nullptr)
        : CBaseSeqCont(&project->server), m_project(project), m_bridge(bridge) {
        SetParent(project);
    }
    ~FakeStreamTrack() = default;

    CBaseSeqCont* GetTrackContainer() override { return this; }
    ITimeConvert* GetProjectConverter() override { return &m_project->server; }
    CSeqContSpinWords* GetBusyWords() override { return &busy; }
    ISeqAudBridge* GetSeqAudBridge() override { return m_bridge; }
    std::uint32_t GetStateWord(int number) override {
        return number >= 1 && number <= 3 ? m_stateWords[number - 1] : 0;
    }
    void SetStateWord(int number, std::uint32_t value) { m_stateWords[number - 1] = value; }

    int AddStream(std::int32_t index, CStream* stream) override {
        if (refuseAdds)
            return 0;
        if (index < 0 || index > static_cast<std::int32_t>(streams.size()))
            streams.push_back(stream);
        else
            streams.insert(streams.begin() + index, stream);
        return 1;
    }
    void RemoveStream(CStream* stream) override {
        auto it = std::find(streams.begin(), streams.end(), stream);
        if (it != streams.end())
            streams.erase(it);
    }
    void RemoveStreamAt(std::int32_t index) override {
        if (index >= 0 && index < static_cast<std::int32_t>(streams.size()))
            streams.erase(streams.begin() + index);
    }
    std::int32_t GetStreamCount() override { return static_cast<std::int32_t>(streams.size()); }
    CStream* GetStreamAt(std::int32_t index) override {
        return index >= 0 && index < GetStreamCount() ? streams[static_cast<std::size_t>(index)]
                                                      : nullptr;
    }
    void InvalidateTotalEventCount() override { ++totalInvalidations; }

    bool Holds(const CStream* stream) const {
        return std::find(streams.begin(), streams.end(), stream) != streams.end();
    }

    std::vector<CStream*> streams;
    bool refuseAdds = false;
    int totalInvalidations = 0;
    CSeqContSpinWords busy;

private:
    FakeProject* m_project;
    ISeqAudBridge* m_bridge;
};

}  // namespace vexil_test
