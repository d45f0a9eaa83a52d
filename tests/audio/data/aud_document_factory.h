// An audio document factory for tests of whole projects: while it lives,
// every project made gets an audio-layer document over a graph fake, with
// the test's audio folder; the fakes stay reachable in creation order.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "audio/data/aud_document.h"
#include "interfaces/audio_document.h"
#include "tests/Automation/fake_automation_doc.h"
#include "tests/support/fake_seq_services.h"

namespace file_ref_test {

class ScopedAudioDocumentFactory final : public IAudioDocumentFactory {
public:
    // `nextTrackId` seeds each graph's track-id counter (-1: it hands out none).
    explicit ScopedAudioDocumentFactory(std::u16string folder, std::int32_t nextTrackId = -1)
        : m_folder(std::move(folder)), m_nextTrackId(nextTrackId) {
        SetAudioDocumentFactory(this);
    }
    ~ScopedAudioDocumentFactory() { SetAudioDocumentFactory(nullptr); }
    ScopedAudioDocumentFactory(const ScopedAudioDocumentFactory&) = delete;
    ScopedAudioDocumentFactory& operator=(const ScopedAudioDocumentFactory&) = delete;

    IAudioDocument* CreateAudioDocument(IAutomationDoc* automationDoc, std::int32_t,
                                        std::int32_t, std::uint32_t) override {
        auto graph = std::make_unique<vexil_test::FakeTopologyManager>();
        graph->nextTrackId = m_nextTrackId;
        vexil_test::FakeTopologyManager* topology = graph.get();
        CAudDocument* document = CAudDocument::Create(
            automationDoc ? automationDoc : &m_automation, 44100, 16, 0, std::move(graph));
        if (document != nullptr) {
            document->SetAudioFolder(m_folder.c_str());
            topologies.push_back(topology);
        }
        return document;
    }
    std::vector<vexil_test::FakeTopologyManager*> topologies;

private:
    std::u16string m_folder;
    std::int32_t m_nextTrackId;
    automation_test::FakeAutomationDoc m_automation;
};

}  // namespace file_ref_test
