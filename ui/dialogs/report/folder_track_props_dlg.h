// CFolderTrackPropsDlg: the properties of a track folder: its name and description, edited, and
// what its tracks are: MIDI tracks with and without an available output, other tracks, hidden
// strips and the events of all of them. A folder id that is not a folder of the project leaves
// the dialog without its values. CProgramFolderPropsDialog is the registered form the track view
// runs. UI thread only.
#pragma once

#include <cstdint>

#include "interfaces/folder_props_dialog.h"
#include "platform/ui/cdialog.h"

class CSeq;

class CFolderTrackPropsDlg : public CDialog {
public:
    static constexpr UINT kTemplate = 2390;
    static constexpr int kName = 1044, kDescription = 1163;
    static constexpr int kMidiCount = 2286, kOtherCount = 2287, kNoOutputCount = 2288, kHiddenCount = 2289,
                         kEventCount = 1007;

    CFolderTrackPropsDlg(IProjectDocument* doc, CSeq* seq, std::int32_t folderId, ITrackViewStripStates* view,
                         CWnd* parent);

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;

    // The counts as last shown: MIDI tracks with an output (A), other tracks (B), MIDI tracks
    // without an available output (C), hidden strips (D), events.
    std::int32_t m_midi = 0, m_other = 0, m_noOutput = 0, m_hidden = 0, m_events = 0;
    CString m_name;
    CString m_description;
    // Whether the folder was found and the dialog filled.
    BOOL m_initialised = FALSE;

private:
    IProjectDocument* m_doc;
    CSeq* m_seq;
    std::int32_t m_folderId;
    ITrackViewStripStates* m_view;
};

class CProgramFolderPropsDialog final : public IFolderPropsDialog {
public:
    BOOL RunFolderProps(IProjectDocument* doc, CSeq* seq, std::int32_t folderId, ITrackViewStripStates* view,
                        HWND parent, CString* name, CString* description) override;
};
