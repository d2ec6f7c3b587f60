// Small helpers shared by the readers of the text formats (OBJ, MTL, CR2 and
// its kin).
#pragma once

#include <cstdio>

// A UTF-8 byte-order mark, as some editors write, would become part of the
// first line's keyword. The text after the mark at begin, or begin itself.
const char* KSN_SkipByteOrderMark(const char* begin, const char* end);
// The same at a stream's present position: past the mark when there is one,
// where it was otherwise.
void KSN_SkipByteOrderMark(FILE* file);
