// Track MIDI-effect chains, the plug-in registry lists and the host-service
// faces of the effect host context: inserting only installed effects,
// ordering and moving them, describing them by their registered names,
// notifications through the connection point, time conversion and the
// transport-free properties, and a real plug-in library end to end.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <string>
#include <vector>

#include "interfaces/mfx_filters.h"
#include "interfaces/mp_host_services.h"
#include "midi/host/drum_map.h"
#include "midi/host/midi_fx_chain.h"
#include "midi/host/midi_fx_context.h"
#include "midi/host/plugin_lists.h"
#include "midi/devices/midi_out_dev.h"
#include "midi/mfx/midi_event_queue.h"
#include "midi/ports/port_selection.h"
#include "model/seq/seq.h"
#include "model/time/tempo_map.h"
#include "platform/com/class_registry.h"
#include "platform/com/memory_stream.h"
#include "platform/com/persist.h"
#include "platform/com/task_mem.h"
#include "platform/system/dynlib.h"
#include "platform/midi/devices.h"
#include "platform/midi/midi.h"
#include "platform/system/ini.h"
#include "platform/system/registry.h"
#include "tests/midi/plugin/transposer_probe.h"
#include "tests/support/fake_seq_project.h"
#include "tests/support/port_passing_seq_core.h"
#include "tests/support/registry_folder.h"

namespace {

using platform::com::ComObject;
using platform::com::ComPtr;
using platform::com::guidOf;
using platform::com::ppvArg;
using platform::com::uuidof;

// --- registry helpers ------------------------------------------------------------------------

void FcSetString(HKEY root, const std::u16string& path, const char16_t* name,
                 const std::u16string& value, DWORD type = REG_SZ) {
    HKEY key = nullptr;
    // Creates any missing parent keys and opens the key if it exists, so a repeated call
    // overwrites the value. A failed ASSERT leaves only this helper, not the calling test.
    ASSERT_EQ(RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The size is in bytes and includes the terminator: "Pad Synth" has 9 characters and is stored
    // as 20 bytes. A null name sets the key's default value.
    ASSERT_EQ(RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR))),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

// Makes a key with no values, which is enough where the mere presence of a subkey counts, as in
// the list of MIDI effects.
void FcMakeKey(HKEY root, const std::u16string& path) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

// Installs a class as a MIDI effect under its display name.
void FcInstall(const CLSID& clsid, const std::u16string& name) {
    // The two keys serve different readers: the subkey under kMidiFilterKeyPath lets the chain
    // accept the class, and the default value of the CLSID key supplies the name shown for it.
    // Creating the effect needs a registered factory besides.
    const std::u16string id = platform::com::formatGuidW(clsid);
    FcMakeKey(HKEY_LOCAL_MACHINE, std::u16string(kMidiFilterKeyPath) + u"\\" + id);
    FcSetString(HKEY_CLASSES_ROOT, u"CLSID\\" + id, nullptr, name);
}

void FcUninstall(const CLSID& clsid) {
    const std::u16string id = platform::com::formatGuidW(clsid);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, (std::u16string(kMidiFilterKeyPath) + u"\\" + id).c_str());
    RegDeleteTreeW(HKEY_CLASSES_ROOT, (u"CLSID\\" + id).c_str());
}

// --- plug-in lists ---------------------------------------------------------------------------

TEST(PlugInRegistryLists, AbsentKeysListNothing) {
    // The registry is shared by the tests of this process, so keys an earlier one left are removed
    // before absence is checked.
    RegDeleteTreeW(HKEY_CLASSES_ROOT, kSoftSynthKeyPath);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kMidiFilterKeyPath);
    EXPECT_EQ(SoftSynthRegistry::GetCount(), 0);
    GUID id{};
    // An absent key gives S_FALSE; an index past the end of an existing list gives E_FAIL, as
    // SynthInfoReadsEachAskedValue checks.
    EXPECT_EQ(SoftSynthRegistry::GetInfo(0, &id, nullptr, nullptr, nullptr), S_FALSE);
    EXPECT_EQ(MidiFilterRegistry::GetCount(), 0);
    EXPECT_EQ(MidiFilterRegistry::GetClsid(0, &id), 0);
}

// GetCount counts every subkey, while GetClsid returns 1 only for a name that parses as a class
// identifier. A caller must therefore walk all indices and skip the zeros; the zero at index 2 is
// past the end.
TEST(PlugInRegistryLists, MidiEffectsAreTheSubkeysThatNameClasses) {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kMidiFilterKeyPath);
    const GUID a = guidOf("11111111-2222-3333-4444-555555555555");
    const std::u16string base = std::u16string(kMidiFilterKeyPath) + u"\\";
    FcMakeKey(HKEY_LOCAL_MACHINE, base + platform::com::formatGuidW(a));
    FcMakeKey(HKEY_LOCAL_MACHINE, base + u"not a class");
    ASSERT_EQ(MidiFilterRegistry::GetCount(), 2);
    // Enumeration is by name: the brace sorts after the letters.
    GUID got{};
    EXPECT_EQ(MidiFilterRegistry::GetClsid(0, &got), 0);
    EXPECT_EQ(MidiFilterRegistry::GetClsid(1, &got), 1);
    EXPECT_EQ(got, a);
    EXPECT_EQ(MidiFilterRegistry::GetClsid(2, &got), 0);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kMidiFilterKeyPath);
}

TEST(PlugInRegistryLists, SynthInfoReadsEachAskedValue) {
    RegDeleteTreeW(HKEY_CLASSES_ROOT, kSoftSynthKeyPath);
    const GUID synth = guidOf("0A0B0C0D-1111-2222-3333-444455556666");
    const std::u16string key = std::u16string(kSoftSynthKeyPath) + u"\\" +
                               platform::com::formatGuidW(synth);
    FcSetString(HKEY_CLASSES_ROOT, key, u"Description", u"Pad Synth");
    FcSetString(HKEY_CLASSES_ROOT, key, u"HelpFilePath", u"/usr/share/help/pad.html");
    HKEY h = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_WRITE, &h), ERROR_SUCCESS);
    const std::uint32_t topic = 42;
    RegSetValueExW(h, u"HelpFileTopic", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&topic), 4);
    RegCloseKey(h);

    ASSERT_EQ(SoftSynthRegistry::GetCount(), 1);
    GUID id{};
    WCHAR* description = nullptr;
    WCHAR* help = nullptr;
    std::uint32_t gotTopic = 0;
    // The strings come back as task memory that the caller frees; the topic is a plain number in
    // the caller's variable.
    ASSERT_EQ(SoftSynthRegistry::GetInfo(0, &id, &description, &help, &gotTopic), S_OK);
    EXPECT_EQ(id, synth);
    EXPECT_EQ(std::u16string(description), u"Pad Synth");
    EXPECT_EQ(std::u16string(help), u"/usr/share/help/pad.html");
    EXPECT_EQ(gotTopic, 42u);
    CoTaskMemFree(description);
    CoTaskMemFree(help);
    EXPECT_EQ(SoftSynthRegistry::GetInfo(1, &id, nullptr, nullptr, nullptr), E_FAIL);

    struct Case {
        const char* what;
        std::u16string value;
        DWORD type;
    };
    // Neither value is shortened or expanded to make it fit: the expandable type is refused
    // although its text is short, and 200 characters, 402 bytes with the terminator, are too long
    // for the reader.
    const std::vector<Case> bad = {
        {"expandable string", u"%HOME%/pad", REG_EXPAND_SZ},
        {"200 characters", std::u16string(200, u'x'), REG_SZ},
    };
    for (const Case& c : bad) {
        FcSetString(HKEY_CLASSES_ROOT, key, u"Description", c.value, c.type);
        // Cleared so that the null checks below speak about this call, not about pointers freed
        // earlier.
        description = nullptr;
        help = nullptr;
        EXPECT_EQ(SoftSynthRegistry::GetInfo(0, &id, &description, &help, nullptr), E_FAIL)
            << c.what;
        EXPECT_EQ(description, nullptr) << c.what;
        // The failing read ends the call: the help path is not read.
        EXPECT_EQ(help, nullptr) << c.what;
    }
    RegDeleteTreeW(HKEY_CLASSES_ROOT, kSoftSynthKeyPath);
}

TEST(PlugInRegistryLists, UserTypeNameIsCutToTheBuffer) {
    const GUID clsid = guidOf("0A0B0C0D-9999-2222-3333-444455556666");
    FcSetString(HKEY_CLASSES_ROOT, u"CLSID\\" + platform::com::formatGuidW(clsid), nullptr,
                u"Arpeggiator Deluxe");
    WCHAR buffer[8];
    // The filler makes sure the terminator after the seventh character was written by the call, as
    // a buffer of 8 holds 7 characters and a zero.
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    EXPECT_TRUE(GetComUserTypeName(clsid, buffer, 8));
    EXPECT_EQ(std::u16string(buffer), u"Arpeggi");
    WCHAR whole[64] = {};
    EXPECT_TRUE(GetPlugInDisplayName(clsid, whole, 64));
    EXPECT_EQ(std::u16string(whole), u"Arpeggiator Deluxe");
    EXPECT_FALSE(GetComUserTypeName(guidOf("0A0B0C0D-9999-2222-3333-000000000000"), whole, 64));
    // The buffer still held the previous name, so this zero shows that a failed lookup empties it.
    EXPECT_EQ(whole[0], u'\0');
    RegDeleteTreeW(HKEY_CLASSES_ROOT, (u"CLSID\\" + platform::com::formatGuidW(clsid)).c_str());
}

// --- chains with effects compiled into the test ----------------------------------------------

// An effect that records its connection; optionally without persistence or
// refusing the host.
struct FcLog {
    int connects = 0;
    int disconnects = 0;
    int alive = 0;
};
FcLog g_fcLog;

// The complete effect: it offers IPersistStream, without which the chain refuses to keep an
// effect. Its state is empty, so loading and saving just succeed.
class FcEffect : public ComObject<FcEffect, IMfxEventFilter, IPersistStream> {
public:
    FcEffect() { ++g_fcLog.alive; }
    ~FcEffect() override { --g_fcLog.alive; }
    HRESULT Connect(IUnknown* context) override {
        ++g_fcLog.connects;
        // Takes over the reference handed in without adding one; Disconnect, or at the latest the
        // destructor of the member, gives it back.
        context_.Attach(context);
        return S_OK;
    }
    HRESULT Disconnect() override {
        ++g_fcLog.disconnects;
        context_.Reset();
        return S_OK;
    }
    HRESULT OnStart(std::int32_t, IMfxEventQueue*) override { return S_OK; }
    HRESULT OnLoop(std::int32_t, std::int32_t, IMfxEventQueue*) override { return S_OK; }
    HRESULT OnStop(std::int32_t, IMfxEventQueue*) override { return S_OK; }
    HRESULT OnEvents(std::int32_t, std::int32_t, IMfxEventQueue*, IMfxEventQueue*) override {
        return S_OK;
    }
    HRESULT OnInput(IMfxDataQueue*, IMfxDataQueue*) override { return S_OK; }
    HRESULT GetClassID(CLSID* id) override {
        *id = clsid;
        return S_OK;
    }
    HRESULT IsDirty() override { return S_FALSE; }
    HRESULT Load(IStream*) override { return S_OK; }
    HRESULT Save(IStream*, BOOL) override { return S_OK; }
    HRESULT GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }

    // Static because the class is created by factories that pass no identifier. Objects made for
    // kFcUnlisted therefore report kFcEffect too.
    static inline CLSID clsid{};
    ComPtr<IUnknown> context_;
};

// The same effect without IPersistStream, for the path on which the chain has connected an effect
// and must then undo it.
class FcBareEffect : public ComObject<FcBareEffect, IMfxEventFilter> {
public:
    FcBareEffect() { ++g_fcLog.alive; }
    ~FcBareEffect() override { --g_fcLog.alive; }
    HRESULT Connect(IUnknown* context) override {
        ++g_fcLog.connects;
        context_.Attach(context);
        return S_OK;
    }
    HRESULT Disconnect() override {
        ++g_fcLog.disconnects;
        context_.Reset();
        return S_OK;
    }
    HRESULT OnStart(std::int32_t, IMfxEventQueue*) override { return S_OK; }
    HRESULT OnLoop(std::int32_t, std::int32_t, IMfxEventQueue*) override { return S_OK; }
    HRESULT OnStop(std::int32_t, IMfxEventQueue*) override { return S_OK; }
    HRESULT OnEvents(std::int32_t, std::int32_t, IMfxEventQueue*, IMfxEventQueue*) override {
        return S_OK;
    }
    HRESULT OnInput(IMfxDataQueue*, IMfxDataQueue*) override { return S_OK; }
    ComPtr<IUnknown> context_;
};

constexpr CLSID kFcEffect = guidOf("5D000001-AAAA-4BBB-8CCC-00000000E001");
constexpr CLSID kFcBare = guidOf("5D000001-AAAA-4BBB-8CCC-00000000E002");
// Gets a factory but no entry among the installed effects, so it could be created yet must be
// refused.
constexpr CLSID kFcUnlisted = guidOf("5D000001-AAAA-4BBB-8CCC-00000000E003");

class MidiFxChainTest : public vexil_test::SeqFixture {
protected:
    // The log is cleared before any effect can be made, and the insert comes last, on the sequence
    // just created. Checks are EXPECT since gtest's ASSERT cannot be used in a constructor.
    MidiFxChainTest() {
        CreateSeq();
        g_fcLog = {};
        FcEffect::clsid = kFcEffect;
        EXPECT_EQ(platform::com::RegisterClassFactory(kFcEffect, Factory<FcEffect>().Get()), S_OK);
        EXPECT_EQ(platform::com::RegisterClassFactory(kFcBare, Factory<FcBareEffect>().Get()), S_OK);
        EXPECT_EQ(platform::com::RegisterClassFactory(kFcUnlisted, Factory<FcEffect>().Get()), S_OK);
        FcInstall(kFcEffect, u"Chain Test Effect");
        FcInstall(kFcBare, u"Bare Effect");
        insert = CMidiFxInsert::Create(seq);
    }
    // The insert goes first, as releasing it destroys the chain and its effects; only then can the
    // alive count be checked and the factories revoked.
    ~MidiFxChainTest() override {
        if (insert)
            insert->Release();
        EXPECT_EQ(g_fcLog.alive, 0);
        platform::com::RevokeClassFactory(kFcEffect);
        platform::com::RevokeClassFactory(kFcBare);
        platform::com::RevokeClassFactory(kFcUnlisted);
        FcUninstall(kFcEffect);
        FcUninstall(kFcBare);
    }
    // The returned pointer is a temporary in the constructor and dies with each statement, so the
    // registration has to keep a reference of its own.
    template <class T>
    static ComPtr<platform::com::ClassFactory> Factory() {
        return platform::com::MakeComObject<platform::com::ClassFactory>(
            &platform::com::CreateComObject<T>);
    }
    CMidiFxChain& Chain() { return *insert->GetChain(); }
    HRESULT Insert(std::int32_t index, const CLSID& clsid = kFcEffect, std::uint32_t flags = 0) {
        PlugInRef info{};
        info.clsid = clsid;
        return Chain().InsertPlugIn(index, &info, flags);
    }
    // Returns a borrowed pointer, good for comparing identity while the chain holds the effect.
    IUnknown* At(std::int32_t index) {
        ComPtr<IUnknown> u;
        Chain().GetPlugInFilter(index, u.GetAddressOf());
        return u.Get();  // the chain still holds it
    }

    CMidiFxInsert* insert = nullptr;
};

TEST_F(MidiFxChainTest, InsertsAtTheCountAndRefusesBeyond) {
    // Valid indices run from 0 to the current count, where the count itself appends: an empty
    // chain takes only 0, and a chain of two refuses 3.
    EXPECT_EQ(Insert(1), E_FAIL);
    EXPECT_EQ(Insert(-1), E_FAIL);
    EXPECT_EQ(Chain().GetCount(), 0);
    EXPECT_EQ(Insert(0), S_OK);
    EXPECT_EQ(Insert(1), S_OK);
    EXPECT_EQ(Insert(3), E_FAIL);
    EXPECT_EQ(Chain().GetCount(), 2);
    // Five calls, two connections: a refused index is turned away before an effect is connected.
    EXPECT_EQ(g_fcLog.connects, 2);
    // Each effect was handed the chain's own context, made once.
    ASSERT_NE(Chain().GetContext(), nullptr);
    ComPtr<IMfxEventFilter> first;
    ASSERT_TRUE(Chain().GetEffect(0, first.GetAddressOf()));
    auto* effect = static_cast<FcEffect*>(first.Get());
    EXPECT_EQ(effect->context_.Get(), Chain().GetContext()->GetHostServices());
    // ReleaseAndGetAddressOf drops the effect at index 0 first, so the pointer checked next is
    // null unless the failing call set it.
    EXPECT_FALSE(Chain().GetEffect(2, first.ReleaseAndGetAddressOf()));
    EXPECT_EQ(first.Get(), nullptr);
}

TEST_F(MidiFxChainTest, OnlyInstalledEffectsThatPersistAreInserted) {
    // Registered as a class, but not installed as a MIDI effect.
    EXPECT_EQ(Insert(0, kFcUnlisted), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(g_fcLog.connects, 0);
    // The adapter is asked for with flag bit 1; none is installed here.
    EXPECT_EQ(Insert(0, kFcUnlisted, kFxInsertViaAdapter), REGDB_E_CLASSNOTREG);
    // Without persistence the effect is disconnected and released.
    EXPECT_EQ(Insert(0, kFcBare), E_NOINTERFACE);
    // The counts show the order: the effect is connected before the refusal for missing
    // persistence, so the chain must disconnect it again to free the context.
    EXPECT_EQ(g_fcLog.connects, 1);
    EXPECT_EQ(g_fcLog.disconnects, 1);
    EXPECT_EQ(g_fcLog.alive, 0);
    EXPECT_EQ(Chain().GetCount(), 0);
}

// A drum map created as an effect: it keeps the context it is handed even
// when it then refuses to attach, so the chain must not release it again.
HRESULT FcCreateDrumMap(IUnknown* outer, REFIID riid, void** ppv) {
    if (outer)
        return CLASS_E_NOAGGREGATION;
    CDrumMap* map = CDrumMap::Create();
    if (!map)
        return E_OUTOFMEMORY;
    // The query adds the caller's reference and Release drops the creating one. If the interface
    // is not supported, that Release destroys the map and the caller gets the error.
    const HRESULT hr = map->QueryInterface(riid, ppv);
    map->Release();
    return hr;
}

TEST_F(MidiFxChainTest, AnEffectThatRefusesTheContextLeavesTheChainItsOwnReference) {
    constexpr CLSID kDrumMapEffect = guidOf("5D000001-AAAA-4BBB-8CCC-00000000E004");
    ASSERT_EQ(platform::com::RegisterClassFactory(
                  kDrumMapEffect, platform::com::MakeComObject<platform::com::ClassFactory>(
                                      &FcCreateDrumMap)
                                      .Get()),
              S_OK);
    FcInstall(kDrumMapEffect, u"Drum Map");
    // Without a project the context cannot list output ports, so the map's
    // attach fails after it took over the handed reference.
    CMidiFxInsert* detached = CMidiFxInsert::Create(nullptr);
    ASSERT_NE(detached, nullptr);
    PlugInRef info{};
    info.clsid = kDrumMapEffect;
    EXPECT_TRUE(FAILED(detached->GetChain()->InsertPlugIn(0, &info, 0)));
    EXPECT_EQ(detached->GetChain()->GetCount(), 0);
    // Only the chain's own reference is left on its context.
    CMidiFxContext* context = detached->GetChain()->GetContext();
    ASSERT_NE(context, nullptr);
    // AddRef and Release report the count, so 2 and then 1 show a single holder before the probe.
    // A leaked reference would read 3 here.
    EXPECT_EQ(context->GetHostServices()->AddRef(), 2u);
    EXPECT_EQ(context->GetHostServices()->Release(), 1u);
    // The chain still works with it, and lets it go once when destroyed.
    EXPECT_EQ(detached->GetChain()->InsertPlugIn(0, &info, 0), E_FAIL);
    EXPECT_EQ(detached->Release(), 0u);
    platform::com::RevokeClassFactory(kDrumMapEffect);
    FcUninstall(kDrumMapEffect);
}

TEST_F(MidiFxChainTest, MovesWithinTheChainAndRemoves) {
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(Insert(i), S_OK);
    std::vector<IUnknown*> before;
    for (int i = 0; i < 4; ++i)
        before.push_back(At(i));
    // With the effects called A B C D, this gives C A B D.
    ASSERT_TRUE(Chain().MovePlugIn(2, &Chain(), 0));
    EXPECT_EQ(At(0), before[2]);
    EXPECT_EQ(At(1), before[0]);
    EXPECT_EQ(At(2), before[1]);
    EXPECT_EQ(At(3), before[3]);
    // Forward: the slot the effect is put before counts the chain as it was.
    ASSERT_TRUE(Chain().MovePlugIn(0, &Chain(), 4));
    // C A B D becomes A B D C. Slot 4 is the end of the chain before the effect is taken out, so
    // it lands at index 3.
    EXPECT_EQ(At(3), before[2]);
    // The source must name an existing effect, 0 to 3, while the target may also be the count, 4.
    // Both refusals keep all four effects in the chain.
    EXPECT_FALSE(Chain().MovePlugIn(4, &Chain(), 0));
    EXPECT_FALSE(Chain().MovePlugIn(0, &Chain(), 5));
    EXPECT_EQ(Chain().GetCount(), 4);
    EXPECT_EQ(g_fcLog.disconnects, 0);

    // Zero is also the answer for an index with no effect, so it says nothing about whether one is
    // there.
    for (int i : {-1, 0, 3, 4, 100})
        EXPECT_EQ(Chain().IsPlugInBypassed(i), 0) << i;

    EXPECT_FALSE(Chain().RemovePlugIn(4));
    EXPECT_TRUE(Chain().RemovePlugIn(1));
    EXPECT_EQ(g_fcLog.disconnects, 1);
    EXPECT_EQ(Chain().RemoveAllPlugIns(), S_OK);
    EXPECT_EQ(Chain().GetCount(), 0);
    EXPECT_EQ(g_fcLog.disconnects, 4);
    EXPECT_EQ(g_fcLog.alive, 0);
}

TEST_F(MidiFxChainTest, MovesToAnotherChainKeepingItsConnection) {
    ASSERT_EQ(Insert(0), S_OK);
    ASSERT_EQ(Insert(1), S_OK);
    CMidiFxInsert* other = CMidiFxInsert::Create(seq);
    IUnknown* moved = At(1);
    // The other chain is empty, so 0 is its one valid slot. A refused move must leave the effect
    // where it was, or it would be lost to both chains.
    EXPECT_FALSE(Chain().MovePlugIn(1, other->GetChain(), 1));  // beyond the target
    EXPECT_EQ(At(1), moved);
    ASSERT_TRUE(Chain().MovePlugIn(1, other->GetChain(), 0));
    EXPECT_EQ(Chain().GetCount(), 1);
    ASSERT_EQ(other->GetChain()->GetCount(), 1);
    EXPECT_EQ(g_fcLog.disconnects, 0);
    // The target chain never made a context: the effect keeps the source's.
    EXPECT_EQ(other->GetChain()->GetContext(), nullptr);
    // Releasing the holder removes (disconnects) what it holds.
    EXPECT_EQ(other->Release(), 0u);
    EXPECT_EQ(g_fcLog.disconnects, 1);
    // An object that is not an effect is refused.
    ComPtr<IStream> notAnEffect;
    ASSERT_EQ(platform::com::CreateMemoryStream(notAnEffect.GetAddressOf()), S_OK);
    EXPECT_FALSE(Chain().InsertExistingPlugIn(0, notAnEffect.Get()));
}

TEST_F(MidiFxChainTest, DescribesEffectsByTheirRegisteredName) {
    const std::u16string longName(140, u'n');
    FcSetString(HKEY_CLASSES_ROOT, u"CLSID\\" + platform::com::formatGuidW(kFcEffect), nullptr,
                u"\u00c9" + longName);
    ASSERT_EQ(Insert(0), S_OK);
    PlugInRef info{};
    // Filled with x so the zero at index 127 has to come from the call. The registered name is 141
    // characters long and is cut to 127 plus the terminator.
    std::memset(info.name, 'x', sizeof info.name);
    ASSERT_TRUE(Chain().GetPlugInInfo(0, &info));
    EXPECT_EQ(info.clsid, kFcEffect);
    EXPECT_EQ(static_cast<unsigned char>(info.name[0]), 0xC9u);  // ANSI, one byte
    EXPECT_EQ(std::strlen(info.name), 127u);
    EXPECT_EQ(info.name[127], '\0');
    EXPECT_EQ(info.words[0], 1);
    EXPECT_EQ(info.words[1], 1);
    EXPECT_EQ(info.adapterCreated, 0);
    EXPECT_FALSE(Chain().GetPlugInInfo(1, &info));

    // The project's file form reads the same.
    FxChainRecord record;
    ASSERT_EQ(Chain().GetRecord(0, &record), S_OK);
    EXPECT_EQ(record.clsid, kFcEffect);
    EXPECT_EQ(record.name[0], u'\u00c9');
    // The record's name is UTF-16 and shorter: 63 characters and a terminator.
    EXPECT_EQ(record.name[63], u'\0');
    EXPECT_EQ(Chain().GetPlugInCount(), 1);
    EXPECT_EQ(Chain().LoadPlugIn(record, 1, 2), S_OK);
    EXPECT_EQ(Chain().GetCount(), 2);
}

TEST_F(MidiFxChainTest, TheInsertAnswersOnlyIUnknownAndCountsThroughItsProjectFace) {
    void* p = nullptr;
    EXPECT_EQ(insert->QueryInterface(uuidof<IPersistStream>(), &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    // This query adds a reference to the insert. It is dropped at the end through the project
    // face, which shares the insert's count; otherwise the fixture's Release would leave the
    // insert and its effect alive.
    ASSERT_EQ(insert->QueryInterface(uuidof<IUnknown>(), &p), S_OK);
    EXPECT_EQ(p, static_cast<IUnknown*>(insert));
    IMidiFxInsert* face = insert->GetProjectFace();
    ASSERT_EQ(Insert(0), S_OK);
    EXPECT_EQ(face->GetEffectCount(), 1);
    EXPECT_EQ(face->GetFxChain(), static_cast<IFxChain*>(&Chain()));
    face->Release();  // the reference the query added
}

// --- host-service faces ----------------------------------------------------------------------

class FcSink : public ComObject<FcSink, IMPNotifySink> {
public:
    HRESULT OnNotify(const MpNotification* n) override {
        // Keeps the raw bytes so a test can check the exact layout, unused fields included. The
        // copy is sized by the struct and the array is 72 bytes, so the two have to stay the same
        // size.
        std::memcpy(bytes.data(), n, sizeof *n);
        ++calls;
        return S_OK;
    }
    std::array<std::uint8_t, 72> bytes{};
    int calls = 0;
};

// Has no IMPNotifySink. Advise accepts it all the same, and a broadcast has to pass over it.
class FcPlainSink : public ComObject<FcPlainSink, IPersist> {
public:
    HRESULT GetClassID(CLSID*) override { return E_NOTIMPL; }
};

class MpHostServicesTest : public vexil_test::SeqFixture {
protected:
    MpHostServicesTest() {
        CreateSeq();
        context.Attach(CMidiFxContext::Create(seq));
    }
    ComPtr<CMidiFxContext> context;
};

TEST_F(MpHostServicesTest, AdviseHandsOutCookiesAndNotifiesInCookieOrder) {
    ComPtr<IConnectionPointContainer> container;
    ASSERT_EQ(context->QueryInterface(uuidof<IConnectionPointContainer>(),
                                      ppvArg(container.GetAddressOf())),
              S_OK);
    ComPtr<IConnectionPoint> point;
    EXPECT_EQ(container->FindConnectionPoint(uuidof<IConnectionPoint>(), point.GetAddressOf()),
              CONNECT_E_NOCONNECTION);
    EXPECT_EQ(point.Get(), nullptr);
    EXPECT_EQ(container->FindConnectionPoint(uuidof<IMPNotifySink>(), nullptr), E_POINTER);
    ASSERT_EQ(container->FindConnectionPoint(uuidof<IMPNotifySink>(), point.GetAddressOf()), S_OK);
    IID iid{};
    EXPECT_EQ(point->GetConnectionInterface(&iid), S_OK);
    EXPECT_EQ(iid, uuidof<IMPNotifySink>());
    IUnknown* none = nullptr;
    EXPECT_EQ(container->EnumConnectionPoints(&none), E_NOTIMPL);
    EXPECT_EQ(point->EnumConnections(nullptr), E_POINTER);

    auto a = platform::com::MakeComObject<FcSink>();
    auto plain = platform::com::MakeComObject<FcPlainSink>();
    std::uint32_t cookie = 99;
    EXPECT_EQ(point->Advise(nullptr, &cookie), E_POINTER);
    ASSERT_EQ(point->Advise(static_cast<IMPNotifySink*>(a.Get()), &cookie), S_OK);
    // The first cookie is 0, so a caller cannot use zero to mean not connected.
    EXPECT_EQ(cookie, 0u);
    ASSERT_EQ(point->Advise(static_cast<IPersist*>(plain.Get()), &cookie), S_OK);
    EXPECT_EQ(cookie, 1u);

    const GUID event = guidOf("01020304-0506-0708-090A-0B0C0D0E0F10");
    MpNotification note{};
    note.event = event;
    note.value1 = 0x11223344;
    note.value2 = 0x55667788;
    std::memset(note.unused1, 0xEE, sizeof note.unused1);  // never passed on
    // Setting this property is a broadcast to the advised sinks; a size of 71 is refused below,
    // and reading the property is not supported.
    ASSERT_EQ(context->SetProperty(MPPROP_Notification, 0, 0, 72, &note), S_OK);
    EXPECT_EQ(a->calls, 1);  // the sink without the interface was skipped
    // This checks the layout: the event in bytes 0 to 15, the first value at 36 and the second at
    // 40, lowest byte first, so 0x11223344 appears as 44 33 22 11. All other bytes must be zero,
    // although the sender filled unused1 with 0xEE.
    std::array<std::uint8_t, 72> expected{};
    const auto eventBytes = platform::com::guidToBytes(event);
    std::memcpy(expected.data(), &event, 16);
    expected[36] = 0x44, expected[37] = 0x33, expected[38] = 0x22, expected[39] = 0x11;
    expected[40] = 0x88, expected[41] = 0x77, expected[42] = 0x66, expected[43] = 0x55;
    EXPECT_EQ(a->bytes, expected);
    (void)eventBytes;
    EXPECT_EQ(context->SetProperty(MPPROP_Notification, 0, 0, 71, &note), E_INVALIDARG);
    EXPECT_EQ(context->GetProperty(MPPROP_Notification, 0, 0, 0, 72, &note), E_NOTIMPL);

    EXPECT_EQ(point->Unadvise(0), S_OK);
    EXPECT_EQ(point->Unadvise(0), CONNECT_E_NOCONNECTION);
    std::uint32_t next = 0;
    ASSERT_EQ(point->Advise(static_cast<IMPNotifySink*>(a.Get()), &next), S_OK);
    EXPECT_EQ(next, 2u);  // never reused
    EXPECT_EQ(context->NotifyClients(event, 1, 2), S_OK);
    EXPECT_EQ(a->calls, 2);
}

TEST_F(MpHostServicesTest, TimeFaceConvertsBetweenTicksReferenceTimeAndSamples) {
    ComPtr<IMPTimeInfo> time;
    ASSERT_EQ(context->QueryInterface(uuidof<IMPTimeInfo>(), ppvArg(time.GetAddressOf())), S_OK);
    std::int32_t value = 0;
    struct Resolution {
        std::uint32_t format;
        HRESULT result;
    };
    // Format 2 answers with the ticks in a quarter, 960, and format 4 with the sample rate used
    // further down; 1 and 3 have no resolution to give.
    for (const Resolution& r : {Resolution{1, MP_E_TIME_FORMAT}, Resolution{2, S_OK},
                                Resolution{3, MP_E_TIME_FORMAT}, Resolution{4, S_OK}})
        EXPECT_EQ(time->GetTimeResolution(r.format, &value), r.result) << r.format;
    ASSERT_EQ(time->GetTimeResolution(2, &value), S_OK);
    EXPECT_EQ(value, 960);
    EXPECT_EQ(time->GetTimeResolution(2, nullptr), E_POINTER);

    std::int64_t out = 0;
    // One quarter at the project's tempo, in milliseconds by the tempo face.
    const std::int64_t quarterMs = context->TickToMilliseconds(960);
    ASSERT_GT(quarterMs, 0);
    EXPECT_EQ(time->ConvertTime({960, kMpTimeTicks, 0}, &out, kMpTimeRefTime, 0), S_OK);
    // Reference time counts units of 100 nanoseconds, 10,000 to a millisecond: a quarter of 500 ms
    // would be 5,000,000.
    EXPECT_EQ(out, quarterMs * 10'000);
    EXPECT_EQ(time->ConvertTime({quarterMs * 10'000, kMpTimeRefTime, 0}, &out, kMpTimeTicks, 0),
              S_OK);
    EXPECT_EQ(out, 960);
    std::int32_t rate = 0;
    ASSERT_EQ(time->GetTimeResolution(4, &rate), S_OK);
    // Multiplying before dividing keeps the precision: 44,100 samples a second and 500 ms would
    // give 22,050.
    const std::int64_t quarterSamples = rate * quarterMs / 1000;
    EXPECT_EQ(time->ConvertTime({960, kMpTimeTicks, 0}, &out, kMpTimeSamples, 0), S_OK);
    EXPECT_EQ(out, quarterSamples);
    EXPECT_EQ(time->ConvertTime({quarterSamples, kMpTimeSamples, 0}, &out, kMpTimeTicks, 0), S_OK);
    EXPECT_EQ(out, 960);
    // Across a tempo change the conversion follows the tempo map.
    CTempoEntry faster;
    // The entry starts at the second quarter, so the first keeps its old length and only the
    // second gets shorter; a conversion using one fixed tempo would miss the total.
    faster.tick = 960;
    faster.tempo = 24000;
    ASSERT_TRUE(seq->GetTempoMap()->InsertEntry(nullptr, faster, nullptr));
    const std::int64_t twoQuartersMs = context->TickToMilliseconds(1920);
    ASSERT_LT(twoQuartersMs, 2 * quarterMs);
    EXPECT_EQ(time->ConvertTime({1920, kMpTimeTicks, 0}, &out, kMpTimeRefTime, 0), S_OK);
    EXPECT_EQ(out, twoQuartersMs * 10'000);
    // The variable out is both input and result. Its value is copied into the argument's struct
    // before the call, so the call may overwrite it.
    EXPECT_EQ(time->ConvertTime({out, kMpTimeRefTime, 0}, &out, kMpTimeTicks, 0), S_OK);
    EXPECT_EQ(out, 1920);
    EXPECT_EQ(time->ConvertTime({0, 3, 0}, &out, kMpTimeTicks, 0), MP_E_TIME_FORMAT);
    EXPECT_EQ(time->ConvertTime({0, kMpTimeTicks, 0}, &out, 8, 0), MP_E_TIME_FORMAT);
    // Both the pointer and format 8 are wrong, and the answer shows that the pointer is checked
    // first.
    EXPECT_EQ(time->ConvertTime({0, kMpTimeTicks, 0}, nullptr, 8, 0), E_POINTER);

    std::int32_t m = 0, b = 0, t = 0;
    // Measure 2, beat 2 in 4/4: 3840 + 960 ticks, plus 10.
    EXPECT_EQ(time->TimeToMeasureBeat({4810, kMpTimeTicks, 0}, &m, &b, &t), S_OK);
    // Measures and beats count from one, while the ticks within a beat count from zero.
    EXPECT_EQ(m, 2);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(t, 10);
    // An unknown format gives MP_E_TIME_FORMAT from ConvertTime and MeasureBeatToTime, but
    // E_INVALIDARG here.
    EXPECT_EQ(time->TimeToMeasureBeat({4810, 3, 0}, &m, &b, &t), E_INVALIDARG);
    EXPECT_EQ(time->MeasureBeatToTime(2, 2, 10, &out, kMpTimeTicks), S_OK);
    EXPECT_EQ(out, 4810);
    EXPECT_EQ(time->MeasureBeatToTime(2, 2, 10, &out, 0), MP_E_TIME_FORMAT);
}

TEST_F(MpHostServicesTest, ClientInfoNamesTheHostAndTheProject) {
    WCHAR* name = nullptr;
    std::uint32_t version = 0;
    EXPECT_EQ(context->GetHostInfo(&name, nullptr), E_POINTER);
    seq->SetFileVersion(CString(u"8.4.1.2"));
    ASSERT_EQ(context->GetHostInfo(&name, &version), S_OK);
    EXPECT_EQ(std::u16string(name), u"Quorvane VEXIL");
    // Each part of the version fills one byte, highest first: 8, 4, 1, 2 become 0x08040102.
    EXPECT_EQ(version, 0x08040102u);
    CoTaskMemFree(name);

    WCHAR* title = nullptr;
    WCHAR* text = nullptr;
    // 300 characters come back as 259, so a long title is cut rather than refused; an empty one,
    // further down, fails the call.
    seq->SetText(0, CString(std::u16string(300, u't')));
    ASSERT_EQ(context->GetProjectInfo(&title, &text), S_OK);
    EXPECT_EQ(std::u16string(title).size(), 259u);
    EXPECT_EQ(std::u16string(text), u"");
    CoTaskMemFree(title);
    CoTaskMemFree(text);
    seq->SetText(0, CString(u""));
    EXPECT_EQ(context->GetProjectInfo(&title, &text), E_FAIL);

    std::uint32_t flags = 0;
    EXPECT_EQ(context->GetProperty(MPPROP_TransportFlags, 0, 0, 0, 3, &flags), E_INVALIDARG);
    EXPECT_EQ(context->GetProperty(MPPROP_TransportFlags, 0, 0, 0, 4, nullptr), E_POINTER);
    // The caller puts the wanted time format into the struct it passes, and 7 is not one the
    // context accepts.
    MpTime now{0, 7, 0};
    EXPECT_EQ(context->GetProperty(MPPROP_NowTime, 0, 0, 0, 16, &now), E_INVALIDARG);
    EXPECT_EQ(context->GetProperty(guidOf("9DD48DD9-9F3F-4E80-BCB5-4482A5B5240A"), 0, 0, 0, 4,
                                   &flags),
              E_NOTIMPL);
    // No application transport is registered: setting reports that.
    flags = kMpPlaying;
    EXPECT_EQ(context->SetProperty(MPPROP_TransportFlags, 0, 0, 4, &flags), E_UNEXPECTED);

    // Junk on purpose: EnumPorts has to overwrite both fields, or the loop below would free names
    // through an invalid pointer.
    MpPortList list{5, reinterpret_cast<MpPort*>(1)};
    EXPECT_EQ(context->EnumPorts(1, nullptr), E_POINTER);
    ASSERT_EQ(context->EnumPorts(1, &list), S_OK);
    // Each name is its own task allocation and so is the array. The names go first because their
    // pointers are stored in the array.
    for (std::uint32_t i = 0; i < list.count; ++i)
        CoTaskMemFree(list.ports[i].name);
    CoTaskMemFree(list.ports);

    MpOutputEvent event{};
    event.kind = kMpNote;
    event.port = 0;
    EXPECT_EQ(context->SendEvent(&event), E_INVALIDARG);
    event.port = 1000;
    EXPECT_EQ(context->SendEvent(&event), E_INVALIDARG);
    EXPECT_EQ(context->SendEvent(nullptr), E_POINTER);
}

// --- events sent at once ---------------------------------------------------------------------

// Long messages pass to the port as well.
class SeLongPassingCore final : public vexil_test::PortPassingSeqCore {
public:
    std::int32_t OutLongMsgSync(HMIDIOUT h, const std::uint8_t* data,
                                std::int32_t length) override {
        // Copied because the header wants writable char data. The copy and the header are locals,
        // so preparing, sending and unpreparing all happen before returning.
        std::vector<char> bytes(data, data + length);
        MIDIHDR header{};
        header.lpData = bytes.data();
        header.dwBufferLength = static_cast<std::uint32_t>(length);
        if (midiOutPrepareHeader(h, &header, sizeof header) != MMSYSERR_NOERROR)
            return 0;
        const MMRESULT sent = midiOutLongMsg(h, &header, sizeof header);
        midiOutUnprepareHeader(h, &header, sizeof header);
        return sent == MMSYSERR_NOERROR ? 1 : 0;
    }
};

class MpSendEventTest : public vexil_test::SeqFixture {
protected:
    // Order matters: the loopback port is added before the devices are listed, and the option is
    // written before the outputs are set up. Closing all outputs and opening one by name leaves it
    // as port 1, whatever other ports the machine has.
    MpSendEventTest() {
        SetMidiDeviceCore(&core);
        platform::midi::LoopbackOptions options;
        options.name = u"Send Event Port";
        pair = platform::midi::AddLoopbackPair(options);
        CreateMidiOutDevices(0);
        WritePrivateProfileStringW(u"Options", u"SendLocalOff", u"0", u"ZRBSEQ.INI");
        EXPECT_TRUE(InitMidiOutputs());
        CloseAllMidiOutputs();
        EXPECT_EQ(OpenMidiOutputByName(u"Send Event Port"), 1);
        // Anything sent while the outputs were set up is thrown away, so the first Sent call shows
        // only the test's own messages.
        platform::midi::ClearLoopbackLog(pair);
        CreateSeq();
        context.Attach(CMidiFxContext::Create(seq));
    }
    // Taken down in reverse: the context first, then the outputs, their devices and the loopback
    // pair. The core is a member of this fixture, so it is unset here before the member is
    // destroyed.
    ~MpSendEventTest() override {
        context = nullptr;
        FinishMidiOutputs();
        DeleteMidiOutDevices();
        platform::midi::RemoveAddedLoopbackPairs();
        SetMidiDeviceCore(nullptr);
    }
    // Returns what the port received since the last call and clears the log, so each case sees
    // only its own messages.
    std::vector<std::vector<std::uint8_t>> Sent() {
        std::vector<std::vector<std::uint8_t>> out;
        for (const auto& r : platform::midi::LoopbackLog(pair))
            out.push_back(r.bytes);
        platform::midi::ClearLoopbackLog(pair);
        return out;
    }

    SeLongPassingCore core;
    std::size_t pair = 0;
    ComPtr<CMidiFxContext> context;
};

TEST_F(MpSendEventTest, EveryKindReachesThePortAsItsBytes) {
    using Bytes = std::vector<std::vector<std::uint8_t>>;
    struct Case {
        const char* name;
        std::uint32_t kind;
        std::uint8_t d[4];
        std::uint16_t wheel;
        HRESULT result;
        Bytes sent;
    };
    // Messages go out on channel 3, so each status byte ends in 3. The bank goes first, as
    // controllers 0 and 32, because a receiver applies it at the next program change. The wheel
    // value is split into 7-bit halves, low first: 0x2001 gives 0x01 and 0x40. A registered
    // parameter is selected with controllers 101 and 100 before 6 and 38 carry its value. A note
    // off is sent as a note on with velocity 0, so the given 99 is dropped.
    const std::vector<Case> cases = {
        {"controller", kMpController, {7, 100, 0, 0}, 0, S_OK, {{0xB3, 7, 100}}},
        {"key aftertouch", kMpKeyAftertouch, {60, 33, 0, 0}, 0, S_OK, {{0xA3, 60, 33}}},
        {"channel aftertouch", kMpChannelAftertouch, {90, 0, 0, 0}, 0, S_OK, {{0xD3, 90}}},
        {"patch", kMpPatch, {12, 0, 0, 0}, 0, S_OK, {{0xC3, 12}}},
        {"patch with bank", kMpPatchBank, {0, 5, 12, 0}, 0, S_OK,
         {{0xB3, 0, 0}, {0xB3, 32, 5}, {0xC3, 12}}},
        {"wheel", kMpWheel, {0, 0, 0, 0}, 0x2001, S_OK, {{0xE3, 0x01, 0x40}}},
        {"note", kMpNote, {64, 99, 0, 0}, 0, S_OK, {{0x93, 64, 99}}},
        {"registered parameter", kMpRpn, {0, 2, 0, 64}, 0, S_OK,
         {{0xB3, 101, 0}, {0xB3, 100, 2}, {0xB3, 6, 0}, {0xB3, 38, 64}}},
        {"note off", kMpNoteOff, {64, 99, 0, 0}, 0, S_OK, {{0x93, 64, 0}}},
        {"unknown kind", 0x1, {0, 0, 0, 0}, 0, MP_E_EVENT_KIND, {}},
        {"two kinds at once", kMpController | kMpPatch, {0, 0, 0, 0}, 0, MP_E_EVENT_KIND, {}},
    };
    for (const Case& c : cases) {
        MpOutputEvent event{};
        event.kind = c.kind;
        event.port = 1;
        event.channel = 3;
        std::memcpy(event.data, c.d, 4);
        if (c.kind == kMpWheel)
            event.wheel = c.wheel;
        EXPECT_EQ(context->SendEvent(&event), c.result) << c.name;
        EXPECT_EQ(Sent(), c.sent) << c.name;
    }

    MpOutputEvent bad{};
    bad.kind = kMpController;
    bad.port = 1;
    // Channels are counted from 0, so 16 is the first one out of range.
    bad.channel = 16;
    EXPECT_EQ(context->SendEvent(&bad), E_INVALIDARG);
    bad.channel = 0;
    bad.port = 2;  // one port is open
    EXPECT_EQ(context->SendEvent(&bad), E_INVALIDARG);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(MpSendEventTest, SystemExclusiveIsLedByItsStatusByte) {
    const std::uint8_t data[] = {0x7E, 0x7F, 0x09, 0x01, 0xF7};
    MpOutputEvent event{};
    // The data holds no lead byte; the kind supplies it. Five bytes therefore go out as six,
    // starting with 0xF0.
    event.kind = kMpSysxF0;
    event.port = 1;
    event.channel = 99;  // not looked at for system exclusive
    event.length = sizeof data;
    event.sysx = data;
    ASSERT_EQ(context->SendEvent(&event), S_OK);
    event.kind = kMpSysxF7;
    // Only the first two of the five bytes are sent, after a leading 0xF7; no closing byte is
    // added.
    event.length = 2;
    ASSERT_EQ(context->SendEvent(&event), S_OK);
    EXPECT_EQ(Sent(), (std::vector<std::vector<std::uint8_t>>{
                          {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}, {0xF7, 0x7E, 0x7F}}));
    // Missing data or a length that cannot grow by the lead byte: refused
    // before anything is copied.
    event.sysx = nullptr;
    EXPECT_EQ(context->SendEvent(&event), E_INVALIDARG);
    event.sysx = data;
    // Adding the lead byte to this length would wrap round to 0 in 32 bits.
    event.length = 0xFFFFFFFFu;
    EXPECT_EQ(context->SendEvent(&event), E_INVALIDARG);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(MpSendEventTest, EnumPortsListsTheOpenOutputsWithTheirNames) {
    MpPortList list{};
    ASSERT_EQ(context->EnumPorts(1, &list), S_OK);
    ASSERT_GE(list.count, 1u);
    bool found = false;
    for (std::uint32_t i = 0; i < list.count; ++i) {
        ASSERT_NE(list.ports[i].name, nullptr);
        if (std::u16string(list.ports[i].name) == u"Send Event Port") {
            found = true;
            // This number is the one SendEvent takes as its port, counted from 1.
            EXPECT_EQ(list.ports[i].number, 1u);
        }
        CoTaskMemFree(list.ports[i].name);
    }
    CoTaskMemFree(list.ports);
    EXPECT_TRUE(found);
    // A name that cannot be copied frees what was made.
    platform::com::TaskMemFailureGuard fail(1);
    // The list still holds the pointers just freed, so it is cleared before the failing call.
    list = {};
    EXPECT_EQ(context->EnumPorts(1, &list), E_OUTOFMEMORY);
    // The guard lets one allocation through and refuses the next. The caller then gets an empty
    // list and so has nothing to free.
    EXPECT_EQ(list.count, 0u);
    EXPECT_EQ(list.ports, nullptr);
}

// --- a real plug-in library ------------------------------------------------------------------

// The plug-in is registered in a registry of the test's own, whatever earlier tests left.
class MidiFxPlugInLibrary : public vexil_test::SeqFixture {
protected:
    vexil_test::ScopedRegistryFolder registry_;
};

TEST_F(MidiFxPlugInLibrary, ListedCreatedConnectedNotifiedSavedAndUnloaded) {
    {
        // The library is loaded here only to register itself, and the handle ends at the closing
        // brace, so the later insertion has to find it through its registration.
        platform::DynamicLibrary lib;
        ASSERT_TRUE(lib.load(VEXIL_TEST_TRANSPOSER)) << lib.error();
        auto reg = lib.function<DllRegisterServerFn>("DllRegisterServer");
        ASSERT_NE(reg, nullptr);
        ASSERT_EQ(reg(), S_OK);
    }
    // Reads the registry again from its folder, so that the listing below sees what the library
    // has just written.
    platform::registry::reloadFromConfigFolder();

    bool listed = false;
    // GetClsid is asked first, so the identifier is compared only when it has been filled in;
    // other plug-ins in the list do not disturb the search.
    for (std::int32_t i = 0; i < MidiFilterRegistry::GetCount(); ++i) {
        GUID id{};
        listed = listed || (MidiFilterRegistry::GetClsid(i, &id) && id == CLSID_TestTransposer);
    }
    ASSERT_TRUE(listed);

    CreateSeq();
    CMidiFxInsert* insert = CMidiFxInsert::Create(seq);
    CMidiFxChain& chain = *insert->GetChain();
    PlugInRef info{};
    info.clsid = CLSID_TestTransposer;
    // The test registers no factory for this class, so the chain must get the effect from the
    // library.
    ASSERT_EQ(chain.InsertPlugIn(0, &info, 0), S_OK);
    ASSERT_TRUE(chain.GetPlugInInfo(0, &info));
    EXPECT_STREQ(info.name, "Vexil Test Transposer");

    ComPtr<IMfxEventFilter> effect;
    ASSERT_TRUE(chain.GetEffect(0, effect.GetAddressOf()));
    ComPtr<ITransposerProbe> probe;
    ASSERT_EQ(effect->QueryInterface(uuidof<ITransposerProbe>(), ppvArg(probe.GetAddressOf())),
              S_OK);
    EXPECT_TRUE(probe->IsConnected());
    ASSERT_TRUE(probe->IsAdvised());

    // Processing: a note a fifth up.
    probe->SetInterval(7);
    ComPtr<CMidiEventQueue> in = CMidiEventQueue::Create(nullptr, 8);
    ComPtr<CMidiEventQueue> out = CMidiEventQueue::Create(nullptr, 8);
    MfxEvent note{};
    note.time = 10;
    note.type = kMfxNote;
    note.note.key = 60;
    note.note.velocity = 100;
    note.note.duration = 120;
    ASSERT_EQ(in->Add(&note), S_OK);
    ASSERT_EQ(effect->OnEvents(0, 959, in.Get(), out.Get()), S_OK);
    std::int32_t count = 0;
    ASSERT_EQ(out->GetCount(&count), S_OK);
    ASSERT_EQ(count, 1);
    MfxEvent got{};
    ASSERT_EQ(out->GetAt(0, &got), S_OK);
    EXPECT_EQ(got.note.key, 67);

    // Notifications reach the plug-in's sink through its own context.
    MpNotification sent{};
    sent.event = guidOf("ABCDEF01-0000-0000-0000-000000000001");
    sent.value1 = 3;
    ASSERT_EQ(chain.GetContext()->SetProperty(MPPROP_Notification, 0, 0, 72, &sent), S_OK);
    EXPECT_EQ(probe->GetNotificationCount(), 1);
    MpNotification last{};
    probe->GetLastNotification(&last);
    EXPECT_EQ(last.event, sent.event);
    EXPECT_EQ(last.value1, 3u);

    // State saving goes through the plug-in's persistence.
    ComPtr<IPersistStream> persist;
    ASSERT_EQ(effect->QueryInterface(uuidof<IPersistStream>(), ppvArg(persist.GetAddressOf())),
              S_OK);
    ComPtr<IStream> stream;
    ASSERT_EQ(platform::com::CreateMemoryStream(stream.GetAddressOf()), S_OK);
    ASSERT_EQ(persist->Save(stream.Get(), TRUE), S_OK);
    STATSTG stat{};
    // The flag 1 asks for no name, so the call leaves no string to free.
    ASSERT_EQ(stream->Stat(&stat, 1), S_OK);
    EXPECT_EQ(stat.cbSize.QuadPart, 4u);

    // These pointers into the library go before the chain is emptied: an object still alive would
    // keep the library loaded.
    probe.Reset();
    persist.Reset();
    effect.Reset();
    EXPECT_EQ(chain.RemoveAllPlugIns(), S_OK);
    EXPECT_EQ(chain.GetCount(), 0);
    EXPECT_EQ(insert->Release(), 0u);

    // The zero delay asks for unloading at once instead of after a grace period. The check that
    // follows uses RTLD_NOLOAD, which finds a library only if it is already loaded and never loads
    // it.
    CoFreeUnusedLibrariesEx(0, 0);
    // Nothing of the library is in use any more: it is gone from the process.
    EXPECT_EQ(dlopen(VEXIL_TEST_TRANSPOSER, RTLD_NOW | RTLD_NOLOAD), nullptr);

    // Loaded once more, after the check that it was gone, to remove its registration.
    platform::DynamicLibrary lib;
    ASSERT_TRUE(lib.load(VEXIL_TEST_TRANSPOSER));
    auto unreg = lib.function<DllUnregisterServerFn>("DllUnregisterServer");
    ASSERT_NE(unreg, nullptr);
    EXPECT_EQ(unreg(), S_OK);
}

}  // namespace
