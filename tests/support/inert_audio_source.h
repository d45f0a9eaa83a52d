// InertAudioSource: the render engine's side of a root audio source for
// tests whose source only renders rounds. It keeps no document, reads nothing
// from disk, has no pre-roll and never renders offline; a start is a prime,
// and a prime fills nothing. Fakes derive from it, give the four audio-thread
// answers and override what their test looks at.
#pragma once

#include "interfaces/audio_source.h"

namespace vexil_test {

class InertAudioSource : public IAudioSource {
public:
    BOOL IsPrerollOver() override { return TRUE; }
    HRESULT AttachDocument(IAudioDocument*) override { return S_OK; }
    void SetTransportFlag(BOOL) override {}
    HRESULT Prime() override { return S_OK; }
    HRESULT Seek(std::int32_t) override { return S_OK; }
    HRESULT DoDiskWork() override { return S_OK; }
    HRESULT CatchUpOfflineRender(std::int64_t*, std::int64_t*) override { return S_OK; }
    HRESULT StartStreaming() override { return Prime(); }
    std::int32_t ComputeDiskSlotCount() override { return -1; }

protected:
    ~InertAudioSource() = default;
};

}  // namespace vexil_test
