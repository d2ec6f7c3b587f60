/*
 * Builds a table of variable-length integer rows packed into one array, each row led by its entry
 * count. In the two-pass path PrepareFirstPass zeroes the per-row counts, PrepareSecondPass turns
 * the finished counts into row offsets, and AddItem fills rows up to the counted capacity.
 * PrepareRows takes known totals instead and skips the counting.
 */
#include "QORLookupTable.h"

#include "QORMemory.h"

#include <algorithm>
#include <cassert>

namespace {

// Resizes only when the length changes, and then to exactly that length, so
// that a table rebuilt at the same size keeps its buffers and one rebuilt at
// another size does not keep a larger block than it needs.
template <class T, class A>
void ResizeExactly(std::vector<T, A>& buffer, size_t length)
{
    if (buffer.size() == length) return;
    std::vector<T, A>(length).swap(buffer);
}

} // namespace

void TQORLookupTable::PrepareFirstPass(int rows)
{
    assert(rows >= 0 && "PrepareFirstPass needs a row count of 0 or more");
    if (rows < 0) rows = 0;
    rowCount = rows;
    finalized = false;
    laidOut = false;
    ResizeExactly(histogram, size_t(rows));
    std::fill(histogram.begin(), histogram.end(), 0);
}

void TQORLookupTable::CountItemOutOfRange()
{
    assert(false && "CountItem row out of range; call PrepareFirstPass first");
}

void TQORLookupTable::PrepareSecondPass()
{
    assert(int(histogram.size()) == rowCount && "PrepareSecondPass needs the counts of PrepareFirstPass");
    if (int(histogram.size()) != rowCount) return;

    size_t length = 0;
    // The extra slot per row holds its count: a histogram of 2, 0, 3 gives length 8 and row starts
    // 0, 3, 4.
    for (int count : histogram) length += size_t(count) + 1;
    storageLength = int(length);

    ResizeExactly(rowStarts, size_t(rowCount));
    ResizeExactly(storage, length);

    int start = 0;
    for (int row = 0; row < rowCount; ++row) {
        rowStarts[size_t(row)] = start;
        storage[size_t(start)] = 0;
        start += histogram[size_t(row)] + 1;
    }
    laidOut = true;
}

void TQORLookupTable::PrepareRows(int rows, int entries)
{
    assert(rows >= 0 && entries >= 0 && "PrepareRows needs counts of 0 or more");
    if (rows < 0) rows = 0;
    if (entries < 0) entries = 0;
    rowCount = rows;
    finalized = false;
    std::vector<int>().swap(histogram);
    storageLength = rows + entries;
    // Neither row starts nor row counts are written here; both must be filled in before AddItem or
    // RowCapacity reads them.
    ResizeExactly(rowStarts, size_t(rows));
    ResizeExactly(storage, size_t(storageLength));
    laidOut = true;
}

int TQORLookupTable::RowCapacity(int row) const
{
    // The last row has no successor, so it ends at storageLength: with starts 0, 3, 4 and length
    // 8, row 2 holds 8 - 4 - 1 = 3.
    const int end = row + 1 < rowCount ? rowStarts[size_t(row) + 1] : storageLength;
    return end - rowStarts[size_t(row)] - 1;
}

void TQORLookupTable::AddItem(int row, int value)
{
    assert(laidOut && row >= 0 && row < rowCount && "AddItem row out of range; call PrepareSecondPass first");
    if (!laidOut || row < 0 || row >= rowCount) return;

    int* entries = (*this)[row];
    const int capacity = RowCapacity(row);
    const int newCount = entries[0] + 1;
    // Checked before the write, since one entry too many would overwrite the next row's count.
    if (newCount > capacity)
        QORThrowException("(Table[i][0] > Histogram[i]) %d, %d, i = %d of %d, value = %d", newCount, capacity, row,
                          rowCount, value);
    entries[newCount] = value;
    entries[0] = newCount;
}

void TQORLookupTable::Finalize()
{
    // Swapping frees the memory, which clear() would keep; capacities come from rowStarts, not
    // from these counts.
    std::vector<int>().swap(histogram);
    finalized = true;
}

void TQORLookupTable::Clean()
{
    std::vector<int>().swap(histogram);
    decltype(storage)().swap(storage);
    decltype(rowStarts)().swap(rowStarts);
    rowCount = 0;
    storageLength = 0;
    finalized = false;
    laidOut = false;
}
