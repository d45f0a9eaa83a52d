#include "audio/data/aud_progress_reporter.h"

#include <new>

#include "audio/data/aud_progress.h"

namespace {

class CAudProgressReport final : public IProgressReport {
public:
    explicit CAudProgressReport(std::uint32_t titleId) : m_progress(titleId, 0) {}
    explicit CAudProgressReport(const WCHAR* title) : m_progress(title, 0) {}
    bool Update(std::int64_t done, std::int64_t total) override {
        return m_progress.Update(done, total);
    }
    // The progress context ends the report when it goes.
    void End() override { delete this; }

private:
    CAudProgress m_progress;
};

}  // namespace

IProgressReport* CAudProgressReporter::Begin(std::uint32_t titleStringId) {
    return new (std::nothrow) CAudProgressReport(titleStringId);
}

IProgressReport* CAudProgressReporter::BeginTitled(const WCHAR* title) {
    return new (std::nothrow) CAudProgressReport(title);
}

CAudProgressReporter& GetAudProgressReporter() {
    static CAudProgressReporter reporter;
    return reporter;
}
