// Hands one of the selection's walks over tempo, meter/key or marker entries
// to a member function of a command, so that one command can serve several
// such walks.
#pragma once

#include "ui/commands/selection.h"

template <class Command>
class CMapVisitorSlot final : public ISelectionMapVisitor {
public:
    using Slot = int (Command::*)(CSelection*, int);
    CMapVisitorSlot(Command* command, Slot slot) : m_command(command), m_slot(slot) {}
    int Visit(CSelection* selection, int index) override {
        return (m_command->*m_slot)(selection, index);
    }

private:
    Command* m_command;
    Slot m_slot;
};
