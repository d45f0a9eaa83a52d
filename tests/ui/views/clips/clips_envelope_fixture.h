// The clips pane of a real track view whose document has its own envelope manager and the real
// automation document (created by class identifier from the shared library), with helpers that
// read menus and envelope shapes. Test thread only.
#pragma once

#include "tests/ui/views/clips/clips_input_fixture.h"

#include <QAction>
#include <QMenu>

#include <string>
#include <vector>

#include "model/events/event.h"
#include "model/events/shape_event.h"
#include "model/undo/undo_history.h"
#include "tests/support/fake_time_convert.h"
#include "tests/support/pelmoxa_document.h"
#include "ui/shell/attributes/connection_attributes_ex.h"
#include "ui/views/clips/envelopes/envelope_manager.h"
#include "ui/views/clips/envelopes/envelope_names.h"

namespace clips_input_test {

// An envelope menu entry of a parameter on a container.
inline ConnectionAttributesEx Entry(const GUID& container, const GUID& type, std::uint32_t number,
                                    std::int32_t containerNumber = 101) {
    ConnectionAttributesEx e;
    e.attributes.guidContainerID = container;
    e.attributes.nContainerNum = containerNumber;
    e.attributes.guidParameterType = type;
    e.attributes.dwParameterNum = number;
    return e;
}

// The pane of a real track view whose document has its own envelope manager and the real
// automation document.
class ClipsEnvelopeMenuTest : public ClipsInputTest {
protected:
    void BeforeProjectOpens() override {
        ASSERT_TRUE(library_.Registered());
        automation_ = library_.NewDocument(&time_);
        ASSERT_TRUE(automation_);
        audioDocs_.defaultAutomationDoc = automation_.Get();
        SetEnvelopeManagerFactory(&GetClipsEnvelopeManagerFactory());
    }
    void TearDown() override {
        ClipsInputTest::TearDown();
        SetEnvelopeManagerFactory(nullptr);
    }
    CEnvelopeManager* Manager() { return dynamic_cast<CEnvelopeManager*>(doc_->GetEnvelopeManager()); }
    CUndoHistory* History() { return doc_->GetUndoHistory(); }
    // The submenu of an item, filled as it is when it opens.
    static QMenu* Submenu(QMenu* menu, int index) {
        const auto actions = menu ? menu->actions() : QList<QAction*>{};
        QMenu* sub = index < actions.size() ? actions[index]->menu() : nullptr;
        if (sub)
            Q_EMIT sub->aboutToShow();
        return sub;
    }
    // Chooses an item the way a click on it does.
    static void Choose(QMenu* menu, QAction* action) { Q_EMIT menu->triggered(action); }
    // Item texts; a drawn (coloured) item by its command id.
    static std::vector<std::string> Texts(QMenu* menu) {
        std::vector<std::string> out;
        if (menu)
            for (QAction* a : menu->actions())
                out.push_back(a->isSeparator()        ? "-"
                              : !a->text().isEmpty() ? a->text().toStdString()
                                                     : "#" + std::to_string(a->data().toUInt()));
        return out;
    }
    static const CShapeEvent* Shape(CStream* s, std::int32_t i) {
        const CEvent* e = s ? s->ReadEvent(i) : nullptr;
        return e ? e->GetShape() : nullptr;
    }
    // The shape's start in the project's time (ticks).
    static std::int64_t AbsStart(CStream* s, std::int32_t i) {
        std::int64_t at = -1;
        s->ReadEvent(i, &at);
        return at;
    }
    vexil_test::PelmoxaDocuments library_;
    vexil_test::FakeTimeConvert time_;
    platform::com::ComPtr<IAutomationDoc> automation_;
};

}  // namespace clips_input_test
