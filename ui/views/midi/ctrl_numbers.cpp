/*
 * Converts controller and parameter numbers to text and back, and finds the instrument name list
 * that goes with them. Parsing tries the given name list first and then reads the text as a
 * number; callers usually get that list from ControllerNameListFor, where an empty result simply
 * means that there are no names.
 */
#include "ui/views/midi/ctrl_numbers.h"

#include <string_view>

#include "interfaces/instrument_assignments.h"
#include "midi/instruments/instrument.h"
#include "midi/instruments/name_list.h"
#include "model/seq/seq_services.h"
#include "ui/framework/props/prop_numeric.h"
#include "ui/views/midi/ctrl_kinds.h"

// Every kind other than a controller is formatted as a parameter number.
CString FormatControllerNumber(int kind, std::int32_t number) {
    CString text;
    if (kind == ctrl_kinds::kController)
        CPropInt(number, 0, 127).Format(text);
    else
        CPropRPN(number, 0).Format(text);
    return text;
}

std::int32_t ParseControllerNumber(int kind, const CString& text, const CNameList* names) {
    std::int32_t number = 0;
    // Names come first, so a name that consists of digits stands for its list number. That number
    // is returned without the range check below.
    if (names && names->FindNumber(std::u16string_view(text.GetString(),
                                                       static_cast<std::size_t>(text.GetLength())),
                                   &number))
        return number;
    // Any other text is read as the number properties read it: by its leading integer, so that
    // a word without digits stands for 0; only the range is checked.
    if (kind == ctrl_kinds::kController) {
        CPropInt parsed(0, 0, 127);
        if (parsed.Parse(text.GetString()))
            return parsed.Get();
    } else if (kind == ctrl_kinds::kRpn || kind == ctrl_kinds::kNrpn) {
        CPropRPN parsed(0, 0);
        // The limit is the 14-bit maximum, 127 * 128 + 127 = 16383.
        if (parsed.Parse(text.GetString()) && parsed.Get() >= 0 && parsed.Get() <= 16383)
            return parsed.Get();
    }
    return -1;
}

CWComPtr<CNameList> ControllerNameListFor(int kind, std::int32_t port, std::int32_t channel) {
    // Relies on controller, RPN and NRPN being consecutive kinds.
    if (kind < ctrl_kinds::kController || kind > ctrl_kinds::kNrpn)
        return CWComPtr<CNameList>();
    IInstrumentAssignments* assignments = GetInstrumentAssignments();
    CInstrumentArray* all = GetInstruments();
    if (!assignments || !all)
        return CWComPtr<CNameList>();
    const std::int32_t index = assignments->GetPortInstrumentIndex(port, channel);
    // A negative index, or one past the end of the array, is treated as no instrument.
    IInstrument* instrument = index >= 0 && index < all->GetCount() ? all->GetAt(index) : nullptr;
    if (!instrument)
        return CWComPtr<CNameList>();
    if (kind == ctrl_kinds::kController)
        return instrument->GetControllerNames();
    return kind == ctrl_kinds::kRpn ? instrument->GetRpnNames() : instrument->GetNrpnNames();
}
