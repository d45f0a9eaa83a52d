// The parameter collection with connections of the real automation document:
// values and descriptions per parameter kind, refusal during structural
// changes, envelopes and change points, stereo gains and their ramps.
#include "audio/plugins/params/aud_param_collection.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "audio/data/laws/gain_law.h"
#include "audio/data/laws/pan_law.h"
#include "audio/graph/params/audio_param_factory.h"
#include "audio/plugins/params/audio_param_connection.h"
#include "interfaces/audio_document.h"
#include "tests/support/fake_param_group.h"
#include "tests/support/fake_time_convert.h"
#include "tests/support/pelmoxa_document.h"
#include "tests/audio/plugins/params_test_fakes.h"

namespace {

using platform::com::guidOf;
using params_test::FakeParamOwner;

// The type GUID selects how a stored position is read back. Gain and the arbitrary kApcOther go
// through the fader taper, pan and kApcPlain stay linear, and the switch snaps to 0 or 1.
constexpr GUID kApcGain = guidOf("B7BDD94F-001C-11D4-8544-009027DC745A");
constexpr GUID kApcPan = guidOf("B7BDD950-001C-11D4-8544-009027DC745A");
constexpr GUID kApcSwitch = guidOf("B7BDD951-001C-11D4-8544-009027DC745A");
constexpr GUID kApcPlain = guidOf("3397148B-64E8-4F21-835E-D1BC428B654E");
constexpr GUID kApcOther = guidOf("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
// Fader position whose gain is exactly 1.0, about 0.795. As a group offset it therefore leaves a
// volume unchanged.
constexpr double kApcUnity = 101.0 / 127.0;
// One second in the 100 ns units of envelope times. Positions given to SetTime and returned as
// change points are in samples instead, 48000 to the second in these tests.
constexpr std::int64_t kApcSecond = 10000000;


// Takes the times in seconds: from 1 to 2 becomes 10000000 to 20000000. Equal times give a segment
// of no length, used below for a jump.
MP_ENVELOPE_SEGMENT ApcSeg(double from, double to, float a, float b, MP_CURVE_TYPE curve) {
    return {static_cast<std::int64_t>(from * kApcSecond), static_cast<std::int64_t>(to * kApcSecond),
            a, b, static_cast<std::int32_t>(curve), 0};
}

// Narrows each UTF-16 unit to a char, which keeps the text intact only for ASCII such as "dB" or
// "Level". The input must be zero-terminated.
std::string ApcText(const WCHAR* text) {
    std::string out;
    for (; *text; ++text)
        out.push_back(static_cast<char>(*text));
    return out;
}

class AudParamCollectionTest : public ::testing::Test {
protected:
    // The connection factory is registered and the owner given its document before the collection
    // is created. A failed assertion leaves coll null, which TearDown allows for.
    void SetUp() override {
        ASSERT_TRUE(library.Registered());
        doc = library.NewDocument(&time);
        ASSERT_TRUE(doc);
        RegisterAudioParamConnections();
        owner.doc = doc.Get();
        IAudParamCollection* made = nullptr;
        ASSERT_EQ(CAudParamCollection::CreateForOwner(&made, &owner), S_OK);
        // The factory returns the interface; the tests need the concrete class for members such as
        // BeginStructuralChange. The cast adds no reference, so coll carries the one from
        // creation.
        coll = static_cast<CAudParamCollection*>(made);
    }
    void TearDown() override {
        // Null after a failed SetUp, or when a test has released the collection itself and cleared
        // the pointer.
        if (coll)
            coll->Release();
        UnregisterAudioParamConnections();
    }

    std::uint32_t Add(const GUID& type, double def = 0.0, const WCHAR* name = u"Volume") {
        // The current count is passed as the position, so the new parameter lands at the end and
        // this value stays its index.
        const std::uint32_t index = coll->GetParamCount();
        GUID t = type;
        EXPECT_TRUE(SUCCEEDED(coll->AddParam(name, def, &CONNTYPE_AUDIO, &CONTAINER_BUS, 1, nullptr,
                                             &CATEGORY_MIXER, nullptr, &t, 0, index)));
        return index;
    }

    // A connection bound to a scripted group, appended as the graph does.
    std::uint32_t Append(const GUID& type, vexil_test::FakeParamGroup& group) {
        // EXPECT is used throughout because a fatal gtest assertion cannot return from a function
        // that yields a value.
        GUID ct = CONNTYPE_AUDIO, cont = CONTAINER_BUS, cat = CATEGORY_MIXER, t = type;
        GUID none = GUID_NULL, noClass = GUID_NULL;
        IParamConnection* c = nullptr;
        EXPECT_EQ(CreateAudioParamConnectionEx(doc.Get(), 0, u"Pan", 0, 0, &ct, &cont, 1, &none,
                                               &cat, &noClass, &t, nullptr, 0, nullptr, &c),
                  S_OK);
        auto* audio = dynamic_cast<CAudioParamConnection*>(c);
        EXPECT_NE(audio, nullptr);
        // The scripted group is bound before the collection sees the connection, so the offsets
        // and the envelope answer come from the test's own settings. The group is passed by
        // address and must outlive the connection.
        audio->SetConnectionGroup(&group);
        audio->OnAdvise(nullptr);
        EXPECT_EQ(coll->AppendConnection(c), S_OK);
        // The collection holds its own reference after the append, so the one from creation is
        // given up here.
        c->Release();
        return coll->GetParamCount() - 1;
    }

    // Members are destroyed in reverse order, after TearDown has released the collection. The
    // document thus goes before the time converter it was made with, and the scripted groups are
    // still alive while the collection lets go of its connections.
    vexil_test::PelmoxaDocuments library;
    vexil_test::FakeTimeConvert time;
    platform::com::ComPtr<IAutomationDoc> doc;
    FakeParamOwner owner;
    vexil_test::FakeParamGroup volumeGroup{guidOf("A0000001-0000-0000-0000-000000000001")};
    vexil_test::FakeParamGroup panGroup{guidOf("A0000001-0000-0000-0000-000000000002")};
    vexil_test::FakeParamGroup muteGroup{guidOf("A0000001-0000-0000-0000-000000000003")};
    vexil_test::FakeParamGroup envVolumeGroup{guidOf("A0000001-0000-0000-0000-000000000004")};
    vexil_test::FakeParamGroup envPanGroup{guidOf("A0000001-0000-0000-0000-000000000005")};
    CAudParamCollection* coll = nullptr;
};

}  // namespace

TEST_F(AudParamCollectionTest, ValuesAndDescriptionsFollowTheParameterKind) {
    // Each row stores one value and states what must be read back. A position of 101/127 reads as
    // gain 1.0, a switch turns on from 0.5 upwards so 0.49 reads 0, and 1.7 is clamped to 1.0.
    struct Case {
        const char* name;
        GUID type;
        float set;
        float read;
        _MP_Type mpType;
        const char* unit;
    } cases[] = {
        {"gain kind: position to gain", kApcGain, static_cast<float>(kApcUnity), 1.0f, MPT_FLOAT, "dB"},
        {"other kinds: fader taper too", kApcOther, static_cast<float>(kApcUnity), 1.0f, MPT_FLOAT, "%"},
        {"switch at one half", kApcSwitch, 0.5f, 1.0f, MPT_BOOL, "%"},
        {"switch below", kApcSwitch, 0.49f, 0.0f, MPT_BOOL, "%"},
        {"centre kind is linear", kApcPan, 0.3f, 0.3f, MPT_FLOAT, "%"},
        {"plain linear kind", kApcPlain, 1.7f, 1.0f, MPT_FLOAT, "%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one collection, so the index grows from 0 to 5 as the loop runs.
        const std::uint32_t i = Add(c.type, 0.25, u"Level");
        ASSERT_EQ(coll->SetParam(i, c.set), S_OK);
        float got = -1.0f;
        ASSERT_EQ(coll->GetParam(i, &got), S_OK);
        EXPECT_NEAR(got, c.read, 1e-6);
        // Setting a value by hand marks the parameter as held.
        EXPECT_TRUE(coll->IsHeld(i));

        _MP_PARAMINFO info{};
        ASSERT_EQ(coll->GetParamInfo(i, &info), S_OK);
        EXPECT_EQ(info.mpType, c.mpType);
        EXPECT_EQ(ApcText(info.szUnitText), c.unit);
        EXPECT_EQ(ApcText(info.szLabel), "Level");
        // The reported range is 0 to 1 for each kind, the gain kind included, and the neutral
        // value is the default given to Add, not passed through the taper.
        EXPECT_EQ(info.mpdMinValue, 0.0f);
        EXPECT_EQ(info.mpdMaxValue, 1.0f);
        EXPECT_FLOAT_EQ(info.mpdNeutralValue, 0.25f);
    }
}

TEST_F(AudParamCollectionTest, MediaParameterFacesCheckTheirArguments) {
    const std::uint32_t i = Add(kApcPlain);
    float v = 0;
    // With a single parameter, i + 1 is the first index past the end.
    EXPECT_EQ(coll->GetParam(i + 1, &v), E_INVALIDARG);
    EXPECT_EQ(coll->GetParam(i, nullptr), E_INVALIDARG);
    EXPECT_EQ(coll->SetParam(i + 1, 0.5f), E_INVALIDARG);
    // A null segment pointer is refused when the count is 1 but accepted when the count is 0, as
    // there is then nothing to read.
    EXPECT_EQ(coll->AddEnvelope(i, 1, nullptr), E_INVALIDARG);
    EXPECT_EQ(coll->AddEnvelope(i, 0, nullptr), S_OK);
    EXPECT_EQ(coll->FlushEnvelope(i + 1, 0, 1), E_INVALIDARG);
    EXPECT_EQ(coll->SetTimeFormat(GUID_TIME_REFERENCE, 0), S_OK);
    EXPECT_EQ(coll->SetTimeFormat(kApcOther, 0), E_INVALIDARG);
    GUID format = GUID_NULL;
    // Index 42 still yields the reference time format, the same one SetTimeFormat accepts above.
    EXPECT_EQ(coll->GetSupportedTimeFormat(42, &format), S_OK);
    EXPECT_EQ(format, GUID_TIME_REFERENCE);
    EXPECT_EQ(coll->GetParamText(i, nullptr), E_NOTIMPL);
    // A bad index gives E_UNEXPECTED from the capture calls, where the parameter calls give
    // E_INVALIDARG.
    EXPECT_EQ(coll->BeginCapture(i + 1, 0, 1), E_UNEXPECTED);
    EXPECT_EQ(coll->EndCapture(i + 1, 0, 1), E_UNEXPECTED);
    _MP_PARAMINFO info{};
    EXPECT_EQ(coll->GetParamInfo(i + 1, &info), E_INVALIDARG);
    EXPECT_EQ(coll->RemoveParam(i + 1), E_INVALIDARG);
    EXPECT_EQ(coll->ReplaceConnection(i, nullptr), E_INVALIDARG);
    EXPECT_EQ(coll->AppendConnection(nullptr), E_INVALIDARG);

    // Every face answers for the same object.
    platform::com::ComPtr<IMediaParamsCapture> capture;
    ASSERT_EQ(coll->QueryInterface(platform::com::uuidof<IMediaParamsCapture>(),
                                   platform::com::ppvArg(capture.GetAddressOf())),
              S_OK);
    // Capturing through this interface marks the parameter as held, and the collection pointer
    // sees it, so both share one state.
    EXPECT_EQ(capture->BeginCapture(i, 0, 1), S_OK);
    EXPECT_TRUE(coll->IsHeld(i));
}

TEST_F(AudParamCollectionTest, StructuralChangeRefusesEveryCall) {
    const std::uint32_t i = Add(kApcPlain);
    MP_ENVELOPE_SEGMENT seg = ApcSeg(0, 1, 0.0f, 1.0f, MP_CURVE_LINEAR);
    coll->BeginStructuralChange();
    float v = 0;
    EXPECT_EQ(coll->GetParam(i, &v), E_ACCESSDENIED);
    EXPECT_EQ(coll->SetParam(i, 0.5f), E_ACCESSDENIED);
    EXPECT_EQ(coll->AddEnvelope(i, 1, &seg), E_ACCESSDENIED);
    EXPECT_EQ(coll->FlushEnvelope(i, 0, 1), E_ACCESSDENIED);
    EXPECT_EQ(coll->SetTimeFormat(GUID_TIME_REFERENCE, 0), E_ACCESSDENIED);
    EXPECT_EQ(coll->BeginCapture(i, 0, 1), E_ACCESSDENIED);
    EXPECT_EQ(coll->EndCapture(i, 0, 1), E_ACCESSDENIED);
    // SetTime does not report the refusal as an error: it returns S_OK when the position was not
    // taken and 1, the value of S_FALSE, when it was, as after the change ends below.
    EXPECT_EQ(coll->SetTime(500, FALSE), S_OK);
    EXPECT_EQ(coll->GetTime(), 0);
    // The largest 32-bit value stands for "no change point".
    EXPECT_EQ(coll->GetChangePoint(), 0x7FFFFFFF);
    EXPECT_EQ(coll->GetNextChangePoint(), 0x7FFFFFFF);
    coll->EndStructuralChange();

    // The same calls work once the change has ended. The earlier attempt stored nothing, so this
    // is the first envelope the parameter gets.
    EXPECT_EQ(coll->AddEnvelope(i, 1, &seg), S_OK);
    EXPECT_EQ(coll->SetTime(500, FALSE), 1);
    EXPECT_EQ(coll->GetTime(), 500);
}

TEST_F(AudParamCollectionTest, EnvelopesGiveChangePointsAndConstantStretches) {
    const std::uint32_t i = Add(kApcPlain);
    EXPECT_EQ(coll->GetChangePoint(), 0x7FFFFFFF);
    // Nodes fall at 1, 2 and 3 seconds, which are samples 48000, 96000 and 144000. The jump
    // repeats the value 0.8, so the stretch from 2 to 3 seconds is flat.
    MP_ENVELOPE_SEGMENT segs[] = {ApcSeg(1, 2, 0.2f, 0.8f, MP_CURVE_LINEAR),
                                  ApcSeg(3, 3, 0.8f, 0.8f, MP_CURVE_JUMP)};
    ASSERT_EQ(coll->AddEnvelope(i, 2, segs), S_OK);

    // For a position, point is the last node at or before it, or 0 ahead of the first node, and
    // next is the node after it. At 50000 on the ramp that gives 48000 and 96000.
    struct Case {
        std::int64_t at;
        std::int32_t point;
        std::int32_t next;
        BOOL constant;
    } cases[] = {
        {0, 0, 48000, TRUE},               // before the first node
        {50000, 48000, 96000, FALSE},      // on the ramp
        {100000, 96000, 144000, TRUE},     // between nodes of one value
        {150000, 144000, 0x7FFFFFFF, TRUE},  // at the last node
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        ASSERT_EQ(coll->SetTime(c.at, FALSE), 1);
        EXPECT_EQ(coll->GetChangePoint(), c.point);
        EXPECT_EQ(coll->GetNextChangePoint(), c.next);
        EXPECT_EQ(coll->IsConstant(i), c.constant);
    }
    // An index out of range answers FALSE, not an error.
    EXPECT_FALSE(coll->IsConstant(i + 1));
    // Sample 72000 is 1.5 seconds, halfway up the ramp: 0.2 + 0.5 * 0.6 = 0.5. The value comes
    // from the envelope, so the parameter is not held.
    ASSERT_EQ(coll->SetTime(72000, FALSE), 1);
    float v = 0;
    ASSERT_EQ(coll->GetParam(i, &v), S_OK);
    EXPECT_NEAR(v, 0.5f, 1e-6);
    EXPECT_FALSE(coll->IsHeld(i));

    // The end of the range lies far beyond the last node, so the whole envelope goes and the "no
    // change point" answer returns.
    ASSERT_EQ(coll->FlushEnvelope(i, 0, 0x7FFFFFFFFFFFLL), S_OK);
    EXPECT_EQ(coll->GetChangePoint(), 0x7FFFFFFF);
    EXPECT_EQ(coll->RemoveParam(i), S_OK);
    EXPECT_EQ(coll->GetParamCount(), 0u);
}

TEST_F(AudParamCollectionTest, StereoGainsThroughEveryPanLaw) {
    // Both offsets are neutral: the volume offset has gain 1.0 and the pan offset is the centre.
    // The expected gains below can therefore be worked out from the parameter values alone.
    volumeGroup.offsetResult = S_OK;
    volumeGroup.offsetValue = kApcUnity;
    panGroup.offsetResult = S_OK;
    panGroup.offsetValue = 0.5;
    const auto vol = static_cast<std::int32_t>(Append(kApcGain, volumeGroup));
    const auto pan = static_cast<std::int32_t>(Append(kApcPan, panGroup));
    const auto mute = static_cast<std::int32_t>(Append(kApcSwitch, muteGroup));
    coll->SetParam(vol, 0.6f);
    coll->SetParam(pan, 0.25f);
    // Expected volume factor; each side must come out as this times its pan weight.
    const double g = FaderPositionToGain(0.6f);

    // The last row asks for balance while a pan law is set. The expected weights then come from
    // PanToStereoGains, which takes no law.
    struct Case {
        std::int32_t law;
        BOOL balance;
    } cases[] = {{kPanLawConstantPower3dB, FALSE}, {kPanLawSquareRoot0dB, FALSE},
                 {kPanLawSquareRoot3dB, FALSE},    {kPanLawLinear, FALSE},
                 {kPanLawBalance, FALSE},          {0, FALSE},
                 {kPanLawLinear, TRUE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.law * 10 + c.balance);
        coll->SetPanLaw(c.law);
        float wl = 0, wr = 0;
        if (c.balance)
            PanToStereoGains(0.25f, &wl, &wr);
        else
            PanToStereoGainsByLaw(0.25f, &wl, &wr, c.law);
        // Starting at -1 ensures that an output left unwritten cannot pass for a gain.
        double l = -1, r = -1;
        ASSERT_EQ(coll->GetStereoGains(vol, pan, mute, c.balance, &l, &r), S_OK);
        EXPECT_NEAR(l, wl * g, 1e-6);
        EXPECT_NEAR(r, wr * g, 1e-6);
    }

    // The volume group's offset scales the gain.
    volumeGroup.offsetValue = 0.5;
    double l = 0, r = 0;
    coll->SetPanLaw(kPanLawLinear);
    // An index of -1 means the parameter is absent. Without pan both sides carry the volume gain
    // in full, here the fader's gain times the gain of the offset at 0.5.
    ASSERT_EQ(coll->GetStereoGains(vol, -1, -1, FALSE, &l, &r), S_OK);
    EXPECT_NEAR(l, g * FaderPositionToGain(0.5f), 1e-6);
    EXPECT_NEAR(r, l, 1e-12);

    // Mute at one half silences.
    coll->SetParam(mute, 0.5f);
    ASSERT_EQ(coll->GetStereoGains(vol, pan, mute, FALSE, &l, &r), S_OK);
    EXPECT_EQ(l, 0.0);
    EXPECT_EQ(r, 0.0);
    // The group now reports an envelope, yet the muted channel still gets S_FALSE, and the steps,
    // preset to 1, come back as zero.
    volumeGroup.hasEnvelopeResult = S_OK;
    double s[4] = {1, 1, 1, 1};
    EXPECT_EQ(coll->GetStereoGainSteps(vol, pan, mute, FALSE, &s[0], &s[1], &s[2], &s[3], 64),
              S_FALSE);
    EXPECT_EQ(s[0] + s[1] + s[2] + s[3], 0.0);

    // Three parameters exist, so 3 is the first invalid index; unlike -1 it is an error.
    EXPECT_EQ(coll->GetStereoGains(3, -1, -1, FALSE, &l, &r), E_INVALIDARG);
    EXPECT_EQ(coll->GetStereoGains(vol, -1, -1, FALSE, nullptr, &r), E_INVALIDARG);
    EXPECT_EQ(coll->GetStereoGainSteps(-1, 3, -1, FALSE, nullptr, nullptr, nullptr, nullptr, 64),
              E_INVALIDARG);
}

TEST_F(AudParamCollectionTest, GainRampsMeetTheGainsAtTheBufferEnd) {
    panGroup.offsetResult = S_OK;
    panGroup.offsetValue = 0.5;
    const auto vol = static_cast<std::int32_t>(Append(kApcGain, volumeGroup));
    const auto pan = static_cast<std::int32_t>(Append(kApcPan, panGroup));
    coll->SetPanLaw(kPanLawLinear);
    // The volume climbs along a square curve for one second, so position 1000 lies well inside the
    // moving part.
    MP_ENVELOPE_SEGMENT volSeg[] = {ApcSeg(0, 1, 0.5f, static_cast<float>(kApcUnity), MP_CURVE_SQUARE)};
    MP_ENVELOPE_SEGMENT panSeg[] = {ApcSeg(0, 1, 0.0f, 1.0f, MP_CURVE_LINEAR)};
    ASSERT_EQ(coll->AddEnvelope(vol, 1, volSeg), S_OK);
    ASSERT_EQ(coll->SetTime(1000, FALSE), 1);

    // Without an envelope on either group no ramp is reported.
    double ls = 1, rs = 1, ls2 = 1, rs2 = 1;
    // The volume parameter has an envelope of its own by now, but its group does not report one,
    // and that decides the answer. The outputs start at 1 to show that they are cleared.
    EXPECT_EQ(coll->GetStereoGainSteps(vol, pan, -1, FALSE, &ls, &rs, &ls2, &rs2, 64), S_FALSE);
    EXPECT_EQ(ls, 0.0);
    EXPECT_EQ(rs2, 0.0);

    // With envelopes on the groups: a moving volume alone gives quadratic
    // differences that reproduce the curve.
    envVolumeGroup.hasEnvelopeResult = S_OK;
    envPanGroup.hasEnvelopeResult = S_OK;
    envPanGroup.offsetResult = S_OK;
    envPanGroup.offsetValue = 0.5;
    // A second pair of parameters is bound to the groups that do report envelopes; the first pair
    // stays in the collection unused.
    const auto v2 = static_cast<std::int32_t>(Append(kApcGain, envVolumeGroup));
    const auto p2 = static_cast<std::int32_t>(Append(kApcPan, envPanGroup));
    ASSERT_EQ(coll->AddEnvelope(v2, 1, volSeg), S_OK);
    ASSERT_EQ(coll->SetTime(1000, FALSE), 1);
    double l0 = 0, r0 = 0;
    // Gains and steps must be read at the same position, since the steps are relative to these
    // starting gains.
    ASSERT_EQ(coll->GetStereoGains(v2, p2, -1, FALSE, &l0, &r0), S_OK);
    ASSERT_EQ(coll->GetStereoGainSteps(v2, p2, -1, FALSE, &ls, &rs, &ls2, &rs2, 64), S_OK);
    EXPECT_NE(ls2, 0.0);
    double l = l0, r = r0;
    // Forward differencing over the block: the gain takes the current step, then the step takes
    // the second difference. After 64 samples this gives l0 + 64 * ls + 2016 * ls2, with the steps
    // as first returned. Swapping the two updates would add ls2 64 times too often.
    for (int f = 0; f < 64; ++f) {
        l += ls;
        r += rs;
        ls += ls2;
        rs += rs2;
    }
    // Moves on by one block to sample 1064, where the directly computed gains must match the end
    // of the ramp.
    ASSERT_EQ(coll->SetTime(64, TRUE), 1);
    double l1 = 0, r1 = 0;
    ASSERT_EQ(coll->GetStereoGains(v2, p2, -1, FALSE, &l1, &r1), S_OK);
    EXPECT_NEAR(l, l1, 1e-6);
    EXPECT_NEAR(r, r1, 1e-6);

    // A moving pan makes the ramp linear, ending at the gains of the end.
    ASSERT_EQ(coll->AddEnvelope(p2, 1, panSeg), S_OK);
    // The gains and steps are read afresh here because the loop above has changed its copies.
    ASSERT_EQ(coll->SetTime(2000, FALSE), 1);
    ASSERT_EQ(coll->GetStereoGains(v2, p2, -1, FALSE, &l0, &r0), S_OK);
    ASSERT_EQ(coll->GetStereoGainSteps(v2, p2, -1, FALSE, &ls, &rs, &ls2, &rs2, 64), S_OK);
    EXPECT_EQ(ls2, 0.0);
    EXPECT_EQ(rs2, 0.0);
    ASSERT_EQ(coll->SetTime(64, TRUE), 1);
    ASSERT_EQ(coll->GetStereoGains(v2, p2, -1, FALSE, &l1, &r1), S_OK);
    EXPECT_NEAR(l0 + 64 * ls, l1, 1e-6);
    EXPECT_NEAR(r0 + 64 * rs, r1, 1e-6);
    // The volume rises as well, but near the start of its square curve its position gains only
    // about 0.00003 in this block, while the pan moves by 64 / 48000, about 0.0013. The pan
    // therefore decides the direction on the left.
    EXPECT_LT(ls, 0.0);  // panning right: the left side falls
    EXPECT_GT(rs, 0.0);
}

namespace {

// Every connection the document knows of, with its id.
std::vector<GUID> ApcConnectionIds(IAutomationDoc* doc) {
    std::vector<GUID> ids;
    platform::com::ComPtr<IParamConnections> table;
    // A failure here returns an empty list, which looks the same as a document without
    // connections. The test that relies on emptiness first checks that two connections are found.
    if (FAILED(doc->QueryInterface(platform::com::uuidof<IParamConnections>(),
                                   platform::com::ppvArg(table.GetAddressOf()))))
        return ids;
    platform::com::ComPtr<IEnumParamConnections> all;
    if (FAILED(table->Enum(all.GetAddressOf())) || !all)
        return ids;
    platform::com::ComPtr<IParamConnection> c;
    // ReleaseAndGetAddressOf drops the previous connection before the next one is written, so the
    // listing leaves no references behind to distort a later count.
    while (all->Next(1, c.ReleaseAndGetAddressOf(), nullptr) == S_OK && c) {
        GUID id = GUID_NULL;
        c->GetID(&id);
        ids.push_back(id);
    }
    return ids;
}

// Every automation group of the document: its id and its connection count.
std::vector<std::pair<GUID, std::uint32_t>> ApcGroups(IAutomationDoc* doc) {
    std::vector<std::pair<GUID, std::uint32_t>> out;
    platform::com::ComPtr<IParamConnectionGroups> groups;
    if (FAILED(doc->QueryInterface(platform::com::uuidof<IParamConnectionGroups>(),
                                   platform::com::ppvArg(groups.GetAddressOf()))))
        return out;
    platform::com::ComPtr<IEnumParamConnectionGroups> all;
    if (FAILED(groups->Enum(all.GetAddressOf())) || !all)
        return out;
    platform::com::ComPtr<IParamConnectionGroup> g;
    // The same pattern as for the connections: each group is released before the next is fetched,
    // and a failed query ends in an empty list.
    while (all->Next(1, g.ReleaseAndGetAddressOf(), nullptr) == S_OK && g) {
        GUID id = GUID_NULL;
        std::uint32_t n = 0;
        g->GetID(&id);
        g->GetConnectionCount(&n);
        out.emplace_back(id, n);
    }
    return out;
}

}  // namespace

// The collection's connections point back at it; letting go of the collection
// must still free it and the connections it made, and their groups must keep
// the parameters' automation for the next collection with the same parameters.
TEST_F(AudParamCollectionTest, LettingGoFreesTheConnectionsAndKeepsTheirGroups) {
    Add(kApcGain, 0.0, u"Volume");
    Add(kApcPan, 0.5, u"Pan");
    ASSERT_EQ(ApcConnectionIds(doc.Get()).size(), 2u);
    // One group per parameter, each with a single connection, is the starting state that the later
    // counts are compared with.
    const auto bound = ApcGroups(doc.Get());
    ASSERT_EQ(bound.size(), 2u);
    for (const auto& [id, count] : bound)
        EXPECT_EQ(count, 1u);

    coll->Release();
    // Cleared so that TearDown does not release the collection a second time.
    coll = nullptr;
    EXPECT_TRUE(ApcConnectionIds(doc.Get()).empty());
    // The groups outlive their connections: both are still listed, now with a count of zero.
    const auto kept = ApcGroups(doc.Get());
    ASSERT_EQ(kept.size(), 2u);
    for (const auto& [id, count] : kept)
        EXPECT_EQ(count, 0u);

    IAudParamCollection* again = nullptr;
    ASSERT_EQ(CAudParamCollection::CreateForOwner(&again, &owner), S_OK);
    coll = static_cast<CAudParamCollection*>(again);
    // Only the volume is added again, with the same name and kind as before. It must join its old
    // group: there are still two groups, and the counts add up to 1 because the pan group stays
    // empty.
    Add(kApcGain, 0.0, u"Volume");
    std::uint32_t rejoined = 0;
    const auto after = ApcGroups(doc.Get());
    EXPECT_EQ(after.size(), 2u);
    for (const auto& [id, count] : after)
        rejoined += count;
    EXPECT_EQ(rejoined, 1u);
}

// A connection handed in by the graph stays with its group when its parameter
// goes; it only stops driving this collection, and the collection never held
// it through the back pointer.
TEST_F(AudParamCollectionTest, RemovingAnAppendedParameterLeavesItsConnectionBound) {
    // Built by hand instead of through Append, because the test must keep its own reference to
    // watch the count after the removal.
    GUID ct = CONNTYPE_AUDIO, cont = CONTAINER_BUS, cat = CATEGORY_MIXER, t = kApcPan;
    GUID none = GUID_NULL, noClass = GUID_NULL;
    IParamConnection* c = nullptr;
    ASSERT_EQ(CreateAudioParamConnectionEx(doc.Get(), 0, u"Pan", 0, 0, &ct, &cont, 1, &none, &cat,
                                           &noClass, &t, nullptr, 0, nullptr, &c),
              S_OK);
    auto* audio = dynamic_cast<CAudioParamConnection*>(c);
    ASSERT_NE(audio, nullptr);
    audio->SetConnectionGroup(&panGroup);
    ASSERT_EQ(coll->AppendConnection(c), S_OK);
    // One reference is the test's and one the collection's. The connection's pointer back to the
    // collection is not counted, which avoids a cycle that would keep both alive.
    EXPECT_EQ(audio->RefCountForTest(), 2u);
    EXPECT_FALSE(audio->TargetCounted());

    ASSERT_EQ(coll->RemoveParam(0), S_OK);
    EXPECT_EQ(audio->RefCountForTest(), 1u);
    // GetTarget hands out a counted reference, so an unexpected target is released below to keep
    // the failure from leaking it.
    IMediaParams* target = audio->GetTarget();
    EXPECT_EQ(target, nullptr);
    if (target)
        target->Release();
    platform::com::ComPtr<IParamConnectionGroup> group;
    EXPECT_EQ(c->GetConnectionGroup(group.GetAddressOf()), S_OK);
    EXPECT_EQ(group.Get(), static_cast<IParamConnectionGroup*>(&panGroup));
    group = nullptr;
    // The binding is undone by hand, since removing the parameter left it in place; the release
    // that follows gives up the test's own reference.
    audio->SetConnectionGroup(nullptr);
    c->Release();
}
