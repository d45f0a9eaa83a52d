// IPopupPannerService: the surround popup panner as lower libraries reach it. The console
// registers the implementation at start-up (app/); until then there is none and callers do
// nothing. UI thread only.
#pragma once

#include <cstdint>

class CDocument;

class IPopupPannerService {
public:
    // Opens the project's panner (View > Surround Panner) when it is not open, then points it at
    // the target: a track or bus id, and -1 for its own output path or a send's connection.
    virtual void OpenPopupPannerFor(CDocument* doc, std::int32_t target, std::int32_t output) = 0;
    // Points an open panner at the target; nothing when none is open or it shows that pair.
    virtual void RetargetPopupPanner(CDocument* doc, std::int32_t target, std::int32_t output) = 0;

protected:
    ~IPopupPannerService() = default;
};

inline IPopupPannerService*& PopupPannerServiceSlot() {
    static IPopupPannerService* service = nullptr;
    return service;
}
inline void SetPopupPannerService(IPopupPannerService* service) { PopupPannerServiceSlot() = service; }
inline IPopupPannerService* GetPopupPannerService() { return PopupPannerServiceSlot(); }
