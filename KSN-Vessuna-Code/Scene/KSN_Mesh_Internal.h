// Helpers shared by the KSN_Mesh_*.cpp sources only.
#pragma once

#include "QORMemory.h"

namespace KSN_MeshInternal {

// Loops over the system's lists raise instead of running forever when an
// index repeats.
class TListGuard {
public:
    TListGuard(const char* type, const char* variable, const char* list) : Type(type), Variable(variable), List(list) {}
    void Visit(int index)
    {
        if (index <= Last)
            QORThrowException("Infinite list traversal detected %s,%s,%s", Type, Variable, List);
        Last = index;
    }

private:
    const char* Type;
    const char* Variable;
    const char* List;
    int Last = -1;
};

} // namespace KSN_MeshInternal
