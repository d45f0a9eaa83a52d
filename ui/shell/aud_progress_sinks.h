// The receivers of the audio layer's progress reports: they show a long audio operation in the
// shared percent-done display at the main window's status bar. The single sink shows each
// operation on its own; the nested sink shows an operation that a command runs several times in
// a row (one run per clip or track) as one display from 0 to 100 %. The application installs the
// single sink at start-up; a repeating command resets the nested one, sets its run count, installs
// it for the duration and puts the single one back. UI thread only.
#pragma once

#include <cstdint>

#include "audio/data/aud_progress.h"

class CWnd;

class CSingleAudAdvise final : public CAudProgressAdvise {
public:
    int OnProgress(std::int64_t done, std::int64_t total, const WCHAR* title, const WCHAR* detail,
                   std::uint32_t flags) override;

private:
    CWnd* m_owner = nullptr;  // the display's owner while an operation reports
};

class CNestedAudAdvise final : public CAudProgressAdvise {
public:
    // Starts over; a display still open is closed.
    void Reset();
    void SetRunCount(std::int32_t runs) { m_runs = runs; }
    int OnProgress(std::int64_t done, std::int64_t total, const WCHAR* title, const WCHAR* detail,
                   std::uint32_t flags) override;

private:
    std::int32_t m_runs = 0;
    std::int32_t m_run = 0;
    CWnd* m_owner = nullptr;
};

CSingleAudAdvise& GetSingleAudAdvise();
CNestedAudAdvise& GetNestedAudAdvise();
