// Undo records that take a whole stream out of its track and put it back:
// CCreateStream (undoes a creation), CDestroyStream (undoes a removal) and
// CUndoRecording (the streams one recording pass made). The stream never
// dies while a record holds it: it waits in a track of a private holding
// project. User-interface thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "interfaces/undo_action.h"
#include "platform/com/hresult.h"

class CClip;
class CSeq;
class CStream;
class CTrack;
class IProjectDocument;

class CStreamRecord : public CUndoAction {
public:
    ~CStreamRecord() override;

    CString GetName() override { return CString(); }
    BOOL IsDone() override { return m_state == 1; }
    BOOL IsUndone() override { return m_state == 2; }
    // The first application; FALSE (nothing moved) when the holding project
    // cannot be made.
    virtual BOOL Record(void* sender) = 0;

    CSeq* GetHoldingSeq() const { return m_holdSeq; }

protected:
    explicit CStreamRecord(CStream* stream);
    BOOL MakeHolding();
    IProjectDocument* Document() const;
    void Tell(void* sender, std::int32_t hint, std::intptr_t argument);
    void DropSelection();
    bool NeedsSeqGuard() const;
    // Bind the envelope connection to its group again after it came back.
    void RebindEnvelope();

    std::int32_t m_state = 0;
    CStream* m_stream;
    CTrack* m_track;
    CSeq* m_seq;
    CTrack* m_holdTrack = nullptr;
    CSeq* m_holdSeq = nullptr;
    CClip* m_clip = nullptr;  // held reference
};

class CCreateStream final : public CStreamRecord {
public:
    explicit CCreateStream(CStream* stream) : CStreamRecord(stream) {}
    BOOL Record(void* sender) override;
    BOOL Undo() override;
    BOOL Redo() override;
};

class CDestroyStream final : public CStreamRecord {
public:
    explicit CDestroyStream(CStream* stream);
    BOOL Record(void* sender) override;
    BOOL Undo() override;
    BOOL Redo() override;

private:
    BOOL MoveOut(void* sender);
};

// Resets the parameter of a mute envelope before its stream leaves:
// E_UNEXPECTED for a stream that is not an automation stream, E_FAIL
// without an envelope connection.
HRESULT ResetEnvelopeParameter(CStream* stream);

class CUndoRecording final : public CUndoAction {
public:
    static constexpr std::uint32_t kNameId = 17198;
    CUndoRecording(IProjectDocument* document, const std::vector<CStream*>& streams);
    ~CUndoRecording() override;

    CString GetName() override;
    BOOL IsDone() override { return m_state == 0; }
    BOOL IsUndone() override { return m_state == 1; }
    BOOL Undo() override;
    BOOL Redo() override;

private:
    std::int32_t m_state = 0;  // 0 done, 1 undone
    IProjectDocument* m_document;
    CSeq* m_holdSeq = nullptr;
    std::vector<CStream*> m_streams;
};
