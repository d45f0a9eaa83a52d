#include "ui/views/midi/note_props_dlg.h"

#include <algorithm>

#include "model/streams/stream.h"
#include "model/time/xtime.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window.h"

namespace {

constexpr std::int32_t kLatestNoteTick = 2147483647;

std::int32_t DurationTicks(const CEvent& note, CStream* stream) {
    if (stream) return static_cast<std::int32_t>(note.GetDuration(stream->GetConverter(), false).GetTick());
    CXTime length;
    note.GetDurationTime(length, false);
    return static_cast<std::int32_t>(length.GetTick());
}

}  // namespace

CNotePropsDlg::CNotePropsDlg(ITimePropertyHostProvider* timeHost, const CEvent& note, CStream* stream,
                             std::int32_t keySignature, CWnd* parent)
    : CGenDialog(kTemplate, parent),
      m_time(timeHost, std::max(note.GetTick(), 0), 0, kLatestNoteTick, FALSE),
      m_pitch((note.GetKey() & 0x7F) | (note.GetNoteFlags() << 8), keySignature, 0, 127),
      m_velocity(std::clamp<std::int32_t>(note.GetVelocity(), 1, 127), 1, 127),
      m_duration(timeHost, DurationTicks(note, stream)),
      m_channel(note.GetChannel() + 1, 1, 16),
      m_fret(0, 0, 24),
      m_string(note.GetNoteString(), 0, 8) {
    BindProperty(kTime, &m_time);
    BindProperty(kPitch, &m_pitch);
    BindProperty(kVelocity, &m_velocity);
    BindProperty(kDuration, &m_duration);
    BindProperty(kChannel, &m_channel);
    BindProperty(kFret, &m_fret);
    BindProperty(kString, &m_string);
}

BOOL CNotePropsDlg::OnInitDialog() {
    const BOOL result = CGenDialog::OnInitDialog();
    // No tablature layout reaches this dialog yet: the string and fret are not edited here.
    for (const int id : {kFret, kString})
        if (const HWND field = ::GetDlgItem(m_hWnd, id)) ::EnableWindow(field, FALSE);
    return result;
}

CEvent CNotePropsDlg::ApplyTo(const CEvent& note) const {
    CEvent edited = note;
    edited.SetTickValue(std::int64_t{m_time.Get()} << 16);
    edited.SetKey(static_cast<std::uint8_t>(m_pitch.GetNote() & 0x7F));
    edited.SetNoteFlags(static_cast<std::uint8_t>(m_pitch.GetSpellingIndex() & 3));
    edited.SetVelocity(static_cast<std::uint8_t>(m_velocity.Get()));
    edited.SetDuration(m_duration.Get());
    edited.SetChannel(static_cast<std::uint8_t>(m_channel.Get() - 1));
    edited.SetNoteString(static_cast<std::uint8_t>(m_string.Get()));
    return edited;
}
