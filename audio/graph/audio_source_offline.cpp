// The root source's side of an offline render: how far the rounds have got.
#include <algorithm>

#include "audio/graph/audio_source.h"

HRESULT CAudioSource::CatchUpOfflineRender(std::int64_t* done, std::int64_t* total) {
    if (done == nullptr || total == nullptr)
        return E_POINTER;
    // The streamed total starts at the seek position and grows by every
    // frame a round streams, so a loop never turns it back; the render asks
    // for no more than it has, and the end it was given stands.
    *done = std::max<std::int64_t>(*done, GetStreamedTotal());
    return S_OK;
}
