// The program's script host: the interpreter's needs answered by the application shell (its
// message box, status line, main window, options and script folder) and by the project document
// a run works on (its now time, selection range, current track and meter map).
// User-interface thread only.
#pragma once

#include "script/qem_host.h"

namespace qem {

// Has no fields, so one object can serve successive runs; the document is passed to each call that
// works on one.
class ShellQemHost final : public IQemHost {
public:
    void ShowMessage(const std::u16string& text) override;
    void SetStatusText(const std::u16string& text) override;
    void ResetStatusText() override;
    bool IsEscapeDown() override;
    void ShowStopBox() override;
    bool AskOkCancel(const std::u16string& text) override;
    void SetWaitCursor(bool on) override;
    // In the three Ask calls that take a value, it is both the starting value and the answer, so
    // it must be set beforehand.
    bool AskInt(const std::u16string& prompt, std::int32_t* value, std::int32_t min, std::int32_t max) override;
    bool AskWord(const std::u16string& prompt, std::uint16_t* value) override;
    bool AskTime(IProjectDocument* doc, const std::u16string& prompt, std::uint32_t* ticks) override;
    void Beep() override;
    // False when there is no main window, when that window is disabled, or when the command itself
    // is disabled.
    bool RunMenuCommand(std::uint32_t commandId) override;
    bool IsTransportRunning() override;
    int GetIniInt(const char16_t* section, const char16_t* key, int defaultValue) override;

    // Now and end positions are unsigned while the range ends are signed. The implementation casts
    // between the two, so ticks should stay at or below 2147483647.
    std::uint32_t GetNowTicks(IProjectDocument* doc) override;
    void SetNowTicks(IProjectDocument* doc, std::uint32_t ticks) override;
    std::int32_t GetFromTicks(IProjectDocument* doc) override;
    std::int32_t GetThruTicks(IProjectDocument* doc) override;
    void SetTimeRange(IProjectDocument* doc, std::int32_t from, std::int32_t thru) override;
    std::uint32_t GetEndTicks(IProjectDocument* doc) override;
    // Returns -1 when the document is null or of another class.
    std::int32_t GetCurrentTrack(IProjectDocument* doc) override;
    void SetCurrentTrack(IProjectDocument* doc, std::int32_t trackId) override;
    std::int32_t GetTimebase(IProjectDocument* doc) override;
    // Without a meter map the three outputs are not written, so set them before the call.
    void TicksToMbt(IProjectDocument* doc, std::int32_t ticks, std::int32_t* measure, std::int32_t* beat,
                    std::int32_t* tick) override;
    std::int32_t MbtToTicks(IProjectDocument* doc, std::int32_t measure, std::int32_t beat,
                            std::int32_t tick) override;
    void NotifySelectionChanged(IProjectDocument* doc) override;

    // Null when the path is empty or no project document results.
    IProjectDocument* OpenProject(const std::u16string& path) override;
    IProjectDocument* NewProjectFromTemplate(const std::u16string& name) override;
    bool SaveProjectAs(IProjectDocument* doc, const std::u16string& path) override;

    std::u16string GetScriptFolder() override;
    std::u16string GetCurrentScriptFolder() override;
    void SetCurrentScriptFolder(const std::u16string& folder) override;
    // Opens in the current script folder but does not move it; that takes a separate
    // SetCurrentScriptFolder call.
    bool PickScriptFile(std::u16string* path) override;
    void HideSplashScreen() override;
};

}  // namespace qem
