/*
 * Holds one process-wide atomic pointer per service, so a getter on one thread sees a setter's
 * value from another whole. The pointers are borrowed: nothing here deletes them, and a caller
 * must test the result for null before use.
 */
#include "model/clock/clock_services.h"

#include <atomic>

namespace {

std::atomic<ISeqCore*> gCore{nullptr};
std::atomic<IClockEngine*> gEngine{nullptr};
std::atomic<IAudioTransportFacade*> gFacade{nullptr};
std::atomic<IVideoPlayer*> gVideo{nullptr};

}  // namespace

void SetClockSeqCore(ISeqCore* core) {
    gCore.store(core);
}
ISeqCore* GetClockSeqCore() {
    return gCore.load();
}

void SetClockEngine(IClockEngine* engine) {
    gEngine.store(engine);
}
IClockEngine* GetClockEngine() {
    return gEngine.load();
}

void SetAudioTransportFacade(IAudioTransportFacade* facade) {
    gFacade.store(facade);
}
IAudioTransportFacade* GetAudioTransportFacade() {
    return gFacade.load();
}

void SetVideoPlayer(IVideoPlayer* player) {
    gVideo.store(player);
}
IVideoPlayer* GetVideoPlayer() {
    return gVideo.load();
}
