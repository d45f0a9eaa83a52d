// The audio document as the host of clips' automatable parameters.
#include "audio/data/aud_document.h"
#include "audio/data/clip_param_collection.h"
#include "audio/data/last_audio_error.h"
#include "interfaces/aud_param_collection.h"

// Obtains a parameter collection from the registered factory and wraps it for a clip, and passes a
// clip's edit bracket on to the topology manager. Without a manager both halves of the bracket do
// nothing, so they stay balanced.
HRESULT CAudDocument::CreateParamCollection(IClipParamCollection** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    const AudParamCollectionFactory factory = GetAudParamCollectionFactory();
    if (!factory)
        return E_NOTIMPL;
    IAudParamCollection* collection = nullptr;
    HRESULT hr = factory(this, &collection);
    if (FAILED(hr) || !collection) {
        // A factory may report failure and still hand back an object, which is released before the
        // error is recorded.
        if (collection)
            collection->Release();
        hr = FAILED(hr) ? hr : E_FAIL;
        SetLastAudioError(hr);
        return hr;
    }
    hr = CClipParamCollection::Create(collection, out);
    collection->Release();
    return hr;
}

void CAudDocument::BeginTopologyEdit(std::uint32_t reason) {
    if (ITopologyManager* topology = GetTopology())
        topology->BeginEdit(reason);
}

void CAudDocument::EndTopologyEdit() {
    if (ITopologyManager* topology = GetTopology())
        topology->EndEdit();
}
