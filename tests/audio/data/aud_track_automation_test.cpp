// A clip whose pan has an envelope in the project's automation document makes
// its track stereo: the real automation library answers the search.
#include <gtest/gtest.h>

#include "audio/data/aud_document.h"
#include "audio/data/aud_event.h"
#include "audio/data/aud_track.h"
#include "model/streams/clip.h"
#include "tests/support/fake_param_connection.h"
#include "tests/support/fake_time_convert.h"
#include "tests/support/pelmoxa_document.h"

namespace {

using platform::com::ComPtr;
using platform::com::guidOf;

constexpr GUID kPanParameterType = guidOf("B7BDD950-001C-11D4-8544-009027DC745A");
constexpr GUID kEnvelopeClipId = guidOf("5D1C0A11-2B3C-4D5E-8F90-A1B2C3D4E5F6");

// A project clip that has automation targets and a fixed identity.
class PanEnvelopeClip final : public IClip {
public:
    HRESULT QueryInterface(REFIID riid, void** out) override {
        *out = nullptr;
        if (riid != IID_IUnknown && riid != IID_IClip)
            return E_NOINTERFACE;
        *out = static_cast<IClip*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    HRESULT GetGuid(GUID* out) override {
        *out = kEnvelopeClipId;
        return S_OK;
    }
    HRESULT HasAutomationTargets() override { return S_OK; }
    HRESULT GetAutomationTargets(IClipParamCollection**) override { return E_NOTIMPL; }
    HRESULT CreateAutomationTargets(IClipAutomationHost*) override { return E_NOTIMPL; }
    HRESULT SetRange(std::int32_t, std::int32_t) override { return E_NOTIMPL; }
    HRESULT GetRange(std::int32_t* start, std::int32_t* end) override {
        *start = 0;
        *end = 1000;
        return S_OK;
    }
    HRESULT SetFades(std::int32_t, std::int32_t) override { return E_NOTIMPL; }
    HRESULT GetInnerRange(std::int32_t*, std::int32_t*) override { return E_NOTIMPL; }
    HRESULT GetFades(std::int32_t* in, std::int32_t* out) override {
        *in = *out = 0;
        return S_OK;
    }
    HRESULT SetFadeCurves(std::int32_t, std::int32_t) override { return E_NOTIMPL; }
    HRESULT GetFadeCurves(std::int32_t*, std::int32_t*) override { return E_NOTIMPL; }
    BOOL GetLoopClipMirror() override { return 0; }
    HRESULT SetLoopClipMirror(BOOL) override { return E_NOTIMPL; }
    HRESULT GetContentOffset(std::int64_t*) override { return E_NOTIMPL; }
    HRESULT SetContentOffset(std::int64_t) override { return E_NOTIMPL; }
    HRESULT AddStream(CStream*) override { return E_NOTIMPL; }
    HRESULT RemoveStream(CStream*) override { return E_NOTIMPL; }
    HRESULT CheckStreams(IStreamTrack*) override { return E_NOTIMPL; }
    HRESULT GetStreamCount(std::int32_t*) override { return E_NOTIMPL; }
    HRESULT GetStream(std::int32_t, CStream**) override { return E_NOTIMPL; }
    HRESULT CopyAttributesTo(IClip*) override { return E_NOTIMPL; }
    HRESULT SetFlags(std::uint32_t, std::uint32_t) override { return E_NOTIMPL; }
    std::int32_t TestFlags(std::uint32_t) override { return 0; }
    BOOL IsEnvelopeExcluded() override { return FALSE; }
    HRESULT SetEnvelopeExcluded(BOOL) override { return E_NOTIMPL; }

    ULONG refs = 1;
};

TEST(AudTrackAutomationTest, AClipPanEnvelopeCountsAsStereo) {
    vexil_test::PelmoxaDocuments library;
    ASSERT_TRUE(library.Registered());
    vexil_test::FakeTimeConvert time;
    ComPtr<IAutomationDoc> automation = library.NewDocument(&time);
    ASSERT_TRUE(automation);
    CAudDocument* doc = CAudDocument::Create(automation.Get(), 44100, 16, 0, nullptr);
    ASSERT_NE(doc, nullptr);
    CAudTrack* track = doc->GetTrack(1, true, 0);
    CAudEvent* mono = CAudEvent::Create();
    ASSERT_EQ(mono->InsertSilence(0, 1000), 1);
    PanEnvelopeClip clip;
    track->InsertEvent(0, mono, &clip, nullptr, false);
    EXPECT_EQ(track->GetMaxChannelsInRange(0, -1), 1);  // no envelope yet
    EXPECT_TRUE(track->NeedsClipProcessing());           // the clip carries automation

    ComPtr<IParamConnectionGroups> groups;
    ASSERT_EQ(doc->GetParamConnectionGroups(groups.GetAddressOf()), S_OK);
    GUID groupId = guidOf("5D1C0A11-0000-0000-0000-000000000001");
    ComPtr<IParamConnectionGroup> group;
    WCHAR name[] = u"Clip pan";
    ASSERT_EQ(groups->Create(&groupId, name, group.GetAddressOf()), S_OK);
    auto envelope = vexil_test::FakeParamConnection::Make(
        guidOf("5D1C0A11-0000-0000-0000-000000000002"), CONNTYPE_ENVELOPE);
    envelope->containerId = CONTAINER_CLIP;
    envelope->containerGuid = kEnvelopeClipId;
    envelope->parameterType = kPanParameterType;
    envelope->parameterNum = 0;
    ASSERT_EQ(group->Advise(envelope.Get()), S_OK);
    EXPECT_EQ(track->GetMaxChannelsInRange(0, -1), 2);

    group->Unadvise(envelope.Get());
    EXPECT_EQ(track->GetMaxChannelsInRange(0, -1), 1);
    group = nullptr;
    groups = nullptr;
    doc->Delete();
    CAudEvent::Delete(mono);
    automation = nullptr;
}

}  // namespace
