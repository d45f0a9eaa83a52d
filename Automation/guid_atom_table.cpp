/*
 * Converts well-known GUIDs to 16-bit atoms and back, and keeps one shared copy of each name
 * handed to InternName. A constant array serves both directions: AtomToGuid indexes it directly,
 * while GuidToAtom searches a map that is built from the same rows on first use. That half is
 * read-only after the build and takes no lock. The interned names are a separate set that only
 * grows; its mutex covers the search and the insertion, and the returned pointers are used without
 * it.
 */
#include "Automation/guid_atom_table.h"

#include <map>
#include <mutex>
#include <new>
#include <set>
#include <string>

namespace {

// A row's place is its atom: the first row is atom 1, the second atom 2, and so on. Projects store
// these numbers, so inserting, removing or reordering rows would make saved atoms resolve to other
// GUIDs. A further row belongs at the end, together with a larger kGuidAtomRowCount. The second
// value need not be unique: two rows carry 27645, and 18475 to 18480 appear twice each. The third
// row has 0 there, so CNamedGuids::LoadDefaults skips it, yet it is still atom 3.
constexpr GuidAtomRow kRows[kGuidAtomRowCount] = {
    {platform::com::guidOf("B7BDD946-001C-11D4-8544-009027DC745A"), 27630},
    {platform::com::guidOf("B7BDD956-001C-11D4-8544-009027DC745A"), 27650},
    {platform::com::guidOf("86FB67FF-6838-415D-AADE-E48E4E03E5F7"), 0},
    {platform::com::guidOf("B7BDD95A-001C-11D4-8544-009027DC745A"), 27654},
    {platform::com::guidOf("B7BDD95F-001C-11D4-8544-009027DC745A"), 27659},
    {platform::com::guidOf("6FA5C1CD-1C8D-11D4-854E-009027DC745A"), 27687},
    {platform::com::guidOf("F35A36A3-276D-11D4-8550-009027DC745A"), 27696},
    {platform::com::guidOf("E38CF480-4AC7-11D4-8ECE-00104BC92503"), 0},
    {platform::com::guidOf("6FA5C1CC-1C8D-11D4-854E-009027DC745A"), 27689},
    {platform::com::guidOf("B7BDD963-001C-11D4-8544-009027DC745A"), 27662},
    {platform::com::guidOf("B7BDD964-001C-11D4-8544-009027DC745A"), 0},
    {platform::com::guidOf("B7BDD965-001C-11D4-8544-009027DC745A"), 0},
    {platform::com::guidOf("B7BDD962-001C-11D4-8544-009027DC745A"), 27690},
    {platform::com::guidOf("20129444-5842-4BA8-AF37-9CBC07C32392"), 27719},
    {platform::com::guidOf("449E2274-A538-41D9-BFF2-13BFA642F558"), 27718},
    {platform::com::guidOf("934C883E-1D13-11D4-854E-009027DC745A"), 27688},
    {platform::com::guidOf("B7BDD966-001C-11D4-8544-009027DC745A"), 27665},
    {platform::com::guidOf("4B94EB27-9AD7-4DDE-A6E8-B11FEBBEB734"), 27720},
    {platform::com::guidOf("F8380E4C-50BD-4F2C-BC04-CE410A4F165D"), 27702},
    {platform::com::guidOf("B7BDD967-001C-11D4-8544-009027DC745A"), 27666},
    {platform::com::guidOf("B7BDD968-001C-11D4-8544-009027DC745A"), 27667},
    {platform::com::guidOf("B7BDD969-001C-11D4-8544-009027DC745A"), 27668},
    {platform::com::guidOf("B7BDD96A-001C-11D4-8544-009027DC745A"), 27669},
    {platform::com::guidOf("B7BDD96B-001C-11D4-8544-009027DC745A"), 27670},
    {platform::com::guidOf("B7BDD96C-001C-11D4-8544-009027DC745A"), 27671},
    {platform::com::guidOf("B7BDD96D-001C-11D4-8544-009027DC745A"), 27672},
    {platform::com::guidOf("B7BDD96E-001C-11D4-8544-009027DC745A"), 27673},
    {platform::com::guidOf("B7BDD96F-001C-11D4-8544-009027DC745A"), 27674},
    {platform::com::guidOf("B7BDD970-001C-11D4-8544-009027DC745A"), 27675},
    {platform::com::guidOf("B7BDD971-001C-11D4-8544-009027DC745A"), 27676},
    {platform::com::guidOf("B7BDD972-001C-11D4-8544-009027DC745A"), 27677},
    {platform::com::guidOf("B7BDD973-001C-11D4-8544-009027DC745A"), 27678},
    {platform::com::guidOf("B7BDD977-001C-11D4-8544-009027DC745A"), 27679},
    {platform::com::guidOf("B7BDD974-001C-11D4-8544-009027DC745A"), 27680},
    {platform::com::guidOf("B7BDD975-001C-11D4-8544-009027DC745A"), 27681},
    {platform::com::guidOf("B7BDD976-001C-11D4-8544-009027DC745A"), 27682},
    {platform::com::guidOf("F12EFB40-5389-11D4-8ECE-00104BC92503"), 27691},
    {platform::com::guidOf("B7BDD947-001C-11D4-8544-009027DC745A"), 27634},
    {platform::com::guidOf("B7BDD948-001C-11D4-8544-009027DC745A"), 27635},
    {platform::com::guidOf("B7BDD949-001C-11D4-8544-009027DC745A"), 27636},
    {platform::com::guidOf("B7BDD94A-001C-11D4-8544-009027DC745A"), 27637},
    {platform::com::guidOf("B7BDD94B-001C-11D4-8544-009027DC745A"), 27638},
    {platform::com::guidOf("B7BDD94C-001C-11D4-8544-009027DC745A"), 27639},
    {platform::com::guidOf("B7BDD94D-001C-11D4-8544-009027DC745A"), 27641},
    {platform::com::guidOf("B7BDD94E-001C-11D4-8544-009027DC745A"), 27642},
    {platform::com::guidOf("B7BDD94F-001C-11D4-8544-009027DC745A"), 27643},
    {platform::com::guidOf("B7BDD950-001C-11D4-8544-009027DC745A"), 27644},
    {platform::com::guidOf("76AC3E33-1AFA-454B-B317-F8CBC7DBA17F"), 27717},
    {platform::com::guidOf("F2E61C62-284F-11D4-8550-009027DC745A"), 27697},
    {platform::com::guidOf("F70B12D4-284F-11D4-8550-009027DC745A"), 27698},
    {platform::com::guidOf("B7BDD951-001C-11D4-8544-009027DC745A"), 27645},
    {platform::com::guidOf("8F81D335-CBC4-415A-8B7D-8753144D5D7D"), 27645},
    {platform::com::guidOf("D9549631-7A75-4C7A-8F4B-FE9FA6D5007F"), 27695},
    {platform::com::guidOf("54ED9816-EF8E-4A21-A138-768A2BC3FA9B"), 27714},
    {platform::com::guidOf("B7BDD952-001C-11D4-8544-009027DC745A"), 27646},
    {platform::com::guidOf("0220D78D-8256-4502-8366-91734E75FC3F"), 27693},
    {platform::com::guidOf("EBE055F2-439C-42C2-9A9F-32F00FE49A0C"), 27700},
    {platform::com::guidOf("4243FE6A-92BB-47A3-89B5-43598BF077FB"), 27701},
    {platform::com::guidOf("03EEC842-853D-47FE-9D50-317627A9B931"), 27715},
    {platform::com::guidOf("27C8CB60-388A-11D4-9CD2-0050DAC9CAC1"), 27705},
    {platform::com::guidOf("27C8CB61-388A-11D4-9CD2-0050DAC9CAC1"), 27706},
    {platform::com::guidOf("27C8CB67-388A-11D4-9CD2-0050DAC9CAC1"), 27707},
    {platform::com::guidOf("27C8CB68-388A-11D4-9CD2-0050DAC9CAC1"), 27708},
    {platform::com::guidOf("27C8CB6A-388A-11D4-9CD2-0050DAC9CAC1"), 27709},
    {platform::com::guidOf("27C8CB6B-388A-11D4-9CD2-0050DAC9CAC1"), 27710},
    {platform::com::guidOf("27C8CB6C-388A-11D4-9CD2-0050DAC9CAC1"), 27711},
    {platform::com::guidOf("27C8CB6D-388A-11D4-9CD2-0050DAC9CAC1"), 27712},
    {platform::com::guidOf("27C8CB6E-388A-11D4-9CD2-0050DAC9CAC1"), 27713},
    {platform::com::guidOf("B7BDD953-001C-11D4-8544-009027DC745A"), 27647},
    {platform::com::guidOf("B7BDD954-001C-11D4-8544-009027DC745A"), 27648},
    {platform::com::guidOf("B7BDD955-001C-11D4-8544-009027DC745A"), 27649},
    {platform::com::guidOf("934C883C-1D13-11D4-854E-009027DC745A"), 27692},
    {platform::com::guidOf("E7C35994-2A89-11D4-8552-009027DC745A"), 27699},
    {platform::com::guidOf("E1B532A8-5AB9-47D5-8CD8-539F6888F3D6"), 27704},
    {platform::com::guidOf("E86E49D7-898C-462F-9880-66DBD395A0AD"), 27633},
    {platform::com::guidOf("9325E6AD-17D7-4CD1-9013-69D341950860"), 27716},
    {platform::com::guidOf("B7BDD957-001C-11D4-8544-009027DC745A"), 27651},
    {platform::com::guidOf("B7BDD958-001C-11D4-8544-009027DC745A"), 27652},
    {platform::com::guidOf("B7BDD959-001C-11D4-8544-009027DC745A"), 27653},
    {platform::com::guidOf("B7BDD95B-001C-11D4-8544-009027DC745A"), 27655},
    {platform::com::guidOf("B7BDD95C-001C-11D4-8544-009027DC745A"), 27656},
    {platform::com::guidOf("B7BDD95D-001C-11D4-8544-009027DC745A"), 27657},
    {platform::com::guidOf("B7BDD95E-001C-11D4-8544-009027DC745A"), 27658},
    {platform::com::guidOf("6E8D8B0F-627B-4CA0-81DE-F6712F345D54"), 0},
    {platform::com::guidOf("B05FF56C-C049-4665-8ADC-570BA347D49F"), 0},
    {platform::com::guidOf("41920687-E920-4FD5-BD62-78CDADF5AA25"), 0},
    {platform::com::guidOf("B7BDD960-001C-11D4-8544-009027DC745A"), 27660},
    {platform::com::guidOf("B7BDD961-001C-11D4-8544-009027DC745A"), 27661},
    {platform::com::guidOf("BE42EDAB-A455-4F0A-AF85-AF2768590CAA"), 27722},
    {platform::com::guidOf("2C55C121-7653-42F6-8609-890F2F9EF8BF"), 27723},
    {platform::com::guidOf("6A46CFAF-F9B0-47DC-9D8F-21D51BD86227"), 27663},
    {platform::com::guidOf("4EBCC744-E83E-4C85-AC92-6177217BD097"), 27664},
    {platform::com::guidOf("C4CC0A5F-D848-4AF6-BA70-19645791BCBC"), 27683},
    {platform::com::guidOf("F29BD561-FCBB-47BA-8733-9F0F1CF296E1"), 27703},
    {platform::com::guidOf("86F12E89-D3E7-46D7-B46E-4A4791EEBBDF"), 27721},
    {platform::com::guidOf("28B80E49-CF8F-4511-A108-572CC16F2419"), 27685},
    {platform::com::guidOf("57140374-FA16-48C5-8B89-A2755F74CD93"), 27694},
    {platform::com::guidOf("825E90C9-9F03-4873-85BF-94ABCD6D06D2"), 18475},
    {platform::com::guidOf("3397148B-64E8-4F21-835E-D1BC428B654E"), 18476},
    {platform::com::guidOf("EE2C94FE-219D-4E7D-B868-9C67A34A8AAB"), 18477},
    {platform::com::guidOf("F3F0D3B7-F075-4FFB-8FB1-18AE38E53C0D"), 18478},
    {platform::com::guidOf("8DD98A73-0CEB-4643-9116-D57B17274433"), 18479},
    {platform::com::guidOf("6F59A809-1B32-4BC4-843B-1F9225FD0352"), 18480},
    {platform::com::guidOf("638B2CDA-96FB-412B-81E0-CB9898B6AEBC"), 18475},
    {platform::com::guidOf("50EF9480-CDBF-4F40-B211-9B22938D6ADA"), 18476},
    {platform::com::guidOf("08A6516D-41E4-4398-A283-C92733A2AD1B"), 18477},
    {platform::com::guidOf("897B6960-9F58-46B0-A75E-C53EF4439D0F"), 18478},
    {platform::com::guidOf("76944362-CCC2-40D5-801D-8B22A9EFC5F6"), 18479},
    {platform::com::guidOf("FD4B3793-0CBE-4A06-A1F9-0F4A075218F9"), 18480},
    {platform::com::guidOf("0FCDC3B1-07F6-4820-BA83-AFF83EDCFC88"), 18574},
    {platform::com::guidOf("33381FE0-87FB-4F44-9C17-3A604E6E2A53"), 18574},
    {platform::com::guidOf("0564EB7F-C8BE-43C9-8721-6BEBD8CF621E"), 18586},
    {platform::com::guidOf("54F3B435-DDE1-40A7-A260-CB91F1DEC56F"), 18586},
    {platform::com::guidOf("CFA692BD-659F-48D1-8A4C-716B0B1E6A9B"), 18636},
    {platform::com::guidOf("B49E23AE-221F-4531-9A15-DD636211DF28"), 18636},
};

// Built on first use under the language's one-time initialisation, so two
// threads converting at the same time cannot see a half-filled map.
const std::map<GUID, std::uint16_t>& atomMap() {
    // The map is const once built, so lookups from several threads need no lock.
    static const std::map<GUID, std::uint16_t> map = [] {
        std::map<GUID, std::uint16_t> m;
        // GUID_NULL and the all-ones GUID have no row, so they are entered by hand. The entry for
        // GUID_NULL gives the same 0 that GuidToAtom returns for an unknown GUID; only the
        // all-ones entry changes a result.
        m.emplace(GUID_NULL, kGuidAtomNull);
        m.emplace(GUID_ALLONES, kGuidAtomAllOnes);
        // Atom and array index differ by one because 0 is taken by GUID_NULL: i = 0 gives atom 1
        // and i = 114 gives atom 115, the last one. The cast narrows the int that i + 1 promotes
        // to. emplace keeps an existing entry, so if a GUID stood in two rows, the lower atom
        // would be the one returned, while both atoms would still convert back.
        for (std::uint16_t i = 0; i < kGuidAtomRowCount; ++i)
            m.emplace(kRows[i].guid, static_cast<std::uint16_t>(i + 1));
        return m;
    }();
    return map;
}

// The mutex and the set it guards sit in one object, so they are created together on the first
// call of nameSet. No function here erases a name.
struct NameSet {
    std::mutex lock;
    // std::less<> lets find compare a string view directly, so a name that is already known is
    // found without building a string. A set keeps each element in its own node and later
    // insertions do not move it, which is what keeps the pointers from InternName valid. A
    // container that relocates its elements would break them, above all for short names held
    // inside the string object itself.
    std::set<std::u16string, std::less<>> names;
};

// A local static is built on first use, so InternName works even when it is called while other
// globals are still being initialised.
NameSet& nameSet() {
    static NameSet set;
    return set;
}

}  // namespace

// The fixed extent is part of the span's type, so a loop over the rows, as in
// CNamedGuids::LoadDefaults, sees exactly kGuidAtomRowCount of them.
std::span<const GuidAtomRow, kGuidAtomRowCount> GuidAtomRows() {
    return std::span<const GuidAtomRow, kGuidAtomRowCount>(kRows);
}

// Only the side effect counts here. Calling this early moves the cost of the build, and a possible
// allocation failure, away from the first conversion.
void InitGuidAtoms() {
    (void)atomMap();
}

std::uint16_t GuidToAtom(const GUID& guid) {
    const auto& map = atomMap();
    const auto it = map.find(guid);
    // An unknown GUID and GUID_NULL both give 0, so the atom alone cannot tell them apart: an
    // unknown GUID comes back from AtomToGuid as GUID_NULL. A caller that must keep such a GUID
    // has to notice the 0 and keep the GUID itself.
    return it == map.end() ? kGuidAtomNull : it->second;
}

GUID AtomToGuid(std::uint16_t atom) {
    // The range test comes before the subtraction because atom 0 would give index -1. Atom 1 reads
    // element 0 and atom 115 element 114; 116 to 0xFFFE match neither test and end up as
    // GUID_NULL, so an unexpected atom does not read past the array.
    if (atom >= 1 && atom <= kGuidAtomRowCount)
        return kRows[atom - 1].guid;
    if (atom == kGuidAtomAllOnes)
        return GUID_ALLONES;
    return GUID_NULL;
}

// Names are compared unit by unit, so "Gain" and "gain" are two entries with two pointers. Equal
// names give the same pointer whatever buffer they came from, so two interned names can be
// compared by address. An empty name is entered like any other and gives a pointer to an empty
// string, not null.
const WCHAR* InternName(const WCHAR* name) {
    if (!name)
        return nullptr;
    NameSet& set = nameSet();
    // The view measures the text up to its terminator and copies nothing, so this can stay outside
    // the lock.
    const std::u16string_view text(name);
    // One lock spans the search and the insertion, because another thread's insertion could
    // rebalance the tree during the search.
    std::lock_guard guard(set.lock);
    try {
        auto it = set.names.find(text);
        // Only a new name allocates a node. The set stores its own copy, so the caller's buffer
        // may go away as soon as the call returns.
        if (it == set.names.end())
            it = set.names.emplace(text).first;
        return it->c_str();
    } catch (const std::bad_alloc&) {
        // A failed emplace leaves the set unchanged, so a later call with the same name can try
        // again. A caller that passed a non-null name can read null as out of memory.
        return nullptr;
    }
}
