// The SoundFont banks dialog: one row per bank 0 to 127 with the project's file for it (bank 0
// is the device's own "General MIDI"); Browse (or a double click) chooses a file for the chosen
// bank and loads it, Unload empties it, Search Folders edits where bank files are looked for.
// CSoundFontHost answers the SoundFont support's questions with the program's file dialog and
// the one-value prompt. UI thread only.
#pragma once

#include <functional>
#include <string>

#include "midi/instruments/soundfonts.h"
#include "ui/framework/dialogs/gen_dialog.h"

class CView;

class CSoundFontsDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 287;
    static constexpr int kList = 1144;
    static constexpr int kBrowse = 1378;
    static constexpr int kUnload = 1379;
    static constexpr int kSearchFolders = 1380;
    static constexpr int kRows = 128;

    CSoundFontsDlg(ISoundFontProject* project, CWnd* parent);

    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // What row `bank` shows after its number.
    std::u16string RowText(int bank) const;

private:
    HWND List() const;
    int SelectedBank() const;
    void UpdateButtons();
    void DrawRow(const DRAWITEMSTRUCT& item);

    ISoundFontProject* m_project;
};

// Runs the dialog for the project, then tells the view to update with hint 25.
void ShowSoundFontsDialog(ISoundFontProject* project, CView* view);

// The file dialog for a bank file and the prompt for the search folders. `userFolder` answers
// the folder the program's file dialogs currently start in.
class CSoundFontHost final : public ISoundFontHost {
public:
    explicit CSoundFontHost(std::function<std::u16string()> userFolder) : m_userFolder(std::move(userFolder)) {}

    bool ChooseBankFile(const std::u16string& startFile, const std::u16string& startFolder,
                        std::u16string* chosen) override;
    bool EditText(const std::u16string& caption, const std::u16string& label, std::u16string* text) override;
    std::u16string GetUserFileFolder() override { return m_userFolder ? m_userFolder() : std::u16string(); }

private:
    std::function<std::u16string()> m_userFolder;
};
