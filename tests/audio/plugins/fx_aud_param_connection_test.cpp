// Plug-in parameter connections made through the real automation document:
// creation and its argument checks, the plug-in's IMediaParams reached
// through the connection, two plug-ins automated by one group (each gets the
// envelope in its own range), and the sampling interval taken from the audio
// settings.
#include "audio/plugins/params/fx_aud_param_connection.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "audio/data/disk_buffer_pool.h"
#include "interfaces/media_params.h"
#include "tests/audio/data/aud_layer_fakes.h"
#include "tests/support/fake_time_convert.h"
#include "tests/support/pelmoxa_document.h"
#include "tests/audio/plugins/params_test_fakes.h"

namespace {

using platform::com::ComPtr;
using platform::com::guidOf;
using params_test::FakeParamTarget;

constexpr GUID kFxpParamType = guidOf("F12EFB40-5389-11D4-8ECE-00104BC92503");
constexpr GUID kFxpProxyClass = guidOf("9D76D266-608C-42F4-A902-BC5D93ECA862");
constexpr std::int64_t kFxpSecond = 10'000'000;

class FxAudParamConnectionLibraryTest : public ::testing::Test {
protected:
    // The table is a second interface of the same document, so a lookup through it sees what
    // creation registers there. The ASSERT steps stop at the first failure, so no test body runs
    // with a null document or table.
    void SetUp() override {
        ASSERT_TRUE(library.Registered());
        doc = library.NewDocument(&time);
        ASSERT_TRUE(doc);
        ASSERT_EQ(doc.As(&table), S_OK);
    }

    // Parameter `number` of the plug-in in chain slot `slot`, as the graph
    // builder registers it.
    HRESULT Make(FakeParamTarget& plugin, std::uint32_t index, std::int32_t slot,
                 std::uint32_t number, IParamConnection** out, IUnknown* document = nullptr) {
        // Creation takes its GUIDs through non-const pointers, so the constants are copied into
        // locals that last for the call.
        GUID type = CONNTYPE_AUDIO, container = kFxpContainer, none = GUID_NULL;
        GUID category = CATEGORY_PLUGIN, proxy = kFxpProxyClass, param = kFxpParamType;
        // A null `document` stands for the fixture's own one; a test passes another object only to
        // see it refused. Every connection made here has the neutral value 0.25.
        return CreateFxAudParamConnection(document ? document : doc.Get(), index, u"Cutoff", 0.25,
                                          &type, &container, slot, &none, &category, &proxy,
                                          &param, 0, number, &plugin, nullptr, out);
    }
    // Looks the connection up by its own id. Only S_OK counts as found, and the ComPtr gives back
    // the reference that a successful Find hands out.
    bool InTable(IParamConnection* c) {
        GUID id = GUID_NULL;
        c->GetID(&id);
        ComPtr<IParamConnection> found;
        return table->Find(&id, found.GetAddressOf()) == S_OK;
    }

    static constexpr GUID kFxpContainer = guidOf("5E1D0C2B-3A49-4867-9F8E-7D6C5B4A3921");
    // Members are destroyed in reverse order, so the table and the document are let go before the
    // time converter and the library they were made from.
    vexil_test::PelmoxaDocuments library;
    vexil_test::FakeTimeConvert time;
    ComPtr<IAutomationDoc> doc;
    ComPtr<IParamConnections> table;
};

TEST_F(FxAudParamConnectionLibraryTest, CreationRegistersDescribesAndDrivesThePlugin) {
    // The range 20 to 20000 makes scaling visible, and the jump capability alone rules out passing
    // a linear ramp through as it is.
    FakeParamTarget plugin(20.0f, 20000.0f, MP_CAPS_CURVE_JUMP, false);
    IParamConnection* c = nullptr;
    ASSERT_EQ(Make(plugin, 3, 7, 3, &c), S_OK);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(InTable(c));
    // One count belongs to the test's own object and one to the connection.
    EXPECT_EQ(plugin.refs, 2u);  // the connection holds its plug-in

    GUID id = GUID_NULL;
    EXPECT_EQ(c->GetID(&id), S_OK);
    EXPECT_NE(id, GUID_NULL);
    GUID type = GUID_NULL, container = GUID_NULL, containerGuid = GUID_NULL, param = GUID_NULL;
    INT slot = 0;
    std::uint32_t number = 0;
    EXPECT_EQ(c->GetConnectionType(&type), S_OK);
    EXPECT_EQ(type, CONNTYPE_AUDIO);
    EXPECT_EQ(c->GetContainerAttributes(&container, &slot, &containerGuid), S_OK);
    EXPECT_EQ(container, kFxpContainer);
    EXPECT_EQ(slot, 7);
    EXPECT_EQ(c->GetParameterAttributes(&param, &number), S_OK);
    EXPECT_EQ(param, kFxpParamType);
    EXPECT_EQ(number, 3u);
    double neutral = 0.0;
    EXPECT_EQ(c->GetNeutralValue(&neutral), S_OK);
    EXPECT_DOUBLE_EQ(neutral, 0.25);

    // Values reach the plug-in's parameter in its own range.
    ASSERT_EQ(c->OnNotify(0.5), S_OK);
    ASSERT_EQ(plugin.sets.size(), 1u);
    EXPECT_EQ(plugin.sets[0].first, 3u);
    // The normalized 0.5 lands halfway through the range: 20 + 0.5 * 19980 = 10010.
    EXPECT_FLOAT_EQ(plugin.sets[0].second, 10010.0f);

    // The description was read at creation: a jump-only parameter gets a
    // sampled ramp.
    _MP_ENVELOPE_SEGMENT ramp{0, kFxpSecond, 0.0f, 1.0f, MP_CURVE_LINEAR, 0};
    ASSERT_EQ(c->OnAddEnvelope(1, &ramp, 0, kFxpSecond), S_OK);
    ASSERT_EQ(plugin.envelopes.size(), 1u);
    // With no audio layer running, points lie 500,000 units apart. One second of 10,000,000 units
    // gives 20 steps, and counting both ends makes 21 points.
    EXPECT_EQ(plugin.envelopes[0].size(), 21u);

    // The plug-in's parameter face is reached through the connection while
    // the connection drives it.
    ComPtr<IMediaParams> face;
    ASSERT_EQ(c->QueryInterface(platform::com::uuidof<IMediaParams>(),
                                platform::com::ppvArg(face.GetAddressOf())),
              S_OK);
    EXPECT_EQ(face.Get(), static_cast<IMediaParams*>(&plugin));
    // The reference from QueryInterface has to go first, or the count of 1 checked below would be
    // off by one.
    face = nullptr;
    // SetTarget is called on the concrete class, hence the cast from the interface pointer.
    auto* fx = dynamic_cast<CFxAudParamConnection*>(c);
    ASSERT_NE(fx, nullptr);
    fx->SetTarget(nullptr);
    EXPECT_EQ(plugin.refs, 1u);
    // Starting from a non-null value shows that the failed query really clears the output pointer.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(c->QueryInterface(platform::com::uuidof<IMediaParams>(), &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);

    // The table entry does not outlive the connection: after this release the id saved earlier no
    // longer finds anything.
    c->Release();
    EXPECT_EQ(table->Find(&id, ComPtr<IParamConnection>().GetAddressOf()) == S_OK, false);
}

TEST_F(FxAudParamConnectionLibraryTest, BadArgumentsAndAForeignDocumentLeaveNothingBehind) {
    FakeParamTarget plugin(0.0f, 1.0f, 0, false);
    GUID type = CONNTYPE_AUDIO, container = kFxpContainer, category = CATEGORY_PLUGIN;
    GUID param = kFxpParamType;
    // A marker that is never dereferenced, since each call it is passed to is expected to fail. It
    // is set to null before the foreign document is tried.
    IParamConnection* c = reinterpret_cast<IParamConnection*>(1);
    // Each row nulls one pointer and keeps the others in this struct valid, so a failure points at
    // that single argument; `what` names it in the test output.
    struct Case {
        const char* what;
        IUnknown* document;
        GUID *type, *container, *category, *param;
        IMediaParams* target;
    };
    const Case cases[] = {
        {"document", nullptr, &type, &container, &category, &param, &plugin},
        {"connection type", doc.Get(), nullptr, &container, &category, &param, &plugin},
        {"container", doc.Get(), &type, nullptr, &category, &param, &plugin},
        {"category", doc.Get(), &type, &container, nullptr, &param, &plugin},
        {"parameter type", doc.Get(), &type, &container, &category, nullptr, &plugin},
        {"plug-in", doc.Get(), &type, &container, &category, &param, nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(CreateFxAudParamConnection(k.document, 0, u"x", 0.0, k.type, k.container, 0,
                                             nullptr, k.category, nullptr, k.param, 0, 0, k.target,
                                             nullptr, &c),
                  E_INVALIDARG);
    }
    // The missing output pointer is tried apart from the table, because the loop always passes
    // `&c`.
    EXPECT_EQ(CreateFxAudParamConnection(doc.Get(), 0, u"x", 0.0, &type, &container, 0, nullptr,
                                         &category, nullptr, &param, 0, 0, &plugin, nullptr,
                                         nullptr),
              E_INVALIDARG);

    // Something that is not an automation document has no tables.
    c = nullptr;
    // The plug-in is a live COM object, so it gets past the null check and fails later, with
    // E_FAIL instead of E_INVALIDARG.
    EXPECT_EQ(Make(plugin, 0, 0, 0, &c, static_cast<IMediaParams*>(&plugin)), E_FAIL);
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(plugin.refs, 1u);
    // The document's table must still be empty after all the failed attempts, so asking the
    // enumerator for one item cannot return S_OK.
    ComPtr<IEnumParamConnections> all;
    ASSERT_EQ(table->Enum(all.GetAddressOf()), S_OK);
    ComPtr<IParamConnection> any;
    EXPECT_NE(all->Next(1, any.GetAddressOf(), nullptr), S_OK);
}

// Two plug-in connections in one group: the group hands both the same
// segment array, and each must scale it into its own range without the other
// seeing the change.
TEST_F(FxAudParamConnectionLibraryTest, TwoPluginsOfOneGroupEachGetTheEnvelopeInTheirRange) {
    // With the linear capability added, the envelope is expected to arrive as segments, two in and
    // two out, instead of sampled jumps.
    FakeParamTarget wide(20.0f, 20000.0f, MP_CAPS_CURVE_JUMP | MP_CAPS_CURVE_LINEAR, false);
    FakeParamTarget narrow(0.0f, 2.0f, MP_CAPS_CURVE_JUMP | MP_CAPS_CURVE_LINEAR, false);
    IParamConnection* a = nullptr;
    IParamConnection* b = nullptr;
    // Slot 4 and parameter number 1 are the same for both, so they describe the same group. The
    // indexes 1 and 5 differ, which later shows that the plug-in is addressed by index and not by
    // number.
    ASSERT_EQ(Make(wide, 1, 4, 1, &a), S_OK);
    ASSERT_EQ(Make(narrow, 5, 4, 1, &b), S_OK);
    ASSERT_EQ(a->BindToConnectionGroup(), S_OK);
    ComPtr<IParamConnectionGroup> ga, gb;
    ASSERT_EQ(a->GetConnectionGroup(ga.GetAddressOf()), S_OK);
    // Binding by attributes keeps one plug-in connection per group; the
    // second joins the group directly.
    EXPECT_EQ(b->BindToConnectionGroup(), E_UNEXPECTED);
    ASSERT_EQ(ga->Advise(b), S_OK);
    ASSERT_EQ(b->GetConnectionGroup(gb.GetAddressOf()), S_OK);
    ASSERT_EQ(ga.Get(), gb.Get());
    std::uint32_t members = 0;
    ASSERT_EQ(ga->GetConnectionCount(&members), S_OK);
    EXPECT_EQ(members, 2u);

    // The segments meet at one second with the value 0.5, so the envelope has three corner values:
    // 0, 0.5 and 1.
    _MP_ENVELOPE_SEGMENT segs[] = {{0, kFxpSecond, 0.0f, 0.5f, MP_CURVE_LINEAR, 0},
                                   {kFxpSecond, 2 * kFxpSecond, 0.5f, 1.0f, MP_CURVE_SQUARE, 0}};
    ASSERT_EQ(ga->AddEnvelope(nullptr, 2, segs, 0, 2 * kFxpSecond), S_OK);
    EXPECT_EQ(segs[0].valEnd, 0.5f);  // the group's array is left alone
    EXPECT_EQ(segs[1].valEnd, 1.0f);

    // v0, v1 and v2 are those corners in the plug-in's range; v1 is both the end of the first
    // segment and the start of the second. For 0.5 the wide range gives 10010 and the narrow one
    // 0.5 * 2 = 1.
    struct Expect {
        FakeParamTarget* plugin;
        std::uint32_t index;
        float v0, v1, v2;
    };
    for (const Expect& e : {Expect{&wide, 1, 20.0f, 10010.0f, 20000.0f},
                            Expect{&narrow, 5, 0.0f, 1.0f, 2.0f}}) {
        ASSERT_EQ(e.plugin->envelopes.size(), 1u);
        EXPECT_EQ(e.plugin->envelopeIndex[0], e.index);
        const auto& got = e.plugin->envelopes[0];
        ASSERT_EQ(got.size(), 2u);
        EXPECT_FLOAT_EQ(got[0].valStart, e.v0);
        EXPECT_FLOAT_EQ(got[0].valEnd, e.v1);
        EXPECT_FLOAT_EQ(got[1].valStart, e.v1);
        EXPECT_FLOAT_EQ(got[1].valEnd, e.v2);
        EXPECT_EQ(got[1].iCurve, static_cast<std::int32_t>(MP_CURVE_SQUARE));
        EXPECT_EQ(got[1].rtEnd, 2 * kFxpSecond);
    }

    // Both connections leave the group, and the group pointers are dropped, before the final
    // releases. The counts of 1 then show that nothing still holds either plug-in.
    ASSERT_EQ(ga->Unadvise(a), S_OK);
    ASSERT_EQ(gb->Unadvise(b), S_OK);
    ga = nullptr;
    gb = nullptr;
    a->Release();
    b->Release();
    EXPECT_EQ(wide.refs, 1u);
    EXPECT_EQ(narrow.refs, 1u);
}

// The audio layer started over a fake engine whose settings say how far apart
// sampled points lie.
class FxpAudioLayer {
public:
    // The interval is written into the settings before the factory is installed and the engine
    // started, so the engine never starts with another value. EXPECT is used because a constructor
    // cannot contain ASSERT.
    explicit FxpAudioLayer(std::int32_t decimationMsec) {
        factory.root_.config.automationDecimationMsec = decimationMsec;
        SetAudioExtensionFactory(&factory);
        EXPECT_EQ(StartAudioEngine(32), 0);
    }
    // Stops the engine until its start count is zero, which also covers a start that failed. The
    // factory is a member and dies after this body, so the global pointer to it must be cleared
    // here.
    ~FxpAudioLayer() {
        while (GetAudioStartCount() > 0)
            StopAudioEngine();
        SetAudioExtensionFactory(nullptr);
        FreeDiskBufferPool();
    }
    file_ref_test::FakeRefFactory factory;
};

TEST(FxAudParamConnectionSettings, TheSamplingIntervalComesFromTheAudioSettings) {
    FakeParamTarget plugin(0.0f, 1.0f, MP_CAPS_CURVE_JUMP, false);
    _MP_ENVELOPE_SEGMENT ramp{0, kFxpSecond, 0.0f, 1.0f, MP_CURVE_LINEAR, 0};
    // A setting of 20 ms is 20 * 10,000 = 200,000 units, giving 50 steps and 51 points in one
    // second. The negative setting is expected to give the same 500,000 units as having no layer.
    struct Case {
        std::int32_t layerMsec;  // 0: no audio layer
        std::int64_t interval;
        std::size_t jumps;  // for one second of ramp
    };
    for (const Case& k : {Case{0, 500'000, 21}, Case{20, 200'000, 51}, Case{-5, 500'000, 21}}) {
        SCOPED_TRACE(k.layerMsec);
        // Declared inside the loop, the layer is up before the connection is created and is torn
        // down at the end of the pass, after the connection's release. The next case therefore
        // starts without it.
        std::unique_ptr<FxpAudioLayer> layer;
        if (k.layerMsec != 0)
            layer = std::make_unique<FxpAudioLayer>(k.layerMsec);
        // The connection is built directly, without a document or table. This AddRef is matched by
        // the Release at the end of the pass.
        auto* c = new CFxAudParamConnection();
        c->AddRef();
        ASSERT_EQ(c->Initialize(), S_OK);
        EXPECT_EQ(c->DecimationInterval(), k.interval);
        c->Attach(&plugin, nullptr, 0);
        // The plug-in is shared by all cases, so envelopes from the previous pass must go before
        // the count of one is checked.
        plugin.envelopes.clear();
        ASSERT_EQ(c->OnAddEnvelope(1, &ramp, 0, kFxpSecond), S_OK);
        ASSERT_EQ(plugin.envelopes.size(), 1u);
        EXPECT_EQ(plugin.envelopes[0].size(), k.jumps);
        c->SetTarget(nullptr);
        c->Release();
    }
}

}  // namespace
