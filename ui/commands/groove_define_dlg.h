// CGrooveDefineDlg: saves the pattern being defined (with the page's settings) under a name in a
// groove file of the groove folder, or deletes a pattern. The layout box can change only for a
// file that does not exist yet; replacing a pattern and deleting one ask first. OK is available
// once a file and a name are typed, delete once the file holds a pattern of the typed name.
// User-interface thread only.
#pragma once

#include <cstdint>
#include <string>

#include "ui/commands/groove_pattern.h"
#include "ui/framework/dialogs/gen_dialog.h"
#include "ui/framework/props/prop_numeric.h"

class CGrooveDefineDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 248;
    static constexpr int kLastFile = 1045;
    static constexpr int kNotes = 1251, kBeats = 1187, kPpq = 1252;
    static constexpr int kFile = 1253, kNewerLayout = 1254, kName = 1255;
    static constexpr int kFolder = 1696;
    static constexpr int kDelete = 1184;
    static constexpr std::uint32_t kReplaceText = 16424, kDeleteText = 16425;

    CGrooveDefineDlg(const GroovePattern* pattern, const std::u16string& lastFile, CWnd* parent);

    BOOL OnInitDialog() override;
    void OnOK() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    BOOL NewerLayout() const { return m_newerLayout.Get(); }
    // Set when the dialog saved or deleted a pattern (also when it then ends with Cancel).
    bool FilesChanged() const { return m_filesChanged; }

private:
    std::u16string Shown(int id, int capacity) const;
    void FillFiles();
    void ListNames();
    void Refresh();
    void OnDelete();

    const GroovePattern* m_pattern;
    std::u16string m_lastFile;
    CPropBool m_newerLayout{TRUE};
    bool m_filesChanged = false;
};
