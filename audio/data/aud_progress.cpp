#include "audio/data/aud_progress.h"

#include <algorithm>
#include <atomic>

#include "resources/string_table.h"

namespace {

std::atomic<CAudProgressAdvise*> g_sink{nullptr};
std::atomic<AudProgressStringLoader> g_loader{nullptr};

std::u16string loadTitle(std::uint32_t id) {
    WCHAR buffer[CAudProgress::kMaxTitleChars + 1] = {};
    AudProgressStringLoader loader = g_loader.load(std::memory_order_acquire);
    if (loader == nullptr) {
        loader = &resources::LoadStringW;
    }
    const int length = loader(id, buffer, CAudProgress::kMaxTitleChars + 1);
    if (length <= 0) {
        return {};
    }
    return std::u16string(buffer, std::min(length, CAudProgress::kMaxTitleChars));
}

}  // namespace

void SetAudProgressAdvise(CAudProgressAdvise* sink) {
    g_sink.store(sink, std::memory_order_release);
}

CAudProgressAdvise* GetAudProgressAdvise() {
    return g_sink.load(std::memory_order_acquire);
}

void SetAudProgressStringLoader(AudProgressStringLoader loader) {
    g_loader.store(loader, std::memory_order_release);
}

CAudProgress::CAudProgress(std::uint32_t titleId, std::uint32_t flags)
    : title_(loadTitle(titleId)), flags_(flags) {}

CAudProgress::CAudProgress(const WCHAR* title, std::uint32_t flags)
    : title_(title != nullptr ? title : u""), flags_(flags) {}

CAudProgress::~CAudProgress() {
    if (CAudProgressAdvise* sink = GetAudProgressAdvise()) {
        sink->OnProgress(0, 0, title_.c_str(), hasDetail_ ? detail_.c_str() : nullptr, flags_);
    }
}

void CAudProgress::SetDetailText(const WCHAR* detail) {
    hasDetail_ = detail != nullptr;
    detail_ = hasDetail_ ? detail : u"";
}

bool CAudProgress::Update(std::int64_t done, std::int64_t total) {
    if (cancelled_) {
        return false;
    }
    if (CAudProgressAdvise* sink = GetAudProgressAdvise()) {
        if (sink->OnProgress(done, total, title_.c_str(), hasDetail_ ? detail_.c_str() : nullptr,
                             flags_) == 0) {
            cancelled_ = true;
        }
    }
    return !cancelled_;
}
