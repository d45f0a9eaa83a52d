// Note names: MIDI note numbers as a letter, an accidental and an octave,
// spelled to suit a key signature (-7 flats to +7 sharps) or by an explicit
// spelling index (1 sharp side, 2 common, 3 flat side), and the notated form
// of a note (staff step and accidental) that notation draws. One process-wide
// CPitchStr holds the base octave added to every octave shown or typed.
// The user-interface thread sets the base octave; any thread may spell notes
// (the MIDI engine's name lists ask through INoteNameProvider).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "interfaces/note_name_provider.h"

#include "platform/system/cstring.h"
#include "platform/system/win_scalars.h"

class CPitchStr final : public INoteNameProvider {
public:
    // The program's instance.
    static CPitchStr& Get();

    std::int32_t GetBaseOctave() const { return m_baseOctave.load(std::memory_order_relaxed); }
    void SetBaseOctave(std::int32_t octave) { m_baseOctave.store(octave, std::memory_order_relaxed); }

    // INoteNameProvider: spelling1 is the spelling index (0: by the key
    // signature), spelling2 the key signature; the FormatNote text.
    std::u16string SpellNote(int note, int spelling1, int spelling2) override;

    // Notes 0-127, and 128-139 for a pitch class without octave ("?" in
    // place of it); anything else gives "???" and FALSE.
    BOOL FormatNote(std::int32_t note, std::int32_t keySignature, CString& out,
                    std::int32_t spellingIndex) const;
    // The note of a name such as "C#5", "Db 4", "c 5" or, when any octave
    // is allowed, "C?" (128 + pitch class); -1 when it is not a note name or
    // lies outside 0-127. The spelling index that the accidental implies is
    // written when asked for.
    std::int32_t ParseNoteName(const WCHAR* text, BOOL anyOctave, std::int32_t keySignature,
                               std::int32_t* spellingIndex) const;
    // A number typed where a note is expected: 0 not a number form, 2 a
    // plain note number (also "nD"), 3 a signed "nD", 4 a signed number.
    static std::int32_t ParseNumberForm(const WCHAR* text, std::int32_t* number);
    // ParseNumberForm's result, or 1 for a note name, or 0.
    std::int32_t ParseNoteText(const WCHAR* text, std::int32_t* number) const;

private:
    std::atomic<std::int32_t> m_baseOctave{0};
};

// The notated form of a note (0-127): low byte the signed staff step
// (octave × 7 + letter − 7), high byte the accidental character with bit 7
// set when the key signature already implies it. Other notes give 0xFFFF.
std::uint32_t NoteToSpelling(std::int32_t note, std::int32_t keySignature,
                             std::int32_t spellingIndex);
// Back from the notated form; writes the spelling index that it implies.
std::int32_t SpellingToNote(std::uint32_t spelling, std::int32_t keySignature,
                            std::int32_t* spellingIndex);
// 0 when `accidental` is the key's own for the pitch class `semitone`, 1 the
// sharp side's, 3 the flat side's, else 2.
std::int32_t GetSpellingIndex(std::int32_t semitone, WCHAR accidental, std::int32_t keySignature);
// The key signature's display name into a buffer of `capacity` units;
// FALSE (empty text) outside -7..+7.
BOOL LoadKeySignatureName(std::int32_t keySignature, WCHAR* text, std::size_t capacity);
