/*
 * Passes each call on to the document; without a sequence there are no banks, so callers of
 * GetSoundFontBanks must expect null.
 */
#include "ui/shell/doc_soundfonts.h"

#include "model/seq/seq.h"
#include "ui/shell/quorvane_doc.h"

namespace shell {

CSoundFontBanks* CDocSoundFontProject::GetSoundFontBanks() {
    CSeq* seq = m_doc.GetSeq();
    return seq ? seq->GetSoundFontBanks() : nullptr;
}

std::u16string CDocSoundFontProject::GetDocumentPath() { return m_doc.GetPathName().GetString(); }

void CDocSoundFontProject::SetModified() { m_doc.SetModifiedFlag(TRUE); }

}  // namespace shell
