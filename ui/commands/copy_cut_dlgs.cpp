/*
 * Finds out which kinds of material a selection holds and lets the copy, cut and delete dialogs
 * offer only those. ProbeSelection is the common source: the copy command calls it to decide
 * whether to ask at all, and the dialogs call it to set up their boxes. SetSelection has to come
 * before the dialog is shown, because OnInitDialog reads the selection; with none, nothing is
 * offered. The copy dialog sets its boxes once, while the cut and delete dialog works them out
 * again as boxes are clicked.
 */
#include "ui/commands/copy_cut_dlgs.h"

#include "foundation/text/string_helpers.h"
#include "interfaces/automation.h"
#include "model/streams/stream.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window.h"
#include "ui/commands/clipboard_fill.h"
#include "ui/commands/copy_command.h"
#include "ui/commands/cut_delete.h"
#include "ui/commands/selection.h"

using namespace copy_cut_ids;

// Events and map entries are asked of any selection, but envelope nodes are looked for only in a
// track/event selection. A null selection gives an offer with everything false.
SelectionOffer ProbeSelection(CSelection* selection) {
    SelectionOffer offer;
    if (!selection)
        return offer;
    offer.events = selection->HasSelectedAudioEvents() || selection->HasSelectedMidiEvents();
    if (selection->IsTrackEventSelection()) {
        auto* trkEvt = static_cast<CTrkEvtSelection*>(selection);
        for (CStream* stream : trkEvt->GetStreams()) {
            if (!stream->IsStreamClass(CStream::kClassAutomation) || !stream->HasEnvelopeObject() ||
                !trkEvt->HasSelectedEvents(stream))
                continue;
            // Envelopes of buses, and of whatever else is not a clip, count with the track
            // envelopes, matching the single check box for them.
            if (clipboard_fill::ContainerKindOf(stream) == CONTAINER_CLIP)
                offer.clipEnvelopeNodes = true;
            else
                offer.trackEnvelopeNodes = true;
        }
    }
    offer.tempos = selection->AnyTempoChangeInRange();
    offer.meters = selection->AnyMeterChangeInRange();
    offer.markers = selection->AnyMarkerInRange();
    return offer;
}

namespace {

// An offered box keeps its check mark. One that is not offered is cleared as well as disabled, so
// it cannot stay ticked out of the user's reach.
void OfferControl(HWND dialog, int id, bool offered) {
    if (!offered)
        CheckDlgButton(dialog, id, BST_UNCHECKED);
    EnableWindow(GetDlgItem(dialog, id), offered ? TRUE : FALSE);
}

// The six kind options both dialogs show, bound to their check boxes.
template <class Options>
void BindKindOptions(CGenDialog& dialog, Options* options) {
    // The dialog receives pointers into the caller's options, so these have to outlive it.
    dialog.BindProperty(kEventsAndClips, &options->EventsAndClips);
    dialog.BindProperty(kClipAutomation, &options->ClipAutomation);
    dialog.BindProperty(kTrackBusAutomation, &options->TrackBusAutomation);
    dialog.BindProperty(kMarkers, &options->Markers);
    dialog.BindProperty(kMeterKey, &options->MeterKey);
    dialog.BindProperty(kTempos, &options->Tempos);
}

}  // namespace

CEditCopyDlg::CEditCopyDlg(CCmdCopyProps* options, CWnd* parent) : CGenDialog(kTemplate, parent) {
    BindKindOptions(*this, options);
}

BOOL CEditCopyDlg::OnInitDialog() {
    CGenDialog::OnInitDialog();
    const SelectionOffer offer = ProbeSelection(m_selection);
    OfferControl(m_hWnd, kEventsAndClips, offer.events);
    OfferControl(m_hWnd, kClipAutomation, offer.clipEnvelopeNodes);
    OfferControl(m_hWnd, kTrackBusAutomation, offer.trackEnvelopeNodes);
    OfferControl(m_hWnd, kMarkers, offer.markers);
    OfferControl(m_hWnd, kMeterKey, offer.meters);
    OfferControl(m_hWnd, kTempos, offer.tempos);
    return TRUE;
}

CEditCutDlg::CEditCutDlg(CCmdCutOrDeleteProps* options, BOOL cut, CWnd* parent)
    : CGenDialog(cut ? kCutTemplate : kDeleteTemplate, parent), m_cut(cut) {
    BindKindOptions(*this, options);
    BindProperty(kWholeMeasures, &options->HoleWholeMeasures);
    BindProperty(kDeleteHole, &options->DeleteHole);
}

BOOL CEditCutDlg::OnInitDialog() {
    CGenDialog::OnInitDialog();
    // Worked out once, before UpdateControls needs it, since the selection stays the same while
    // the dialog is open. Streams without selected events do not count against it, and a selection
    // of another type leaves it true.
    m_allWhole = true;
    if (m_selection && m_selection->IsTrackEventSelection()) {
        auto* trkEvt = static_cast<CTrkEvtSelection*>(m_selection);
        for (CStream* stream : trkEvt->GetStreams()) {
            if (trkEvt->HasSelectedEvents(stream) && !trkEvt->IsStreamWhollySelected(stream, TRUE)) {
                m_allWhole = false;
                break;
            }
        }
    }
    ::SetWindowTextW(m_hWnd, LoadResString(m_cut ? kCutTitle : kDeleteTitle));
    UpdateControls();
    return TRUE;
}

// Streams without selected events, or whose content lies outside the range, are passed over. With
// From 960 and Thru 1920, a stream with content from 0 to 2400 and selected events must be
// selected exactly on the range. When no stream has selected events, the answer is true.
bool CEditCutDlg::IsCleanRange() const {
    if (!m_selection || !m_selection->IsTrackEventSelection())
        return false;
    auto* trkEvt = static_cast<CTrkEvtSelection*>(m_selection);
    const CXTime from = trkEvt->GetFrom();
    const CXTime thru = trkEvt->GetThru();
    for (CStream* stream : trkEvt->GetStreams()) {
        if (!trkEvt->HasSelectedEvents(stream))
            continue;
        CXTime cs;
        CXTime ce;
        stream->GetContentRange(&cs, &ce, 1);
        const bool overlaps = cs < thru && ce.IsAfter(from);
        if (overlaps && !trkEvt->IsStreamSelectionExact(stream))
            return false;
    }
    return true;
}

void CEditCutDlg::UpdateControls() {
    if (!IsCleanRange()) {
        ::CheckDlgButton(m_hWnd, kDeleteHole, BST_UNCHECKED);
        ::EnableWindow(::GetDlgItem(m_hWnd, kDeleteHole), FALSE);
    }
    // Read only after the box may have been cleared above, so a range that is not clean counts as
    // no hole. With the hole ticked every kind becomes available: Markers is enabled even when no
    // marker lies in the range.
    const bool hole = ::IsDlgButtonChecked(m_hWnd, kDeleteHole) == BST_CHECKED;
    const SelectionOffer offer = ProbeSelection(m_selection);
    const auto enable = [&](int id, bool on) {
        ::EnableWindow(::GetDlgItem(m_hWnd, id), on ? TRUE : FALSE);
    };
    enable(kEventsAndClips, hole || offer.events);
    // Without a hole, clip envelope nodes alone are not enough; events must be offered too.
    enable(kClipAutomation, hole || (offer.events && offer.clipEnvelopeNodes));
    enable(kTrackBusAutomation, hole || offer.trackEnvelopeNodes);
    enable(kTempos, hole || offer.tempos);
    enable(kMeterKey, hole || offer.meters);
    enable(kMarkers, hole || offer.markers);
    enable(kWholeMeasures, hole);
    // Has to run last, because it overrides the state just given to the Clip automation box.
    KeepClipAutomationWithEvents();
}

void CEditCutDlg::KeepClipAutomationWithEvents() {
    const bool events = ::IsDlgButtonChecked(m_hWnd, kEventsAndClips) == BST_CHECKED;
    HWND clip = ::GetDlgItem(m_hWnd, kClipAutomation);
    if (m_cut) {
        ::CheckDlgButton(m_hWnd, kClipAutomation, events ? BST_CHECKED : BST_UNCHECKED);
        ::EnableWindow(clip, FALSE);
        return;
    }
    // Deleting events takes their clip automation along, so the box is ticked and locked; without
    // events it is free only if m_allWhole holds.
    if (events) {
        ::CheckDlgButton(m_hWnd, kClipAutomation, BST_CHECKED);
        ::EnableWindow(clip, FALSE);
    } else {
        ::EnableWindow(clip, m_allWhole ? TRUE : FALSE);
    }
}

BOOL CEditCutDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (HIWORD(wParam) == BN_CLICKED) {
        // The hole box affects every other option and needs the full update, while the events box
        // affects only Clip automation. The message goes on to the base class in either case.
        if (LOWORD(wParam) == kDeleteHole)
            UpdateControls();
        else if (LOWORD(wParam) == kEventsAndClips)
            KeepClipAutomationWithEvents();
    }
    return CGenDialog::OnCommand(wParam, lParam);
}
