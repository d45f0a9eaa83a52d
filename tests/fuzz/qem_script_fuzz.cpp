// Script text of the program's script language, as a DDE client or a script file hands it in:
// read into forms and evaluated with the language's own built-ins. The host answers every prompt
// at once, runs no menu command and reads Escape as pressed after a bounded number of
// evaluations, so that every run ends. Text that names the DLL built-in is left out: it calls
// whatever a library exports, with whatever arguments the text gives. Each run must end with the interpreter idle, and its
// result text must be a value's text or the error mark.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/system/text.h"
#include "script/qem.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/script/fake_qem_host.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static qem_test::FakeQemHost host;
    static bool ready = false;
    if (!ready) {
        host.commandsEnabled = false;
        qem::InitScriptInterpreter(&host);
        ready = true;
    }
    host.escapeChecks = 0;
    host.escapeAfter = 20000;
    host.messages.clear();
    host.statusTexts.clear();
    host.asked.clear();
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (bytes.find("DLL") != std::string_view::npos) return 0;
    const std::u16string text = platform::text::fromAnsi(bytes);
    char16_t out[64] = {};
    FUZZ_CHECK(qem::RunScriptText(nullptr, text.c_str(), out, 64, nullptr, nullptr) == 1);
    FUZZ_CHECK(!qem::IsScriptRunning());
    std::size_t length = 0;
    while (length < 64 && out[length]) ++length;
    FUZZ_CHECK(length < 64);
    return 0;
}
