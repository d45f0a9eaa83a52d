// The program's side of the automation library, through the real shared
// library: classes created by class identifier, groups made in a document
// and bound to the program's connections, found by attribute, named through
// the one shared named-GUID table, a recorded pass saved inside a project
// file and read back into a fresh document group by group, and every
// component released so that the library can be unloaded again.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/persist/file_stream.h"
#include "foundation/persist/persist_object.h"
#include "interfaces/automation.h"
#include "platform/com/class_registry.h"
#include "platform/com/persist.h"
#include "platform/com/task_mem.h"
#include "platform/system/dynlib.h"
#include "platform/system/registry.h"
#include "platform/system/text.h"
#include "tests/Automation/library_registry.h"
#include "tests/support/fake_param_connection.h"
#include "tests/support/fake_time_convert.h"

namespace {

namespace fs = std::filesystem;
using platform::com::ComPtr;
using platform::com::uuidof;
using vexil_test::FakeParamConnection;

// The path is made absolute once, while the program starts, so the load in SetUp and the check in
// Loaded name the same file even if the working folder changes later.
const fs::path kLibrary = fs::absolute(VEXIL_PELMOXA_LIBRARY);

// RTLD_NOLOAD makes dlopen answer only for a library that is already in the process, so asking
// never loads it.
bool Loaded() {
    void* h = ::dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_NOLOAD);
    // A successful dlopen adds a reference even with RTLD_NOLOAD. Without this dlclose the check
    // itself would keep the library in memory, and later checks that it is gone would fail.
    if (h)
        ::dlclose(h);
    return h != nullptr;
}

class PelmoxaEndToEnd : public testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running, so the tests can rely on the library
    // having registered its classes.
    void SetUp() override {
        platform::DynamicLibrary lib;
        ASSERT_TRUE(lib.load(kLibrary)) << lib.error();
        auto reg = lib.function<HRESULT (*)()>("DllRegisterServer");
        ASSERT_NE(reg, nullptr);
        ASSERT_EQ(reg(), S_OK);
        // The reload follows the registration call, so that the lookups by class identifier in
        // Create work from what has just been registered.
        platform::registry::reloadFromConfigFolder();
    }
    // TearDown also runs after a test stopped at a failed ASSERT. The zero delay asks for unused
    // libraries to go at once instead of lingering into the next test.
    void TearDown() override { CoFreeUnusedLibrariesEx(0, 0); }

    // ASSERT macros need a function returning void, so a failed creation is reported with EXPECT
    // and may leave an empty pointer. Callers have to test the result before they call through it.
    template <class I>
    ComPtr<I> Create(const CLSID& clsid) {
        ComPtr<I> out;
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, uuidof<I>(),
                                   platform::com::ppvArg(out.GetAddressOf())),
                  S_OK);
        return out;
    }

    automation_test::LibraryRegistry registry_;
};

std::u16string NameOf(INamedGuids* table, const GUID& guid) {
    // Find takes a pointer to a GUID that is not const, so it gets a local copy.
    GUID id = guid;
    ComPtr<INamedGuid> entry;
    if (table->Find(&id, entry.GetAddressOf()) != S_OK)
        return u"<none>";
    LPWSTR text = nullptr;
    entry->GetName(&text);
    // The text is copied before it is freed, as the caller owns the buffer GetName hands out.
    // CoTaskMemFree accepts null, so no check is needed there.
    std::u16string out = text ? text : u"";
    CoTaskMemFree(text);
    return out;
}

TEST_F(PelmoxaEndToEnd, GroupsAreBoundFoundAndNamedAndEverythingIsReleased) {
    // The clock and the connections are declared outside the inner block because the document and
    // its groups are given plain pointers to them. They must outlive every library object released
    // at the end of that block.
    vexil_test::FakeTimeConvert time;
    auto c1 = FakeParamConnection::Make({0xC1, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}}, CONNTYPE_AUDIO);
    auto c2 = FakeParamConnection::Make({0xC2, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}}, CONNTYPE_AUDIO);
    // Both connections have the same type, so the container number is what the search below tells
    // them apart by: 3 for the first, 4 for the second.
    c1->containerHandle = c1->containerNum = 3;
    c2->containerHandle = c2->containerNum = 4;
    {
        auto doc = Create<IAutomationDoc>(CLSID_AutomationDoc);
        ASSERT_TRUE(doc);
        ASSERT_TRUE(Loaded());
        ComPtr<IPersistStreamInit> init;
        ASSERT_EQ(doc.As(&init), S_OK);
        ASSERT_EQ(init->InitNew(), S_OK);
        ASSERT_EQ(doc->SetTimeServer(&time), S_OK);
        ComPtr<IParamConnectionGroups> groups;
        ASSERT_EQ(doc.As(&groups), S_OK);

        ComPtr<IParamConnectionGroup> g1, g2;
        ASSERT_EQ(groups->Create(nullptr, nullptr, g1.GetAddressOf()), S_OK);
        ASSERT_EQ(groups->Create(nullptr, nullptr, g2.GetAddressOf()), S_OK);
        ASSERT_EQ(g1->Advise(c1.Get()), S_OK);
        ASSERT_EQ(g2->Advise(c2.Get()), S_OK);

        // GUID_NULL and kAnyParameter leave a criterion open. Only the container type and number 4
        // narrow the search, and of the two groups just g2 has a connection with that number,
        // hence a count of 1.
        GUID any = GUID_NULL, track = CONTAINER_TRACK;
        ComPtr<IEnumParamConnectionGroups> found;
        std::uint32_t count = 0;
        ASSERT_EQ(groups->FindByAttribute(&any, &track, 4, &any, &any, &any, &any, kAnyParameter,
                                          nullptr, found.GetAddressOf(), &count),
                  S_OK);
        ASSERT_EQ(count, 1u);
        // Next hands out a reference with the raw pointer, so it has to be released by hand after
        // the comparison.
        IParamConnectionGroup* hit = nullptr;
        ASSERT_EQ(found->Next(1, &hit, nullptr), S_OK);
        EXPECT_EQ(hit, g2.Get());
        hit->Release();

        // One named-GUID table for the whole process, seeded with the
        // default names; groups use it for their display text.
        auto names = Create<INamedGuids>(CLSID_NamedGuids);
        auto again = Create<INamedGuids>(CLSID_NamedGuids);
        ASSERT_TRUE(names);
        // Equal pointers show that the second creation returned the existing table and not a
        // second one with the same content.
        EXPECT_EQ(names.Get(), again.Get());
        EXPECT_EQ(NameOf(names.Get(), CONTAINER_TRACK), u"Track");
        EXPECT_EQ(NameOf(names.Get(), CATEGORY_MIXER), u"Mixer");
        LPWSTR text = nullptr;
        // The group was created with a null name, so the text expected here is one the group puts
        // together itself.
        ASSERT_EQ(g1->GetName(&text), S_OK);
        EXPECT_EQ(std::u16string(text), u"Volume Track");
        CoTaskMemFree(text);

        // Each Advise is undone while both sides are still alive. The connections outlive this
        // block, so a binding left in place could keep a group, and with it the library, in use.
        ASSERT_EQ(g1->Unadvise(c1.Get()), S_OK);
        ASSERT_EQ(g2->Unadvise(c2.Get()), S_OK);
    }
    // Nothing of the library is held any more: it may go, and it does.
    CoFreeUnusedLibrariesEx(0, 0);
    EXPECT_FALSE(Loaded());
}

// The project's root object as the automation document sees it: a chunk
// entered in the file's table of contents whose body holds a field, the
// automation document's chunk and another field.
class ProjectRoot final : public CZrbPersistObject {
public:
    static constexpr std::uint16_t kClass = 0x1000;
    // The class number goes into the upper 16 bits: 0x1000 becomes 0x10000000. It is widened
    // first, because a 16-bit value would be promoted to a signed int, which a class of 0x8000 or
    // more would overflow.
    explicit ProjectRoot(IPersistStream* automation)
        : CZrbPersistObject(std::uint32_t{kClass} << 16), m_automation(automation) {}

    // Known values on both sides of the automation chunk. If loading that chunk consumed too few
    // or too many bytes, tail would not come back as 0xBEEF.
    std::uint32_t head = 0x600D;
    std::uint32_t tail = 0xBEEF;

    BOOL IsExcludedFromTOC() override { return FALSE; }
    // The same body serves saving and loading, with ddx deciding the direction, so the order of
    // the calls is the layout in the file. Changing it makes files already written unreadable. The
    // first failure skips the remaining fields and is returned.
    HRESULT Persist(std::uint32_t, CPersistDDX* ddx) override {
        HRESULT hr = ddx->ExchangeBytes(sizeof head, &head);
        if (SUCCEEDED(hr))
            hr = ddx->ExchangeObject(m_automation);
        if (SUCCEEDED(hr))
            hr = ddx->ExchangeBytes(sizeof tail, &tail);
        return hr;
    }

private:
    // Not owned: whoever creates the root keeps the automation document alive for as long as the
    // root is used.
    IPersistStream* m_automation;
};

// What the program can see of a group from outside.
struct GroupState {
    GUID id = GUID_NULL;
    std::u16string name;
    // Snapshot ignores the results of most getters, so a start value stays in place where a getter
    // fails without writing. A failure on only one side of the comparison then shows up as a
    // difference.
    double value = -1, min = -1, max = -1, offset = -1;
    HRESULT enabled = E_FAIL, armed = E_FAIL;
    std::int32_t offsetMode = -1;
    GUID gang = GUID_NULL;
    std::uint32_t records = 0;

    // The tuple holds references and no copies, so it must not outlive the object. A field added
    // to the struct is compared only if it is listed here too.
    auto Key() const {
        return std::tie(id, name, value, min, max, offset, enabled, armed, offsetMode, gang,
                        records);
    }
    bool operator==(const GroupState& o) const { return Key() == o.Key(); }
    // GoogleTest finds this by argument-dependent lookup and uses it when a comparison fails. Only
    // the first 32 bits of each GUID are printed, so two that differ further on look alike in the
    // message.
    friend void PrintTo(const GroupState& g, std::ostream* os) {
        *os << "{group " << std::hex << g.id.Data1 << std::dec << " name "
            << platform::text::toUtf8(g.name) << " value " << g.value << " range " << g.min << ".."
            << g.max << " offset " << g.offset << " enabled " << g.enabled << " armed " << g.armed
            << " offset mode " << g.offsetMode << " gang " << std::hex << g.gang.Data1 << std::dec
            << " records " << g.records << "}";
    }
};

// The groups are kept in the order the enumerator gives them, so comparing two snapshots checks
// the order as well as the content.
std::vector<GroupState> Snapshot(IParamConnectionGroups* groups) {
    std::vector<GroupState> out;
    ComPtr<IEnumParamConnectionGroups> e;
    EXPECT_EQ(groups->Enum(e.GetAddressOf()), S_OK);
    IParamConnectionGroup* g = nullptr;
    // The EXPECT above does not stop the function, so an empty enumerator is caught here. Each
    // group arrives with a reference that the end of the loop body releases.
    while (e && e->Next(1, &g, nullptr) == S_OK) {
        GroupState s;
        g->GetID(&s.id);
        LPWSTR name = nullptr;
        if (g->GetName(&name) == S_OK && name)
            s.name = name;
        CoTaskMemFree(name);
        g->GetValue(&s.value);
        g->GetMappedMin(&s.min);
        g->GetMappedMax(&s.max);
        g->GetOffsetValue(&s.offset);
        // These two give their answer as the HRESULT itself, so the code is stored as it is and
        // not tested for success.
        s.enabled = g->IsGroupEnabled();
        s.armed = g->IsRecordEnabled();
        g->GetNotifyMode(&s.offsetMode);
        ComPtr<IParamGang> gang;
        if (g->GetGang(gang.GetAddressOf()) == S_OK && gang)
            gang->GetID(&s.gang);
        GUID any = GUID_NULL;
        CONNECTION_ATTRIBUTES* records = nullptr;
        // With the criteria left open the call reports the group's attribute records. Only their
        // number is kept; the array belongs to the caller and is freed right after.
        g->FindAttributes(&any, &any, kNoContainer, &any, &any, &any, &any, kAnyParameter, &records,
                          &s.records);
        CoTaskMemFree(records);
        out.push_back(s);
        g->Release();
    }
    return out;
}

// Runs in two blocks, one that records and saves and one that loads, with the library unloaded in
// between. Only the clock, the project file and the saved snapshot carry over from the first to
// the second.
TEST_F(PelmoxaEndToEnd, ARecordedPassIsSavedInAProjectFileAndComesBackGroupByGroup) {
    constexpr GUID kFader = {0xF1, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
    constexpr GUID kEnvelope = {0xE1, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
    constexpr GUID kPan = {0xF2, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}};
    vexil_test::FakeTimeConvert time;
    auto Connection = [](const GUID& id, const GUID& type, INT track, std::uint32_t param) {
        auto c = FakeParamConnection::Make(id, type);
        c->containerNum = c->containerHandle = track;
        c->parameterNum = param;
        return c;
    };
    const fs::path project = registry_.home() / "project.file";
    std::vector<GroupState> saved;
    {
        auto doc = Create<IAutomationDoc>(CLSID_AutomationDoc);
        ASSERT_TRUE(doc);
        ComPtr<IPersistStreamInit> persist;
        ASSERT_EQ(doc.As(&persist), S_OK);
        ASSERT_EQ(persist->InitNew(), S_OK);
        ASSERT_EQ(doc->SetTimeServer(&time), S_OK);
        ComPtr<IParamConnectionGroups> groups;
        ComPtr<IParamGangs> gangs;
        ComPtr<IParamConnections> table;
        ASSERT_EQ(doc.As(&groups), S_OK);
        ASSERT_EQ(doc.As(&gangs), S_OK);
        ASSERT_EQ(doc.As(&table), S_OK);

        // Track 3's volume: a fader and the track's envelope; track 4's pan
        // in offset mode; both in one gang; a group nothing is bound to.
        auto fader = Connection(kFader, CONNTYPE_AUDIO, 3, 1);
        auto envelope = Connection(kEnvelope, CONNTYPE_ENVELOPE, 3, 1);
        auto pan = Connection(kPan, CONNTYPE_AUDIO, 4, 2);
        ComPtr<IParamConnectionGroup> volume, panning, unbound;
        ComPtr<IParamGang> gang;
        ASSERT_EQ(
            groups->Create(nullptr, const_cast<LPWSTR>(u"Lead volume"), volume.GetAddressOf()),
            S_OK);
        ASSERT_EQ(groups->Create(nullptr, const_cast<LPWSTR>(u"Pan"), panning.GetAddressOf()),
                  S_OK);
        ASSERT_EQ(groups->Create(nullptr, nullptr, unbound.GetAddressOf()), S_OK);
        ASSERT_EQ(gangs->Create(nullptr, const_cast<LPWSTR>(u"Lead"), gang.GetAddressOf()), S_OK);
        // Fader and envelope share one group: the fader's moves go in through Notify, and the
        // envelope is where the test looks for them to come out.
        ASSERT_EQ(volume->Advise(fader.Get()), S_OK);
        ASSERT_EQ(volume->Advise(envelope.Get()), S_OK);
        ASSERT_EQ(table->Add(envelope.Get()), S_OK);
        ASSERT_EQ(panning->Advise(pan.Get()), S_OK);
        ASSERT_EQ(gang->Advise(volume.Get()), S_OK);
        ASSERT_EQ(gang->Advise(panning.Get()), S_OK);
        // The one group in offset mode and the one armed below are what the two counts of 1 after
        // loading refer to.
        ASSERT_EQ(panning->SetNotifyMode(TRUE), S_OK);
        ASSERT_EQ(panning->SetInitialOffset(0.4), S_OK);
        ASSERT_EQ(volume->EnableRecord(TRUE), S_OK);

        // Values the gang passed on while it was set up punched the track in
        // until the control falls quiet: let those time-outs run out.
        time.now = 10'000'000;
        for (const auto& timer : time.timerCalls())
            timer.callback->TimeExpired(timer.cookie);
        // Forget what the setup sent, so that the events compared below belong to the recorded
        // pass alone.
        envelope->clearCalls();

        // Record a pass: the fader is touched, moved twice and let go while
        // the transport plays.
        auto transport = Create<IAutomationTransport>(CLSID_AutomationTransport);
        ASSERT_TRUE(transport);
        ASSERT_EQ(transport->SetDocument(doc.Get()), S_OK);
        // The start position equals the clock's current value. The touch at 10'002'000 thus comes
        // 2000 after it and the release at 10'003'000 comes 3000 after it.
        ASSERT_EQ(transport->PREROLL(10'000'000, 1000, 500), S_OK);
        ASSERT_EQ(transport->Start(), S_OK);
        // The clock is set by hand to the same time that the punch call is given, and the first
        // move falls on that moment too.
        time.now = 10'002'000;
        ASSERT_EQ(volume->PunchIn(fader.Get(), 10'002'000, PUNCH_NOW), S_OK);
        ASSERT_EQ(volume->Notify(fader.Get(), 0.3, FALSE), S_OK);
        time.now = 10'003'000;
        ASSERT_EQ(volume->Notify(fader.Get(), 0.7, FALSE), S_OK);
        ASSERT_EQ(volume->PunchOut(fader.Get(), 10'003'000, PUNCH_NOW), S_OK);
        ASSERT_EQ(transport->Stop(), S_OK);
        INT recorded = 0;
        ASSERT_EQ(transport->GetRecordedCount(&recorded), S_OK);
        EXPECT_EQ(recorded, 1);
        std::vector<std::string> wanted = {"OnInitRecord", "OnPunchIn",  "OnNotify",
                                           "OnNotify",     "OnPunchOut", "OnEndRecord"};
        std::vector<std::string> seen = envelope->events();
        // Other events are dropped and the rest keep their order. The comparison is therefore
        // strict about these six, with both moves between punch-in and punch-out, but tolerates
        // further calls to the envelope.
        seen.erase(std::remove_if(seen.begin(), seen.end(),
                                  [&](const std::string& m) {
                                      return std::find(wanted.begin(), wanted.end(), m) ==
                                             wanted.end();
                                  }),
                   seen.end());
        EXPECT_EQ(seen, wanted);
        const auto notes = envelope->callsOf("OnNotify");
        ASSERT_EQ(notes.size(), 2u);
        EXPECT_DOUBLE_EQ(notes[0].value, 0.3);
        EXPECT_DOUBLE_EQ(notes[1].value, 0.7);
        // The transport lets go of the document and is released before the snapshot and the save,
        // so both see the document with the pass over.
        ASSERT_EQ(transport->SetDocument(nullptr), S_OK);
        transport = nullptr;

        saved = Snapshot(groups.Get());
        GUID unboundId{};
        ASSERT_EQ(unbound->GetID(&unboundId), S_OK);
        // The group without connections is not expected back from the file, so it is taken out of
        // the snapshot: three groups were created and two remain to be compared.
        saved.erase(std::remove_if(saved.begin(), saved.end(),
                                   [&](const GroupState& g) { return g.id == unboundId; }),
                    saved.end());
        ASSERT_EQ(saved.size(), 2u);

        // The document's chunk inside the project's root chunk.
        CStreamFile file;
        ASSERT_TRUE(file.Open(project, CStreamFile::Mode::kCreate));
        HRESULT hr = E_FAIL;
        CFileStreamTOC out(&file, TRUE, ProjectRoot::kClass, &hr);
        ComPtr<IPersistStream> automation;
        ASSERT_EQ(doc.As(&automation), S_OK);
        ProjectRoot root(automation.Get());
        // The order matters: the root is saved first, Finish completes the stream once its chunks
        // are written, and only then is the file closed.
        ASSERT_EQ(root.Save(&out, TRUE), S_OK);
        ASSERT_EQ(out.Finish(), S_OK);
        // The TRUE given to Save asks for the changed state to be cleared. S_FALSE is itself a
        // success code, so the result is compared directly and not with SUCCEEDED.
        EXPECT_EQ(persist->IsDirty(), S_FALSE);
        EXPECT_EQ(file.Close(), CStreamFile::Status::kOk);

        for (auto [group, conn] :
             {std::pair{volume, fader}, std::pair{volume, envelope}, std::pair{panning, pan}})
            ASSERT_EQ(group->Unadvise(conn.Get()), S_OK);
    }
    // With the library gone from memory, the document below cannot draw on anything the first one
    // left behind there.
    CoFreeUnusedLibrariesEx(0, 0);
    EXPECT_FALSE(Loaded());
    {
        CStreamFile file;
        ASSERT_TRUE(file.Open(project, CStreamFile::Mode::kRead));
        HRESULT hr = E_FAIL;
        CFileStreamTOC in(&file, FALSE, ProjectRoot::kClass, &hr);
        ASSERT_EQ(hr, S_OK);
        auto doc = Create<IAutomationDoc>(CLSID_AutomationDoc);
        ASSERT_TRUE(doc);
        // InitNew is not called this time, because loading takes its place in bringing the
        // document into a valid state. The clock is set before the load.
        ASSERT_EQ(doc->SetTimeServer(&time), S_OK);
        ComPtr<IPersistStreamInit> persist;
        ComPtr<IPersistStream> automation;
        ASSERT_EQ(doc.As(&persist), S_OK);
        ASSERT_EQ(doc.As(&automation), S_OK);
        ProjectRoot root(automation.Get());
        // Cleared first, so that the values checked after loading can only have come from the
        // file.
        root.head = root.tail = 0;
        ASSERT_EQ(root.Load(&in), S_OK);
        EXPECT_EQ(root.head, 0x600Du);
        EXPECT_EQ(root.tail, 0xBEEFu);

        ComPtr<IParamConnectionGroups> groups;
        ASSERT_EQ(doc.As(&groups), S_OK);
        EXPECT_EQ(Snapshot(groups.Get()), saved);
        std::uint32_t armed = 0, offsets = 0;
        ASSERT_EQ(groups->GetRecordEnabledCount(&armed), S_OK);
        ASSERT_EQ(groups->GetOffsetModeCount(&offsets), S_OK);
        EXPECT_EQ(armed, 1u);
        EXPECT_EQ(offsets, 1u);
        EXPECT_EQ(persist->IsDirty(), S_FALSE);

        // The program's fader comes back and finds its group by attributes.
        auto fader = Connection(kFader, CONNTYPE_AUDIO, 3, 1);
        // No connection is bound in the new document yet, so the match has to come from the
        // records loaded with the group. Audio, track 3 and parameter 1 fit the volume group only;
        // the pan was on track 4 with parameter 2.
        GUID any = GUID_NULL, track = CONTAINER_TRACK, audio = CONNTYPE_AUDIO;
        ComPtr<IEnumParamConnectionGroups> found;
        std::uint32_t count = 0;
        ASSERT_EQ(groups->FindByAttribute(&audio, &track, 3, &any, &any, &any, &any, 1, nullptr,
                                          found.GetAddressOf(), &count),
                  S_OK);
        ASSERT_EQ(count, 1u);
        ComPtr<IParamConnectionGroup> volume;
        // Here a smart pointer takes over the reference from Next, so no Release by hand is
        // needed.
        ASSERT_EQ(found->Next(1, volume.GetAddressOf(), nullptr), S_OK);
        ASSERT_EQ(volume->Advise(fader.Get()), S_OK);
        std::uint32_t connections = 0;
        ASSERT_EQ(volume->GetConnectionCount(&connections), S_OK);
        // The saved group had two connections, yet the count is 1: loaded records are not live
        // connections, and only the fader has been bound again.
        EXPECT_EQ(connections, 1u);
        ASSERT_EQ(volume->Unadvise(fader.Get()), S_OK);
    }
    CoFreeUnusedLibrariesEx(0, 0);
    EXPECT_FALSE(Loaded());
}

}  // namespace
