// CNotePropsDlg: the properties of one note (time, pitch, velocity, duration, channel and, with
// a tablature layout that is on, its string and fret). The note grids open it from a note's
// context menu and build the edited note from its values with MakeNote. Changing the fret moves
// the pitch along the string; changing the string keeps the pitch and finds its fret there
// (refused, with a message, where it cannot be played); changing the pitch finds its fret on the
// current string. User-interface thread only.
#pragma once

#include <cstdint>

#include "model/events/event.h"
#include "ui/framework/dialogs/gen_dialog.h"
#include "ui/framework/props/prop_numeric.h"
#include "ui/framework/props/prop_pitch.h"
#include "ui/framework/props/prop_time.h"

class ITabLayout;
class ITimePropertyHostProvider;

class CNotePropsDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 1405;
    static constexpr UINT kHelpId = 266;
    enum : int {
        kTime = 1019,
        kPitch = 1151,
        kVelocity = 1289,
        kDuration = 1290,
        kChannel = 1291,
        kFret = 1292,
        kString = 1293
    };
    // "The note cannot be played on that string."
    static constexpr UINT kUnplayableText = 16775;

    // tab: the tablature layout of the note's track, or null; one whose switch is off counts
    // as none.
    CNotePropsDlg(ITimePropertyHostProvider* host, const ITabLayout* tab, const CEvent& note,
                  std::int32_t keySignature, CWnd* parent);

    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnCancel() override;

    // The note with the dialog's values.
    CEvent MakeNote() const;

    CPropTime m_time;
    CPropPitch m_pitch;
    CPropInt m_velocity;
    CPropDur m_duration;
    CPropInt m_channel;
    CPropInt m_fret;
    CPropInt m_string;

private:
    // Ranges and enabled states of the string and fret fields for the current string and pitch.
    void setUpTab();
    void enable(int id, bool on);
    void undoEdit(int id);
    void onFretLeft();
    void onStringLeft();
    void onPitchLeft();

    const ITabLayout* m_tab;
    CEvent m_note;
    std::int32_t m_keySignature;
    // Set once the dialog is cancelled: fields losing the focus as it closes are not taken.
    bool m_ending = false;
};
