// A project's safe mode while it is opened: the load question for each
// plug-in and the report of what could not be loaded.
#include <new>

#include "model/seq/active_seq.h"
#include "model/seq/seq.h"
#include "model/seq/seq_load_state.h"
#include "model/seq/seq_services.h"
#include "resources/string_table.h"

namespace {

// File result of a load that left a plug-in out.
constexpr CSeq::FileResult kFileResultMissingPlugIn = 11;
constexpr CSeq::FileResult kFileResultOtherProblem = 12;
// The report strings whose lines name a place by number, by letter, or by
// the string alone.
constexpr std::uint32_t kProblemAtNumberA = 26820;
constexpr std::uint32_t kProblemAtNumberB = 26821;
constexpr std::uint32_t kProblemAtLetter = 26822;
constexpr std::uint32_t kProblemPlain = 26823;

}  // namespace

BOOL CSeq::AskLoadPlugIn(const WCHAR* name) {
    CSeq* loading = GetSeqBeingLoaded();
    CSeq* seq = loading ? loading : this;
    if (!seq->m_safeMode[0] || seq->m_safeMode[2])
        return 1;
    if (seq->m_safeMode[1])
        return 0;
    const AskLoadPlugInPrompt prompt = GetAskLoadPlugInPrompt();
    switch (prompt ? prompt(name ? name : u"") : kAskLoadPlugInSkip) {
        case kAskLoadPlugInLoad:
            return 1;
        case kAskLoadPlugInLoadAll:
            seq->m_safeMode[2] = 1;
            return 1;
        case kAskLoadPlugInSkipAll:
            seq->m_safeMode[1] = 1;
            return 0;
        default:
            return 0;
    }
}

void CSeq::AddMissingItem(std::uint32_t placeStringId, std::int32_t number, const char* name,
                          const GUID& clsid) {
    try {
        m_missingItems.push_back({placeStringId, number, name ? name : "", clsid});
    } catch (const std::bad_alloc&) {
        // The report loses the entry; the file result below still tells.
    }
    CSeq* loading = GetSeqBeingLoaded();
    (loading ? loading : this)->AddFileResult(kFileResultMissingPlugIn);
}

void CSeq::NotifyEqNotRestored() {
    if (GetActiveSeq() == this)
        NotifyDocument(kNotifyEqNotRestored);
}

void CSeq::ReportLoadProblem(std::uint32_t stringId, std::int32_t number, const CString& text,
                             const GUID& key) {
    if (GetSeqBeingLoaded() != this)
        return;
    AddFileResult(kFileResultMissingPlugIn);
    const std::u16string place = resources::loadString(stringId);
    CString line;
    switch (stringId) {
        case kProblemAtNumberA:
        case kProblemAtNumberB:
            line.Format(u"%s (%s %d)\r\n", text.GetString(), place.c_str(), number);
            break;
        case kProblemAtLetter:
            line.Format(u"%s (%s %c)\r\n", text.GetString(), place.c_str(), int(u'A' + number));
            break;
        case kProblemPlain:
            line.Format(u"%s (%s)\r\n", text.GetString(), place.c_str());
            break;
        default:
            line.Format(u"%s\r\n", text.GetString());
            break;
    }
    try {
        m_loadProblemText += line;
        m_loadProblems[key] = text;
    } catch (const std::bad_alloc&) {
        // The line is lost; the file result above still tells.
    }
}

void CSeq::ReportOtherLoadProblem() {
    if (GetSeqBeingLoaded() == this)
        AddFileResult(kFileResultOtherProblem);
}

const CString* CSeq::FindLoadProblem(const GUID& key) const {
    const auto it = m_loadProblems.find(key);
    return it == m_loadProblems.end() ? nullptr : &it->second;
}

void CSeq::ClearLoadProblems() {
    m_loadProblemText = CString();
    m_loadProblems.clear();
}
