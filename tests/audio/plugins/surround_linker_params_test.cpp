// The surround linker's merged parameter list: linked and unlinked entries reaching the right
// instances, moves made in an instance's own editor, unlink on touch, and the list's errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/graph/surround_config.h"
#include "audio/plugins/linker/linker_filter.h"
#include "tests/audio/plugins/linker_test_plugin.h"

namespace surround_linker_params_test {

using platform::com::ComPtr;
using platform::com::uuidof;
using vexil_test::gLinkerTestLog;
using Calls = std::vector<std::string>;

using vexil_test::Face;

using HostCallback = vexil_test::LinkerHostLog;

// The host's editor callback on the wrapper's parameter object: what the host was told.
class HostEditor final : public IMediaParamsUICallback {
public:
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    // The count is only kept, never acted on: the object is a fixture member, and Release must not
    // delete it.
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    HRESULT OnParamsCaptureBegin(std::uint32_t count, const std::uint32_t* indices) override {
        for (std::uint32_t i = 0; i < count; ++i)
            told.push_back("begin " + std::to_string(indices[i]));
        return S_OK;
    }
    // Values are cut to whole numbers to keep the expected text short: entry 1 at 4.0 becomes
    // "changed 1=4". Tests therefore use whole values.
    HRESULT OnParamsChanged(std::uint32_t count, const std::uint32_t* indices, const float* values) override {
        for (std::uint32_t i = 0; i < count; ++i)
            told.push_back("changed " + std::to_string(indices[i]) + "=" + std::to_string(static_cast<int>(values[i])));
        return S_OK;
    }
    HRESULT OnParamsCaptureEnd(std::uint32_t count, const std::uint32_t* indices) override {
        for (std::uint32_t i = 0; i < count; ++i)
            told.push_back("end " + std::to_string(indices[i]));
        return S_OK;
    }
    ULONG refs = 0;
    std::vector<std::string> told;
};

// Three instances (front pair, back pair, centre) of the two-parameter test plug-in.
class SurroundLinkerParamsTest : public ::testing::Test {
protected:
    // Builds one wrapper and takes several faces of it, then gives it a formatted bus and the host
    // callback before Init creates the instances. The local reference goes at the end; the members
    // keep the object alive.
    void SetUp() override {
        ComPtr<IUnknown> made;
        ASSERT_EQ(CreateFilterInstance(made.GetAddressOf()), S_OK);
        linker = Face<IPluginLinker>(made.Get());
        props = Face<ILinkerProperties>(made.Get());
        params = Face<IMediaParams>(made.Get());
        info = Face<IMediaParamInfo>(made.Get());
        // A plain pointer for calls not on the interfaces; it is good only while `linker` holds
        // the object.
        wrapper = static_cast<CFilter*>(linker.Get());
        ASSERT_TRUE(params && info);
        bus.SetFormat(14);
        linker->SetCallback(&host);
        ASSERT_EQ(linker->Init(vexil_test::CLSID_LinkerTestPlugIn, &bus), S_OK);
        ComPtr<IMediaParamsSetUICallback> set = Face<IMediaParamsSetUICallback>(made.Get());
        ASSERT_EQ(set->SetUICallback(&editor), S_OK);
        // Drops whatever calls Init made, so each test starts from an empty log.
        gLinkerTestLog.paramCalls.clear();
    }
    void TearDown() override {
        if (auto set = Face<IMediaParamsSetUICallback>(linker.Get()))
            set->SetUICallback(nullptr);
    }
    // The editor callback the linker installed in instance i.
    IMediaParamsUICallback* EditorOf(std::size_t i) {
        // Instances are numbered in the order they were made; at() throws for one that does not
        // exist.
        return static_cast<vexil_test::LinkerTestPlugIn*>(
                   static_cast<IBaseFilter*>(gLinkerTestLog.made.at(i)))
            ->Editor();
    }
    std::uint32_t Count() {
        std::uint32_t n = 0;
        EXPECT_EQ(info->GetParamCount(&n), S_OK);
        return n;
    }
    // What a copy of `text` for instance i is called.
    std::string Prefixed(std::uint32_t i, const char16_t* text) {
        // Asks the wrapper for the label, so the tests do not depend on how the prefix is worded.
        return HostCallback::Narrow(wrapper->MakeInstanceLabel(i, CString(text)).GetString());
    }
    std::string LabelOf(std::uint32_t k) {
        _MP_PARAMINFO entry{};
        EXPECT_EQ(info->GetParamInfo(k, &entry), S_OK);
        return HostCallback::Narrow(entry.szLabel);
    }

    // The class, bus and callbacks are declared before the faces, so they are destroyed after the
    // wrapper has been released.
    vexil_test::LinkerTestClass plugInClass;
    CSurroundConfig bus;
    HostCallback host;
    HostEditor editor;
    ComPtr<IPluginLinker> linker;
    ComPtr<ILinkerProperties> props;
    ComPtr<IMediaParams> params;
    ComPtr<IMediaParamInfo> info;
    CFilter* wrapper = nullptr;
};

TEST_F(SurroundLinkerParamsTest, LinkedEntriesReachEveryFollowingInstanceAndCopiesOnlyTheirOwn) {
    // The merged list starts with the plug-in's own parameters, 0 for Gain and 1 for Drive.
    // Unlinked copies are appended from index 2.
    ASSERT_EQ(Count(), 2u);
    EXPECT_EQ(params->SetParam(1, 5.0f), S_FALSE);
    // A log entry reads instance.parameter=value, so one set on the linked entry reached instances
    // 0, 1 and 2.
    EXPECT_EQ(gLinkerTestLog.paramCalls, (Calls{"0.1=5", "1.1=5", "2.1=5"}));

    ASSERT_EQ(props->UnlinkParam(1, 1), S_OK);
    EXPECT_EQ(props->UnlinkParam(1, 1), S_FALSE) << "one copy per instance and parameter";
    EXPECT_EQ(host.journal, (std::vector<std::string>{"added 2"}));
    ASSERT_EQ(Count(), 3u);
    EXPECT_EQ(LabelOf(2), Prefixed(1, u"Drive"));
    EXPECT_NE(LabelOf(2), "Drive");
    std::int32_t state = -1;
    EXPECT_EQ(props->GetInstanceLinkState(1, &state), S_OK);
    // 0 means no parameter of the instance is unlinked, 1 that some are, and 2 that all are.
    EXPECT_EQ(state, 1);

    gLinkerTestLog.paramCalls.clear();
    // The linked entry answers S_FALSE, while the copy at index 2 answers S_OK.
    EXPECT_EQ(params->SetParam(1, 7.0f), S_FALSE);
    EXPECT_EQ(params->SetParam(2, 9.0f), S_OK);
    MP_ENVELOPE_SEGMENT segment{};
    EXPECT_EQ(params->AddEnvelope(2, 1, &segment), S_OK);
    EXPECT_EQ(wrapper->BeginCapture(1, 0, 0), S_FALSE);
    // Entry 1 now skips instance 1, for setting as for capture ("["), and entry 2 reaches only
    // instance 1, where "+1" is the envelope with one segment.
    EXPECT_EQ(gLinkerTestLog.paramCalls, (Calls{"0.1=7", "2.1=7", "1.1=9", "1.1+1", "0.1[", "2.1["}));
    float value = 0.0f;
    // Each entry reports its own value: 9 from the unlinked instance, 7 from those still linked.
    EXPECT_EQ(params->GetParam(2, &value), S_OK);
    EXPECT_EQ(value, 9.0f);
    EXPECT_EQ(params->GetParam(1, &value), S_OK);
    EXPECT_EQ(value, 7.0f);

    // Relinking drops the copy: instance 1 follows the linked entry again.
    host.journal.clear();
    EXPECT_EQ(props->RelinkParam(2), S_OK);
    EXPECT_EQ(host.journal, (std::vector<std::string>{"removed 2"}));
    EXPECT_EQ(Count(), 2u);
    gLinkerTestLog.paramCalls.clear();
    params->SetParam(1, 3.0f);
    EXPECT_EQ(gLinkerTestLog.paramCalls, (Calls{"0.1=3", "1.1=3", "2.1=3"}));
}

TEST_F(SurroundLinkerParamsTest, EditorMovesReachTheOtherLinkedInstancesAndTheHostUnderMergedIndexes) {
    // The plug-in's own parameter index, as its editor reports it, not an index in the merged
    // list.
    const std::uint32_t drive = 1;
    const float value = 4.0f;
    EXPECT_EQ(EditorOf(0)->OnParamsChanged(1, &drive, &value), S_OK);
    // Instance 0 is missing because the move came from its own editor; only the others have to
    // catch up.
    EXPECT_EQ(gLinkerTestLog.paramCalls, (Calls{"1.1=4", "2.1=4"}));
    EXPECT_EQ(editor.told, (std::vector<std::string>{"changed 1=4"}));

    ASSERT_EQ(props->UnlinkParam(0, drive), S_OK);
    gLinkerTestLog.paramCalls.clear();
    editor.told.clear();
    EXPECT_EQ(EditorOf(0)->OnParamsCaptureBegin(1, &drive), S_OK);
    EXPECT_EQ(EditorOf(0)->OnParamsChanged(1, &drive, &value), S_OK);
    EXPECT_EQ(EditorOf(0)->OnParamsCaptureEnd(1, &drive), S_OK);
    // Once unlinked, the move stays with instance 0.
    EXPECT_TRUE(gLinkerTestLog.paramCalls.empty());
    // The editor still says parameter 1, but the host hears 2, the merged index of the copy.
    EXPECT_EQ(editor.told, (std::vector<std::string>{"begin 2", "changed 2=4", "end 2"}));
    // An empty change is answered with S_FALSE.
    EXPECT_EQ(EditorOf(0)->OnParamsChanged(0, &drive, &value), S_FALSE);
}

TEST_F(SurroundLinkerParamsTest, UnlinkOnTouchUnlinksATouchedParameterFirst) {
    std::int32_t on = -1, possible = -1;
    EXPECT_EQ(linker->GetUnlinkOnTouch(nullptr, &possible), E_POINTER);
    ASSERT_EQ(linker->EnableUnlinkOnTouch(), S_OK);
    EXPECT_EQ(linker->GetUnlinkOnTouch(&on, &possible), S_OK);
    EXPECT_EQ(on, 1);
    EXPECT_EQ(possible, 1);

    const std::uint32_t gain = 0;
    // The touch unlinks first and is reported afterwards, so the host hears of entry 2 being added
    // and the capture begins on 2, not on the linked entry 0.
    EXPECT_EQ(EditorOf(2)->OnParamsCaptureBegin(1, &gain), S_OK);
    EXPECT_EQ(host.journal, (std::vector<std::string>{"added 2"}));
    EXPECT_EQ(LabelOf(2), Prefixed(2, u"Gain"));
    EXPECT_EQ(editor.told, (std::vector<std::string>{"begin 2"}));

    ASSERT_EQ(linker->DisableUnlinkOnTouch(), S_OK);
    // With the mode off, the same touch on another instance adds nothing and is reported under
    // linked entry 0.
    EXPECT_EQ(EditorOf(1)->OnParamsCaptureBegin(1, &gain), S_OK);
    EXPECT_EQ(Count(), 3u);
    EXPECT_EQ(editor.told.back(), "begin 0");

    // After this, unlinking is no longer possible, and a direct request answers S_FALSE without
    // making a copy.
    linker->FixLinking();
    EXPECT_EQ(linker->GetUnlinkOnTouch(&on, &possible), S_OK);
    EXPECT_EQ(possible, 0);
    EXPECT_EQ(props->UnlinkParam(0, gain), S_FALSE);
}

TEST_F(SurroundLinkerParamsTest, UnlinkingAllAndRelinkingAllKeepTheListInStep) {
    ASSERT_EQ(props->UnlinkAllParams(2), S_OK);
    EXPECT_EQ(host.journal, (std::vector<std::string>{"added 2", "added 3"}));
    std::int32_t state = -1;
    props->GetInstanceLinkState(2, &state);
    EXPECT_EQ(state, 2);
    // The 9 is no valid instance, so the 2 expected below can only have come from the call.
    std::uint32_t copies = 0, merged = 0, instance = 9;
    EXPECT_EQ(props->GetUnlinkedParamCount(&copies), S_OK);
    EXPECT_EQ(copies, 2u);
    // Counts among the copies only: copy 1 is the second one, which sits after the two linked
    // entries at merged index 3.
    EXPECT_EQ(props->GetUnlinkedParamIndex(1, &merged), S_OK);
    EXPECT_EQ(merged, 3u);
    EXPECT_EQ(props->GetUnlinkedParamIndex(2, &merged), E_INVALIDARG);
    CString label;
    EXPECT_EQ(props->GetUnlinkedParam(3, &instance, &label), S_OK);
    EXPECT_EQ(instance, 2u);
    // Takes a merged index, and 1 is a linked entry, not a copy.
    EXPECT_EQ(props->GetUnlinkedParam(1, &instance, &label), E_INVALIDARG);

    // Moving the back-left channel onto the centre's instance renames its copies.
    const std::string before = LabelOf(3);
    host.journal.clear();
    std::uint32_t backLeft = 0;
    ASSERT_EQ(bus.GetSpeakerChannel(kSpeakerBackLeft, &backLeft), S_OK);
    ASSERT_EQ(props->AssignChannel(2, 1, backLeft), S_OK);
    // The expected labels are made after the move, because they depend on the channels the
    // instance now has.
    EXPECT_EQ(host.journal, (std::vector<std::string>{"renamed 2 " + Prefixed(2, u"Gain"),
                                                      "renamed 3 " + Prefixed(2, u"Drive")}));
    EXPECT_NE(LabelOf(3), before);

    host.journal.clear();
    EXPECT_EQ(props->RelinkAllParams(2), S_OK);
    // Copies go from the end, so the indexes still to be reported do not shift; removing 2 first
    // would have turned 3 into 2.
    EXPECT_EQ(host.journal, (std::vector<std::string>{"removed 3", "removed 2"}));
    props->GetInstanceLinkState(2, &state);
    EXPECT_EQ(state, 0);
    EXPECT_EQ(Count(), 2u);
}

TEST_F(SurroundLinkerParamsTest, ARefusedCopyIsTakenBackAndTheInstanceStaysLinked) {
    // The host turns down the added entry, so the copy must disappear from the list and the
    // instance's link state must return to 0.
    host.refuseAdd = true;
    EXPECT_EQ(props->UnlinkParam(1, 0), E_FAIL);
    EXPECT_EQ(Count(), 2u);
    std::int32_t state = -1;
    props->GetInstanceLinkState(1, &state);
    EXPECT_EQ(state, 0);
}

TEST_F(SurroundLinkerParamsTest, ArgumentAndRangeErrors) {
    float value = 0.0f;
    _MP_PARAMINFO entry{};
    std::uint32_t n = 0;
    CString label;
    struct Row {
        const char* call;
        HRESULT got;
        HRESULT want;
    };
    // The calls run in order as the table is built, and the loop only compares results. With two
    // entries and three instances, index 2 and instance 3 are the first ones out of range. Adding
    // no segments succeeds even for entry 9.
    const Row rows[] = {
        {"get past the list", params->GetParam(2, &value), E_UNEXPECTED},
        {"get null", params->GetParam(0, nullptr), E_POINTER},
        {"set past the list", params->SetParam(2, 1.0f), E_UNEXPECTED},
        {"no segments", params->AddEnvelope(9, 0, nullptr), S_OK},
        {"null segments", params->AddEnvelope(0, 1, nullptr), E_POINTER},
        {"info past the list", info->GetParamInfo(2, &entry), E_FAIL},
        {"info null", info->GetParamInfo(0, nullptr), E_POINTER},
        {"count null", info->GetParamCount(nullptr), E_FAIL},
        {"text past the list", info->GetParamText(2, nullptr), E_UNEXPECTED},
        {"unlink past the instances", props->UnlinkParam(3, 0), E_INVALIDARG},
        {"unlink past the parameters", props->UnlinkParam(0, 2), E_INVALIDARG},
        {"relink a linked entry", props->RelinkParam(1), E_INVALIDARG},
        {"relink past the list", props->RelinkParam(2), E_INVALIDARG},
        {"copy below the plug-in's", props->GetUnlinkedParam(0, &n, &label), E_INVALIDARG},
        {"no copies", props->GetUnlinkedParamIndex(0, &n), E_INVALIDARG},
        {"find without a copy", wrapper->FindUnlinkedParam(0, 0, &n), E_FAIL},
        {"link state past the instances", props->GetInstanceLinkState(3, nullptr), E_POINTER},
        {"relink all past the instances", props->RelinkAllParams(3), E_INVALIDARG},
        {"unlink all past the instances", props->UnlinkAllParams(3), E_INVALIDARG},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.got, row.want) << row.call;
    // None of the calls reached an instance.
    EXPECT_TRUE(gLinkerTestLog.paramCalls.empty());
}

TEST(SurroundLinkerParamsEmpty, WithoutInstancesOrParametersTheListStaysUsable) {
    vexil_test::LinkerTestClass plugInClass;
    ComPtr<IUnknown> made;
    ASSERT_EQ(CreateFilterInstance(made.GetAddressOf()), S_OK);
    // The temporary face is dropped at once; `made` keeps the wrapper alive.
    auto* wrapper = static_cast<CFilter*>(Face<IPluginLinker>(made.Get()).Get());
    HostCallback host;
    wrapper->SetCallback(&host);
    // Before Init there is nothing to unlink, so the switch and the copy count both fail.
    EXPECT_EQ(wrapper->EnableUnlinkOnTouch(), E_FAIL);
    std::uint32_t n = 0;
    EXPECT_EQ(wrapper->GetUnlinkedParamCount(&n), E_FAIL);
    // Instances whose plug-in has no parameter faces carry no link flags.
    CSurroundConfig bus;
    bus.SetFormat(14);
    // The plug-in cannot be created, so Init fails and leaves an empty list. That list still
    // answers: its count is 0 with S_OK, and index 0 is already past its end.
    gLinkerTestLog.failCreation = true;
    ASSERT_EQ(wrapper->Init(vexil_test::CLSID_LinkerTestPlugIn, &bus), E_FAIL);
    EXPECT_EQ(wrapper->RelinkAllParams(0), S_FALSE);
    EXPECT_EQ(wrapper->GetParamCount(&n), S_OK);
    EXPECT_EQ(n, 0u);
    float value = 0.0f;
    EXPECT_EQ(wrapper->GetParam(0, &value), E_UNEXPECTED);
}

TEST(SurroundLinkerParamsObject, AFaceKeptPastTheWrapperAnswersEFail) {
    ComPtr<IMediaParams> kept;
    {
        ComPtr<IUnknown> made;
        ASSERT_EQ(CreateFilterInstance(made.GetAddressOf()), S_OK);
        kept = Face<IMediaParams>(made.Get());
        ASSERT_TRUE(kept);
        // The wrapper's own faces are reached through the parameter object.
        EXPECT_TRUE(Face<IPluginLinker>(kept.Get()));
    }
    // The block released the last other reference, so the wrapper is gone while the parameter
    // object lives on through `kept`. It must answer with an error and no longer lead to the
    // wrapper's faces.
    EXPECT_EQ(kept->SetParam(0, 1.0f), E_FAIL);
    EXPECT_FALSE(Face<IPluginLinker>(kept.Get()));
}

}  // namespace surround_linker_params_test
