// Note names: the spelling of every pitch class under every key signature
// and explicit spelling, checked cell by cell in both directions, the notated
// form, the number forms typed where a note is expected, and the two pitch
// property kinds.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "midi/instruments/name_list.h"
#include "tests/support/cstring_printer.h"
#include "ui/framework/props/pitch_str.h"
#include "ui/framework/props/prop_pitch.h"

namespace {

std::string PitchNarrow(const CString& s) {
    return std::string(s.str().begin(), s.str().end());
}

// Keeps the process-wide base octave as each test found it.
class PitchTest : public ::testing::Test {
protected:
    void SetUp() override { m_saved = CPitchStr::Get().GetBaseOctave(); }
    void TearDown() override { CPitchStr::Get().SetBaseOctave(m_saved); }
    static CPitchStr& Pitch() { return CPitchStr::Get(); }

private:
    std::int32_t m_saved = 0;
};

// Spellings by key signature, -7 to +7, as the notation books give them.
const char* const kPitchKeyTable[15] = {
    "Dbb Db Ebb Eb Fb F Gb G Ab Bbb Bb Cb",  // -7
    "C Db D Eb Fb F Gb Abb Ab Bbb Bb Cb",    // -6
    "C Db Ebb Eb Fb F Gb G Ab A Bb Cb",      // -5
    "C Db D Eb E F Gb G Ab Bbb Bb Cb",       // -4
    "C Db D Eb Fb F Gb G Ab A Bb B",         // -3
    "C Db D Eb E F F# G Ab A Bb Cb",         // -2
    "C C# D Eb E F Gb G Ab A Bb B",          // -1
    "C Db D Eb E F F# G G# A Bb B",          //  0
    "C C# D D# E F F# G Ab A Bb B",          // +1
    "C C# D Eb E F F# G G# A A# B",          // +2
    "C C# D D# E E# F# G G# A Bb B",         // +3
    "B# C# D D# E F F# G G# A A# B",         // +4
    "C C# D D# E E# F# Fx G# A A# B",        // +5
    "B# C# Cx D# E E# F# G G# A A# B",       // +6
    "B# C# D D# E E# F# Fx G# Gx A# B",      // +7
};
const char* const kPitchExplicitTable[3] = {
    "B# Bx Cx D# Dx E# Ex Fx G# Gx A# Ax",
    "C C# D Eb E F F# G G# A Bb B",
    "Dbb Db Ebb Fbb Fb Gbb Gb Abb Ab Bbb Cbb Cb",
};

std::vector<std::string> PitchCells(const char* row) {
    std::istringstream in(row);
    std::vector<std::string> cells;
    for (std::string cell; in >> cell;)
        cells.push_back(cell);
    return cells;
}

struct PitchName {
    char letter;
    int shift;       // semitones of the accidental
    char accidental; // as the display writes it
};

PitchName PitchNameOf(const std::string& cell) {
    const std::string acc = cell.substr(1);
    if (acc == "bb")
        return {cell[0], -2, '"'};
    if (acc == "b")
        return {cell[0], -1, 'b'};
    if (acc == "#")
        return {cell[0], 1, '#'};
    if (acc == "x")
        return {cell[0], 2, 'x'};
    return {cell[0], 0, ' '};
}

int PitchLetterSemitone(char letter) {
    return std::string("C D EF G A B").find(letter);
}

// With k sharps the first k letters of F C G D A E B are raised; with k flats
// the first -k of B E A D G C F are lowered.
int PitchKeyShift(char letter, int key) {
    if (key > 0 && std::string("FCGDAEB").substr(0, key).find(letter) != std::string::npos)
        return 1;
    if (key < 0 && std::string("BEADGCF").substr(0, -key).find(letter) != std::string::npos)
        return -1;
    return 0;
}

// The expected text of note 60 + pc (base octave 0) spelled as `name`.
std::string PitchExpectedText(const PitchName& n, int note) {
    const int written = PitchLetterSemitone(n.letter) + n.shift;
    const int octave = (note - written) / 12;
    return std::string(1, n.letter) + n.accidental + std::to_string(octave);
}

TEST_F(PitchTest, EveryKeySignatureSpellsEveryPitchClass) {
    Pitch().SetBaseOctave(0);
    for (int key = -7; key <= 7; ++key) {
        const auto cells = PitchCells(kPitchKeyTable[key + 7]);
        ASSERT_EQ(cells.size(), 12u);
        for (int pc = 0; pc < 12; ++pc) {
            const int note = 60 + pc;
            const PitchName name = PitchNameOf(cells[static_cast<std::size_t>(pc)]);
            const std::string where = "key " + std::to_string(key) + " pc " + std::to_string(pc);
            CString text;
            EXPECT_TRUE(Pitch().FormatNote(note, key, text, 0));
            EXPECT_EQ(PitchNarrow(text), PitchExpectedText(name, note)) << where;

            std::int32_t index = -1;
            EXPECT_EQ(Pitch().ParseNoteName(text, FALSE, key, &index), note) << where;
            EXPECT_EQ(index, 0) << where;

            // Notated form: step, accidental, and whether the key implies it.
            const std::uint32_t spelled = NoteToSpelling(note, key, 0);
            const int octave = (note - PitchLetterSemitone(name.letter) - name.shift) / 12;
            const int letterIndex = static_cast<int>(std::string("CDEFGAB").find(name.letter));
            EXPECT_EQ(static_cast<std::int8_t>(spelled & 0xFF), octave * 7 + letterIndex) << where;
            const bool implied = name.shift == PitchKeyShift(name.letter, key) && name.shift >= -1 &&
                                 name.shift <= 1;
            const std::uint32_t ch = static_cast<unsigned char>(name.accidental);
            EXPECT_EQ((spelled >> 8) & 0xFF, implied ? (ch | 0x80) : ch) << where;
            index = -1;
            EXPECT_EQ(SpellingToNote(spelled, key, &index), note) << where;
            EXPECT_EQ(index, 0) << where;
        }
    }
}

TEST_F(PitchTest, ExplicitSpellingsRoundTrip) {
    Pitch().SetBaseOctave(0);
    for (int spelling = 1; spelling <= 3; ++spelling) {
        const auto cells = PitchCells(kPitchExplicitTable[spelling - 1]);
        ASSERT_EQ(cells.size(), 12u);
        for (int key : {-7, 0, 7}) {
            for (int pc = 0; pc < 12; ++pc) {
                const int note = 60 + pc;
                const std::string where = "spelling " + std::to_string(spelling) + " key " +
                                          std::to_string(key) + " pc " + std::to_string(pc);
                const PitchName name = PitchNameOf(cells[static_cast<std::size_t>(pc)]);
                CString text;
                Pitch().FormatNote(note, key, text, spelling);
                EXPECT_EQ(PitchNarrow(text), PitchExpectedText(name, note)) << where;
                // Parsing gives the note and an index that spells it the same way.
                std::int32_t index = -1;
                ASSERT_EQ(Pitch().ParseNoteName(text, FALSE, key, &index), note) << where;
                CString again;
                Pitch().FormatNote(note, key, again, index);
                EXPECT_EQ(again, text) << where;
                const std::uint32_t spelled = NoteToSpelling(note, key, spelling);
                index = -1;
                EXPECT_EQ(SpellingToNote(spelled, key, &index), note) << where;
                Pitch().FormatNote(note, key, again, index);
                EXPECT_EQ(again, text) << where;
            }
        }
    }
}

TEST_F(PitchTest, NamesFormattedAndParsed) {
    Pitch().SetBaseOctave(0);
    const struct {
        const char16_t* text;
        BOOL anyOctave;
        std::int32_t key;
        std::int32_t note;
        std::int32_t index;  // -1: not checked
    } parses[] = {
        {u"C5", FALSE, 0, 60, 0},    {u"c 5", FALSE, 0, 60, 0},   {u"C#5", FALSE, 0, 61, -1},
        {u"Db5", FALSE, 0, 61, 0},   {u"Db5", FALSE, 2, 61, 3},   {u"B#4", FALSE, 0, 60, -1},
        {u"Cb5", FALSE, 0, 59, -1},  {u"  g#0", FALSE, 0, 8, -1}, {u"C-1", FALSE, 0, -1, -1},
        {u"H5", FALSE, 0, -1, -1},   {u"5", FALSE, 0, -1, -1},     {u"C", FALSE, 0, -1, -1},
        {u"C?", TRUE, 0, 128, -1},   {u"C?", FALSE, 0, -1, -1},    {u"Cb?", TRUE, 0, 139, -1},
        {u"G10", FALSE, 0, 127, -1}, {u"G#10", FALSE, 0, -1, -1},
        // Octave numbers are read wide: 12 x 357913942 wraps to 8 in 32 bits.
        {u"C357913942", FALSE, 0, -1, -1},
        {u"C-357913942", FALSE, 0, -1, -1},
        {u"C99999999999999999999", FALSE, 0, -1, -1},
    };
    for (const auto& c : parses) {
        std::int32_t index = -9;
        EXPECT_EQ(Pitch().ParseNoteName(c.text, c.anyOctave, c.key, &index), c.note)
            << PitchNarrow(CString(c.text));
        if (c.index >= 0) {
            EXPECT_EQ(index, c.index) << PitchNarrow(CString(c.text));
        }
    }
    CString text;
    EXPECT_FALSE(Pitch().FormatNote(140, 0, text, 0));
    EXPECT_EQ(text, u"???");
    EXPECT_FALSE(Pitch().FormatNote(-1, 0, text, 0));
    EXPECT_TRUE(Pitch().FormatNote(130, 0, text, 0));
    EXPECT_EQ(text, u"D ?");
    Pitch().FormatNote(61, 2, text, 0);
    EXPECT_EQ(text, u"C#5");
    Pitch().FormatNote(0, 0, text, 0);
    EXPECT_EQ(text, u"C 0");

    Pitch().SetBaseOctave(-1);
    Pitch().FormatNote(60, 0, text, 0);
    EXPECT_EQ(text, u"C 4");
    EXPECT_EQ(Pitch().ParseNoteName(u"C4", FALSE, 0, nullptr), 60);
    Pitch().FormatNote(0, 0, text, 0);
    EXPECT_EQ(text, u"C -1");
}

TEST_F(PitchTest, NotatedAccidentalsAgainstTheKey) {
    EXPECT_EQ(NoteToSpelling(66, 1, 0) >> 8, 0xA3u);  // F# given by the key
    EXPECT_EQ(NoteToSpelling(66, 0, 0) >> 8, 0x23u);  // F# needs a sign
    EXPECT_EQ(NoteToSpelling(66, -1, 0) >> 8, 0x62u); // spelled Gb, needs a sign
    EXPECT_EQ(NoteToSpelling(70, -1, 0) >> 8, 0xE2u); // Bb given by the key
    EXPECT_EQ(NoteToSpelling(65, 1, 0) >> 8, 0x20u);  // F natural against F#
    EXPECT_EQ(NoteToSpelling(128, 0, 0), 0xFFFFu);
    EXPECT_EQ(NoteToSpelling(-1, 0, 0), 0xFFFFu);
    // Note 0 spelled B# sits one step below the lowest C.
    EXPECT_EQ(static_cast<std::int8_t>(NoteToSpelling(0, 0, 1) & 0xFF), -1);
    std::int32_t index = -1;
    EXPECT_EQ(SpellingToNote(NoteToSpelling(0, 0, 1), 0, &index), 0);
    EXPECT_EQ(index, 1);
}

TEST_F(PitchTest, NumberForms) {
    const struct {
        const char16_t* text;
        std::int32_t result;
        std::int32_t number;  // checked when the result is not 0
    } cases[] = {
        {u"60", 2, 60},  {u"+5", 4, 5},   {u"-5", 4, -5}, {u"+2d", 3, 2}, {u" - 12 D", 3, -12},
        {u"7d", 2, 7},   {u"200", 0, 0},  {u"5C", 0, 0},  {u"", 0, 0},    {u"+", 0, 0},
        {u"abc", 0, 0},
    };
    for (const auto& c : cases) {
        std::int32_t number = 999;
        EXPECT_EQ(CPitchStr::ParseNumberForm(c.text, &number), c.result) << PitchNarrow(CString(c.text));
        if (c.result != 0) {
            EXPECT_EQ(number, c.number) << PitchNarrow(CString(c.text));
        }
    }
    std::int32_t number = 999;
    EXPECT_EQ(Pitch().ParseNoteText(u"C#5", &number), 1);
    EXPECT_EQ(number, 999);
    EXPECT_EQ(Pitch().ParseNoteText(u"-3", &number), 4);
    EXPECT_EQ(number, -3);
    EXPECT_EQ(Pitch().ParseNoteText(u"Q", &number), 0);
}

TEST_F(PitchTest, SpellsNotesForTheNameLists) {
    Pitch().SetBaseOctave(0);
    INoteNameProvider& provider = Pitch();
    EXPECT_EQ(provider.SpellNote(61, 0, 2), u"C#5");
    EXPECT_EQ(provider.SpellNote(61, 0, 0), u"Db5");
    EXPECT_EQ(provider.SpellNote(60, 1, 0), u"B#4");
    EXPECT_EQ(provider.SpellNote(200, 0, 0), u"???");
    SetNoteNameProvider(&Pitch());
    EXPECT_EQ(GetNoteNameText(64, 0, 0), u"E 5");
    Pitch().SetBaseOctave(-1);
    EXPECT_EQ(GetNoteNameText(64, 0, 0), u"E 4");
    SetNoteNameProvider(nullptr);
    EXPECT_EQ(GetNoteNameText(64, 0, 0), u"64");
}

TEST_F(PitchTest, KeySignatureNames) {
    WCHAR text[64];
    EXPECT_TRUE(LoadKeySignatureName(0, text, 64));
    EXPECT_EQ(std::u16string(text), u"C major / A minor");
    EXPECT_TRUE(LoadKeySignatureName(-7, text, 64));
    EXPECT_NE(std::u16string(text).find(u"7 flats"), std::u16string::npos);
    EXPECT_TRUE(LoadKeySignatureName(7, text, 4));
    EXPECT_EQ(std::u16string(text), u"C# ");
    EXPECT_FALSE(LoadKeySignatureName(8, text, 64));
    EXPECT_EQ(text[0], 0);
}

TEST_F(PitchTest, PitchProperty) {
    Pitch().SetBaseOctave(0);
    CPropPitch p(61, 2, 0, 127);
    EXPECT_EQ(p.Format(), u"C#5");
    EXPECT_TRUE(p.AcceptsNoteInput());
    EXPECT_TRUE(p.Parse(u"Db5"));
    EXPECT_EQ(p.Get(), 3 << 8 | 61);  // the flat side's spelling in this key
    EXPECT_EQ(p.Format(), u"Db5");
    CString raw;
    p.FormatRaw(raw);
    EXPECT_EQ(raw, u"829");
    // The base octave reaches existing properties.
    Pitch().SetBaseOctave(-1);
    EXPECT_EQ(p.Format(), u"Db4");
    Pitch().SetBaseOctave(0);
    EXPECT_TRUE(p.Parse(u"e?"));  // a pitch class, range not checked
    EXPECT_EQ(p.Get(), 132);
    EXPECT_FALSE(p.Parse(u"H2"));
    EXPECT_EQ(p.Get(), 132);

    EXPECT_TRUE(p.SetValue(COleVariant(64)));
    EXPECT_EQ(p.Get(), 64);
    EXPECT_FALSE(p.SetValue(COleVariant(128)));
    EXPECT_FALSE(p.SetValue(COleVariant(u"E5")));
    COleVariant out;
    p.GetValue(&out);
    EXPECT_EQ(out.lVal, 64);

    struct Step {
        std::int32_t start;
        WCHAR key;
        std::int32_t expect;
    };
    for (const Step& s : {Step{116, u']', 116}, Step{115, u']', 127}, Step{127, u'+', 127},
                          Step{126, u'+', 127}, Step{0, u'-', 0}, Step{11, u'[', 11},
                          Step{12, u'[', 0}}) {
        CPropPitch q(s.start, 0, 0, 127);
        q.StepByKey(s.key);
        EXPECT_EQ(q.Get(), s.expect) << s.start << char(s.key);
    }
    for (WCHAR ch : {u'A', u'g', u'#', u'X', u'"', u' ', u'?', u'5', u'-', u'+'})
        EXPECT_TRUE(p.IsValidChar(ch)) << char(ch);
    for (WCHAR ch : {u'h', u'.', u':', u'y'})
        EXPECT_FALSE(p.IsValidChar(ch)) << char(ch);
    auto clone = CPropPitch(70, -1, 60, 72).Clone();
    EXPECT_EQ(clone->Format(), u"Bb5");
    std::unique_ptr<CProperty> none1, none2;
    EXPECT_FALSE(clone->GetRange(&none1, &none2));

    CPropPitchOfs ofs(0, -24, 24);
    EXPECT_TRUE(ofs.Parse(u"-12"));
    EXPECT_FALSE(ofs.Parse(u"25"));
    ofs.StepByKey(u']');
    EXPECT_EQ(ofs.Get(), 0);
    ofs.StepByKey(u'[');
    ofs.StepByKey(u'[');
    ofs.StepByKey(u'[');
    EXPECT_EQ(ofs.Get(), -24);
    std::unique_ptr<CProperty> lo, hi;
    ASSERT_TRUE(ofs.GetRange(&lo, &hi));
    EXPECT_EQ(hi->Format(), u"24");
    EXPECT_TRUE(hi->Parse(u"127"));
    EXPECT_FALSE(hi->Parse(u"128"));
}

}  // namespace
