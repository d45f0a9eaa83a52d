// The mixer with real parameter collections and the real automation library:
// a pass recorded on an input's volume is played back through the volume's
// group and becomes the collection's nodes, which the mixer follows to the
// sample; pins' collections come and go with the mixer without leaving
// connections in the document.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "audio/graph/mixer.h"
#include "audio/graph/params/audio_param_factory.h"
#include "audio/plugins/params/aud_param_collection.h"
#include "audio/plugins/params/audio_param_connection.h"
#include "interfaces/audio_document.h"
#include "platform/com/task_mem.h"
#include "tests/audio/graph/node_test_support.h"
#include "tests/support/fake_graph_engine_values.h"
#include "tests/support/fake_param_connection.h"
#include "tests/support/fake_time_convert.h"
#include "tests/support/pelmoxa_document.h"
#include "tests/audio/plugins/params_test_fakes.h"

namespace {

using platform::com::ComPtr;
using platform::com::guidOf;

constexpr GUID kMrpGain = guidOf("B7BDD94F-001C-11D4-8544-009027DC745A");
constexpr GUID kMrpPan = guidOf("B7BDD950-001C-11D4-8544-009027DC745A");
constexpr GUID kMrpSwitch = guidOf("B7BDD951-001C-11D4-8544-009027DC745A");
constexpr GUID kMrpEnvelopeId = guidOf("E0000001-0000-0000-0000-0000000000E1");
constexpr double kMrpUnity = 101.0 / 127.0;
constexpr std::int64_t kMrpTenth = 1'000'000;  // 0.1 s in 100-ns units = 4800 frames at 48 kHz
constexpr std::int32_t kMrpTrack = 5;


struct MrpMixerDeleter {
    void operator()(CMixer* m) const { delete m; }
};

class MixerRealParamsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(library.Registered());
        doc = library.NewDocument(&time);
        ASSERT_TRUE(doc);
        ASSERT_EQ(doc.As(&table), S_OK);
        owner.doc = doc.Get();
        RegisterAudioParamConnections();
        SetAudParamCollectionFactory(&CreateAudParamCollection);
    }
    void TearDown() override {
        SetAudParamCollectionFactory(nullptr);
        UnregisterAudioParamConnections();
    }

    std::unique_ptr<CMixer, MrpMixerDeleter> MakeMixer() {
        CMixer* raw = nullptr;
        EXPECT_EQ(CMixer::Create(&raw, &owner), S_OK);
        std::unique_ptr<CMixer, MrpMixerDeleter> mixer(raw);
        mixer->SetSampleRate(48000);
        mixer->SetOutputChannels(0, 2);
        std::int32_t id = 0;
        EXPECT_EQ(mixer->AddInputStream(&id), S_OK);
        EXPECT_EQ(mixer->SetInputChannels(0, 2), S_OK);
        EXPECT_EQ(mixer->EnableInput(0, 1), S_OK);
        return mixer;
    }

    // A track's mixer parameter as the graph makes it (its neutral value
    // becomes its group's offset), bound to its group.
    IParamConnection* Param(const GUID& kind, std::uint32_t number, const WCHAR* name,
                            double neutral) {
        GUID ct = CONNTYPE_AUDIO, cont = CONTAINER_TRACK, cat = CATEGORY_MIXER, t = kind;
        GUID none = GUID_NULL, noClass = GUID_NULL;
        std::uint64_t bits = 0;
        std::memcpy(&bits, &neutral, sizeof bits);
        const auto low = static_cast<std::uint32_t>(bits);
        const auto high = static_cast<std::uint32_t>(bits >> 32);
        IParamConnection* c = nullptr;
        EXPECT_EQ(CreateAudioParamConnectionEx(doc.Get(), 0, name, low, high, &ct, &cont, kMrpTrack,
                                               &none, &cat, &noClass, &t, nullptr, number, nullptr,
                                               &c),
                  S_OK);
        if (c) {
            EXPECT_EQ(c->BindToConnectionGroup(), S_OK);
        }
        return c;
    }
    static ComPtr<IParamConnectionGroup> GroupOf(IParamConnection* c) {
        ComPtr<IParamConnectionGroup> g;
        c->GetConnectionGroup(g.GetAddressOf());
        return g;
    }
    static void Unbind(IParamConnection* c) {
        if (auto g = GroupOf(c))
            g->Unadvise(c);
        c->Release();
    }
    std::size_t TableSize() {
        std::size_t n = 0;
        ComPtr<IEnumParamConnections> all;
        if (FAILED(table->Enum(all.GetAddressOf())) || !all)
            return 0;
        ComPtr<IParamConnection> c;
        while (all->Next(1, c.ReleaseAndGetAddressOf(), nullptr) == S_OK && c)
            ++n;
        return n;
    }

    // One 64-frame round of a constant full-scale input: the left and right
    // output of every frame.
    std::vector<std::pair<float, float>> Round(CMixer& mixer) {
        constexpr std::uint32_t kFrames = 64;
        IMediaSample* in = pool.Make(std::vector<float>(kFrames * 2, 1.0f));
        EXPECT_NE(in, nullptr);
        std::vector<std::pair<float, float>> out;
        if (!in)
            return out;
        EXPECT_EQ(mixer.PutInput(0, in), S_OK);
        in->Release();
        IMediaSample* sample = nullptr;
        EXPECT_EQ(mixer.GetOutput(0, &sample), S_OK);
        if (!sample)
            return out;
        BYTE* p = nullptr;
        sample->GetPointer(&p);
        const auto* f = reinterpret_cast<const float*>(p);
        for (std::uint32_t i = 0; i < kFrames; ++i)
            out.emplace_back(f[2 * i], f[2 * i + 1]);
        sample->Release();
        return out;
    }

    vexil_test::PelmoxaDocuments library;
    vexil_test::FakeTimeConvert time;
    node_test::EnginePool pool{32, 16384};
    vexil_test::FakeGraphEngineValues engine;
    ComPtr<IAutomationDoc> doc;
    ComPtr<IParamConnections> table;
    params_test::FakeParamOwner owner;
};

TEST_F(MixerRealParamsTest, ARecordedVolumePassPlaysBackAsNodesTheMixerFollows) {
    auto mixer = MakeMixer();
    IParamConnection* volume = Param(kMrpGain, 0, u"Volume", kMrpUnity);
    IParamConnection* pan = Param(kMrpPan, 1, u"Pan", 0.5);
    IParamConnection* mute = Param(kMrpSwitch, 2, u"Mute", 0.0);
    ASSERT_TRUE(volume && pan && mute);
    ASSERT_EQ(mixer->SetInputParams({volume, pan, mute}, 0, kGainStereoMain), S_OK);
    ASSERT_EQ(GroupOf(pan)->Notify(nullptr, 0.5, FALSE), S_OK);
    ASSERT_EQ(GroupOf(mute)->Notify(nullptr, 0.0, FALSE), S_OK);

    // The track's volume envelope joins the volume's group.
    auto envelope = vexil_test::FakeParamConnection::Make(kMrpEnvelopeId, CONNTYPE_ENVELOPE);
    envelope->containerNum = envelope->containerHandle = kMrpTrack;
    envelope->parameterType = kMrpGain;
    envelope->parameterNum = 0;
    ComPtr<IParamConnectionGroup> group = GroupOf(volume);
    ASSERT_TRUE(group);
    ASSERT_EQ(group->Advise(envelope.Get()), S_OK);
    ASSERT_EQ(table->Add(envelope.Get()), S_OK);
    ASSERT_EQ(group->EnableRecord(TRUE), S_OK);
    envelope->clearCalls();

    // The pass: the fader is pulled down at 0.1 s and to nothing at 0.2 s.
    auto transport = library.Create<IAutomationTransport>(CLSID_AutomationTransport);
    ASSERT_TRUE(transport);
    ASSERT_EQ(transport->SetDocument(doc.Get()), S_OK);
    ASSERT_EQ(transport->PREROLL(0, 1000, 500), S_OK);
    ASSERT_EQ(transport->Start(), S_OK);
    const std::pair<std::int64_t, double> moves[] = {{kMrpTenth, 0.6}, {2 * kMrpTenth, 0.0}};
    time.now = moves[0].first;
    ASSERT_EQ(group->PunchIn(volume, moves[0].first, PUNCH_NOW), S_OK);
    for (const auto& [at, value] : moves) {
        time.now = at;
        ASSERT_EQ(group->Notify(volume, value, FALSE), S_OK);
    }
    ASSERT_EQ(group->PunchOut(volume, 2 * kMrpTenth, PUNCH_NOW), S_OK);
    ASSERT_EQ(transport->Stop(), S_OK);
    ASSERT_EQ(transport->SetDocument(nullptr), S_OK);
    transport = nullptr;

    // The envelope kept what it was told, as jumps at the times of the pass.
    const auto heard = envelope->callsOf("OnNotify");
    ASSERT_EQ(heard.size(), 2u);
    for (std::size_t i = 0; i < heard.size(); ++i) {
        EXPECT_DOUBLE_EQ(heard[i].value, moves[i].second);
        const auto at = moves[i].first;
        const auto v = static_cast<float>(heard[i].value);
        envelope->segments.push_back({at, at, v, v, MP_CURVE_JUMP, 0});
    }
    ASSERT_EQ(group->EnableRecord(FALSE), S_OK);

    // Playback: the group sends the envelope to the volume's connection,
    // which hands it to the input's collection.
    ASSERT_EQ(doc->SetRenderMode(AUTOMATION_RENDERMODE_ALL), S_OK);
    ASSERT_EQ(group->InitRender(), S_OK);
    std::uint32_t count = 0;
    _MP_ENVELOPE_SEGMENT* sent = nullptr;
    ASSERT_EQ(group->SendEnvelope(0, 3 * kMrpTenth, &count, &sent, SEND), S_OK);
    CoTaskMemFree(sent);
    ASSERT_EQ(group->EndRender(), S_OK);
    ASSERT_EQ(mixer->SetStartTime(0), S_OK);
    ASSERT_EQ(mixer->Pause(), S_OK);
    std::vector<std::pair<float, float>> frames;
    for (int r = 0; r < 3 * 4800 / 64; ++r) {
        const auto round = Round(*mixer);
        ASSERT_EQ(round.size(), 64u);
        frames.insert(frames.end(), round.begin(), round.end());
    }
    // The lowered volume from the first node on, centred: both sides equal
    // and steady until the second node.
    const auto level = frames[4800 + 100];
    EXPECT_GT(level.first, 0.01f);
    EXPECT_LT(level.first, 0.7f);
    EXPECT_FLOAT_EQ(level.first, level.second);
    for (std::size_t f = 4800 + 100; f < 9600; ++f) {
        ASSERT_FLOAT_EQ(frames[f].first, level.first) << f;
        ASSERT_FLOAT_EQ(frames[f].second, level.second) << f;
    }
    // From the second node on the input fades out (a short ramp) and stays
    // silent.
    EXPECT_LT(frames[9600 + 1].first, level.first);
    for (std::size_t f = 9600 + 100; f < frames.size(); ++f)
        ASSERT_LE(std::abs(frames[f].first), 1e-12f) << f;  // the engine's silence

    group->Unadvise(envelope.Get());
    table->Remove(envelope.Get());
    group = nullptr;
    mixer.reset();
    for (IParamConnection* c : {volume, pan, mute})
        Unbind(c);
    EXPECT_EQ(TableSize(), 0u);
}

// A pin's collection belongs to the pin: removing the parameters or the mixer
// frees the collection and its connections stay the graph's, still bound.
TEST_F(MixerRealParamsTest, PinsCollectionsComeAndGoWithoutKeepingConnections) {
    auto mixer = MakeMixer();
    IParamConnection* volume = Param(kMrpGain, 0, u"Volume", kMrpUnity);
    IParamConnection* pan = Param(kMrpPan, 1, u"Pan", 0.5);
    IParamConnection* mute = Param(kMrpSwitch, 2, u"Mute", 0.0);
    ASSERT_TRUE(volume && pan && mute);
    auto* audio = dynamic_cast<CAudioParamConnection*>(volume);
    ASSERT_NE(audio, nullptr);
    const ULONG before = audio->RefCountForTest();

    ASSERT_EQ(mixer->SetInputParams({volume, pan, mute}, 0, kGainStereoMain), S_OK);
    EXPECT_EQ(mixer->Input(0)->ParamCount(), 3u);
    EXPECT_EQ(audio->RefCountForTest(), before + 1);
    ComPtr<IMediaParams> face;
    ASSERT_EQ(volume->QueryInterface(platform::com::uuidof<IMediaParams>(),
                                     platform::com::ppvArg(face.GetAddressOf())),
              S_OK);
    // Notified values reach the collection the mixer reads.
    ASSERT_EQ(GroupOf(volume)->Notify(nullptr, kMrpUnity, FALSE), S_OK);
    float value = 0.0f;
    ASSERT_EQ(face->GetParam(0, &value), S_OK);
    EXPECT_FLOAT_EQ(value, 1.0f);  // unity gain
    face = nullptr;

    std::int32_t id = 0;
    ASSERT_EQ(mixer->GetInputId(0, &id), S_OK);
    ASSERT_EQ(mixer->ClearPinParams(id), S_OK);
    EXPECT_EQ(audio->RefCountForTest(), before);
    EXPECT_EQ(volume->QueryInterface(platform::com::uuidof<IMediaParams>(),
                                     platform::com::ppvArg(face.GetAddressOf())),
              E_NOINTERFACE);

    ASSERT_EQ(mixer->SetInputParams({volume, pan, mute}, 0, kGainStereoMain), S_OK);
    mixer.reset();
    EXPECT_EQ(audio->RefCountForTest(), before);
    EXPECT_TRUE(GroupOf(volume));
    EXPECT_EQ(TableSize(), 3u);
    for (IParamConnection* c : {volume, pan, mute})
        Unbind(c);
    EXPECT_EQ(TableSize(), 0u);
}

}  // namespace
