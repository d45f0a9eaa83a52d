// Undo records for automation envelopes and clip settings: a shape edit
// kept as a snapshot of every event of the stream (undo and redo exchange
// the snapshot with the stream's events), inserting or replacing one SHAPE
// event, and an audio clip's snap offset. User-interface thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "interfaces/undo_action.h"
#include "model/events/event.h"

class CStream;
class IProjectDocument;

class CUndoShapeEdit : public CUndoAction {
public:
    // Snapshot only, for an edit the caller makes right afterwards.
    static CUndoShapeEdit* Create(IProjectDocument* document, CStream* stream, void* sender,
                                  BOOL notify);

    CString GetName() override { return CString(); }
    BOOL IsDone() override { return m_state == 1; }
    BOOL IsUndone() override { return m_state == 2; }
    BOOL Undo() override;
    BOOL Redo() override;

    virtual CStream* GetStream() { return m_stream; }
    // The change proper; the plain record changes nothing.
    virtual BOOL ApplyEdit() { return TRUE; }

protected:
    CUndoShapeEdit(IProjectDocument* document, CStream* stream, BOOL notify)
        : m_document(document), m_stream(stream), m_notify(notify) {}
    // Takes the snapshot and runs the edit; FALSE leaves the record unused.
    BOOL Apply(void* sender);
    static BOOL PushOrDelete(IProjectDocument* document, CUndoShapeEdit* record);

private:
    void TakeSnapshot(std::vector<CEvent>* out);
    BOOL Exchange(std::int32_t newState);

    IProjectDocument* m_document;
    CStream* m_stream;
    std::vector<CEvent> m_snapshot;
    std::int32_t m_state = 0;
    BOOL m_notify;
};

class CInsertShapeEvent final : public CUndoShapeEdit {
public:
    static constexpr std::uint32_t kNameId = 16541;
    static CInsertShapeEvent* Create(IProjectDocument* document, CStream* stream,
                                     std::int32_t index, const CEvent& shape, void* sender,
                                     BOOL notify, BOOL merge);
    static BOOL Execute(IProjectDocument* document, CStream* stream, std::int32_t index,
                        const CEvent& shape, void* sender, BOOL merge);

    CString GetName() override;
    BOOL ApplyEdit() override;

private:
    CInsertShapeEvent(IProjectDocument* document, CStream* stream, std::int32_t index,
                      const CEvent& shape, BOOL notify, BOOL merge)
        : CUndoShapeEdit(document, stream, notify), m_index(index), m_shape(shape),
          m_merge(merge) {}

    std::int32_t m_index;
    CEvent m_shape;
    BOOL m_merge;
};

class CModifyShapeEvent final : public CUndoShapeEdit {
public:
    static constexpr std::uint32_t kNameId = 16624;
    static CModifyShapeEvent* Create(IProjectDocument* document, CStream* stream,
                                     std::int32_t index, const CEvent& shape, void* sender);
    static BOOL Execute(IProjectDocument* document, CStream* stream, std::int32_t index,
                        const CEvent& shape, void* sender);

    CString GetName() override;
    BOOL ApplyEdit() override;

private:
    CModifyShapeEvent(IProjectDocument* document, CStream* stream, std::int32_t index,
                      const CEvent& shape)
        : CUndoShapeEdit(document, stream, TRUE), m_index(index), m_shape(shape) {}

    std::int32_t m_index;
    CEvent m_shape;
};

class CModifySnapOffset final : public CUndoAction {
public:
    static constexpr std::uint32_t kNameId = 18366;
    // Null without a stream or when the stream has no clip.
    static CModifySnapOffset* Create(IProjectDocument* document, CStream* stream,
                                     std::int64_t offset, void* sender);

    CString GetName() override;
    BOOL IsDone() override { return m_state == 1; }
    BOOL IsUndone() override { return m_state == 2; }
    BOOL Undo() override;
    BOOL Redo() override;
    virtual BOOL Apply(void* sender);

private:
    CModifySnapOffset(IProjectDocument* document, CStream* stream, std::int64_t offset)
        : m_document(document), m_stream(stream), m_other(offset) {}
    BOOL Exchange(void* sender, std::int32_t newState);

    std::int32_t m_state = 0;
    IProjectDocument* m_document;
    CStream* m_stream;
    std::int64_t m_other;
};
