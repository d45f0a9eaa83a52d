/*
 * Keeps one process-wide array of three settings in step with the registry and lends it to an
 * options page by copy. GetNudgeSettings loads on first use, and saving and both page hand-overs
 * go through it, so stored values are read before they can be overwritten. Loading and saving walk
 * the same name table, which keeps both directions on identical value names; the seconds amount
 * travels separately, as text.
 */
#include "ui/commands/nudge_settings.h"

#include <utility>

#include "foundation/settings/reg_key.h"
#include "platform/com/variant.h"

namespace {

NudgeSettings g_nudgeSettings;
bool g_nudgeSettingsLoaded = false;

CString NudgeValueName(const WCHAR* base, int slot) {
    CString name;
    name.Format(u"%s%d", base, slot);
    return name;
}

// A stored number replaces the property's value only when the property accepts it.
void ReadNudgeInt(CRegKeyBase& key, const WCHAR* base, int slot, CProperty& property) {
    // The value held now becomes GetDWord's default, so LoadNudgeSettings has to put the starting
    // values in place before it calls this.
    VARIANT current;
    property.GetValue(&current);
    const std::uint32_t stored = key.GetDWord(NudgeValueName(base, slot), static_cast<std::uint32_t>(current.lVal));
    property.SetValue(COleVariant(static_cast<std::int32_t>(stored), VT_I4));
}

void WriteNudgeInt(CRegKeyBase& key, const WCHAR* base, int slot, const CProperty& property) {
    VARIANT current;
    property.GetValue(&current);
    key.SetDWord(NudgeValueName(base, slot), static_cast<std::uint32_t>(current.lVal));
}

// The integer values of a slot, by name.
std::array<std::pair<const WCHAR*, CProperty*>, 7> NudgeIntValues(CNudgeProps& s) {
    // The pointers refer into s, so the array must not outlive that slot. An integer added here is
    // both loaded and saved.
    return {{{u"TimeType", &s.timeType},
             {u"AbsUnit", &s.absoluteUnit},
             {u"MusicalRes", &s.musicalResolution},
             {u"Samples", &s.samples},
             {u"Frames", &s.frames},
             {u"Ticks", &s.ticks},
             {u"Milliseconds", &s.milliseconds}}};
}

}  // namespace

NudgeSettings& GetNudgeSettings() {
    if (!g_nudgeSettingsLoaded)
        LoadNudgeSettings();
    return g_nudgeSettings;
}

void LoadNudgeSettings() {
    // Raised before any reading and whatever its outcome, so later GetNudgeSettings calls do not
    // load again over changed settings.
    g_nudgeSettingsLoaded = true;
    g_nudgeSettings[0] = CNudgeProps::Absolute(CNudgeProps::kMilliseconds, 10);
    g_nudgeSettings[1] = CNudgeProps::Absolute(CNudgeProps::kFrames, 1);
    g_nudgeSettings[2] = CNudgeProps::Absolute(CNudgeProps::kFrames, 2);
    CAppRegKey key(u"Nudge", 0, kRegRootCurrentUser, FALSE);
    for (int i = 0; i < 3; ++i) {
        CNudgeProps& s = g_nudgeSettings[static_cast<std::size_t>(i)];
        const int slot = i + 1;
        for (const auto& [name, property] : NudgeIntValues(s))
            ReadNudgeInt(key, name, slot, *property);
        CString current;
        s.seconds.Format(current);
        WCHAR text[128] = {};
        key.GetStringBuf(NudgeValueName(u"Seconds", slot), current, text, sizeof(text));
        // Parsing works on a copy, so text that Parse refuses leaves the starting seconds
        // untouched.
        CPropDouble parsed = s.seconds;
        if (parsed.Parse(text))
            s.seconds = parsed;
    }
}

void SaveNudgeSettings() {
    // Fetching through the getter loads the store first if that has not happened; otherwise
    // default values would be written over the stored ones.
    NudgeSettings& settings = GetNudgeSettings();
    CAppRegKey key(u"Nudge", 1, kRegRootCurrentUser, FALSE);
    for (int i = 0; i < 3; ++i) {
        CNudgeProps& s = settings[static_cast<std::size_t>(i)];
        const int slot = i + 1;
        for (const auto& [name, property] : NudgeIntValues(s))
            WriteNudgeInt(key, name, slot, *property);
        CString text;
        s.seconds.Format(text);
        key.SetString(NudgeValueName(u"Seconds", slot), text);
    }
}

void HandNudgeSettingsTo(CNudgePropPage& page) { page.SetSettings(GetNudgeSettings()); }

void TakeNudgeSettingsFrom(const CNudgePropPage& page) {
    GetNudgeSettings() = page.GetSettings();
    SaveNudgeSettings();
}
