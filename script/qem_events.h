// The per-event loop of QEM: the event variables a run declares and how they mirror one event,
// the mapping between script kinds and event kinds, the undoable command that runs a body over
// every selected event, and the built-ins forEachEvent, index, delete and insert.
// User-interface thread only.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "interfaces/script_context.h"
#include "ui/commands/command.h"
#include "ui/commands/selection.h"

class CEvent;
class CStream;

namespace qem {

class ScriptScope;

// Script kind <-> event kind byte (channel bits left out); other values pass unchanged.
std::int32_t EventKindToScriptKind(std::int32_t eventKind);
std::int32_t ScriptKindToEventKind(std::int32_t scriptKind);
// The name of a script kind, "Unknown!" for any value the table does not name.
const char16_t* GetScriptKindName(std::int32_t scriptKind);

// The event variables from an event (times absolute), and back into it; the first value out of
// its range raises error 14 with the variable's name.
void LoadEventVariables(CStream* stream, const CEvent& event, ScriptScope* scope);
void StoreEventVariables(CEvent* event, ITimeConvert* converter, ScriptScope* scope);

// The body run once for every selected event as one undoable command. An error in the body is
// caught for each event: the walk stops, the command answers failure, so its journal goes and the
// project stays as it was.
class CCmdQemForEachEvent final : public CCommand, public IForEachEvent {
public:
    CCmdQemForEachEvent(const char16_t* body, ScriptScope* scope) : m_body(body), m_scope(scope) {}
    ~CCmdQemForEachEvent() override;

    CString GetName() override { return u"QEM (forEachEvent)"; }
    CString GetScriptName() override { return u"forEachEvent"; }
    std::uint32_t GetCommandId() override { return 0; }
    BOOL DoIt(CSelection* working) override;
    int Visit(CSelection* selection, CStream* stream, std::int32_t index) override;

    // The error the body raised in the last run, when it failed.
    bool Failed() const { return m_failed; }
    const CScriptError& Error() const { return m_error; }

private:
    // Drops the streams that collected the events inserted in this walk.
    void DestroyInsertions();
    // Runs the body for one event; a script error leaves as an exception.
    int VisitEvent(CStream* stream, std::int32_t index);

    const char16_t* m_body;
    ScriptScope* m_scope;
    bool m_failed = false;
    CScriptError m_error{0, CString()};
};

// Runs the body over the document's selection as one command; a done command goes onto the
// document's undo history. An error of the body is raised again once the project is as before.
void RunForEachEvent(const char16_t* body, ScriptScope* scope);

// The built-ins of the loop.
void BiForEachEvent(CScriptValue* result, std::int32_t count, char16_t** words, ScriptScope* scope);
void BiIndex(CScriptValue* result, std::int32_t count, char16_t** words, ScriptScope* scope);
void BiDelete(CScriptValue* result, std::int32_t count, char16_t** words, ScriptScope* scope);
void BiInsert(CScriptValue* result, std::int32_t count, char16_t** words, ScriptScope* scope);

}  // namespace qem
