// CCmdLength: stretches or shrinks the selected material in time by a percentage, anchored at
// the selection's From: event starts after From, note durations, the parts of automation shapes
// inside From..Thru, and the lengths of the clips that hold them. Durations and times are
// computed in 64 bits and kept within their ranges rather than wrapping.
// User-interface thread only.
#pragma once

#include <cstdint>
#include <map>

#include "model/time/xtime.h"
#include "ui/commands/command.h"
#include "ui/commands/selection.h"
#include "ui/framework/props/prop_numeric.h"

class CLengthDlg;
class CEvent;
class CSeq;

class CCmdLength : public CCommand, public IForEachEvent, public IForEachStream {
public:
    static constexpr std::uint32_t kCommandId = 32868;

    CCmdLength(CSeq* project, std::int32_t percent, BOOL changeStartTimes, BOOL changeDurations);

    CScriptValue RunFromScript(CSelection* selection, std::int32_t argc, const WCHAR* const* argv,
                               CScriptContext* context) override;
    CString GetScriptName() override { return u"EditLength40"; }
    std::uint32_t GetCommandId() override { return kCommandId; }
    BOOL RunInteractive(CSelection* selection) override;
    BOOL DoIt(CSelection* working) override;

    int Visit(CSelection* selection, CStream* stream, std::int32_t index) override;
    int Visit(CSelection* selection, CStream* stream) override;

    // A note duration scaled by percent, rounded to nearest, within 0..2147483647 ticks.
    static std::int32_t ScaleDuration(std::int32_t ticks, std::int32_t percent);
    // The program's one length dialog, made on first use (null before).
    static CLengthDlg* GetDialog();
    // Destroys the dialog (program exit, tests).
    static void DestroyDialog();

    std::int32_t GetPercent() const { return m_percent.Get(); }
    BOOL ChangesStartTimes() const { return m_changeStart.Get(); }
    BOOL ChangesDurations() const { return m_changeDurations.Get(); }
    BOOL StretchesAudio() const { return m_stretchAudio.Get(); }
    std::int32_t GetAudioMethod() const { return m_audioMethod.Get(); }
    double GetAudioShift() const { return m_audioShift.Get(); }

private:
    // The time t moved away from or towards From, in 48.16 ticks.
    std::int64_t ScaledTime(std::int64_t t) const;
    int VisitShape(CStream* stream, std::int32_t index, CEvent& event, std::int64_t* t);

    CPropInt m_percent;
    CPropBool m_changeStart;
    CPropBool m_changeDurations;
    CPropBool m_stretchAudio{FALSE};
    CXTime m_from;
    CXTime m_thru;
    std::map<CStream*, CXTime> m_clipLengths;
    std::map<CStream*, std::int64_t> m_clipSpans;
    CPropInt m_audioMethod{0, INT32_MIN, INT32_MAX};
    CPropDouble m_audioShift{1.0, -2.0, 2.0};
    CSeq* m_project;
};
