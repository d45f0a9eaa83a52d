// The console's popup panner as the strips reach it: installed for the life of the object, it keeps
// every request to open the panner and ignores retargeting. Test thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "interfaces/popup_panner.h"

namespace strip_test {

struct PopupPannerRequests final : IPopupPannerService {
    PopupPannerRequests() { SetPopupPannerService(this); }
    ~PopupPannerRequests() { SetPopupPannerService(nullptr); }
    PopupPannerRequests(const PopupPannerRequests&) = delete;
    PopupPannerRequests& operator=(const PopupPannerRequests&) = delete;
    void OpenPopupPannerFor(CDocument* doc, std::int32_t target, std::int32_t output) override {
        opened.push_back({doc, target, output});
    }
    void RetargetPopupPanner(CDocument*, std::int32_t, std::int32_t) override {}
    struct Request {
        CDocument* doc;
        std::int32_t target;
        std::int32_t output;
        bool operator==(const Request&) const = default;
    };
    std::vector<Request> opened;
};

}  // namespace strip_test
