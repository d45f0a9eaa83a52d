// CCmdDeglitch: deletes the selected notes that look like playing errors: shorter than a
// duration in milliseconds (at the tempo in force at each note), above a pitch or softer than a
// velocity. Before its dialog opens it measures the selection's shortest note, highest key and
// softest velocity for the dialog to show. User-interface thread only.
#pragma once

#include <cstdint>

#include "ui/commands/command.h"
#include "ui/commands/selection.h"
#include "ui/framework/props/prop_numeric.h"
#include "ui/framework/props/prop_pitch.h"

class CEvent;
class CSeq;

class CCmdDeglitch : public CCommand, public IForEachEvent {
public:
    static constexpr std::uint32_t kCommandId = 33261;

    CCmdDeglitch();

    CScriptValue RunFromScript(CSelection* selection, std::int32_t argc, const WCHAR* const* argv,
                               CScriptContext* context) override;
    CString GetScriptName() override { return u"EditDeglitch"; }
    std::uint32_t GetCommandId() override { return kCommandId; }
    BOOL RunInteractive(CSelection* selection) override;
    BOOL DoIt(CSelection* working) override;

    int Visit(CSelection* selection, CStream* stream, std::int32_t index) override;

    // The duration limit in ticks at a tempo (beats per minute x 100), rounded to nearest.
    static std::int64_t LimitInTicks(std::int32_t milliseconds, std::int32_t tempo);

    std::int32_t GetDurationLimit() const { return m_duration.Get(); }
    std::int32_t GetPitchLimit() const { return m_pitch.Get(); }
    std::int32_t GetVelocityLimit() const { return m_velocity.Get(); }
    std::int32_t GetShortest() const { return m_shortest; }
    std::int32_t GetHighest() const { return m_highest; }
    std::int32_t GetSoftest() const { return m_softest; }

private:
    bool IsGlitch(CSeq* project, const CEvent& note) const;

    CPropInt m_duration{0, INT32_MIN, INT32_MAX};
    CPropPitch m_pitch{127, 0, 0, 127};
    CPropInt m_velocity{127, INT32_MIN, INT32_MAX};
    std::int32_t m_fromTick = 0;
    std::int32_t m_thruTick = 0;
    std::int32_t m_shortest = -1;
    std::int32_t m_highest = -1;
    std::int32_t m_softest = -1;
    std::int32_t m_mode = 0;
    CSeq* m_project = nullptr;
};
