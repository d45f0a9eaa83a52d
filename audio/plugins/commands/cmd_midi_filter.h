// CCmdMidiFilter: the undoable command that passes the selected MIDI events
// once through a MIDI effect and writes what it plays back into the project.
// The effect is connected to a host context of its own while its dialog is
// open and, after OK, while the command runs. An effect that plays without
// input (a generator) is found by a first run over empty input: its output
// fills new clips on the selected MIDI tracks. Otherwise every selected event
// of a kind effects take is replaced by the effect's output, stream by
// stream; other events stay. Undo and redo swap the command's journal.
// User-interface thread only.
#pragma once

#include <cstdint>

#include "platform/com/guid.h"
#include "platform/com/unknown.h"
#include "ui/commands/command.h"

struct IMfxEventFilter;
class CMidiEventQueue;
class CStream;
class CTrkEvtSelection;
struct IUnknown;

class CCmdMidiFilter final : public CCommand {
public:
    // Takes its own reference on the effect.
    CCmdMidiFilter(IMfxEventFilter* effect, const CLSID& clsid, std::uint32_t commandId);
    ~CCmdMidiFilter() override;

    std::uint32_t GetCommandId() override { return m_commandId; }
    // Measures the selected events, connects the effect to a host context,
    // shows the setup dialog and runs Do after OK. FALSE when cancelled,
    // when the context cannot be made or connected (no dialog then), and
    // without a registered dialog.
    BOOL RunInteractive(CSelection* selection) override;
    BOOL DoIt(CSelection* working) override;
    // Marks the command as one that edits MIDI.
    virtual BOOL IsMidiCommand() { return TRUE; }

    // Whether the last DoIt found the effect to be a generator.
    BOOL IsGenerator() const { return m_generator; }
    // What the last RunInteractive measured over the selected events.
    std::int32_t GetFirstEventTime() const { return m_firstTime; }
    std::int32_t GetLastEventTime() const { return m_lastTime; }
    std::int32_t GetLastEventEnd() const { return m_lastEnd; }

    // The event kinds that go through an effect.
    static bool IsEffectKind(std::uint8_t kind);

private:
    void MeasureSelection(CTrkEvtSelection* selection);
    // Start, events and stop calls over [from, thru].
    HRESULT RunEffect(std::int32_t from, std::int32_t thru, CMidiEventQueue* input,
                      CMidiEventQueue* output);
    BOOL RunOnTracks(CTrkEvtSelection* working, std::int32_t from, std::int32_t thru);
    BOOL RunOnStream(CTrkEvtSelection* working, CStream* stream, std::int32_t from,
                     std::int32_t thru);
    void ReleaseEffect();

    IMfxEventFilter* m_effect = nullptr;  // one reference
    CLSID m_clsid;
    std::uint32_t m_commandId;
    IUnknown* m_context = nullptr;  // one reference while the dialog is open
    BOOL m_generator = FALSE;
    std::int32_t m_firstTime = 0x7FFFFFFF;
    std::int32_t m_lastTime = 0;
    std::int32_t m_lastEnd = 0;
};
