/*
 * Gives the selected clips event data of their own. RunInteractive asks for the method and calls
 * Do, which reaches DoIt with a working selection; DoIt walks its streams through Visit. The group
 * method only gathers streams in Visit and splits them in one call afterwards, while the other
 * detaches each stream as it is visited.
 */
#include "ui/commands/cmd_unlink_clips.h"

#include "foundation/text/string_helpers.h"
#include "interfaces/edit_command_prompts.h"
#include "model/streams/stream.h"
#include "platform/ui/dialog.h"
#include "ui/commands/edit_prompts.h"

CCmdUnlinkClips::CCmdUnlinkClips(std::int32_t method)
    : m_method(static_cast<EUnlinkMethod>(method), EUnlinkMethod::kUnlinkGroup, EUnlinkMethod::kUnlinkEach) {}

CString CCmdUnlinkClips::GetName() {
    return CString(LoadResString(kNameText));
}

BOOL CCmdUnlinkClips::RunInteractive(CSelection* selection) {
    IEditCommandPrompts* prompts = GetEditCommandPrompts();
    std::int32_t method = GetMethod();
    if (!prompts || prompts->RunUnlinkClips(&method) != IDOK)
        return FALSE;
    // A method out of range ends the run before the cast and leaves m_method as it was.
    if (method != 0 && method != 1)
        return FALSE;
    m_method = CPropEnum<EUnlinkMethod>(static_cast<EUnlinkMethod>(method), EUnlinkMethod::kUnlinkGroup,
                                        EUnlinkMethod::kUnlinkEach);
    return Do(selection);
}

BOOL CCmdUnlinkClips::DoIt(CSelection* working) {
    if (!working)
        return FALSE;
    switch (m_method.Get()) {
    case EUnlinkMethod::kUnlinkGroup: {
        m_streams.RemoveAll();
        BOOL result = working->ForEachSelectedStream(this, TRUE, 0);
        // The split waits for the full set, because links between selected clips can be kept only
        // when all of them are known. An empty set counts as success.
        if (result && m_streams.GetCount() > 0)
            result = CStream::SplitSharingForSet(m_streams) ? TRUE : FALSE;
        m_streams.RemoveAll();
        return result;
    }
    case EUnlinkMethod::kUnlinkEach:
        return working->ForEachSelectedStream(this, TRUE, 0);
    }
    return FALSE;
}

int CCmdUnlinkClips::Visit(CSelection*, CStream* stream) {
    if (!stream)
        return 0;
    if (m_method.Get() == EUnlinkMethod::kUnlinkGroup) {
        m_streams.Add(stream);
        return 0;
    }
    return stream->DetachSharedData() ? 0 : IForEachStream::kStop;
}
