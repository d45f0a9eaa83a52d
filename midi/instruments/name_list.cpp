#include "midi/instruments/name_list.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "interfaces/note_name_provider.h"
#include "midi/instruments/ins_text.h"
#include "midi/instruments/instrument.h"

namespace {

// ---------------------------------------------------------------------------
// The text pool of the stored lists: texts are never freed one by one, so a
// file of thousands of names costs a few block allocations.

constexpr std::size_t kPoolBlockUnits = 8188;

struct PoolBlock {
    PoolBlock* previous;
    std::size_t capacity;
    std::size_t used;
    char16_t* Units() { return reinterpret_cast<char16_t*>(this + 1); }
};

PoolBlock* g_poolHead = nullptr;
int g_realListCount = 0;

PoolBlock* NewPoolBlock(std::size_t units) {
    void* memory = std::malloc(sizeof(PoolBlock) + units * sizeof(char16_t));
    if (memory == nullptr)
        return nullptr;
    return new (memory) PoolBlock{nullptr, units, 0};
}

// Room for n units (text and terminator), or null. The last unit of a block
// is never handed out. A request larger than a block gets a block of its own
// behind the current one, so the current block keeps serving small texts.
char16_t* PoolAllocate(std::size_t n) {
    if (n > kPoolBlockUnits - 1) {
        PoolBlock* own = NewPoolBlock(n);
        if (own == nullptr)
            return nullptr;
        own->used = n;
        if (g_poolHead != nullptr) {
            own->previous = g_poolHead->previous;
            g_poolHead->previous = own;
        } else {
            g_poolHead = own;
        }
        return own->Units();
    }
    if (g_poolHead == nullptr || g_poolHead->used + n > kPoolBlockUnits - 1) {
        PoolBlock* block = NewPoolBlock(kPoolBlockUnits);
        if (block == nullptr)
            return nullptr;
        block->previous = g_poolHead;
        g_poolHead = block;
    }
    char16_t* units = g_poolHead->Units() + g_poolHead->used;
    g_poolHead->used += n;
    return units;
}

void PoolFree() {
    while (g_poolHead != nullptr) {
        PoolBlock* previous = g_poolHead->previous;
        std::free(g_poolHead);
        g_poolHead = previous;
    }
}

// ---------------------------------------------------------------------------
// Process-wide sets, defaults and generated lists.

struct NameListGlobals {
    std::unique_ptr<CNameListSet> sets[5];
    CWComPtr<CNameList> defaults[5];
    CWComPtr<CNameList> diatonic, numeric0to127, numeric1to128, numeric0to16383;

    ~NameListGlobals() { Clear(); }

    void Clear() {
        // Sets first, taken out of reach before they release their lists, so
        // a list destroyed on the way does not look into a dying set.
        // Lists based on each other in a ring hold each other alive; the
        // sets' lists lose their bases first so that every ring comes apart.
        std::unique_ptr<CNameListSet> dying[5];
        for (int i = 0; i < 5; ++i)
            dying[i] = std::move(sets[i]);
        for (auto& set : dying) {
            for (int i = 0; set && i < set->GetCount(); ++i)
                set->GetAt(i)->SetBasedOn(nullptr);
        }
        for (auto& set : dying)
            set.reset();
        for (auto& list : defaults)
            list = nullptr;
        diatonic = nullptr;
        numeric0to127 = nullptr;
        numeric1to128 = nullptr;
        numeric0to16383 = nullptr;
    }
};

NameListGlobals& Globals() {
    static NameListGlobals globals;
    return globals;
}

enum SetKind { kPatch, kNote, kController, kRpn, kNrpn };

INoteNameProvider* g_noteNameProvider = nullptr;

// Decimal text of a number in a buffer of the calling thread; each class of
// generated text has its own, so two threads never share one.
template <class Tag>
const WCHAR* FormatDecimal(std::int64_t number) {
    thread_local std::u16string buffer;
    buffer.clear();
    ins_text::AppendDecimal(buffer, number);
    return buffer.c_str();
}

struct DecimalFallbackTag {};
struct Numeric0Tag {};
struct Numeric1Tag {};
struct Numeric16383Tag {};

// The number of a numeric text when it lies in [low, high]; at least one
// digit is needed. With spaceOnly, what follows the digits must be empty or
// begin with a space.
bool ParseNumberInRange(std::u16string_view text, std::int32_t low, std::int32_t high,
                        bool spaceOnly, std::int32_t* value) {
    std::size_t end = 0;
    const std::int32_t v = ins_text::ParseInt(text, &end);
    if (end == 0)
        return false;
    if (spaceOnly && end < text.size() && text[end] != u' ')
        return false;
    if (v < low || v > high)
        return false;
    *value = v;
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// CNameList

std::int32_t CNameList::AddRef() { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }

std::int32_t CNameList::Release() {
    const std::int32_t previous = m_refs.fetch_sub(1, std::memory_order_acq_rel);
    if (previous == 1) {
        Destroy();
        return 0;
    }
    return previous - 1;
}

void CNameList::Destroy() {
    AddRef();  // keeps the list alive while its holders let go of it
    m_basedOn = nullptr;
    if (GetInstruments() != nullptr)
        ForgetNameListEverywhere(this);
    name_list_detail::RemoveFromAllSets(this);
    m_refs.store(0, std::memory_order_relaxed);
    delete this;
}

CNameList::~CNameList() = default;

void CNameList::SetBasedOn(CNameList* list) {
    if (IsGenerated() || list == this || (list != nullptr && list->IsGenerated()))
        list = nullptr;
    m_basedOn = list;
}

CNameList* CNameList::Clone(std::u16string_view) { return nullptr; }

bool CNameList::HasName(std::int32_t, bool) const { return false; }

bool CNameList::HasAnyName(bool) const { return false; }

const WCHAR* CNameList::GetName(std::int32_t number) const {
    if (number == -1)
        return u"---";
    const WCHAR* own = GetRawName(number);
    if (own != nullptr && *own != 0)
        return own;
    const WCHAR* inherited = nullptr;
    AnyBase([&](const CNameList& base) {
        const WCHAR* raw = base.GetRawName(number);
        if (raw == nullptr || *raw == 0)
            return false;
        inherited = raw;
        return true;
    });
    return inherited != nullptr ? inherited : FormatDecimal<DecimalFallbackTag>(number);
}

bool CNameList::FindNumber(std::u16string_view text, std::int32_t* number) const {
    const std::int32_t range = GetRange();
    for (std::int32_t n = 0; n < range; ++n) {
        if (platform::text::equalNoCase(GetName(n), text)) {
            *number = n;
            return true;
        }
    }
    return false;
}

bool CNameList::EnumNames(std::int32_t*, std::int32_t*, const WCHAR**) const { return false; }

// ---------------------------------------------------------------------------
// CRealNameList

CRealNameList::CRealNameList(std::int32_t range, std::u16string name, CNameList* basedOn)
    : CNameList(std::move(name)), m_range(range) {
    ++g_realListCount;
    SetBasedOn(basedOn);
}

CRealNameList::~CRealNameList() {
    m_names.RemoveAll();
    if (--g_realListCount == 0)
        PoolFree();
}

CNameList* CRealNameList::Clone(std::u16string_view newName) {
    auto* copy = new (std::nothrow) CRealNameList(m_range, std::u16string(newName), GetBasedOn());
    if (copy == nullptr)
        return nullptr;
    for (int i = 0; i < m_names.GetCount(); ++i)
        copy->SetName(m_names.GetKeyAt(i), m_names.GetAt(i));
    return copy;
}

bool CRealNameList::HasName(std::int32_t number, bool followBase) const {
    if (m_names.Contains(number))
        return true;
    return followBase && AnyBase([number](const CNameList& base) {
               const WCHAR* raw = base.GetRawName(number);
               return raw != nullptr && *raw != 0;
           });
}

bool CRealNameList::HasAnyName(bool followBase) const {
    if (m_names.GetCount() > 0)
        return true;
    return followBase &&
           AnyBase([](const CNameList& base) { return base.HasAnyName(false); });
}

void CRealNameList::SetName(std::int32_t number, std::u16string_view text) {
    m_names.RemoveKey(number);
    if (text.empty())
        return;
    char16_t* units = PoolAllocate(text.size() + 1);
    if (units == nullptr)
        return;
    std::memcpy(units, text.data(), text.size() * sizeof(char16_t));
    units[text.size()] = 0;
    m_names.SetAt(number, units);
}

bool CRealNameList::FindNumber(std::u16string_view text, std::int32_t* number) const {
    for (int i = 0; i < m_names.GetCount(); ++i) {
        if (platform::text::equalNoCase(m_names.GetAt(i), text)) {
            *number = m_names.GetKeyAt(i);
            return true;
        }
    }
    return false;
}

bool CRealNameList::EnumNames(std::int32_t* position, std::int32_t* number,
                              const WCHAR** text) const {
    if (*position < -1)
        return false;
    const std::int32_t next = *position + 1;
    if (next >= m_names.GetCount())
        return false;
    *position = next;
    *number = m_names.GetKeyAt(next);
    *text = m_names.GetAt(next);
    return true;
}

const WCHAR* CRealNameList::GetRawName(std::int32_t number) const {
    const WCHAR* text = nullptr;
    return m_names.Lookup(number, &text) ? text : u"";
}

// ---------------------------------------------------------------------------
// Generated lists

const WCHAR* CDiatonicNoteNames::GetRawName(std::int32_t number) const {
    thread_local std::u16string buffer;
    INoteNameProvider* provider = g_noteNameProvider;
    buffer = provider != nullptr ? provider->SpellNote(number, 0, 0) : std::u16string();
    return buffer.c_str();
}

const WCHAR* CNumericNames0to127::GetRawName(std::int32_t number) const {
    return FormatDecimal<Numeric0Tag>(number);
}

bool CNumericNames0to127::FindNumber(std::u16string_view text, std::int32_t* number) const {
    return ParseNumberInRange(text, 0, 127, false, number);
}

const WCHAR* CNumericNames1to128::GetRawName(std::int32_t number) const {
    return FormatDecimal<Numeric1Tag>(static_cast<std::int64_t>(number) + 1);
}

bool CNumericNames1to128::FindNumber(std::u16string_view text, std::int32_t* number) const {
    std::int32_t v = 0;
    if (!ParseNumberInRange(text, 1, 128, false, &v))
        return false;
    *number = v - 1;
    return true;
}

const WCHAR* CNumericNames0to16383::GetRawName(std::int32_t number) const {
    return FormatDecimal<Numeric16383Tag>(number);
}

bool CNumericNames0to16383::FindNumber(std::u16string_view text, std::int32_t* number) const {
    return ParseNumberInRange(text, 0, 16383, true, number);
}

// ---------------------------------------------------------------------------
// Sets

CNameListSet::~CNameListSet() {
    std::vector<CWComPtr<CNameList>> lists;
    lists.swap(m_lists);
}

// The first list whose name does not sort before the given one.
std::size_t CNameListSet::LowerBound(std::u16string_view name) const {
    std::size_t low = 0;
    std::size_t high = m_lists.size();
    while (low < high) {
        const std::size_t mid = low + (high - low) / 2;
        if (platform::text::compareNoCase(m_lists[mid]->GetListName(), name) < 0)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

bool CNameListSet::FindNameListByName(std::u16string_view name, CNameList** list) const {
    const std::size_t at = LowerBound(name);
    if (at == m_lists.size() || !platform::text::equalNoCase(m_lists[at]->GetListName(), name))
        return false;
    *list = m_lists[at].Get();
    return true;
}

bool CNameListSet::InsertNameListSorted(CNameList* list) {
    const std::size_t at = LowerBound(list->GetListName());
    if (at < m_lists.size() && platform::text::equalNoCase(m_lists[at]->GetListName(), list->GetListName()))
        return false;
    m_lists.insert(m_lists.begin() + static_cast<std::ptrdiff_t>(at), CWComPtr<CNameList>(list));
    return true;
}

bool CNameListSet::RemoveNameList(CNameList* list) {
    for (auto it = m_lists.begin(); it != m_lists.end(); ++it) {
        if (it->Get() == list) {
            CWComPtr<CNameList> keep = *it;  // released after the erase
            m_lists.erase(it);
            return true;
        }
    }
    return false;
}

CNameListSet* GetPatchNameLists() { return Globals().sets[kPatch].get(); }
CNameListSet* GetNoteNameLists() { return Globals().sets[kNote].get(); }
CNameListSet* GetControllerNameLists() { return Globals().sets[kController].get(); }
CNameListSet* GetRpnNameLists() { return Globals().sets[kRpn].get(); }
CNameListSet* GetNrpnNameLists() { return Globals().sets[kNrpn].get(); }

CWComPtr<CNameList> GetDefaultPatchNames() { return Globals().defaults[kPatch]; }
CWComPtr<CNameList> GetDefaultNoteNames() { return Globals().defaults[kNote]; }
CWComPtr<CNameList> GetDefaultControllerNames() { return Globals().defaults[kController]; }
CWComPtr<CNameList> GetDefaultRpnNames() { return Globals().defaults[kRpn]; }
CWComPtr<CNameList> GetDefaultNrpnNames() { return Globals().defaults[kNrpn]; }

void SetDefaultPatchNames(CNameList* list) { Globals().defaults[kPatch] = list; }
void SetDefaultNoteNames(CNameList* list) { Globals().defaults[kNote] = list; }

void SetDefaultControllerNames(CNameList* list) {
    Globals().defaults[kController] = list;
    if (CInstrument* instrument = GetDefaultInstrument())
        instrument->SetControllerNames(list);
}

void SetDefaultRpnNames(CNameList* list) {
    Globals().defaults[kRpn] = list;
    if (CInstrument* instrument = GetDefaultInstrument())
        instrument->SetRpnNames(list);
}

void SetDefaultNrpnNames(CNameList* list) {
    Globals().defaults[kNrpn] = list;
    if (CInstrument* instrument = GetDefaultInstrument())
        instrument->SetNrpnNames(list);
}

CNameList* GetDiatonicNoteNames() { return Globals().diatonic.Get(); }
CNameList* GetNumericNames0to127() { return Globals().numeric0to127.Get(); }
CNameList* GetNumericNames1to128() { return Globals().numeric1to128.Get(); }
CNameList* GetNumericNames0to16383() { return Globals().numeric0to16383.Get(); }

void SetNoteNameProvider(INoteNameProvider* provider) { g_noteNameProvider = provider; }

std::u16string GetNoteNameText(std::int32_t number, int spelling1, int spelling2) {
    if (INoteNameProvider* provider = g_noteNameProvider)
        return provider->SpellNote(number, spelling1, spelling2);
    std::u16string text;
    ins_text::AppendDecimal(text, number);
    return text;
}

namespace name_list_detail {

void CreateSetsAndDefaults() {
    NameListGlobals& g = Globals();
    g.Clear();
    for (auto& set : g.sets)
        set.reset(new (std::nothrow) CNameListSet);
    g.diatonic = new (std::nothrow) CDiatonicNoteNames;
    g.numeric0to127 = new (std::nothrow) CNumericNames0to127;
    g.numeric1to128 = new (std::nothrow) CNumericNames1to128;
    g.numeric0to16383 = new (std::nothrow) CNumericNames0to16383;
    auto insert = [&](SetKind kind, CNameList* list) {
        if (g.sets[kind] && list != nullptr)
            g.sets[kind]->InsertNameListSorted(list);
    };
    insert(kPatch, g.numeric0to127.Get());
    insert(kPatch, g.numeric1to128.Get());
    g.defaults[kPatch] = g.numeric0to127.Get();
    insert(kNote, g.diatonic.Get());
    insert(kNote, g.numeric0to127.Get());
    g.defaults[kNote] = g.diatonic.Get();
    insert(kController, g.numeric0to127.Get());
    g.defaults[kController] = g.numeric0to127.Get();
    insert(kRpn, g.numeric0to16383.Get());
    g.defaults[kRpn] = g.numeric0to16383.Get();
    insert(kNrpn, g.numeric0to16383.Get());
    g.defaults[kNrpn] = g.numeric0to16383.Get();
}

void RemoveFromAllSets(CNameList* list) {
    for (auto& set : Globals().sets) {
        if (set)
            set->RemoveNameList(list);
    }
}

}  // namespace name_list_detail
