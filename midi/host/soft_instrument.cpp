/*
 * Puts a soft synth's own names in front of a track. CSoftInstrument holds the synth and its
 * per-channel object, and each request for names goes through MakeList, which builds a new
 * CSoftNameList. The list's constructor asks the synth once for a names object; its lookups and
 * enumeration then read from that object. Returned list texts live in one buffer per thread, so a
 * caller copies a text before asking for the next.
 */
#include "midi/host/soft_instrument.h"

#include <new>

#include "platform/com/task_mem.h"
#include "platform/system/text.h"

using platform::com::ComPtr;
using platform::com::ppvArg;
using platform::com::uuidof;

namespace {

constexpr std::size_t kSynthTextBytes = 256;

// A synth's 8-bit text, terminated whatever the synth wrote.
std::u16string FromSynthText(char (&buffer)[kSynthTextBytes]) {
    // The last byte is given up, so at most 255 bytes of a text survive.
    buffer[kSynthTextBytes - 1] = '\0';
    return platform::text::fromUtf8(buffer);
}

// Digits and the minus sign are ASCII, so widening each char gives valid UTF-16: -12 becomes
// "-12".
std::u16string DecimalText(std::int32_t n) {
    std::u16string out;
    for (char c : std::to_string(n))
        out += static_cast<char16_t>(c);
    return out;
}

// Folds A to Z alone: 'Q' (0x51) becomes 0x51 - 0x41 + 0x61 = 0x71, 'q'. Accented and other
// letters stay as they are and must match exactly.
char16_t FoldCase(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

bool EqualIgnoringCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (FoldCase(a[i]) != FoldCase(b[i]))
            return false;
    return true;
}

// Texts handed out by the lists stay valid until this thread's next call.
std::u16string& ThreadText() {
    // Shared by the lists of a thread, so a call on one list also replaces the text another list
    // returned.
    thread_local std::u16string text;
    return text;
}

// Gives an empty pointer for a null synth, a synth without the provider interface, or a provider
// that fills nothing in; callers test the pointer.
ComPtr<IMfxSynthInstrument> InstrumentOf(IUnknown* synth, std::int32_t channel) {
    ComPtr<IMfxSynthInstrumentProvider> provider;
    ComPtr<IMfxSynthInstrument> instrument;
    if (synth && SUCCEEDED(synth->QueryInterface(uuidof<IMfxSynthInstrumentProvider>(),
                                                 ppvArg(provider.GetAddressOf()))))
        provider->GetInstrument(channel, instrument.GetAddressOf());
    return instrument;
}

// The names of one kind from either face of the synth.
template <class Face>
HRESULT NamesOf(Face* face, std::int32_t kind, std::int32_t bank, std::int32_t patch,
                IMfxSynthNames** names) {
    // Both interfaces offer these five calls, hence the template. Patch names depend on the bank,
    // note names on bank and patch, and the other kinds on neither. An unknown kind leaves the
    // names pointer untouched.
    switch (kind) {
    case CSoftNameList::kPatches:
        return face->GetPatchNames(bank, names);
    case CSoftNameList::kNotes:
        return face->GetNoteNames(bank, patch, names);
    case CSoftNameList::kControllers:
        return face->GetControllerNames(names);
    case CSoftNameList::kRpns:
        return face->GetRpnNames(names);
    case CSoftNameList::kNrpns:
        return face->GetNrpnNames(names);
    default:
        return E_INVALIDARG;
    }
}

}  // namespace

// --- name lists -------------------------------------------------------------------------------

CSoftNameList::CSoftNameList(IUnknown* synth, std::int32_t kind, std::int32_t channel,
                             std::int32_t bank, std::int32_t patch)
    : CNameList(u""), m_kind(kind), m_bank(bank), m_patch(patch) {
    // Set before the early returns, so a list that stays empty is transient too.
    SetTransient(true);
    if (!synth)
        return;
    ComPtr<IMfxSynthInstrumentProvider> provider;
    // The provider settles which way is taken: once the synth has one, a refused channel gives an
    // empty list and the MIDI face is not tried.
    if (SUCCEEDED(synth->QueryInterface(uuidof<IMfxSynthInstrumentProvider>(),
                                        ppvArg(provider.GetAddressOf())))) {
        if (FAILED(provider->GetInstrument(channel, m_instrument.GetAddressOf())) || !m_instrument)
            return;
        NamesOf(m_instrument.Get(), kind, bank, patch, m_names.GetAddressOf());
    } else if (SUCCEEDED(synth->QueryInterface(uuidof<IMfxSoftSynth>(),
                                               ppvArg(m_synth.GetAddressOf())))) {
        if (kind != kNotes || m_synth->TestNoteNames(bank, patch) >= 1)
            NamesOf(m_synth.Get(), kind, bank, patch, m_names.GetAddressOf());
    }
    // The list keeps its empty name unless the synth answers 0 for the title.
    if (m_names) {
        char title[kSynthTextBytes] = {};
        if (m_names->GetTitle(title) == 0)
            SetListName(FromSynthText(title));
    }
}

CSoftNameList::~CSoftNameList() = default;

// An answer of 0 counts as a name even when the text is empty; GetName then still shows the
// number.
bool CSoftNameList::HasName(std::int32_t number, bool) const {
    if (!m_names)
        return false;
    char text[kSynthTextBytes] = {};
    return m_names->GetNameOf(number, text) == 0;
}

bool CSoftNameList::HasAnyName(bool) const {
    std::int32_t count = 0;
    return m_names && m_names->GetCount(&count) == 0 && count >= 1;
}

std::int32_t CSoftNameList::GetRange() const {
    return m_kind == kNotes || m_kind == kControllers ? 128 : 16383;
}

// Compares the names objects by pointer, so two lists without one are equal. Null or a list of
// another class gives false.
bool CSoftNameList::IsSame(const CNameList* other) const {
    const auto* soft = dynamic_cast<const CSoftNameList*>(other);
    if (!soft)
        return other == this;
    return soft->m_names.Get() == m_names.Get();
}

const WCHAR* CSoftNameList::GetRawName(std::int32_t number) const {
    std::u16string& text = ThreadText();
    // Cleared first, so a number without a name gives an empty text and not the one from the call
    // before.
    text.clear();
    char name[kSynthTextBytes] = {};
    if (m_names && m_names->GetNameOf(number, name) == 0)
        text = FromSynthText(name);
    return text.c_str();
}

const WCHAR* CSoftNameList::GetName(std::int32_t number) const {
    if (number == -1) {
        ThreadText() = u"---";
        return ThreadText().c_str();
    }
    // Called for its effect on the thread's text; the returned pointer is not needed. With no name
    // for 61 the text is empty and becomes "61".
    GetRawName(number);
    if (ThreadText().empty())
        ThreadText() = DecimalText(number);
    return ThreadText().c_str();
}

bool CSoftNameList::EnumNames(std::int32_t* position, std::int32_t* number,
                              const WCHAR** text) const {
    if (!position || !number || !m_names)
        return false;
    // A position of -1 starts the enumeration. The caller passes the same variable back each time,
    // and GetNext moves it on.
    if (*position == -1 && m_names->StartEnumeration(position) != 0)
        return false;
    char name[kSynthTextBytes] = {};
    if (m_names->GetNext(position, number, name) != 0)
        return false;
    ThreadText() = FromSynthText(name);
    if (text)
        *text = ThreadText().c_str();
    return true;
}

// Each EnumNames call overwrites the thread's text, so the text searched for must not be one that
// a list returned on this thread. A null number makes this a plain test for existence.
bool CSoftNameList::FindNumber(std::u16string_view text, std::int32_t* number) const {
    std::int32_t position = -1;
    std::int32_t found = 0;
    const WCHAR* name = nullptr;
    while (EnumNames(&position, &found, &name)) {
        if (EqualIgnoringCase(name, text)) {
            if (number)
                *number = found;
            return true;
        }
    }
    return false;
}

// The constructor sets at most one of the two faces. With neither the answer is -1, which
// UsesNoteNames takes as false.
std::int32_t CSoftNameList::TestNoteNames() const {
    if (m_instrument)
        return m_instrument->TestNoteNames(m_bank, m_patch);
    if (m_synth)
        return m_synth->TestNoteNames(m_bank, m_patch);
    return -1;
}

bool CSoftNameList::UsesNoteNames() const {
    return m_kind == kNotes && TestNoteNames() == 0;
}

// --- instruments ------------------------------------------------------------------------------

CSoftInstrument::CSoftInstrument(std::u16string name, IUnknown* synth, std::int32_t channel)
    : m_synth(synth), m_name(std::move(name)), m_channel(channel) {
    m_instrument = InstrumentOf(synth, channel);
}

CSoftInstrument::~CSoftInstrument() = default;

// A name the synth gives replaces the stored one, so it is still returned if the synth later
// refuses. The pointer holds until the next call that changes the name.
const WCHAR* CSoftInstrument::GetName() {
    char name[kSynthTextBytes] = {};
    if (m_instrument && m_instrument->GetName(name) == 0)
        m_name = FromSynthText(name);
    return m_name.c_str();
}

// Reports no banks and returns 1; either argument may be null.
int CSoftInstrument::GetBanks(std::int32_t** banks, int* count) {
    if (banks)
        *banks = nullptr;
    if (count)
        *count = 0;
    return 1;
}

bool CSoftInstrument::QueryPatchA(std::int32_t query, std::int32_t* result) {
    if (!m_synth) {
        if (result)
            *result = 0;
        return true;
    }
    // The per-channel object takes precedence; the MIDI face is looked up on each call when there
    // is none.
    if (m_instrument)
        return m_instrument->QueryPatchA(query, result) == 0;
    ComPtr<IMfxSoftSynth> face;
    if (FAILED(m_synth->QueryInterface(uuidof<IMfxSoftSynth>(), ppvArg(face.GetAddressOf()))))
        return false;
    return face->QueryPatchA(query, result) == 0;
}

bool CSoftInstrument::QueryPatchB(std::int32_t query, std::int32_t* result) {
    if (!m_synth)
        return false;
    if (m_instrument)
        return m_instrument->QueryPatchB(query, result) == 0;
    ComPtr<IMfxSoftSynth> face;
    if (FAILED(m_synth->QueryInterface(uuidof<IMfxSoftSynth>(), ppvArg(face.GetAddressOf()))))
        return false;
    return face->QueryPatchB(query, result) == 0;
}

CWComPtr<CNameList> CSoftInstrument::MakeList(std::int32_t kind, std::int32_t bank,
                                              std::int32_t patch) {
    // A failed allocation gives an empty pointer, so callers test the result. The -1 arguments
    // passed by the callers below stand where NamesOf ignores the value.
    return CWComPtr<CNameList>(new (std::nothrow)
                                   CSoftNameList(m_synth.Get(), kind, m_channel, bank, patch));
}

CWComPtr<CNameList> CSoftInstrument::GetPatchNames(std::int32_t bank) {
    return MakeList(CSoftNameList::kPatches, bank, -1);
}

CWComPtr<CNameList> CSoftInstrument::GetNoteNames(std::int32_t bank, std::int32_t patch) {
    return MakeList(CSoftNameList::kNotes, bank, patch);
}

CWComPtr<CNameList> CSoftInstrument::GetControllerNames() {
    return MakeList(CSoftNameList::kControllers, -1, -1);
}

CWComPtr<CNameList> CSoftInstrument::GetRpnNames() {
    return MakeList(CSoftNameList::kRpns, -1, -1);
}

CWComPtr<CNameList> CSoftInstrument::GetNrpnNames() {
    return MakeList(CSoftNameList::kNrpns, -1, -1);
}
