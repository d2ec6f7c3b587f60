// Loops over the system's own linked lists visit ascending indices; one that
// meets an index again raises instead of running forever.
#pragma once

#include "QORMemory.h"

class TQORListGuard {
public:
    TQORListGuard(const char* type, const char* variable, const char* list)
        : Type(type), Variable(variable), List(list) {}
    void Visit(int index)
    {
        if (index <= Last) QORThrowException("Infinite list traversal detected %s,%s,%s", Type, Variable, List);
        Last = index;
    }

private:
    const char* Type;
    const char* Variable;
    const char* List;
    int Last = -1;
};
