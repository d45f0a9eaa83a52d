// The project's buses as the user changes them: inserting a bus and deleting one (one-shot
// operations without undo, CInsertBus and CDeleteBus) and moving a bus to another place of its
// list (CCmdMoveBus, an undo record). All work on the project's topology manager; the views hear
// hint 21 after a change and hint 19 before a bus goes. The document's insert and delete
// operations and the Insert menu's bus items reach them through InstallBusCommandRows.
// User-interface thread only.
#pragma once

#include <cstdint>

#include "interfaces/undo_action.h"
#include "platform/com/hresult.h"
#include "platform/system/cstring.h"
#include "platform/system/win_scalars.h"

class CQuorvaneMFCDoc;
class IAudioBus;
class IProjectDocument;

namespace commands {

inline constexpr UINT kCmdInsertAudioBus = 33829;
inline constexpr UINT kCmdInsertSurroundBus = 33908;
// Hints: the buses changed; a bus is about to go (argument: its index); a bus was added by the
// Insert menu (argument: the new bus's id).
inline constexpr std::int32_t kHintBusesChanged = 21;
inline constexpr std::int32_t kHintBusDeleting = 19;
inline constexpr std::int32_t kHintBusAdded = 40;

// A one-shot change of the project's buses. Run keeps the operation's result.
class CBusCommand {
public:
    explicit CBusCommand(IProjectDocument* document) : m_document(document) {}
    virtual ~CBusCommand() = default;
    BOOL Run() { return Do(); }
    virtual BOOL Do() = 0;
    HRESULT GetResult() const { return m_result; }

protected:
    IProjectDocument* m_document;
    HRESULT m_result = E_FAIL;
};

class CInsertBus final : public CBusCommand {
public:
    // `bus` (may be null) receives the new bus; position -1 leaves it at the end of its list.
    CInsertBus(IProjectDocument* document, std::int32_t kind, IAudioBus** bus, std::int32_t position,
               std::uint32_t creation)
        : CBusCommand(document), m_kind(kind), m_bus(bus), m_position(position), m_creation(creation) {}
    BOOL Do() override;
    HRESULT InsertBus();

private:
    std::int32_t m_kind;
    IAudioBus** m_bus;
    std::int32_t m_position;
    std::uint32_t m_creation;
};

class CDeleteBus final : public CBusCommand {
public:
    // The index numbers the aux buses, then the output buses, as one list.
    CDeleteBus(IProjectDocument* document, std::uint32_t index) : CBusCommand(document), m_index(index) {}
    BOOL Do() override;
    HRESULT DeleteBus();

private:
    std::uint32_t m_index;
};

class CCmdMoveBus final : public CUndoAction {
public:
    static constexpr std::uint32_t kNameString = 16547;
    CCmdMoveBus(IProjectDocument* document, std::int32_t kind, std::uint32_t from, std::uint32_t to)
        : m_document(document), m_kind(kind), m_from(from), m_to(to) {}
    CString GetName() override;
    BOOL IsDone() override { return m_state == 1 ? TRUE : FALSE; }
    BOOL IsUndone() override { return m_state == 2 ? TRUE : FALSE; }
    BOOL Undo() override;
    BOOL Redo() override;
    // Moves the bus of the record's list from one place to another, then hint 21.
    BOOL MoveBus(std::uint32_t from, std::uint32_t to);
    // The first application: done on success.
    BOOL Apply();

private:
    IProjectDocument* m_document;
    std::int32_t m_kind;
    std::int32_t m_state = 0;
    std::uint32_t m_from;
    std::uint32_t m_to;
};

// Make, run and hand back the operation (the caller deletes it and reads its result).
CInsertBus* RunInsertBus(IProjectDocument* document, IAudioBus** bus, std::int32_t kind, std::int32_t position,
                         std::uint32_t creation);
CDeleteBus* RunDeleteBus(IProjectDocument* document, std::uint32_t index);
// Moves a bus and puts the move on the document's undo history; a move the history refuses is
// taken back. FALSE when nothing moved.
BOOL DoMoveBus(IProjectDocument* document, std::int32_t kind, std::uint32_t from, std::uint32_t to);

// The document's bus operations and the Insert menu's bus items (33829 a bus made with creation
// value 1, 33908 with 3; both off while recording, each followed by hint 40 with the new bus).
void InstallBusCommandRows(CQuorvaneMFCDoc& doc);

}  // namespace commands
