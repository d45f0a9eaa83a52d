/*
 * Builds and serves the program's plug-in lists: audio effects, MIDI effects, soft synths and
 * ReWire devices, one manager each. StartPlugInManagers loads the exclusions, then lets each
 * manager read its source, turn entries into records, insert them in name order and finally group
 * names with a common start. Command ids are offsets into a manager's list, so list order decides
 * which record CanApplyPlugIn and ApplyPlugInFromCommand reach. The exclusion list and the host
 * pointer are shared globals; ExcludePlugIn extends the former at run time and moves the record
 * within its list.
 */
#include "audio/plugins/managers/plugin_managers.h"

#include <algorithm>
#include <array>
#include <csignal>
#include <climits>
#include <cstring>
#include <optional>

#include "audio/data/aud_layer.h"
#include "audio/data/aud_prompt.h"
#include "audio/plugins/managers/plugin_inventory.h"
#include "interfaces/aud_engine.h"
#include "interfaces/fx_chain.h"
#include "interfaces/mfx_filters.h"
#include "interfaces/plugin_list_host.h"
#include "interfaces/rewire_host.h"
#include "interfaces/user_prompt.h"
#include "midi/host/plugin_lists.h"
#include "interfaces/plugin_inventory.h"
#include "platform/com/class_registry.h"
#include "platform/media/filter_mapper.h"
#include "platform/media/media_sample.h"
#include "platform/system/format.h"
#include "platform/system/registry.h"
#include "platform/system/text.h"
#include "resources/string_table.h"

using platform::com::guidOf;

namespace {

constexpr GUID kIidBaseFilter = kPlugInKindFilter;
constexpr GUID kIidUnknown = kPlugInKindUnknown;
// Both limits count characters without the terminator, which is why DisplayName's buffer has 128
// elements.
constexpr std::size_t kMaxName = 127;
constexpr std::size_t kMaxInventoryName = 255;
constexpr std::uint32_t kNoTopic = 0xFFFFFFFF;
constexpr std::size_t kMaxCandidates = 1024;

// Filters of the program itself and of the system that are never offered as effects.
constexpr std::array<GUID, 57> kSkippedFilters = {
    guidOf("CFDBCF35-29FB-11D4-8551-009027DC745A"), guidOf("CFDBCF43-29FB-11D4-8551-009027DC745A"),
    guidOf("52B63860-DC93-11CE-A099-00AA00479A58"), guidOf("08AF6540-4F21-11CF-AACB-0020AF0B99A3"),
    guidOf("022B8142-0946-11CF-BCB1-444553540000"), guidOf("6A08CF80-0E18-11CF-A24D-0020AFD79767"),
    guidOf("B4CA2970-DD2B-11D0-9DFA-00AA00AF3494"), guidOf("F8388A40-D5BB-11D0-BE5A-0080C706568E"),
    guidOf("4A2286E0-7BEF-11CE-9BD9-0000E202599C"), guidOf("4009F700-AEBA-11D1-8344-00C04FB92EB7"),
    guidOf("DA6B07A0-AB5D-11D0-9DD3-00AA006BA2BA"), guidOf("38BE3000-DBF4-11D0-860E-00A024CFEF6D"),
    guidOf("86D0F280-2510-11D1-9B67-006097BA977C"), guidOf("46E32B01-A465-11D1-B550-006097242D8D"),
    guidOf("73F7A062-8829-11D1-B550-006097242D8D"), guidOf("17CCA71B-ECD7-11D0-B908-00A0C9223196"),
    guidOf("22E24591-49D0-11D2-BB50-006008320064"), guidOf("F6488D47-8748-11D1-9A70-00A0C90DA1EF"),
    guidOf("15EAE3E0-874A-11D1-9A70-00A0C90DA1EF"), guidOf("15EAE3E2-874A-11D1-9A70-00A0C90DA1EF"),
    guidOf("FEE0D121-1CD3-11D3-A9CA-00AA00C7EF04"), guidOf("E6858E01-F3DD-11D2-87DB-00C0F02D00F6"),
    guidOf("8A501D43-2552-412F-93DE-ECA8C7C244A5"), guidOf("C0521388-2266-11D4-A66D-00AA00BA6958"),
    guidOf("451AD9C2-4CEB-4C5A-BC90-463E4F3C1E0C"), guidOf("CB51EFC1-40D6-11D3-B265-00A0C9A3A56F"),
    guidOf("0FCB6383-3F0C-11D1-811C-00600817C3C9"), guidOf("959A25D0-0803-4740-9FCC-C02F3E80404C"),
    guidOf("0E074DF2-82DB-4267-A391-D0B9EBE11A64"), guidOf("A3BBEF80-C3FD-11D1-9A70-00A0C90DA1EF"),
    guidOf("CFDBCF36-29FB-11D4-8551-009027DC745A"), guidOf("FA9D48C6-0ED3-493C-A2DB-53A54B0D9E1E"),
    guidOf("B2C94E27-E9EF-47D2-9E21-47EA8D891FC1"), guidOf("B96A37C0-7BB8-11D1-811C-00600817C3C9"),
    guidOf("B96A37C1-7BB8-11D1-811C-00600817C3C9"), guidOf("B96A37C2-7BB8-11D1-811C-00600817C3C9"),
    guidOf("F701EBE0-5CFB-11D1-811C-00600817C3C9"), guidOf("73D35440-2EEE-11D3-9A5E-006008C4F42D"),
    guidOf("37991421-0EE0-11D3-A3A3-00104BC92418"), guidOf("F7E670C0-DB43-11CF-BBFA-00AA00A8658E"),
    guidOf("F7FDEB7D-B94C-11CF-BBF8-00AA00A8658E"), guidOf("F7FDEB7E-B94C-11CF-BBF8-00AA00A8658E"),
    guidOf("6E4FD240-5431-11D0-B2DE-444553540000"), guidOf("E1BA0A80-E4A0-11CF-BBFD-00AA00A8658E"),
    guidOf("851392E0-DB55-11D0-835E-00609779959B"), guidOf("52CAB881-EE61-11D0-B2DE-444553540000"),
    guidOf("D9F27F11-E138-11CF-BBFD-00AA00A8658E"), guidOf("AEB17743-807E-4FA4-8C71-07A9F0693D15"),
    guidOf("CDCDD6A0-C016-11D0-82A4-00AA00B5CA1B"), guidOf("26721E10-390C-11D0-8A22-00A0C90C9156"),
    guidOf("1AE60860-8297-11D0-9643-00AA00A89C1D"), guidOf("AF7D8180-A8F9-11CF-9A46-00AA00B7DAD1"),
    guidOf("C1F400A0-3F08-11D3-9F0B-006008039E37"), guidOf("145BC782-FC0C-11CF-BE4B-00AA003F29A1"),
    guidOf("7E2E0DC1-31FD-11D2-9C21-00104B3801F6"), guidOf("21D60AF3-5200-4383-B2DA-0030CBED5C92"),
    guidOf("80C36F3F-94B9-4054-985B-C9295B728B83"),
};

// Inventory entries that never become real-time audio records.
constexpr std::array<GUID, 15> kSkippedInventory = {
    guidOf("3D8ED061-85E2-4D8F-82C0-0155386DFE0B"), guidOf("D9F27F11-E138-11CF-BBFD-00AA00A8658E"),
    guidOf("DAFD8210-5711-4B91-9FE3-F75B7AE279BF"), guidOf("EFE6629C-81F7-4281-BD91-C9D604A95AF6"),
    guidOf("EFCA3D92-DFD8-4672-A603-7420894BAD98"), guidOf("EF3E932C-D40B-4F51-8CCF-3F98F1B29D5D"),
    guidOf("EF114C90-CD1D-484E-96E5-09CFAF912A21"), guidOf("EF011F79-4000-406D-87AF-BFFB3FC39D57"),
    guidOf("120CED89-3BF4-4173-A132-3CB406CF3231"), guidOf("EF985E71-D5C7-42D4-BA4D-2D073E2E96F4"),
    guidOf("87FC0268-9A55-4360-95AA-004A1D9DE26C"), guidOf("B2DBA270-9F49-4513-AC13-76496D6EBA3A"),
    guidOf("D01BC8E2-70AD-4976-9612-21B37ED5C8E8"), guidOf("13A7995E-7D8F-45B4-9C77-819265225763"),
    guidOf("95037DA1-6ED9-4B27-8CFF-9AD3DFB0B2F2"),
};

constexpr GUID kOnlineOnlyFilter = guidOf("0EC38CB6-422E-4889-9FB9-CFABCA2EA5CC");

template <std::size_t N>
bool IsListed(const std::array<GUID, N>& list, const GUID& g) {
    return std::find(list.begin(), list.end(), g) != list.end();
}

bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f'; }
// Latin letters up to U+024F count, less the multiplication and division signs at 0xD7 and 0xF7,
// so an accented letter is part of a word when GroupPlugInNames cuts names. Characters outside
// these ranges act as separators there.
bool IsAlnum(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
           (c >= 0xC0 && c != 0xD7 && c != 0xF7 && c < 0x250);
}

// A registry key opened for reading, closed when it goes.
class ReadKey {
public:
    // A missing key is no error: m_key stays null, HasSubKey then answers false and
    // ReadRegistration leaves its texts empty.
    ReadKey(HKEY root, const char16_t* path) {
        if (RegOpenKeyEx(root, path, 0, KEY_READ, &m_key) != ERROR_SUCCESS)
            m_key = nullptr;
    }
    ~ReadKey() {
        if (m_key)
            RegCloseKey(m_key);
    }
    // Copying is off because two copies would close the same handle twice.
    ReadKey(const ReadKey&) = delete;
    ReadKey& operator=(const ReadKey&) = delete;
    HKEY get() const { return m_key; }
    bool HasSubKey(const std::u16string& name) const {
        HKEY sub = nullptr;
        if (!m_key || RegOpenKeyEx(m_key, name.c_str(), 0, KEY_READ, &sub) != ERROR_SUCCESS)
            return false;
        RegCloseKey(sub);
        return true;
    }

private:
    HKEY m_key = nullptr;
};

std::u16string ReadString(HKEY key, const char16_t* value) {
    DWORD type = 0;
    DWORD bytes = 0;
    // The first query asks for type and size alone. A type other than REG_SZ, REG_EXPAND_SZ
    // included, gives an empty string.
    if (RegQueryValueEx(key, value, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS || type != REG_SZ)
        return {};
    // The size is in bytes, and the stored text need not include a terminator; the extra element
    // supplies one. "EQ" stored with its terminator takes 6 bytes, so 4 elements are made and the
    // later resize brings the text back to 2.
    std::u16string text(bytes / 2 + 1, u'\0');
    if (RegQueryValueEx(key, value, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &bytes) !=
        ERROR_SUCCESS)
        return {};
    text.resize(std::char_traits<char16_t>::length(text.c_str()));
    return text;
}

// True only for a REG_DWORD. On false *out may already be overwritten, for instance by a short
// value of another type, so a caller that needs a default must set it again, as ReadRegistration
// does.
bool ReadDword(HKEY key, const char16_t* value, DWORD* out) {
    DWORD type = 0;
    DWORD bytes = sizeof *out;
    return RegQueryValueEx(key, value, nullptr, &type, reinterpret_cast<BYTE*>(out), &bytes) ==
               ERROR_SUCCESS &&
           type == REG_DWORD;
}

// Each manager is made by its GetInstance at first use and destroyed by its Unload. A GetInstance
// after that makes a new, empty one.
std::unique_ptr<CAudioPlugInManager> gAudio;
std::unique_ptr<CMidiPlugInManager> gMidi;
std::unique_ptr<CSynthPlugInManager> gSynth;
std::unique_ptr<CReWirePlugInManager> gReWire;
// Not owned. While it is null the audio and MIDI records make no commands, nothing is applied, and
// ExcludePlugIn returns false at once.
IPlugInListHost* gHost = nullptr;

// MIDI effects of the program itself and of older hosts that are never listed.
constexpr std::array<GUID, 8> kSkippedMidiEffects = {
    guidOf("B7441A60-0F5B-11D2-9134-00600817CDCA"), guidOf("20648980-2230-11D2-AF6A-00104BC9200C"),
    guidOf("5FA5E6E3-0A82-11D2-9134-00600817CDCA"), guidOf("012F4602-10EB-11D2-A266-00AA0061EA5D"),
    guidOf("BD337AA1-DC8E-11D2-A8E0-0000A0090DAF"), guidOf("03A707E0-EF2D-11D1-AFFF-00A0C90DA071"),
    guidOf("FB965400-F92E-11D1-AFFF-00A0C90DA071"), guidOf("75547F20-E36C-11D1-AFFF-00A0C90DA071"),
};

// Holds one subkey per excluded class, named by its identifier, with the plug-in's name as default
// value. ExcludePlugIn writes these and ProcessExcludedPlugInsKey reads them back at the next
// start.
constexpr char16_t kExcludedKeyPath[] = u"Software\\Quorvane Music Software\\ExcludedPlugIns";
constexpr std::uint32_t kStringFailedToLoad = 18360;
constexpr std::uint32_t kStringExcludeQuestion = 18370;
constexpr std::uint32_t kHintPlugInExcluded = 28;

// The class's registered display name, at most 127 characters; empty when it has none.
std::u16string DisplayName(const CLSID& clsid) {
    WCHAR buffer[kMaxName + 1] = {};
    if (!GetPlugInDisplayName(clsid, buffer, static_cast<std::int32_t>(kMaxName + 1)))
        return {};
    return std::u16string(buffer);
}

// "Description", "HelpFilePath" and "HelpFileTopic" of the program's own registration.
void ReadRegistration(const ReadKey& ours, const CLSID& clsid, std::u16string* description,
                      std::u16string* helpPath, DWORD* topic) {
    *topic = kNoTopic;
    HKEY info = nullptr;
    if (!ours.get() || RegOpenKeyEx(ours.get(), platform::com::formatGuidW(clsid).c_str(), 0,
                                    KEY_READ, &info) != ERROR_SUCCESS)
        return;
    *description = ReadString(info, u"Description");
    *helpPath = ReadString(info, u"HelpFilePath");
    if (!ReadDword(info, u"HelpFileTopic", topic))
        *topic = kNoTopic;
    RegCloseKey(info);
}

}  // namespace

CPlugIn::CPlugIn(const CLSID& clsid_, const GUID& kind_, std::u16string name_,
                 std::u16string itemName_, std::u16string description_, std::u16string helpPath_,
                 std::uint32_t helpTopic_)
    : clsid(clsid_),
      kind(kind_),
      name(std::move(name_)),
      itemName(std::move(itemName_)),
      description(std::move(description_)),
      helpPath(std::move(helpPath_)),
      helpTopic(helpTopic_) {}

// ---- the list ------------------------------------------------------------------------------

bool CPlugInManager::IsCommandInRange(std::uint32_t id) const {
    // The first test keeps the unsigned subtraction from wrapping. With firstCommand at 100 and 3
    // records, ids 100 to 102 pass, while 103 gives 3, which is not below the size. Excluded
    // records at the end of the list count too.
    return id >= m_limits.firstCommand && id - m_limits.firstCommand < m_list.size();
}

CPlugIn* CPlugInManager::GetPlugInFromCommand(std::uint32_t id) const {
    return IsCommandInRange(id) ? m_list[id - m_limits.firstCommand].get() : nullptr;
}

// Finds excluded records as well, and the first match wins. The list keeps ownership, so the
// pointer holds only while the record stays listed.
CPlugIn* CPlugInManager::FindPlugInByClsid(const CLSID& clsid) const {
    for (const auto& r : m_list) {
        if (r->clsid == clsid)
            return r.get();
    }
    return nullptr;
}

// Keeps the list in two parts: offered records sorted by name without regard to case, then
// excluded ones. Excluded records do not raise m_counter and return true, so they cannot stop an
// enumeration. For the others, false means that the record went in but the list is now full.
bool CPlugInManager::Insert(std::unique_ptr<CPlugIn> record) {
    if (record->excluded) {
        m_list.push_back(std::move(record));
        return true;
    }
    auto at = m_list.begin();
    // Stopping at the first excluded record keeps the newcomer ahead of that tail even when its
    // name sorts after all offered ones. It also stops at an equal name, so the newer of two
    // equals comes first.
    while (at != m_list.end() && !(*at)->excluded &&
           platform::text::compareNoCase((*at)->name, record->name) < 0)
        ++at;
    m_list.insert(at, std::move(record));
    ++m_counter;
    return !Full();
}

void CPlugInManager::MarkPlugInExcluded(const CLSID& clsid) {
    std::size_t last = m_list.size();
    // Looks backwards for the last record still offered. If there is none, `last` keeps the list
    // size and there is nothing to mark.
    for (std::size_t i = m_list.size(); i-- > 0;) {
        if (!m_list[i]->excluded) {
            last = i;
            break;
        }
    }
    if (last == m_list.size())
        return;
    // The search covers the offered part alone, so a class that is already excluded is not moved
    // again.
    for (std::size_t i = 0; i <= last; ++i) {
        if (m_list[i]->clsid == clsid) {
            m_list[i]->excluded = 1;
            // Rotating by one puts the record right behind the last offered one and keeps the
            // order of the rest. With A, B, C offered and X excluded, excluding A gives B, C, A,
            // X. B and C move up one place, and their command ids change with them.
            std::rotate(m_list.begin() + static_cast<std::ptrdiff_t>(i),
                        m_list.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                        m_list.begin() + static_cast<std::ptrdiff_t>(last) + 1);
            return;
        }
    }
}

// Neighbours whose names agree up to a common whitespace position share a run; the run's last
// member names the group (cut back to the end of the common word run) and every member's item
// name is what follows the common part.
void CPlugInManager::GroupPlugInNames() {
    // `shared` tells whether record i belongs with its right neighbour, and `k` is the shortest
    // common length seen in the run. The method needs a filled, sorted list: it overwrites `name`
    // with the group label, and `name` is what Insert sorts by.
    bool shared = false;
    int k = INT_MAX;
    bool runOpen = false;
    std::vector<CPlugIn*> run;
    const std::size_t n = m_list.size();
    for (std::size_t i = 0; i < n; ++i) {
        const bool wasShared = shared;
        if (i + 1 < n) {
            const std::u16string& a = m_list[i]->name;
            const std::u16string& b = m_list[i + 1]->name;
            // Walks both names up to the first whitespace they have at the same place. "Acme
            // Delay" and "Acme Reverb" reach it at 4 and are joined; "Acme Delay" and "Apex Delay"
            // differ at 1 and are not. Letters must match in case here, unlike in the sort.
            for (std::size_t p = 0; p < a.size() && p < b.size(); ++p) {
                if (IsSpace(a[p]) && IsSpace(b[p])) {
                    if (!shared) {
                        run.clear();
                        runOpen = true;
                    }
                    shared = true;
                    // From the shared whitespace the match is stretched as far as it goes. For
                    // "Acme Delay" and "Acme Reverb" j stops at 5, where "D" meets "R".
                    std::size_t j = p;
                    while (j < a.size() && j < b.size() && a[j] == b[j])
                        ++j;
                    // One name is used up, as with "Acme EQ" and "Acme EQ Pro", where j is 7.
                    // Stepping back to just after the last whitespace makes it 5, so the shorter
                    // name keeps "EQ" as its item name instead of ending up with nothing.
                    if (j >= a.size() || j >= b.size()) {
                        while (j > 0 && !IsSpace(a[j - 1]))
                            --j;
                    }
                    // The minimum makes the cut fit the whole run: if one pair agrees for 10
                    // characters and the next for 5, both are cut by 5.
                    k = std::min(k, static_cast<int>(j));
                    break;
                }
                if (a[p] != b[p]) {
                    shared = false;
                    break;
                }
            }
        } else {
            // The last record has no right neighbour; clearing the flag lets a run that is still
            // open close here.
            shared = false;
        }
        // Comes before the closing test because the record that ends a run belongs to it: it
        // matched its left neighbour.
        if (runOpen)
            run.push_back(m_list[i].get());
        if (wasShared && !shared && runOpen) {
            std::u16string label = m_list[i]->name;
            // Here k may stand inside or at the start of a word that differs. It steps back over
            // that word, then over the separators, to the last character of the common words. For
            // "Acme Reverb" it goes from 5 to 4 to 3, and the label becomes "Acme".
            if (k > 0 && static_cast<std::size_t>(k) < label.size() && label[k] != u' ') {
                while (k > 0 && IsAlnum(label[k]))
                    --k;
                while (k > 0 && !IsAlnum(label[k]))
                    --k;
                label.resize(static_cast<std::size_t>(k) + 1);
            }
            // A k of 0 leaves no usable common part: the names stay as they are and no group
            // number is used up.
            if (k > 0 && static_cast<std::size_t>(k) < m_list[i]->name.size()) {
                const std::uint32_t group = m_nextGroup++;
                for (CPlugIn* member : run) {
                    // itemName still holds the full name, since the managers build records with
                    // the same text for both, so k fits it too. The length test keeps substr in
                    // range. With k at 3, "Acme Delay" gives " Delay", and skipping the leading
                    // separator leaves "Delay".
                    std::u16string item = member->itemName.size() > static_cast<std::size_t>(k) + 1
                                              ? member->itemName.substr(static_cast<std::size_t>(k) + 1)
                                              : std::u16string();
                    std::size_t lead = 0;
                    while (lead < item.size() && !IsAlnum(item[lead]))
                        ++lead;
                    member->itemName = item.substr(lead);
                    member->name = label;
                    member->group = group;
                }
            }
            // The next run must start from the largest value, or its minimum would be held down by
            // this one.
            k = INT_MAX;
            run.clear();
            runOpen = false;
        }
    }
}

// ---- audio effects -------------------------------------------------------------------------

bool CAudioPlugInManager::Sources::AudioFilters(std::vector<Candidate>* out) {
    // Filters with an audio input and an audio output, any subtype, any merit.
    const auto filters = platform::media::EnumMatchingFilters(0, true, MEDIATYPE_Audio, GUID_NULL,
                                                              true, MEDIATYPE_Audio, GUID_NULL,
                                                              kMaxCandidates);
    out->clear();
    for (const auto& f : filters)
        out->push_back({f.clsid, f.name});
    return true;
}

IPlugInInventory* CAudioPlugInManager::Sources::Inventory() { return &ProgramPlugInInventory(); }

IFxFactory* CAudioPlugInManager::Sources::EngineFactory() {
    IFxFactory* factory = nullptr;
    return GetFxFactory(&factory) ? factory : nullptr;
}

namespace {
class ProgramAudioSources final : public CAudioPlugInManager::Sources {};
ProgramAudioSources gProgramAudioSources;
}  // namespace

// A caller may pass its own sources, and null selects the program's. The pointer is kept without
// ownership, so the object must outlive the manager.
CAudioPlugInManager::CAudioPlugInManager(Sources* sources)
    : CPlugInManager(kLimits), m_sources(sources ? sources : &gProgramAudioSources) {}

CAudioPlugInManager& CAudioPlugInManager::GetInstance() {
    if (!gAudio)
        gAudio = std::make_unique<CAudioPlugInManager>();
    return *gAudio;
}

void CAudioPlugInManager::Unload() { gAudio.reset(); }

// Moves the word behind the name: "Quorvane Stereo Delay" becomes "Quorvane Delay (Stereo)", so it
// sorts by "Delay". Names without the prefix, or without " Stereo " between two spaces, come back
// unchanged; both tests respect case.
std::u16string CAudioPlugInManager::StereoName(const std::u16string& name) {
    static const std::u16string kPrefix = u"Quorvane";
    static const std::u16string kStereo = u" Stereo ";
    if (name.compare(0, kPrefix.size(), kPrefix) != 0)
        return name;
    const std::size_t at = name.find(kStereo);
    if (at == std::u16string::npos)
        return name;
    // The text after " Stereo" keeps its leading space.
    return name.substr(0, at) + name.substr(at + kStereo.size() - 1) + u" (Stereo)";
}

namespace {
// Plug-in libraries loaded while the filters are listed may install crash handlers of their
// own; the program's are put back when the listing ends.
class CrashHandlersKept {
public:
    // With a null new action sigaction just reports the current handler. m_saved is filled in the
    // order of kSignals, and the destructor relies on that to put each handler back on its own
    // signal.
    CrashHandlersKept() {
        for (std::size_t i = 0; i < kSignals.size(); ++i)
            sigaction(kSignals[i], nullptr, &m_saved[i]);
    }
    ~CrashHandlersKept() {
        for (std::size_t i = 0; i < kSignals.size(); ++i)
            sigaction(kSignals[i], &m_saved[i], nullptr);
    }
    CrashHandlersKept(const CrashHandlersKept&) = delete;
    CrashHandlersKept& operator=(const CrashHandlersKept&) = delete;

private:
    static constexpr std::array<int, 5> kSignals = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
    std::array<struct sigaction, 5> m_saved{};
};
}  // namespace

// Works in two passes. The first turns the system's filters into records and fills the inventory;
// the second asks the engine's factory, which reads that inventory, and marks known classes as
// real-time or adds new records. Swapping them would let the factory report on an inventory not
// yet filled.
bool CAudioPlugInManager::EnumeratePlugIns() {
    Clear();
    std::vector<Candidate> candidates;
    if (!m_sources->AudioFilters(&candidates))
        candidates.clear();
    const ReadKey ours(HKEY_CLASSES_ROOT, u"QuorvanePlugIns");
    // Classes with a subkey here are kept out of the audio list in both passes.
    const ReadKey synths(HKEY_CLASSES_ROOT, u"VodAzarUrozuv");
    StartCounting();
    IPlugInInventory* inventory = m_sources->Inventory();
    bool stopped = false;
    // Held in an optional so that it can end before the second pass. The early return inside the
    // loop restores the handlers too, through the destructor.
    std::optional<CrashHandlersKept> handlers(std::in_place);
    for (const Candidate& c : candidates) {
        if (IsListed(kSkippedFilters, c.clsid))
            continue;
        // An excluded filter still gets a record, flagged so that Insert puts it in the tail
        // behind the offered ones.
        const bool isExcluded = IsPlugInExcluded(c.clsid);
        // The filter is added before the name and synth tests, so the inventory also receives
        // nameless filters and synths that get no record in this pass.
        if (inventory == nullptr || FAILED(inventory->AddPlugIn(c.clsid, c.name.c_str())))
            return true;  // records made so far stay; no grouping, no second pass
        std::u16string name = c.name.substr(0, std::min(c.name.size(), kMaxName));
        if (name.empty())
            continue;
        const std::u16string key = platform::com::formatGuidW(c.clsid);
        if (synths.HasSubKey(key))
            continue;
        std::u16string description, helpPath;
        DWORD topic = kNoTopic;
        ReadRegistration(ours, c.clsid, &description, &helpPath, &topic);
        // Renamed before the record is built, so that sorting and grouping work on the new form.
        name = StereoName(name);
        auto record = std::make_unique<CAudioPlugIn>(c.clsid, kIidBaseFilter, name, name, description,
                                                helpPath, topic);
        record->offline = c.clsid != kOnlineOnlyFilter;
        record->excluded = isExcluded;
        // The record is in, but the list is full. The second pass is then skipped, while grouping
        // still runs.
        if (!Insert(std::move(record))) {
            stopped = true;
            break;
        }
    }

    handlers.reset();
    IFxFactory* factory = m_sources->EngineFactory();
    if (!stopped && factory != nullptr) {
        const std::int32_t count = factory->GetCount();
        for (std::int32_t i = 0; i < count && !Full(); ++i) {
            PlugInRef fx{};
            // The structure starts zeroed on each turn, so the version has to be set again before
            // GetInfo.
            fx.version = 4;
            if (FAILED(factory->GetInfo(i, &fx)))
                continue;
            // The synth test is repeated because the first pass put such classes into the
            // inventory before testing them.
            if (IsListed(kSkippedInventory, fx.clsid) ||
                synths.HasSubKey(platform::com::formatGuidW(fx.clsid)))
                continue;
            // The class already has a record from the first pass, so that one serves real-time use
            // as well and keeps its texts, kind and place.
            if (CPlugIn* known = FindPlugInByClsid(fx.clsid)) {
                known->realTime = 1;
                continue;
            }
            std::u16string name = PlugInRefName(fx);
            if (name.size() > kMaxInventoryName)
                name.resize(kMaxInventoryName);
            // The engine gives no separate description, so the name stands in for it. The kind
            // differs from that of the first pass, and both CanApplyPlugIn and CreateCommand turn
            // such records down. Insert's result can be ignored because the loop condition tests
            // Full().
            auto record = std::make_unique<CAudioPlugIn>(fx.clsid, kIidUnknown, name, name, name,
                                                    std::u16string(), kNoTopic);
            record->realTime = 1;
            Insert(std::move(record));
        }
    }
    GroupPlugInNames();
    return true;
}

// ---- ReWire devices ------------------------------------------------------------------------

CReWirePlugInManager& CReWirePlugInManager::GetInstance() {
    if (!gReWire)
        gReWire = std::make_unique<CReWirePlugInManager>();
    return *gReWire;
}

void CReWirePlugInManager::Unload() { gReWire.reset(); }

bool CReWirePlugInManager::EnumeratePlugIns() {
    Clear();
    // No host installed: an empty list is no failure.
    IReWireDeviceHost* host = nullptr;
    if (FAILED(CoCreateInstance(kDeviceHostClsid, nullptr, CLSCTX_INPROC_SERVER,
                                platform::com::uuidof<IReWireDeviceHost>(),
                                reinterpret_cast<void**>(&host))) ||
        host == nullptr)
        return true;
    std::int32_t count = 0;
    // Unlike a missing host, a host that cannot count its devices is a failure, and
    // StartPlugInManagers passes the false on. The host is released on this path too.
    if (FAILED(host->GetDeviceCount(&count))) {
        host->Release();
        return false;
    }
    StartCounting();
    for (std::int32_t i = 0; i < count; ++i) {
        char name[256] = {};
        // A name that cannot be read ends the loop; the devices before it stay listed and the
        // result is still true.
        if (FAILED(host->GetDeviceName(i, name, sizeof name)))
            break;
        // strnlen keeps the conversion inside the buffer even if all 256 bytes are filled without
        // a terminator.
        std::u16string text = platform::text::fromAnsi(std::string_view(name, strnlen(name, sizeof name)));
        if (text.size() > kMaxInventoryName)
            text.resize(kMaxInventoryName);
        // All devices carry the host's class identifier and are told apart by name, so
        // FindPlugInByClsid would return the first one for any of them.
        auto record = std::make_unique<CReWirePlugIn>(kDeviceHostClsid, kPlugInKindReWire, text, text,
                                                      std::u16string(), std::u16string(), kNoTopic);
        record->realTime = 1;
        if (!Insert(std::move(record)))
            break;
    }
    GroupPlugInNames();
    host->Release();
    return true;
}

// ---- exclusions ----------------------------------------------------------------------------

std::vector<CLSID>& ExcludedPlugIns() {
    static std::vector<CLSID> list;
    return list;
}

bool IsPlugInExcluded(const CLSID& clsid) {
    const auto& list = ExcludedPlugIns();
    return std::find(list.begin(), list.end(), clsid) != list.end();
}

// A missing key means no exclusions and counts as success. False means that a subkey's name is no
// identifier: reading stops there, and the classes read before it stay excluded.
bool ProcessExcludedPlugInsKey() {
    const char16_t* kPath = kExcludedKeyPath;
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, kPath, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return true;
    DWORD reset = 0;
    // The request drops all stored exclusions, and none are loaded in this run. Deleting the tree
    // removes "Reset" along with the rest, so it acts once.
    if (ReadDword(key, u"Reset", &reset) && reset != 0) {
        RegCloseKey(key);
        RegDeleteTree(HKEY_CURRENT_USER, kPath);
        return true;
    }
    bool ok = true;
    for (DWORD i = 0;; ++i) {
        char16_t name[128];
        // Goes in as the capacity and comes back as the length without terminator. It must be 128
        // again on each turn, or a short name would shrink the room for the next.
        DWORD chars = 128;
        const LONG r = RegEnumKeyEx(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr);
        if (r != ERROR_SUCCESS)
            break;
        CLSID clsid{};
        const std::string text = platform::text::toAnsi(std::u16string_view(name, chars));
        if (chars == 0 || !platform::com::parseGuid(text, &clsid)) {
            ok = false;
            break;
        }
        ExcludedPlugIns().push_back(clsid);
    }
    RegCloseKey(key);
    return ok;
}

// ---- MIDI effects --------------------------------------------------------------------------

CMidiPlugInManager& CMidiPlugInManager::GetInstance() {
    if (!gMidi)
        gMidi = std::make_unique<CMidiPlugInManager>();
    return *gMidi;
}

void CMidiPlugInManager::Unload() { gMidi.reset(); }

bool CMidiPlugInManager::EnumeratePlugIns() {
    Clear();
    const ReadKey ours(HKEY_CLASSES_ROOT, u"QuorvanePlugIns");
    StartCounting();
    // The registry's list is walked by index. Classes on the skip list and those without a display
    // name get no record, and the exclusion list is not consulted here.
    const std::int32_t count = MidiFilterRegistry::GetCount();
    for (std::int32_t i = 0; i < count; ++i) {
        CLSID clsid = GUID_NULL;
        if (!MidiFilterRegistry::GetClsid(i, &clsid) || IsListed(kSkippedMidiEffects, clsid))
            continue;
        const std::u16string name = DisplayName(clsid);
        if (name.empty())
            continue;
        std::u16string description, helpPath;
        DWORD topic = kNoTopic;
        ReadRegistration(ours, clsid, &description, &helpPath, &topic);
        auto record = std::make_unique<CMidiPlugIn>(clsid, kPlugInKindMidiEffect, name, name,
                                                    description, helpPath, topic);
        // MIDI effects serve both uses, so both flags are set without asking the engine.
        record->realTime = 1;
        record->offline = 1;
        if (!Insert(std::move(record)))
            break;
    }
    GroupPlugInNames();
    return true;
}

// ---- soft synths ---------------------------------------------------------------------------

CSynthPlugInManager& CSynthPlugInManager::GetInstance() {
    if (!gSynth)
        gSynth = std::make_unique<CSynthPlugInManager>();
    return *gSynth;
}

void CSynthPlugInManager::Unload() { gSynth.reset(); }

// Hides the metronome's synth for this run alone; nothing is written to the registry. It has to
// come before EnumeratePlugIns, which leaves excluded classes out. The test prevents a second
// entry when the class is already listed.
bool CSynthPlugInManager::Init() {
    if (!IsPlugInExcluded(kMetronomeSynthClsid))
        ExcludedPlugIns().push_back(kMetronomeSynthClsid);
    return true;
}

bool CSynthPlugInManager::EnumeratePlugIns() {
    Clear();
    StartCounting();
    std::vector<CLSID> stale;
    const std::int32_t count = SoftSynthRegistry::GetCount();
    for (std::int32_t i = 0; i < count; ++i) {
        CLSID clsid = GUID_NULL;
        if (SoftSynthRegistry::GetInfo(i, &clsid, nullptr, nullptr, nullptr) != S_OK)
            continue;
        // An excluded synth gets no record at all, where the audio list keeps a flagged one.
        // Testing this before the name also means that an excluded class is not treated as stale.
        if (IsPlugInExcluded(clsid))
            continue;
        const std::u16string name = DisplayName(clsid);
        if (name.empty()) {
            // A class without a display name is taken for a leftover registration. Its key is
            // removed after the loop, so that the indices stay in step with the count read before
            // it.
            stale.push_back(clsid);
            continue;
        }
        auto record = std::make_unique<CSynthPlugIn>(clsid, kPlugInKindFilter, name, name,
                                                     std::u16string(), std::u16string(), kNoTopic);
        record->realTime = 1;
        if (!Insert(std::move(record)))
            break;
    }
    GroupPlugInNames();
    if (!stale.empty()) {
        HKEY synths = nullptr;
        // Deleting needs full access to the key. If that is refused, the stale entries stay and
        // the enumeration still succeeds.
        if (RegOpenKeyEx(HKEY_CLASSES_ROOT, kSoftSynthKeyPath, 0, KEY_ALL_ACCESS, &synths) ==
            ERROR_SUCCESS) {
            for (const CLSID& clsid : stale)
                RegDeleteTree(synths, platform::com::formatGuidW(clsid).c_str());
            RegCloseKey(synths);
        }
    }
    return true;
}

// ---- apply commands ------------------------------------------------------------------------

void SetPlugInListHost(IPlugInListHost* host) { gHost = host; }
IPlugInListHost* GetPlugInListHost() { return gHost; }

// The default for records that cannot be applied: it clears the result, when there is one, and
// refuses.
bool CPlugIn::CreateCommand(std::uint32_t, CCommand** out) {
    if (out)
        *out = nullptr;
    return false;
}

bool CAudioPlugIn::CreateCommand(std::uint32_t commandId, CCommand** out) {
    if (!out)
        return false;
    *out = nullptr;
    if (kind != kPlugInKindFilter || gHost == nullptr)
        return false;
    // Media objects are not hosted here, so a class that is no filter cannot be wrapped.
    IUnknown* filter = nullptr;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, kPlugInKindFilter,
                                reinterpret_cast<void**>(&filter))) ||
        filter == nullptr)
        return false;
    *out = gHost->CreateAudioFilterCommand(filter, clsid, commandId);
    // Drops this method's own reference whether or not a command was made; a command that uses the
    // filter later has to hold its own.
    filter->Release();
    return *out != nullptr;
}

bool CMidiPlugIn::CreateCommand(std::uint32_t commandId, CCommand** out) {
    if (!out)
        return false;
    *out = nullptr;
    // Here and in the audio version *out is already null, so a refusal leaves the caller nothing
    // to delete.
    if (kind != kPlugInKindMidiEffect || gHost == nullptr)
        return false;
    IUnknown* effect = nullptr;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, kPlugInKindMidiEffect,
                                reinterpret_cast<void**>(&effect))) ||
        effect == nullptr)
        return false;
    *out = gHost->CreateMidiFilterCommand(effect, clsid, commandId);
    effect->Release();
    return *out != nullptr;
}

// Decides whether the command is available. Filters and ReWire devices need selected events, while
// MIDI effects accept selected tracks as well. Records of another kind, such as those from the
// audio manager's second pass, are refused, as is everything during recording.
bool CPlugInManager::CanApplyPlugIn(std::uint32_t id, CBaseDocument* document) const {
    const CPlugIn* record = GetPlugInFromCommand(id);
    if (record == nullptr || record->excluded || gHost == nullptr || gHost->IsRecording())
        return false;
    if (record->kind == kPlugInKindFilter || record->kind == kPlugInKindReWire)
        return gHost->HasSelectedEvents(document);
    if (record->kind == kPlugInKindMidiEffect)
        return gHost->HasSelectedTracksOrEvents(document);
    return false;
}

// Looks the record up again by id, so the list must not have changed since the id was handed out.
// Exclusion, recording and selection are judged in CanApplyPlugIn, not here.
void CPlugInManager::ApplyPlugInFromCommand(std::uint32_t id, CBaseDocument* document) const {
    CPlugIn* record = GetPlugInFromCommand(id);
    if (record == nullptr || gHost == nullptr)
        return;
    CCommand* command = nullptr;
    if (!record->CreateCommand(id, &command)) {
        // Covers a CreateCommand that set a command and still reported failure; the host deletes
        // it so that it does not leak.
        if (command)
            gHost->DeleteCommand(command);
        return;
    }
    gHost->RunCommand(document, command);
}

// ---- chain slots ---------------------------------------------------------------------------

CPlugInManager* GetPlugInManagerForChainSlot(IFxChain* chain, std::int32_t slot) {
    if (chain == nullptr)
        return nullptr;
    IUnknown* plugIn = nullptr;
    if (!chain->GetPlugInFilter(slot, &plugIn) || plugIn == nullptr)
        return nullptr;
    CPlugInManager* manager = nullptr;
    IUnknown* face = nullptr;
    // The order of the queries matters. Synth records carry the filter kind, so a synth may answer
    // the filter query too and would pass for an audio effect if that came first. Each interface
    // serves as a probe alone and is released at once.
    if (SUCCEEDED(plugIn->QueryInterface(platform::com::uuidof<IMfxSoftSynth>(), reinterpret_cast<void**>(&face)))) {
        face->Release();
        PlugInRef info{};
        if (chain->GetPlugInInfo(slot, &info)) {
            // A synth missing from the synth list, for instance because it was excluded at
            // start-up, falls to the audio manager. The cast gives both branches one pointer type,
            // which the conditional operator needs.
            manager = CSynthPlugInManager::GetInstance().FindPlugInByClsid(info.clsid) != nullptr
                          ? static_cast<CPlugInManager*>(&CSynthPlugInManager::GetInstance())
                          : &CAudioPlugInManager::GetInstance();
        }
    } else if (SUCCEEDED(plugIn->QueryInterface(kPlugInKindMidiEffect, reinterpret_cast<void**>(&face)))) {
        face->Release();
        manager = &CMidiPlugInManager::GetInstance();
    } else if (SUCCEEDED(plugIn->QueryInterface(kPlugInKindFilter, reinterpret_cast<void**>(&face)))) {
        face->Release();
        manager = &CAudioPlugInManager::GetInstance();
    }
    plugIn->Release();
    return manager;
}

// ---- exclusion on failure ------------------------------------------------------------------

bool ExcludePlugIn(const CLSID& clsid, const WCHAR* name) {
    std::u16string error;
    if (gHost == nullptr || !gHost->FormatLastAudioError(&error))
        return false;
    const std::u16string plugInName = name ? name : u"";
    const std::u16string text =
        platform::text::formatW(resources::loadString(kStringFailedToLoad).c_str(), plugInName.c_str()) +
        error +
        platform::text::formatW(resources::loadString(kStringExcludeQuestion).c_str(), plugInName.c_str());
    IUserPrompt* prompt = GetAudUserPrompt();
    if (prompt == nullptr ||
        !prompt->AskYesNo(resources::loadString(1).c_str(), text.c_str(), PROMPT_ICON_WARNING))
        return false;
    // Memory is changed before the registry, so the exclusion holds for this session even if a key
    // cannot be created. In that case the result is false and the documents are not notified.
    if (!IsPlugInExcluded(clsid))
        ExcludedPlugIns().push_back(clsid);
    // The caller need not know which list holds the class: marking does nothing in a manager that
    // does not offer it.
    CAudioPlugInManager::GetInstance().MarkPlugInExcluded(clsid);
    CSynthPlugInManager::GetInstance().MarkPlugInExcluded(clsid);
    HKEY root = nullptr;
    if (RegCreateKeyEx(HKEY_CURRENT_USER, kExcludedKeyPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                       &root, nullptr) != ERROR_SUCCESS)
        return false;
    HKEY entry = nullptr;
    const LONG created = RegCreateKeyEx(root, platform::com::formatGuidW(clsid).c_str(), 0, nullptr,
                                        0, KEY_ALL_ACCESS, nullptr, &entry, nullptr);
    // Closed before the result is tested, so that a failed creation does not leave it open.
    RegCloseKey(root);
    if (created != ERROR_SUCCESS)
        return false;
    // The size is in bytes and includes the terminator: "EQ" is written as 6 bytes. A null value
    // name selects the key's default value.
    RegSetValueEx(entry, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(plugInName.c_str()),
                  static_cast<DWORD>((plugInName.size() + 1) * sizeof(char16_t)));
    RegCloseKey(entry);
    gHost->NotifyAllDocuments(kHintPlugInExcluded, -1);
    return true;
}

// ---- start-up and exit ---------------------------------------------------------------------

bool StartPlugInManagers() {
    // The stored exclusions must be in memory before the audio and synth managers enumerate, since
    // both consult them. The result is ignored, so a bad subkey does not stop start-up.
    ProcessExcludedPlugInsKey();
    CAudioPlugInManager::GetInstance().Init();
    CMidiPlugInManager::GetInstance().Init();
    CSynthPlugInManager::GetInstance().Init();
    // The chain stops at the first false. The first three return true on all their paths, so a
    // false comes from the ReWire manager, with the other lists already filled.
    return CAudioPlugInManager::GetInstance().EnumeratePlugIns() &&
           CMidiPlugInManager::GetInstance().EnumeratePlugIns() &&
           CSynthPlugInManager::GetInstance().EnumeratePlugIns() &&
           CReWirePlugInManager::GetInstance().EnumeratePlugIns();
}

// Destroys the managers and their records, so pointers got from FindPlugInByClsid or
// GetPlugInFromCommand end here. The exclusion list and the host pointer are left as they are.
void UnloadPlugInManagers() {
    CAudioPlugInManager::Unload();
    CMidiPlugInManager::Unload();
    CSynthPlugInManager::Unload();
    CReWirePlugInManager::Unload();
}
