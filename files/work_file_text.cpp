/*
 * Converts the 8-bit texts picked up by the chunk readers and hands them to the object that keeps
 * them. Each setter goes through FromAnsi and does nothing for a null target.
 */
#include "files/work_file_text.h"

#include <cstring>
#include <string>
#include <string_view>

#include "midi/sysx/sysx_bank.h"
#include "model/project/seq_bag.h"
#include "model/seq/base_seq_cont.h"
#include "platform/system/text.h"

namespace {

std::u16string FromAnsi(const char* text) {
    if (!text)
        return {};
    // Stops at the terminating zero or at the limit, whichever comes first, so no more than 32767
    // bytes are looked at.
    std::string_view view(text, ::strnlen(text, kMaxWorkFileText));
    return platform::text::fromAnsi(view);
}

}  // namespace

void SetNameFromAnsi(CBaseSeqCont* container, const char* text) {
    if (container)
        container->SetName(CString(FromAnsi(text).c_str()));
}

void SetNameFromAnsiB(CBaseSeqCont* container, const char* text) {
    SetNameFromAnsi(container, text);
}

void SetTextFromAnsi(CString* holder, const char* text) {
    if (holder)
        *holder = CString(FromAnsi(text).c_str());
}

void SetSysxBankNameFromAnsi(CSysxBank* bank, const char* text) {
    if (bank)
        bank->SetName(FromAnsi(text));
}

void SetSeqBagNameFromAnsi(CSeqBag* bag, const char* text) {
    if (bag)
        bag->SetName(FromAnsi(text).c_str());
}
