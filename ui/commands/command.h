// CCommand: the base of the undoable edit commands. A command never edits
// the project directly: it asks the selection for a change journal, edits
// the journal's private duplicates (Prepare, then DoIt on a working
// selection over them) and commits by swapping the journal; undo and redo
// swap it again. A command that fails leaves the project untouched. The
// running transport is suspended while a command runs. The virtual
// operations keep their fixed order. User-interface thread only.
#pragma once

#include <cstdint>

#include "interfaces/undo_action.h"
#include "platform/com/guid.h"
#include "platform/system/cstring.h"

class CDuperSwapper;
class CSelection;
class CStream;
class CTrack;
class IProjectDocument;
class CPlugInDlg;
class CPresetAuditionPropertySheet;

class CCommand : public CUndoAction {
public:
    static constexpr std::int32_t kNew = 0;
    static constexpr std::int32_t kDone = 1;
    static constexpr std::int32_t kUndone = 2;

    CCommand() = default;
    // Destroys the journal with every duplicate in it.
    ~CCommand() override;

    // The cleaned text of the command's main-menu item.
    CString GetName() override;
    BOOL IsDone() override { return m_state == kDone ? TRUE : FALSE; }
    BOOL IsUndone() override { return m_state == kUndone ? TRUE : FALSE; }
    // Runs Do on the selection; the result is not reported to the script.
    CScriptValue RunFromScript(CSelection* selection, std::int32_t argc, const WCHAR* const* argv,
                               CScriptContext* context) override;
    // Only from done (undo) or undone (redo) with a journal: swaps it again.
    BOOL Undo() override;
    BOOL Redo() override;
    virtual CString GetScriptName() { return CString(); }
    virtual std::uint32_t GetCommandId() = 0;
    // Whether the commit may swap without the project's edit guard (which
    // keeps playback running).
    virtual BOOL CanSwapUnguarded(CSelection* selection);
    virtual BOOL RunInteractive(CSelection* selection);
    virtual BOOL CanAudition() { return TRUE; }
    virtual BOOL AuditionWholeSelection() { return FALSE; }
    // Plays the command's result on a stretch of the selection and takes it
    // back (the application's audition host plays it); FALSE when the
    // command did not run. Every track's archived state is put back.
    virtual BOOL Audition(CPlugInDlg* dialog, CPresetAuditionPropertySheet* sheet,
                          IProjectDocument* document);
    virtual GUID GetPresetClassId() { return GUID_NULL; }
    virtual BOOL IsPresetCapable(void* a, void* b, void* c);
    // The life cycle: journal, Prepare, DoIt, swap. TRUE when done.
    virtual BOOL Do(CSelection* selection);
    virtual BOOL DoIt(CSelection* working);
    virtual BOOL Prepare(CSelection* selection, CDuperSwapper* journal);

    std::int32_t GetState() const { return m_state; }
    CDuperSwapper* GetJournal() const { return m_journal; }
    // Destroys the journal with its duplicates; an audition that took its
    // run back leaves the command ready to run again.
    void DiscardJournal();

protected:
    // What concrete commands report to the journal; nothing without one.
    void JournalAddNewTrack(CTrack* track, std::int32_t position);
    void JournalDropTrack(CTrack* duplicate);
    void JournalAddNewStream(CStream* stream);
    void JournalDropStream(CStream* duplicate);
    // After every swap: envelopes the swap changed reach the automation
    // groups (while stopped) or the playing engine (after an unguarded
    // swap). FALSE without a journal.
    BOOL AfterSwap();

    std::int32_t m_state = kNew;
    // Handed to the commit's swap; a command that must give its working
    // time range back to the document clears it.
    BOOL m_keepSelection = TRUE;
    CDuperSwapper* m_journal = nullptr;  // owned
    BOOL m_unguarded = FALSE;

private:
    BOOL SwapAgain(std::int32_t from, std::int32_t to);
};

// Looks the text of a main-menu item up by command id; FALSE when there is
// no main menu or no such item. The user interface installs it.
using MenuTextLookup = BOOL (*)(std::uint32_t commandId, CString* text);
void SetMenuTextLookup(MenuTextLookup lookup);

// The cleaned text of the main-menu item with that id; empty without a
// main menu. Each call returns its own text.
CString GetMenuItemText(std::uint32_t commandId);
// Cuts the text at "...", else at the accelerator's tab, else at a
// right-alignment mark; in the Japanese interface drops a "(&X)" mnemonic;
// then removes every ampersand.
void CleanMenuItemText(CString* text);
