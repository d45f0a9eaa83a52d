// CCmdRetrograde: reverses the selected MIDI events in time inside From..Thru, each keeping its
// duration, so that an event starting at From ends at Thru; the clips keep their place and size.
// CCmdVelocityScale: sets note velocities along a line from a start value at From to an end
// value at Thru, as velocities or as percentages of each note's own, limited to 0..127.
// User-interface thread only.
#pragma once

#include <cstdint>
#include <map>

#include "model/time/xtime.h"
#include "ui/commands/command.h"
#include "ui/commands/selection.h"
#include "ui/framework/props/prop_numeric.h"

class CScaleVelocityDlg;
class CSeq;

class CCmdRetrograde : public CCommand, public IForEachEvent, public IForEachStream {
public:
    static constexpr std::uint32_t kCommandId = 32869;

    explicit CCmdRetrograde(CSeq* project);

    CString GetScriptName() override { return u"EditRetrograde40"; }
    std::uint32_t GetCommandId() override { return kCommandId; }
    BOOL RunInteractive(CSelection* selection) override;
    BOOL DoIt(CSelection* working) override;

    int Visit(CSelection* selection, CStream* stream, std::int32_t index) override;
    int Visit(CSelection* selection, CStream* stream) override;

private:
    CXTime m_from;
    CXTime m_thru;
    std::map<CStream*, CXTime> m_clipStarts;
    std::map<CStream*, CXTime> m_clipLengths;
};

class CCmdVelocityScale : public CCommand, public IForEachEvent {
public:
    static constexpr std::uint32_t kCommandId = 32871;

    CCmdVelocityScale(std::int32_t start, std::int32_t end, BOOL percent);

    CScriptValue RunFromScript(CSelection* selection, std::int32_t argc, const WCHAR* const* argv,
                               CScriptContext* context) override;
    CString GetScriptName() override { return u"EditVelocityScale40"; }
    std::uint32_t GetCommandId() override { return kCommandId; }
    BOOL RunInteractive(CSelection* selection) override;
    BOOL DoIt(CSelection* working) override;
    // The note inspector's entry: runs the command on the selection it is given.
    virtual BOOL DoSelection(CSelection* selection) { return Do(selection); }

    int Visit(CSelection* selection, CStream* stream, std::int32_t index) override;

    // The new velocity of a note of velocity v at tick k for the range from..thru, computed in
    // 64 bits and limited to 0..127.
    static std::int32_t ScaleVelocity(std::int32_t start, std::int32_t end, BOOL percent, std::int32_t from,
                                      std::int32_t thru, std::int32_t tick, std::int32_t velocity);
    // The program's one velocity dialog, made on first use (null before).
    static CScaleVelocityDlg* GetDialog();
    static void DestroyDialog();

    std::int32_t GetStart() const { return m_start.Get(); }
    std::int32_t GetEnd() const { return m_end.Get(); }
    BOOL IsPercent() const { return m_percent.Get(); }

private:
    CPropInt m_start;
    CPropInt m_end;
    CPropBool m_percent;
    std::int32_t m_fromTick = 0;
    std::int32_t m_thruTick = 0;
};
