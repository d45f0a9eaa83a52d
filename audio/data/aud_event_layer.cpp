/*
 * Adapts clip creation, record reading and the last audio error to the interface's calls and
 * HRESULTs.
 */
#include "audio/data/aud_event_layer.h"

#include "audio/data/aud_event.h"
#include "audio/data/aud_event_record.h"
#include "audio/data/last_audio_error.h"

IAudioEventPayload* CAudEventLayer::CreateEvent() {
    return CAudEvent::Create();
}

void CAudEventLayer::ClearLastError() {
    TakeLastAudioError();
}

HRESULT CAudEventLayer::ReadRecord(IStream* stream, IAudioEventPayload** event,
                                   std::uint8_t* velocity) {
    if (!event)
        return E_POINTER;
    *event = nullptr;
    CAudEvent* made = nullptr;
    // On failure the caller gets S_FALSE and a null event, not an error code.
    if (!ReadAudioEventRecord(stream, &made, velocity))
        return S_FALSE;
    *event = made;
    return S_OK;
}

HRESULT CAudEventLayer::TakeLastErrorResult() {
    const HRESULT status = TakeLastAudioError();
    // Success codes other than S_OK are folded into S_OK.
    return FAILED(status) ? status : S_OK;
}

CAudEventLayer& GetAudEventLayer() {
    static CAudEventLayer layer;
    return layer;
}
