/*
 * Event values are remapped in two phases that meet in the program's shared event filters.
 * RunInteractive has the user fill filter 1 and then filter 2 through one sheet, recording each
 * accepted page as script text, and calls Do. DoIt then walks the selected events, and Visit tests
 * each against filter 1 and writes the remapped copy back.
 */
#include "ui/commands/cmd_interpolate.h"

#include "interfaces/event_filters.h"
#include "interfaces/project_document.h"
#include "interfaces/time_property_host_provider.h"
#include "model/events/event.h"
#include "model/streams/stream.h"
#include "resources/string_table.h"
#include "ui/commands/event_filter_props.h"
#include "ui/commands/event_filters.h"
#include "ui/commands/script_args.h"

namespace {

constexpr int kOk = 1;

}  // namespace

CString EventFilterSheetTitle(unsigned pageName) {
    CString title;
    const std::u16string format = resources::loadString(CCmdInterpolate::kTitleFormat);
    const std::u16string name = resources::loadString(pageName);
    title.Format(format.c_str(), name.c_str());
    return title;
}

GUID CCmdInterpolate::GetPresetClassId() {
    return GUID{0xFDEA90C0, 0xFCFC, 0x11CF, {0x95, 0x3F, 0x00, 0xAA, 0x00, 0xA7, 0x64, 0x49}};
}

BOOL CCmdInterpolate::RunInteractive(CSelection* selection) {
    IEventFilters* filters = GetEventFilters();
    IEventInterpolation* interpolation = GetEventInterpolation();
    if (!selection || !filters || !interpolation)
        return FALSE;
    IProjectDocument* document = selection->GetDocument();
    // A document that is not a time property host passes null here.
    GetEventFilterProps().SetDurationTimeHost(dynamic_cast<ITimePropertyHostProvider*>(document));
    std::unique_ptr<IEventFilterSheet> sheet = filters->CreateFilterSheet(document, 1);
    if (!sheet)
        return FALSE;
    // Lines are only appended, so a search page accepted again after going back is recorded again,
    // in the order of acceptance.
    const auto keep = [this](std::vector<std::u16string> lines) {
        m_recorded.insert(m_recorded.end(), lines.begin(), lines.end());
    };
    sheet->SetTitle(EventFilterSheetTitle(kSearchTitle));
    for (;;) {
        // Leaving the search page without OK is the one way out of the loop that does not run the
        // command.
        if (sheet->DoModal() != kOk)
            return FALSE;
        keep(sheet->WriteFilterScript());
        // The replacement changes the kinds the search picked.
        interpolation->CopySourceSwitchesToTarget();
        sheet->SetTitle(EventFilterSheetTitle(kReplaceTitle));
        // The same sheet serves both pages, so title and filter index are switched together: 1 is
        // the search, 2 the replacement.
        sheet->SetFilterIndex(2);
        if (sheet->DoModal() == kOk) {
            keep(sheet->WriteFilterScript());
            RecordScriptText(u"(EditInterpolate 1)");
            m_recorded.emplace_back(u"(EditInterpolate 1)");
            return Do(selection);
        }
        // Back on the search page.
        sheet->SetTitle(CString(resources::loadString(kSearchTitle).c_str()));
        sheet->SetFilterIndex(1);
    }
}

BOOL CCmdInterpolate::DoIt(CSelection* working) {
    if (!working || !working->IsTrackEventSelection() || !GetEventInterpolation())
        return FALSE;
    // The cast relies on the IsTrackEventSelection test above.
    return static_cast<CTrkEvtSelection*>(working)->ForEachSelectedEventReverse(this, FALSE, FALSE, 0);
}

int CCmdInterpolate::Visit(CSelection*, CStream* stream, std::int32_t index) {
    CEvent event;
    stream->GetEventAbs(&event, index);
    if (!EventPassesFilter(1, &event))
        return IForEachEvent::kNext;
    // Only the local copy is changed here; the stream sees the new values through ReplaceEventEx,
    // and a failure there stops the walk.
    GetEventInterpolation()->InterpolateEvent(&event);
    const std::int32_t mode = stream->GetStreamClass() == CStream::kClassMidi ? 1 : 0;
    if (FAILED(stream->ReplaceEventEx(index, event, mode)))
        return IForEachEvent::kStop;
    return IForEachEvent::kNext;
}
