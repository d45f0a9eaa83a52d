// The note grid's live view of MIDI recording: the notes of the take being recorded, painted
// straight into the window as the now time moves, without a full repaint.
#include "ui/views/midi/pr_note_grid.h"

#include <algorithm>

#include "ui/views/midi/pr_rules.h"
#include "interfaces/stream_track.h"
#include "model/events/event.h"
#include "model/streams/record_streams.h"
#include "model/streams/recorded_events.h"
#include "model/streams/stream.h"
#include "model/time/xtime.h"
#include "platform/ui/gdi.h"
#include "platform/ui/window.h"
#include "ui/shell/shell_state.h"
#include "ui/views/midi/pr_frame.h"

// Repaints the visible notes of the stream being recorded on each call, straight to the window's
// device context. It leaves early unless the transport is recording and the stream's track is
// shown. The stream is then locked, and each note is filtered by pitch and left edge, given a
// display length and drawn in the track's colour. Nothing is erased here, so a growing note simply
// paints over its shorter self.
void CPianoRollView::DrawRecordingNotes(std::int32_t nowTick) {
    CPianoRollViewFrame* frame = GetFrame();
    if (!m_hWnd || !frame || !shell::IsTransportRecording())
        return;
    CStream* stream = nullptr;
    if (!GetCurrentRecordStream(&stream) || !stream || !stream->GetTrack())
        return;
    const std::int32_t trackId = stream->GetTrack()->GetTrackId();
    if (!frame->Tracks().IsShown(trackId))
        return;
    // Arriving events wait while the take is read.
    CAutoLockRecStream hold(stream);

    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    // Rows count down from pitch 127: with top row 55 and 20 rows in the client, pitches 52 to 72
    // pass the filter.
    const int lowPitch = 127 - std::max(0, m_topRow + PixelsToRows(client.bottom));
    const int highPitch = 127 - m_topRow;
    const std::int32_t left = GetLeftTick();
    const bool drum = IsDrumStyle();
    const int rowH = RowHeight();

    HDC dc = ::GetDC(m_hWnd);
    {
        // The inner block destroys the painter before the device context it draws on is released.
        CNotePainter painter(dc, drum ? 3 : 0);
        painter.SetFillColor(frame->GetTrackColor(trackId));
        const std::int32_t count = stream->GetEventCount();
        for (std::int32_t i = 0; i < count; ++i) {
            CEvent e;
            stream->GetEventAbs(&e, i);
            if (e.GetKind() != CEvent::NOTE)
                continue;
            const int key = e.GetKey() & 0x7F;
            if (key < lowPitch || key > highPitch)
                continue;
            const std::int32_t start = e.GetTick();
            CXTime d;
            e.GetDurationTime(d, false);
            std::int32_t length = d.GetTick();
            // A note still held reaches the now time.
            if (length == kOpenNoteDuration)
                length = std::max(0, nowTick - start);
            const std::int32_t shown = drum ? kDrumHitTicks : std::max(length, kMinNoteTicks);
            if (start + static_cast<std::int64_t>(shown) < left)
                continue;
            RECT r{};
            r.left = TickToX(start);
            r.right = std::max<LONG>(r.left + 1, TickToX(start + shown));
            r.top = PitchToY(key) + 1;
            r.bottom = std::max<LONG>(r.top + 1, r.top + rowH - 2);
            if (::RectVisible(dc, &r))
                painter.Draw(r.left, r.top, r.right, r.bottom);
        }
    }
    ::ReleaseDC(m_hWnd, dc);
}
