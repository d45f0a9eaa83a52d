// The envelope menus of the clips pane in a real track view with the real automation document:
// parameter names and colours by type (controllers named by the instrument, sends shaded by
// their destination), the display option, the document's own envelope
// manager, the context menu opened by real right clicks (submenus, the clip's own parameters,
// selecting the clicked clip first, no menu under a held capture), creating an envelope as one
// undo step and showing or hiding it by choosing it again, the first segments of new track
// and clip envelopes, and the MIDI envelope command's own output connection.

#include "tests/ui/views/clips/clips_envelope_fixture.h"

#include <QAction>
#include <QMenu>
#include <QMessageBox>

#include <algorithm>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "foundation/settings/reg_key.h"
#include "foundation/text/string_helpers.h"
#include "foundation/text/colour.h"
#include "interfaces/media_params.h"
#include "interfaces/instrument_assignments.h"
#include "midi/connections/base_midi_connection.h"
#include "midi/connections/midi_in_connection.h"
#include "midi/connections/midi_out_connection.h"
#include "midi/connections/track_connection_factory.h"
#include "midi/instruments/instrument.h"
#include "midi/instruments/name_list.h"
#include "model/events/event.h"
#include "model/events/shape_event.h"
#include "model/seq/seq_services.h"
#include "model/seq/stream_midi_connections.h"
#include "model/seq/track_midi_connections.h"
#include "model/undo/undo_composite.h"
#include "model/undo/undo_history.h"
#include "tests/support/cmd_ui_probe.h"
#include "tests/support/fake_controller_pickers.h"
#include "tests/support/fake_time_convert.h"
#include "tests/support/pelmoxa_document.h"
#include "tests/ui/commands/dialog_input.h"
#include "ui/commands/shape_cache.h"
#include "ui/dialogs/base/screen_colors.h"
#include "ui/shell/main_frame.h"
#include "ui/views/clips/envelopes/envelope_manager.h"
#include "ui/views/clips/envelopes/envelope_names.h"
#include "ui/views/clips/envelopes/midi_param_dialogs.h"

namespace clips_input_test {
namespace {

using namespace envelope_ids;


// Goes from UTF-16 through QString to UTF-8, so a CString can be compared with a plain literal in
// EXPECT_EQ and a failed comparison prints readable text.
std::string Text(const CString& s) { return QString::fromStdU16String(s.GetString()).toStdString(); }
// Resolves the stored value at the moment of the call. Expectations written with it therefore
// follow whatever colour table is in force and hold no fixed RGB values.
COLORREF Screen(int i) { return ResolveColor(GetScreenColorValue(i)); }

TEST(EnvelopeNamesTest, NamesFollowTypeContainerAndChannel) {
    struct Case {
        GUID container;
        GUID type;
        // The byte at bit 24 holds the channel counted from zero, and the lower bits hold the
        // controller or RPN number. For example, (2u << 24) | 7 is controller 7 on channel index
        // 2, which the name shows as Channel 3. Parameters that have no number carry 0xFFFFFFFF.
        std::uint32_t number;
        const char* name;
    };
    const Case cases[] = {
        {kTrackContainer, kController, 7, "Volume (CC 7)"},
        {kTrackContainer, kController, (2u << 24) | 7, "CC 7, Channel 3"},
        {kTrackContainer, kController, 93, "Chorus (CC 93)"},
        {kTrackContainer, kVolume, 0xFFFFFFFFu, "Volume"},
        {kBusContainer, kBusVolume, 0xFFFFFFFFu, "Bus Volume"},
        {kTrackContainer, kRpn, (1u << 24) | 5, "RPN 5, Channel 2"},
        {kClipContainer, kVelocity, 0xFFFFFFFFu, "Velocity"},
    };
    for (const Case& c : cases) {
        ConnectionAttributesEx e = Entry(c.container, c.type, c.number);
        // The context is empty, with no track, effect chain or topology, so the name has to come
        // from the entry's container, type and number alone.
        EXPECT_EQ(Text(GetParameterName(&e, EnvelopeNameContext{})), c.name);
    }
}

// The wheel and channel pressure are named by the message their parameter type plays as on a
// track (the data model's mapping, which the MIDI engine shares), not by the names' own constants.
TEST(EnvelopeNamesTest, TheWheelAndChannelPressureAreNamedByTheMessageTheirTypePlays) {
    // Collects the name found for both types. The loop accepts a wheel or a pressure message from
    // either type, so the comparison after it is what rules out both types mapping to the same
    // message.
    std::vector<std::string> names;
    for (const GUID& type : {kPitchWheel, kChannelPressure}) {
        // The channel index 3 sits in the top byte of the number, which is why both expected texts
        // end in Channel 4.
        const std::int32_t kind = TrackMidiKind(type, 3u << 24);
        const char* expected = kind == CBaseMidiConnection::MSG_WHEEL          ? "Pitch Wheel, Channel 4"
                               : kind == CBaseMidiConnection::MSG_CHANPRESSURE ? "Channel Pressure, Channel 4"
                                                                               : nullptr;
        // This has to stop the test on null, because the pointer is put into a std::string below
        // and a string cannot be built from a null pointer.
        ASSERT_NE(expected, nullptr) << "a type that plays as a wheel or pressure message";
        ConnectionAttributesEx e = Entry(kTrackContainer, type, 3u << 24);
        EXPECT_EQ(Text(GetParameterName(&e, EnvelopeNameContext{})), expected);
        names.push_back(expected);
    }
    EXPECT_NE(names[0], names[1]) << "one of each";
}

// An effect whose parameters are all labelled "Cutoff".
class LabelledEffect final : public IMediaParamInfo {
public:
    HRESULT QueryInterface(REFIID riid, void** out) override {
        // Answers for its own interface and for IUnknown. For other requests it clears the out
        // pointer before it fails, as COM requires, so a caller is not left with a stale pointer.
        if (riid != platform::com::uuidof<IMediaParamInfo>() && riid != platform::com::uuidof<IUnknown>()) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        *out = static_cast<IMediaParamInfo*>(this);
        // The pointer handed out counts as a reference of the caller's, who releases it later.
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    // Counts without deleting. The test keeps the object on the stack, so its lifetime is the
    // scope of that variable and not the count; it must outlive everything that points to it.
    ULONG Release() override { return --refs; }
    HRESULT GetParamCount(std::uint32_t* count) override { return *count = 1, S_OK; }
    // Ignores the index, so whichever parameter is asked for has the same label. The names in the
    // test can then differ by the effect's instance alone.
    HRESULT GetParamInfo(std::uint32_t, _MP_PARAMINFO* info) override {
        *info = {};
        const char16_t label[] = u"Cutoff";
        // The array includes its terminator, so seven characters are copied: the six letters and
        // the closing zero that ends szLabel.
        std::copy(std::begin(label), std::end(label), info->szLabel);
        return S_OK;
    }
    HRESULT GetParamText(std::uint32_t, WCHAR**) override { return E_NOTIMPL; }
    HRESULT GetNumTimeFormats(std::uint32_t*) override { return E_NOTIMPL; }
    HRESULT GetSupportedTimeFormat(std::uint32_t, GUID*) override { return E_NOTIMPL; }
    HRESULT GetCurrentTimeFormat(GUID*, std::int64_t*) override { return E_NOTIMPL; }
    ULONG refs = 1;
};

// The chain is Filter, Delay, Filter. Numbers count instances of the same class and not slots in
// the chain, so the effect in the third slot is Filter:2, because the Delay between them is not
// counted.
TEST(EnvelopeNamesTest, TwoInstancesOfAPlugInAreNumberedInChainOrder) {
    constexpr GUID kFilter = platform::com::guidOf("11111111-0000-0000-0000-000000000001");
    constexpr GUID kOther = platform::com::guidOf("11111111-0000-0000-0000-000000000002");
    LabelledEffect effect;
    std::vector<EnvelopeChainEffect> chain(3);
    const GUID instances[] = {platform::com::guidOf("22222222-0000-0000-0000-000000000001"),
                              platform::com::guidOf("22222222-0000-0000-0000-000000000002"),
                              platform::com::guidOf("22222222-0000-0000-0000-000000000003")};
    const GUID classes[] = {kFilter, kOther, kFilter};
    for (int i = 0; i < 3; ++i) {
        chain[i].clsid = classes[i];
        chain[i].instance = instances[i];
        chain[i].name = i == 1 ? u"Delay" : u"Filter";
        chain[i].object = static_cast<IUnknown*>(&effect);
    }
    EnvelopeNameContext context;
    // The context refers to the local vector and does not own it, so the chain has to stay in
    // place and unchanged while names are looked up through it.
    context.effects = &chain;
    context.node = 101;
    for (auto [index, expected, position] : {std::tuple{0, "Filter:1 Cutoff", 1}, std::tuple{2, "Filter:2 Cutoff", 2}}) {
        ConnectionAttributesEx e = Entry(kTrackContainer, kPlugInParameter, 0);
        e.attributes.guidCategoryID = kPlugInCategory;
        // The entry names the plug-in twice over: the class through guidCategoryClsid, and the
        // particular instance through guidContainerGUID. Both Filter entries share the first and
        // differ in the second, which decides between :1 and :2.
        e.attributes.guidCategoryClsid = kFilter;
        e.attributes.guidContainerGUID = instances[index];
        EXPECT_EQ(Text(GetParameterName(&e, context)), expected);
        // GetParameterName also writes to the entry it is given. Position receives the number of
        // the instance among those of its class, counted from one, so this check has to follow the
        // call above.
        EXPECT_EQ(e.Position, position);
    }
    // Empties the chain while the effect is still in scope. The context's pointer to the chain is
    // not used after this.
    chain.clear();
}

TEST(EnvelopeNamesTest, ColoursComeFromTheTableDarkenedOrFromTheScreenColoursAsTheyAre) {
    struct Case {
        GUID container;
        GUID type;
        std::uint32_t number;
        COLORREF colour;
    };
    // Controller 10 and RPN 17 both lead to screen colour 41, but the controller's is darkened by
    // 0.15 and the RPN's is not. The channel is part of the match: controller 10 on channel index
    // 1 misses the table and takes the default colour computed from its whole number.
    const Case cases[] = {
        {kTrackContainer, kVolume, 0xFFFFFFFFu, DarkenColor(Screen(40), 0.15)},
        {kTrackContainer, kController, 10, DarkenColor(Screen(41), 0.15)},
        {kTrackContainer, kController, (1u << 24) | 10, GetDefaultEnvelopeColor((1u << 24) | 10)},
        {kClipContainer, kVolume, 0xFFFFFFFFu, Screen(65)},
        {kClipContainer, kVelocity, 0xFFFFFFFFu, Screen(67)},
        {kTrackContainer, kPlugInParameter, 25, Screen(45)},
        {kTrackContainer, kRpn, 17, Screen(41)},  // row 17 mod 15 = 2, not darkened
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetEnvelopeColor(nullptr, Entry(c.container, c.type, c.number)), c.colour);
}

TEST(EnvelopeNamesTest, TheMidiPanOptionIsWrittenOnlyWhenItChanges) {
    // Reads the registry directly, past the option's cached value. The fallback 7 is a value the
    // option does not take in this test, so reading 7 means that nothing has been written.
    const auto stored = [] {
        CAppRegKey key(u"Envelopes", 0, kRegRootCurrentUser, FALSE);
        return key.GetDWord(u"DisplayLeftOnTopForMIDIPanEnvelopes", 7);
    };
    {
        // Removes a value left by an earlier run. It has to come before the cached setting is
        // forgotten, or the next read could find the old value and not the default.
        CAppRegKey key(u"Envelopes", 1, kRegRootCurrentUser, FALSE);
        ::RegDeleteValueW(key.GetHandle(), u"DisplayLeftOnTopForMIDIPanEnvelopes");
    }
    ForgetDisplayLeftOnTopForMidiPanEnvelopes();
    EXPECT_EQ(GetDisplayLeftOnTopForMidiPanEnvelopes(), 1) << "on by default";
    // The option already stands at 1 by default, so setting 1 is no change and the registry still
    // has no value. The helper then returns its fallback, 7.
    SetDisplayLeftOnTopForMidiPanEnvelopes(1);
    EXPECT_EQ(stored(), 7u) << "the same value is not written";
    SetDisplayLeftOnTopForMidiPanEnvelopes(0);
    EXPECT_EQ(stored(), 0u);
    // Drops the cached value between writing and reading. The 0 expected next must therefore come
    // from the registry and not from memory.
    ForgetDisplayLeftOnTopForMidiPanEnvelopes();
    EXPECT_EQ(GetDisplayLeftOnTopForMidiPanEnvelopes(), 0);
    // Going from 0 to 1 is a change, so it is written. It also leaves the option on for tests that
    // run afterwards.
    SetDisplayLeftOnTopForMidiPanEnvelopes(1);
    EXPECT_EQ(stored(), 1u);
}


TEST_F(ClipsEnvelopeMenuTest, TheDocumentOwnsAManagerAndAMidiTrackGetsTheTwoSubmenusAndTheMidiItem) {
    ASSERT_NE(Manager(), nullptr);
    EXPECT_EQ(Manager()->GetOwner(), doc_);
    std::vector<std::string> top, existing, created;
    // The lambda runs while the menu is open. The texts are copied into locals there because the
    // submenus are reached through the open menu, and Escape then closes it without choosing
    // anything.
    RightClick(QPoint(X(30), Y(0)), [&](QMenu* menu) {
        QMenu* envelopes = Submenu(menu, 0);
        top = Texts(envelopes);
        existing = Texts(Submenu(envelopes, 0));
        created = Texts(Submenu(envelopes, 1));
        QTest::keyClick(menu, Qt::Key_Escape);
        return true;
    });
    EXPECT_EQ(top, (std::vector<std::string>{"&Envelopes", "&Create Track Envelope"}))
        << "the existing and new envelope submenus at the top of the envelope item";
    EXPECT_TRUE(existing.empty());
    EXPECT_EQ(created, (std::vector<std::string>{"-", "#33480"})) << "the MIDI envelope command ends it";
}

TEST_F(ClipsEnvelopeMenuTest, ARightClickSelectsTheClipAndItsParameterBecomesAnEnvelopeInOneStep) {
    CStream* clip = Clip(101, 2, 4);
    CStream* other = Clip(102, 2, 4);
    // The clip on the other track is selected first, so the right click has to replace the
    // selection. With nothing selected beforehand, a click that merely added its clip would pass
    // as well.
    Sel()->SelectClip(other);
    const std::int32_t before = History()->GetCount();
    std::vector<std::string> clipItems;
    bool selectedWhileOpen = false;
    RightClick(QPoint(X(3), Y(0)), [&](QMenu* menu) {
        selectedWhileOpen = Sel()->IsStreamSelected(clip) && !Sel()->IsStreamSelected(other);
        // Inside the envelope item, submenu 0 lists existing envelopes, 1 offers new ones and 3
        // holds the parameters of the clicked clip. The tests here reach them by these positions,
        // so a reordered menu changes what they open.
        QMenu* clipMenu = Submenu(Submenu(menu, 0), 3);
        clipItems = Texts(clipMenu);
        // If the item is missing, the comma expression closes the menu and still returns true. The
        // test then fails at the comparison of clipItems and does not leave a popup open.
        if (!clipMenu || clipMenu->actions().empty())
            return QTest::keyClick(menu, Qt::Key_Escape), true;
        Choose(clipMenu, clipMenu->actions()[0]);
        return true;
    });
    EXPECT_TRUE(selectedWhileOpen) << "the clicked clip is selected alone before the menu opens";
    ASSERT_EQ(clipItems, (std::vector<std::string>{"#55296"}));
    ConnectionAttributesEx chosen;
    // The manager still knows the ids it gave out once the menu has closed. FindEntryById copies
    // the entry behind the first id into chosen, which shows which parameter was picked.
    ASSERT_TRUE(Manager()->FindEntryById(CEnvelopeManager::kFirstTrackMenuId, &chosen));
    EXPECT_EQ(chosen.attributes.guidParameterType, kVelocity);
    EXPECT_EQ(chosen.attributes.guidContainerID, kClipContainer);
    EXPECT_EQ(Text(Manager()->GetMessageString(CEnvelopeManager::kFirstTrackMenuId)), "Show or hide this clip envelope");
    EXPECT_EQ(History()->GetCount(), before + 1) << "one undo step";
    CStream* envelope = clip->FindLinkedEnvelopeStream(kVelocity);
    ASSERT_NE(envelope, nullptr);
    ASSERT_EQ(envelope->GetEventCount(), 1);
    const CShapeEvent* shape = Shape(envelope, 0);
    ASSERT_NE(shape, nullptr);
    // Curve kind 2 is MP_CURVE_LINEAR. The clip starts at quarter 2 and lasts 4, so the shape has
    // to start at 2 * kQuarter and last 4 * kQuarter, with 0.5 as the level of a new velocity
    // envelope.
    EXPECT_EQ(shape->GetCurveKind(), 2u);
    EXPECT_EQ(AbsStart(envelope, 0), 2 * kQuarter) << "spans its clip";
    EXPECT_EQ(shape->GetDuration().GetTicks64(), 4 * kQuarter);
    EXPECT_DOUBLE_EQ(shape->GetStartValue(), 0.5);
    EXPECT_TRUE(Sel()->IsEmpty()) << "the selection is cleared after the command";

    // Chosen again it is hidden, and its events leave the selection.
    Sel()->SelectStream(envelope);
    // The same item now finds an envelope in place, so choosing it switches the display off and
    // creates no second stream. The envelope was selected just before because the first command
    // had left the selection empty.
    RightClick(QPoint(X(3), Y(0)), [&](QMenu* menu) {
        QMenu* clipMenu = Submenu(Submenu(menu, 0), 3);
        if (!clipMenu || clipMenu->actions().empty())
            return QTest::keyClick(menu, Qt::Key_Escape), true;
        Choose(clipMenu, clipMenu->actions()[0]);
        return true;
    });
    EXPECT_EQ(envelope->GetEnvelopeShown(), 0);
    EXPECT_FALSE(Sel()->IsStreamSelected(envelope));
    EXPECT_EQ(History()->GetCount(), before + 1) << "showing and hiding are no undo steps";

    // The latest step is still the creation, since hiding recorded nothing. One undo therefore
    // removes the envelope itself, even though it was hidden in between, and one redo brings it
    // back.
    ASSERT_TRUE(History()->Undo());
    EXPECT_EQ(clip->FindLinkedEnvelopeStream(kVelocity), nullptr);
    ASSERT_TRUE(History()->Redo());
    EXPECT_NE(clip->FindLinkedEnvelopeStream(kVelocity), nullptr);
}

TEST_F(ClipsEnvelopeMenuTest, NoMenuWhileTheMouseIsCaptured) {
    ::SetCapture(pane_->m_hWnd);
    // The pane holds the capture during this click and gives it up after the check, so that later
    // input is not sent to it.
    QTest::mouseClick(W(), Qt::RightButton, {}, QPoint(X(3), Y(0)));
    Pump();
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    ::ReleaseCapture();
}

TEST_F(ClipsEnvelopeMenuTest, NewEnvelopesStartFlatAcrossTheProjectOrAsAJumpAndClipVolumeAtUnity) {
    CStream* clip = Clip(101, 2, 4);
    Clip(102, 0, 40);  // the project ends at quarter 40
    auto* mfc = dynamic_cast<CQuorvaneMFCDoc*>(doc_);
    // TRUE asks for a flat linear segment (curve kind 2) from 0 to the end of the project, which
    // is 40 * kQuarter here. FALSE asks for a jump (kind 1) at 0 with a stored duration of 0.
    for (BOOL span : {TRUE, FALSE}) {
        mfc->SetEnvelopeSegmentSpan(span);
        // The two rounds use different controllers, 7 and 10, because the envelope of the first
        // round is still on the track in the second. The container number starts as "any", and
        // CreateEnvelope fills in the track's own.
        ConnectionAttributesEx entry = Entry(kTrackContainer, kController, span ? 7u : 10u,
                                             connection_attributes::kAnyContainerNumber);
        // Collects the undo records of the creation. It is not pushed to the history, so the test
        // can count its children directly: one for the stream and one for its first segment.
        CUndoComposite composite(CEnvelopeManager::kStrCreateStep);
        CStream* s = Manager()->CreateEnvelope(Track(101), &composite, &entry);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(entry.attributes.nContainerNum, 101) << "bound to its track";
        ASSERT_EQ(s->GetEventCount(), 1);
        const CShapeEvent* shape = Shape(s, 0);
        EXPECT_EQ(shape->GetCurveKind(), span ? 2u : 1u);
        EXPECT_EQ(shape->GetStart().GetTicks64(), 0);
        EXPECT_EQ(shape->GetStoredDuration().GetTicks64(), span ? 40 * kQuarter : 0);
        EXPECT_DOUBLE_EQ(shape->GetStartValue(), shape->GetEndValue());
        EXPECT_EQ(composite.GetChildCount(), 2) << "the stream and its first segment";
    }
    ConnectionAttributesEx volume = Entry(kClipContainer, kVolume, 0xFFFFFFFFu);
    clip->GetClipGuid(&volume.attributes.guidContainerGUID);
    CUndoComposite composite(CEnvelopeManager::kStrCreateStep);
    CStream* s = Manager()->CreateEnvelope(Track(101), &composite, &volume);
    ASSERT_NE(s, nullptr);
    const CShapeEvent* shape = Shape(s, 0);
    ASSERT_NE(shape, nullptr);
    // The level is stored as a fraction of the controller range: 101 / 127 is about 0.795. The
    // velocity envelope elsewhere in these tests starts at 0.5, so clip volume has a starting
    // level of its own.
    EXPECT_DOUBLE_EQ(shape->GetStartValue(), 101.0 / 127.0);
    EXPECT_EQ(AbsStart(s, 0), 2 * kQuarter);
    EXPECT_EQ(shape->GetDuration().GetTicks64(), 4 * kQuarter);
}

}  // namespace
}  // namespace clips_input_test

namespace clips_input_test {
namespace {

TEST_F(ClipsEnvelopeMenuTest, TheTrackViewListAndTheVolumeCommandShowHiddenEnvelopesWithoutMakingAny) {
    ConnectionAttributesEx cc7 = Entry(kTrackContainer, kController, 7u);
    ConnectionAttributesEx cc10 = Entry(kTrackContainer, kController, 10u);
    CUndoComposite composite(CEnvelopeManager::kStrCreateStep);
    CStream* volume = Manager()->CreateEnvelope(Track(101), &composite, &cc7);
    CStream* pan = Manager()->CreateEnvelope(Track(101), &composite, &cc10);
    ASSERT_TRUE(volume && pan);
    // Counted after both envelopes exist. An equal count at the end shows that the commands found
    // these two and added no stream.
    const std::int32_t streams = Track(101)->GetStreamCount();
    for (CStream* s : {volume, pan})
        Manager()->SetStreamShown(s, FALSE);

    // The pane's volume command on the current (MIDI) track: controller 7 only.
    doc_->SetCurrentTrack(101, FALSE);
    ::SendMessageW(pane_->m_hWnd, WM_COMMAND, MAKEWPARAM(33454, 0), 0);
    // Lets queued messages run before the state is read. The pan envelope has to stay hidden here,
    // which shows that the volume command picks by controller number and does not show every
    // hidden envelope.
    Pump();
    EXPECT_EQ(volume->GetEnvelopeShown(), 1);
    EXPECT_EQ(pan->GetEnvelopeShown(), 0);
    ::SendMessageW(pane_->m_hWnd, WM_COMMAND, MAKEWPARAM(33455, 0), 0);
    Pump();
    EXPECT_EQ(pan->GetEnvelopeShown(), 1);
    EXPECT_EQ(Track(101)->GetStreamCount(), streams) << "no envelope is made";

    // The track view's pan list, enabled now that the document has a manager.
    Manager()->SetStreamShown(pan, FALSE);
    ::SendMessageW(main_->m_hWnd, WM_COMMAND, MAKEWPARAM(33555, 0), 0);
    // This command goes to main_ and not to the pane, so it tests the track view's own route to
    // the same hidden envelope.
    Pump();
    EXPECT_EQ(pan->GetEnvelopeShown(), 1);
}

// The pane over tracks that carry the MIDI engine's own connections, with the MIDI envelope
// dialog answered by keys over fake controller pickers.
class ClipsMidiEnvelopeTest : public ClipsEnvelopeMenuTest {
protected:
    // Both creators are installed before the base opens the project, so that the factory is
    // already there when the tracks of the project come into being.
    void BeforeProjectOpens() override {
        SetTrackMidiConnectionFactory(&connections_);
        SetControllerPickerCreator(&pickers_);
        ClipsEnvelopeMenuTest::BeforeProjectOpens();
    }
    // The base closes the project first, while the factory and the pickers can still be reached.
    // The global pointers are cleared after that, because they point to members that die with this
    // fixture.
    void TearDown() override {
        ClipsEnvelopeMenuTest::TearDown();
        SetControllerPickerCreator(nullptr);
        SetTrackMidiConnectionFactory(nullptr);
        inputs_.RemoveAll();
    }
    // A right click on track 101, the MIDI envelope item that ends the new-envelope submenu, and
    // its dialog answered by the steps, each on its own turn of the loop, then OK.
    void ChooseMidiEnvelope(std::vector<std::function<void(HWND)>> steps) {
        // OK is added as the last step. The vector was passed by value, so the caller's own list
        // does not grow.
        steps.push_back([](HWND d) { dialog_input::ClickEditDialogButton(d, IDOK); });
        RightClick(QPoint(X(30), Y(0)), [steps](QMenu* menu) {
            QMenu* created = Submenu(Submenu(menu, 0), 1);
            if (!created || created->actions().empty())
                return QTest::keyClick(menu, Qt::Key_Escape), true;
            // The answers have to be armed before the item is chosen, because choosing it opens
            // the dialog. The dialog is recognised by its number box. The steps are captured by
            // value, so they stay valid however late the lambda runs.
            dialog_input::WhenDialogWith(CMidiParamDialogBase::kNumberBox, steps);
            Choose(created, created->actions().back());
            return true;
        });
    }
    // Home, then Down `steps` times in a focused combo box of the dialog.
    static void Pick(HWND dialog, int id, int steps) {
        // Home moves to the first entry, so the number of Down presses equals the index of the
        // entry wanted, whatever was selected before. Three presses in the channel box give
        // Channel 4.
        QWidget* box = platform::ui::qt::widgetOf(GetDlgItem(dialog, id));
        SetFocus(GetDlgItem(dialog, id));
        QTest::keyClick(box, Qt::Key_Home);
        for (int i = 0; i < steps; ++i)
            QTest::keyClick(box, Qt::Key_Down);
    }
    // Replaces the number box's text by typing.
    static void Type(HWND dialog, const char* text) {
        QWidget* box = platform::ui::qt::widgetOf(GetDlgItem(dialog, CMidiParamDialogBase::kNumberBox));
        SetFocus(GetDlgItem(dialog, CMidiParamDialogBase::kNumberBox));
        // Clears up to 24 characters before the caret, so the typed digits replace the proposed
        // number and are not appended to it.
        for (int i = 0; i < 24; ++i)
            QTest::keyClick(box, Qt::Key_Backspace);
        QTest::keyClicks(box, QString::fromLatin1(text));
    }
    // The pointer returned carries no reference, because the ComPtr releases its own on leaving.
    // Use it for comparison, or for calls made while a connection still holds the group. Null
    // means that there is no connection or that it is in no group.
    static IParamConnectionGroup* GroupOf(IParamConnection* p) {
        platform::com::ComPtr<IParamConnectionGroup> group;
        return p && p->GetConnectionGroup(group.GetAddressOf()) == S_OK ? group.Get() : nullptr;
    }
    // Finds the first stream on track 101 that is missing from a snapshot taken with Streams()
    // before the action. It compares addresses, so the snapshot has to be taken first, and null
    // means that nothing was added.
    CStream* NewStream(const std::vector<CStream*>& before) {
        CTrack* track = Track(101);
        for (std::int32_t i = 0; i < track->GetStreamCount(); ++i)
            if (std::find(before.begin(), before.end(), track->GetStreamAt(i)) == before.end())
                return track->GetStreamAt(i);
        return nullptr;
    }
    std::vector<CStream*> Streams() {
        std::vector<CStream*> out;
        for (std::int32_t i = 0; i < Track(101)->GetStreamCount(); ++i)
            out.push_back(Track(101)->GetStreamAt(i));
        return out;
    }
    CTrackMidiConnections* Connections() { return Track(101)->GetMidiConnections(); }

    // Declared before the factory, which is built over it. Members are destroyed in reverse order,
    // so the factory goes before the inputs it refers to.
    CMidiInConnectionMgr inputs_;
    CTrackConnectionFactory connections_{inputs_};
    vexil_test::FakeControllerPickerCreator pickers_;
};

TEST_F(ClipsMidiEnvelopeTest, AMidiEnvelopePlaysThroughAnOutputConnectionOfItsOwnUnlessTheTrackHasOne) {
    ASSERT_NE(Connections(), nullptr);
    struct Case {
        int kindSteps;      // in the dialog's type box: wheel, aftertouch, controller, RPN, NRPN
        const char* typed;  // the number, for kinds that have one
        int channel;
        const char* name;
        std::int32_t kind;  // of the new output connection; -1 for none
        std::int32_t number;
    };
    // Controller 7 on channel index 0 is a parameter the track already has an output for, so that
    // row expects no new connection. The other rows have none yet and expect one with exactly the
    // message kind, channel and number from the dialog.
    const Case cases[] = {
        {0, nullptr, 3, "Pitch Wheel, Channel 4", CBaseMidiConnection::MSG_WHEEL, -1},
        {1, nullptr, 0, "Channel Pressure, Channel 1", CBaseMidiConnection::MSG_CHANPRESSURE, -1},
        {2, "7", 0, "Volume (CC 7)", -1, -1},  // the track's own controller
        {3, "300", 5, "RPN 300, Channel 6", CBaseMidiConnection::MSG_RPN, 300},
        {4, "512", 1, "NRPN 512, Channel 2", CBaseMidiConnection::MSG_NRPN, 512},
        {2, "74", 1, "CC 74, Channel 2", CBaseMidiConnection::MSG_CONTROLLER, 74},
    };
    // Holds the connection made by the most recent row that needed one. The final row makes one,
    // so after the loop this belongs to the newest undo step, which is what the undo below depends
    // on.
    CTrackMidiOutConnection* last = nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<CStream*> streams = Streams();
        const std::size_t outputs = Connections()->GetOutputs().size();
        const std::int32_t steps = History()->GetCount();
        // The lambdas refer to the current row by reference. That holds because ChooseMidiEnvelope
        // has finished with the dialog before the loop moves on.
        std::vector<std::function<void(HWND)>> answers{
            [&](HWND d) { Pick(d, CMidiParamDialogBase::kTypeBox, c.kindSteps); },
            [&](HWND d) { Pick(d, CMidiParamDialogBase::kChannelBox, c.channel); }};
        // The wheel and channel pressure have no number, so their rows leave the number box alone.
        if (c.typed)
            answers.push_back([&](HWND d) { Type(d, c.typed); });
        ChooseMidiEnvelope(answers);

        EXPECT_EQ(History()->GetCount(), steps + 1) << "one undo step";
        CStream* envelope = NewStream(streams);
        ASSERT_NE(envelope, nullptr);
        platform::com::ComPtr<IParamConnectionEnvelope> source;
        // Attach takes over the reference that the getter returned and does not add another, so
        // the ComPtr's release balances it.
        source.Attach(envelope->GetEnvelopeConnection());
        ASSERT_NE(source.Get(), nullptr);
        // Rebuilds an entry from what the new envelope itself reports, with the track container
        // added. The name is then checked against the stored parameter and not against anything
        // the dialog displayed.
        ConnectionAttributesEx entry;
        ASSERT_EQ(source->GetParameterAttributes(&entry.attributes.guidParameterType, &entry.attributes.dwParameterNum),
                  S_OK);
        entry.attributes.guidContainerID = kTrackContainer;
        EXPECT_EQ(Text(GetParameterName(&entry, EnvelopeNameContext{})), c.name) << "the parameter the dialog named";

        const std::vector<ITrackMidiConnection*> after = Connections()->GetOutputs();
        if (c.kind < 0) {
            EXPECT_EQ(after.size(), outputs) << "no second connection beside the track's own";
            continue;
        }
        ASSERT_EQ(after.size(), outputs + 1);
        // A new output is appended at the end of the list, so the last element is the one this row
        // created.
        auto* out = dynamic_cast<CTrackMidiOutConnection*>(after.back()->GetParamConnection());
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->GetMessageType(), c.kind);
        EXPECT_EQ(out->GetChannel(), c.channel);
        // Asks just the getter that fits the message kind. For the wheel and channel pressure the
        // result is -1, which matches the table.
        const std::int32_t bound = c.kind == CBaseMidiConnection::MSG_CONTROLLER ? out->GetControllerNumber()
                                   : c.kind == CBaseMidiConnection::MSG_RPN      ? out->GetRpnNumber()
                                   : c.kind == CBaseMidiConnection::MSG_NRPN     ? out->GetNrpnNumber()
                                                                                 : -1;
        EXPECT_EQ(bound, c.number);
        GUID type = GUID_NULL, container = GUID_NULL, id = GUID_NULL;
        std::uint32_t number = 0;
        INT containerNumber = 0;
        EXPECT_EQ(out->GetConnectionType(&type), S_OK);
        EXPECT_EQ(type, CONNTYPE_MIDI);
        EXPECT_EQ(out->GetParameterAttributes(&type, &number), S_OK);
        EXPECT_EQ(type, entry.attributes.guidParameterType);
        // The connection reports the same packed number as the envelope, channel included. RPN 300
        // on channel index 5 is (5u << 24) | 300, or 83886380, although GetRpnNumber above gives
        // 300 alone.
        EXPECT_EQ(number, entry.attributes.dwParameterNum);
        EXPECT_EQ(out->GetContainerAttributes(&container, &containerNumber, &id), S_OK);
        EXPECT_EQ(container, CONTAINER_TRACK);
        EXPECT_EQ(containerNumber, 101);
        EXPECT_FALSE(out->IsSuspended());
        ASSERT_NE(GroupOf(source.Get()), nullptr);
        EXPECT_EQ(GroupOf(out), GroupOf(source.Get())) << "the envelope's values reach the connection";
        last = out;
    }

    // Undone, the last envelope takes its connection with it; redone, both come back.
    ASSERT_NE(last, nullptr);
    const std::size_t outputs = Connections()->GetOutputs().size();
    ASSERT_TRUE(History()->Undo());
    EXPECT_EQ(Connections()->GetOutputs().size(), outputs - 1);
    // After the undo the connection is no longer in a group, so values of the envelope have no way
    // to it.
    EXPECT_EQ(GroupOf(last), nullptr);
    ASSERT_TRUE(History()->Redo());
    ASSERT_EQ(Connections()->GetOutputs().size(), outputs);
    // The redo has to bring back the very same object, compared by address, and not an equal copy.
    EXPECT_EQ(dynamic_cast<CTrackMidiOutConnection*>(Connections()->GetOutputs().back()->GetParamConnection()), last);
    EXPECT_NE(GroupOf(last), nullptr);
}

// An envelope whose stream leaves its track and comes back (an undone delete) gets a new output
// connection that sends the same numbered message: RPN and NRPN numbers are not controller numbers.
TEST_F(ClipsMidiEnvelopeTest, AnEnvelopeThatComesBackGetsAConnectionWithItsOwnNumber) {
    ASSERT_NE(Connections(), nullptr);
    struct Case {
        int kindSteps;
        const char* typed;
        std::int32_t kind;
        std::int32_t number;
    };
    const Case cases[] = {
        {2, "74", CBaseMidiConnection::MSG_CONTROLLER, 74},
        {3, "300", CBaseMidiConnection::MSG_RPN, 300},
        {4, "512", CBaseMidiConnection::MSG_NRPN, 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const std::vector<CStream*> streams = Streams();
        ChooseMidiEnvelope({[&](HWND d) { Pick(d, CMidiParamDialogBase::kTypeBox, c.kindSteps); },
                            [&](HWND d) { Pick(d, CMidiParamDialogBase::kChannelBox, 1); },
                            [&](HWND d) { Type(d, c.typed); }});
        CStream* envelope = NewStream(streams);
        ASSERT_NE(envelope, nullptr);
        const std::size_t outputs = Connections()->GetOutputs().size();
        // Calls the two model functions directly, without the history, so a failure points to them
        // and not to an undo record. The counts show exactly one output going and coming back.
        ASSERT_EQ(DetachStreamMidiConnections(envelope, Track(101)), S_OK);
        ASSERT_EQ(Connections()->GetOutputs().size(), outputs - 1);
        ASSERT_EQ(AttachStreamMidiConnection(envelope), S_OK);
        ASSERT_EQ(Connections()->GetOutputs().size(), outputs);
        auto* out = dynamic_cast<CTrackMidiOutConnection*>(Connections()->GetOutputs().back()->GetParamConnection());
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->GetMessageType(), c.kind);
        EXPECT_EQ(out->GetChannel(), 1);
        // The numbers 300 and 512 lie beyond the controller range of 0 to 127, so a connection
        // that came back with its number read as a controller's could not pass here.
        const std::int32_t bound = c.kind == CBaseMidiConnection::MSG_RPN    ? out->GetRpnNumber()
                                   : c.kind == CBaseMidiConnection::MSG_NRPN ? out->GetNrpnNumber()
                                                                             : out->GetControllerNumber();
        EXPECT_EQ(bound, c.number);
    }
}

TEST_F(ClipsEnvelopeMenuTest, SplitAtNowWithNothingSelectedAddsNoStep) {
    Clip(101, 2, 4);
    // Quarter 4 lies inside the clip, which covers quarters 2 to 6. The position would allow a
    // split, so the empty selection is the reason that no step is added.
    ruler_->now = 4 * kQuarter;
    const std::int32_t before = History()->GetCount();
    ::SendMessageW(pane_->m_hWnd, WM_COMMAND, MAKEWPARAM(33620, 0), 0);
    Pump();
    EXPECT_EQ(History()->GetCount(), before);
}


// The entry names of a submenu's envelope items, read while the menu is open.
std::vector<std::string> EntryNames(CEnvelopeManager* manager, QMenu* menu) {
    std::vector<std::string> out;
    if (menu)
        for (QAction* a : menu->actions()) {
            ConnectionAttributesEx entry;
            // A menu item carries its command id as data. Separators, and items whose id the
            // manager does not know as an entry, are left out, and a null menu gives an empty
            // list.
            if (!a->isSeparator() && manager->FindEntryById(a->data().toUInt(), &entry))
                out.push_back(Text(entry.Name));
        }
    return out;
}

bool Has(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// A flat shape over quarters 2 to 6, straight into the stream.
void AddFlatShape(CStream* s) {
    ITimeConvert* converter = s->GetConverter();
    CShapeEvent shape(converter);
    shape.SetCurveKind(2);
    shape.SetStart(CXTime(converter, 2 * kQuarter));
    shape.SetDuration(CXTime(converter, 4 * kQuarter));
    shape.SetStartValue(0.5);
    shape.SetEndValue(0.5);
    // Appends the shape without an undo record. ASSERT leaves just this helper when it fails, so
    // the calling test would carry on with an empty envelope.
    ASSERT_EQ(s->InsertEvent(s->GetEventCount(), CEvent(shape)), 1);
}

// An envelope without events offers its parameter for a new envelope; once it has events it is
// an existing one.
TEST_F(ClipsMidiEnvelopeTest, AnEmptyEnvelopeIsOfferedUnderNewAndOneWithDataUnderExisting) {
    ConnectionAttributesEx cc7 = Entry(kTrackContainer, kController, 7u);
    // With no composite passed, the envelope is created without a first segment, as the count
    // below confirms. Tests that need data in such an envelope add a shape themselves.
    CStream* volume = Manager()->CreateEnvelope(Track(101), nullptr, &cc7);
    ASSERT_NE(volume, nullptr);
    ASSERT_EQ(volume->GetEventCount(), 0);
    // The empty state has to come first, because the shape added in the second round stays in the
    // stream.
    for (bool withData : {false, true}) {
        if (withData)
            AddFlatShape(volume);
        std::vector<std::string> existing, created;
        RightClick(QPoint(X(30), Y(0)), [&](QMenu* menu) {
            QMenu* envelopes = Submenu(menu, 0);
            existing = EntryNames(Manager(), Submenu(envelopes, 0));
            created = EntryNames(Manager(), Submenu(envelopes, 1));
            QTest::keyClick(menu, Qt::Key_Escape);
            return true;
        });
        EXPECT_EQ(Has(created, "Volume (CC 7)"), !withData) << withData;
        EXPECT_EQ(Has(existing, "Volume (CC 7)"), withData) << withData;
    }
}

// A second MIDI envelope of a parameter the track already has is refused with a message.
TEST_F(ClipsMidiEnvelopeTest, AMidiEnvelopeOfAParameterTheTrackHasShowsAMessageAndMakesNothing) {
    // Builds the answers for controller 74 on channel index 1. A null argument becomes an empty
    // function and is left out; otherwise the extra step runs after the number is typed and before
    // the OK that ChooseMidiEnvelope adds.
    auto steps = [](std::function<void(HWND)> last) {
        std::vector<std::function<void(HWND)>> out{[](HWND d) { Pick(d, CMidiParamDialogBase::kTypeBox, 2); },
                                                   [](HWND d) { Pick(d, CMidiParamDialogBase::kChannelBox, 1); },
                                                   [](HWND d) { Type(d, "74"); }};
        if (last)
            out.push_back(last);
        return out;
    };
    ChooseMidiEnvelope(steps(nullptr));
    // Taken after the first envelope has been made, so the snapshot already contains it, and a
    // later difference can come only from the second attempt.
    const std::vector<CStream*> streams = Streams();
    const std::int32_t steps_before = History()->GetCount();
    bool boxSeen = false;
    QString boxText;
    ChooseMidiEnvelope(steps([&](HWND) {
        // Answered once the dialog has closed and the message opened.
        vexil_test::whenModal({[&] {
            // Returning false while no box is visible leaves the handler waiting. It is armed from
            // the last step before OK, since the message appears only after OK has been pressed.
            auto* box = vexil_test::visibleTopLevel<QMessageBox>();
            if (!box)
                return false;
            boxSeen = true;
            boxText = box->text();
            box->button(QMessageBox::Ok)->click();
            return true;
        }});
    }));
    EXPECT_TRUE(boxSeen);
    EXPECT_EQ(boxText, QString::fromUtf16(LoadResString(17466)));
    EXPECT_EQ(Streams(), streams) << "no second envelope";
    EXPECT_EQ(History()->GetCount(), steps_before) << "no undo step";
}

// Hidden through its menu item, an envelope loses its node selection along with its events'.
TEST_F(ClipsMidiEnvelopeTest, HidingAnEnvelopeFromItsMenuClearsItsSelectedNodes) {
    ConnectionAttributesEx cc7 = Entry(kTrackContainer, kController, 7u);
    CStream* volume = Manager()->CreateEnvelope(Track(101), nullptr, &cc7);
    ASSERT_NE(volume, nullptr);
    AddFlatShape(volume);
    pane_->Invalidate(FALSE);
    // UpdateWindow paints at once and does not wait for the message loop, so the cache exists when
    // it is fetched on the next line.
    pane_->UpdateWindow();
    CShapeCache* cache = pane_->GetShapeCache(0, volume);
    ASSERT_NE(cache, nullptr) << "made by the paint that drew the envelope";
    ASSERT_GE(cache->Nodes().size(), 3u);
    // The first node is the boundary, so the second is the start of the shape. The size check
    // above makes sure that it exists.
    std::next(cache->EditNodes().begin())->selected = 1;
    Sel()->SelectStream(volume);
    RightClick(QPoint(X(30), Y(0)), [&](QMenu* menu) {
        QMenu* existing = Submenu(Submenu(menu, 0), 0);
        QAction* item = nullptr;
        if (existing)
            for (QAction* a : existing->actions()) {
                ConnectionAttributesEx entry;
                // Identifies the item by the stream behind its entry and not by its text, so it is
                // certain that this envelope is the one hidden.
                if (Manager()->FindEntryById(a->data().toUInt(), &entry) && entry.Stream == volume)
                    item = a;
            }
        if (!item)
            return QTest::keyClick(menu, Qt::Key_Escape), true;
        Choose(existing, item);
        return true;
    });
    EXPECT_EQ(volume->GetEnvelopeShown(), 0);
    EXPECT_FALSE(Sel()->IsStreamSelected(volume));
    for (const CShapeCacheItem& node : cache->Nodes())
        EXPECT_EQ(node.selected, 0);
}

// An envelope whose target is gone (the track's own output connection of its controller was
// taken out of the envelope's group and off the track) is an orphan: with data it is listed
// among the existing envelopes with its name in parentheses, without data nowhere.
TEST_F(ClipsMidiEnvelopeTest, AnOrphanEnvelopeIsListedInParenthesesWithDataAndNowhereWithout) {
    ASSERT_NE(Connections(), nullptr);
    for (const auto& [number, withData] : {std::pair{91u, true}, std::pair{93u, false}}) {
        SCOPED_TRACE(number);
        ConnectionAttributesEx entry = Entry(kTrackContainer, kController, number);
        // The name comes from the same function the menu entries are checked against, so the test
        // does not depend on the wording for controllers 91 and 93.
        const std::string name = Text(GetParameterName(&entry, EnvelopeNameContext{}));
        // Made the user's way: the parameter chosen under "new".
        const std::vector<CStream*> streams = Streams();
        RightClick(QPoint(X(30), Y(0)), [&](QMenu* menu) {
            QMenu* created = Submenu(Submenu(menu, 0), 1);
            QAction* item = nullptr;
            if (created)
                for (QAction* a : created->actions()) {
                    ConnectionAttributesEx e;
                    if (Manager()->FindEntryById(a->data().toUInt(), &e) && Text(e.Name) == name)
                        item = a;
                }
            if (!item)
                return QTest::keyClick(menu, Qt::Key_Escape), true;
            Choose(created, item);
            return true;
        });
        CStream* envelope = NewStream(streams);
        ASSERT_NE(envelope, nullptr);
        ASSERT_GT(envelope->GetEventCount(), 0) << "made with its flat level";
        if (!withData) {
            // Envelopes chosen from the menu start with one segment. Removing it gives the case
            // without data while the stream and its connection stay in place.
            envelope->DeleteAllEvents();
            ASSERT_EQ(envelope->GetEventCount(), 0);
        }
        auto read = [&](std::vector<std::string>* existing, std::vector<std::string>* created) {
            RightClick(QPoint(X(30), Y(0)), [&](QMenu* menu) {
                QMenu* envelopes = Submenu(menu, 0);
                *existing = EntryNames(Manager(), Submenu(envelopes, 0));
                *created = EntryNames(Manager(), Submenu(envelopes, 1));
                QTest::keyClick(menu, Qt::Key_Escape);
                return true;
            });
        };
        std::vector<std::string> existing, created;
        read(&existing, &created);
        // Checks the ordinary listing first. An absence after the target is removed then means
        // something, because the name was there before, under existing with data and under new
        // without.
        ASSERT_TRUE(Has(withData ? existing : created, name)) << "by its name while it has its target";

        ITrackMidiConnection* target = nullptr;
        ASSERT_EQ(Connections()->FindTrackMidiConnection(kController, number, &target, nullptr), S_OK);
        ASSERT_NE(target, nullptr);
        platform::com::ComPtr<IParamConnectionEnvelope> source;
        source.Attach(envelope->GetEnvelopeConnection());
        IParamConnectionGroup* group = GroupOf(source.Get());
        ASSERT_NE(group, nullptr);
        ASSERT_EQ(GroupOf(target->GetParamConnection()), group) << "the envelope drives the track's connection";
        // The target leaves the envelope's group first and the track second. The pointer is still
        // needed for this call and is not used again once the track has removed the connection.
        ASSERT_EQ(group->Unadvise(target->GetParamConnection()), S_OK);
        Connections()->RemoveTrackMidiConnection(target);

        read(&existing, &created);
        const std::string orphan = "(" + name + ")";
        EXPECT_EQ(Has(existing, orphan), withData);
        EXPECT_FALSE(Has(existing, name));
        EXPECT_FALSE(Has(created, name) || Has(created, orphan)) << "never offered as a new envelope";
    }
}

}  // namespace
}  // namespace clips_input_test

namespace clips_input_test {
namespace {

// The instrument of every port and channel: it names controllers 7 and 74.
class NamingInstrument final : public IInstrumentAssignments {
public:
    NamingInstrument() : before_(GetInstrumentAssignments()) {
        // Creates the global name lists only if nobody else has, and remembers that, so the
        // destructor shuts down what this object set up and leaves lists made elsewhere alone.
        if (!GetInstruments()) {
            InitNameLists();
            ownLists_ = true;
        }
        // The list has room for the numbers 0 to 127. Two of them get names; controller 75 stays
        // unnamed, so the test can reach the numbered fallback text.
        auto* names = new CRealNameList(128, u"Naming controllers", nullptr);
        names->SetName(7, u"Main Level");
        names->SetName(74, u"Brightness");
        synth_.SetControllerNames(names);
        added_ = AddInstrument(&synth_);
        SetInstrumentAssignments(this);
    }
    ~NamingInstrument() {
        // Undoes the setup in reverse. The earlier assignments go back first, so no lookup reaches
        // this object while its instrument and the lists are being taken away.
        SetInstrumentAssignments(before_);
        if (added_)
            RemoveInstrument(&synth_);
        if (ownLists_)
            ShutdownNameLists();
    }
    std::int32_t GetPortInstrumentIndex(std::int32_t, std::int32_t) override {
        CInstrumentArray* all = GetInstruments();
        // The position is searched for on each call and not stored, because it shifts when
        // instruments are added or removed. The port and channel are ignored, and -1 means that
        // the instrument is not in the array.
        for (int i = 0; all && i < all->GetCount(); ++i)
            if (all->GetAt(i) == &synth_)
                return i;
        return -1;
    }

private:
    IInstrumentAssignments* before_;
    CInstrument synth_{u"Naming synth"};
    bool added_ = false;
    bool ownLists_ = false;
};

// The four standard controllers on the first channel keep their own names whatever the
// instrument says; elsewhere the instrument names a controller, or the numbered text does.
TEST_F(ClipsEnvelopeMenuTest, ControllersAreNamedByTheInstrumentExceptTheStandardOnesOnTheFirstChannel) {
    // Installed for the length of the test; its destructor puts the earlier assignments back even
    // when an assertion ends the test early.
    NamingInstrument instrument;
    struct Case {
        std::uint32_t number;
        const char* name;
    };
    const Case cases[] = {
        {7, "Volume (CC 7)"},                   // string 18257, though the instrument names 7
        {(2u << 24) | 7, "Main Level"},         // channel 3: the instrument's name
        {(2u << 24) | 74, "Brightness"},
        {74, "Brightness"},
        {(2u << 24) | 75, "CC 75, Channel 3"},  // string 18259 with (75, 3)
    };
    // The track has to be in the context here, because the instrument is found through the track.
    // The earlier name tests pass an empty context and get the built-in texts.
    EnvelopeNameContext context;
    context.track = Track(101);
    for (const Case& c : cases) {
        ConnectionAttributesEx e = Entry(kTrackContainer, kController, c.number);
        EXPECT_EQ(Text(GetParameterName(&e, context)), c.name) << c.number;
    }
}

// Sends take the shade of their destination's place among the buses of its kind, eight shades
// a ramp: the ninth bus repeats the first. Without a document the default colour is used.
TEST_F(ClipsEnvelopeMenuTest, SendColoursCycleThroughEightShadesOfTheirDestinationsPlace) {
    vexil_test::FakeTopologyGraph* graph = audioDocs_.graphs.back().get();
    // The expected shades count from the first bus, so an aux bus that already existed would shift
    // every one of them.
    ASSERT_TRUE(graph->lists[0].empty()) << "no aux buses yet";
    constexpr GUID kSendLevel = platform::com::guidOf("934C883C-1D13-11D4-854E-009027DC745A");
    constexpr GUID kSendPan = platform::com::guidOf("E7C35994-2A89-11D4-8552-009027DC745A");
    for (std::int32_t i = 0; i < 9; ++i) {
        const std::u16string name = u"Aux " + std::u16string(1, char16_t(u'1' + i));
        // Ties send number 200 + i of node 101 to the id of the new bus. That number is also the
        // parameter number of the send's envelope, which is how its colour and name find the
        // destination.
        graph->sends[{101, 200 + i}] = graph->AddBus(0, 0, name.c_str())->id;
    }
    for (std::int32_t i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        ConnectionAttributesEx level = Entry(kTrackContainer, kSendLevel, static_cast<std::uint32_t>(200 + i));
        // Level shades run from 43 to 50 and pan shades from 51 to 58. For i = 7 the level takes
        // 50, and for i = 8 the remainder is 0, so it is back at 43.
        EXPECT_EQ(GetEnvelopeColor(doc_, level), Screen(43 + i % 8));
        ConnectionAttributesEx pan = Entry(kTrackContainer, kSendPan, static_cast<std::uint32_t>(200 + i));
        EXPECT_EQ(GetEnvelopeColor(doc_, pan), Screen(51 + i % 8));
    }
    // Send 202 is the one with i = 2, so it leads to the bus named Aux 3.
    ConnectionAttributesEx third = Entry(kTrackContainer, kSendLevel, 202);
    EnvelopeNameContext context;
    context.track = Track(101);
    context.topology = Seq()->GetTopology();
    context.node = 101;
    EXPECT_EQ(Text(GetParameterName(&third, context)), "Send Level: Aux 3") << "named by its destination";
    // With no document there is no topology to find the destination in, so the colour depends on
    // the parameter number alone.
    EXPECT_EQ(GetEnvelopeColor(nullptr, third), GetDefaultEnvelopeColor(202));
}

}  // namespace
}  // namespace clips_input_test

namespace clips_input_test {
namespace {

// The first item of a submenu that stands for an envelope entry, or null.
QAction* FirstEntryItem(CEnvelopeManager* manager, QMenu* menu) {
    for (QAction* a : menu ? menu->actions() : QList<QAction*>{})
        if (!a->isSeparator() && manager->FindEntryById(a->data().toUInt(), nullptr))
            return a;
    return nullptr;
}

// Moving over an item of the envelope submenus shows its prompt in the main window's status
// line: a clip's parameter, one to create, one to show or hide.
TEST_F(ClipsMidiEnvelopeTest, TheEnvelopeItemsPromptsFollowWhatChoosingThemDoes) {
    auto* frame = dynamic_cast<CMainFrame*>(main_);
    ASSERT_NE(frame, nullptr);
    // The clip covers quarters 2 to 6 and the click falls at quarter 3, so the clip's own submenu
    // is present. The shape added below gives the track envelope data, which puts it under the
    // existing ones.
    Clip(101, 2, 4);
    ConnectionAttributesEx cc7 = Entry(kTrackContainer, kController, 7u);
    CStream* volume = Manager()->CreateEnvelope(Track(101), nullptr, &cc7);
    ASSERT_NE(volume, nullptr);
    AddFlatShape(volume);
    std::vector<std::string> prompts;
    RightClick(QPoint(X(3), Y(0)), [&](QMenu* menu) {
        QMenu* envelopes = Submenu(menu, 0);
        for (int sub : {0, 1, 3}) {
            QMenu* items = Submenu(envelopes, sub);
            QAction* item = FirstEntryItem(Manager(), items);
            if (!item) {
                // Keeps a place for a missing item, so the prompts after it still line up with the
                // expected ones and the failure shows which submenu was empty.
                prompts.push_back("(none)");
                continue;
            }
            // Sends the signal Qt gives when the mouse moves over an item. The status text is read
            // straight after it, before the next item replaces it.
            Q_EMIT items->hovered(item);
            prompts.push_back(Text(frame->GetStatusBar().GetPaneText(0)));
        }
        QTest::keyClick(menu, Qt::Key_Escape);
        return true;
    });
    EXPECT_EQ(prompts, (std::vector<std::string>{Text(CString(LoadResString(18342))), Text(CString(LoadResString(18314))),
                                                 Text(CString(LoadResString(18344)))}));
}

// The volume and pan commands on an audio track show its volume or pan envelope, and make none.
TEST_F(ClipsEnvelopeMenuTest, TheVolumeAndPanCommandsOnAnAudioTrackShowItsVolumeOrPanEnvelope) {
    CTrack* track = Track(102);
    // Port -1 makes IsAudioTrack true. That changes which envelopes the commands look for: the
    // track's volume and pan parameters and not controllers 7 and 10.
    track->GetStrip().port = -1;  // an audio track
    ASSERT_TRUE(track->IsAudioTrack());
    ConnectionAttributesEx gain = Entry(kTrackContainer, kVolume, 0xFFFFFFFFu, 102);
    ConnectionAttributesEx pan = Entry(kTrackContainer, kPan, 0xFFFFFFFFu, 102);
    CUndoComposite composite(CEnvelopeManager::kStrCreateStep);
    CStream* volume = Manager()->CreateEnvelope(track, &composite, &gain);
    CStream* balance = Manager()->CreateEnvelope(track, &composite, &pan);
    ASSERT_TRUE(volume && balance);
    for (CStream* s : {volume, balance})
        Manager()->SetStreamShown(s, FALSE);
    const std::int32_t streams = track->GetStreamCount();
    doc_->SetCurrentTrack(102, FALSE);
    ::SendMessageW(pane_->m_hWnd, WM_COMMAND, MAKEWPARAM(33454, 0), 0);
    Pump();
    EXPECT_EQ(volume->GetEnvelopeShown(), 1);
    EXPECT_EQ(balance->GetEnvelopeShown(), 0);
    ::SendMessageW(pane_->m_hWnd, WM_COMMAND, MAKEWPARAM(33455, 0), 0);
    Pump();
    EXPECT_EQ(balance->GetEnvelopeShown(), 1);
    EXPECT_EQ(track->GetStreamCount(), streams) << "no envelope is made";
}

// The pane does not print: its print and print-preview commands are disabled.
TEST_F(ClipsEnvelopeMenuTest, ThePaneDisablesPrintAndPrintPreview) {
    // These are the standard MFC ids ID_FILE_PRINT and ID_FILE_PRINT_PREVIEW.
    for (UINT id : {57607u, 57609u}) {
        vexil_test::CmdUIProbe probe;
        probe.m_nID = id;
        // Starts as enabled, so a FALSE afterwards must have been set by the pane. The answered
        // flag separates a command that was disabled from one that nobody handled.
        probe.enabled = TRUE;
        EXPECT_TRUE(pane_->OnCmdMsg(id, CN_UPDATE_COMMAND_UI, &probe, nullptr)) << id;
        EXPECT_TRUE(probe.answered) << id;
        EXPECT_FALSE(probe.enabled) << id;
    }
}

// An audio track without parameters still gets the two submenus, empty, and no MIDI item.
TEST_F(ClipsEnvelopeMenuTest, AnAudioTrackWithoutParametersGetsTheTwoEmptySubmenus) {
    Track(102)->GetStrip().port = -1;
    ASSERT_TRUE(Track(102)->IsAudioTrack());
    std::vector<std::string> top, existing, created;
    // Row 1 is track 102, which was turned into an audio track above; quarter 30 lies beyond any
    // clip, so only the track's items are read.
    RightClick(QPoint(X(30), Y(1)), [&](QMenu* menu) {
        QMenu* envelopes = Submenu(menu, 0);
        top = Texts(envelopes);
        existing = Texts(Submenu(envelopes, 0));
        created = Texts(Submenu(envelopes, 1));
        QTest::keyClick(menu, Qt::Key_Escape);
        return true;
    });
    EXPECT_EQ(top, (std::vector<std::string>{"&Envelopes", "&Create Track Envelope"}));
    EXPECT_TRUE(existing.empty());
    EXPECT_TRUE(created.empty()) << "no MIDI envelope item on an audio track";
}

// A new track volume envelope chosen from the menu starts flat at the level the fader is at.
TEST_F(ClipsMidiEnvelopeTest, ANewVolumeEnvelopeStartsAtTheFadersLevel) {
    ASSERT_NE(Connections(), nullptr);
    Clip(102, 0, 40);  // the project ends at quarter 40
    ITrackMidiConnection* fader = nullptr;
    ASSERT_EQ(Connections()->FindTrackMidiConnection(kController, 7, &fader, nullptr), S_OK);
    IParamConnectionGroup* group = GroupOf(fader->GetParamConnection());
    ASSERT_NE(group, nullptr);
    // Sends 0.3 into the group as coming from the fader's own connection, which is the way a moved
    // fader would report its value.
    ASSERT_TRUE(SUCCEEDED(group->Notify(fader->GetParamConnection(), 0.3, TRUE)));
    double level = 0.0;
    // The level is read back from the group and not assumed to be exactly 0.3, so the comparison
    // further down is with the value the group really holds.
    ASSERT_EQ(group->GetValue(&level), S_OK);
    ASSERT_NE(level, 0.5) << "a level other than the default";
    const std::vector<CStream*> streams = Streams();
    const std::int32_t steps = History()->GetCount();
    RightClick(QPoint(X(30), Y(0)), [&](QMenu* menu) {
        QMenu* created = Submenu(Submenu(menu, 0), 1);
        QAction* item = nullptr;
        for (QAction* a : created ? created->actions() : QList<QAction*>{}) {
            ConnectionAttributesEx e;
            if (Manager()->FindEntryById(a->data().toUInt(), &e) && Text(e.Name) == "Volume (CC 7)")
                item = a;
        }
        if (!item)
            return QTest::keyClick(menu, Qt::Key_Escape), true;
        Choose(created, item);
        return true;
    });
    EXPECT_EQ(History()->GetCount(), steps + 1);
    CStream* envelope = NewStream(streams);
    ASSERT_NE(envelope, nullptr);
    ASSERT_EQ(envelope->GetEventCount(), 1);
    const CShapeEvent* shape = Shape(envelope, 0);
    ASSERT_NE(shape, nullptr);
    // Equal values at both ends make the segment flat, so playback keeps the fader's level until
    // the envelope is edited.
    EXPECT_DOUBLE_EQ(shape->GetStartValue(), level);
    EXPECT_DOUBLE_EQ(shape->GetEndValue(), level);
    EXPECT_EQ(shape->GetStoredDuration().GetTicks64(), 40 * kQuarter) << "across the project";
}

// The MIDI envelope command is enabled only while the track under the last right click is a
// MIDI track that still exists: the track is looked up each time, never kept.
TEST_F(ClipsEnvelopeMenuTest, TheMidiEnvelopeCommandFollowsTheContextTrackAndItsDeletion) {
    // Asks the pane for the command's state as a menu or toolbar would. A command that nobody
    // answers counts as disabled.
    const auto enabled = [this] {
        vexil_test::CmdUIProbe probe;
        probe.m_nID = CEnvelopeManager::kCmdMidiEnvelope;
        pane_->OnCmdMsg(CEnvelopeManager::kCmdMidiEnvelope, CN_UPDATE_COMMAND_UI, &probe, nullptr);
        return probe.answered && probe.enabled;
    };
    EXPECT_FALSE(enabled()) << "no context track before any right click";
    RightClick(QPoint(X(30), Y(0)));
    EXPECT_TRUE(enabled()) << "a MIDI track";
    Track(102)->GetStrip().port = -1;
    RightClick(QPoint(X(30), Y(1)));
    EXPECT_FALSE(enabled()) << "an audio track";
    // Goes back to the MIDI track so that the command is enabled before the deletion. Without
    // this, the disabled state below could be left over from the audio track.
    RightClick(QPoint(X(30), Y(0)));
    ASSERT_TRUE(enabled());
    CTrack* track = Track(101);
    ASSERT_EQ(Seq()->RemoveTrack(track), S_OK);
    EXPECT_FALSE(enabled()) << "the track is gone";
    // The test still holds the track it removed and adds the same object again. No right click
    // happens in between, so the remembered context has to find the track again by itself.
    ASSERT_EQ(Seq()->AddTrack(track), S_OK);
    EXPECT_TRUE(enabled()) << "and back";
}

}  // namespace
}  // namespace clips_input_test
