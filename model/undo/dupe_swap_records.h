// Undo records that work through a change journal: the edit is made on the
// journal's duplicates and brought into the project by one swap; undo and
// redo swap again, inside a transport pause, and are refused while a
// recording pass runs. CAddTempo and CModifyTempo change one tempo entry
// this way, or directly in the project's tempo map when no journal can be
// made. User-interface thread only.
#pragma once

#include <cstdint>

#include "interfaces/undo_action.h"
#include "model/time/tempo_map.h"

class CMeterMap;
class CSelection;
class CSeq;
class CTempoMap;
class CStream;
class CTrack;
class IChangeJournal;
class IProjectDocument;

// The follow-up of every tempo-map edit made through a change journal, run
// after the journal's copy of the map was edited and before the swap: the
// time views register one at start-up that trims clips the new map would
// start before zero (inside the same journal). `seq` is the project the
// journal was made over. Nothing happens until a hook is set, nor without a
// journal. Null unregisters.
void SetTempoDrawingHook(void (*hook)(CSeq* seq, IChangeJournal* journal));
void ApplyTempoDrawing(CSeq* seq, IChangeJournal* journal);
// Re-times a project's audio after its tempo map changed from `before` to `after`. Audio is
// not re-timed to tempo in this system: it answers TRUE and changes nothing.
BOOL RetimeAudioForTempo(CTempoMap* before, CTempoMap* after, CSeq* seq);

class CUndoDupeAndSwap : public CUndoAction {
public:
    static CUndoDupeAndSwap* CreateForStreams(std::uint32_t nameId, CSelection* selection,
                                              CStream* stream, std::int32_t option);
    static CUndoDupeAndSwap* Create(std::uint32_t nameId, CSelection* selection, CTrack* track,
                                    std::int32_t option);
    static CUndoDupeAndSwap* CreateForTempoMap(std::uint32_t nameId, CSelection* selection,
                                               CSeq* seq, CTempoMap** tempoMap);
    static CUndoDupeAndSwap* CreateForMeterMap(std::uint32_t nameId, CSelection* selection,
                                               CSeq* seq, CMeterMap** meterMap);
    static CUndoDupeAndSwap* CreateForObjects(std::uint32_t nameId, CSelection* selection,
                                              CSeq* seq, CSeq** duplicate);
    ~CUndoDupeAndSwap() override;

    CString GetName() override;
    BOOL IsDone() override { return m_state == 1; }
    BOOL IsUndone() override { return m_state == 2; }
    BOOL Undo() override;
    BOOL Redo() override;
    virtual BOOL IsUnpaused() { return m_noPause; }

    // Swaps the edited duplicates in and pushes the record onto the
    // document's history. FALSE while recording, when already applied or
    // without a journal; FALSE (after the swap) without a document.
    BOOL Commit();
    // Swaps once without pushing (for a record placed into a group).
    BOOL ApplyOnce();

    IChangeJournal* GetJournal() const { return m_journal; }

protected:
    CUndoDupeAndSwap(IProjectDocument* document, std::uint32_t nameId)
        : m_document(document), m_nameId(nameId) {}
    // The project the journal was made over, or null.
    CSeq* JournalProject() const;
    void SwapJournal(bool paused);

    std::int32_t m_state = 0;
    IProjectDocument* m_document;
    IChangeJournal* m_journal = nullptr;
    std::uint32_t m_nameId;
    // Records over the tempo or meter map clear it: the engine's core keeps the tempo it
    // started with, so a playing project is stopped around the swap and restarted at the same
    // tick under the new map.
    BOOL m_noPause = TRUE;

private:
    static CUndoDupeAndSwap* Start(std::uint32_t nameId, CSelection* selection, CSeq* seq);
};

class CAddTempo final : public CUndoDupeAndSwap {
public:
    static constexpr std::uint32_t kNameId = 16985;
    static BOOL Execute(CSeq* seq, const CTempoEntry& entry, void* sender);

    BOOL Undo() override;
    BOOL Redo() override;
    std::int32_t GetIndex() const { return m_index; }

private:
    CAddTempo(IProjectDocument* document, CSeq* seq, const CTempoEntry& entry)
        : CUndoDupeAndSwap(document, kNameId), m_seq(seq), m_entry(entry) {}
    BOOL Do(void* sender);
    void Tell(void* sender);
    // Gives the project, the selection and the automation document a fresh
    // copy of the project's time server; FALSE when none can be made.
    BOOL ExchangeTimeServer();

    CSeq* m_seq;
    std::int32_t m_index = -1;
    CTempoEntry m_entry;
};

class CModifyTempo final : public CUndoDupeAndSwap {
public:
    static BOOL Execute(CSeq* seq, std::int32_t index, const CTempoEntry& entry, void* sender,
                        std::uint32_t nameId);

    BOOL Undo() override;
    BOOL Redo() override;

private:
    CModifyTempo(IProjectDocument* document, CSeq* seq, std::int32_t index,
                 const CTempoEntry& entry, std::uint32_t nameId)
        : CUndoDupeAndSwap(document, nameId), m_seq(seq), m_index(index), m_new(entry) {}
    BOOL Do(void* sender);
    BOOL ExchangeDirect(std::int32_t newState);

    CSeq* m_seq;
    std::int32_t m_index;
    CTempoEntry m_old;
    CTempoEntry m_new;
};
