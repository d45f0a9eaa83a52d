#include "app/audio_documents.h"

#include <memory>

#include "audio/data/aud_document.h"
#include "audio/graph/topology_manager.h"

namespace app {

namespace {

class CProgramAudioDocuments final : public IAudioDocumentFactory {
public:
    // The flags are the graph's first node id: a project made as a private copy of another
    // numbers its nodes apart from the original's.
    IAudioDocument* CreateAudioDocument(IAutomationDoc* automationDoc, std::int32_t sampleRate,
                                        std::int32_t bitDepth, std::uint32_t flags) override {
        CAudDocument* document =
            CAudDocument::Create(automationDoc, sampleRate, bitDepth, flags, nullptr);
        if (document == nullptr)
            return nullptr;
        // The graph reaches back to its document, so it is made once the document exists.
        ITopologyManager* topology = nullptr;
        if (FAILED(CreateTopologyManager(&topology, document, flags)) || topology == nullptr) {
            document->Delete();
            return nullptr;
        }
        document->AdoptTopology(std::unique_ptr<ITopologyManager>(topology));
        return document;
    }
};

}  // namespace

IAudioDocumentFactory& ProgramAudioDocuments() {
    static CProgramAudioDocuments factory;
    return factory;
}

}  // namespace app
