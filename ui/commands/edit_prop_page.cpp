/*
 * Moves the drag-and-drop options and the automatic-crossfade flag into a working copy, lets a
 * property page edit that copy, and moves the result back. BeginEditOptions has to fill the copy
 * before a page is shown on it, and the edited values reach the shared options and the application
 * only through CommitEditOptions. The page adds one decision of its own to its base class: whether
 * the crossfade box can be used.
 */
#include "ui/commands/edit_prop_page.h"

#include "model/streams/stream.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window.h"
#include "ui/commands/command_context.h"
#include "ui/commands/selection.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/quorvane_doc.h"

namespace {

// Copies option by option in both directions, so an option missing here would neither reach the
// page nor come back from it.
void CopyDropOptions(const CDragDropOptions& from, CDragDropOptions* to) {
    to->DropBehavior.CopyFrom(from.DropBehavior);
    to->MeasureAlign.CopyFrom(from.MeasureAlign);
    to->AskEveryTime.CopyFrom(from.AskEveryTime);
    to->LinkedClipsWhenPossible.CopyFrom(from.LinkedClipsWhenPossible);
}

// Whether the active project's selection holds an audio clip or event.
bool ActiveSelectionHoldsAudio() {
    CQuorvaneDoc* doc = commands::GetActiveDoc();
    CSelection* selection = doc ? doc->GetSelection() : nullptr;
    // This test is what makes the static_cast below valid.
    if (!selection || !selection->IsTrackEventSelection())
        return false;
    auto* trkEvt = static_cast<CTrkEvtSelection*>(selection);
    for (std::int32_t i = 0; i < trkEvt->GetStreamCount(); ++i) {
        CStream* s = trkEvt->GetStreamAt(i);
        if (s && s->GetAudioEventCount() > 0)
            return true;
    }
    return false;
}

}  // namespace

void BeginEditOptions(CEditOptions* copy) {
    SnapshotDragDropOptions();
    CopyDropOptions(DragDropOptions(), &copy->drop);
    CQuorvaneApp* app = GetQuorvaneApp();
    copy->AutoCrossfade.CopyFrom(CPropBool(app && app->m_bAutoCrossfade ? TRUE : FALSE));
}

void CommitEditOptions(const CEditOptions& copy) {
    // The shared options take the values first, because the commit call that follows is not handed
    // the copy.
    CopyDropOptions(copy.drop, &DragDropOptions());
    CommitDragDropOptions(kDragContextOptions, FALSE);
    CQuorvaneApp* app = GetQuorvaneApp();
    const std::uint32_t crossfade = copy.AutoCrossfade.Get() ? 1u : 0u;
    // Both sides are reduced to true or false, so a stored 2 equals a new 1 and the setter runs
    // only on a real change.
    if (app && (app->m_bAutoCrossfade != 0) != (crossfade != 0))
        app->SetAutoCrossfade(crossfade);
}

CEditPropPage::CEditPropPage() : CEditPropPage(nullptr, kDragContextOptions, FALSE) {}

CEditPropPage::CEditPropPage(CEditOptions* options, int context, BOOL transposing)
    : CDragDropPropPage(kTemplate, options ? &options->drop : nullptr, context, transposing),
      m_edit(options) {
    if (m_edit)
        BindProperty(kAutoCrossfade, &m_edit->AutoCrossfade);
    // Looked at before the sheet opens: while it is up, no project view is
    // active.
    m_crossfadeLocked = m_context != kDragContextOptions && commands::GetActiveDoc() &&
                        !ActiveSelectionHoldsAudio();
}

BOOL CEditPropPage::OnInitDialog() { return CDragDropPropPage::OnInitDialog(); }

void CEditPropPage::UpdateEnabling() {
    CDragDropPropPage::UpdateEnabling();
    if (!m_options)
        return;
    // Crossfades are made where new audio blends over old.
    const bool blend = m_options->DropBehavior.Get() == CPasteArgs::kBlend;
    ::EnableWindow(::GetDlgItem(m_hWnd, kAutoCrossfade), blend && !m_crossfadeLocked);
}

BOOL CEditPropPage::OnCommand(WPARAM wParam, LPARAM lParam) {
    // A click on the crossfade box bypasses the drag-and-drop page's handler and goes to the
    // general page, so the enabling is refreshed here.
    if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == kAutoCrossfade) {
        const BOOL result = CGenPropertyPage::OnCommand(wParam, lParam);
        UpdateEnabling();
        return result;
    }
    return CDragDropPropPage::OnCommand(wParam, lParam);
}
