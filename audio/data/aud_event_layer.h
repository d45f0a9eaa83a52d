// The audio layer's side of IAudioEventLayer: makes clips for new WAVE events
// and reads their records back from a project stream. One process-wide
// object, registered with the data model at start-up; user-interface thread.
#pragma once

#include "interfaces/audio_event_payload.h"

class CAudEventLayer final : public IAudioEventLayer {
public:
    IAudioEventPayload* CreateEvent() override;
    void ClearLastError() override;
    HRESULT ReadRecord(IStream* stream, IAudioEventPayload** event,
                       std::uint8_t* velocity) override;
    HRESULT TakeLastErrorResult() override;
};

// The process-wide instance.
CAudEventLayer& GetAudEventLayer();
