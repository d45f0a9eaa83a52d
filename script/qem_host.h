// IQemHost: what the script interpreter needs of the program around it: the application's
// messages, status line, cursor and menu commands, the project document's times, selection range,
// current track and meter map, and the script folder. The program's host (shell_qem_host.h) answers
// over the application shell; tests hand in their own. User-interface thread only.
#pragma once

#include <cstdint>
#include <string>

class IProjectDocument;

class IQemHost {
public:
    // --- the application ---
    // A message box with the exclamation icon over the main window.
    virtual void ShowMessage(const std::u16string& text) = 0;
    // The main frame's status line: a text, or back to its idle prompt.
    virtual void SetStatusText(const std::u16string& text) = 0;
    virtual void ResetStatusText() = 0;
    // Whether the Escape key is down now (the asynchronous key state).
    virtual bool IsEscapeDown() = 0;
    // The box that follows Escape: empty text and caption, OK and Cancel; any answer stops.
    virtual void ShowStopBox() = 0;
    // A box with OK and Cancel and the information icon; true for OK.
    virtual bool AskOkCancel(const std::u16string& text) = 0;
    virtual void SetWaitCursor(bool on) = 0;
    // The one-value dialog (caption "QEM") asking for a whole number in min..max, a word, or a
    // time as measure:beat:tick in the document's time conversion; the value comes in as the
    // present one and goes out as the entered one. False for anything but OK.
    virtual bool AskInt(const std::u16string& prompt, std::int32_t* value, std::int32_t min, std::int32_t max) = 0;
    virtual bool AskWord(const std::u16string& prompt, std::uint16_t* value) = 0;
    virtual bool AskTime(IProjectDocument* doc, const std::u16string& prompt, std::uint32_t* ticks) = 0;
    virtual void Beep() = 0;
    // Sends the menu command to the main window; false (nothing sent) when the main window is
    // disabled or the command is not enabled now.
    virtual bool RunMenuCommand(std::uint32_t commandId) = 0;
    // Whether the transport runs (the now time then belongs to it).
    virtual bool IsTransportRunning() = 0;
    // A whole number of the program's INI profile.
    virtual int GetIniInt(const char16_t* section, const char16_t* key, int defaultValue) = 0;

    // --- the project document ---
    virtual std::uint32_t GetNowTicks(IProjectDocument* doc) = 0;
    virtual void SetNowTicks(IProjectDocument* doc, std::uint32_t ticks) = 0;
    // The selection's From and Thru, rounded to whole ticks; and the range set from ticks.
    virtual std::int32_t GetFromTicks(IProjectDocument* doc) = 0;
    virtual std::int32_t GetThruTicks(IProjectDocument* doc) = 0;
    virtual void SetTimeRange(IProjectDocument* doc, std::int32_t from, std::int32_t thru) = 0;
    // The end of the project's last track.
    virtual std::uint32_t GetEndTicks(IProjectDocument* doc) = 0;
    virtual std::int32_t GetCurrentTrack(IProjectDocument* doc) = 0;
    // Without notifying the views; unknown ids are ignored.
    virtual void SetCurrentTrack(IProjectDocument* doc, std::int32_t trackId) = 0;
    virtual std::int32_t GetTimebase(IProjectDocument* doc) = 0;
    // The project's meter map between ticks and measure, beat and tick.
    virtual void TicksToMbt(IProjectDocument* doc, std::int32_t ticks, std::int32_t* measure, std::int32_t* beat,
                            std::int32_t* tick) = 0;
    virtual std::int32_t MbtToTicks(IProjectDocument* doc, std::int32_t measure, std::int32_t beat,
                                    std::int32_t tick) = 0;
    // The views hear that the selection changed.
    virtual void NotifySelectionChanged(IProjectDocument* doc) = 0;

    // --- project files ---
    // Opens a project file with its window shown; the opened document, null when none opened.
    virtual IProjectDocument* OpenProject(const std::u16string& path) = 0;
    // A new project that loads the template file of that name in the template folder (the
    // default template without a name; the template extension added when the name has no known
    // one); null when none was made.
    virtual IProjectDocument* NewProjectFromTemplate(const std::u16string& name) = 0;
    // Saves the project under the name, replacing its path; whether it was saved.
    virtual bool SaveProjectAs(IProjectDocument* doc, const std::u16string& path) = 0;

    // --- script files ---
    // The script folder as the user configured it, and the folder of the last script file run.
    virtual std::u16string GetScriptFolder() = 0;
    virtual std::u16string GetCurrentScriptFolder() = 0;
    virtual void SetCurrentScriptFolder(const std::u16string& folder) = 0;
    // The open-file dialog over script files, starting in the current script folder; false when
    // cancelled.
    virtual bool PickScriptFile(std::u16string* path) = 0;
    virtual void HideSplashScreen() = 0;

protected:
    ~IQemHost() = default;
};
