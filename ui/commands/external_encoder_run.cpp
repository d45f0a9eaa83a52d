/*
 * Builds an argument vector from an encoder's registered command line, starts the program and
 * waits for its exit status. Splitting yields the words, filling replaces placeholders word by
 * word, and the run converts the result to UTF-8 for posix_spawn. The wait polls the child, so the
 * calling thread can go on dispatching its messages between polls.
 */
#include "ui/commands/external_encoder_run.h"

#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "foundation/text/string_helpers.h"
#include "model/seq/seq.h"
#include "platform/com/task_mem.h"
#include "platform/system/cstring.h"
#include "platform/system/text.h"
#include "platform/ui/doc_view.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/win_app.h"
#include "ui/dialogs/base/external_encoders.h"
#include "ui/shell/quorvane_app.h"

extern char** environ;

// A quote toggles the quoted state and opens a word even when nothing follows, so "" yields an
// empty argument. Quotes may also sit inside a word: a"b c"d becomes the single word ab cd. An
// unclosed quote makes the rest of the line part of the last word.
std::vector<std::u16string> SplitEncoderCommandLine(const std::u16string& commandLine) {
    std::vector<std::u16string> words;
    std::u16string word;
    bool inWord = false;
    bool quoted = false;
    for (const char16_t c : commandLine) {
        if (c == u'"') {
            quoted = !quoted;
            inWord = true;
        } else if (!quoted && (c == u' ' || c == u'\t')) {
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word.push_back(c);
            inWord = true;
        }
    }
    // The last word has no blank after it to push it.
    if (inWord)
        words.push_back(word);
    return words;
}

// A percent sign at the end of the word or before an unknown letter is copied as it stands. With
// the title "A %O", the word -t%T becomes -tA %O, since the scan runs over the source word and not
// over the output.
std::u16string FillEncoderWord(const std::u16string& word, const EncoderTexts& texts) {
    std::u16string out;
    for (std::size_t i = 0; i < word.size(); ++i) {
        const std::u16string* text = nullptr;
        if (word[i] == u'%' && i + 1 < word.size()) {
            switch (word[i + 1]) {
            case u'I': text = &texts.input; break;
            case u'O': text = &texts.output; break;
            case u'T': text = &texts.title; break;
            case u'A': text = &texts.author; break;
            case u'C': text = &texts.rights; break;
            case u'D': text = &texts.description; break;
            default: break;
            }
        }
        // An empty song text leaves its placeholder as it is.
        if (text && !text->empty()) {
            out += *text;
            // Steps over the placeholder's letter; the loop's own increment steps over the percent
            // sign.
            ++i;
        } else {
            out.push_back(word[i]);
        }
    }
    return out;
}

std::vector<std::u16string> BuildEncoderArguments(const std::u16string& folder, const std::u16string& commandLine,
                                                  const EncoderTexts& texts) {
    std::vector<std::u16string> words = SplitEncoderCommandLine(commandLine);
    if (words.empty())
        return words;
    // Folder /opt/enc and first word run give /opt/enc/run. An empty folder adds no slash and
    // leaves the first word alone. Placeholders in the first word are not replaced.
    std::u16string program = folder;
    if (!program.empty() && program.back() != u'/')
        program.push_back(u'/');
    words[0] = program + words[0];
    for (std::size_t i = 1; i < words.size(); ++i)
        words[i] = FillEncoderWord(words[i], texts);
    return words;
}

namespace {

// Owns the strings the registry read hands out, so each early return of the run frees them.
struct EncoderEntry {
    LPWSTR name = nullptr, path = nullptr, commandLine = nullptr;
    DWORD inProcess = 0;
    ~EncoderEntry() {
        CoTaskMemFree(name);
        CoTaskMemFree(path);
        CoTaskMemFree(commandLine);
    }
};

// Every waiting message of the thread taken and dispatched.
void DispatchWaitingMessages() {
    MSG msg{};
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

}  // namespace

BOOL RunExternalEncoder(const WCHAR* input, const WCHAR* output, REFCLSID encoder, CSeq* project) {
    EncoderEntry entry;
    if (ReadExternalEncoderValues(encoder, &entry.name, &entry.path, nullptr, &entry.commandLine, nullptr,
                                  &entry.inProcess) != S_OK)
        return FALSE;
    if (entry.inProcess)
        return FALSE;
    EncoderTexts texts;
    texts.input = input ? input : u"";
    texts.output = output ? output : u"";
    if (project) {
        texts.title = project->GetText(0).str();
        texts.author = project->GetText(3).str();
        texts.rights = project->GetText(4).str();
        texts.description = project->GetText(6).str();
    }
    const std::vector<std::u16string> words =
        BuildEncoderArguments(entry.path ? entry.path : u"", entry.commandLine ? entry.commandLine : u"", texts);
    if (words.empty())
        return FALSE;
    std::vector<std::string> utf8;
    utf8.reserve(words.size());
    for (const std::u16string& word : words)
        utf8.push_back(platform::text::toUtf8(word));
    // The pointers refer to the buffers of the strings in utf8, which must not change or go away
    // before the spawn. The closing null marks the end of the list.
    std::vector<char*> argv;
    for (std::string& word : utf8)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    pid_t child = 0;
    // posix_spawn takes argv[0] as a path, without a PATH search, and returns its error code
    // directly.
    if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        CString text;
        text.Format(LoadResString(kEncoderNotStartedText), entry.name ? entry.name : u"");
        if (CQuorvaneApp* app = GetQuorvaneApp())
            app->ShowMessage(text.GetString(), kEncoderNotStartedText);
        return FALSE;
    }
    auto* frame = dynamic_cast<CFrameWnd*>(AfxGetMainWnd());
    if (frame)
        frame->BeginModalState();
    int status = 0;
    for (;;) {
        // With WNOHANG the result is 0 while the child still runs. An interrupted call is tried
        // again; another error ends the wait.
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child || (done < 0 && errno != EINTR))
            break;
        // The pause keeps the polling from using a whole processor; messages wait about 10 ms at
        // most between rounds.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        DispatchWaitingMessages();
    }
    if (frame)
        frame->EndModalState();
    // A child ended by a signal has no exit code and counts as failed.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? TRUE : FALSE;
}
