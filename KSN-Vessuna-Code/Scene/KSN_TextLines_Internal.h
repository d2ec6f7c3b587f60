// Body lines of the Scene text blocks ("morph", "selection", the unions,
// "object", "camera"): a key, a tab and the value, indented by the reader's
// nesting depth (TextFileIndent). Every writer here spells its values alike,
// so the files stay readable by one reader.
#pragma once

#include "QORTextBlock.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace KSN_TextLines {

inline void WriteIndent(FILE* file)
{
    for (int i = 0; i < TextFileIndent; ++i)
        std::fputc('\t', file);
}

inline void WriteIntLine(FILE* file, const char* key, int value)
{
    WriteIndent(file);
    std::fprintf(file, "%s\t%d\n", key, value);
}

// The program keeps LC_NUMERIC at "C", so "%.8f" always writes a point.
inline void WriteFloatLine(FILE* file, const char* key, float value)
{
    WriteIndent(file);
    std::fprintf(file, "%s\t%.8f\n", key, double(value));
}

inline void WriteStringLine(FILE* file, const char* key, const std::string& value)
{
    WriteIndent(file);
    std::fprintf(file, "%s\t%s\n", key, value.c_str());
}

// A count or flag from the file; values past int's range are held at its ends.
inline int ParseInt(const char* value)
{
    const long long parsed = std::strtoll(value, nullptr, 10);
    return int(std::clamp<long long>(parsed, INT_MIN, INT_MAX));
}

} // namespace KSN_TextLines
