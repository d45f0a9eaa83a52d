// CWaveProfilerDialog: the profiler's modeless progress window and its questions. It asks before
// a run, shows the section of the driver being profiled with a turning picture and a log, offers
// a Stop button (which the profiler notices between probes), and at the end waits for the user
// to close it. UI thread only; the profiler pumps its messages between steps.
#pragma once

#include <array>
#include <string>

#include "audio/engine/ui/aud_config_dialog.h"
#include "audio/engine/wave_profiler.h"
#include "platform/ui/gdi_types.h"

inline constexpr UINT kProfilerDialog = 10350;
inline constexpr int kProfilerSection = 9451;
inline constexpr int kProfilerPicture = 9452;
inline constexpr int kProfilerLog = 9460;
inline constexpr int kProfilerStatus = 9461;
// The six frames of the picture.
inline constexpr UINT kProfilerFirstFrame = 9453;
inline constexpr int kProfilerFrames = 6;

class CWaveProfilerDialog final : public CAudConfigDialog, public IProfilerView {
public:
    explicit CWaveProfilerDialog(HWND owner = nullptr);
    ~CWaveProfilerDialog() override;

    void OnCommand(int id, HWND control, int notification) override;

    bool AskToProfile(const std::u16string& title, const std::u16string& prompt) override;
    void BeginDriver(const std::u16string& section) override;
    void AppendLog(const std::u16string& text) override;
    void NextFrame() override;
    bool Pump() override;
    void Finish(const std::u16string& status) override;
    void ShowCompletion(const std::u16string& title, const std::u16string& text) override;

    std::int32_t Frame() const { return frame_; }
    bool Running() const { return running_; }

private:
    HWND RunOwner() const;
    void Destroy();

    std::array<HBITMAP, kProfilerFrames> frames_{};
    std::int32_t frame_ = 0;
    bool running_ = false;
    bool stopped_ = false;
    std::u16string title_;
    HWND runOwner_ = nullptr;
};
