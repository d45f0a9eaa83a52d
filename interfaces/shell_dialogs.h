// IShellDialogs: the dialogs the application shell and its main window run but do not own (they
// belong to the dialogs library, which ranks above the shell): the set-up dialogs, the dropout
// report and the file dialogs. The dialogs library implements it and the program registers it
// (shell::SetShellDialogs, ui/shell/shell_state.h). A dialog the implementation does not offer
// (HasDialog) leaves its command disabled or the shell on its own plain road (File Open's file
// picker, New from the dialog disabled, a bundle opened in place). User-interface thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/system/win_scalars.h"

class CDocument;
class ITimePropertyHostProvider;
class CSeq;
class CWnd;
// The window layer's window handle, by name only (HWND is HWND__*): the interfaces rank below the
// window layer.
struct HWND__;

// What the File New dialog answers after OK.
struct FileNewChoice {
    // The chosen entry's text: a template name, the play-list or panel entry, or empty.
    std::u16string name;
    // The user asked for a folder of its own for the new project.
    bool perProjectFolder = false;
    // The new project's path in that folder (folder, name and project extension); empty when none.
    std::u16string projectPath;
    // The audio folder chosen for the project.
    std::u16string audioFolder;
    // Whether the dialog created the project folder and the audio folder.
    bool createdProjectFolder = false;
    bool createdAudioFolder = false;
};

// What the unpack-bundle dialog answers after OK.
struct UnBundleChoice {
    // Unpack into a project folder (else the bundle opens in place).
    bool unpack = false;
    // Copy the project's audio into the audio folder after the load.
    bool copyAudio = false;
    // The project's folder and name (without extension), and the audio folder.
    std::u16string projectFolder;
    std::u16string projectName;
    std::u16string audioFolder;
    bool createdProjectFolder = false;
    bool createdAudioFolder = false;
};

// What the unpack dialog of an interchange file is given and answers.
struct UnpackOmfChoice {
    // In: the file's sample rate (numerator and denominator) and bit depth, the audio driver's
    // current rate and the rates it offers.
    std::int32_t fileRateNumerator = 0;
    std::int32_t fileRateDenominator = 0;
    std::int32_t fileBitDepth = 0;
    std::int32_t driverRate = 0;
    std::vector<std::int32_t> offeredRates;
    // Out: the chosen rate and depth (for the project's audio document) and tempo (hundredths of
    // a beat per minute; the dialog has put it into the project at tick 0).
    std::int32_t sampleRate = 0;
    std::int32_t bitDepth = 0;
    std::int32_t tempo = 0;
    // Out: the project's own folder, when the user asked for one and the dialog made it.
    bool perProjectFolder = false;
    std::u16string projectPath;
    std::u16string audioFolder;
    bool createdProjectFolder = false;
    bool createdAudioFolder = false;
};

// What the project files dialog shows of a project.
struct ProjectFilesInfo {
    // The project's path, empty for a project never saved; then its title is shown.
    std::u16string projectPath;
    std::u16string title;
    // The audio engine's data folder and the folder of the project's audio document.
    std::u16string globalAudioFolder;
    std::u16string projectAudioFolder;
    // The project has an audio document (without one there is nothing to show).
    bool hasAudio = false;
    // The audio files the project uses, each once.
    std::vector<std::u16string> files;
};

// The Save As dialog's question and answer.
struct FileSaveAsChoice {
    // In: the name offered (may be empty); out: the chosen path.
    std::u16string path;
    // In: the project's file format (0 native, 2..6 the MIDI forms).
    std::int32_t fileType = 0;
    // Out: the chosen row of the type list, 1-based (1 project, 2 template, 3 bundle, 4 and 5
    // MIDI files of format 0 and 1, 6 and 7 RIFF MIDI files of format 0 and 1, 8 interchange).
    std::uint32_t chosenType = 1;
    bool copyAudio = false;
    bool clipPerFile = false;
    std::u16string audioFolder;
};

// The automation record mode dialog's values: the record mode (0 touch, 1 overwrite, 2
// auto-punch) and the punch-in and punch-out times in whole ticks.
struct AutomationRecordChoice {
    std::int32_t mode = 0;
    std::int32_t punchIn = 0;
    std::int32_t punchOut = 0;
};

class IShellDialogs {
public:
    enum class Dialog : std::int32_t {
        kMidiPorts,       // the MIDI devices dialog
        kAudioOptions,    // the audio options sheet, on its default page
        kIniFiles,        // the INI files dialog
        kScreenColors,    // the screen colours dialog
        kGlobalOptions,   // the global options sheet, on its default page
        kMeterOptions,    // meter ballistics and peak hold
        kFileNew,         // RunFileNew
        kFileOpen,        // RunFileOpen
        kUnBundle,        // RunUnBundle
        kMissingPlugIns,  // RunMissingPlugIns
        kWindowLayouts,   // RunWindowLayouts
        kFileStats,       // RunFileStats
        kFileSaveAs,      // RunFileSaveAs
        kProjectFiles,    // RunProjectFiles
        kUnpackOmf,       // RunUnpackOmf
        kCleanAudioDisk,  // the clean-audio-disk dialog (RunDialog), from the Tools menu
        kAutomationRecordMode,  // RunAutomationRecordMode
        kImportMidi,      // RunImportMidi, File > Import > MIDI
        kMidiPortCheck,   // the start-up check for missing MIDI ports (RunDialog answers 0)
    };

    // Whether the dialog exists in this program. The shell asks before running any of them.
    virtual BOOL HasDialog(Dialog which) = 0;
    // Runs a set-up dialog modally over the parent; the dialog's own answer (the audio options
    // sheet answers 0 when every open project should hear of the change).
    virtual std::intptr_t RunDialog(Dialog which, CWnd* parent) = 0;
    // The dropout report. The show-again box starts as *showAgain and is stored back there;
    // the answer is IDOK or IDCANCEL.
    virtual std::intptr_t RunDropoutReport(BOOL* showAgain, CWnd* parent) = 0;

    // The File New dialog, modal, listing the templates of `startFolder` (with a trailing
    // separator); IDOK with the choice filled, anything else when cancelled.
    virtual std::intptr_t RunFileNew(HWND__* parent, const std::u16string& startFolder, FileNewChoice* choice) = 0;
    // The File Open dialog, modal, over the four kinds of file (0 projects, 1 templates, 2 play
    // lists, 3 control panels); `fileType` comes in as the kind shown last and goes out as the
    // kind chosen. IDOK with the path filled.
    virtual std::intptr_t RunFileOpen(HWND__* parent, UINT* fileType, std::u16string* path) = 0;
    // The unpack-bundle dialog for the bundle at `bundlePath`; IDOK with the choice filled.
    virtual std::intptr_t RunUnBundle(HWND__* parent, const std::u16string& bundlePath, UnBundleChoice* choice) = 0;
    // The missing plug-ins dialog over the names of the plug-ins that could not be created.
    virtual std::intptr_t RunMissingPlugIns(HWND__* parent, const std::vector<std::u16string>& names) = 0;
    // The window layouts dialog over the layouts folder for the project document (whose open
    // views its Add saves); IDOK with the chosen entry's name, empty when none was chosen, and
    // its kind (1 a window layout, 2 a control panel kept beside the open views, any other a
    // control panel that replaces them).
    virtual std::intptr_t RunWindowLayouts(HWND__* parent, CDocument* document, std::u16string* name,
                                           std::int32_t* kind) = 0;
    // The project statistics dialog showing the text.
    virtual std::intptr_t RunFileStats(HWND__* parent, const std::u16string& text) = 0;
    // The Save As dialog of a project; IDOK with the choice filled.
    virtual std::intptr_t RunFileSaveAs(HWND__* parent, FileSaveAsChoice* choice) = 0;
    // The project files dialog over what the shell gathered of a project.
    virtual std::intptr_t RunProjectFiles(HWND__* parent, const ProjectFilesInfo& info) = 0;
    // The unpack dialog of the interchange file at `path` for the project it is imported into;
    // IDOK with the choice filled (the choices stored as the next defaults), else cancelled.
    virtual std::intptr_t RunUnpackOmf(HWND__* parent, const std::u16string& path, CSeq* seq, UnpackOmfChoice* choice) = 0;
    // The automation record mode dialog over the choice, its times shown through the project's
    // document; IDOK with the edited values left in the choice (a punch-out before the punch-in
    // comes back equal to it).
    virtual std::intptr_t RunAutomationRecordMode(ITimePropertyHostProvider* timeHost, AutomationRecordChoice* choice) = 0;
    // File > Import > MIDI for the project document: the import dialog, then the chosen file
    // pasted at the now time on the current track as one undo step of the document.
    virtual void RunImportMidi(CDocument* document) = 0;

protected:
    ~IShellDialogs() = default;
};
