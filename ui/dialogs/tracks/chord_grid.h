// CChordGridControl: the clickable guitar grid of the chord dialog. It shows a six-string
// fingering (the chord diagram of the notation) and edits it: a click on a string sets it open,
// not played or fingered on the row clicked (the finger choice then moves on), a click right of
// the strings moves the whole fingering to another base fret, and the strings sound through the
// MIDI output of the chord's track while the button is held over them; Strum plays them one
// after the other. Entries are (fret, finger) pairs as the diagram reads them. A string whose
// open pitch plus fret lies beyond the MIDI notes is never sounded. UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "platform/ui/wnd.h"

class CChordData;
class CTrack;

class CChordGridControl : public CWnd {
public:
    static constexpr int kStrings = 6;
    // Open-string pitches, lowest string first.
    static constexpr std::array<int, kStrings> kOpenPitch = {40, 45, 50, 55, 59, 64};
    static constexpr int kStrumGapMs = 166;
    static constexpr int kStrumHoldMs = 1000;
    // How long a wait sleeps between two looks at the message queue.
    static constexpr std::uint32_t kPumpSliceMs = 10;
    // The finger values of the dialog's finger radios, in their order.
    static constexpr std::array<int, 7> kFingerChoices = {1, 2, 3, 4, 5, 0, -1};

    CChordGridControl();
    ~CChordGridControl() override;

    BOOL Create(const RECT& rect, CWnd* parent, UINT id);
    // The chord edited (not owned) and the track it sounds through (may be null).
    void SetChord(CChordData* chord);
    void SetTrack(CTrack* track) { m_track = track; }
    // The finger a click on a string puts there (1..5, 0 open, -1 not played).
    void SetFinger(int finger) { m_finger = finger; }
    int GetFinger() const { return m_finger; }
    // Asked for the new base fret (lowest..highest, initial value in *value); FALSE keeps it.
    // Without one the program's single-value dialog asks.
    std::function<BOOL(std::int32_t* value, std::int32_t lowest, std::int32_t highest)> askBaseFret;

    // Geometry for a client area of width w and height h.
    void Layout(int w, int h);
    int StringAt(POINT p) const;
    int RowAt(POINT p) const;
    // A point over the string and row (client coordinates), for the callers that aim.
    POINT PointOf(int string, int row) const;

    // Plays the fingering string by string, then stops it; a chord that is not six strings beeps.
    void Strum();
    // The pitch a string sounds, or -1 when it is silent (not played, unset, beyond 127).
    int PitchOf(int string) const;
    BOOL IsSounding(int string) const { return string >= 0 && string < kStrings && m_sounding[string]; }
    // Moves every fretted string by delta frets: a string that reaches fret 0 becomes open, one
    // that falls below becomes not played.
    static void MoveFrets(CChordData* chord, int delta);

private:
    void RegisterHandlers();
    void Paint();
    void OnPress(POINT p);
    void OnDrag(POINT p);
    void OnRelease();
    void Sound(int string, int velocity);
    void StopAll();
    void WaitSince(std::uint32_t since, std::uint32_t ms);
    BOOL AskBaseFret(std::int32_t* value, std::int32_t lowest, std::int32_t highest);

    CChordData* m_chord = nullptr;
    CTrack* m_track = nullptr;
    int m_finger = 1;
    int m_s = 10, m_f = 14, m_x0 = 0, m_y0 = 0;
    BOOL m_sounding[kStrings] = {};
    int m_lastString = -1;
    bool m_dragging = false;
};
