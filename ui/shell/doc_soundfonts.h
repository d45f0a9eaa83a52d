// A project document as the SoundFont support sees it: the project's bank files, the document's
// path and its modified flag. The document makes one on first use and, when it goes, hands the
// SoundFont device back (so that no bank stays loaded for a closed project). UI thread only.
#pragma once

#include "midi/instruments/soundfonts.h"

class CQuorvaneMFCDoc;

namespace shell {

class CDocSoundFontProject final : public ISoundFontProject {
public:
    explicit CDocSoundFontProject(CQuorvaneMFCDoc& doc) : m_doc(doc) {}
    ~CDocSoundFontProject() { ReleaseSoundFontsOfSeq(this); }
    CDocSoundFontProject(const CDocSoundFontProject&) = delete;
    CDocSoundFontProject& operator=(const CDocSoundFontProject&) = delete;

    CSoundFontBanks* GetSoundFontBanks() override;
    std::u16string GetDocumentPath() override;
    void SetModified() override;

private:
    CQuorvaneMFCDoc& m_doc;
};

}  // namespace shell
