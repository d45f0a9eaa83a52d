/*
 * Hands out clip lists and video engines behind their interfaces through one shared factory
 * object.
 */
#include "audio/media/video/video_factory.h"

#include <new>

#include "audio/media/video/video_engine.h"
#include "audio/media/video/video_player_list.h"

namespace {

class CMediaVideoFactory final : public IVideoFactory {
public:
    std::unique_ptr<IVideoPlayerList> CreatePlayerList() override {
        return std::unique_ptr<IVideoPlayerList>(new (std::nothrow) CVideoPlayerList());
    }

    std::unique_ptr<IVideoEngine> CreateEngine(IAudioDocument* owner, IVideoPlayerList* list,
                                               HRESULT* status) override {
        HRESULT local = S_OK;
        // Gives the code below a place for its result even without a caller's status. A failure
        // already in *status reaches the engine's constructor and makes this method return null.
        HRESULT& result = status != nullptr ? *status : local;
        auto* clips = dynamic_cast<CVideoPlayerList*>(list);
        // A null list is allowed and leaves the engine to look for the owner's; only a list of
        // another class is refused.
        if (list != nullptr && clips == nullptr) {
            result = E_INVALIDARG;
            return nullptr;
        }
        std::unique_ptr<IVideoEngine> engine(new (std::nothrow) CVideoEngine(owner, clips, &result));
        if (!engine) {
            result = E_OUTOFMEMORY;
            return nullptr;
        }
        if (FAILED(result))
            return nullptr;
        return engine;
    }
};

}  // namespace

IVideoFactory& GetMediaVideoFactory() {
    static CMediaVideoFactory factory;
    return factory;
}
