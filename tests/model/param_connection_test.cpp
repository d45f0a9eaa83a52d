// The parameter connection template and the envelope connection against a
// fake automation document: the attribute lock, container handles, the
// offset and binding refusals, GUID numbers running out, and which engine
// calls reach the envelope's owner.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "foundation/containers/guid_atoms.h"
#include "model/automation/param_connection_envelope.h"
#include "platform/com/task_mem.h"
#include "tests/support/fake_automation_document.h"

namespace {

using platform::com::guidOf;
using vexil_test::FakeAutomationDocument;

constexpr GUID kPcMidiController = guidOf("B7BDD95B-001C-11D4-8544-009027DC745A");
constexpr GUID kPcAudioVolume = guidOf("B7BDD94F-001C-11D4-8544-009027DC745A");

// An envelope owner that writes down what reaches it.
class PcRecordingOwner final : public CPCEDescendent {
public:
    std::vector<std::string> calls;
    HRESULT OnAdvise(IParamConnection*) override { return Note("OnAdvise"); }
    HRESULT OnUnadvise(IParamConnection*) override { return Note("OnUnadvise"); }
    HRESULT OnNotify(double) override { return Note("OnNotify"); }
    HRESULT OnReset() override { return Note("OnReset"); }
    HRESULT OnAddEnvelope(std::uint32_t, _MP_ENVELOPE_SEGMENT*, std::int64_t,
                          std::int64_t) override {
        return Note("OnAddEnvelope");
    }
    HRESULT OnFlushEnvelope(std::int64_t, std::int64_t) override {
        return Note("OnFlushEnvelope");
    }
    HRESULT GetValueAt(std::int64_t*, double*) override { return Note("GetValueAt"); }
    HRESULT GetEnvelope(std::int64_t, std::int64_t, std::uint32_t*, _MP_ENVELOPE_SEGMENT**,
                        std::uint32_t) override {
        return Note("GetEnvelope");
    }
    HRESULT OnInitRecord() override { return Note("OnInitRecord"); }
    HRESULT OnPunchIn(std::int64_t, PUNCH_TYPE) override { return Note("OnPunchIn"); }
    HRESULT OnPunchOut(std::int64_t, PUNCH_TYPE) override { return Note("OnPunchOut"); }
    HRESULT OnEndRecord() override { return Note("OnEndRecord"); }

private:
    HRESULT Note(const char* name) {
        calls.push_back(name);
        // A result of its own, so that the forwarder is seen passing it on.
        return 7;
    }
};

class ParamConnectionTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CParamConnectionEnvelope::Create(&conn, static_cast<IParamConnections*>(&doc),
                                                   &owner, nullptr),
                  S_OK);
    }
    void TearDown() override {
        if (conn)
            conn->Release();
    }

    FakeAutomationDocument doc;
    PcRecordingOwner owner;
    CParamConnectionEnvelope* conn = nullptr;
};

TEST_F(ParamConnectionTest, AttributeSettersWorkOnlyBetweenLockAndUnlock) {
    GUID kind = CONTAINER_TRACK, cat = CATEGORY_MIXER, cls = GUID_NULL, type = CONNTYPE_ENVELOPE;
    GUID param = kPcAudioVolume;
    auto setters = [&] {
        return std::vector<HRESULT>{conn->SetConnectionType(&type),
                                    conn->SetContainerAttributes(&kind, kNoContainer, nullptr),
                                    conn->SetCategoryAttributes(&cat, &cls),
                                    conn->SetParameterAttributes(&param, 2)};
    };
    EXPECT_EQ(setters(), std::vector<HRESULT>(4, E_FAIL));
    ASSERT_EQ(conn->Lock(TRUE), S_OK);
    EXPECT_EQ(conn->Lock(TRUE), E_ACCESSDENIED);
    EXPECT_EQ(setters(), std::vector<HRESULT>(4, S_OK));
    ASSERT_EQ(conn->Lock(FALSE), S_OK);
    EXPECT_EQ(doc.updateLocks, 1);
    EXPECT_EQ(doc.updates, 1);
    EXPECT_EQ(conn->Lock(FALSE), S_OK);  // not locked: nothing to do
    EXPECT_EQ(doc.updates, 1);

    GUID gotType{}, gotCat{}, gotCls{}, gotParam{};
    std::uint32_t number = 0;
    EXPECT_EQ(conn->GetConnectionType(&gotType), S_OK);
    EXPECT_EQ(conn->GetCategoryAttributes(&gotCat, &gotCls), S_OK);
    EXPECT_EQ(conn->GetParameterAttributes(&gotParam, &number), S_OK);
    EXPECT_EQ(gotType, CONNTYPE_ENVELOPE);
    EXPECT_EQ(gotCat, CATEGORY_MIXER);
    EXPECT_EQ(gotParam, kPcAudioVolume);
    EXPECT_EQ(number, 2u);
}

TEST_F(ParamConnectionTest, TheDocumentDecidesWhetherTheAttributesLockAndUnlock) {
    doc.updateLockResult = E_ACCESSDENIED;
    EXPECT_EQ(conn->Lock(TRUE), E_FAIL);
    GUID type = CONNTYPE_ENVELOPE;
    EXPECT_EQ(conn->SetConnectionType(&type), E_FAIL);

    doc.updateLockResult = S_OK;
    doc.updateResult = E_UNEXPECTED;
    ASSERT_EQ(conn->Lock(TRUE), S_OK);
    EXPECT_EQ(conn->Lock(FALSE), E_FAIL);
    // Still locked: the setters work and a new lock is refused.
    EXPECT_EQ(conn->SetConnectionType(&type), S_OK);
    EXPECT_EQ(conn->Lock(TRUE), E_ACCESSDENIED);
}

TEST_F(ParamConnectionTest, ContainerHandlesComeFromTheDocumentUnlessThereIsNoContainer) {
    GUID kind = CONTAINER_TRACK, id = guidOf("00000000-0000-0000-0000-0000000000C1");
    ASSERT_EQ(conn->Lock(TRUE), S_OK);
    ASSERT_EQ(conn->SetContainerAttributes(&kind, kNoContainer, &id), S_OK);
    EXPECT_EQ(doc.documentCalls, 0);
    GUID gotKind{}, gotId{};
    INT number = 0;
    EXPECT_EQ(conn->GetContainerAttributes(&gotKind, &number, &gotId), S_FALSE);
    EXPECT_EQ(number, kNoContainer);
    EXPECT_EQ(gotKind, CONTAINER_TRACK);
    EXPECT_EQ(gotId, id);
    // Without the number the answer is plain S_OK.
    EXPECT_EQ(conn->GetContainerAttributes(&gotKind, nullptr, nullptr), S_OK);

    // A handle the document has, then one it makes on the spot.
    ASSERT_EQ(conn->SetContainerAttributes(&kind, 3, nullptr), S_OK);
    EXPECT_EQ(doc.documentCalls, 1);
    EXPECT_EQ(conn->GetContainerAttributes(nullptr, &number, &gotId), S_OK);
    EXPECT_EQ(number, 40);
    EXPECT_EQ(gotId, GUID_NULL);
    doc.getHandleResult = S_FALSE;
    doc.handle = 41;
    ASSERT_EQ(conn->SetContainerAttributes(&kind, 4, nullptr), S_OK);
    EXPECT_EQ(doc.documentCalls, 3);
    INT handle = 0;
    EXPECT_EQ(conn->GetContainerAttributesWithHandle(&gotKind, nullptr, &handle, nullptr), S_OK);
    EXPECT_EQ(handle, 41);
    conn->Lock(FALSE);
}

TEST_F(ParamConnectionTest, InitialOffsetsOutsideZeroToOneAreRefused) {
    const struct {
        double value;
        HRESULT expected;
    } cases[] = {{1.5, E_INVALIDARG}, {-0.1, E_INVALIDARG}, {std::nan(""), E_INVALIDARG},
                 {0.0, S_OK},         {1.0, S_OK},          {0.25, S_OK}};
    for (const auto& c : cases)
        EXPECT_EQ(conn->SetInitialOffset(c.value), c.expected) << c.value;
}

TEST_F(ParamConnectionTest, OffsetModeIsForVolumePanAndFourControllers) {
    const GUID kNoOffsetContainer = guidOf("4EBCC744-E83E-4C85-AC92-6177217BD097");
    const struct {
        GUID container;
        GUID type;
        std::uint32_t number;
        HRESULT expected;
    } cases[] = {
        {CONTAINER_TRACK, kPcMidiController, 7, S_OK},
        {CONTAINER_TRACK, kPcMidiController, 1, S_FALSE},
        {CONTAINER_TRACK, kPcMidiController, 0x05000000u | 93, S_OK},  // channel bits ignored
        {CONTAINER_TRACK, kPcAudioVolume, 0, S_OK},
        {kNoOffsetContainer, kPcAudioVolume, 0, S_FALSE},
        {CONTAINER_TRACK, GUID_NULL, 7, S_FALSE},
    };
    for (const auto& c : cases) {
        GUID container = c.container, type = c.type;
        ASSERT_EQ(conn->Lock(TRUE), S_OK);
        conn->SetContainerAttributes(&container, kNoContainer, nullptr);
        conn->SetParameterAttributes(&type, c.number);
        ASSERT_EQ(conn->Lock(FALSE), S_OK);
        EXPECT_EQ(conn->IsOffsetable(), c.expected) << c.number;
    }
}

TEST_F(ParamConnectionTest, BindingRefusesUntargetedAndContainerlessConnections) {
    // Never targeted: the engine's own type.
    EXPECT_EQ(conn->BindToConnectionGroup(), E_UNEXPECTED);
    EXPECT_EQ(doc.finds, 0);
    // An envelope needs a container.
    GUID type = CONNTYPE_ENVELOPE;
    ASSERT_EQ(conn->Lock(TRUE), S_OK);
    conn->SetConnectionType(&type);
    ASSERT_EQ(conn->Lock(FALSE), S_OK);
    EXPECT_EQ(conn->BindToConnectionGroup(), E_FAIL);
    EXPECT_EQ(doc.finds, 0);
    IParamConnectionGroup* group = nullptr;
    EXPECT_EQ(conn->GetConnectionGroup(&group), S_FALSE);
    EXPECT_EQ(group, nullptr);
}

TEST_F(ParamConnectionTest, FreshConnectionsHaveTheirOwnIdsAndLeaveTheListWhenReleased) {
    GUID first{}, second{};
    ASSERT_EQ(conn->GetID(&first), S_OK);
    EXPECT_NE(first, GUID_NULL);
    CParamConnectionEnvelope* other = nullptr;
    ASSERT_EQ(CParamConnectionEnvelope::Create(&other, static_cast<IParamConnections*>(&doc),
                                               &owner, nullptr),
              S_OK);
    other->GetID(&second);
    EXPECT_NE(first, second);
    EXPECT_EQ(doc.adds, 2);
    other->Release();
    EXPECT_EQ(doc.removes, 1);

    double value = 0;
    EXPECT_EQ(conn->GetCurrentValue(&value), S_OK);
    EXPECT_DOUBLE_EQ(value, 0.5);  // the neutral value of a fresh connection
    LPWSTR name = nullptr;
    ASSERT_EQ(conn->GetName(&name), S_OK);
    EXPECT_EQ(std::u16string(name), u"");
    CoTaskMemFree(name);
    EXPECT_EQ(conn->SetName(const_cast<LPWSTR>(u"Volume")), S_OK);
    ASSERT_EQ(conn->GetName(&name), S_OK);
    EXPECT_EQ(std::u16string(name), u"Volume");
    CoTaskMemFree(name);
}

TEST(ParamConnectionAtoms, AGuidWithoutANumberLeavesTheOldAttribute) {
    foundation::GuidAtomTable table;
    param_connection::UseAtomTable(&table);
    {
        FakeAutomationDocument doc;
        PcRecordingOwner owner;
        CParamConnectionEnvelope* conn = nullptr;
        ASSERT_EQ(CParamConnectionEnvelope::Create(&conn, static_cast<IParamConnections*>(&doc),
                                                   &owner, nullptr),
                  S_OK);
        GUID kept = kPcAudioVolume;
        ASSERT_EQ(conn->Lock(TRUE), S_OK);
        ASSERT_EQ(conn->SetParameterAttributes(&kept, 4), S_OK);
        // Use up every number.
        GUID filler{0, 0x1234, 0x5678, {}};
        for (std::uint32_t i = 1; table.Register(filler) != 0; ++i)
            filler.Data1 = i;
        GUID fresh = guidOf("00000000-0000-0000-0000-00000000F00D");
        EXPECT_EQ(conn->SetParameterAttributes(&fresh, 5), E_OUTOFMEMORY);
        GUID kind = fresh;
        EXPECT_EQ(conn->SetContainerAttributes(&kind, kNoContainer, nullptr), E_OUTOFMEMORY);
        conn->Lock(FALSE);
        GUID type{};
        std::uint32_t number = 0;
        conn->GetParameterAttributes(&type, &number);
        EXPECT_EQ(type, kPcAudioVolume);
        EXPECT_EQ(number, 4u);
        conn->Release();
    }
    param_connection::UseAtomTable(nullptr);
}

TEST(ParamConnectionEnvelopeCreate, ANullOwnerOrDocumentMakesNothing) {
    FakeAutomationDocument doc;
    PcRecordingOwner owner;
    CParamConnectionEnvelope* conn = nullptr;
    EXPECT_EQ(CParamConnectionEnvelope::Create(&conn, static_cast<IParamConnections*>(&doc),
                                               nullptr, nullptr),
              E_POINTER);
    EXPECT_EQ(CParamConnectionEnvelope::Create(&conn, nullptr, &owner, nullptr), E_POINTER);
    EXPECT_EQ(conn, nullptr);
    EXPECT_EQ(doc.adds, 0);
    EXPECT_EQ(doc.refs.load(), 0);
    // A document that refuses the connection: its error, nothing kept.
    doc.addResult = E_ACCESSDENIED;
    EXPECT_EQ(CParamConnectionEnvelope::Create(&conn, static_cast<IParamConnections*>(&doc),
                                               &owner, nullptr),
              E_ACCESSDENIED);
    EXPECT_EQ(conn, nullptr);
    EXPECT_EQ(doc.refs.load(), 0);
}

TEST_F(ParamConnectionTest, EnvelopeCallsReachTheOwnerAndNoticesStopAtTheConnection) {
    IParamConnectionEnvelope* envelope = nullptr;
    ASSERT_EQ(conn->QueryInterface(platform::com::uuidof<IParamConnectionEnvelope>(),
                                   platform::com::ppvArg(&envelope)),
              S_OK);
    std::uint32_t count = 0;
    _MP_ENVELOPE_SEGMENT* segments = nullptr;
    std::int64_t t = 0;
    double v = 0;
    const std::vector<std::pair<std::string, HRESULT>> forwarded = {
        {"GetEnvelope", envelope->GetEnvelope(0, 10, &count, &segments, 0)},
        {"GetValueAt", envelope->GetValueAt(&t, &v)},
        {"OnAdvise", envelope->OnAdvise(nullptr)},
        {"OnUnadvise", envelope->OnUnadvise(nullptr)},
        {"OnNotify", envelope->OnNotify(0.5)},
        {"OnReset", envelope->OnReset()},
        {"OnAddEnvelope", envelope->OnAddEnvelope(0, nullptr, 0, 1)},
        {"OnFlushEnvelope", envelope->OnFlushEnvelope(0, 1)},
        {"OnInitRecord", envelope->OnInitRecord()},
        {"OnPunchIn", envelope->OnPunchIn(0, PUNCH_NOW)},
        {"OnPunchOut", envelope->OnPunchOut(0, PUNCH_NOW)},
        {"OnEndRecord", envelope->OnEndRecord()},
    };
    ASSERT_EQ(owner.calls.size(), forwarded.size());
    for (std::size_t i = 0; i < forwarded.size(); ++i) {
        EXPECT_EQ(owner.calls[i], forwarded[i].first);
        EXPECT_EQ(forwarded[i].second, 7) << forwarded[i].first;
    }
    owner.calls.clear();
    EXPECT_EQ(envelope->OnModeChange(TRUE), S_OK);
    EXPECT_EQ(envelope->OnEnableGroup(TRUE), S_OK);
    EXPECT_EQ(envelope->OnEnableRecord(TRUE), S_OK);
    EXPECT_EQ(envelope->OnGangAdvise(nullptr, nullptr), S_OK);
    EXPECT_EQ(envelope->OnGangUnadvise(nullptr, nullptr), S_OK);
    EXPECT_TRUE(owner.calls.empty());
    EXPECT_EQ(envelope->SetParameterName(const_cast<LPWSTR>(u"x")), E_NOTIMPL);
    EXPECT_EQ(conn->Initialize(), E_NOTIMPL);
    EXPECT_EQ(envelope->GetParamInfo(nullptr), E_POINTER);

    // Without an owner nothing is forwarded any more.
    conn->DetachOwner();
    EXPECT_EQ(envelope->GetEnvelope(0, 10, &count, &segments, 0), E_UNEXPECTED);
    EXPECT_EQ(envelope->OnNotify(0.5), E_UNEXPECTED);
    EXPECT_TRUE(owner.calls.empty());
    envelope->Release();
}

TEST(NotifyGroupsByAttribute, NullArgumentsNeverReachTheDocument) {
    FakeAutomationDocument doc;
    GUID kind = CONTAINER_TRACK;
    EXPECT_EQ(NotifyGroupsByAttribute(&doc, &kind, nullptr, 0.5, 3), E_INVALIDARG);
    EXPECT_EQ(NotifyGroupsByAttribute(nullptr, &kind, &kind, 0.5, 3), E_INVALIDARG);
    EXPECT_EQ(doc.finds, 0);
    // Nothing found is no failure.
    EXPECT_EQ(NotifyGroupsByAttribute(&doc, &kind, &kPcAudioVolume, 0.5, 3), S_OK);
    EXPECT_EQ(doc.finds, 1);
}

}  // namespace
