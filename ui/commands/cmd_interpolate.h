// CCmdInterpolate: the search-and-replace of event values. Every selected event that passes event
// filter 1 (the search criteria) has the values that filter's ranges select mapped onto the ranges
// of filter 2 (the replacement); events that do not pass are left as they are. Interactively the
// user edits filter 1, then filter 2, in the event-filter sheet; a script runs it with the
// filters as they stand. An ordinary undoable command: it edits the journal's duplicates.
// User-interface thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/commands/command.h"
#include "ui/commands/selection.h"

class CCmdInterpolate : public CCommand, public IForEachEvent {
public:
    static constexpr std::uint32_t kCommandId = 32867;
    // Sheet titles: a format taking the search or the replace page's name.
    static constexpr unsigned kTitleFormat = 16832;
    static constexpr unsigned kSearchTitle = 16830;
    static constexpr unsigned kReplaceTitle = 16831;

    CString GetScriptName() override { return u"EditInterpolate"; }
    std::uint32_t GetCommandId() override { return kCommandId; }
    // The event-filter presets.
    GUID GetPresetClassId() override;
    BOOL IsPresetCapable(void*, void*, void*) override { return TRUE; }
    // The two pages (search, then replacement; Cancel on the second goes back to the first),
    // then Do. FALSE when the user cancelled the search page.
    BOOL RunInteractive(CSelection* selection) override;
    BOOL DoIt(CSelection* working) override;

    int Visit(CSelection* selection, CStream* stream, std::int32_t index) override;

    // The statements the interactive run handed to the macro recorder, in order.
    const std::vector<std::u16string>& GetRecordedScript() const { return m_recorded; }

private:
    std::vector<std::u16string> m_recorded;
};

// The sheet's title for one of its two pages: the format with the page's name put in.
CString EventFilterSheetTitle(unsigned pageName);
