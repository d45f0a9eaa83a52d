// The run of a registered external audio encoder over a rendered WAVE file.
// The encoder's "CommandLine" is split into words before anything is put in
// (a word is a run of non-blanks; double quotes group blanks into a word and
// are dropped), then each placeholder is replaced inside its own word: %I the
// WAVE file, %O the final file, %T, %A, %C and %D the project's title,
// author, rights notice and description (an empty text leaves its
// placeholder). A project's texts can thus never add or split arguments. The
// first word, joined to "Path", is the program, started directly (no shell);
// the user-interface thread keeps dispatching its messages until it ends,
// with the main window held in its modal state. User-interface thread only.
#pragma once

#include <string>
#include <vector>

#include "platform/com/guid.h"
#include "platform/system/win_scalars.h"

class CSeq;

struct EncoderTexts {
    std::u16string input, output, title, author, rights, description;
};

inline constexpr UINT kEncoderNotStartedText = 17916;

// The words of a command line.
std::vector<std::u16string> SplitEncoderCommandLine(const std::u16string& commandLine);
// The word with its placeholders replaced, in one pass: text put in is never
// read again for placeholders.
std::u16string FillEncoderWord(const std::u16string& word, const EncoderTexts& texts);
// The program's path and its arguments for the entry's "Path" and "CommandLine".
std::vector<std::u16string> BuildEncoderArguments(const std::u16string& folder, const std::u16string& commandLine,
                                                  const EncoderTexts& texts);

// Encodes `input` into `output` with the encoder registered under `encoder`.
// FALSE (no message) when the entry cannot be read, is an in-process one or
// has no program; FALSE with message 17916 (the encoder's name) when the
// program cannot be started; otherwise TRUE exactly when it exits with 0.
BOOL RunExternalEncoder(const WCHAR* input, const WCHAR* output, REFCLSID encoder, CSeq* project);
