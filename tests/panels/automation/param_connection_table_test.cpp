// The parameter connection base as the widget connection inherits it, through the real
// automation library: identity, the attribute bracket, container answers, values with and
// without a group, the binding rules and offset kinds.
#include <gtest/gtest.h>

#include "tests/panels/automation/widget_connection_fixture.h"

namespace panels_test {
namespace {

TEST_F(WidgetConnectionTest, TheConnectionBaseAnswersItsTable) {
    RecordingWidget& widget = Widget();
    ComPtr<CWidgetParamConnection> c = Make(&widget);
    GUID id = GUID_NULL, type = CONNTYPE_ENVELOPE;
    std::uint32_t number = 0;
    double value = -1.0;
    struct Case {
        const char* what;
        HRESULT got, want;
    };
    const Case cases[] = {
        {"GetID null", c->GetID(nullptr), E_POINTER},
        {"SetName null", c->SetName(nullptr), E_POINTER},
        {"GetName null", c->GetName(nullptr), E_POINTER},
        {"GetConnectionType null", c->GetConnectionType(nullptr), E_POINTER},
        {"SetConnectionType outside the bracket", c->SetConnectionType(&type), E_FAIL},
        {"SetParameterAttributes outside the bracket", c->SetParameterAttributes(&type, 1), E_FAIL},
        {"SetCategoryAttributes outside the bracket", c->SetCategoryAttributes(&type, &type), E_FAIL},
        {"SetContainerAttributes outside the bracket", c->SetContainerAttributes(&type, 1, nullptr), E_FAIL},
        {"GetCategoryAttributes half", c->GetCategoryAttributes(&id, nullptr), E_POINTER},
        {"GetParameterAttributes half", c->GetParameterAttributes(nullptr, &number), E_POINTER},
        {"SetParameterName", c->SetParameterName(nullptr), E_NOTIMPL},
        {"GetContainerAttributesWithHandle", c->GetContainerAttributesWithHandle(nullptr, nullptr, nullptr, nullptr),
         E_POINTER},
        {"GetNeutralValue null", c->GetNeutralValue(nullptr), E_POINTER},
        {"SetInitialOffset above", c->SetInitialOffset(1.5), E_INVALIDARG},
        {"SetInitialOffset below", c->SetInitialOffset(-0.5), E_INVALIDARG},
        {"GetCurrentValue null", c->GetCurrentValue(nullptr), E_POINTER},
        {"GetCurrentValue unbound", c->GetCurrentValue(&value), S_OK},
        {"IsEqualDoc null", c->IsEqualDoc(nullptr), E_POINTER},
        {"IsEqualDoc own", c->IsEqualDoc(doc.Get()), S_OK},
        {"IsOffsetable gain", c->IsOffsetable(), S_OK},
        {"Lock", c->Lock(TRUE), S_OK},
        {"Lock twice", c->Lock(TRUE), E_ACCESSDENIED},
        {"Unlock", c->Lock(FALSE), S_OK},
        {"Unlock again", c->Lock(FALSE), S_OK},
    };
    for (const Case& k : cases)
        EXPECT_EQ(k.got, k.want) << k.what;
    EXPECT_EQ(value, 0.5);  // the neutral value without a group
    ComPtr<IParamConnectionGroup> none;
    EXPECT_EQ(c->GetConnectionGroup(none.GetAddressOf()), S_FALSE);
    EXPECT_EQ(none.Get(), nullptr);
    _MP_PARAMINFO info{};
    EXPECT_EQ(c->GetParamInfo(&info), S_OK);  // the widget connection has one

    // A controller parameter takes an offset only for the usual mixer controllers.
    struct Offset {
        std::uint32_t number;
        HRESULT want;
    };
    for (const Offset& o : {Offset{7, S_OK}, Offset{10, S_OK}, Offset{91, S_OK}, Offset{93, S_OK}, Offset{11, S_FALSE}})
        EXPECT_EQ(Make(&Widget(), Params(kControllerKind, o.number))->IsOffsetable(), o.want) << o.number;
}

TEST_F(WidgetConnectionTest, BindingFollowsTheConnectionTypeRules) {
    // Never given a type: refused.
    WidgetConnectionParams unset = Params();
    unset.connectionType = CONNTYPE_HIDDEN;
    ComPtr<CWidgetParamConnection> hidden = Make(&Widget(), unset);
    EXPECT_EQ(hidden->BindToConnectionGroup(), E_UNEXPECTED);
    // Strip connections need a container.
    WidgetConnectionParams bare = Params();
    bare.container = GUID_NULL;
    EXPECT_EQ(Make(&Widget(), bare)->BindToConnectionGroup(), E_FAIL);
    // Bound once, not twice.
    ComPtr<CWidgetParamConnection> c = Bound(&Widget());
    EXPECT_EQ(c->BindToConnectionGroup(), E_UNEXPECTED);
    // A new controller group starts switched off.
    EXPECT_EQ(Bound(&Widget(), Params(kControllerKind, 64))->IsGroupEnabled(), S_FALSE);
    EXPECT_EQ(c->IsGroupEnabled(), S_OK);
    // A second plug-in-side audio connection never shares a group with another.
    WidgetConnectionParams audio = Params();
    audio.connectionType = CONNTYPE_AUDIO;
    audio.category = CATEGORY_PLUGIN;
    audio.subCategory = guidOf("11111111-2222-3333-4444-555555555555");
    ComPtr<CWidgetParamConnection> first = Bound(&Widget(), audio);
    EXPECT_EQ(Make(&Widget(), audio)->BindToConnectionGroup(), E_UNEXPECTED);
}

}  // namespace
}  // namespace panels_test
