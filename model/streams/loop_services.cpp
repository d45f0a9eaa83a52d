#include "model/streams/loop_services.h"

#include <atomic>

namespace {
std::atomic<IProgressReporter*> g_reporter{nullptr};
}  // namespace

void SetProgressReporter(IProgressReporter* reporter) {
    g_reporter.store(reporter);
}

IProgressReporter* GetProgressReporter() {
    return g_reporter.load();
}
