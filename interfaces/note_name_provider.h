// INoteNameProvider: spells a MIDI note number as a note name with its
// accidental and octave ("C#4"). The user-interface framework implements it
// and the application registers the one instance at start-up; the MIDI
// engine's name lists ask it for the names of their diatonic list. Any thread
// that reads names may call it; the implementation keeps no shared buffer.
#pragma once

#include <string>

class INoteNameProvider {
public:
    // The two selectors choose the spelling (which accidental, which octave
    // numbering); their meaning is the implementation's. Name lists pass 0
    // for both.
    virtual std::u16string SpellNote(int note, int spelling1, int spelling2) = 0;

protected:
    ~INoteNameProvider() = default;
};
