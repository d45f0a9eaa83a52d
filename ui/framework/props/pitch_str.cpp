#include "ui/framework/props/pitch_str.h"

#include <array>
#include <string>
#include <string_view>

#include "platform/system/text.h"
#include "platform/system/wide_numbers.h"
#include "resources/string_table.h"

namespace {

// Accidental characters by accidental index: double flat, flat, natural,
// sharp, double sharp.
constexpr char kAccidentals[] = "\"b #x";
constexpr std::int32_t kLetterSemitones[7] = {0, 2, 4, 5, 7, 9, 11};
// With k sharps a letter is sharpened when k reaches its place in F C G D A E B.
constexpr std::int32_t kSharpFrom[7] = {2, 4, 6, 1, 3, 5, 7};
// With k flats a letter is flattened when k reaches its place in B E A D G C F.
constexpr std::int32_t kFlatFrom[7] = {-6, -4, -2, -7, -5, -3, -1};

using Row = std::array<const char*, 12>;

// Spellings of the pitch classes C..B under each key signature, -7 to +7.
constexpr std::array<Row, 15> kKeyRows = {{
    {"Dbb", "Db", "Ebb", "Eb", "Fb", "F", "Gb", "G", "Ab", "Bbb", "Bb", "Cb"},
    {"C", "Db", "D", "Eb", "Fb", "F", "Gb", "Abb", "Ab", "Bbb", "Bb", "Cb"},
    {"C", "Db", "Ebb", "Eb", "Fb", "F", "Gb", "G", "Ab", "A", "Bb", "Cb"},
    {"C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "Bbb", "Bb", "Cb"},
    {"C", "Db", "D", "Eb", "Fb", "F", "Gb", "G", "Ab", "A", "Bb", "B"},
    {"C", "Db", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "Cb"},
    {"C", "C#", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"},
    {"C", "Db", "D", "Eb", "E", "F", "F#", "G", "G#", "A", "Bb", "B"},
    {"C", "C#", "D", "D#", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"},
    {"C", "C#", "D", "Eb", "E", "F", "F#", "G", "G#", "A", "A#", "B"},
    {"C", "C#", "D", "D#", "E", "E#", "F#", "G", "G#", "A", "Bb", "B"},
    {"B#", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"},
    {"C", "C#", "D", "D#", "E", "E#", "F#", "Fx", "G#", "A", "A#", "B"},
    {"B#", "C#", "Cx", "D#", "E", "E#", "F#", "G", "G#", "A", "A#", "B"},
    {"B#", "C#", "D", "D#", "E", "E#", "F#", "Fx", "G#", "Gx", "A#", "B"},
}};

// The explicit spellings 1 (sharp side), 2 (common) and 3 (flat side).
constexpr std::array<Row, 3> kExplicitRows = {{
    {"B#", "Bx", "Cx", "D#", "Dx", "E#", "Ex", "Fx", "G#", "Gx", "A#", "Ax"},
    {"C", "C#", "D", "Eb", "E", "F", "F#", "G", "G#", "A", "Bb", "B"},
    {"Dbb", "Db", "Ebb", "Fbb", "Fb", "Gbb", "Gb", "Abb", "Ab", "Bbb", "Cbb", "Cb"},
}};

// A spelling entry: low nibble the letter (0 C .. 6 B), high nibble the
// accidental index.
constexpr std::uint8_t Encode(std::string_view name) {
    const std::int32_t letter = (name[0] - 'A' + 5) % 7;  // A..G -> 5,6,0..4
    std::int32_t accidental = 2;
    if (name.substr(1) == "bb")
        accidental = 0;
    else if (name.substr(1) == "b")
        accidental = 1;
    else if (name.substr(1) == "#")
        accidental = 3;
    else if (name.substr(1) == "x")
        accidental = 4;
    return static_cast<std::uint8_t>(accidental << 4 | letter);
}

std::int32_t ClampKey(std::int32_t key) {
    return key < -7 ? -7 : key > 7 ? 7 : key;
}

std::uint8_t SpellingByte(std::int32_t note, std::int32_t key, std::int32_t index) {
    const std::size_t pc = static_cast<std::size_t>((note % 128) % 12);
    if (index >= 1 && index <= 3)
        return Encode(kExplicitRows[static_cast<std::size_t>(index - 1)][pc]);
    return Encode(kKeyRows[static_cast<std::size_t>(ClampKey(key) + 7)][pc]);
}

char AccidentalOf(const Row& row, std::int32_t semitone) {
    return kAccidentals[Encode(row[static_cast<std::size_t>(semitone)]) >> 4];
}

bool KeySharpens(std::int32_t letter, std::int32_t key) {
    return key > 0 && key >= kSharpFrom[letter];
}

bool KeyFlattens(std::int32_t letter, std::int32_t key) {
    return key < 0 && key <= kFlatFrom[letter];
}

std::int32_t AccidentalShift(char ch) {
    switch (ch) {
        case '"': return -2;
        case 'b': return -1;
        case '#': return 1;
        case 'x': return 2;
        default: return 0;
    }
}

}  // namespace

CPitchStr& CPitchStr::Get() {
    static CPitchStr instance;
    return instance;
}

std::u16string CPitchStr::SpellNote(int note, int spelling1, int spelling2) {
    CString text;
    FormatNote(note, spelling2, text, spelling1);
    return text.str();
}

BOOL CPitchStr::FormatNote(std::int32_t note, std::int32_t keySignature, CString& out,
                           std::int32_t spellingIndex) const {
    if (note < 0 || note > 139) {
        out = u"???";
        return FALSE;
    }
    const std::uint8_t entry = SpellingByte(note, keySignature, spellingIndex);
    const std::int32_t letter = entry & 15;
    const std::int32_t accidental = entry >> 4;
    const WCHAR letterChar = static_cast<WCHAR>(u"CDEFGAB"[letter]);
    const WCHAR accidentalChar = static_cast<WCHAR>(kAccidentals[accidental]);
    if (note >= 128) {
        out.Format(u"%c%c?", letterChar, accidentalChar);
    } else {
        const std::int64_t octave =
            (note - accidental + 14) / 12 + static_cast<std::int64_t>(GetBaseOctave()) - 1;
        out.Format(u"%c%c%lld", letterChar, accidentalChar, octave);
    }
    return TRUE;
}

std::int32_t CPitchStr::ParseNoteName(const WCHAR* text, BOOL anyOctave, std::int32_t keySignature,
                                      std::int32_t* spellingIndex) const {
    const std::string s = platform::text::toAnsi(text ? text : u"");
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ')
        ++i;
    if (i >= s.size())
        return -1;
    const char first = static_cast<char>(s[i] >= 'a' && s[i] <= 'z' ? s[i] - 32 : s[i]);
    if (first < 'A' || first > 'G')
        return -1;
    const std::int32_t letter = (first - 'A' + 5) % 7;
    std::int32_t semitone = kLetterSemitones[letter];
    ++i;
    char accidental = ' ';
    if (i < s.size()) {
        const char c = static_cast<char>(s[i] >= 'A' && s[i] <= 'Z' ? s[i] + 32 : s[i]);
        if (c == ' ' || c == '"' || c == '#' || c == 'b' || c == 'x') {
            accidental = c;
            semitone += AccidentalShift(c);
            ++i;
        }
    }
    if (spellingIndex)
        *spellingIndex = GetSpellingIndex(semitone, static_cast<WCHAR>(accidental), keySignature);
    while (i < s.size() && s[i] == ' ')
        ++i;
    if (anyOctave && i < s.size() && s[i] == '?')
        return 128 + (semitone + 12) % 12;
    bool negative = false;
    if (i < s.size() && s[i] == '-') {
        negative = true;
        ++i;
    }
    // Octave numbers are read wide and held back from overflowing, so that
    // a long number is refused rather than wrapped into range.
    std::int64_t octave = 0;
    std::size_t digits = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++digits)
        if (octave < 1'000'000'000)
            octave = octave * 10 + (s[i] - '0');
    if (digits == 0)
        return -1;
    if (negative)
        octave = -octave;
    const std::int64_t note = semitone + (octave - GetBaseOctave()) * 12;
    return note < 0 || note > 127 ? -1 : static_cast<std::int32_t>(note);
}

std::int32_t CPitchStr::ParseNumberForm(const WCHAR* text, std::int32_t* number) {
    CString s(text ? text : u"");
    s.Trim();
    s.MakeUpper();
    if (s.IsEmpty())
        return 0;
    WCHAR sign = 0;
    if (s[0] == u'+' || s[0] == u'-') {
        sign = s[0];
        s = s.Mid(1);
        s.Trim();
        if (s.IsEmpty())
            return 0;
    }
    int run = 0;
    while (run < s.GetLength() && s[run] >= u'0' && s[run] <= u'9')
        ++run;
    if (run == 0)
        return 0;
    const CString digits = s.Left(run);
    const std::int32_t n = platform::text::_wtoi(digits.str());
    if (number)
        *number = n;
    if (n > 127)
        return 0;
    s.Replace(digits, u"");
    s.TrimLeft();
    std::int32_t result = 0;
    if (s.IsEmpty())
        result = sign ? 4 : 2;
    else if (s[0] == u'D')
        result = sign ? 3 : 2;
    else
        return 0;
    if (sign == u'-' && number)
        *number = -n;
    return result;
}

std::int32_t CPitchStr::ParseNoteText(const WCHAR* text, std::int32_t* number) const {
    const std::int32_t form = ParseNumberForm(text, number);
    if (form != 0)
        return form;
    return ParseNoteName(text, TRUE, 0, nullptr) != -1 ? 1 : 0;
}

std::uint32_t NoteToSpelling(std::int32_t note, std::int32_t keySignature,
                             std::int32_t spellingIndex) {
    if (note < 0 || note > 127)
        return 0xFFFF;
    const std::uint8_t entry = SpellingByte(note, keySignature, spellingIndex);
    const std::int32_t letter = entry & 15;
    const std::int32_t accidental = entry >> 4;
    const std::int32_t octave = (note - accidental + 14) / 12;
    const std::int32_t step = octave * 7 + letter - 7;
    std::uint32_t ch = static_cast<unsigned char>(kAccidentals[accidental]);
    const bool implied = (accidental == 2 && !KeySharpens(letter, keySignature) &&
                          !KeyFlattens(letter, keySignature)) ||
                         (accidental == 3 && KeySharpens(letter, keySignature)) ||
                         (accidental == 1 && KeyFlattens(letter, keySignature));
    if (implied)
        ch |= 0x80;
    return ch << 8 | (static_cast<std::uint32_t>(step) & 0xFF);
}

std::int32_t SpellingToNote(std::uint32_t spelling, std::int32_t keySignature,
                            std::int32_t* spellingIndex) {
    const std::int32_t step = static_cast<std::int8_t>(spelling & 0xFF);
    const std::int32_t letter = ((step + 7) % 7 + 7) % 7;
    const std::int32_t octave = (step + 7) / 7;
    std::int32_t s = kLetterSemitones[letter];
    std::int32_t index = 0;
    if (spelling & 0x8000) {
        if (KeyFlattens(letter, keySignature))
            s -= 1;
        else if (KeySharpens(letter, keySignature))
            s += 1;
    } else {
        const char ch = static_cast<char>((spelling >> 8) & 0xFF);
        s += AccidentalShift(ch);
        index = GetSpellingIndex(s, static_cast<WCHAR>(static_cast<unsigned char>(ch)), keySignature);
    }
    if (spellingIndex)
        *spellingIndex = index;
    return s - 12 + octave * 12;
}

std::int32_t GetSpellingIndex(std::int32_t semitone, WCHAR accidental, std::int32_t keySignature) {
    std::int32_t s = semitone;
    if (s < 0)
        s += 12;
    else if (s > 11)
        s -= 12;
    if (s < 0 || s > 11)
        return 2;
    const WCHAR keyOwn = static_cast<WCHAR>(AccidentalOf(kKeyRows[static_cast<std::size_t>(ClampKey(keySignature) + 7)], s));
    if (accidental == keyOwn)
        return 0;
    if (accidental == static_cast<WCHAR>(AccidentalOf(kExplicitRows[0], s)))
        return 1;
    if (accidental == static_cast<WCHAR>(AccidentalOf(kExplicitRows[2], s)))
        return 3;
    return 2;
}

BOOL LoadKeySignatureName(std::int32_t keySignature, WCHAR* text, std::size_t capacity) {
    if (!text || capacity == 0)
        return FALSE;
    text[0] = 0;
    if (keySignature < -7 || keySignature > 7)
        return FALSE;
    const std::u16string* name =
        resources::strings().find(static_cast<std::uint32_t>(16238 + keySignature));
    if (!name)
        return FALSE;
    const std::size_t n = name->size() < capacity - 1 ? name->size() : capacity - 1;
    name->copy(text, n);
    text[n] = 0;
    return TRUE;
}
