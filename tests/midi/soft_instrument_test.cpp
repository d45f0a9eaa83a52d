// Soft-synth instruments and name lists: names asked of the synth (through
// its per-channel instrument object or its MIDI face), numbers for names it
// does not give, the two senses of the note-names test, lists that are the
// same list, lookups ignoring case, and the instruments a synth's output
// port offers per channel.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <string>

#include "midi/devices/midi_out_software.h"
#include "midi/host/soft_instrument.h"
#include "platform/system/text.h"
#include "tests/support/plugins/test_plugin_kit.h"

namespace {

using platform::com::ComPtr;

// Counting and the IUnknown face for the objects a synth hands out by
// pointer only (they answer no query beyond IUnknown).
template <class Face>
class SiCounted : public Face {
public:
    HRESULT QueryInterface(REFIID riid, void** out) override {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (riid != platform::com::uuidof<IUnknown>())
            return E_NOINTERFACE;
        *out = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        const ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    virtual ~SiCounted() = default;

private:
    std::atomic<ULONG> m_refs{1};
};

void SiCopy(const std::string& text, char* out) {
    std::memset(out, 0, 256);
    std::memcpy(out, text.data(), std::min<std::size_t>(text.size(), 255));
}

class SiNames final : public SiCounted<IMfxSynthNames> {
public:
    SiNames(std::string title, std::map<std::int32_t, std::string> names)
        : m_title(std::move(title)), m_names(std::move(names)) {}
    HRESULT GetTitle(char* title) override {
        SiCopy(m_title, title);
        return 0;
    }
    HRESULT GetCount(std::int32_t* count) override {
        *count = static_cast<std::int32_t>(m_names.size());
        return 0;
    }
    HRESULT StartEnumeration(std::int32_t* position) override {
        *position = 0;
        return 0;
    }
    HRESULT GetNext(std::int32_t* position, std::int32_t* number, char* name) override {
        if (*position >= static_cast<std::int32_t>(m_names.size()))
            return 1;
        auto it = std::next(m_names.begin(), *position);
        *number = it->first;
        SiCopy(it->second, name);
        ++*position;
        return 0;
    }
    HRESULT GetNameOf(std::int32_t number, char* name) override {
        auto it = m_names.find(number);
        if (it == m_names.end())
            return 1;
        SiCopy(it->second, name);
        return 0;
    }

private:
    std::string m_title;
    std::map<std::int32_t, std::string> m_names;
};

// A synth that names through its MIDI face: patch and note names when it
// has them, and a note-names test with a chosen answer.
class SiSynth final
    : public test_plugin_kit::QuietSoftSynth<platform::com::ComObject<SiSynth, IMfxSoftSynth>> {
public:
    IMfxSynthNames* patches = nullptr;  // one reference held, handed out counted
    IMfxSynthNames* notes = nullptr;
    HRESULT noteTest = 0;
    ~SiSynth() override {
        if (patches)
            patches->Release();
        if (notes)
            notes->Release();
    }
    HRESULT QueryPatchA(std::int32_t query, std::int32_t* result) override {
        *result = query * 2;
        return 0;
    }
    HRESULT QueryPatchB(std::int32_t, std::int32_t*) override { return 1; }
    HRESULT TestNoteNames(std::int32_t, std::int32_t) override { return noteTest; }
    HRESULT GetPatchNames(std::int32_t, IMfxSynthNames** names) override { return Hand(patches, names); }
    HRESULT GetNoteNames(std::int32_t, std::int32_t, IMfxSynthNames** names) override {
        return Hand(notes, names);
    }

private:
    static HRESULT Hand(IMfxSynthNames* held, IMfxSynthNames** out) {
        *out = held;
        if (!held)
            return E_NOTIMPL;
        held->AddRef();
        return S_OK;
    }
};

// A synth with an instrument object per channel whose name is "Channel <n>"
// followed by a name longer than the buffer when asked to.
class SiInstrument final : public SiCounted<IMfxSynthInstrument> {
public:
    SiInstrument(std::int32_t channel, bool longName) : m_channel(channel), m_long(longName) {}
    HRESULT GetName(char* name) override {
        if (m_long) {
            std::memset(name, 'x', 256);  // no terminator
            return 0;
        }
        SiCopy("Channel " + std::to_string(m_channel), name);
        return 0;
    }
    HRESULT QueryPatchA(std::int32_t, std::int32_t* result) override {
        *result = 7;
        return 0;
    }
    HRESULT QueryPatchB(std::int32_t, std::int32_t* result) override {
        *result = 8;
        return 0;
    }
    HRESULT TestNoteNames(std::int32_t, std::int32_t) override { return 0; }
    HRESULT GetPatchNames(std::int32_t, IMfxSynthNames** names) override {
        *names = new SiNames("Bank", {{0, "Grand"}});
        return S_OK;
    }
    HRESULT GetNoteNames(std::int32_t, std::int32_t, IMfxSynthNames** names) override {
        *names = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetControllerNames(IMfxSynthNames** names) override { return GetNoteNames(0, 0, names); }
    HRESULT GetRpnNames(IMfxSynthNames** names) override { return GetNoteNames(0, 0, names); }
    HRESULT GetNrpnNames(IMfxSynthNames** names) override { return GetNoteNames(0, 0, names); }

private:
    std::int32_t m_channel;
    bool m_long;
};

class SiProviderSynth final
    : public platform::com::ComObject<SiProviderSynth, IMfxSynthInstrumentProvider> {
public:
    bool longNames = false;
    HRESULT GetInstrument(std::int32_t channel, IMfxSynthInstrument** instrument) override {
        *instrument = new SiInstrument(channel, longNames);
        return S_OK;
    }
};

TEST(SoftNameList, NumbersStandInForNamesTheSynthDoesNotGive) {
    auto synth = platform::com::MakeComObject<SiSynth>();
    CSoftNameList list(static_cast<IMfxSoftSynth*>(synth.Get()), CSoftNameList::kPatches, 0, 0, -1);
    EXPECT_EQ(std::u16string(list.GetName(5)), u"5");
    EXPECT_EQ(std::u16string(list.GetName(-1)), u"---");
    EXPECT_FALSE(list.HasAnyName(false));
    EXPECT_FALSE(list.HasName(5, false));
    std::int32_t number = -1;
    EXPECT_FALSE(list.FindNumber(u"5", &number));
    CSoftNameList none(nullptr, CSoftNameList::kPatches, 0, 0, -1);
    EXPECT_EQ(std::u16string(none.GetName(3)), u"3");
    EXPECT_TRUE(none.IsTransient());
}

TEST(SoftNameList, TheNoteNamesTestFillsAndReportsWithOppositeSenses) {
    struct Case {
        HRESULT test;
        bool filled, usesNoteNames;
    };
    for (const Case& c : {Case{0, false, true}, Case{1, true, false}, Case{2, true, false}}) {
        auto synth = platform::com::MakeComObject<SiSynth>();
        synth->notes = new SiNames("Drums", {{60, "Middle C"}});
        synth->noteTest = c.test;
        CSoftNameList list(static_cast<IMfxSoftSynth*>(synth.Get()), CSoftNameList::kNotes, 0, 0,
                           0);
        EXPECT_EQ(list.HasName(60, false), c.filled) << c.test;
        EXPECT_EQ(std::u16string(list.GetName(60)), c.filled ? u"Middle C" : u"60") << c.test;
        EXPECT_EQ(list.UsesNoteNames(), c.usesNoteNames) << c.test;
    }
}

TEST(SoftNameList, ListsOfOneNamesObjectAreTheSameAndLookupsIgnoreCase) {
    auto synth = platform::com::MakeComObject<SiSynth>();
    synth->patches = new SiNames("General", {{0, "Piano"}, {5, "Strings"}, {9, "Bass"}});
    IUnknown* object = static_cast<IMfxSoftSynth*>(synth.Get());
    CSoftNameList a(object, CSoftNameList::kPatches, 0, 0, -1);
    CSoftNameList b(object, CSoftNameList::kPatches, 3, 1, -1);
    EXPECT_EQ(a.GetListName(), u"General");
    EXPECT_TRUE(a.IsSame(&b));
    auto other = platform::com::MakeComObject<SiSynth>();
    other->patches = new SiNames("General", {{0, "Piano"}});
    CSoftNameList c(static_cast<IMfxSoftSynth*>(other.Get()), CSoftNameList::kPatches, 0, 0, -1);
    EXPECT_FALSE(a.IsSame(&c));
    CSoftNameList emptyA(nullptr, CSoftNameList::kRpns, 0, -1, -1);
    CSoftNameList emptyB(nullptr, CSoftNameList::kRpns, 0, -1, -1);
    EXPECT_TRUE(emptyA.IsSame(&emptyB));

    std::int32_t number = -1;
    ASSERT_TRUE(a.FindNumber(u"piano", &number));
    EXPECT_EQ(number, 0);
    ASSERT_TRUE(a.FindNumber(u"BASS", &number));
    EXPECT_EQ(number, 9);
    EXPECT_FALSE(a.FindNumber(u"Organ", &number));
    std::int32_t position = -1;
    const WCHAR* name = nullptr;
    std::vector<std::pair<std::int32_t, std::u16string>> listed;
    while (a.EnumNames(&position, &number, &name))
        listed.emplace_back(number, name);
    EXPECT_EQ(listed, (std::vector<std::pair<std::int32_t, std::u16string>>{
                          {0, u"Piano"}, {5, u"Strings"}, {9, u"Bass"}}));
    EXPECT_TRUE(a.HasAnyName(false));
}

TEST(SoftNameList, HighestNumberDependsOnTheKind) {
    struct Case {
        std::int32_t kind, range;
    };
    for (const Case& c : {Case{CSoftNameList::kPatches, 16383}, {CSoftNameList::kNotes, 128},
                          {CSoftNameList::kControllers, 128}, {CSoftNameList::kRpns, 16383},
                          {CSoftNameList::kNrpns, 16383}}) {
        CSoftNameList list(nullptr, c.kind, 0, -1, -1);
        EXPECT_EQ(list.GetRange(), c.range) << c.kind;
    }
}

TEST(SoftInstrument, PerChannelInstrumentsNameThemselvesAndTheirLists) {
    auto provider = platform::com::MakeComObject<SiProviderSynth>();
    CMidiOutSoftware port(u"Pad", static_cast<IMfxSynthInstrumentProvider*>(provider.Get()),
                          GUID_NULL);
    for (std::int32_t channel : {0, 9, 15}) {
        IInstrument* instrument = port.GetInstrument(channel);
        ASSERT_NE(instrument, nullptr) << channel;
        EXPECT_EQ(std::u16string(instrument->GetName()),
                  platform::text::fromUtf8("Channel " + std::to_string(channel)))
            << channel;
    }
    EXPECT_EQ(port.GetInstrument(16), nullptr);
    auto* soft = static_cast<CSoftInstrument*>(port.GetInstrument(3));
    std::int32_t result = 0;
    EXPECT_TRUE(soft->QueryPatchA(1, &result));
    EXPECT_EQ(result, 7);
    EXPECT_TRUE(soft->QueryPatchB(1, &result));
    EXPECT_EQ(result, 8);
    CWComPtr<CNameList> patches = soft->GetPatchNames(0);
    ASSERT_NE(patches.Get(), nullptr);
    EXPECT_EQ(std::u16string(patches->GetName(0)), u"Grand");
    EXPECT_EQ(patches->GetListName(), u"Bank");
    CWComPtr<CNameList> notes = soft->GetNoteNames(0, 0);
    ASSERT_NE(notes.Get(), nullptr);
    EXPECT_EQ(std::u16string(notes->GetName(36)), u"36");

    // A name that fills the whole buffer is cut at 255 characters.
    provider->longNames = true;
    CSoftInstrument longName(u"Pad", static_cast<IMfxSynthInstrumentProvider*>(provider.Get()), 0);
    EXPECT_EQ(std::u16string(longName.GetName()), std::u16string(255, u'x'));

    // A synth with no instrument objects has one instrument, on channel 0,
    // that asks its MIDI face.
    auto plain = platform::com::MakeComObject<SiSynth>();
    CMidiOutSoftware plainPort(u"Bass", static_cast<IMfxSoftSynth*>(plain.Get()), GUID_NULL);
    ASSERT_NE(plainPort.GetInstrument(0), nullptr);
    EXPECT_EQ(plainPort.GetInstrument(1), nullptr);
    EXPECT_EQ(std::u16string(plainPort.GetInstrument(0)->GetName()), u"Bass");
    auto* plainSoft = static_cast<CSoftInstrument*>(plainPort.GetInstrument(0));
    EXPECT_TRUE(plainSoft->QueryPatchA(4, &result));
    EXPECT_EQ(result, 8);
    EXPECT_FALSE(plainSoft->QueryPatchB(4, &result));

    CSoftInstrument alone(u"Empty", nullptr, 0);
    result = 5;
    EXPECT_TRUE(alone.QueryPatchA(1, &result));
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(alone.QueryPatchB(1, &result));
    EXPECT_EQ(CMidiOutSoftware(u"None", nullptr, GUID_NULL).GetInstrument(0), nullptr);
}

}  // namespace
