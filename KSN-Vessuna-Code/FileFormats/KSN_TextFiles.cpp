/*
 * Steps over a leading UTF-8 mark, in a memory range or at a stream's read position.
 */
#include "KSN_TextFiles.h"

#include <cstring>

namespace {

constexpr char kMark[3] = {'\xEF', '\xBB', '\xBF'};

} // namespace

const char* KSN_SkipByteOrderMark(const char* begin, const char* end)
{
    if (begin && end - begin >= 3 && std::memcmp(begin, kMark, 3) == 0) return begin + 3;
    return begin;
}

void KSN_SkipByteOrderMark(FILE* file)
{
    const long at = std::ftell(file);
    char mark[3];
    if (std::fread(mark, 1, 3, file) != 3 || std::memcmp(mark, kMark, 3) != 0) {
        // A short or different read is undone; without a known position the stream goes back to
        // its start.
        if (at >= 0)
            std::fseek(file, at, SEEK_SET);
        else
            std::rewind(file);
    }
}
