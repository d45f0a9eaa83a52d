// The MIDI-effect and soft-synth lists, the manager of a chain slot, the apply commands through
// the commands' host and excluding a plug-in that failed to load.
#include "audio/plugins/managers/plugin_managers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "audio/data/aud_prompt.h"
#include "interfaces/fx_chain.h"
#include "interfaces/mfx_filters.h"
#include "interfaces/plugin_list_host.h"
#include "interfaces/rewire_host.h"
#include "interfaces/user_prompt.h"
#include "midi/host/plugin_lists.h"
#include "platform/com/class_registry.h"
#include "platform/system/registry.h"
#include "tests/support/config_folder_fixture.h"

namespace {

using platform::com::guidOf;

// The number goes into the first 32-bit field alone, so different numbers give different classes
// and different registry key names: PlsClsid(1) begins with 00000001 and keeps the fixed tail.
CLSID PlsClsid(std::uint32_t n) {
    CLSID g = guidOf("00000000-7171-4C4C-9D9D-1E1E2F2F3A3A");
    g.Data1 = n;
    return g;
}

// Creates the key if it is absent and sets its unnamed value. The assertion returns from this
// helper only, so a failure is recorded while the calling test runs on.
void PlsSetDefault(HKEY root, const std::u16string& path, const std::u16string& text) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // With empty text the key is still created but gets no unnamed value, which is how the tests
    // make a registration without a name. The size is in bytes and counts the terminator:
    // "Velocity" has 8 units, so 18 bytes are written.
    if (!text.empty())
        RegSetValueEx(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                      static_cast<DWORD>((text.size() + 1) * 2));
    RegCloseKey(key);
}

// A class's registered display name, as component registration writes it.
void PlsRegisterName(const CLSID& clsid, const std::u16string& name) {
    PlsSetDefault(HKEY_CLASSES_ROOT, u"CLSID\\" + platform::com::formatGuidW(clsid), name);
}

// A key that fails to open for whatever reason counts as absent; the handle is needed only for the
// answer and is closed at once.
bool PlsKeyExists(HKEY root, const std::u16string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyEx(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// Keeps the order of the list, so comparing the result checks the sorting as well as the contents.
std::vector<std::u16string> PlsItems(const CPlugInManager& m) {
    std::vector<std::u16string> names;
    for (std::size_t i = 0; i < m.GetCount(); ++i)
        names.push_back(m.GetAt(i)->itemName);
    return names;
}

// An object that answers a chosen set of interfaces (all with its IUnknown face).
class PlsObject final : public IUnknown {
public:
    // The reference count starts at one and belongs to the creator, who has to release it once the
    // object has been handed on.
    explicit PlsObject(std::vector<GUID> faces) : m_faces(std::move(faces)) {}
    HRESULT QueryInterface(REFIID riid, void** out) override {
        *out = nullptr;
        // Each accepted identifier gets the same IUnknown pointer. The class implements no method
        // of the listed interfaces, so a caller may test for a face, count references and query
        // again, but must not call that interface's own methods.
        if (riid != IUnknown::iid && std::find(m_faces.begin(), m_faces.end(), riid) == m_faces.end())
            return E_NOINTERFACE;
        *out = this;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return static_cast<ULONG>(++refs); }
    ULONG Release() override {
        // The result of the decrement is kept in a local because the member no longer exists after
        // the delete.
        const long left = --refs;
        if (left == 0)
            delete this;
        return static_cast<ULONG>(left);
    }
    std::atomic<long> refs{1};

private:
    std::vector<GUID> m_faces;
};

// Class object whose instances answer the faces given here. Its lifetime is not counted: the test
// holds it in static storage, so a registration can keep a plain pointer to it.
class PlsFactory final : public IClassFactory {
public:
    explicit PlsFactory(std::vector<GUID> faces) : m_faces(std::move(faces)) {}
    HRESULT QueryInterface(REFIID riid, void** out) override {
        *out = (riid == IUnknown::iid || riid == IClassFactory::iid) ? this : nullptr;
        return *out ? S_OK : E_NOINTERFACE;
    }
    // Fixed answers, because no Release may ever destroy this object; QueryInterface therefore
    // takes no reference either.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT CreateInstance(IUnknown*, REFIID riid, void** out) override {
        // The new object starts with one reference and a successful query adds a second. Releasing
        // the creator's reference leaves exactly one for the caller; after a refused query the
        // same Release deletes the object and the caller gets null.
        auto* object = new PlsObject(m_faces);
        const HRESULT hr = object->QueryInterface(riid, out);
        object->Release();
        return hr;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    std::vector<GUID> m_faces;
};

// A chain whose slots hold given objects and classes.
class PlsChain final : public IFxChain {
public:
    // Follows the slot vector, so the bounds checks below stay right when a test changes the
    // slots.
    std::int32_t GetPlugInCount() override { return static_cast<std::int32_t>(slots.size()); }
    HRESULT LoadPlugIn(const FxChainRecord&, std::int32_t, std::uint32_t) override { return E_NOTIMPL; }
    HRESULT GetPlugIn(std::int32_t, IUnknown**) override { return E_NOTIMPL; }
    HRESULT GetRecord(std::int32_t, FxChainRecord*) override { return E_NOTIMPL; }
    // Hands out a new object on each call, with its single reference passing to the caller. An
    // index below zero or past the last slot gives FALSE and leaves the output untouched; with
    // five slots, index 5 takes this path.
    BOOL GetPlugInFilter(std::int32_t index, IUnknown** out) override {
        if (index < 0 || index >= GetPlugInCount())
            return FALSE;
        *out = new PlsObject(slots[static_cast<std::size_t>(index)].faces);
        return TRUE;
    }
    // Fills in the class identifier alone; the other fields of the record keep what the caller put
    // there.
    BOOL GetPlugInInfo(std::int32_t index, PlugInRef* info) override {
        if (index < 0 || index >= GetPlugInCount())
            return FALSE;
        info->clsid = slots[static_cast<std::size_t>(index)].clsid;
        return TRUE;
    }
    // The faces decide what the slot's object answers to, and the class identifier is what a
    // lookup in a list goes by. They are set separately, so a slot can look like a synth without
    // being a listed one.
    struct Slot {
        std::vector<GUID> faces;
        CLSID clsid;
    };
    std::vector<Slot> slots;
};

// Plays the application's side for the lists: the flags below are its answers, and each request is
// recorded so that a test can check what was asked, with which arguments and how often.
class PlsHost final : public IPlugInListHost {
public:
    bool IsRecording() override { return recording; }
    bool HasSelectedEvents(CBaseDocument*) override { return selectedEvents; }
    bool HasSelectedTracksOrEvents(CBaseDocument*) override { return selectedTracks; }
    CCommand* CreateAudioFilterCommand(IUnknown* filter, const CLSID& clsid, std::uint32_t id) override {
        // The record has to be appended before Token is called, since the token is picked by the
        // index of the last record. The filter itself is not kept, only whether there was one.
        made.push_back({u"audio", clsid, id, filter != nullptr});
        return Token();
    }
    CCommand* CreateMidiFilterCommand(IUnknown* effect, const CLSID& clsid, std::uint32_t id) override {
        made.push_back({u"midi", clsid, id, effect != nullptr});
        return Token();
    }
    void RunCommand(CBaseDocument* document, CCommand* command) override {
        // The command is recorded but not executed or deleted, so a test can count the runs and
        // compare the document afterwards.
        ran.push_back(command);
        runDocument = document;
    }
    void DeleteCommand(CCommand* command) override { deleted.push_back(command); }
    // Reports an error only while a test has set a text. An empty text gives false, and that is
    // the case in which the exclusion must end without a question.
    bool FormatLastAudioError(std::u16string* text) override {
        *text = error;
        return !error.empty();
    }
    void NotifyAllDocuments(std::uint32_t hint, std::intptr_t argument) override {
        notified.push_back({hint, argument});
    }

    // The host's commands are opaque to the lists: a distinct address stands for one.
    CCommand* Token() { return reinterpret_cast<CCommand*>(&tokens[made.size() - 1]); }

    struct Made {
        std::u16string kind;
        CLSID clsid;
        std::uint32_t id;
        // True when the creation request came with an object, which shows that the class was
        // really created before the host was asked for a command.
        bool withObject;
    };
    bool recording = false, selectedEvents = false, selectedTracks = false;
    std::u16string error;
    std::vector<Made> made;
    std::vector<CCommand*> ran, deleted;
    CBaseDocument* runDocument = nullptr;
    std::vector<std::pair<std::uint32_t, std::intptr_t>> notified;
    // One byte per possible command, so up to sixteen commands get distinct addresses. The apply
    // test also borrows the address of element 8 as its document, so it has to stay below nine
    // commands to keep the two apart.
    char tokens[16] = {};
};

// Answers the yes-or-no question from a flag that starts as no, and keeps each question's text so
// that a test can tell whether and how the user was asked.
class PlsPrompt final : public IUserPrompt {
public:
    bool BrowseForFolder(const WCHAR*, std::u16string&) override { return false; }
    void ShowMessage(const WCHAR*, const WCHAR*, std::uint32_t, std::int32_t) override {}
    bool AskYesNo(const WCHAR*, const WCHAR* text, std::uint32_t) override {
        asked.emplace_back(text);
        return answer;
    }
    void Beep() override {}
    bool answer = false;
    std::vector<std::u16string> asked;
};

// A ReWire device host with scripted devices; a name read past `failNameAt` fails.
struct PlsReWireScript {
    std::vector<std::string> devices;
    // Makes the count itself fail, which the list treats differently from a failing name: the
    // whole enumeration is then reported as failed.
    bool failCount = false;
    // The comparison is for equality, so -1 fails no name and 2 fails the third one alone. A later
    // index would succeed again if the caller went on asking.
    std::int32_t failNameAt = -1;
};
// Global because the creation function below gets no argument through which a script could be
// passed. It must be set before an enumeration, as each new host reads it directly.
PlsReWireScript gPlsReWire;

class PlsReWireHost final : public IReWireDeviceHost {
public:
    HRESULT QueryInterface(REFIID riid, void** out) override {
        *out = (riid == IUnknown::iid || riid == IReWireDeviceHost::iid) ? this : nullptr;
        if (!*out)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return static_cast<ULONG>(++m_refs); }
    ULONG Release() override {
        const long left = --m_refs;
        if (left == 0)
            delete this;
        return static_cast<ULONG>(left);
    }
    HRESULT GetDeviceCount(std::int32_t* count) override {
        // On failure the count is left unwritten, so the caller must look at the result first.
        if (gPlsReWire.failCount)
            return E_FAIL;
        *count = static_cast<std::int32_t>(gPlsReWire.devices.size());
        return S_OK;
    }
    HRESULT GetDeviceName(std::int32_t index, char* name, std::uint32_t size) override {
        if (index == gPlsReWire.failNameAt)
            return E_FAIL;
        // Cuts a long name to the buffer and ends it with a zero as long as the size is at least
        // one. The index is not checked, so callers must stay below the reported count.
        std::snprintf(name, size, "%s", gPlsReWire.devices[static_cast<std::size_t>(index)].c_str());
        return S_OK;
    }
    // Counts hosts that exist now, across all instances. A value of zero after an enumeration
    // proves that every reference taken during it was released.
    static inline std::atomic<int> live{0};
    PlsReWireHost() { ++live; }
    ~PlsReWireHost() { --live; }

private:
    std::atomic<long> m_refs{1};
};

// Creation function for the class factory. Aggregation is refused because the host keeps no outer
// object.
HRESULT PlsCreateReWireHost(IUnknown* outer, REFIID riid, void** out) {
    if (outer)
        return CLASS_E_NOAGGREGATION;
    auto* host = new PlsReWireHost();
    // The count goes from one to two with the query and back to one with the Release, so the
    // caller ends up as sole owner; a refused interface destroys the host here.
    const HRESULT hr = host->QueryInterface(riid, out);
    host->Release();
    return hr;
}

class PlugInListsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder has to exist before the registry is reloaded, otherwise the tests would work
        // on the entries loaded earlier.
        folder = std::make_unique<vexil_test::ScopedConfigFolder>();
        platform::registry::reloadFromConfigFolder();
        SetPlugInListHost(&host);
        SetAudUserPrompt(&prompt);
    }
    void TearDown() override {
        // The two global pointers refer to members of this fixture, so they are cleared before
        // those members go away. The managers and the exclusion list are shared by the whole
        // process and would carry records into the next test. The folder goes before the last
        // reload, so that the reload no longer reads from it.
        SetAudUserPrompt(nullptr);
        SetPlugInListHost(nullptr);
        UnloadPlugInManagers();
        ExcludedPlugIns().clear();
        folder.reset();
        platform::registry::reloadFromConfigFolder();
    }
    // The registration key carries only the class identifier; the display name is stored under the
    // class itself. An empty name thus gives an effect that is registered but has nothing to show.
    void AddMidiEffect(const CLSID& clsid, const std::u16string& name) {
        PlsSetDefault(HKEY_LOCAL_MACHINE,
                      std::u16string(kMidiFilterKeyPath) + u"\\" + platform::com::formatGuidW(clsid), u"");
        if (!name.empty())
            PlsRegisterName(clsid, name);
    }
    // Same scheme as for the effects, but under the classes root, where the synth list looks.
    void AddSynth(const CLSID& clsid, const std::u16string& name) {
        PlsSetDefault(HKEY_CLASSES_ROOT,
                      std::u16string(kSoftSynthKeyPath) + u"\\" + platform::com::formatGuidW(clsid), u"");
        if (!name.empty())
            PlsRegisterName(clsid, name);
    }

    // Held by pointer so that TearDown can end it before the registry is reloaded instead of
    // leaving it to the destructor.
    std::unique_ptr<vexil_test::ScopedConfigFolder> folder;
    PlsHost host;
    PlsPrompt prompt;
};

TEST_F(PlugInListsTest, MidiEffectsAreListedByDisplayNameWithTheirRegistration) {
    AddMidiEffect(PlsClsid(1), u"Velocity");
    AddMidiEffect(PlsClsid(2), u"Arpeggiator");
    AddMidiEffect(PlsClsid(3), u"");  // no display name
    // Has a display name like the first two but is still expected to be left out, so the omission
    // depends on this class identifier.
    AddMidiEffect(guidOf("B7441A60-0F5B-11D2-9134-00600817CDCA"), u"Own Effect");
    // Description and help topic come from a separate key named after the class. Only the first
    // effect gets one, which leaves the second to show the defaults.
    const std::u16string info = u"QuorvanePlugIns\\" + platform::com::formatGuidW(PlsClsid(1));
    PlsSetDefault(HKEY_CLASSES_ROOT, info, u"");
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, info.c_str(), 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    const std::u16string description = u"Scales velocities";
    RegSetValueEx(key, u"Description", 0, REG_SZ, reinterpret_cast<const BYTE*>(description.c_str()),
                  static_cast<DWORD>((description.size() + 1) * 2));
    const DWORD topic = 42;
    RegSetValueEx(key, u"HelpFileTopic", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&topic), 4);
    RegCloseKey(key);

    CMidiPlugInManager& midi = CMidiPlugInManager::GetInstance();
    ASSERT_TRUE(midi.EnumeratePlugIns());
    // Four effects were registered and two are listed: the unnamed one and the one with the fixed
    // identifier are gone. They were added in reverse alphabetical order, so this also proves the
    // sorting.
    EXPECT_EQ(PlsItems(midi), (std::vector<std::u16string>{u"Arpeggiator", u"Velocity"}));
    // Identifiers follow the sorted position from 0xDC40 on: Arpeggiator is 0xDC40 and Velocity
    // 0xDC41.
    const CPlugIn* velocity = midi.GetPlugInFromCommand(0xDC41);
    ASSERT_NE(velocity, nullptr);
    EXPECT_EQ(velocity->clsid, PlsClsid(1));
    EXPECT_EQ(velocity->kind, kPlugInKindMidiEffect);
    EXPECT_EQ(velocity->description, description);
    EXPECT_EQ(velocity->helpTopic, 42u);
    EXPECT_EQ(velocity->realTime, 1);
    EXPECT_EQ(velocity->offline, 1);
    // Arpeggiator has no information key, and its help topic then reads as all bits set.
    EXPECT_EQ(midi.GetPlugInFromCommand(0xDC40)->helpTopic, 0xFFFFFFFFu);
}

TEST_F(PlugInListsTest, SynthsLeaveOutExcludedAndTheMetronomeAndForgetStaleRegistrations) {
    AddSynth(PlsClsid(10), u"Strings");
    AddSynth(PlsClsid(11), u"Bass");
    AddSynth(PlsClsid(12), u"Excluded Organ");
    AddSynth(PlsClsid(13), u"");  // its component is gone
    AddSynth(CSynthPlugInManager::kMetronomeSynthClsid, u"Metronome Voice");
    // Has to happen before the enumeration, which consults the exclusion list while it builds the
    // records.
    ExcludedPlugIns().push_back(PlsClsid(12));

    CSynthPlugInManager& synths = CSynthPlugInManager::GetInstance();
    ASSERT_TRUE(synths.Init());
    ASSERT_TRUE(synths.EnumeratePlugIns());
    // Of five registrations two remain: the excluded one, the unnamed one and the metronome are
    // dropped.
    EXPECT_EQ(PlsItems(synths), (std::vector<std::u16string>{u"Bass", u"Strings"}));
    EXPECT_EQ(synths.GetFirstCommandId(), 0xDB40u);
    EXPECT_EQ(synths.GetAt(0)->kind, kPlugInKindFilter);
    EXPECT_EQ(synths.GetAt(0)->realTime, 1);
    EXPECT_EQ(synths.GetAt(0)->offline, 0);
    const std::u16string root = std::u16string(kSoftSynthKeyPath) + u"\\";
    // The enumeration also tidies up: the registration without a name is deleted from the
    // registry, while the excluded one is only hidden and keeps its key.
    EXPECT_FALSE(PlsKeyExists(HKEY_CLASSES_ROOT, root + platform::com::formatGuidW(PlsClsid(13))));
    EXPECT_TRUE(PlsKeyExists(HKEY_CLASSES_ROOT, root + platform::com::formatGuidW(PlsClsid(12))));
}

TEST_F(PlugInListsTest, TheMidiAndSynthListsStopAtTheirLastCommandIdentifier) {
    // Names that differ in their first word, so that no grouping hides a record.
    auto name = [](std::uint32_t i) {
        // The first letter runs with i and the second steps every 26: 0 gives "Aa Effect", 27
        // gives "Bb Effect" and 259 gives "Zj Effect". Names repeat only from 676 on, well above
        // the 260 used here.
        return std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) +
               std::u16string(1, static_cast<char16_t>(u'a' + i / 26 % 26)) + u" Effect";
    };
    for (std::uint32_t i = 0; i < 70; ++i)
        AddMidiEffect(PlsClsid(100 + i), name(i));
    // The numbers start at 1000 to stay clear of the effects' 100 to 169, because both kinds store
    // their names under the same class keys.
    for (std::uint32_t i = 0; i < 260; ++i)
        AddSynth(PlsClsid(1000 + i), name(i));
    CMidiPlugInManager& midi = CMidiPlugInManager::GetInstance();
    ASSERT_TRUE(midi.EnumeratePlugIns());
    // Seven of the 70 are cut off. The identifiers run from 0xDC40 to 0xDC7E, just under the audio
    // list's start at 0xDC80.
    EXPECT_EQ(midi.GetCount(), 63u);
    CSynthPlugInManager& synths = CSynthPlugInManager::GetInstance();
    ASSERT_TRUE(synths.EnumeratePlugIns());
    // Five of the 260 are cut off. The identifiers run from 0xDB40 to 0xDC3E and so do not reach
    // the effects' block at 0xDC40.
    EXPECT_EQ(synths.GetCount(), 255u);
}

TEST_F(PlugInListsTest, ReWireDevicesComeFromTheInstalledHost) {
    auto factory = platform::com::MakeComObject<platform::com::ClassFactory>(&PlsCreateReWireHost);
    // The manager creates the device host by this class identifier, so registering the factory is
    // all it takes to install the scripted host.
    ASSERT_EQ(platform::com::RegisterClassFactory(CReWirePlugInManager::kDeviceHostClsid, factory.Get()),
              S_OK);
    CReWirePlugInManager& rewire = CReWirePlugInManager::GetInstance();

    gPlsReWire = {{"Synth Rig", "Drum Machine"}, false, -1};
    ASSERT_TRUE(rewire.EnumeratePlugIns());
    EXPECT_EQ(PlsItems(rewire), (std::vector<std::u16string>{u"Drum Machine", u"Synth Rig"}));
    // Every device record carries the class of the host, so devices can be told apart by name but
    // not by class identifier.
    EXPECT_EQ(rewire.GetAt(0)->clsid, CReWirePlugInManager::kDeviceHostClsid);
    EXPECT_EQ(rewire.GetAt(0)->kind, kPlugInKindReWire);
    EXPECT_EQ(rewire.GetAt(0)->realTime, 1);
    EXPECT_EQ(rewire.GetAt(0)->offline, 0);

    // A failing name ends the walk; a host that cannot count fails start-up.
    gPlsReWire = {{"Alpha", "Beta", "Gamma", "Delta"}, false, 2};
    ASSERT_TRUE(rewire.EnumeratePlugIns());
    // Index 2 fails, so "Gamma" is lost and "Delta" is not reached, yet the two names read before
    // are kept and the enumeration still succeeds.
    EXPECT_EQ(PlsItems(rewire), (std::vector<std::u16string>{u"Alpha", u"Beta"}));
    gPlsReWire = {{"Alpha"}, true, -1};
    EXPECT_FALSE(rewire.EnumeratePlugIns());

    // At most one record per command identifier of the block.
    gPlsReWire = {{}, false, -1};
    // Starting at 100 keeps the numbers at three digits, and all the names are distinct. They
    // share their leading word, which may group them but must not lower the count.
    for (int i = 0; i < 40; ++i)
        gPlsReWire.devices.push_back("Device " + std::to_string(100 + i));
    ASSERT_TRUE(rewire.EnumeratePlugIns());
    EXPECT_EQ(rewire.GetCount(), 31u);
    EXPECT_EQ(PlsReWireHost::live.load(), 0);  // the host is let go after every walk

    platform::com::RevokeClassFactory(CReWirePlugInManager::kDeviceHostClsid);
    ASSERT_TRUE(rewire.EnumeratePlugIns());  // no host: empty and no failure
    EXPECT_EQ(rewire.GetCount(), 0u);
}

TEST_F(PlugInListsTest, AChainSlotIsListedByTheManagerOfItsKind) {
    const GUID synthFace = platform::com::uuidof<IMfxSoftSynth>();
    // The synth list has to be filled before the lookups, since slot 0 is recognised by being
    // found in it.
    CSynthPlugInManager::GetInstance().Init();
    AddSynth(PlsClsid(20), u"Piano");
    ASSERT_TRUE(CSynthPlugInManager::GetInstance().EnumeratePlugIns());
    PlsChain chain;
    chain.slots = {
        {{synthFace, kPlugInKindFilter}, PlsClsid(20)},  // a listed synth
        {{synthFace, kPlugInKindFilter}, PlsClsid(21)},  // a synth the synth list does not hold
        {{kPlugInKindMidiEffect}, PlsClsid(22)},
        {{kPlugInKindFilter}, PlsClsid(23)},
        {{}, PlsClsid(24)},
    };
    // Slots 0 and 1 have the same faces and differ only in being listed, which sends slot 1 to the
    // audio manager. Slot 4 answers to no known kind, and slot 5 lies past the end, where the
    // chain returns no filter.
    struct Row {
        std::int32_t slot;
        CPlugInManager* expected;
    } rows[] = {
        {0, &CSynthPlugInManager::GetInstance()}, {1, &CAudioPlugInManager::GetInstance()},
        {2, &CMidiPlugInManager::GetInstance()},  {3, &CAudioPlugInManager::GetInstance()},
        {4, nullptr},                             {5, nullptr},
    };
    for (const Row& row : rows)
        EXPECT_EQ(GetPlugInManagerForChainSlot(&chain, row.slot), row.expected) << "slot " << row.slot;
    // A null chain is an accepted input and gives no manager.
    EXPECT_EQ(GetPlugInManagerForChainSlot(nullptr, 0), nullptr);
}

TEST_F(PlugInListsTest, ApplyCommandsAreEnabledByKindSelectionAndTransport) {
    const CLSID filterClass = PlsClsid(30);
    const CLSID midiClass = PlsClsid(31);
    // The class objects outlive the test, so that a failed check leaves no dangling entry.
    static PlsFactory filterFactory({kPlugInKindFilter});
    static PlsFactory midiFactory({kPlugInKindMidiEffect});
    ASSERT_EQ(platform::com::RegisterClassFactory(filterClass, &filterFactory), S_OK);
    ASSERT_EQ(platform::com::RegisterClassFactory(midiClass, &midiFactory), S_OK);
    // With a single effect in the list, 0xDC40 is its identifier and 0xDC41 already lies past the
    // end.
    AddMidiEffect(midiClass, u"Echo");
    ASSERT_TRUE(CMidiPlugInManager::GetInstance().EnumeratePlugIns());
    CMidiPlugInManager& midi = CMidiPlugInManager::GetInstance();
    // Serves as an identity only: this host compares and stores the pointer but never reads
    // through it.
    auto* document = reinterpret_cast<CBaseDocument*>(&host.tokens[8]);

    // Enabling: the MIDI record follows the track-or-event selection and the transport.
    EXPECT_FALSE(midi.CanApplyPlugIn(0xDC40, document));
    host.selectedTracks = true;
    EXPECT_TRUE(midi.CanApplyPlugIn(0xDC40, document));
    EXPECT_FALSE(midi.CanApplyPlugIn(0xDC41, document));  // past the list
    // The selection is still set here, so the refusal comes from recording alone.
    host.recording = true;
    EXPECT_FALSE(midi.CanApplyPlugIn(0xDC40, document));
    host.recording = false;

    // Applying creates the class and hands its command to the host with the document.
    midi.ApplyPlugInFromCommand(0xDC40, document);
    ASSERT_EQ(host.made.size(), 1u);
    EXPECT_EQ(host.made[0].kind, u"midi");
    EXPECT_EQ(host.made[0].clsid, midiClass);
    EXPECT_EQ(host.made[0].id, 0xDC40u);
    // The effect was created through the registered class object and passed to the host.
    EXPECT_TRUE(host.made[0].withObject);
    ASSERT_EQ(host.ran.size(), 1u);
    EXPECT_EQ(host.runDocument, document);

    // Audio records: filters apply with selected events; inventory-only records never.
    CAudioPlugIn filter(filterClass, kPlugInKindFilter, u"Gain", u"Gain", u"", u"", 0xFFFFFFFF);
    CCommand* command = nullptr;
    ASSERT_TRUE(filter.CreateCommand(0xDC80, &command));
    EXPECT_EQ(host.made.back().kind, u"audio");
    // Same class as the filter above, which can be created, so the refusal comes from the kind.
    // The call also has to clear the pointer left by the previous success.
    CAudioPlugIn known(filterClass, kPlugInKindUnknown, u"Known", u"Known", u"", u"", 0xFFFFFFFF);
    EXPECT_FALSE(known.CreateCommand(0xDC81, &command));
    EXPECT_EQ(command, nullptr);
    // No class object is registered for this class, so creation fails and the host is not asked
    // for a command.
    CAudioPlugIn missing(PlsClsid(39), kPlugInKindFilter, u"Gone", u"Gone", u"", u"", 0xFFFFFFFF);
    EXPECT_FALSE(missing.CreateCommand(0xDC82, &command));
    CSynthPlugIn synth(PlsClsid(20), kPlugInKindFilter, u"Piano", u"Piano", u"", u"", 0xFFFFFFFF);
    EXPECT_FALSE(synth.CreateCommand(0xDB40, &command));
    // One MIDI command and one audio command; none of the three refused records reached the host.
    EXPECT_EQ(host.made.size(), 2u);

    // Without a host nothing applies.
    SetPlugInListHost(nullptr);
    // The selection is set and nothing is recording, so only the absent host can be the reason for
    // the refusal.
    EXPECT_FALSE(midi.CanApplyPlugIn(0xDC40, document));
    midi.ApplyPlugInFromCommand(0xDC40, document);
    EXPECT_EQ(host.ran.size(), 1u);

    // The registrations are global and would otherwise stay in force for later tests.
    platform::com::RevokeClassFactory(filterClass);
    platform::com::RevokeClassFactory(midiClass);
}

TEST_F(PlugInListsTest, AFailedPlugInIsExcludedOnlyWhenTheUserAgrees) {
    AddSynth(PlsClsid(40), u"Broken Synth");
    AddSynth(PlsClsid(41), u"Another Synth");
    CSynthPlugInManager& synths = CSynthPlugInManager::GetInstance();
    ASSERT_TRUE(synths.EnumeratePlugIns());
    const std::u16string entry = u"Software\\Quorvane Music Software\\ExcludedPlugIns\\" +
                                 platform::com::formatGuidW(PlsClsid(40));

    // Without an error to report nobody is asked.
    EXPECT_FALSE(ExcludePlugIn(PlsClsid(40), u"Broken Synth"));
    EXPECT_TRUE(prompt.asked.empty());

    // No keeps everything as it was.
    host.error = u"The component could not be created.";
    EXPECT_FALSE(ExcludePlugIn(PlsClsid(40), u"Broken Synth"));
    ASSERT_EQ(prompt.asked.size(), 1u);
    // The question must name both the plug-in and the reason, or the user could not judge what to
    // exclude.
    EXPECT_NE(prompt.asked[0].find(u"Broken Synth"), std::u16string::npos);
    EXPECT_NE(prompt.asked[0].find(host.error), std::u16string::npos);
    EXPECT_FALSE(IsPlugInExcluded(PlsClsid(40)));
    EXPECT_EQ(synths.GetAt(0)->excluded, 0);
    EXPECT_FALSE(PlsKeyExists(HKEY_CURRENT_USER, entry));
    EXPECT_TRUE(host.notified.empty());

    // Yes excludes it in the list, the registry and every document.
    prompt.answer = true;
    ASSERT_TRUE(ExcludePlugIn(PlsClsid(40), u"Broken Synth"));
    EXPECT_TRUE(IsPlugInExcluded(PlsClsid(40)));
    // Exclusion at run time keeps the record in the list and flags it, so the count stays at two
    // and the flagged record stands last.
    ASSERT_EQ(synths.GetCount(), 2u);
    EXPECT_EQ(synths.GetAt(0)->clsid, PlsClsid(41));
    EXPECT_EQ(synths.GetAt(1)->clsid, PlsClsid(40));
    EXPECT_EQ(synths.GetAt(1)->excluded, 1);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, entry.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
    char16_t text[64] = {};
    // The size is in bytes and is both input and output: 128 go in, enough for the 26 bytes of
    // "Broken Synth" with its terminator.
    DWORD type = 0, bytes = sizeof text;
    EXPECT_EQ(RegQueryValueEx(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(text), &bytes),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(std::u16string(text), u"Broken Synth");
    // A single notification in total, which also confirms that the declined attempt sent none.
    ASSERT_EQ(host.notified.size(), 1u);
    EXPECT_EQ(host.notified[0], (std::pair<std::uint32_t, std::intptr_t>{28, -1}));

    // The next start reads the exclusion back and leaves the synth out.
    UnloadPlugInManagers();
    // Empties the exclusion list in memory, so that whatever is excluded after the start must have
    // come from the registry.
    ExcludedPlugIns().clear();
    ASSERT_TRUE(StartPlugInManagers());
    EXPECT_TRUE(IsPlugInExcluded(PlsClsid(40)));
    // Starting the managers puts the metronome on the exclusion list too, though no test step
    // added it.
    EXPECT_TRUE(IsPlugInExcluded(CSynthPlugInManager::kMetronomeSynthClsid));
    // Unlike the flagged record above, a synth excluded before the enumeration gets no record at
    // all.
    EXPECT_EQ(PlsItems(CSynthPlugInManager::GetInstance()), (std::vector<std::u16string>{u"Another Synth"}));
}

}  // namespace
