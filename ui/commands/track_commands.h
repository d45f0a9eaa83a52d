// Whole-track commands through the change journal: setting a track property on duplicates
// (CCmdSetTrackProperty with the name and output commands), emptying tracks of their streams
// (CCmdTrackWipe) and deleting tracks (CCmdTrackKill); and the two small records that larger
// edits put into their undo composites: moving a track in the order and between folders
// (CCmdMoveTrack) and changing the current track (CCmdSetCurTrk). Each acts on one given track,
// else the selected tracks (whole or through selected events), else the current track.
// User-interface thread only.
#pragma once

#include <cstdint>

#include "interfaces/undo_action.h"
#include "platform/system/cstring.h"
#include "ui/commands/command.h"
#include "ui/commands/selection.h"

class CSeq;
class IEffectPropsViews;
class IEffectsBin;
class IProjectDocument;

// The console's plug-in windows; borrowed, null removes them.
void SetEffectPropsViews(IEffectPropsViews* views);
IEffectPropsViews* GetEffectPropsViews();
// Closes the open property windows of every plug-in in `bin` (null: nothing to close).
void CloseEffectPropsViewsOf(IEffectsBin* bin);

class CCmdSetTrackProperty : public CCommand, public IForEachTrack {
public:
    // -1: the selected tracks, else the current track.
    explicit CCmdSetTrackProperty(std::int32_t trackId) : m_trackId(trackId) {}

    BOOL Undo() override;
    BOOL Redo() override;
    BOOL DoIt(CSelection* working) override;
    BOOL Prepare(CSelection* selection, CDuperSwapper* journal) override;

protected:
    // The base DoIt, then on success the views hear the hint.
    BOOL DoItThenNotify(CSelection* working, std::int32_t hint);

    std::int32_t m_trackId;
    IProjectDocument* m_document = nullptr;
    // Whether the document's selection held anything when the command was prepared.
    bool m_anySelected = false;
};

class CCmdTrackName final : public CCmdSetTrackProperty {
public:
    static constexpr std::uint32_t kCommandId = 32915;
    CCmdTrackName() : CCmdSetTrackProperty(-1) {}
    std::uint32_t GetCommandId() override { return kCommandId; }
    // The one-value prompt for the name; Cancel changes nothing.
    BOOL RunInteractive(CSelection* selection) override;
    // One value (the name) or two (name, track position).
    CScriptValue RunFromScript(CSelection* selection, std::int32_t argc, const WCHAR* const* argv,
                               CScriptContext* context) override;
    BOOL DoIt(CSelection* working) override;
    int Visit(CSelection* selection, CTrack* track) override;

    void SetNewName(const CString& name) { m_name = name; }
    void SetTrackId(std::int32_t id) { m_trackId = id; }

private:
    CString m_name;
};

class CCmdTrackPort final : public CCmdSetTrackProperty {
public:
    static constexpr std::uint32_t kCommandId = 32918;
    static constexpr std::int32_t kUnchanged = 0x7FFFFFFF;
    // A track id that does not exist yet makes the track.
    CCmdTrackPort(std::int32_t trackId, std::int32_t audioPort, std::int32_t midiPort)
        : CCmdSetTrackProperty(trackId), m_audioPort(audioPort), m_midiPort(midiPort) {}
    std::uint32_t GetCommandId() override { return kCommandId; }
    BOOL DoIt(CSelection* working) override;
    int Visit(CSelection* selection, CTrack* track) override;

private:
    std::int32_t m_audioPort;
    std::int32_t m_midiPort;
};

class CCmdTrackWipe final : public CCommand, public IForEachTrack {
public:
    static constexpr std::uint32_t kCommandId = 32931;
    static BOOL CanRun(CSelection* selection);
    std::uint32_t GetCommandId() override { return kCommandId; }
    BOOL Prepare(CSelection* selection, CDuperSwapper* journal) override;
    BOOL DoIt(CSelection* working) override;
    int Visit(CSelection* selection, CTrack* track) override;

private:
    bool m_anySelected = false;
};

class CCmdTrackKill final : public CCommand, public IForEachTrack {
public:
    static constexpr std::uint32_t kCommandId = 32930;
    std::uint32_t GetCommandId() override { return kCommandId; }
    BOOL Prepare(CSelection* selection, CDuperSwapper* journal) override;
    BOOL DoIt(CSelection* working) override;
    int Visit(CSelection* selection, CTrack* track) override;

private:
    CSeq* m_liveSeq = nullptr;
    bool m_anySelected = false;
    std::int32_t m_removed = 0;
};

class CCmdMoveTrack final : public CUndoAction {
public:
    static constexpr std::uint32_t kNameString = 16547;
    explicit CCmdMoveTrack(IProjectDocument* document) : m_document(document) {}

    CString GetName() override;
    BOOL IsDone() override { return m_state == 1 ? TRUE : FALSE; }
    BOOL IsUndone() override { return m_state == 2 ? TRUE : FALSE; }
    BOOL Undo() override;
    BOOL Redo() override { return Apply(); }
    BOOL Apply() { return Move(m_from, m_to, m_fromFolder, m_toFolder); }
    BOOL Move(std::int32_t from, std::int32_t to, std::int32_t fromFolder, std::int32_t toFolder);

    // Filled by the creator; positions without the mains track, folder -1 for none.
    std::int32_t m_from = 0;
    std::int32_t m_to = 0;
    std::int32_t m_fromFolder = -1;
    std::int32_t m_toFolder = -1;

private:
    IProjectDocument* m_document;
    std::int32_t m_state = 0;
};

class CCmdSetCurTrk final : public CUndoAction {
public:
    // The old id is the document's current track now.
    CCmdSetCurTrk(IProjectDocument* document, std::int32_t newId);

    CString GetName() override { return CString(); }
    BOOL IsDone() override { return m_state == 1 ? TRUE : FALSE; }
    BOOL IsUndone() override { return m_state == 2 ? TRUE : FALSE; }
    BOOL Undo() override;
    BOOL Redo() override { return Apply(m_newId); }
    // Makes the track current when the project has it; succeeds in every case.
    BOOL Apply(std::int32_t id);

private:
    IProjectDocument* m_document;
    std::int32_t m_state = 0;
    std::int32_t m_oldId;
    std::int32_t m_newId;
};
