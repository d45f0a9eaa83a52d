/*
 * Runs an edit on duplicates and commits it by swapping them with the project's objects. Do
 * creates the journal and the working selection, calls Prepare and DoIt, swaps, and then lets
 * AfterSwap bring envelopes up to date; Undo and Redo swap the same journal again. The journal,
 * the state and the unguarded flag left by Do govern those later swaps. The remaining functions
 * look up menu texts and clean them for use as command names.
 */
#include "ui/commands/command.h"

#include <atomic>

#include "foundation/settings/ui_hooks.h"
#include "foundation/threads/seq_edit_guard.h"
#include "model/automation/param_connection_envelope.h"
#include "model/seq/seq.h"
#include "model/streams/stream.h"
#include "ui/commands/audition_run.h"
#include "ui/commands/duper_swapper.h"
#include "ui/commands/selection.h"

namespace {

std::atomic<MenuTextLookup> g_menuLookup{nullptr};

// Suspends a running transport for the life of the object.
class TransportSuspension {
public:
    // Only a transport found running is suspended, so Resume does not start one that was stopped.
    TransportSuspension() : m_transport(GetGuardTransport()) {
        if (m_transport && m_transport->IsTransportRunning()) {
            m_transport->SuspendTransport();
            m_suspended = true;
        }
    }
    ~TransportSuspension() { Resume(); }
    TransportSuspension(const TransportSuspension&) = delete;
    TransportSuspension& operator=(const TransportSuspension&) = delete;

    // Clearing the flag makes a second call do nothing, so Do can resume early while the
    // destructor still covers its failing exits.
    void Resume() {
        if (m_suspended)
            m_transport->ResumeTransport();
        m_suspended = false;
    }

private:
    IEngineTransport* m_transport;
    bool m_suspended = false;
};

}  // namespace

CCommand::~CCommand() {
    DiscardJournal();
}

void CCommand::DiscardJournal() {
    if (m_journal)
        CDuperSwapper::Destroy(m_journal);
    m_journal = nullptr;
}

CString CCommand::GetName() {
    return GetMenuItemText(GetCommandId());
}

CScriptValue CCommand::RunFromScript(CSelection* selection, std::int32_t, const WCHAR* const*,
                                     CScriptContext*) {
    Do(selection);
    return CScriptValue{};
}

BOOL CCommand::CanSwapUnguarded(CSelection*) {
    return FALSE;
}

BOOL CCommand::RunInteractive(CSelection* selection) {
    return Do(selection);
}

BOOL CCommand::Audition(CPlugInDlg* dialog, CPresetAuditionPropertySheet* sheet,
                        IProjectDocument* document) {
    CAuditionCallerRef caller(dialog, sheet);
    return RunCommandAudition(this, caller.Get(), document, GetAuditionHost());
}

BOOL CCommand::IsPresetCapable(void*, void*, void*) {
    return FALSE;
}

// A command that edits must override this: the default fails, so Do ends before the swap.
BOOL CCommand::DoIt(CSelection*) {
    return FALSE;
}

BOOL CCommand::Prepare(CSelection*, CDuperSwapper*) {
    return TRUE;
}

BOOL CCommand::Do(CSelection* selection) {
    CWaitCursorScope wait;
    TransportSuspension suspension;
    if (!selection)
        return FALSE;
    // A journal left from an earlier failed run holds nothing the project
    // needs.
    DiscardJournal();
    CDuperSwapper* journal = nullptr;
    CSelection* working = nullptr;
    if (!selection->CreateJournal(&journal, &working))
        return FALSE;
    m_journal = journal;
    const BOOL succeeded = Prepare(selection, m_journal) && DoIt(working);
    delete working;
    if (!succeeded)
        return FALSE;  // the duplicates go with the command
    // Kept in a member because undo and redo must swap in the same mode, and AfterSwap reads it
    // too.
    m_unguarded = CanSwapUnguarded(selection);
    m_journal->Swap(m_keepSelection, m_unguarded ? FALSE : TRUE);
    m_state = kDone;
    // AfterSwap asks whether the transport is playing, so the transport is resumed first.
    suspension.Resume();
    AfterSwap();
    return TRUE;
}

BOOL CCommand::SwapAgain(std::int32_t from, std::int32_t to) {
    // The state test keeps the swaps alternating: a second undo in a row finds kUndone instead of
    // kDone and returns FALSE.
    if (!m_journal || m_state != from)
        return FALSE;
    // Later swaps exchange the selections' time ranges with the duplicates'.
    m_journal->Swap(FALSE, m_unguarded ? FALSE : TRUE);
    AfterSwap();
    m_state = to;
    return TRUE;
}

BOOL CCommand::Undo() {
    return SwapAgain(kDone, kUndone);
}

BOOL CCommand::Redo() {
    return SwapAgain(kUndone, kDone);
}

BOOL CCommand::AfterSwap() {
    if (!m_journal)
        return FALSE;
    IEngineTransport* transport = GetGuardTransport();
    const bool playing = transport && transport->IsPlaying();
    // A guarded swap's edit guard has already resynchronised playback.
    if (playing && !m_unguarded)
        return TRUE;
    for (std::int32_t i = 0; i < m_journal->GetStreamEntryCount(); ++i) {
        CStream* stream = m_journal->GetStreamKeyAt(i);
        if (!stream->IsStreamClass(CStream::kClassAutomation))
            continue;
        if (!playing) {
            NotifyEnvelopeValueAtNow(stream);
            continue;
        }
        // Streams without an envelope object, or whose sync fails, are passed over; the first that
        // succeeds ends the loop after one resynchronisation.
        if (stream->HasEnvelopeObject() && SUCCEEDED(stream->SyncEnvelopeToEngine(false))) {
            // A guard that ends at once makes the transport catch up.
            CSeqEditGuard resync(m_journal->GetProjectSeq(), CSeqEditGuard::kNotifyDocument);
            break;
        }
    }
    return TRUE;
}

void CCommand::JournalAddNewTrack(CTrack* track, std::int32_t position) {
    if (m_journal)
        m_journal->AddNewTrack(track, position);
}

void CCommand::JournalDropTrack(CTrack* duplicate) {
    if (m_journal)
        m_journal->DropTrackDuplicate(duplicate);
}

void CCommand::JournalAddNewStream(CStream* stream) {
    if (m_journal)
        m_journal->AddNewStream(stream);
}

void CCommand::JournalDropStream(CStream* duplicate) {
    if (m_journal)
        m_journal->DropStreamDuplicate(duplicate);
}

void SetMenuTextLookup(MenuTextLookup lookup) {
    g_menuLookup.store(lookup);
}

CString GetMenuItemText(std::uint32_t commandId) {
    CString text;
    MenuTextLookup lookup = g_menuLookup.load();
    // A failed lookup gives an empty string, even if the lookup wrote something to the text.
    if (!lookup || !lookup(commandId, &text))
        return CString();
    CleanMenuItemText(&text);
    return text;
}

void CleanMenuItemText(CString* text) {
    if (!text)
        return;
    // The marks are tried by kind, not by position, and the first kind found decides the cut.
    // "Open..." followed by a tab and "Ctrl+O" becomes "Open", and the tab is not looked for.
    int cut = text->Find(u"...");
    if (cut < 0)
        cut = text->Find(u'\t');
    if (cut < 0)
        cut = text->Find(u'\b');
    if (cut >= 0)
        *text = text->Left(cut);
    if (IsJapaneseUI()) {
        // Must come before the ampersands are removed, since it searches for one. In "ABC(&X)" the
        // opening bracket is at 3 and the closing one at 6, so four characters go and "ABC" is
        // left.
        const int at = text->Find(u"(&");
        if (at >= 0 && at + 3 < text->GetLength() && (*text)[at + 3] == u')')
            text->Delete(at, 4);
    }
    text->Remove(u'&');
}
