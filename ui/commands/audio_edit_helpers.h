// The audio helpers that edit commands share: whether the selection holds audio events (and how
// many), the progress scope of an edit that may process audio, and the audio time-stretch and
// pitch-shift of one audio event. User-interface thread only.
#pragma once

#include <cstdint>

#include "platform/system/win_scalars.h"

class CSelection;
class CSeq;
class CStream;

// With a null count, whether the selection reports selected audio events; otherwise walks the
// selected events, stores how many audio events it met and answers whether there was one.
BOOL SelectionContainsAudio(CSelection* selection, std::int32_t* count);

// A scope around an edit. Enabled and with audio events selected, it counts them, starts the
// nested progress display over that many runs and installs it as the audio progress sink; its
// end closes the display and puts the program's single sink back.
class CCmdProgress {
public:
    CCmdProgress(CSelection* selection, BOOL enable);
    ~CCmdProgress();
    CCmdProgress(const CCmdProgress&) = delete;
    CCmdProgress& operator=(const CCmdProgress&) = delete;

    // The number of selected audio events counted (0 when disabled).
    std::int32_t GetAudioCount() const { return m_count; }

private:
    std::int32_t m_count = 0;
};

// The time-stretch and pitch-shift of one audio event: the stream and index of the event, the
// selection, the time ratio, the pitch in semitones, the method code and the shift factor. No
// working body exists: the event is left as it is and the answer is TRUE.
BOOL StretchAudioEvent(CStream* stream, std::int32_t index, CSelection* selection, double timeRatio,
                       double semitones, std::int32_t method, double shift);

// The audio shift of the edit dialogs (-2..2) as the stretch service's shift factor (0.5..2).
double AudioShiftFactor(double shift);

// The audio batch edit of a command that processes audio: begun on the project's audio
// document (FALSE when there is none or it refuses), and ended on every way out; the end gives
// the walk's result when the batch closed cleanly, else FALSE.
BOOL BeginProjectAudioBatch(CSeq* project);
BOOL EndProjectAudioBatch(BOOL result);
