// The wave profiler: opens the first enabled input of every driver in each
// probe format at every listed rate, measures how many frames the driver
// moves per transfer, detects how it packs samples above 16 bits, and saves
// what it learned in the driver's profile. A detailed log goes to
// "WaveProf.Txt" beside the settings file; the user sees a prompt, a
// progress view and a completion text through IProfilerView.
#pragma once

#include <cstdint>
#include <fstream>
#include <set>
#include <string>

#include "audio/engine/driver_profile.h"
#include "audio/engine/wave_device_table.h"

class CConfig;

// What the profiler shows the user. The windowed form lives with the
// engine's dialogs; without one the headless form (below) answers No.
class IProfilerView {
public:
    virtual bool AskToProfile(const std::u16string& title, const std::u16string& prompt) = 0;
    // A driver's profiling starts: its section name is shown.
    virtual void BeginDriver(const std::u16string& section) = 0;
    // Appends text to the progress log.
    virtual void AppendLog(const std::u16string& text) = 0;
    // A probe starts: the progress picture turns one frame.
    virtual void NextFrame() = 0;
    // Lets the user act; true once the user has pressed the stop button.
    virtual bool Pump() = 0;
    // The run is over: the view shows the end state and waits for the user.
    virtual void Finish(const std::u16string& status) = 0;
    virtual void ShowCompletion(const std::u16string& title, const std::u16string& text) = 0;

protected:
    ~IProfilerView() = default;
};

// Answers No and writes every text to the "AudioEngine" log.
IProfilerView& HeadlessProfilerView();

class CWaveProfiler final : public IAutomaticProfiler {
public:
    CWaveProfiler(CConfig& config, CWaveDeviceTable& table, IProfilerView* view = nullptr);

    bool RunAutomatic() override { return ProfileWaveDevices(true); }
    // True when no error was counted.
    bool ProfileWaveDevices(bool automatic);

    std::int32_t Warnings() const { return warnings_; }
    std::int32_t Errors() const { return errors_; }
    const CDriverProfile& ScratchProfile() const { return scratch_; }
    // Where the results file lies: beside the settings file.
    std::u16string ResultsPath() const;
    // The settings file, as the results file names it.
    std::u16string SettingsPath() const;

    // The profile index of enabled input i (modulo their count), 0 when none.
    std::int32_t GetInputProfileIndex(std::int32_t i) const;

private:
    bool ProfileDevice(std::int32_t input);
    // Kernel streaming: rounds the input's measured size up to whole buffers of the first
    // enabled output of the same profile. False when no output block could be had.
    bool MatchOutputSize(std::int32_t* measured);
    bool ProbeInputFormats(std::int32_t input, bool* opened);
    void SetProbeFormat(std::int32_t rate, std::int32_t channels, std::int32_t bits,
                        std::int32_t bytes, bool extensible);
    void WriteProfileResults();
    template <class... Args>
    void Log(const WCHAR* format, const Args&... args);
    bool Stopped();

    CConfig& config_;
    CWaveDeviceTable& table_;
    IProfilerView& view_;
    std::ofstream results_;
    std::int32_t warnings_ = 0;
    std::int32_t errors_ = 0;
    std::u16string section_;
    std::u16string deviceName_;
    WAVEFORMATEXTENSIBLE probe_{};
    std::int32_t packing_ = 0;
    std::int32_t profile_ = 0;
    bool running_ = false;
    CDriverProfile scratch_;
};
