/*
 * Keeps one table of targets per context, moves the tables between memory, the registry and INI
 * files, and runs the target behind a key press or MIDI note. In each table the 128 notes come
 * first and the bindable keys follow, so the key at table position 5 is slot 133. The readers
 * build 32-bit targets through CommandTarget and FileTarget; Save and ExportIni turn them back
 * into numbers and text. Keys, notes and posted targets all end in RunTarget, and while a note or
 * posted target runs, m_busy turns further ones away.
 */
#include "ui/shell/key_bindings.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "foundation/settings/reg_key.h"
#include "interfaces/user_prompt.h"
#include "platform/system/ini.h"
#include "platform/system/registry.h"
#include "platform/system/text.h"
#include "platform/ui/input.h"
#include "platform/ui/key_names.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "platform/ui/window_props.h"
#include "resources/string_table.h"

namespace shell {
namespace {

using keys::BindableKey;
using keys::kAlt;
using keys::kBindableKeyCount;
using keys::kContextCount;
using keys::kCtrl;
using keys::kNoInvert;
using keys::kShift;
using keys::kVirtKey;

constexpr std::u16string_view kLayoutExt = u".QuorvaneWindowLayout";
constexpr std::u16string_view kPanelExt = u".QuorvanePanelvox";
constexpr std::u16string_view kScriptExt = u".QEM";
constexpr WCHAR kBindingsKey[] = u"Bindings";
constexpr int kMaxTargetText = 256;
// RunTarget does not post this command; it asks whether the command is enabled and lets the answer
// decide whether a script may start.
constexpr UINT kCmdRunScript = 32874;
constexpr UINT kSysCmdA = 0x1C0, kSysCmdB = 0x1D0, kCmdCloseWindow = 0xF060;

std::u16string Hex(std::uint32_t value, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*X", digits, value);
    return platform::text::fromUtf8(buf);
}

// Note 60 becomes Mx3C. The width of two digits is fixed, and SlotOfIniName relies on it when it
// asks for a length of 4.
std::u16string MidiName(int note) { return u"Mx" + Hex(static_cast<std::uint32_t>(note), 2); }
std::u16string KeyName(const BindableKey& k) { return u"Kx" + Hex(keys::KeyCodeOf(k.flags, k.key), 6); }

// The registry key or INI section of a context.
std::u16string ContextKeyPath(int context) {
    if (context == 0) return kBindingsKey;
    return std::u16string(kBindingsKey) + u"\\" + keys::BindingContexts()[static_cast<std::size_t>(context)].name;
}
std::u16string ContextSection(int context) {
    // INI sections do not nest, so a context's bare name is its section, while the registry path
    // puts the same name below Bindings.
    if (context == 0) return kBindingsKey;
    return keys::BindingContexts()[static_cast<std::size_t>(context)].name;
}

std::optional<std::uint32_t> ParseHex(std::u16string_view digits) {
    // Eight hex digits fill 32 bits exactly, so the shift below loses nothing. Example: 3C gives
    // 3, then 3 * 16 + 12 = 60.
    if (digits.empty() || digits.size() > 8) return std::nullopt;
    std::uint32_t v = 0;
    for (char16_t c : digits) {
        int d;
        if (c >= u'0' && c <= u'9') d = c - u'0';
        else if (c >= u'a' && c <= u'f') d = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F') d = c - u'A' + 10;
        else return std::nullopt;
        v = (v << 4) | static_cast<std::uint32_t>(d);
    }
    return v;
}

std::optional<int> ParseDecimal(std::u16string_view digits) {
    // Nine digits reach 999999999 at most, which an int still holds, so the sum below cannot
    // overflow.
    if (digits.empty() || digits.size() > 9) return std::nullopt;
    int v = 0;
    for (char16_t c : digits) {
        if (c < u'0' || c > u'9') return std::nullopt;
        v = v * 10 + (c - u'0');
    }
    return v;
}

// A command index that names a live command; others (outside the table or retired) would
// run command -1, so such a slot stays unbound.
std::optional<std::uint32_t> CommandTarget(std::uint32_t index) {
    if (index >= static_cast<std::uint32_t>(keys::kCommandIndexCount)) return std::nullopt;
    if (keys::CommandIdFromIndex(static_cast<int>(index)) < 0) return std::nullopt;
    return index;
}

// Layout and panel names are later appended to a folder path in RunTarget, so separators, drive
// colons and double dots are refused. The test looks at the text alone, so a name like a..b is
// refused too.
bool HasPathParts(std::u16string_view name) {
    return name.find(u'\\') != std::u16string_view::npos || name.find(u'/') != std::u16string_view::npos ||
           name.find(u"..") != std::u16string_view::npos || name.find(u':') != std::u16string_view::npos;
}

// A stored text's target by its extension: a script keeps its whole text, a layout or panel
// its name (which must stay inside its folder). nullopt: not a known kind.
std::optional<std::uint32_t> FileTarget(std::u16string_view text) {
    // The name is kept as a C string: a text ends at its first NUL.
    text = text.substr(0, text.find(u'\0'));
    if (text.empty()) return std::nullopt;
    // No file name holds a control character (and a line break could not be exported).
    for (char16_t c : text)
        if (c < u' ') return std::nullopt;
    // The cut comes before the search for the extension. A name of 256 characters plus .QEM loses
    // its extension here, and with no other dot in it the text is refused.
    if (text.size() > kMaxTargetText) text = text.substr(0, kMaxTargetText);
    // The last dot counts: take.1.QEM has the extension .QEM.
    const auto dot = text.rfind(u'.');
    if (dot == std::u16string_view::npos) return std::nullopt;
    const std::u16string_view ext = text.substr(dot);
    WORD kind = 0;
    std::u16string name;
    if (platform::text::equalNoCase(ext, kScriptExt)) {
        kind = CKeyBindings::kKindScript;
        name = text;
    } else if (platform::text::equalNoCase(ext, kLayoutExt)) {
        kind = CKeyBindings::kKindLayout;
        name = text.substr(0, dot);
    } else if (platform::text::equalNoCase(ext, kPanelExt)) {
        kind = CKeyBindings::kKindPanel;
        name = text.substr(0, dot);
    } else {
        return std::nullopt;
    }
    // A bare layout or panel extension leaves nothing in front of the dot and names no file.
    if (name.empty()) return std::nullopt;
    // Scripts are exempt because their text goes to RunScript as it stands, without a folder put
    // in front.
    if (kind != CKeyBindings::kKindScript && HasPathParts(name)) return std::nullopt;
    // A string atom holds at most 255 characters; for a longer name the call returns 0 and the
    // slot gets no target.
    const ATOM atom = GlobalAddAtomW(name.c_str());
    if (atom == 0) return std::nullopt;
    // The atom goes into the high word and the kind into the low one: atom 0xC001 with the script
    // kind gives 0xC001FFFF.
    return CKeyBindings::MakeFileTarget(kind, atom);
}

std::u16string AtomText(ATOM atom, int limit = kMaxTargetText) {
    std::vector<WCHAR> buf(static_cast<std::size_t>(limit) + 1, 0);
    // The size passed includes the terminating NUL, the returned length does not; an atom that
    // cannot be read returns 0 and so gives an empty string.
    const UINT n = GlobalGetAtomNameW(atom, buf.data(), limit + 1);
    return std::u16string(buf.data(), n);
}

// A value of the registry as a target: a non-zero DWORD is a command index, a string a file.
std::optional<std::uint32_t> RegistryValueTarget(DWORD type, const std::vector<BYTE>& data) {
    if (type == REG_DWORD && data.size() == 4) {
        std::uint32_t v;
        std::memcpy(&v, data.data(), 4);
        if (v == 0) return std::nullopt;
        return CommandTarget(v & 0xFFFF);
    }
    if (type == REG_SZ) {
        // Registry strings may lack a terminating NUL or carry several, so the length comes from
        // the byte count, an odd last byte is dropped and the text is cut at the first NUL.
        std::u16string text(data.size() / 2, u'\0');
        std::memcpy(text.data(), data.data(), text.size() * 2);
        if (const auto nul = text.find(u'\0'); nul != std::u16string::npos) text.resize(nul);
        return FileTarget(text);
    }
    return std::nullopt;
}

// Every value of an open key: name, type and data.
struct RegValue {
    std::u16string name;
    DWORD type = 0;
    std::vector<BYTE> data;
};
std::vector<RegValue> ValuesOf(HKEY key) {
    std::vector<RegValue> out;
    if (!key) return out;
    for (DWORD i = 0;; ++i) {
        WCHAR name[256];
        DWORD nameChars = 256;
        DWORD type = 0;
        DWORD size = 0;
        // Without a data buffer the call reports only the name, type and size; the data is fetched
        // by name below, once the buffer has the right length.
        const LONG r = RegEnumValueW(key, i, name, &nameChars, nullptr, &type, nullptr, &size);
        if (r == 259 /* no more items */) break;
        if (r != 0) continue;
        RegValue v;
        v.name.assign(name, nameChars);
        v.type = type;
        v.data.resize(size);
        DWORD got = size;
        // A value that grew since its size was asked for fails here and is left out; one that
        // shrank is trimmed to the bytes received.
        if (size && RegQueryValueExW(key, v.name.c_str(), nullptr, &type, v.data.data(), &got) != 0) continue;
        v.data.resize(got);
        out.push_back(std::move(v));
    }
    return out;
}

// The key and flags of a legacy key number; the flags carry no virtual-key flag.
std::optional<std::pair<WORD, BYTE>> LegacyKey(int n) {
    if (n < 0) return std::nullopt;
    if (n <= 25) return std::pair<WORD, BYTE>{static_cast<WORD>(n + 65), kCtrl};
    if (n <= 85) {
        static constexpr BYTE kMods[] = {0, kCtrl, kShift};
        // Three numbers per function key, in the order plain, Ctrl, Shift. Example: 31 is 5 past
        // 26, so 5 / 3 = 1 gives 0x71 (F2) and 5 % 3 = 2 gives Shift.
        return std::pair<WORD, BYTE>{static_cast<WORD>(0x70 + (n - 26) / 3), kMods[(n - 26) % 3]};
    }
    // Numbers 86 to 121 become codes 65 to 100, and 122 to 157 the same codes with Alt in place of
    // Shift. The three ranges after that, from 158, 168 and 178, each start at code 48, the digit
    // 0.
    if (n <= 121) return std::pair<WORD, BYTE>{static_cast<WORD>(n - 21), kCtrl | kShift};
    if (n <= 157) return std::pair<WORD, BYTE>{static_cast<WORD>(n - 57), kCtrl | kAlt};
    if (n <= 167) return std::pair<WORD, BYTE>{static_cast<WORD>(n - 110), kCtrl};
    if (n <= 177) return std::pair<WORD, BYTE>{static_cast<WORD>(n - 120), kCtrl | kShift};
    return std::pair<WORD, BYTE>{static_cast<WORD>(n - 130), kCtrl | kAlt};
}

// The table position of a legacy key number: as converted, else as the virtual key it
// names (the earlier versions' letters, digits and function keys were virtual keys).
int LegacyKeyPosition(int n) {
    const auto k = LegacyKey(n);
    if (!k) return -1;
    const int pos = keys::KeyPositionOf(keys::KeyCodeOf(k->second, k->first));
    if (pos >= 0) return pos;
    return keys::KeyPositionOf(keys::KeyCodeOf(static_cast<BYTE>(k->second | kVirtKey), k->first));
}

// The high bit of the key state means pressed. GetKeyState follows the messages taken from the
// queue, so it fits the key message being handled rather than the keyboard at this instant.
bool KeyDown(int vk) { return (GetKeyState(vk) & 0x8000) != 0; }

// A text of the earlier versions' file as a target: a positive number is a command index,
// other text a script. Only a script name with its extension is taken: the registry knows a
// script by that extension, so any other text would be lost at the next load.
std::optional<std::uint32_t> LegacyTextTarget(const std::u16string& text) {
    const auto n = static_cast<std::int32_t>(platform::ini::parseProfileInt(text));
    // The number is reduced to its low word, because a target's high word is reserved for an atom:
    // 65541 is taken as command index 5.
    if (n > 0) return CommandTarget(static_cast<std::uint32_t>(n) & 0xFFFF);
    const auto target = FileTarget(text);
    if (target && (*target & 0xFFFF) == CKeyBindings::kKindScript) return target;
    return std::nullopt;
}

}  // namespace

// Loading works on the settings registry and calls no host method. It can also write: settings of
// an earlier version are saved back in the current form.
CKeyBindings::CKeyBindings(IKeyBindingsHost& host) : m_host(host) { Load(); }

CKeyBindings::~CKeyBindings() = default;

void CKeyBindings::ResetSets() {
    // Members start as zero, and zero would be command index 0 rather than unbound, so the sets
    // must be filled before anything is read into them.
    for (BINDSET& set : m_sets) set.fill(kUnbound);
}

// The pointer leads into m_sets, so writes through it change the live bindings. CurrentSet
// dereferences it without a test, which works because SelectContext stores only ids that are found
// here.
CKeyBindings::BINDSET* CKeyBindings::SetOf(UINT contextId) {
    const int i = keys::ContextIndexOf(contextId);
    return i < 0 ? nullptr : &m_sets[static_cast<std::size_t>(i)];
}

void CKeyBindings::Load() {
    ResetSets();
    Reload();
}

// Values found in the registry overwrite their slots and the other slots keep what they hold.
// ImportLegacyIni relies on this to merge a file with the stored bindings.
void CKeyBindings::Reload() {
    {
        CAppRegKey app(nullptr, 0, kRegRootCurrentUser, FALSE);
        m_remoteControl = app.GetDWord(u"RemoteControl", 0) > 0;
    }
    CAppRegKey bindings(kBindingsKey, 0, kRegRootCurrentUser, FALSE);
    m_listType = static_cast<int>(bindings.GetDWord(u"LBType", 0));
    const std::uint32_t version = bindings.GetDWord(u"Version", 999);
    // Below 200 the old names are read and saved at once as version 201, so the next load takes
    // the other branch. From 300 on, and with no version stored (999), the sets stay as they are.
    if (version < 200) {
        ReadLegacyRegistry();
        Save();
    } else if (version <= 299) {
        ReadRegistry();
    }
}

void CKeyBindings::ReadRegistry() {
    for (int c = 0; c < kContextCount; ++c) {
        CAppRegKey key(ContextKeyPath(c).c_str(), 1, kRegRootCurrentUser, FALSE);
        // A shift key that is already set, for example by an import before Reload, wins over the
        // stored one; 0 counts as not set.
        if (m_shiftKey == 0) {
            m_shiftKey = static_cast<int>(key.GetDWord(u"Shift", 0));
            // MIDI notes end at 127, so a stored number from 128 on is taken as a controller.
            m_shiftIsController = m_shiftKey >= 128;
        }
        BINDSET& set = m_sets[static_cast<std::size_t>(c)];
        for (const RegValue& v : ValuesOf(key.GetHandle())) {
            if (v.name.size() < 3) continue;
            const std::u16string_view prefix = std::u16string_view(v.name).substr(0, 2);
            // The Bindings key also holds Version, Shift and LBType. Their text after the second
            // character is not hexadecimal, so they drop out here.
            const auto number = ParseHex(std::u16string_view(v.name).substr(2));
            if (!number) continue;
            int slot = -1;
            if (prefix == u"Mx") {
                if (*number > 127) continue;
                slot = static_cast<int>(*number);
            } else if (prefix == u"Kx") {
                if (static_cast<std::int32_t>(*number) < 0) continue;
                const int pos = keys::KeyPositionOf(*number & ~std::uint32_t{0xE0});
                if (pos < 0) continue;
                // Key slots follow the 128 note slots.
                slot = kMidiTargets + pos;
            } else {
                continue;
            }
            // A value that gives no target leaves the slot as it was instead of unbinding it.
            if (const auto target = RegistryValueTarget(v.type, v.data)) set[static_cast<std::size_t>(slot)] = *target;
        }
    }
}

void CKeyBindings::ReadLegacyRegistry() {
    CAppRegKey key(kBindingsKey, 0, kRegRootCurrentUser, FALSE);
    if (m_shiftKey == 0) {
        m_shiftKey = static_cast<int>(key.GetDWord(u"Shift", 0));
        m_shiftIsController = m_shiftKey >= 128;
    }
    // The old form has no view contexts, so its bindings all go into the global set.
    BINDSET& set = m_sets[0];
    for (const RegValue& v : ValuesOf(key.GetHandle())) {
        // Old names are one letter and a decimal number, such as M60 or K31. Other names starting
        // with M or K fall out at ParseDecimal.
        if (v.name.size() < 2 || (v.name[0] != u'M' && v.name[0] != u'K')) continue;
        const auto n = ParseDecimal(std::u16string_view(v.name).substr(1));
        if (!n) continue;
        int slot;
        if (v.name[0] == u'M') {
            if (*n > 127) continue;
            slot = *n;
        } else {
            const int pos = LegacyKeyPosition(*n);
            if (pos < 0) continue;
            slot = kMidiTargets + pos;
        }
        if (const auto target = RegistryValueTarget(v.type, v.data)) set[static_cast<std::size_t>(slot)] = *target;
    }
}

std::u16string CKeyBindings::FileTargetText(std::uint32_t target) {
    const WORD kind = static_cast<WORD>(target & 0xFFFF);
    const ATOM atom = static_cast<ATOM>(target >> 16);
    // Commands and unbound slots have no atom and give an empty text; Save and ExportIni write a
    // command as a number instead.
    if (atom == 0) return {};
    std::u16string text = AtomText(atom);
    // FileTarget cut these extensions off, and without them the next load could not tell the kind.
    // A script's text still carries its own.
    if (kind == kKindLayout) text += kLayoutExt;
    else if (kind == kKindPanel) text += kPanelExt;
    else if (kind != kKindScript) return {};
    return text;
}

namespace {
// kUnbound has a zero high word as well, so only the range test tells it from a command.
bool IsCommandTarget(std::uint32_t t) { return (t >> 16) == 0 && (t & 0xFFFF) < keys::kCommandIndexCount; }
bool IsFileTarget(std::uint32_t t) {
    const WORD kind = static_cast<WORD>(t & 0xFFFF);
    // kKindScript and the low word of kUnbound are both 0xFFFF, so the atom must be tested too, or
    // unbound slots would pass as scripts.
    return (t >> 16) != 0 && (kind == CKeyBindings::kKindScript || kind == CKeyBindings::kKindLayout ||
                              kind == CKeyBindings::kKindPanel);
}
}  // namespace

void CKeyBindings::Save() {
    {
        CAppRegKey app(nullptr, 0, kRegRootCurrentUser, FALSE);
        app.SetDWord(u"RemoteControl", m_remoteControl ? 1 : 0);
        // Only bound slots are written below. Without this deletion a binding removed since the
        // last save would still be in the registry and return at the next load. RemoteControl lies
        // outside the deleted key.
        app.DeleteSubKeyTree(kBindingsKey);
    }
    CAppRegKey root(kBindingsKey, 1, kRegRootCurrentUser, FALSE);
    root.SetDWord(u"Version", kFileVersion);
    root.SetDWord(u"Shift", static_cast<std::uint32_t>(m_shiftKey));
    root.SetDWord(u"LBType", static_cast<std::uint32_t>(m_listType));
    const auto table = keys::BindableKeys();
    for (int c = 0; c < kContextCount; ++c) {
        CAppRegKey key(ContextKeyPath(c).c_str(), 1, kRegRootCurrentUser, FALSE);
        const BINDSET& set = m_sets[static_cast<std::size_t>(c)];
        for (int i = 0; i < kTargetCount; ++i) {
            const std::uint32_t t = set[static_cast<std::size_t>(i)];
            const std::u16string name =
                i < kMidiTargets ? MidiName(i) : KeyName(table[static_cast<std::size_t>(i - kMidiTargets)]);
            if (IsCommandTarget(t)) key.SetDWord(name.c_str(), t);
            else if (IsFileTarget(t)) key.SetString(name.c_str(), FileTargetText(t).c_str());
        }
    }
}

bool CKeyBindings::ExportIni(const std::filesystem::path& file) {
    platform::ini::IniFile ini(file);
    if (!ini.complete()) return false;
    // This must come before the values are set: the global context shares this section with
    // Version, Shift and LBType.
    ini.removeSection(kBindingsKey);
    ini.setValue(kBindingsKey, u"Version", platform::text::fromUtf8(std::to_string(kFileVersion)));
    ini.setValue(kBindingsKey, u"Shift", platform::text::fromUtf8(std::to_string(m_shiftKey)));
    ini.setValue(kBindingsKey, u"LBType", platform::text::fromUtf8(std::to_string(m_listType)));
    const auto table = keys::BindableKeys();
    for (int c = 0; c < kContextCount; ++c) {
        const std::u16string section = ContextSection(c);
        const BINDSET& set = m_sets[static_cast<std::size_t>(c)];
        for (int i = 0; i < kTargetCount; ++i) {
            const std::uint32_t t = set[static_cast<std::size_t>(i)];
            const std::u16string name =
                i < kMidiTargets ? MidiName(i) : KeyName(table[static_cast<std::size_t>(i - kMidiTargets)]);
            // Commands are written in decimal and files as text; ImportIni tells them apart by
            // whether the text reads as a positive number.
            if (IsCommandTarget(t)) ini.setValue(section, name, platform::text::fromUtf8(std::to_string(t)));
            else if (IsFileTarget(t)) ini.setValue(section, name, FileTargetText(t));
        }
    }
    return !ini.save();
}

namespace {
// The slot a profile key name stands for in a context's set: "Mx%02X" or "Kx%06X" exactly as
// the export writes them (names compare without regard to case); -1 for any other name.
int SlotOfIniName(std::u16string_view name) {
    // The length is tested exactly, so Mx3C is slot 60 while Mx3 is refused; Mx80 is 128, one past
    // the last note.
    if (name.size() == 4 && platform::text::equalNoCase(name.substr(0, 2), u"Mx")) {
        const auto n = ParseHex(name.substr(2));
        return n && *n < 128 ? static_cast<int>(*n) : -1;
    }
    if (name.size() == 8 && platform::text::equalNoCase(name.substr(0, 2), u"Kx")) {
        const auto code = ParseHex(name.substr(2));
        if (!code) return -1;
        const int pos = keys::KeyPositionOf(*code);
        if (pos < 0) return -1;
        const BindableKey& k = keys::BindableKeys()[static_cast<std::size_t>(pos)];
        // The entry found must give back the very code that was looked up, so a near match is not
        // taken for the named key.
        return keys::KeyCodeOf(k.flags, k.key) == *code ? CKeyBindings::kMidiTargets + pos : -1;
    }
    return -1;
}
}  // namespace

bool CKeyBindings::ImportIni(const std::filesystem::path& file) {
    const platform::ini::IniFile ini(file);
    const auto versionText = ini.value(kBindingsKey, u"Version");
    const std::int32_t version =
        versionText ? static_cast<std::int32_t>(platform::ini::parseProfileInt(*versionText)) : 999;
    const std::u16string caption = resources::loadString(1);
    IUserPrompt* prompt = m_host.Prompt();
    if (version == 999) {
        if (prompt)
            prompt->ShowMessage(caption.c_str(), resources::loadString(kIdsBindingsFileInvalid).c_str(),
                                PROMPT_ICON_WARNING, -1);
        return false;
    }
    if (version > kFileVersion) {
        // Up to here nothing has changed, so a No, or a missing prompt, leaves the current
        // bindings whole.
        if (!prompt || !prompt->AskYesNo(caption.c_str(), resources::loadString(kIdsBindingsFileNewer).c_str(), 0x20))
            return false;
    }
    if (const auto s = ini.value(kBindingsKey, u"Shift")) m_shiftKey = static_cast<std::int32_t>(platform::ini::parseProfileInt(*s));
    if (const auto s = ini.value(kBindingsKey, u"LBType")) m_listType = static_cast<std::int32_t>(platform::ini::parseProfileInt(*s));
    for (int c = 0; c < kContextCount; ++c) {
        BINDSET& set = m_sets[static_cast<std::size_t>(c)];
        // Every context is cleared, including those the file has no section for. The result stays
        // in memory until Save is called.
        set.fill(kUnbound);
        std::array<bool, kTargetCount> seen{};
        const std::u16string section = ContextSection(c);
        for (const std::u16string& name : ini.keyNames(section)) {
            const int slot = SlotOfIniName(name);
            if (slot < 0 || seen[static_cast<std::size_t>(slot)]) continue;
            // The slot is marked before its text is examined, so the first of two equal names
            // decides even if its text is unusable. Names differing only in case, such as Mx3C and
            // mx3c, share a slot.
            seen[static_cast<std::size_t>(slot)] = true;
            const auto text = ini.value(section, name);
            if (!text) continue;
            const auto n = static_cast<std::int32_t>(platform::ini::parseProfileInt(*text));
            std::optional<std::uint32_t> target;
            // A text of 12 is a command index and intro.QEM a script. A text of 0 goes to
            // FileTarget, has no extension and leaves the slot unbound.
            if (n > 0) target = CommandTarget(static_cast<std::uint32_t>(n) & 0xFFFF);
            else target = FileTarget(*text);
            if (target) set[static_cast<std::size_t>(slot)] = *target;
        }
    }
    return true;
}

void CKeyBindings::ImportLegacyIni(const std::filesystem::path& file) {
    const platform::ini::IniFile ini(file);
    const auto versionText = ini.value(kBindingsKey, u"Version");
    // Files of version 200 or later, or without a version, are passed over without a message.
    if (!versionText || static_cast<std::int32_t>(platform::ini::parseProfileInt(*versionText)) >= 200) return;
    if (const auto s = ini.value(kBindingsKey, u"ShiftKey")) {
        m_shiftKey = static_cast<std::int32_t>(platform::ini::parseProfileInt(*s));
        m_shiftIsController = m_shiftKey >= 128;
    }
    BINDSET& set = m_sets[0];
    for (int note = 0; note < kMidiTargets; ++note) {
        // A note the file does not mention ends up unbound, while a key it does not mention keeps
        // its binding in the loop below.
        set[static_cast<std::size_t>(note)] = kUnbound;
        const std::u16string name = u"M" + platform::text::fromUtf8(std::to_string(note));
        if (const auto text = ini.value(kBindingsKey, name))
            if (const auto target = LegacyTextTarget(*text)) set[static_cast<std::size_t>(note)] = *target;
    }
    for (int n = 0; n < kBindableKeyCount; ++n) {
        const int pos = LegacyKeyPosition(n);
        if (pos < 0) continue;
        const std::u16string name = u"K" + platform::text::fromUtf8(std::to_string(n));
        if (const auto text = ini.value(kBindingsKey, name)) {
            const auto target = LegacyTextTarget(*text);
            set[static_cast<std::size_t>(kMidiTargets + pos)] = target ? *target : kUnbound;
        }
    }
    // The stored bindings are laid over the imported ones, so a slot bound in the registry wins,
    // and Save then writes the merged result.
    Reload();
    Save();
}

BOOL CKeyBindings::SelectContext(UINT contextId) {
    if (!SetOf(contextId)) return FALSE;
    m_currentContext = contextId;
    return TRUE;
}

BOOL CKeyBindings::SetActiveContext(UINT contextId, HWND frame) {
    // The suspended test has to come first, because SelectContext already changes the context when
    // it succeeds.
    if (m_suspended || !SelectContext(contextId)) return FALSE;
    m_contextWindow = frame;
    return TRUE;
}

int CKeyBindings::KeyPositionOfMessage(const MSG& msg) {
    BYTE modifiers = 0;
    if (KeyDown(VK_CONTROL)) modifiers |= kCtrl;
    if (KeyDown(VK_SHIFT)) modifiers |= kShift;
    if (KeyDown(VK_MENU)) modifiers |= kAlt;
    return KeyPositionOfMessage(msg, modifiers);
}

int CKeyBindings::KeyPositionOfMessage(const MSG& msg, BYTE modifiers) {
    if (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN) return -1;
    UINT vk = static_cast<UINT>(msg.wParam);
    // Bit 24 of lParam marks an extended key, which for Return is the Enter key of the numeric
    // pad. Giving it another key code lets the two be bound separately.
    if (vk == VK_RETURN && (msg.lParam & (LPARAM{1} << 24))) vk = VK_SEPARATOR;
    BYTE flags = 0;
    WORD key = static_cast<WORD>(vk);
    // Numeric pad keys are kept as virtual keys, so that pad minus and the minus of the main block
    // stay distinct. The separator code set above for pad Enter lies in this range too.
    const WCHAR c = (vk >= 0x60 && vk <= 0x6F) ? 0 : platform::ui::UnshiftedKeyChar(vk);
    const bool letterOrDigit = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
    // Punctuation is looked up by its character, which can sit on different keys in different
    // keyboard layouts. Letters, digits and keys without a printable character go by virtual key.
    if (c > u' ' && c != 0x7F && !letterOrDigit) key = static_cast<WORD>(c);
    else flags |= kVirtKey;
    // The mask keeps a caller's stray bits, such as kVirtKey, from changing the kind of key
    // decided above.
    flags |= static_cast<BYTE>(modifiers & (kCtrl | kShift | kAlt));
    return keys::KeyPositionOf(keys::KeyCodeOf(flags, key));
}

BOOL CKeyBindings::HandleKeyDown(const MSG& msg) {
    const int pos = KeyPositionOfMessage(msg);
    if (pos < 0) return FALSE;
    // Only the current set is asked; unlike a MIDI note, a key does not fall back to the global
    // set. TRUE means the key is used up, even when its target could not run and only a beep is
    // heard.
    switch (RunTarget(CurrentSet()[static_cast<std::size_t>(kMidiTargets + pos)])) {
        case kRan: return TRUE;
        case kNotRun:
            if (m_suspended) return FALSE;
            m_host.Beep();
            return TRUE;
        default: return FALSE;
    }
}

int CKeyBindings::RunTarget(std::uint32_t target) {
    const WORD low = static_cast<WORD>(target & 0xFFFF);
    const ATOM atom = static_cast<ATOM>(target >> 16);
    if (atom == 0) {
        const int command = keys::CommandIdFromIndex(low);
        if (command < 0) return kNotBound;
        const UINT id = static_cast<UINT>(command);
        // The view frame may have been destroyed since the context was set, so its handle is
        // tested before each use.
        const HWND ctx = m_contextWindow && IsWindow(m_contextWindow) ? m_contextWindow : nullptr;
        if (id == kSysCmdA || id == kSysCmdB) {
            if (!ctx) return kNotRun;
            // An lParam of -1 marks a system command as chosen by keyboard. These two commands
            // need a view window and do not fall back to the main window.
            PostMessageW(ctx, WM_SYSCOMMAND, id, static_cast<LPARAM>(-1));
            return kRan;
        }
        if (id == kCmdCloseWindow) {
            const HWND to = ctx ? ctx : m_host.MainWindow();
            if (!to) return kNotRun;
            PostMessageW(to, WM_SYSCOMMAND, id, static_cast<LPARAM>(-1));
            return kRan;
        }
        // The system commands above have already returned, so suspension holds back ordinary
        // commands only.
        if (m_suspended) return kNotRun;
        const HWND to = ctx ? ctx : m_host.MainWindow();
        if (!to || !IsWindowEnabled(to) || !m_host.IsCommandEnabled(to, id)) return kNotRun;
        // The 1 in the high word marks the command as coming from an accelerator. It is only
        // posted, so kRan means that it was queued, not that it has finished.
        PostMessageW(to, WM_COMMAND, MAKEWPARAM(id, 1), 0);
        return kRan;
    }
    switch (low) {
        case kKindScript: {
            const HWND to = m_host.MainWindow();
            if (!to || !IsWindowEnabled(to) || !m_host.IsCommandEnabled(to, kCmdRunScript)) return kNotRun;
            return m_host.RunScript(AtomText(atom, 128)) ? kRan : kNotRun;
        }
        case kKindLayout: {
            // A layout needs an active document and replaces the open views; a panel needs none
            // and leaves them open.
            if (!m_host.HasActiveDocument()) return kNotRun;
            const std::u16string path = m_host.LayoutFolder() + u"/" + AtomText(atom) + std::u16string(kLayoutExt);
            return m_host.LoadLayoutFile(path, false) ? kRan : kNotRun;
        }
        case kKindPanel: {
            const std::u16string path = m_host.PanelFolder() + u"/" + AtomText(atom) + std::u16string(kPanelExt);
            return m_host.LoadLayoutFile(path, true) ? kRan : kNotRun;
        }
        default: return kNotBound;
    }
}

BOOL CKeyBindings::RunMidiBinding(int note) {
    if (note < 0 || note >= kMidiTargets) return FALSE;
    if (m_busy) {
        m_host.Beep();
        return FALSE;
    }
    m_busy = true;
    BINDSET& current = CurrentSet();
    int result = RunTarget(current[static_cast<std::size_t>(note)]);
    // The global set gets its turn when the view's binding is missing and also when it could not
    // run. The address test keeps a global binding from being tried twice.
    if (result != kRan && &current != &m_sets[0]) result = RunTarget(m_sets[0][static_cast<std::size_t>(note)]);
    m_busy = false;
    return result == kRan;
}

BOOL CKeyBindings::RunDeferredTarget(std::uint32_t target) {
    if (m_busy) {
        m_host.Beep();
        return FALSE;
    }
    m_busy = true;
    // With no context window, commands go to the main window. The global context stays selected
    // afterwards; while suspended the switch is refused and the old context remains.
    SetActiveContext(0, nullptr);
    const int result = RunTarget(target);
    m_busy = false;
    return result == kRan;
}

void CKeyBindings::ArmMidiBindings(HWND window, bool activate) {
    // The shift key is handed over at this moment. SetShiftKey and SetRemoteControl only store
    // their value, so a change needs another call here to reach the engine.
    if (m_remoteControl && activate) m_host.EnableMidiKeyBindings(window, kMsgMidiKeyBinding, m_shiftKey);
    else m_host.DisableMidiKeyBindings();
}

namespace {
BOOL CommandOfSlot(const CKeyBindings::BINDSET& set, const BindableKey& key, UINT* commandId) {
    const int pos = keys::KeyPositionOf(keys::KeyCodeOf(key.flags, key.key));
    if (pos < 0) return FALSE;
    const std::uint32_t t = set[static_cast<std::size_t>(CKeyBindings::kMidiTargets + pos)];
    // Keys bound to files count as having no command. On FALSE the caller's commandId is left
    // untouched.
    if ((t >> 16) != 0) return FALSE;
    const int id = keys::CommandIdFromIndex(static_cast<int>(t & 0xFFFF));
    if (id < 0) return FALSE;
    if (commandId) *commandId = static_cast<UINT>(id);
    return TRUE;
}
}  // namespace

BOOL CKeyBindings::GetBoundTarget(const BindableKey& key, UINT* commandId) { return CommandOfSlot(CurrentSet(), key, commandId); }

BOOL CKeyBindings::GetGlobalBoundTarget(const BindableKey& key, UINT* commandId) { return CommandOfSlot(m_sets[0], key, commandId); }

BOOL CKeyBindings::FindNextKeyForCommand(UINT commandId, BindableKey* key, int* position) {
    const BINDSET& set = CurrentSet();
    const auto table = keys::BindableKeys();
    // Start with *position at 0 and pass it back unchanged: a hit at 7 stores 8, where the next
    // call resumes. With a null position each call finds the first key again.
    for (int pos = position && *position > 0 ? *position : 0; pos < kBindableKeyCount; ++pos) {
        const std::uint32_t t = set[static_cast<std::size_t>(kMidiTargets + pos)];
        if ((t >> 16) != 0) continue;
        if (keys::CommandIdFromIndex(static_cast<int>(t & 0xFFFF)) != static_cast<int>(commandId)) continue;
        if (key) *key = table[static_cast<std::size_t>(pos)];
        if (position) *position = pos + 1;
        return TRUE;
    }
    return FALSE;
}

void PostDeferredCommand(HWND mainWindow, std::uint32_t target) {
    // The target travels in lParam and runs only when the main window takes the message from its
    // queue, after the caller has moved on. Without a window it is dropped.
    if (mainWindow) PostMessageW(mainWindow, kMsgDeferredTarget, 0, static_cast<LPARAM>(target));
}

}  // namespace shell
