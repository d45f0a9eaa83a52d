// CNotePropsDlg: the properties of one note: time, pitch (spelled with the caller's key
// signature), velocity, duration, channel (shown 1..16) and tablature string and fret. The note
// views open it on a note, run it and build the changed note from its values (ApplyTo). Without
// a tablature layout the string and fret fields are disabled. UI thread only.
#pragma once

#include <cstdint>

#include "model/events/event.h"
#include "ui/framework/dialogs/gen_dialog.h"
#include "ui/framework/props/prop_numeric.h"
#include "ui/framework/props/prop_pitch.h"
#include "ui/framework/props/prop_time.h"

class CStream;
class ITimePropertyHostProvider;

class CNotePropsDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 1405;
    enum : int {
        kTime = 1019,
        kPitch = 1151,
        kVelocity = 1289,
        kDuration = 1290,
        kChannel = 1291,
        kFret = 1292,
        kString = 1293,
    };

    // note: the event (its duration read through the stream's time converter when given).
    CNotePropsDlg(ITimePropertyHostProvider* timeHost, const CEvent& note, CStream* stream, std::int32_t keySignature,
                  CWnd* parent);

    BOOL OnInitDialog() override;
    // The note with the dialog's time, key and spelling, velocity, duration, channel and string.
    CEvent ApplyTo(const CEvent& note) const;

    CPropTime m_time;
    CPropPitch m_pitch;
    CPropInt m_velocity;
    CPropDur m_duration;
    CPropInt m_channel;
    CPropInt m_fret;
    CPropInt m_string;
};
