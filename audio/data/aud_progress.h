// Progress of one long audio operation (import, render, offline effect,
// load), reported to the single process-wide sink that the user interface
// installs for the time of a command. A context lives on the stack of the
// thread that runs the operation; the sink is called on that thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/system/text.h"

// The receiver of progress reports. Answering 0 asks the operation to cancel.
class CAudProgressAdvise {
public:
    virtual int OnProgress(std::int64_t done, std::int64_t total, const WCHAR* title,
                           const WCHAR* detail, std::uint32_t flags) = 0;

protected:
    ~CAudProgressAdvise() = default;
};

// Installs the sink (borrowed); null removes it. One operation reports at a time.
void SetAudProgressAdvise(CAudProgressAdvise* sink);
CAudProgressAdvise* GetAudProgressAdvise();

// Where titles given by number come from: the program's string table unless a
// test installs another loader (null puts the string table back).
using AudProgressStringLoader = int (*)(std::uint32_t id, WCHAR* buffer, int size);
void SetAudProgressStringLoader(AudProgressStringLoader loader);

class CAudProgress {
public:
    // The longest title taken from the string table, in characters.
    static constexpr int kMaxTitleChars = 255;

    CAudProgress(std::uint32_t titleId, std::uint32_t flags);
    CAudProgress(const WCHAR* title, std::uint32_t flags);
    // Sends the final (0, 0) report when a sink is installed, cancelled or not.
    ~CAudProgress();
    CAudProgress(const CAudProgress&) = delete;
    CAudProgress& operator=(const CAudProgress&) = delete;

    // Replaces the second line; null clears it.
    void SetDetailText(const WCHAR* detail);
    // Reports (done, total) unless cancelled; false once the sink has asked to
    // cancel (sticky, the sink is not called again). True without a sink.
    bool Update(std::int64_t done, std::int64_t total);

    const std::u16string& Title() const { return title_; }
    bool IsCancelled() const { return cancelled_; }

private:
    std::u16string title_;
    std::u16string detail_;
    bool hasDetail_ = false;
    std::uint32_t flags_;
    bool cancelled_ = false;
};
