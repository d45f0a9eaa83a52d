// CCmdModifyNoteAttributes: sets one attribute (time, key, velocity,
// duration or channel) of every selected note to a value, or shifts or
// scales it, as one undo step. The note-property fields of the MIDI views
// and the velocity drag of the note tool build it. A time change moves a
// wholly selected clip as a whole instead of its notes. Out-of-range results
// are limited: time at least 0, velocity 1..127, duration at least 1.
// User-interface thread only.
#pragma once

#include <cstdint>

#include "ui/commands/command.h"
#include "ui/commands/selection.h"

class CCmdModifyNoteAttributes : public CCommand, public IForEachEvent, public IForEachStream {
public:
    // The attribute string ids the callers pass; each is also the command id.
    static constexpr std::uint32_t kStrTime = 18374;
    static constexpr std::uint32_t kStrKey = 18375;
    static constexpr std::uint32_t kStrVelocity = 18376;
    static constexpr std::uint32_t kStrDuration = 18377;
    static constexpr std::uint32_t kStrChannel = 18378;

    explicit CCmdModifyNoteAttributes(std::uint32_t stringId);

    CString GetName() override;
    std::uint32_t GetCommandId() override { return m_nStringId; }
    // No dialog: runs at once.
    BOOL RunInteractive(CSelection* selection) override;
    BOOL DoIt(CSelection* working) override;

    void SetTime(BOOL enable, const std::int32_t& ticks, BOOL relative);
    // Low byte the MIDI key, second byte the note's two flag bits.
    void SetKey(BOOL enable, std::uint32_t key);
    void SetVelocity(BOOL enable, std::int32_t value, BOOL add);
    void ScaleVelocity(BOOL enable, double factor);
    // Channel 0..15 (the views pass the shown number minus 1).
    void SetChannel(BOOL enable, std::int32_t channel);
    void SetDuration(BOOL enable, const std::int32_t& ticks, BOOL add);
    void ScaleDuration(BOOL enable, double factor);

    // One selected event: notes change, every other event is left alone.
    int Visit(CSelection* selection, CStream* stream, std::int32_t index) override;
    // One selected stream: the first pass moves wholly selected clips, the
    // second re-sorts.
    int Visit(CSelection* selection, CStream* stream) override;

private:
    // The stream's clip lies wholly inside the track-and-event selection.
    static bool ClipWhollySelected(CSelection* selection, CStream* stream);

    std::int32_t m_nTime = 0;
    std::uint32_t m_nKey = 0;
    std::int32_t m_nVelocity = 0;
    double m_dVelocityScale = 0.0;
    std::int32_t m_nDuration = 0;
    double m_dDurationScale = 0.0;
    std::int32_t m_nChannel = 0;
    BOOL m_bTime = FALSE;
    BOOL m_bKey = FALSE;
    BOOL m_bVelocity = FALSE;
    BOOL m_bDuration = FALSE;
    BOOL m_bChannel = FALSE;
    BOOL m_bTimeRelative = FALSE;
    BOOL m_bVelocityAdd = FALSE;
    BOOL m_bVelocityScale = FALSE;
    BOOL m_bDurationAdd = FALSE;
    BOOL m_bDurationScale = FALSE;
    BOOL m_bSecondPass = FALSE;
    std::uint32_t m_nStringId = 0;
};
