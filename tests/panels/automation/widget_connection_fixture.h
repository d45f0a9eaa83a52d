// The fixture of the widget connection tests: a real automation document, a recording control
// of a chosen range, and helpers that make widget connections on it. Test thread only.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "panels/automation/widget_connection.h"
#include "platform/com/task_mem.h"
#include "tests/support/fake_time_convert.h"
#include "tests/support/pelmoxa_document.h"

namespace panels_test {

using platform::com::ComPtr;
using platform::com::guidOf;

// Supplies what the connection tests share: parameter kinds, a control that records calls, and a
// fixture around a real automation document. A test takes a control from the fixture, makes a
// connection on it and, if it needs the group, binds it. The fixture remembers the connections it
// made and detaches them in TearDown, while controls and document still exist. Gang helpers create
// gangs, find them by position and read their colour back.
inline constexpr GUID kGainKind = guidOf("B7BDD94F-001C-11D4-8544-009027DC745A");
inline constexpr GUID kControllerKind = guidOf("B7BDD95B-001C-11D4-8544-009027DC745A");
inline constexpr GUID kPanKind = guidOf("B7BDD950-001C-11D4-8544-009027DC745A");

// A control that records what the connection asks of it.
class RecordingWidget : public CWidgetAdvise {
public:
    RecordingWidget(double minimum = 0.0, double maximum = 1.0) : minimum(minimum), maximum(maximum) {}

    HRESULT GetRange(double* lo, double* hi) override {
        *lo = minimum;
        *hi = maximum;
        return S_OK;
    }
    HRESULT SetValue(double v) override {
        // Keeps the latest value as well as the whole history, so a test can check both the result
        // and the number of calls.
        value = v;
        values.push_back(v);
        return S_OK;
    }
    HRESULT GetValue(double* v) override {
        *v = value;
        return S_OK;
    }
    HRESULT OnEnableRecord(std::int32_t on) override { return log("record", on); }
    HRESULT SetGang(const std::uint32_t* t) override {
        // A null pointer means that the control is in no gang. The last colour then stays in tag,
        // so ganged has to be checked first.
        ganged = t != nullptr;
        if (t)
            tag = *t;
        return log("gang", ganged);
    }
    BOOL IsEnabled() override { return TRUE; }
    HRESULT OnEnableGroup(std::int32_t on) override { return log("group", on); }
    HRESULT OnReserved() override { return S_OK; }
    HRESULT OnUnadvise(std::uint32_t) override { return log("unadvise", 0); }
    HRESULT OnAdvise(std::uint32_t) override { return log("advise", 0); }
    HRESULT OnPunch(BOOL in) override { return log("punch", in); }
    HRESULT OnModeChange(std::int32_t mode) override { return log("mode", mode); }
    BOOL IsContinuous() override { return continuous; }
    HRESULT Refresh() override {
        ++refreshes;
        return S_OK;
    }

    HRESULT log(const char* what, int n) {
        // Entries have the form name:number, for example record:1 when recording is switched on
        // and gang:0 when a gang is left.
        calls.push_back(std::string(what) + ":" + std::to_string(n));
        return S_OK;
    }

    double minimum, maximum;
    // Lies outside the default range of 0 to 1, so an untouched control can be recognised.
    double value = -1.0;
    std::vector<double> values;
    std::vector<std::string> calls;
    bool ganged = false;
    std::uint32_t tag = 0;
    BOOL continuous = TRUE;
    int refreshes = 0;
};

// A strip parameter of track 2.
inline WidgetConnectionParams StripParams(const GUID& parameter = kGainKind, std::uint32_t number = 0,
                                          const char16_t* name = u"Volume") {
    WidgetConnectionParams p;
    p.name = name;
    p.neutral = 0.5;
    p.connectionType = CONNTYPE_STRIP;
    p.container = CONTAINER_TRACK;
    p.containerIndex = 2;
    p.category = CATEGORY_MIXER;
    p.parameter = parameter;
    p.parameterIndex = number;
    return p;
}

class WidgetConnectionTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(library.Registered());
        doc = library.NewDocument(&time);
        ASSERT_TRUE(doc);
        // Groups and gangs are further interfaces of the document object itself, not separate
        // collections to be opened.
        ASSERT_EQ(doc.As(&groups), S_OK);
        ASSERT_EQ(doc->QueryInterface(platform::com::uuidof<IParamGangs>(),
                                      platform::com::ppvArg(gangs.GetAddressOf())),
                  S_OK);
    }
    void TearDown() override {
        // Detaching happens here and not in the destructors, so it does not depend on when the
        // last reference to a connection goes.
        for (auto& c : made)
            c->Detach(FALSE);
    }

    // Controls live as long as the test's connections.
    RecordingWidget& Widget(double minimum = 0.0, double maximum = 1.0) {
        // A deque does not move its elements when it grows at the end, so references and addresses
        // handed out earlier stay valid. A vector would break them.
        return widgets.emplace_back(minimum, maximum);
    }
    static WidgetConnectionParams Params(const GUID& parameter = kGainKind, std::uint32_t number = 0,
                                         const char16_t* name = u"Volume") {
        return StripParams(parameter, number, name);
    }
    ComPtr<CWidgetParamConnection> Make(RecordingWidget* widget, const WidgetConnectionParams& p = Params()) {
        CWidgetParamConnection* raw = nullptr;
        EXPECT_EQ(CWidgetConnection::Create(p, widget, doc.Get(), &raw), S_OK);
        ComPtr<CWidgetParamConnection> c;
        // Attach takes over the reference that Create returned without adding another; a plain
        // assignment would leak one.
        c.Attach(raw);
        // A failed creation is not remembered, since TearDown calls Detach on each entry without a
        // null check.
        if (c)
            made.push_back(c);
        return c;
    }
    // Make leaves the connection without a group, which some tests need; this adds the binding
    // step.
    ComPtr<CWidgetParamConnection> Bound(RecordingWidget* widget, const WidgetConnectionParams& p = Params()) {
        ComPtr<CWidgetParamConnection> c = Make(widget, p);
        EXPECT_EQ(c->BindToConnectionGroup(), S_OK);
        return c;
    }
    static ComPtr<IParamConnectionGroup> GroupOf(CWidgetParamConnection* c) {
        ComPtr<IParamConnectionGroup> g;
        c->GetConnectionGroup(g.GetAddressOf());
        return g;
    }
    ComPtr<IParamGang> NewGang(const char16_t* name, std::uint32_t colour) {
        ComPtr<IParamGang> gang;
        // Create takes a writable character pointer, so the literal is copied into a string first.
        std::u16string text = name;
        EXPECT_EQ(gangs->Create(nullptr, text.data(), gang.GetAddressOf()), S_OK);
        // Stored as four raw bytes, the form that TagOf reads back.
        EXPECT_EQ(gang->SetData(&colour, sizeof colour), S_OK);
        return gang;
    }

    // The collection's gang at an enumeration position (the collection's own order).
    ComPtr<IParamGang> GangAt(std::uint32_t index) {
        ComPtr<IEnumParamGangs> all;
        EXPECT_EQ(gangs->Enum(all.GetAddressOf()), S_OK);
        ComPtr<IParamGang> gang;
        // Steps one gang at a time, so index 2 takes three calls. If the collection ends sooner,
        // the answer is null.
        for (std::uint32_t i = 0; i <= index; ++i)
            if (all->Next(1, gang.ReleaseAndGetAddressOf(), nullptr) != S_OK)
                return nullptr;
        return gang;
    }
    static std::uint32_t TagOf(IParamGang* gang) {
        void* data = nullptr;
        std::uint32_t size = 0, tag = 0;
        // Fewer than four bytes, or a failed call, leaves the tag at 0. The buffer belongs to the
        // caller and is freed in both cases; freeing null does nothing.
        if (SUCCEEDED(gang->GetData(&data, &size)) && size >= sizeof tag)
            std::memcpy(&tag, data, sizeof tag);
        CoTaskMemFree(data);
        return tag;
    }

    // Library and time source come before the document pointers, so they outlive them when the
    // fixture is destroyed.
    vexil_test::PelmoxaDocuments library;
    vexil_test::FakeTimeConvert time;
    ComPtr<IAutomationDoc> doc;
    ComPtr<IParamConnectionGroups> groups;
    ComPtr<IParamGangs> gangs;
    std::deque<RecordingWidget> widgets;
    std::vector<ComPtr<CWidgetParamConnection>> made;
};

}  // namespace panels_test
