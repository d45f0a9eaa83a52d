// Test doubles of the containers above a stream: a project (the streams'
// grand-parent, with its own time server) and a track that keeps a plain
// stream list behind IStreamTrack and counts what the streams ask of it.
// Used on the test's thread only.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

#include "interfaces/automation.h"
#include "interfaces/stream_project.h"
#include "interfaces/stream_track.h"
#include "model/seq/base_seq_cont.h"
#include "model/seq/seq_cont_busy_guard.h"
#include "model/streams/stream.h"
#include "tests/support/fake_time_server.h"

namespace vexil_test {

// The time server lives in a base of its own so that it is built before the
// container's times bind to it and outlives them.
struct FakeProjectServer {
    FakeTimeServer server;
};

class FakeStreamTrack;

// The project's envelope services: the automation document the test hands
// it (counted), a now time and a loop range the test sets, and the clip
// count of its tracks' stream lists.
class FakeProject final : public FakeProjectServer, public CBaseSeqCont, public IStreamProject {
public:
    FakeProject() : CBaseSeqCont(&server) {}
    ~FakeProject() { SetAutomationDoc(nullptr); }

    void SetAutomationDoc(IAutomationDoc* doc) {
        if (doc)
            doc->AddRef();
        if (m_doc)
            m_doc->Release();
        m_doc = doc;
    }
    HRESULT GetAutomationDoc(IAutomationDoc** out) override {
        *out = m_doc;
        if (!m_doc)
            return E_FAIL;
        m_doc->AddRef();
        return S_OK;
    }
    std::int64_t GetNowRefTime() override { return now.load(); }
    HRESULT GetLoopRefTimes(std::int64_t* start, std::int64_t* end) override {
        *start = loopStart;
        *end = loopEnd;
        return S_OK;
    }
    std::int32_t CountStreamsOfClip(std::int32_t trackId, const GUID& clip) override;

    std::atomic<std::int64_t> now{0};
    std::int64_t loopStart = 0;
    std::int64_t loopEnd = 0;
    std::vector<FakeStreamTrack*> tracks;

private:
    IAutomationDoc* m_doc = nullptr;
};

class FakeStreamTrack final : public CBaseSeqCont, public IStreamTrack {
public:
    explicit FakeStreamTrack(FakeProject* project, ISeqAudBridge* bridge = nullptr,
                             std::int32_t trackId = 1)
        : CBaseSeqCont(&project->server), m_project(project), m_bridge(bridge) {
        SetParent(project);
        m_index = trackId;
        project->tracks.push_back(this);
    }
    ~FakeStreamTrack() {
        auto& list = m_project->tracks;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }

    IStreamProject* GetStreamProject() override { return m_project; }
    std::int32_t GetTrackId() override { return m_index; }
    bool IsSpecialTrack() override { return special; }
    bool IsAudioTrack() override { return audio && !special; }
    bool special = false;
    bool audio = false;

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

inline std::int32_t FakeProject::CountStreamsOfClip(std::int32_t trackId, const GUID& clip) {
    std::int32_t count = 0;
    for (FakeStreamTrack* track : tracks) {
        if (track->GetTrackId() != trackId)
            continue;
        for (CStream* stream : track->streams) {
            GUID guid = GUID_NULL;
            stream->GetClipGuid(&guid);
            count += guid == clip ? 1 : 0;
        }
    }
    return count;
}

}  // namespace vexil_test
