// The synth submenu of the clips pane's new-envelope menu on a MIDI track that plays a soft synth
// of the project's rack, with the real automation document: the synth's own parameters are
// offered (by their labels), and choosing one creates its envelope as one undo step, drawn in
// the track's row and driving the synth's parameter. A track on another port gets no synth
// submenu.

#include "tests/ui/views/clips/clips_envelope_fixture.h"

#include <QAction>
#include <QMenu>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "interfaces/automation.h"
#include "interfaces/media_params.h"
#include "model/undo/undo_history.h"
#include "tests/support/fake_synth_rack.h"
#include "ui/dialogs/base/screen_colors.h"
#include "ui/framework/controls/console_services.h"

namespace clips_input_test {
namespace {

using namespace envelope_ids;
using platform::com::ComPtr;
using platform::com::guidOf;

// The rack synth carries this class id, and EnvelopeOf and SynthGroup search by it, so both
// lookups find nothing if the id given to the rack differs.
constexpr CLSID kPianoClass = guidOf("5E3C2A10-7B4D-4C8E-9F01-23456789ABCD");
// The synth and track 101's strip must share this port; the match is what lets the track count as
// playing the synth.
constexpr std::int32_t kSynthPort = 5;

std::string SynthText(const CString& s) { return QString::fromStdU16String(s.GetString()).toStdString(); }

// A soft synth as its parameters are read: labelled parameters from 0 to 1, neutral at 0.25.
class ParamSynth final : public platform::com::ComObject<ParamSynth, IMediaParams, IMediaParamInfo> {
public:
    // Reports 0.25 for both parameters. An index past the labels fails and leaves the caller's
    // value untouched: with two labels, index 1 succeeds and index 2 does not.
    HRESULT GetParam(std::uint32_t index, float* value) override {
        if (index >= labels.size())
            return E_INVALIDARG;
        *value = 0.25f;
        return S_OK;
    }
    // Accepts a value and drops it, so GetParam keeps answering 0.25 whatever an envelope sends.
    HRESULT SetParam(std::uint32_t, float) override { return S_OK; }
    HRESULT AddEnvelope(std::uint32_t, std::uint32_t, MP_ENVELOPE_SEGMENT*) override { return S_OK; }
    HRESULT FlushEnvelope(std::uint32_t, std::int64_t, std::int64_t) override { return S_OK; }
    HRESULT SetTimeFormat(GUID, std::int64_t) override { return S_OK; }
    HRESULT GetParamCount(std::uint32_t* count) override {
        *count = static_cast<std::uint32_t>(labels.size());
        return S_OK;
    }
    HRESULT GetParamInfo(std::uint32_t index, _MP_PARAMINFO* info) override {
        if (index >= labels.size())
            return E_INVALIDARG;
        *info = {};
        // The copy writes no terminator. The label ends properly because the structure was zeroed
        // just before, and only while it is shorter than szLabel.
        std::copy(labels[index].begin(), labels[index].end(), info->szLabel);
        info->mpdMinValue = 0.0f;
        info->mpdMaxValue = 1.0f;
        info->mpdNeutralValue = 0.25f;
        return S_OK;
    }
    // Parameter text and time formats are refused outright, so callers have to manage with the
    // label and the range.
    HRESULT GetParamText(std::uint32_t, WCHAR**) override { return E_NOTIMPL; }
    HRESULT GetNumTimeFormats(std::uint32_t*) override { return E_NOTIMPL; }
    HRESULT GetSupportedTimeFormat(std::uint32_t, GUID*) override { return E_NOTIMPL; }
    HRESULT GetCurrentTimeFormat(GUID*, std::int64_t*) override { return E_NOTIMPL; }
    // The position here is the parameter number used throughout the tests: 0 is Cutoff, 1 is
    // Release. The count and both index checks follow the size of this list.
    std::vector<std::u16string> labels{u"Cutoff", u"Release"};
};

// Track 101 is a MIDI track on the port of the rack's one synth; tracks 102 and 103 are not.
class ClipsSynthEnvelopeTest : public ClipsEnvelopeMenuTest {
protected:
    // Puts the synth in the rack before handing on to the base class, so that it is already there
    // when the project opens. The fixture's own pointer holds a reference to the synth for the
    // whole test.
    void BeforeProjectOpens() override {
        synth_ = platform::com::MakeComObject<ParamSynth>();
        vexil_test::FakeSynth piano{kPianoClass, 2};
        piano.object = static_cast<IMediaParams*>(synth_.Get());
        piano.port = kSynthPort;
        racks_.synths.push_back(piano);
        ClipsEnvelopeMenuTest::BeforeProjectOpens();
    }
    // Every screen colour its own, so that the envelope's colour is none of the pane's.
    void SetUp() override {
        // Red equals the index, so no two colours agree while there are at most 256 of them; index
        // 7, for example, becomes (7, 248, 3). The old values are saved in index order, which
        // TearDown relies on.
        for (int i = 0; i < kScreenColorCount; ++i) {
            saved_.push_back(GetScreenColorValue(i));
            SetScreenColorValue(i, RGB(i, 255 - i, (i * 37) % 256));
        }
        SetScreenColorTable(GetScreenColorTable());
        ClipsEnvelopeMenuTest::SetUp();
        // A fatal assertion in the base SetUp only leaves that function, so without this check the
        // lines below would use tracks that may not exist.
        if (HasFatalFailure())
            return;
        Track(101)->GetStrip().port = kSynthPort;
        ASSERT_FALSE(Track(101)->IsAudioTrack());
        // The result is an index into the rack: 0 is the one synth added above, and -1 on track
        // 102 means no synth is played.
        ASSERT_EQ(Track(101)->GetPlayedRackSynth(), 0);
        ASSERT_EQ(Track(102)->GetPlayedRackSynth(), -1);
    }
    // The base class shuts down first, while the synth and the test colours are still in place.
    // GoogleTest calls this even after a fatal failure in SetUp; the saved list is complete by
    // then because SetUp fills it before calling the base.
    void TearDown() override {
        ClipsEnvelopeMenuTest::TearDown();
        racks_.synths.clear();
        SetScreenColorTable(nullptr);
        for (int i = 0; i < kScreenColorCount; ++i)
            SetScreenColorValue(i, saved_[static_cast<std::size_t>(i)]);
    }
    // Finds the submenu by its exact text and returns null if there is none, or if the menu passed
    // in is null.
    static QMenu* SynthMenu(QMenu* created) {
        for (QAction* a : created ? created->actions() : QList<QAction*>{})
            if (a->menu() && a->text() == "Synth") {
                // The submenu is never really popped up here, so the signal that Qt sends before
                // showing a menu is sent by hand, giving the code that fills it a chance to run.
                Q_EMIT a->menu()->aboutToShow();
                return a->menu();
            }
        return nullptr;
    }
    // The envelope stream of synth parameter `number` on track 101, or null.
    CStream* EnvelopeOf(std::uint32_t number) {
        const GUID kind = kTrackContainer;
        const INT container = 101;
        auto* doc = dynamic_cast<CQuorvaneMFCDoc*>(doc_);
        return doc->FindEnvelopeStream(Track(101), kPlugInParameter, static_cast<std::int32_t>(number), &kPianoClass,
                                       &kind, &container);
    }
    // The group of the synth's own connection of a parameter on track 101, or null.
    ComPtr<IParamConnectionGroup> SynthGroup(std::uint32_t number) {
        ComPtr<IParamConnectionGroups> groups;
        if (FAILED(Seq()->GetParamConnectionGroups(groups.GetAddressOf())) || !groups)
            return {};
        GUID type = CONNTYPE_AUDIO, container = kTrackContainer, guid = kPianoClass, category = kPlugInCategory,
             cls = kSynthClass, parameter = kPlugInParameter;
        ComPtr<IEnumParamConnectionGroups> found;
        std::uint32_t count = 0;
        ComPtr<IParamConnectionGroup> group;
        std::uint32_t fetched = 0;
        // Next returns S_OK only when it delivered the one group asked for, so an empty result
        // comes back as null just as a failed search does.
        if (groups->FindByAttribute(&type, &container, 101, &guid, &category, &cls, &parameter, number, nullptr,
                                    found.GetAddressOf(), &count) != S_OK ||
            !found || found->Next(1, group.GetAddressOf(), &fetched) != S_OK)
            return {};
        return group;
    }
    // The ys of column x in row 0 painted in the colour.
    std::vector<int> RowZeroOf(int x, COLORREF colour) {
        // Reads the pixels of the last paint, so call Repaint first after a change. The result is
        // empty when the colour is absent from the column.
        std::vector<int> out;
        for (int y = 0; y < kRowHeight; ++y)
            if (Pixel(x, y) == colour)
                out.push_back(y);
        return out;
    }
    void Repaint() {
        // The hint takes the track's id in place of an object pointer; the cast carries the number
        // 101 and nothing may dereference it.
        doc_->UpdateAllViews(nullptr, IProjectDocument::kHintTrackTouched, reinterpret_cast<CObject*>(std::intptr_t{101}));
        Pump();
        Paint();
    }

    std::vector<std::uint32_t> saved_;
    vexil_test::FakeSynthRacks racks_;
    ComPtr<ParamSynth> synth_;
};

TEST_F(ClipsSynthEnvelopeTest, ASynthTracksSubmenuOffersTheSynthsParametersAndMakesAnEnvelopeInOneStep) {
    Clip(102, 0, 40);  // the project ends at quarter 40
    const std::int32_t before = History()->GetCount();
    std::vector<std::string> synthItems, names;
    RightClick(QPoint(X(30), Y(0)), [&](QMenu* menu) {
        // Within the envelope submenu, index 1 is the menu that creates envelopes and index 0
        // lists those that exist.
        QMenu* synth = SynthMenu(Submenu(Submenu(menu, 0), 1));
        QAction* cutoff = nullptr;
        for (QAction* a : synth ? synth->actions() : QList<QAction*>{}) {
            ConnectionAttributesEx e;
            // An action's data holds the id of an automation entry; actions whose id matches no
            // entry are passed over.
            if (!Manager()->FindEntryById(a->data().toUInt(), &e))
                continue;
            synthItems.push_back(SynthText(e.GetConnectionName()));
            names.push_back(SynthText(e.Name));
            if (e.attributes.dwParameterNum == 0)
                cutoff = a;
        }
        // With nothing to choose, Escape closes the menu, and the test then fails on the undo
        // count.
        if (!cutoff)
            return QTest::keyClick(menu, Qt::Key_Escape), true;
        // Chosen only after the loop, so both lists are complete before the menu acts.
        Choose(synth, cutoff);
        return true;
    });
    EXPECT_EQ(synthItems, (std::vector<std::string>{"Cutoff", "Release"})) << "the synth's parameters by label";
    EXPECT_EQ(names, (std::vector<std::string>{"Synth Cutoff", "Synth Release"}));
    ASSERT_EQ(History()->GetCount(), before + 1) << "one undo step";
    CStream* envelope = EnvelopeOf(0);
    ASSERT_NE(envelope, nullptr);
    EXPECT_EQ(EnvelopeOf(1), nullptr);
    EXPECT_EQ(envelope->GetEnvelopeShown(), 1);
    ASSERT_EQ(envelope->GetEventCount(), 1) << "a first flat segment";
    ComPtr<IParamConnectionGroup> group = SynthGroup(0);
    ASSERT_TRUE(group);
    {
        ComPtr<IParamConnectionEnvelope> source;
        // Attach takes over the reference already returned, without adding another; the
        // surrounding braces release it before the undo below.
        source.Attach(envelope->GetEnvelopeConnection());
        ComPtr<IParamConnectionGroup> joined;
        ASSERT_TRUE(source && source->GetConnectionGroup(joined.GetAddressOf()) == S_OK);
        EXPECT_EQ(joined.Get(), group.Get()) << "the envelope drives the synth's parameter";
    }
    // Starts outside the 0 to 1 range, so a value that was never written cannot pass for a level.
    double level = -1.0;
    ASSERT_EQ(group->GetValue(&level), S_OK);
    EXPECT_DOUBLE_EQ(Shape(envelope, 0)->GetStartValue(), level) << "flat at the parameter's value";

    // Drawn across the row at the parameter's value: row 0 maps 1.0 to y 4 and 0.0 to y 36.
    Repaint();
    // -1 stands for no colour, and must be ruled out before the cast turns it into a large
    // unsigned number.
    ASSERT_NE(envelope->GetDataAttribute(), -1);
    const COLORREF colour = static_cast<COLORREF>(envelope->GetDataAttribute());
    // A level of 0.25, for instance, gives 4 + 0.75 * 32 = 28. The comparison below wants exactly
    // that one pixel in the column.
    const int y = 4 + static_cast<int>(std::lround((1.0 - level) * 32));
    EXPECT_EQ(RowZeroOf(X(20), colour), std::vector<int>{y});

    ASSERT_TRUE(History()->Undo());
    EXPECT_EQ(EnvelopeOf(0), nullptr);
    Repaint();
    EXPECT_TRUE(RowZeroOf(X(20), colour).empty()) << "undone, nothing is drawn";
    ASSERT_TRUE(History()->Redo());
    // Looked up again after the redo, because the pointer from before the undo may no longer be
    // the document's stream.
    envelope = EnvelopeOf(0);
    ASSERT_NE(envelope, nullptr);
    EXPECT_EQ(envelope->GetEnvelopeShown(), 1);
    Repaint();
    EXPECT_EQ(RowZeroOf(X(20), colour), std::vector<int>{y}) << "redone, drawn again";

    // With an envelope the parameter is listed under the existing envelopes, not in the synth menu.
    std::vector<std::string> existing, left;
    // Opened on the same spot as before, this time only to read both lists; Escape leaves the
    // project as it is.
    RightClick(QPoint(X(30), Y(0)), [&](QMenu* menu) {
        QMenu* envelopes = Submenu(menu, 0);
        for (QAction* a : Submenu(envelopes, 0) ? Submenu(envelopes, 0)->actions() : QList<QAction*>{}) {
            ConnectionAttributesEx e;
            if (Manager()->FindEntryById(a->data().toUInt(), &e))
                existing.push_back(SynthText(e.Name));
        }
        QMenu* synth = SynthMenu(Submenu(envelopes, 1));
        for (QAction* a : synth ? synth->actions() : QList<QAction*>{}) {
            ConnectionAttributesEx e;
            if (Manager()->FindEntryById(a->data().toUInt(), &e))
                left.push_back(SynthText(e.GetConnectionName()));
        }
        QTest::keyClick(menu, Qt::Key_Escape);
        return true;
    });
    EXPECT_EQ(existing, (std::vector<std::string>{"Synth Cutoff"}));
    EXPECT_EQ(left, (std::vector<std::string>{"Release"}));
}

TEST_F(ClipsSynthEnvelopeTest, ATrackThatPlaysNoSynthGetsNoSynthSubmenu) {
    // Starts as true so that the test fails if the menu callback never runs.
    bool synthMenu = true;
    std::vector<std::string> created;
    // Row 1 is track 102, which SetUp has checked plays no synth.
    RightClick(QPoint(X(30), Y(1)), [&](QMenu* menu) {
        QMenu* sub = Submenu(Submenu(menu, 0), 1);
        synthMenu = SynthMenu(sub) != nullptr;
        created = Texts(sub);
        QTest::keyClick(menu, Qt::Key_Escape);
        return true;
    });
    EXPECT_FALSE(synthMenu);
    // The whole list is compared, so an extra item under any other name would fail too, as would a
    // list left empty.
    EXPECT_EQ(created, (std::vector<std::string>{"-", "#33480"}));
    // The synth's track keeps its parameters to itself.
    for (const ConnectionAttributesEx& e : Manager()->GetEntries())
        EXPECT_NE(e.attributes.guidCategoryClsid, kSynthClass);
}

}  // namespace
}  // namespace clips_input_test
