// The built-in EQ of an effects chain: its proxy over the real EQ filter and a real automation
// document (faces, value mapping, display values and texts, client flags, state blocks, the
// drawn curve), and the chain keeping the EQ first or last, saving it and re-attaching it.
#include "audio/plugins/eq/eq_proxy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "audio/plugins/eq/filter/eq_filter_dsp.h"
#include "audio/plugins/eq/filter/eq_filter_ids.h"
#include "audio/plugins/eq/filter/eq_filter_params.h"
#include "interfaces/mp_curve_type.h"
#include "platform/com/global_memory.h"
#include "platform/com/memory_stream.h"
#include "platform/com/task_mem.h"
#include "tests/audio/plugins/effects_chain_fixture.h"
#include "tests/audio/plugins/eq/eq_reference.h"

namespace {

using platform::com::ComPtr;
using platform::com::ppvArg;
using platform::com::uuidof;

// Adds the EQ helpers to the chain fixture. They take the chain as an argument because several
// tests work with a second one from MakeChain. Proxy calls use view indices 0 to 19, while
// PlugInValue takes the plug-in's own numbers.
class EqProxyTest : public EffectsChainTest {
protected:
    // The chain's EQ inserted and switched on, first or last.
    CEqProxy* InsertEq(CEffectsBin* into, std::uint32_t atEnd = 0) {
        // The position is set before the EQ is switched on, so that the EQ is inserted at the
        // wanted end at once and need not be moved afterwards.
        EXPECT_EQ(into->SetEqPosition(atEnd), S_OK);
        EXPECT_EQ(into->EnableBuiltInEq(TRUE), S_OK);
        return into->GetEqProxyObject();
    }
    // Asks the filter itself, since the proxy refuses IMediaParams. The pointer is empty when the
    // chain has no EQ, so callers insert one first.
    ComPtr<IMediaParams> EqParams(CEffectsBin* of) {
        ComPtr<IUnknown> filter;
        EXPECT_EQ(of->GetEqFilter(filter.GetAddressOf()), S_OK);
        ComPtr<IMediaParams> params;
        if (filter)
            filter->QueryInterface(uuidof<IMediaParams>(), ppvArg(params.GetAddressOf()));
        return params;
    }
    float PlugInValue(CEffectsBin* of, std::uint32_t number) {
        // NaN compares unequal to everything, so a read that failed cannot pass a later comparison
        // by luck.
        float value = NAN;
        EXPECT_EQ(EqParams(of)->GetParam(number, &value), S_OK);
        return value;
    }
    static std::u16string Text(IEqProxy* proxy, std::int32_t index, float value) {
        WCHAR buffer[64] = {};
        std::int32_t length = 64;
        EXPECT_EQ(proxy->GetParamValueText(index, value, buffer, &length), S_OK);
        return buffer;
    }
};

TEST_F(EqProxyTest, AnUnattachedProxyAnswersItsFacesAndTexts) {
    CEqProxy* proxy = nullptr;
    EXPECT_EQ(CEqProxy::Create(nullptr, chain.get(), GUID_NULL, 3, FALSE), E_POINTER);
    EXPECT_EQ(CEqProxy::Create(&proxy, nullptr, GUID_NULL, 3, FALSE), E_INVALIDARG);
    ASSERT_EQ(CEqProxy::Create(&proxy, chain.get(), GUID_NULL, 3, FALSE), S_OK);

    // Holders reach IMediaParams and IEqProxy through the object, never by asking.
    for (const GUID& refused : {uuidof<IMediaParams>(), uuidof<IEqProxy>()}) {
        // Starts as a non-null pointer, so the null check below proves that a refused query clears
        // the result.
        void* face = &proxy;
        EXPECT_EQ(proxy->QueryInterface(refused, &face), E_NOINTERFACE);
        EXPECT_EQ(face, nullptr);
    }
    for (const GUID& answered : {uuidof<IUnknown>(), uuidof<IMediaParamsUICallback>(),
                                 uuidof<IMediaParamInfo>(), uuidof<IMediaParamsCapture>(),
                                 uuidof<IMediaParamValueMap>()}) {
        ComPtr<IUnknown> face;
        EXPECT_EQ(proxy->QueryInterface(answered, ppvArg(face.GetAddressOf())), S_OK);
        EXPECT_NE(face, nullptr);
    }

    // Only the filter types have a text: label, unit, the five names and a closing empty one.
    WCHAR* untouched = reinterpret_cast<WCHAR*>(&proxy);
    // S_FALSE means there is no text and the pointer is left as it was. The odd start value is
    // just compared, not followed or freed.
    EXPECT_EQ(proxy->GetParamText(0, &untouched), S_FALSE);
    EXPECT_EQ(untouched, reinterpret_cast<WCHAR*>(&proxy));
    WCHAR* text = nullptr;
    ASSERT_EQ(proxy->GetParamText(12, &text), S_OK);
    std::vector<std::u16string> parts;
    // The names lie one after another, each with its terminator, so a step is the length plus one.
    // Eight parts are read: label, unit, five type names and the empty one that closes the list.
    for (const WCHAR* p = text; parts.size() < 8; p += parts.back().size() + 1)
        parts.emplace_back(p);
    // The text belongs to the caller and came from the COM task allocator. It can go here because
    // the parts were copied into strings.
    CoTaskMemFree(text);
    EXPECT_EQ(parts, (std::vector<std::u16string>{u"EQ 1 Type", u"-", u"Peak", u"Low Shelf",
                                                  u"High Shelf", u"Low Pass", u"High Pass", u""}));
    EXPECT_EQ(proxy->GetParamText(20, &text), E_INVALIDARG);

    float value = 0.0f;
    // Without a plug-in a valid set is passed over with S_FALSE, while a get has nothing to answer
    // and fails. Index 20 is past the last view parameter and is an error in either state.
    EXPECT_EQ(proxy->SetParam(4, 0.5f), S_FALSE);
    EXPECT_EQ(proxy->GetParam(4, &value), E_FAIL);
    EXPECT_EQ(proxy->SetParam(20, 0.5f), E_INVALIDARG);
    EXPECT_EQ(proxy->GetParamValue(0, &value), E_INVALIDARG);  // no connections
    EXPECT_EQ(proxy->IsEqActive(), S_FALSE);
    GUID id{};
    EXPECT_EQ(proxy->GetEqClassId(&id), E_UNEXPECTED);
    ASSERT_EQ(proxy->GetProxyClassId(&id), S_OK);
    EXPECT_EQ(id, platform::com::guidOf("9D76D266-608C-42F4-A902-BC5D93ECA862"));

    // Bands are 0 to 3; kinds follow the index.
    std::vector<std::int32_t> types;
    EXPECT_EQ(proxy->GetBandFilterTypes(4, &types), E_INVALIDARG);
    EXPECT_EQ(proxy->GetBandFilterTypes(3, nullptr), E_POINTER);
    EXPECT_EQ(proxy->SetBandFilterType(-1, 0), E_INVALIDARG);
    EXPECT_EQ(proxy->SetBandFilterType(0, 5), E_INVALIDARG);
    std::int32_t kind = -1;
    EXPECT_EQ(proxy->GetBandFilterType(4, &kind), E_INVALIDARG);
    // View indices come in groups of four, so the kind is the index divided by four: 13 / 4 = 3,
    // the filter types.
    ASSERT_EQ(proxy->GetParamKind(13, &kind), S_OK);
    EXPECT_EQ(kind, 3);
    EXPECT_EQ(proxy->GetParamKind(20, &kind), E_INVALIDARG);
    // The filter type comes first and the view index second. Swapped arguments would still
    // compile, since both are plain integers.
    EXPECT_EQ(proxy->IsParamUsedByFilterType(3, 0), S_FALSE);  // no gain on a low pass
    EXPECT_EQ(proxy->IsParamUsedByFilterType(0, 0), S_OK);

    // A label that fills the buffer still ends in a terminator.
    std::int32_t length = 0;
    // A null buffer asks for the needed length, which counts the terminator: nine characters and
    // one more make 10.
    ASSERT_EQ(proxy->GetParamLabel(4, nullptr, &length), S_OK);
    EXPECT_EQ(length, 10);  // "EQ 1 Freq" and its terminator
    WCHAR small[5];
    // Filled with a visible character, so that a missing terminator would not be hidden by zeros
    // that happened to be there.
    std::fill(std::begin(small), std::end(small), u'#');
    length = 5;
    ASSERT_EQ(proxy->GetParamLabel(4, small, &length), S_OK);
    EXPECT_EQ(std::u16string(small), u"EQ 1");

    // A plug-in parameter whose range has no width reads as the view's bottom, not as NaN.
    CEqProxyData::EQParam flat;
    flat.band = -1;
    // Minimum and maximum are equal, so scaling by the range would divide 0 by 0.
    flat.eqInfo.mpdMinValue = flat.eqInfo.mpdMaxValue = 0.5f;
    float view = -1.0f;
    ASSERT_EQ(proxy->MapFromEq(0.5f, flat, &view), S_OK);
    EXPECT_EQ(view, 0.0f);
    EXPECT_EQ(proxy->MapFromEq(0.5f, flat, nullptr), E_POINTER);
    EXPECT_EQ(CEqProxy::Destroy(proxy), S_OK);
}

// Follows view values into the plug-in through three routes, SetParam, a change of filter type and
// an envelope, and checks there what arrives. The frequency range is read from the plug-in instead
// of being written out, so the checks follow it.
TEST_F(EqProxyTest, ViewValuesReachThePlugInThroughTheBandsSubRange) {
    CEqProxy* proxy = InsertEq(chain.get());
    ASSERT_NE(proxy, nullptr);
    _MP_PARAMINFO info{};
    ComPtr<IMediaParamInfo> eqInfo;
    ASSERT_EQ(EqParams(chain.get())->QueryInterface(uuidof<IMediaParamInfo>(), ppvArg(eqInfo.GetAddressOf())), S_OK);
    ASSERT_EQ(eqInfo->GetParamInfo(kEqFrequencyParam, &info), S_OK);
    const float range = info.mpdMaxValue - info.mpdMinValue;

    // Frequencies take the fourth power of the view value.
    ASSERT_EQ(proxy->SetParam(4, 0.5f), S_OK);
    EXPECT_FLOAT_EQ(PlugInValue(chain.get(), 12), info.mpdMinValue + range * 0.0625f);
    float back = 0.0f;
    ASSERT_EQ(proxy->GetParam(4, &back), S_OK);  // the plug-in's own units
    EXPECT_FLOAT_EQ(back, info.mpdMinValue + range * 0.0625f);

    // Widths cover a part of the plug-in's range that depends on the band's type.
    struct WidthCase {
        std::int32_t type;
        float lo, hi;
    };
    for (const WidthCase& c : {WidthCase{3, 0.0f, 0.7916667f}, WidthCase{1, 0.0125f, 0.083333336f},
                               WidthCase{0, 0.0f, 1.0f}}) {
        SCOPED_TRACE(c.type);
        // The type has to be set before the width, because the sub-range is chosen by the band's
        // type at the moment of the call. View value 1 gives 0.7916667 for type 3 and 1 for type
        // 0.
        ASSERT_EQ(proxy->SetBandFilterType(0, c.type), S_OK);
        std::int32_t type = -1;
        ASSERT_EQ(proxy->GetBandFilterType(0, &type), S_OK);
        EXPECT_EQ(type, c.type);
        ASSERT_EQ(proxy->SetParam(8, 0.0f), S_OK);
        EXPECT_FLOAT_EQ(PlugInValue(chain.get(), 18), c.lo);
        ASSERT_EQ(proxy->SetParam(8, 1.0f), S_OK);
        EXPECT_FLOAT_EQ(PlugInValue(chain.get(), 18), c.hi);
    }

    // Envelopes are converted in the caller's own array, then handed on.
    MP_ENVELOPE_SEGMENT segment{0, 10000, 0.5f, 1.0f, MP_CURVE_LINEAR, 0};
    ASSERT_EQ(proxy->AddEnvelope(4, 1, &segment), S_OK);
    // The caller's segment has been overwritten with plug-in units: 0.5 to the fourth power is
    // 0.0625 of the range, and 1 is its maximum. Handing the same array in a second time would
    // convert it twice.
    EXPECT_FLOAT_EQ(segment.valStart, info.mpdMinValue + range * 0.0625f);
    EXPECT_FLOAT_EQ(segment.valEnd, info.mpdMaxValue);

    std::uint32_t index = 99;
    // Searches from plug-in number to view index: number 12 is the first band's frequency, view
    // index 4. A number that no view parameter covers gives S_FALSE rather than an error.
    ASSERT_EQ(proxy->FindParamIndex(12, &index), S_OK);
    EXPECT_EQ(index, 4u);
    EXPECT_EQ(proxy->FindParamIndex(30, &index), S_FALSE);  // the trim has no view
    GUID id{};
    ASSERT_EQ(proxy->GetEqClassId(&id), S_OK);
    EXPECT_EQ(id, CLSID_EqFilter);
}

TEST_F(EqProxyTest, DisplayValuesMapBackToTheSameViewValue) {
    CEqProxy* proxy = InsertEq(chain.get());
    ASSERT_NE(proxy, nullptr);
    const float values[] = {0.0f, 0.1f, 0.37f, 0.5f, 0.83f, 1.0f};
    // Every kind, and the width under every filter type (each its own sub-range).
    for (std::int32_t type = 0; type < 5; ++type) {
        ASSERT_EQ(proxy->SetBandFilterType(0, type), S_OK);
        // One index of each kind, all belonging to the first band, whose type the outer loop
        // changes.
        for (std::uint32_t index : {0u, 4u, 8u, 12u, 16u}) {
            for (float v : values) {
                SCOPED_TRACE("type " + std::to_string(type) + " index " + std::to_string(index) +
                             " value " + std::to_string(v));
                float display = 0.0f, back = -1.0f;
                ASSERT_EQ(proxy->MapToDisplayValue(index, v, &display), S_OK);
                // The way back has to undo the curve as well as the table. A frequency at 0.1 is
                // 0.0001 after the fourth power, times 21 steps gives 0.0021, or about 2.1 Hz
                // above 10; its fourth root must return 0.1. Types and switches come back
                // unrounded too.
                ASSERT_EQ(proxy->MapFromDisplayValue(index, display, &back), S_OK);
                EXPECT_NEAR(back, v, 1e-3);
            }
        }
    }
    float display = 0.0f;
    EXPECT_EQ(proxy->MapToDisplayValue(20, 0.5f, &display), E_INVALIDARG);
    EXPECT_EQ(proxy->MapFromDisplayValue(0, 0.0f, nullptr), E_POINTER);
    // Known points of the tables: 0 dB in the middle, the frequency table's uneven start.
    ASSERT_EQ(proxy->SetBandFilterType(0, 0), S_OK);
    // Half of six table steps is step 3, whose entry is 0.
    ASSERT_EQ(proxy->MapToDisplayValue(0, 0.5f, &display), S_OK);
    EXPECT_FLOAT_EQ(display, 0.0f);
    // The fourth power undoes the root and leaves 1/21, exactly one of the table's 21 steps, so
    // the result is its second entry, 1010.
    ASSERT_EQ(proxy->MapToDisplayValue(4, std::pow(1.0f / 21, 0.25f), &display), S_OK);
    EXPECT_NEAR(display, 1010.0f, 0.05f);
}

TEST_F(EqProxyTest, ValueTextsUseTheUnitsOfEachKind) {
    CEqProxy* proxy = InsertEq(chain.get());
    ASSERT_NE(proxy, nullptr);
    ASSERT_EQ(proxy->SetBandFilterType(1, 0), S_OK);
    EXPECT_EQ(Text(proxy, 1, 0.5f), u"0.0dB");
    EXPECT_EQ(Text(proxy, 1, 1.0f), u"18.0dB");
    EXPECT_EQ(Text(proxy, 9, 0.0f), u"0.1");
    // The view value is scaled by the maximum of 4 to find the name: 0.25 gives type 1 and 1.0
    // gives type 4.
    EXPECT_EQ(Text(proxy, 12, 0.25f), u"Low Shelf");
    EXPECT_EQ(Text(proxy, 12, 1.0f), u"High Pass");
    EXPECT_EQ(Text(proxy, 16, 1.0f), u"On");
    EXPECT_EQ(Text(proxy, 16, 0.0f), u"Off");

    // Frequencies switch to kilohertz at exactly 1000: find the first view value that shows it.
    float v = 0.0f;
    ASSERT_EQ(proxy->MapFromDisplayValue(4, 999.9f, &v), S_OK);
    float display = 0.0f;
    ASSERT_EQ(proxy->MapToDisplayValue(4, v, &display), S_OK);
    ASSERT_NEAR(display, 999.9f, 0.01f);
    EXPECT_EQ(Text(proxy, 4, v), u"999.9Hz");
    // Moves up one representable float at a time, because a value computed for exactly 1000 could
    // round to either side of the switch.
    while (display < 1000.0f) {
        v = std::nextafter(v, 1.0f);
        ASSERT_EQ(proxy->MapToDisplayValue(4, v, &display), S_OK);
    }
    // Shows that the loop stopped just past the border, so the text checked next is that of the
    // first kilohertz value and not of a later one.
    ASSERT_LT(display, 1000.005f);
    EXPECT_EQ(Text(proxy, 4, v), u"1.00K");
    // One float lower must still be written in hertz, recognised by the final z of the unit.
    EXPECT_EQ(Text(proxy, 4, std::nextafter(v, 0.0f)).back(), u'z');

    // A short buffer gets a terminated start; the length tells what the whole text needs.
    WCHAR small[4];
    std::int32_t length = 4;
    // "18.0dB" needs six characters and a terminator, so length comes back as 7 although four
    // units were offered. Three characters and a terminator are stored, and the call still
    // succeeds.
    ASSERT_EQ(proxy->GetParamValueText(1, 1.0f, small, &length), S_OK);
    EXPECT_EQ(std::u16string(small), u"18.");
    EXPECT_EQ(length, 7);
    // With no buffer and length 0 the call just reports the size, so a caller can ask first and
    // allocate afterwards.
    length = 0;
    ASSERT_EQ(proxy->GetParamValueText(1, 1.0f, nullptr, &length), S_OK);
    EXPECT_EQ(length, 7);
    EXPECT_EQ(proxy->GetParamValueText(1, 1.0f, small, nullptr), E_POINTER);
}

TEST_F(EqProxyTest, ClientsRefreshOnceAndAfterHiddenChanges) {
    CEqProxy* proxy = InsertEq(chain.get());
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(proxy->CheckClientDirty(1), S_OK);  // new
    // The first answer also clears the client's flag, so asking again without a change in between
    // gives S_FALSE.
    EXPECT_EQ(proxy->CheckClientDirty(1), S_FALSE);
    EXPECT_EQ(proxy->CheckClientDirty(2), S_OK);
    EXPECT_EQ(proxy->CheckClientDirty(3), S_OK);  // the map held two: emptied first
    // Client 1 was forgotten when the map was emptied for client 3 and therefore counts as new.
    // Being forgotten costs one extra refresh but does not lose a change.
    EXPECT_EQ(proxy->CheckClientDirty(1), S_OK);  // new again
    EXPECT_EQ(proxy->CheckClientDirty(3), S_FALSE);

    // The plug-in's editor moves the trim, which no view parameter shows.
    const std::uint32_t trim = kEqTrimParam;
    const float loud = 0.8f;
    EXPECT_EQ(proxy->HasHiddenChanges(), S_FALSE);
    // With no hidden change there is nothing to reset, and the call says so with S_FALSE.
    EXPECT_EQ(proxy->ResetHiddenParams(), S_FALSE);
    ASSERT_EQ(proxy->OnParamsChanged(1, &trim, &loud), S_OK);
    EXPECT_EQ(proxy->HasHiddenChanges(), S_OK);
    // One hidden change flags both known clients, and each clears just its own flag: client 1
    // asking does not use up the refresh of client 3.
    EXPECT_EQ(proxy->CheckClientDirty(1), S_OK);
    EXPECT_EQ(proxy->CheckClientDirty(3), S_OK);
    EXPECT_EQ(proxy->CheckClientDirty(3), S_FALSE);

    // The trim is also set in the plug-in itself, so that the 0.5 read after the reset must have
    // been written by it.
    ASSERT_EQ(EqParams(chain.get())->SetParam(trim, loud), S_OK);
    ASSERT_EQ(proxy->ResetHiddenParams(), S_OK);
    EXPECT_FLOAT_EQ(PlugInValue(chain.get(), trim), 0.5f);
    // Number 16 was not touched, yet it is written too: a reset goes through the layout's whole
    // reset list, not just the parameters that changed.
    EXPECT_FLOAT_EQ(PlugInValue(chain.get(), 16), 0.05f);
    EXPECT_EQ(proxy->HasHiddenChanges(), S_FALSE);
    // The reset is itself a change to show, so clients are flagged once more.
    EXPECT_EQ(proxy->CheckClientDirty(1), S_OK);
    EXPECT_EQ(proxy->CheckClientDirty(1), S_FALSE);

    // A covered change reaches the view parameter's automation group.
    const std::uint32_t gain = kEqGainParam;
    const float value = 0.75f;
    // The call carries the plug-in's number 24, which belongs to view index 0. The new value must
    // arrive in the group of that index, in view units.
    ASSERT_EQ(proxy->OnParamsChanged(1, &gain, &value), S_OK);
    ComPtr<IParamConnectionGroup> group;
    ASSERT_EQ(proxy->GetParamConnection(0, group.GetAddressOf()), S_OK);
    double current = 0.0;
    ASSERT_EQ(group->GetCurrentValue(&current), S_OK);
    EXPECT_NEAR(current, 0.75, 1e-6);
    EXPECT_EQ(proxy->OnParamsCaptureBegin(1, &gain), S_OK);
    EXPECT_EQ(proxy->OnParamsCaptureEnd(1, &gain), S_OK);
}

TEST_F(EqProxyTest, EditsThroughTheGroupsAndStateBlocks) {
    CEqProxy* proxy = InsertEq(chain.get());
    ASSERT_NE(proxy, nullptr);
    // Set through the automation group: the plug-in follows and the value reads back.
    for (std::int32_t mode : {0, 1, 2}) {
        // Each mode gets its own value, 0.25, 0.5 and 0.75, so a mode that did nothing would leave
        // the previous value and be noticed. The last one, 0.75, is what the state block below
        // holds.
        const float value = 0.25f + 0.25f * static_cast<float>(mode);
        ASSERT_EQ(proxy->SetParamValue(1, mode, value), S_OK) << mode;
        float back = 0.0f;
        ASSERT_EQ(proxy->GetParamValue(1, &back), S_OK);
        EXPECT_NEAR(back, value, 1e-6) << mode;
    }
    EXPECT_EQ(proxy->SetParamValue(1, 3, 0.5f), E_INVALIDARG);
    EXPECT_EQ(proxy->SetParamValue(20, 0, 0.5f), E_INVALIDARG);
    EXPECT_EQ(proxy->EditParam(1, TRUE), S_OK);
    EXPECT_EQ(proxy->EditParam(1, FALSE), S_OK);

    // The plug-in's state saved and loaded again brings the groups back to it.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 0);
    // The block starts with size 0 and is passed by handle, so SaveEqState has to make room in it
    // while this handle stays valid.
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(proxy->SaveEqState(block), S_OK);
    // Moves away from the saved value, so that finding 0.75 again can come only from the load.
    ASSERT_EQ(proxy->SetParamValue(1, 0, 0.9f), S_OK);
    ASSERT_EQ(proxy->LoadEqState(block), S_OK);
    float back = 0.0f;
    ASSERT_EQ(proxy->GetParamValue(1, &back), S_OK);
    EXPECT_NEAR(back, 0.75f, 1e-6);
    ComPtr<IParamConnectionGroup> group;
    ASSERT_EQ(proxy->GetParamConnection(1, group.GetAddressOf()), S_OK);
    double current = 0.0;
    ASSERT_EQ(group->GetCurrentValue(&current), S_OK);
    // The group is checked apart from the proxy, since a load that reached just the plug-in would
    // leave automation at 0.9.
    EXPECT_NEAR(current, 0.75, 1e-6);
    // After a load that was carried out at once, the block still belongs to the caller, unlike the
    // pending one below.
    GlobalFree(block);
    EXPECT_EQ(proxy->LoadEqState(nullptr), E_INVALIDARG);

    // Before its connections exist, a loaded state waits in the plug-in instance.
    CDxPlugIn* instance = nullptr;
    ASSERT_EQ(CDxPlugIn::Create(&instance, automation.Get(), CLSID_EqFilter, chain->GetContainerGuid(), 3,
                                GUID_NULL, 0, nullptr),
              S_OK);
    // The test owns the instance and the proxy merely works with it, so the proxy is destroyed at
    // the end of the test while the instance is still alive.
    std::unique_ptr<CDxPlugIn> owned(instance);
    CEqProxy* bare = nullptr;
    ASSERT_EQ(CEqProxy::Create(&bare, chain.get(), GUID_NULL, 4, FALSE), S_OK);
    HGLOBAL pending = GlobalAlloc(GMEM_MOVEABLE, 16);
    // With no plug-in attached there is nobody to keep the block, so it is refused and stays with
    // the caller, who offers it again after AttachEq.
    EXPECT_EQ(bare->LoadEqState(pending), E_ACCESSDENIED);
    ASSERT_EQ(bare->AttachEq(instance), S_OK);
    // S_FALSE here means accepted but not yet applied. Ownership has passed on, so the test must
    // not free this block.
    EXPECT_EQ(bare->LoadEqState(pending), S_FALSE);
    EXPECT_EQ(instance->PendingState(), pending);  // the instance owns it now
    EXPECT_EQ(CEqProxy::Destroy(bare), S_OK);
}

// The curve of one peaking band and one low shelf, reckoned independently in double precision.
TEST_F(EqProxyTest, TheCurveIsTheProductOfTheActiveBands) {
    CEqProxy* proxy = InsertEq(chain.get());
    ASSERT_NE(proxy, nullptr);
    float curve[256];
    float largest = -1.0f;
    ASSERT_EQ(proxy->GetResponseCurve(curve, 256, &largest), S_OK);
    // The reported maximum does not fall below 6 dB, even for a flat curve, so a caller that
    // scales by it does not divide by zero.
    EXPECT_EQ(largest, 6.0f);
    for (float db : curve)
        ASSERT_EQ(db, 0.0f);  // every band still off

    ASSERT_EQ(proxy->SetBandFilterType(1, 0), S_OK);
    ASSERT_EQ(proxy->SetBandFilterType(2, 1), S_OK);
    // View indices 17 and 18 are the switches of bands 2 and 3. The bands that stay off must add
    // nothing to the curve.
    ASSERT_EQ(proxy->SetParamValue(17, 0, 1.0f), S_OK);
    ASSERT_EQ(proxy->SetParamValue(18, 0, 1.0f), S_OK);
    // One boost and one cut: 0.9 of the table's span from -18 to 18 is 14.4 dB, and 0.2 is -10.8
    // dB.
    ASSERT_EQ(proxy->SetParamValue(1, 0, 0.9f), S_OK);
    ASSERT_EQ(proxy->SetParamValue(2, 0, 0.2f), S_OK);
    ASSERT_EQ(proxy->SetParamValue(9, 0, 0.5f), S_OK);  // a width above 8: compressed
    struct Band {
        std::int32_t index;
        std::int32_t type;
        float gain, freq, width;
    } bands[2] = {{1, 0, 0, 0, 0}, {2, 1, 0, 0, 0}};
    // Collects what the proxy shows for each band, in display units. A band's frequency and width
    // lie 4 and 8 places after its gain in the view order.
    for (Band& b : bands) {
        float v = 0.0f;
        ASSERT_EQ(proxy->GetParamValue(b.index, &v), S_OK);
        ASSERT_EQ(proxy->MapToDisplayValue(b.index, v, &b.gain), S_OK);
        ASSERT_EQ(proxy->GetParamValue(4 + b.index, &v), S_OK);
        ASSERT_EQ(proxy->MapToDisplayValue(4 + b.index, v, &b.freq), S_OK);
        ASSERT_EQ(proxy->GetParamValue(8 + b.index, &v), S_OK);
        ASSERT_EQ(proxy->MapToDisplayValue(8 + b.index, v, &b.width), S_OK);
    }
    const float uncompressed = bands[0].width;
    for (Band& b : bands) {
        // Widths above 8 count half: view value 0.5 is table step 6, a width of 12, and becomes 8
        // + 4 * 0.5 = 10.
        if (b.width > 8)
            b.width = 8 + (b.width - 8) * 0.5f;
    }
    // Makes sure the case really occurs. If the table changed so that the width fell to 8 or less,
    // the compression would go untested without notice.
    ASSERT_GT(uncompressed, 8.0f);

    ASSERT_EQ(proxy->GetResponseCurve(curve, 256, &largest), S_OK);
    const double fs = kEcxRate;
    // The 256 points are spaced evenly in pitch, from 20 Hz to 20 * 1000 = 20000 Hz, so 255 equal
    // factors multiply up to 1000.
    const double step = std::pow(1000.0, 1.0 / 255);
    double f = 20.0;
    // Starts at the same floor of 6 dB that the proxy reports.
    double biggest = 6.0;
    for (int k = 0; k < 256; ++k, f *= step) {
        // Decibels add where the filter responses multiply, so the sum over the bands stands for
        // their product.
        double expected = 0.0;
        for (const Band& b : bands)
            expected += eq_reference::RefDb(eq_reference::RefBand(b.type, b.freq, b.gain, b.width, fs), f, fs);
        EXPECT_NEAR(curve[k], expected, 0.02) << "point " << k;
        biggest = std::max(biggest, std::fabs(expected));
    }
    EXPECT_NEAR(largest, biggest, 0.02);
    EXPECT_EQ(proxy->GetResponseCurve(nullptr, 4, &largest), E_POINTER);
}

// --- the chain's side ----------------------------------------------------------------------

TEST_F(EqProxyTest, TheChainKeepsItsEqFirstOrLastOutOfTheUsersWay) {
    EXPECT_EQ(chain->EnableBuiltInEq(FALSE), S_FALSE);  // nothing to switch off
    // A chain without an EQ counts as having it off, so callers need not ask first whether it was
    // inserted.
    EXPECT_TRUE(chain->IsBuiltInEqOff());
    IUnknown* filter = nullptr;
    EXPECT_EQ(chain->GetEqFilter(&filter), E_FAIL);

    // Runs the whole sequence for both ends. Expected effect indices depend on atEnd, whereas user
    // indices and names must come out the same.
    for (std::uint32_t atEnd : {0u, 1u}) {
        SCOPED_TRACE(atEnd);
        auto fresh = MakeChain();
        InsertGains(fresh.get(), "AB");
        CEqProxy* proxy = InsertEq(fresh.get(), atEnd);
        ASSERT_NE(proxy, nullptr);
        CDxPlugIn* eq = proxy->AttachedPlugIn();
        ASSERT_NE(eq, nullptr);
        // Two ways of counting: GetPlugInCount leaves the EQ out and gives 2, GetEffectCount
        // includes it and gives 3. GetPlugInAt goes by the second kind of index.
        EXPECT_EQ(fresh->GetPlugInCount(), 2);
        EXPECT_EQ(fresh->GetEffectCount(), 3);
        EXPECT_EQ(fresh->GetPlugInAt(atEnd ? 2 : 0), eq);
        // Plug-in B is user index 1 both times, but with the EQ first it stands at effect index 2,
        // and with the EQ last at 1.
        EXPECT_EQ(fresh->MapIndexToUser(atEnd ? 1 : 2), 1);

        // New plug-ins go after a first EQ and before a last one.
        PlugInRef c = EcxRef(CLSID_TestGainPlugin, "C");
        ASSERT_EQ(fresh->InsertPlugIn(0, &c, 0), S_OK);
        PlugInRef d = EcxRef(CLSID_TestGainPlugin, "D");
        // The user count as index means "at the end". With the EQ last, the new plug-in must still
        // land in front of it.
        ASSERT_EQ(fresh->InsertPlugIn(fresh->GetPlugInCount(), &d, 0), S_OK);
        EXPECT_EQ(Names(fresh.get()), "CABD");
        EXPECT_EQ(fresh->GetPlugInAt(atEnd ? 4 : 0), eq);

        // User indices never reach the EQ.
        EXPECT_FALSE(fresh->RemovePlugIn(-1));
        // There are four user plug-ins, so 4 is one past the last. With the EQ at the end it is
        // also the EQ's effect index, which must not be reachable this way.
        EXPECT_FALSE(fresh->RemovePlugIn(4));
        EXPECT_FALSE(fresh->MovePlugIn(4, fresh.get(), 0));
        // The target is counted before the plug-in is taken out: moving 0 to 4 means behind the
        // last one, which turns CABD into ABDC.
        ASSERT_TRUE(fresh->MovePlugIn(0, fresh.get(), 4));
        EXPECT_EQ(Names(fresh.get()), "ABDC");
        EXPECT_EQ(fresh->GetPlugInAt(atEnd ? 4 : 0), eq);

        // Switching off bypasses, switching on again un-bypasses.
        EXPECT_FALSE(fresh->IsBuiltInEqOff());
        EXPECT_EQ(proxy->IsEqActive(), S_OK);
        EXPECT_EQ(fresh->EnableBuiltInEq(FALSE), S_OK);
        EXPECT_TRUE(fresh->IsBuiltInEqOff());
        EXPECT_EQ(proxy->IsEqActive(), S_FALSE);
        EXPECT_EQ(fresh->EnableBuiltInEq(TRUE), S_OK);
        EXPECT_FALSE(fresh->IsBuiltInEqOff());
        // Four user plug-ins and the EQ. Switching on again must wake the existing one rather than
        // insert another.
        EXPECT_EQ(fresh->GetEffectCount(), 5);  // still one EQ

        // The position switch moves it to the other end.
        ASSERT_EQ(fresh->SetEqPosition(1 - atEnd), S_OK);
        EXPECT_EQ(fresh->GetPlugInAt(atEnd ? 0 : 4), eq);
        EXPECT_EQ(Names(fresh.get()), "ABDC");
        std::uint32_t position = 9;
        ASSERT_EQ(fresh->GetEqPosition(&position), S_OK);
        EXPECT_EQ(position, 1 - atEnd);
        EXPECT_EQ(fresh->SetEqPosition(2), E_INVALIDARG);

        // Clears the user's plug-ins but leaves the EQ, the same object as before, as the only
        // effect.
        ASSERT_EQ(fresh->RemoveAllPlugIns(), S_OK);
        EXPECT_EQ(fresh->GetPlugInCount(), 0);
        EXPECT_EQ(fresh->GetEffectCount(), 1);
        EXPECT_EQ(fresh->GetPlugInAt(0), eq);
        ASSERT_EQ(fresh->GetEqFilter(&filter), S_OK);
        // GetEqFilter hands out a reference that the caller must release.
        filter->Release();
    }
    // Each edit of the topology that was begun must have been ended, also by the calls that were
    // refused.
    EXPECT_EQ(topology.openEdits, 0);
}

TEST_F(EqProxyTest, TheProxyAloneIsMadeWithoutInsertingTheEq) {
    IEqProxy* face = nullptr;
    EXPECT_EQ(chain->GetEqProxy(nullptr), E_POINTER);
    // Asking for the proxy makes it without adding an effect, so an interface can show the EQ
    // before the user switches it on.
    ASSERT_EQ(chain->GetEqProxy(&face), S_OK);
    ASSERT_NE(face, nullptr);
    EXPECT_FALSE(chain->IsEqInserted());
    EXPECT_EQ(chain->GetEffectCount(), 0);
    // Without the plug-in, values come from the automation groups.
    float value = -1.0f;
    ASSERT_EQ(face->GetParamValue(16, &value), S_OK);
    EXPECT_EQ(value, 0.0f);
    std::int32_t type = -1;
    ASSERT_EQ(face->GetBandFilterType(0, &type), S_OK);
    // The layout's neutral value for this type is 0.25, and times 4 that is type 1; band 4 has 0.5
    // and so gives type 2.
    EXPECT_EQ(type, 1);  // band 1 starts as a low shelf
    ASSERT_EQ(face->GetBandFilterType(3, &type), S_OK);
    EXPECT_EQ(type, 2);  // band 4 as a high shelf
    IEqProxy* again = nullptr;
    // A second request gives the same proxy, so there is one for the chain, however often it is
    // asked for.
    ASSERT_EQ(chain->GetEqProxy(&again), S_OK);
    EXPECT_EQ(again, face);
}

// Blocks with times through a chain with the EQ: the view envelope of band 2's gain jumps at
// the start of the second block, and from that sample on the output is the EQ's path with the
// new gain.
TEST_F(EqProxyTest, AViewEnvelopeChangesTheGainAtItsSample) {
    CEqProxy* proxy = InsertEq(chain.get());
    ASSERT_NE(proxy, nullptr);
    // A peaking band, switched on, at the middle of the gain table. The filter runs from the first
    // block but leaves the level alone until the envelope acts.
    ASSERT_EQ(proxy->SetBandFilterType(1, 0), S_OK);
    ASSERT_EQ(proxy->SetParamValue(17, 0, 1.0f), S_OK);
    ASSERT_EQ(proxy->SetParamValue(1, 0, 0.5f), S_OK);  // 0 dB until the envelope
    chain->Pause();
    chain->Run();

    ComPtr<IParamConnectionGroup> group;
    ASSERT_EQ(proxy->GetParamConnection(1, group.GetAddressOf()), S_OK);
    // The length of one block in units of 100 ns, so the jump falls on the first sample of the
    // second block.
    const std::int64_t jump = std::int64_t{kEcxFrames} * 10'000'000 / kEcxRate;
    // Start and end time are equal: the value changes from 0.5 to 1.0 at one moment, with no ramp
    // that the reference would have to follow.
    _MP_ENVELOPE_SEGMENT up{jump, jump, 0.5f, 1.0f, MP_CURVE_JUMP, 0};
    ASSERT_EQ(group->AddEnvelope(nullptr, 1, &up, 0, jump * 4), S_OK);

    EqParamValues values{};
    // The reference starts from what the plug-in really holds, so it needs no copy of the EQ's
    // default values.
    ComPtr<IMediaParams> params = EqParams(chain.get());
    for (std::uint32_t n = 0; n < kEqParamCount; ++n)
        ASSERT_EQ(params->GetParam(n, &values[n]), S_OK);
    const float before = values[kEqGainParam + 1];
    // Declared outside the loop because a filter carries its history from one block to the next. A
    // new one for each block would start from silence and differ at the borders.
    EqFilterDsp expected;
    for (std::int64_t block = 0; block < 3; ++block) {
        std::vector<float> in(kEcxFrames * 2);
        // The sine runs on across the block borders, and the second channel is shifted by one
        // radian, so swapped or merged channels would show.
        for (LONG f = 0; f < kEcxFrames; ++f)
            for (int c = 0; c < 2; ++c)
                in[f * 2 + c] = 0.5f * std::sin(0.3f * static_cast<float>(block * kEcxFrames + f) + c);
        ComPtr<IMediaSample> s;
        ASSERT_EQ(engine->GetBuffer(s.GetAddressOf(), nullptr, nullptr, 0), S_OK);
        BYTE* p = nullptr;
        s->GetPointer(&p);
        std::memcpy(p, in.data(), in.size() * 4);
        // Two channels of 4-byte floats make 8 bytes a frame.
        s->SetActualDataLength(kEcxFrames * 8);
        REFERENCE_TIME start = block * jump, stop = (block + 1) * jump;
        // The envelope is placed in time, not by block number, so the samples must carry times.
        // Block 1 starts exactly at jump.
        s->SetTime(&start, &stop);
        ASSERT_EQ(chain->PutInput(0, s.Get()), S_OK);
        IMediaSample* out = nullptr;
        ASSERT_EQ(chain->GetOutput(0, &out), S_OK);
        std::vector<float> result(in.size());
        BYTE* q = nullptr;
        out->GetPointer(&q);
        std::memcpy(result.data(), q, result.size() * 4);
        out->Release();

        // From the second block on, the reference uses the full gain. Here the plug-in value
        // equals the view value, because gain covers the whole range and has no curve.
        values[kEqGainParam + 1] = block >= 1 ? 1.0f : before;
        expected.Configure(values, static_cast<float>(kEcxRate));
        std::vector<float> reference(in.size());
        expected.Process(in.data(), reference.data(), kEcxFrames, 2);
        for (std::size_t i = 0; i < in.size(); ++i)
            ASSERT_NEAR(result[i], reference[i], 1e-5) << "block " << block << " sample " << i;
        // Guards against an EQ and a reference that both pass the signal through, in which case
        // the comparison above would prove nothing.
        if (block >= 1) {
            EXPECT_NE(result, in);
        }
    }
    // The envelope's end value stays in the plug-in once the blocks have gone by.
    EXPECT_FLOAT_EQ(PlugInValue(chain.get(), kEqGainParam + 1), 1.0f);
}

TEST_F(EqProxyTest, TheSavedChainReattachesItsEq) {
    InsertGains(chain.get(), "AB");
    CEqProxy* proxy = InsertEq(chain.get(), 1);
    ASSERT_NE(proxy, nullptr);
    ASSERT_EQ(proxy->SetParamValue(2, 0, 0.8f), S_OK);
    ComPtr<IStream> stream;
    ASSERT_EQ(platform::com::CreateMemoryStream(stream.GetAddressOf()), S_OK);
    ComPtr<IPersistStream> persist;
    ASSERT_EQ(chain->GetPersistStream()->QueryInterface(uuidof<IPersistStream>(), ppvArg(persist.GetAddressOf())), S_OK);
    ASSERT_EQ(persist->Save(stream.Get(), TRUE), S_OK);

    // Read back the count, the EQ's record as the third and the EQ words (inserted, last).
    STATSTG stat{};
    // STATFLAG_NONAME asks for the size without a stream name, which the caller would otherwise
    // have to free.
    ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    std::vector<std::uint8_t> bytes(stat.cbSize.QuadPart);
    LARGE_INTEGER zero{};
    ASSERT_EQ(stream->Seek(zero, STREAM_SEEK_SET, nullptr), S_OK);
    ASSERT_EQ(stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr), S_OK);
    // Two 32-bit words, low byte first, close the saved chain, and both are 1 here because the EQ
    // was inserted at the end.
    const std::uint8_t tail[8] = {1, 0, 0, 0, 1, 0, 0, 0};
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_TRUE(std::equal(std::begin(tail), std::end(tail), bytes.end() - 8));

    auto reopened = MakeChain();
    // Reading the bytes left the stream at its end, so it has to be wound back before the chain
    // can load from it.
    ASSERT_EQ(stream->Seek(zero, STREAM_SEEK_SET, nullptr), S_OK);
    ComPtr<IPersistStream> reader;
    ASSERT_EQ(reopened->GetPersistStream()->QueryInterface(uuidof<IPersistStream>(), ppvArg(reader.GetAddressOf())), S_OK);
    ASSERT_EQ(reader->Load(stream.Get()), S_OK);
    EXPECT_EQ(reopened->GetEffectCount(), 3);
    // Load brings back the three effects; the attached proxy is expected only after CompleteLoad,
    // so code that needs the EQ's view has to wait for that call.
    ASSERT_EQ(reopened->CompleteLoad(), S_OK);
    CEqProxy* back = reopened->GetEqProxyObject();
    ASSERT_NE(back, nullptr);
    ASSERT_NE(back->AttachedPlugIn(), nullptr);
    // The proxy must have found the restored EQ itself, in third place, and not made a second one;
    // the user count of 2 confirms this.
    EXPECT_EQ(reopened->GetPlugInAt(2), back->AttachedPlugIn());
    EXPECT_EQ(reopened->GetPlugInCount(), 2);
    EXPECT_EQ(Names(reopened.get()), "AB");
    EXPECT_FALSE(reopened->IsBuiltInEqOff());
    std::uint32_t atEnd = 0;
    ASSERT_EQ(reopened->GetEqPosition(&atEnd), S_OK);
    EXPECT_EQ(atEnd, 1u);
    float gain = 0.0f;
    ASSERT_EQ(EqParams(reopened.get())->GetParam(kEqGainParam + 2, &gain), S_OK);
    // Compares the plug-ins of both chains, while the view value is checked separately below,
    // because the two are restored in different places.
    EXPECT_FLOAT_EQ(gain, PlugInValue(chain.get(), kEqGainParam + 2));
    // Its view is connected again and starts from the loaded values.
    float view = 0.0f;
    ASSERT_EQ(back->GetParamValue(2, &view), S_OK);
    EXPECT_NEAR(view, 0.8f, 1e-6);
    float curve[16];
    float largest = 0.0f;
    EXPECT_EQ(back->GetResponseCurve(curve, 16, &largest), S_OK);
}

TEST_F(EqProxyTest, AnEqThatCannotBeMadeIsReported) {
    CEqProxy* proxy = InsertEq(chain.get());
    ASSERT_NE(proxy, nullptr);
    ComPtr<IStream> stream;
    ASSERT_EQ(platform::com::CreateMemoryStream(stream.GetAddressOf()), S_OK);
    ComPtr<IPersistStream> persist;
    ASSERT_EQ(chain->GetPersistStream()->QueryInterface(uuidof<IPersistStream>(), ppvArg(persist.GetAddressOf())), S_OK);
    ASSERT_EQ(persist->Save(stream.Get(), TRUE), S_OK);

    // Stands in for the program's safe mode. It answers no to the mode questions, lets each
    // plug-in load, and counts the reports so that the test can check them.
    struct Notices final : ISafeMode {
        void SetSafeModeActive(BOOL) override {}
        BOOL IsSafeModeActive() override { return FALSE; }
        void SetSkipAllPlugIns(BOOL) override {}
        BOOL GetSkipAllPlugIns() override { return FALSE; }
        void SetLoadAllPlugIns(BOOL) override {}
        BOOL GetLoadAllPlugIns() override { return FALSE; }
        BOOL AskLoadPlugIn(const WCHAR*) override { return TRUE; }
        void AddMissingItem(std::uint32_t, std::int32_t, const char*, const GUID&) override { ++missing; }
        void NotifyEqNotRestored() override { ++notices; }
        int missing = 0;
        int notices = 0;
    } notices;
    document.SetSafeMode(&notices);
    // The saving had to come first: the stream still names the EQ's class, but no object of it can
    // be made any more when the chain is read.
    eqLibrary.Unregister();  // the EQ's class is gone
    auto reopened = MakeChain();
    LARGE_INTEGER zero{};
    ASSERT_EQ(stream->Seek(zero, STREAM_SEEK_SET, nullptr), S_OK);
    ComPtr<IPersistStream> reader;
    ASSERT_EQ(reopened->GetPersistStream()->QueryInterface(uuidof<IPersistStream>(), ppvArg(reader.GetAddressOf())), S_OK);
    ASSERT_EQ(reader->Load(stream.Get()), S_OK);
    // A missing EQ does not fail the load. The chain opens without it, the loss is reported once
    // through the notice, and the EQ then reads as off.
    ASSERT_EQ(reopened->CompleteLoad(), S_OK);
    EXPECT_EQ(notices.notices, 1);
    EXPECT_EQ(reopened->GetEffectCount(), 0);
    EXPECT_TRUE(reopened->IsBuiltInEqOff());
    // notices lives on this test's stack, so the document must let go of the pointer before the
    // function ends.
    document.SetSafeMode(nullptr);
}

}  // namespace

namespace {

// The automation pump sets view values, hands envelopes on and relays the editor's hidden
// changes while the user-interface thread checks its refresh flag and draws the curve. Every
// curve is drawn whole and every flag answer is a valid one.
class EqProxyStressTest : public EqProxyTest {};

TEST_F(EqProxyStressTest, ThePumpSetsValuesWhileTheInterfaceDrawsCurves) {
    CEqProxy* proxy = InsertEq(chain.get());
    ASSERT_NE(proxy, nullptr);
    // Switches on the first band, so the curve depends on the gains and frequencies that the other
    // thread is changing.
    ASSERT_EQ(proxy->SetParamValue(16, 0, 1.0f), S_OK);
    std::atomic<bool> pumping{true};
    // The pump thread counts its failures here, and the main thread checks the total once after
    // the join.
    std::atomic<int> failures{0};
    std::thread pump([&] {
        const std::uint32_t trim = kEqTrimParam;
        for (int i = 0; i < 400; ++i) {
            const float v = static_cast<float>(i % 10) / 10.0f;
            if (FAILED(proxy->SetParam(static_cast<std::uint32_t>(i % 4), v)))
                ++failures;
            // A new segment on each turn, because AddEnvelope converts the array in place. The
            // times step by 1000 and last 500, so no two segments overlap.
            MP_ENVELOPE_SEGMENT seg{i * 1000, i * 1000 + 500, v, 1.0f - v, MP_CURVE_LINEAR, 0};
            if (FAILED(proxy->AddEnvelope(4, 1, &seg)))
                ++failures;
            // True on 58 of the 400 turns, the first included, so a hidden change is reported even
            // if the threads hardly overlap.
            if (i % 7 == 0 && FAILED(proxy->OnParamsChanged(1, &trim, &v)))
                ++failures;
        }
        pumping = false;
    });
    int draws = 0;
    int refreshes = 0;
    float curve[64];
    // At least ten curves are drawn, even if the pump finishes before the first one.
    while (pumping.load() || draws < 10) {
        float largest = 0.0f;
        const HRESULT hr = proxy->GetResponseCurve(curve, 64, &largest);
        // Written as a negated comparison so that NaN counts as a failure too; largest < 6.0f
        // would let it pass.
        if (hr != S_OK || !(largest >= 6.0f))
            ++failures;
        for (float db : curve)
            if (!std::isfinite(db))
                ++failures;
        // Client 7 is new at the first call and gets S_OK then, so at least one refresh is certain
        // whatever the timing.
        const HRESULT dirty = proxy->CheckClientDirty(7);
        if (dirty != S_OK && dirty != S_FALSE)
            ++failures;
        refreshes += dirty == S_OK;
        proxy->HasHiddenChanges();
        ++draws;
    }
    // Joining comes before the final checks, so that the last failures of the pump are counted and
    // no call into the proxy is still running.
    pump.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_GE(refreshes, 1);
    // Nothing here resets the hidden parameters, so the change must still be on record, however
    // often the main thread asked about it in between.
    EXPECT_EQ(proxy->HasHiddenChanges(), S_OK);
}

}  // namespace
