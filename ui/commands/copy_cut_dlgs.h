// The copy dialog (what goes into the program's clipboard) and the cut and
// delete dialog (what leaves the project, and whether the gap closes). Each
// edits the options given to it, offers only the kinds the selection holds,
// and is shown by its command's interactive run. User-interface thread.
#pragma once

#include "ui/framework/dialogs/gen_dialog.h"

class CCmdCopyProps;
class CCmdCutOrDeleteProps;
class CSelection;

// The ids of the option check boxes both dialogs share.
namespace copy_cut_ids {
inline constexpr int kEventsAndClips = 1007;
inline constexpr int kTempos = 1008;
inline constexpr int kMeterKey = 1009;
inline constexpr int kMarkers = 1010;
inline constexpr int kDeleteHole = 1013;
inline constexpr int kWholeMeasures = 1014;
inline constexpr int kClipAutomation = 2034;
inline constexpr int kTrackBusAutomation = 2035;
}  // namespace copy_cut_ids

// What the selection offers to copy, cut or delete.
struct SelectionOffer {
    bool events = false;               // selected audio or MIDI events
    bool clipEnvelopeNodes = false;    // selected nodes of clip envelopes
    bool trackEnvelopeNodes = false;   // selected nodes of other connected envelopes
    bool tempos = false;               // tempo entries in From..Thru
    bool meters = false;               // meter/key entries in From..Thru
    bool markers = false;              // markers in From..Thru
};
SelectionOffer ProbeSelection(CSelection* selection);

class CEditCopyDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 180;
    CEditCopyDlg(CCmdCopyProps* options, CWnd* parent);
    void SetSelection(CSelection* selection) { m_selection = selection; }
    // Unchecks and disables what the selection does not offer.
    BOOL OnInitDialog() override;

private:
    CSelection* m_selection = nullptr;
};

class CEditCutDlg : public CGenDialog {
public:
    static constexpr UINT kCutTemplate = 178;
    static constexpr UINT kDeleteTemplate = 538;
    static constexpr UINT kCutTitle = 17220;
    static constexpr UINT kDeleteTitle = 17221;

    CEditCutDlg(CCmdCutOrDeleteProps* options, BOOL cut, CWnd* parent);
    void SetSelection(CSelection* selection) { m_selection = selection; }
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    // Enables the options the selection or a closing gap offers.
    void UpdateControls();
    // Cut: Clip automation follows Events and clips. Delete: it is kept on
    // with Events and clips, and free only when every selected stream is
    // wholly selected.
    void KeepClipAutomationWithEvents();
    // The selection is a track/event selection whose selected streams lie
    // exactly on its range.
    bool IsCleanRange() const;

    CSelection* m_selection = nullptr;
    BOOL m_cut;
    bool m_allWhole = true;
};
