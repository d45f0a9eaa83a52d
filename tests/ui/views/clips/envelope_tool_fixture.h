// The envelope tool on the clips pane of a real track view over the real automation document:
// envelopes of track 102 (row 1, y 40 to 80) made of jumps and shapes, the tool chosen alone from
// its toolbar command, and readers of the stream's events, the nodes' selection and the undo
// history. Test thread only.
#pragma once

#include "tests/ui/views/clips/clips_envelope_fixture.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/settings/reg_key.h"
#include "interfaces/mp_curve_type.h"
#include "model/undo/undo_history.h"
#include "ui/commands/doc_commands.h"
#include "ui/commands/shape_cache.h"
#include "ui/dialogs/base/screen_colors.h"
#include "ui/views/clips/envelope_tool.h"

namespace clips_input_test {

using namespace envelope_ids;

// Row 1 (track 102) spans y 40 to 80; values lie from 76 (0.0) to 44 (1.0), 32 pixels for 1.0;
// x is 10 pixels a quarter note.
constexpr int ValueY(double v) { return 76 - static_cast<int>(v * 32 + 0.5); }

struct Node {
    double quarter;
    double value;
};

class EnvelopeToolTest : public ClipsEnvelopeMenuTest {
protected:
    // The document's undo and redo commands answer Ctrl+Z and Ctrl+Y; every screen colour is
    // its own, so that an envelope's line tells from the row behind it.
    void SetUp() override {
        SetDocCommandRowsInstaller(&commands::InstallDocCommandRows);
        for (int i = 0; i < kScreenColorCount; ++i) {
            savedColours_.push_back(GetScreenColorValue(i));
            SetScreenColorValue(i, RGB(i, 255 - i, (i * 37) % 256));
        }
        SetScreenColorTable(GetScreenColorTable());
        ClipsEnvelopeMenuTest::SetUp();
    }
    void BeforeProjectOpens() override {
        ClearToolViewKey();
        ClipsEnvelopeMenuTest::BeforeProjectOpens();
    }
    void TearDown() override {
        ClipsEnvelopeMenuTest::TearDown();
        ClearToolViewKey();
        SetDocCommandRowsInstaller(nullptr);
        SetScreenColorTable(nullptr);
        for (std::size_t i = 0; i < savedColours_.size(); ++i)
            SetScreenColorValue(static_cast<int>(i), savedColours_[i]);
    }
    std::vector<std::uint32_t> savedColours_;
    static void ClearToolViewKey() { CAppRegKey(nullptr, 0, kRegRootCurrentUser, FALSE).DeleteSubKeyTree(u"ToolView"); }
    static void SetToolViewValue(const char16_t* name, std::uint32_t value) {
        CAppRegKey key(u"ToolView", 1, kRegRootCurrentUser, FALSE);
        key.SetDWord(name, value);
    }
    CEnvelopeTool* Tool() { return dynamic_cast<CEnvelopeTool*>(pane_->GetTool(CMouseTool::kEnvelopeTool)); }
    // The envelope tool chosen alone, as its toolbar command chooses it.
    void ChooseEnvelopeTool() {
        ::SendMessageW(main_->m_hWnd, WM_COMMAND, MAKEWPARAM(CClipsView::kCmdEnvelopeTool, 0), 0);
        Pump();
        ASSERT_TRUE(Tool()->IsExclusive());
    }
    CStream* Envelope(std::int32_t trackId, const GUID& type, std::uint32_t number) {
        ConnectionAttributesEx e = Entry(kTrackContainer, type, number, trackId);
        CStream* s = Manager()->CreateEnvelope(Track(trackId), nullptr, &e);
        EXPECT_NE(s, nullptr);
        return s;
    }
    static CEvent MakeShape(CStream* s, double start, double length, double from, double to, std::uint32_t curve) {
        ITimeConvert* converter = s->GetConverter();
        CShapeEvent shape(converter);
        shape.SetCurveKind(curve);
        shape.SetStart(CXTime(converter, static_cast<std::int64_t>(start * kQuarter)));
        shape.SetDuration(CXTime(converter, static_cast<std::int64_t>(length * kQuarter)));
        shape.SetStartValue(from);
        shape.SetEndValue(to);
        return CEvent(shape);
    }
    // The stream's events replaced by jumps.
    static void SetJumps(CStream* s, const std::vector<Node>& nodes) {
        s->DeleteAllEvents();
        CContainerPin pin(s);
        for (const Node& n : nodes)
            ASSERT_EQ(s->InsertEvent(s->GetEventCount(), MakeShape(s, n.quarter, 0, n.value, n.value, MP_CURVE_JUMP)), 1);
    }
    static void AddShape(CStream* s, double start, double length, double from, double to,
                         std::uint32_t curve = MP_CURVE_LINEAR) {
        CContainerPin pin(s);
        ASSERT_EQ(s->InsertEvent(s->GetEventCount(), MakeShape(s, start, length, from, to, curve)), 1);
    }
    // A controller envelope of track 102 with jumps, shown and drawn.
    CStream* JumpEnvelope(std::uint32_t controller, const std::vector<Node>& nodes) {
        CStream* s = Envelope(102, kController, controller);
        if (s)
            SetJumps(s, nodes);
        return s;
    }
    void Touched(std::int32_t trackId = 102) {
        doc_->UpdateAllViews(nullptr, IProjectDocument::kHintTrackTouched,
                             reinterpret_cast<CObject*>(static_cast<std::intptr_t>(trackId)));
        Pump();
        Paint();
    }
    int Hit(int x, int y, CShapeCacheItem** left = nullptr, CStream** stream = nullptr) {
        return Tool()->HitTest(x, y, nullptr, stream, nullptr, left, nullptr);
    }
    // Each event as (start in quarters, start value, end value, curve).
    struct Ev {
        double start;
        double length;
        double from;
        double to;
        std::uint32_t curve;
        bool operator==(const Ev&) const = default;
    };
    static std::vector<Ev> Events(CStream* s) {
        std::vector<Ev> out;
        for (std::int32_t i = 0; i < s->GetEventCount(); ++i) {
            CEvent e;
            s->GetEventAbs(&e, i);
            const CShapeEvent* shape = e.GetShape();
            if (!shape)
                continue;
            CXTime start = shape->GetStart();
            CXTime end = shape->GetEndTime();
            start.MakeTicks();
            end.MakeTicks();
            const double q = static_cast<double>(start.GetTicks64()) / kQuarter;
            const double l = static_cast<double>(end.GetTicks64() - start.GetTicks64()) / kQuarter;
            out.push_back({std::round(q * 1000) / 1000, std::round(l * 1000) / 1000, shape->GetStartValue(),
                           shape->GetEndValue(), shape->GetCurveKind()});
        }
        return out;
    }
    static std::int64_t StartSamples(CStream* s, std::int32_t i) {
        CEvent e;
        s->GetEventAbs(&e, i);
        return e.GetShape()->GetStart().GetSamples(nullptr, 0);
    }
    std::vector<std::int32_t> SelectedNodes(CStream* s) {
        std::vector<std::int32_t> out;
        for (const CShapeCacheItem& n : pane_->GetShapeCache(1, s)->Nodes())
            if (n.selected)
                out.push_back(n.subId);
        return out;
    }
    std::vector<std::int32_t> SelectedEvents(CStream* s) {
        std::vector<std::int32_t> out;
        for (std::int32_t i = 0; i < s->GetEventCount(); ++i)
            if (Sel()->IsEventSelectedIgnoringRange(s, i))
                out.push_back(i);
        return out;
    }
    std::string UndoName() {
        CString name;
        History()->GetUndoText(&name);
        const std::u16string text(name.GetString());
        return std::string(text.begin(), text.end());
    }
    std::int32_t Entries() { return History()->GetCount(); }
    // Ctrl+Z and Ctrl+Y typed as the user types them, each moving the history by one step.
    void Undo() {
        ASSERT_TRUE(History()->CanUndo());
        const std::int32_t at = History()->GetPosition();
        Key(Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(History()->GetPosition(), at - 1);
        Paint();
    }
    void Redo() {
        ASSERT_TRUE(History()->CanRedo());
        const std::int32_t at = History()->GetPosition();
        Key(Qt::Key_Y, Qt::ControlModifier);
        EXPECT_EQ(History()->GetPosition(), at + 1);
        Paint();
    }
    // A press, moves in steps to the end, and the release there, as Drag; Escape before the
    // release when told.
    void DragTo(QPoint from, QPoint to, Qt::KeyboardModifiers mods = {}, bool escape = false) {
        Press(from, mods);
        pressed_ = true;
        for (int step = 1; step <= 4; ++step)
            Move(from + (to - from) * step / 4, mods);
        if (escape) {
            QTest::keyClick(W(), Qt::Key_Escape, mods);
            Pump();
        }
        pressed_ = false;
        Release(to, mods);
    }
};

}  // namespace clips_input_test
