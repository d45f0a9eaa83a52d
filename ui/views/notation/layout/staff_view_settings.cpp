/*
 * Moves the notation settings between the shared record, the registry and the INI profile. Loading
 * puts numbers that have a limited range through the setters, which replace bad values and work
 * out the dependent fields, so those fields are not stored. One font table drives the defaults,
 * the loading and the saving, and stored font strings are parsed over the defaults so that an
 * incomplete string still leaves a usable font. The pre-scan count is kept apart from the record,
 * in a variable of this file.
 */
#include "ui/views/notation/layout/staff_view_settings.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "foundation/settings/reg_key.h"
#include "foundation/text/string_helpers.h"
#include "ui/framework/app/base_app.h"
#include "ui/views/notation/draw/notation_fonts.h"

namespace {

// The printed staff sizes 0..8 as music-font point sizes.
constexpr std::uint32_t kPrintPointSizes[9] = {33, 29, 26, 26, 23, 22, 20, 18, 13};

// Registry value names of the seven fonts, in the record's order.
struct FontSlot {
    LPCWSTR name;
    // A pointer to member lets one loop reach the seven separately named font fields.
    FontDesc StaffViewSettings::*field;
    std::uint16_t size;
    std::uint8_t bold;
    std::uint8_t italic;
};
// Sizes are in 128ths of a staff space: 192 is one and a half spaces, 256 is two. A new font needs
// its row here to be given defaults, loaded and saved.
constexpr FontSlot kFontSlots[7] = {
    {u"FontDescTrack", &StaffViewSettings::FontTrack, 192, 1, 0},
    {u"FontDescMeasNum", &StaffViewSettings::FontMeasNum, 192, 1, 0},
    {u"FontDescTablature", &StaffViewSettings::FontTablature, 192, 0, 0},
    {u"FontDescLyric", &StaffViewSettings::FontLyric, 192, 0, 0},
    {u"FontDescExpr", &StaffViewSettings::FontExpr, 256, 0, 1},
    {u"FontDescChordText", &StaffViewSettings::FontChordText, 192, 0, 0},
    {u"FontDescTuplet", &StaffViewSettings::FontTuplet, 256, 1, 1},
};

// A registry font string holds at most this many characters.
constexpr std::uint32_t kFontStringChars = 96;

// Holds the default until LoadPreScanMeasures has run.
std::uint16_t g_preScanMeasures = 16;

// A decimal number as "%d" reads it: leading blanks, a sign, digits; 0 when there are none.
// Values past the 32-bit range saturate.
std::int64_t decimalOf(const std::u16string& token) {
    std::size_t i = 0;
    while (i < token.size() && (token[i] == u' ' || token[i] == u'\t')) ++i;
    bool negative = false;
    // The sign is consumed whether it is a plus or a minus, but the flag is set for a minus alone.
    if (i < token.size() && (token[i] == u'-' || token[i] == u'+')) negative = token[i++] == u'-';
    std::int64_t value = 0;
    for (; i < token.size() && token[i] >= u'0' && token[i] <= u'9'; ++i) {
        // The cap is 2147483648, one past the largest 32-bit value, so that -2147483648 can still
        // be reached. Capping at each digit also keeps value * 10 within 64 bits however long the
        // token is.
        value = std::min<std::int64_t>(value * 10 + (token[i] - u'0'), INT32_MAX + std::int64_t{1});
    }
    return negative ? -value : value;
}

void reduce(std::uint32_t fraction[2], std::uint32_t numerator, std::uint32_t denominator) {
    // The gcd is 0 only when both numbers are 0, and the test below then avoids a division by
    // zero.
    const std::uint32_t g = std::gcd(numerator, denominator);
    fraction[0] = g ? numerator / g : numerator;
    fraction[1] = g ? denominator / g : denominator;
}

// Without an application object there is no profile to ask, so the default is returned.
int iniInt(LPCWSTR key, int defaultValue) {
    CBaseApp* app = GetBaseApp();
    return app ? app->GetIniInt(key, defaultValue) : defaultValue;
}

}  // namespace

// Uses TicksPerQuarter, which must be set beforehand. Each step of r halves the note: with 960
// ticks, r = 2 gives 960 >> 2 = 240 ticks and the fraction 1/16, and the half resolution gives 120
// ticks and 1/32. For r = 4 the results are 60 ticks and 1/64, then 30 ticks and 1/128.
void SetResolution(StaffViewSettings& settings, int r) {
    if (r < 0 || r > 4) r = 2;
    settings.Resolution = static_cast<std::int8_t>(r);
    settings.ResolutionTicks = static_cast<std::uint32_t>(settings.TicksPerQuarter) >> r;
    settings.HalfResolutionTicks = static_cast<std::uint32_t>(settings.TicksPerQuarter) >> (r + 1);
    reduce(settings.ResolutionFraction, 1, 4u << r);
    reduce(settings.HalfResolutionFraction, 1, 4u << (r + 1));
}

void SetPointSizeDisplay(StaffViewSettings& settings, int n) {
    // A size out of range falls back to the default and is not moved to the nearest limit: 6 and
    // 200 both become 26.
    settings.PointSizeDisplay = static_cast<std::uint16_t>(n >= 7 && n <= 128 ? n : 26);
}

void SetRastralSizePrint(StaffViewSettings& settings, int i) {
    // Checked before the table is indexed; the fallback 2 selects 26 points.
    if (i < 0 || i > 8) i = 2;
    settings.RastralSizePrint = static_cast<std::uint16_t>(i);
    settings.PrintPointSize = kPrintPointSizes[i];
}

void SetDefaultFonts(StaffViewSettings& settings) {
    // The face is loaded once from the string resources and given to all seven fonts.
    const CString face = LoadResString(kIdsNotationTextFace);
    for (const FontSlot& slot : kFontSlots) {
        FontDesc& font = settings.*slot.field;
        font.face = face;
        font.size = slot.size;
        font.bold = slot.bold;
        font.italic = slot.italic;
        font.charset = 1;
    }
}

CString FormatFontDesc(const FontDesc& font) {
    CString text;
    // The order must match the token positions in ParseFontDesc. A bold font of size 192 comes out
    // as its face followed by ",192,1,0,1".
    text.Format(u"%s,%d,%d,%d,%d", font.face.GetString(), static_cast<int>(font.size), static_cast<int>(font.bold),
                static_cast<int>(font.italic), static_cast<int>(font.charset));
    return text;
}

void ParseFontDesc(LPCWSTR text, FontDesc& font) {
    if (!text) return;
    std::vector<std::u16string> tokens;
    std::u16string current;
    // Split by hand so that two commas in a row yield an empty token, which the loop below needs
    // to see in order to stop.
    for (const WCHAR* p = text; *p; ++p) {
        if (*p == u',') {
            tokens.push_back(current);
            current.clear();
        } else {
            current += *p;
        }
    }
    // The last token has no comma after it, so it is added here.
    tokens.push_back(current);
    for (std::size_t i = 0; i < tokens.size() && i < 5; ++i) {
        const std::u16string& token = tokens[i];
        if (token.empty()) return;  // a missing token: what follows keeps its value
        // The face is text and is not read as a number.
        const std::int64_t value = i == 0 ? 0 : decimalOf(token);
        switch (i) {
            case 0: font.face = CString(token); break;
            case 1:
                // The size is a u16 field: a size it cannot hold keeps the current one.
                if (value >= 1 && value <= 65535) font.size = static_cast<std::uint16_t>(value);
                // A rejected size does not end the parsing; the tokens after it are still applied.
                break;
            case 2: font.bold = value != 0 ? 1 : 0; break;
            case 3: font.italic = value != 0 ? 1 : 0; break;
            default: font.charset = static_cast<std::uint16_t>(value); break;
        }
    }
}

void LoadStaffViewSettings(StaffViewSettings& settings) {
    MeasureGlyphRatios(settings);
    {
        // The block limits the key's lifetime to the registry reads.
        CAppRegKey key(kStaffViewKey, 0, kRegRootCurrentUser, FALSE);
        // The stored DWORD is compared as a signed number, so 0xFFFFFFFF counts as -1 and turns
        // the switch off.
        auto positive = [&](LPCWSTR name, std::uint32_t fallback) -> std::uint8_t {
            return static_cast<std::int32_t>(key.GetDWord(name, fallback)) > 0 ? 1 : 0;
        };
        // Stored unchecked for now; SetResolution at the end checks it, once TicksPerQuarter is
        // known.
        settings.Resolution = static_cast<std::int8_t>(key.GetDWord(u"Resolution", 2));
        settings.DurationFill = positive(u"DurationFill", 1);
        settings.DurationTrim = positive(u"DurationTrim", 1);
        settings.BeamRests = positive(u"BeamRests", 0);
        settings.ShowPedalEvents = positive(u"ShowPedalEvents", 1);
        settings.ShowChordGrids = positive(u"ShowChordGrids", 1);
        SetPointSizeDisplay(settings, static_cast<std::int32_t>(key.GetDWord(u"PointSizeDisplay", 26)));
        SetRastralSizePrint(settings, static_cast<std::int32_t>(key.GetDWord(u"RastralSizePrint", 2)));
        settings.FretBoardState = positive(u"FretBoardState", 0);
        // Must come before the stored strings are parsed, because ParseFontDesc leaves untouched
        // the fields it finds no token for.
        SetDefaultFonts(settings);
        for (const FontSlot& slot : kFontSlots) {
            // One element more than the limit leaves room for the terminator. The size is passed
            // in bytes, 97 * 2 = 194.
            WCHAR buffer[kFontStringChars + 1] = {};
            key.GetStringBuf(slot.name, u"", buffer, sizeof(buffer));
            ParseFontDesc(buffer, settings.*slot.field);
        }
    }
    settings.PrintProductText = iniInt(u"StaffViewPrintWinbruxText", 0) > 0 ? 1 : 0;
    settings.PrintWindowText = iniInt(u"StaffViewPrintWindowText", 0) > 0 ? 1 : 0;
    settings.LyricsLeadingHyphen = iniInt(u"StaffViewLyricsLeadingHyphen", 0) > 0 ? 1 : 0;
    settings.MinHiliteDur = static_cast<std::uint32_t>(iniInt(u"StaffViewMinHiliteDur", 0));
    settings.ChanSeparateVoices = iniInt(u"StaffViewChanSeparateVoices", 1) > 0 ? 1 : 0;
    // Unlike the switches above, this one is on for a negative value too.
    settings.DisplayMissingTab = iniInt(u"DisplayMissingTab", 1) != 0 ? 1 : 0;
    // Must precede SetResolution, which shifts this number to get the tick lengths.
    settings.TicksPerQuarter = 960;
    SetResolution(settings, settings.Resolution);
}

// Tick lengths, fractions and the printed point size are left out, as loading computes them again
// from Resolution and RastralSizePrint.
void SaveStaffViewSettings(const StaffViewSettings& settings) {
    CAppRegKey key(kStaffViewKey, 1, kRegRootCurrentUser, FALSE);
    key.SetDWord(u"Resolution", static_cast<std::uint32_t>(static_cast<std::int32_t>(settings.Resolution)));
    key.SetDWord(u"DurationFill", settings.DurationFill);
    key.SetDWord(u"DurationTrim", settings.DurationTrim);
    key.SetDWord(u"BeamRests", settings.BeamRests);
    key.SetDWord(u"ShowPedalEvents", settings.ShowPedalEvents);
    key.SetDWord(u"ShowChordGrids", settings.ShowChordGrids);
    key.SetDWord(u"PointSizeDisplay", settings.PointSizeDisplay);
    key.SetDWord(u"RastralSizePrint", settings.RastralSizePrint);
    key.SetDWord(u"FretBoardState", settings.FretBoardState);
    for (const FontSlot& slot : kFontSlots) key.SetString(slot.name, FormatFontDesc(settings.*slot.field).GetString());
}

std::uint16_t LoadPreScanMeasures() {
    const int n = iniInt(u"StaffViewPreScanMeasures", 16);
    // Clamped while still an int, so the narrowing cannot wrap: 0 becomes 1 and 70000 becomes
    // 1024.
    g_preScanMeasures = static_cast<std::uint16_t>(n < 1 ? 1 : n > 1024 ? 1024 : n);
    return g_preScanMeasures;
}

// Answers the kept count without reading the profile again.
std::uint16_t GetPreScanMeasures() { return g_preScanMeasures; }
