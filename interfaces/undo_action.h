// CUndoAction: one step of a document's undo history: an edit that has been
// applied and can be taken back and applied again. The history (model/undo)
// orders, names and deletes the records; the records themselves (commands of
// ui/commands, the data model's own records) know what they change. The
// virtual operations keep their fixed order. User-interface thread only.
#pragma once

#include <cstdint>
#include <ctime>

#include "platform/system/cstring.h"
#include "platform/system/win_scalars.h"

class CSelection;
class CScriptContext;

// A value of the script language: a type code and a pointer-wide payload. The
// 16-bit types keep their number in the payload's low half; a string's payload
// points to a NUL-terminated UTF-16 text owned by the running script.
struct CScriptValue {
    static constexpr std::int32_t kInt = 0;
    static constexpr std::int32_t kWord = 1;
    static constexpr std::int32_t kLong = 2;
    static constexpr std::int32_t kDword = 3;
    static constexpr std::int32_t kString = 4;
    static constexpr std::int32_t kNil = 5;
    // Internal to the interpreter: a word that names no variable.
    static constexpr std::int32_t kUnresolved = 6;

    std::int32_t type = kNil;
    std::uintptr_t payload = 0;
};

class CUndoAction {
public:
    CUndoAction() : m_created(static_cast<std::int64_t>(std::time(nullptr))) {}
    CUndoAction(const CUndoAction&) = delete;
    CUndoAction& operator=(const CUndoAction&) = delete;

    virtual ~CUndoAction() = default;
    // The text shown in the Undo and Redo menu items and the history list;
    // may be empty.
    virtual CString GetName() = 0;
    virtual BOOL IsDone() = 0;
    virtual BOOL IsUndone() = 0;
    // Run from a script built-in with the call's words (the built-in's name first, then the
    // arguments as the script wrote them, not yet evaluated) and the run's scope, through which
    // the record evaluates them; the base does nothing.
    virtual CScriptValue RunFromScript(CSelection* selection, std::int32_t argc,
                                       const WCHAR* const* argv, CScriptContext* context) {
        (void)selection;
        (void)argc;
        (void)argv;
        (void)context;
        return CScriptValue{};
    }
    // TRUE when the step was carried out.
    virtual BOOL Undo() = 0;
    virtual BOOL Redo() = 0;

    // Calendar time of construction, in seconds.
    std::int64_t GetCreationTime() const { return m_created; }

private:
    std::int64_t m_created;
};
