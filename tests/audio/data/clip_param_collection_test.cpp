// Clips bind their automatable parameters to the audio document: the
// document makes each clip a parameter collection through the registered
// factory, the clip's parameters reach that collection in the clip's order,
// and the clip shuts it down as it goes. A work file's clip envelope binds
// its clip while the project loads.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "audio/data/aud_document.h"
#include "audio/data/clip_param_collection.h"
#include "files/work_file.h"
#include "interfaces/aud_param_collection.h"
#include "interfaces/automation.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/clip.h"
#include "model/streams/stream.h"
#include "tests/Automation/fake_automation_doc.h"
#include "tests/files/work_file_bytes.h"
#include "tests/fuzz/track_project.h"
#include "tests/support/fake_aud_param_collection.h"
#include "tests/support/fake_seq_services.h"
#include "tests/support/fake_time_convert.h"
#include "tests/support/pelmoxa_document.h"

namespace {

using platform::com::guidOf;
using vexil_test::FakeAudParamCollection;

constexpr GUID kCpClip = guidOf("C1C2C3C4-0000-4000-8000-00000000C11B");
constexpr GUID kCpVolume = guidOf("B7BDD94F-001C-11D4-8544-009027DC745A");
constexpr GUID kCpPan = guidOf("B7BDD950-001C-11D4-8544-009027DC745A");
constexpr GUID kCpMute = guidOf("B7BDD951-001C-11D4-8544-009027DC745A");

// The collections the factory made, with the document each was made for.
struct CpMade {
    static std::vector<std::pair<IAudioDocument*, FakeAudParamCollection*>>& Log() {
        static std::vector<std::pair<IAudioDocument*, FakeAudParamCollection*>> log;
        return log;
    }
    static HRESULT Make(IAudioDocument* owner, IAudParamCollection** out) {
        auto* made = new FakeAudParamCollection();
        Log().emplace_back(owner, made);
        *out = made;
        return S_OK;
    }
};

class ClipParamCollectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        CpMade::Log().clear();
        SetAudParamCollectionFactory(&CpMade::Make);
        auto topology = std::make_unique<vexil_test::FakeTopologyManager>();
        graph = topology.get();
        document = CAudDocument::Create(&automation, 44100, 16, 0, std::move(topology));
        ASSERT_NE(document, nullptr);
    }
    void TearDown() override {
        SetAudParamCollectionFactory(nullptr);
        if (document)
            document->Delete();
    }

    automation_test::FakeAutomationDoc automation;
    vexil_test::FakeTopologyManager* graph = nullptr;
    CAudDocument* document = nullptr;
};

TEST_F(ClipParamCollectionTest, AClipsTargetsAreACollectionOfItsDocumentInTheClipsOrder) {
    CClip* clip = nullptr;
    ASSERT_EQ(CClip::Create(&clip), S_OK);
    clip->RestoreGuid(kCpClip);
    ASSERT_EQ(clip->CreateAutomationTargets(document->GetClipAutomationHost()), S_OK);
    ASSERT_EQ(CpMade::Log().size(), 1u);
    EXPECT_EQ(CpMade::Log()[0].first, static_cast<IAudioDocument*>(document));
    FakeAudParamCollection* made = CpMade::Log()[0].second;
    // Every parameter is added inside one edit of the document's topology.
    EXPECT_EQ(graph->editReasons, std::vector<std::uint32_t>{0x17});
    EXPECT_EQ(graph->editDepth, 0);

    ASSERT_EQ(made->added.size(), 3u);
    const GUID parameters[] = {kCpVolume, kCpPan, kCpMute};
    const std::u16string names[] = {u"Clip Volume Automation Target", u"Clip Pan Automation Target",
                                    u"Clip Mute Automation Target"};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const FakeAudParamCollection::Added& p = made->added[i];
        EXPECT_EQ(p.name, names[i]);
        EXPECT_EQ(p.connectionType, guidOf("B7BDD946-001C-11D4-8544-009027DC745A"));
        EXPECT_EQ(p.containerId, CONTAINER_CLIP);
        EXPECT_EQ(p.containerNumber, INT32_MIN);
        EXPECT_EQ(p.containerGuid, kCpClip);
        EXPECT_EQ(p.categoryId, CATEGORY_MIXER);
        EXPECT_EQ(p.categoryClsid, GUID_NULL);
        EXPECT_EQ(p.parameterType, parameters[i]);
        EXPECT_EQ(p.ignored, 0u);
        EXPECT_EQ(p.parameterNumber, 0xFFFFFFFFu);
    }
    EXPECT_DOUBLE_EQ(made->added[0].defaultValue, 101.0 / 127.0);
    EXPECT_DOUBLE_EQ(made->added[1].defaultValue, 0.5);

    // The track streams play the clip through the very same collection.
    IClipParamCollection* targets = nullptr;
    ASSERT_EQ(clip->GetAutomationTargets(&targets), S_OK);
    EXPECT_EQ(targets->GetEnvelopePlayer(), static_cast<IAudParamCollection*>(made));
    targets->Release();

    // The clip leaves its groups, then drops its parameters, as it goes;
    // the collection goes with it.
    made->AddRef();
    clip->Release();
    EXPECT_EQ(made->shutdown, (std::vector<std::string>{"unadvise all", "remove all"}));
    EXPECT_EQ(made->refs.load(), 1u);
    made->Release();
}

TEST_F(ClipParamCollectionTest, WithoutACollectionTheClipStaysUnbound) {
    struct Case {
        const char* what;
        AudParamCollectionFactory factory;
        HRESULT expected;
    };
    const Case cases[] = {
        {"no factory", nullptr, E_NOTIMPL},
        {"factory fails", [](IAudioDocument*, IAudParamCollection** out) -> HRESULT {
             *out = nullptr;
             return E_OUTOFMEMORY;
         },
         E_OUTOFMEMORY},
        {"factory makes nothing", [](IAudioDocument*, IAudParamCollection** out) -> HRESULT {
             *out = nullptr;
             return S_OK;
         },
         E_FAIL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetAudParamCollectionFactory(c.factory);
        CClip* clip = nullptr;
        ASSERT_EQ(CClip::Create(&clip), S_OK);
        EXPECT_EQ(clip->CreateAutomationTargets(document), c.expected);
        EXPECT_EQ(clip->HasAutomationTargets(), S_FALSE);
        clip->Release();
    }
    EXPECT_TRUE(graph->editReasons.empty());

    IClipParamCollection* out = nullptr;
    EXPECT_EQ(CClipParamCollection::Create(nullptr, &out), E_POINTER);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(document->CreateParamCollection(nullptr), E_POINTER);
}

TEST_F(ClipParamCollectionTest, AWrapperLetGoUnshutShutsItsCollectionDownOnce) {
    auto* collection = new FakeAudParamCollection();
    IClipParamCollection* wrapper = nullptr;
    ASSERT_EQ(CClipParamCollection::Create(collection, &wrapper), S_OK);
    wrapper->DisconnectParameters();
    wrapper->DisconnectParameters();
    EXPECT_EQ(collection->shutdown, std::vector<std::string>{"unadvise all"});
    wrapper->Release();
    EXPECT_EQ(collection->shutdown, (std::vector<std::string>{"unadvise all", "remove all"}));
    EXPECT_EQ(collection->refs.load(), 1u);
    collection->Release();
}

// A project whose audio document is this layer's, over the real automation
// library, so that a clip stream gets its envelope connection.
class CpDocuments final : public IAudioDocumentFactory {
public:
    explicit CpDocuments(IAutomationDoc* automation) : automation_(automation) {
        SetAudioDocumentFactory(this);
    }
    ~CpDocuments() { SetAudioDocumentFactory(nullptr); }
    IAudioDocument* CreateAudioDocument(IAutomationDoc*, std::int32_t, std::int32_t,
                                        std::uint32_t) override {
        auto topology = std::make_unique<vexil_test::FakeTopologyManager>();
        topology->nextNodeId = 100;
        return CAudDocument::Create(automation_, 44100, 16, 0, std::move(topology));
    }

private:
    IAutomationDoc* automation_;
};

TEST(ClipParamCollectionWorkFileTest, AWorkFilesClipEnvelopeBindsItsClipToTheProjectsDocument) {
    CpMade::Log().clear();
    SetAudParamCollectionFactory(&CpMade::Make);
    vexil_test::PelmoxaDocuments library;
    ASSERT_TRUE(library.Registered());
    vexil_test::FakeTimeConvert time;
    auto automation = library.NewDocument(&time);
    ASSERT_TRUE(automation);
    CpDocuments documents(automation.Get());
    vexil_test::Journal journal;
    vexil_test::FakeSeqEngineState engine{&journal};
    track_fuzz::PlainLayouts layouts;
    CSeq* seq = CSeq::CreateDefault();
    ASSERT_NE(seq, nullptr);

    // Chunk 89: track 1, the stream's base record, its identifier and work
    // value, an envelope on the clip's volume, the clip, one note.
    wrk_test::Bytes chunk;
    chunk.u32(1);
    const std::uint64_t ticks = std::uint64_t{0xFFFF} << 48;
    chunk.u32(1).u32(1).u64(ticks).u32(1).u64(ticks).u32(1).u64(ticks | (3840u << 16));
    chunk.guid(guidOf("11111111-2222-3333-4444-555555555555")).u32(0);
    wrk_test::Short(chunk, "Env").u32(9).u32(0).guid(CONNTYPE_ENVELOPE);
    chunk.guid(CONTAINER_CLIP).u32(0x80000000).guid(GUID_NULL).guid(CATEGORY_MIXER).guid(GUID_NULL);
    chunk.guid(kCpVolume).u32(0).u32(0).guid(GUID_NULL);
    chunk.guid(kCpClip);
    chunk.u32(1).u32(0).u32(0).u32(0).u32(0).u32(0).u32(1);
    chunk.u64(ticks | (480u << 16)).u8(0x90).u32(2).u32(60).u32(100).u32(240).u32(0).u32(0).u32(0);
    wrk_test::Bytes file = wrk_test::Head(10);
    wrk_test::Chunk(file, 89, chunk.data());
    ASSERT_EQ(wrk_test::Read(seq, file), 21);

    CTrack* track = nullptr;
    ASSERT_EQ(seq->GetTrack(0, &track), S_OK);
    ASSERT_EQ(track->GetStreamCount(), 1);
    CClip* clip = track->GetStreamAt(0)->GetClipPtr();
    ASSERT_EQ(clip->HasAutomationTargets(), S_OK);
    ASSERT_EQ(CpMade::Log().size(), 1u);
    EXPECT_EQ(CpMade::Log()[0].first, seq->GetAudioDocument());
    FakeAudParamCollection* made = CpMade::Log()[0].second;
    ASSERT_EQ(made->added.size(), 3u);
    EXPECT_EQ(made->added[0].containerGuid, kCpClip);

    CSeq::Destroy(seq);
    SetAudParamCollectionFactory(nullptr);
}

}  // namespace
