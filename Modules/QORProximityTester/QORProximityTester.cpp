#include "QORProximityTester.h"

#include "QORMatrix.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

// Keys closer than this count as equal when the heap decides which record
// moves; it keeps the order of equal keys the same on every run.
constexpr double kKeyEpsilon = 1e-30;

// Nonzero keys at least this far from 0 lie more than kKeyEpsilon apart when
// they differ (a float's step there is about 1.2e-27), so the margin never
// turns a comparison of them, nor of one of them against 0.
constexpr float kPlainKeyMinimum = 1e-20f;

// A float's order as an unsigned integer's (negative zero as zero); NaN has no place.
uint32_t OrderedBits(float key)
{
    if (key == 0.0f) key = 0.0f;
    uint32_t bits;
    std::memcpy(&bits, &key, sizeof bits);
    return (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;
}

uint32_t KeyOf(uint64_t packed) { return uint32_t(packed >> 32); }

// The heap sort's sift, with exact comparisons on the packed keys (the position
// in the low half never decides): the hole left at `position` sinks along the
// larger children to a leaf (the left one when both are equal, as the heap
// walk chooses), then the element climbs back while the key above it is not
// larger. With the heap in order along the path, this leaves every record
// where the heap walk, which stops at the first child not larger than the
// element, leaves it.
void SiftExact(uint64_t* heap, size_t position, size_t end, uint64_t item)
{
    const uint32_t key = KeyOf(item);
    size_t hole = position;
    for (size_t child = 2 * hole + 1; child < end; child = 2 * hole + 1) {
        if (child + 1 < end) child += KeyOf(heap[child]) < KeyOf(heap[child + 1]) ? 1 : 0;
        heap[hole] = heap[child];
        hole = child;
    }
    while (hole > position) {
        const size_t parent = (hole - 1) / 2;
        if (KeyOf(heap[parent]) > key) break;
        heap[hole] = heap[parent];
        hole = parent;
    }
    heap[hole] = item;
}

} // namespace

TQORProximityTester::TQORProximityTester(int count, const float* reference_, float tolerance_, float dimensions)
    : pointCount(std::max(count, 0)), tolerance(tolerance_)
{
    // The reference holds three floats: a larger count would read past it.
    const float clamped = std::isnan(dimensions) ? 1.0f : std::clamp(dimensions, 1.0f, 3.0f);
    dimensionCount = int(clamped);
    Vector_Copy(reference, reference_, dimensionCount);
    points.resize(size_t(pointCount));
    for (int i = 0; i < pointCount; ++i) points[size_t(i)] = TPointRecord{i, 0.0f, nullptr};
}

TQORProximityTester::~TQORProximityTester() = default;

float TQORProximityTester::ComputeKey(const float* point) const
{
    if (!KeyByDistance) {
        const int axis = std::clamp(KeyAxis, 0, dimensionCount - 1);
        return point[axis];
    }
    float difference[3];
    Vector_Difference(difference, point, reference, dimensionCount);
    return Vector_Modulus(difference, dimensionCount);
}

void TQORProximityTester::SetPoint(int i, const float* point)
{
    if (!IsPosition(i) || !point) return;
    points[size_t(i)] = TPointRecord{i, ComputeKey(point), point};
}

bool TQORProximityTester::KeysArePlain() const
{
    for (const TPointRecord& record : points)
        if (std::isnan(record.key) || (record.key != 0.0f && std::fabs(record.key) < kPlainKeyMinimum)) return false;
    return true;
}

void TQORProximityTester::TakeOrder(const std::vector<uint64_t>& packed)
{
    std::vector<TPointRecord> sorted(packed.size());
    for (size_t k = 0; k < packed.size(); ++k) sorted[k] = points[size_t(uint32_t(packed[k]))];
    points = std::move(sorted);
}

bool TQORProximityTester::ProcessPointsInAnyTieOrder()
{
    if (!KeysArePlain()) return false;
    const size_t n = size_t(pointCount);
    if (n < 2) return true;
    // Least significant digit first, 11 bits at a time: three stable passes
    // over the key, moving the records themselves (sequential reads, one
    // write stream per bucket) rather than gathering them by index at the end.
    constexpr int kDigitBits = 11;
    constexpr size_t kBuckets = size_t(1) << kDigitBits;
    auto digit = [](const TPointRecord& record, int d) {
        return (OrderedBits(record.key) >> (kDigitBits * d)) & (kBuckets - 1);
    };
    std::array<std::array<uint32_t, kBuckets>, 3> counts{};
    for (const TPointRecord& record : points)
        for (int d = 0; d < 3; ++d) ++counts[size_t(d)][digit(record, d)];
    std::vector<TPointRecord> other(n);
    for (int d = 0; d < 3; ++d) {
        std::array<uint32_t, kBuckets>& place = counts[size_t(d)];
        if (place[digit(points[0], d)] == n) continue;   // one digit for all
        uint32_t start = 0;
        for (uint32_t& c : place) start += std::exchange(c, start);
        for (const TPointRecord& record : points) other[place[digit(record, d)]++] = record;
        points.swap(other);
    }
    return true;
}

// Heap sort: a max-heap over the keys, emptied from the back so that the
// output ascends.
void TQORProximityTester::ProcessPoints()
{
    const int n = pointCount;
    if (n < 2) return;

    if (KeysArePlain()) {
        std::vector<uint64_t> heap(static_cast<size_t>(n));
        for (size_t i = 0; i < size_t(n); ++i)
            heap[i] = uint64_t(OrderedBits(points[i].key)) << 32 | uint32_t(i);
        for (size_t parent = size_t(n - 2) / 2 + 1; parent-- > 0;) SiftExact(heap.data(), parent, size_t(n), heap[parent]);
        // Each removed maximum goes to the place the shrinking heap frees.
        for (size_t end = size_t(n); end > 1; --end) {
            const uint64_t largest = heap[0];
            SiftExact(heap.data(), 0, end - 1, heap[end - 1]);
            heap[end - 1] = largest;
        }
        TakeOrder(heap);
        return;
    }

    std::vector<TPointRecord> heap(points);
    auto siftDown = [&heap](int position, int end, TPointRecord item) {
        for (;;) {
            int child = 2 * position + 1;
            if (child >= end) break;
            if (child + 1 < end && double(heap[size_t(child)].key) < double(heap[size_t(child + 1)].key) - kKeyEpsilon)
                ++child;
            if (double(heap[size_t(child)].key) - kKeyEpsilon > double(item.key)) {
                heap[size_t(position)] = heap[size_t(child)];
                position = child;
            } else {
                break;
            }
        }
        heap[size_t(position)] = item;
    };

    for (int parent = (n - 2) / 2; parent >= 0; --parent) siftDown(parent, n, heap[size_t(parent)]);

    std::vector<TPointRecord> sorted(static_cast<size_t>(n));
    for (int end = n; end > 0; --end) {
        const TPointRecord largest = heap[0];
        siftDown(0, end - 1, heap[size_t(end - 1)]);
        sorted[size_t(end - 1)] = largest;
    }
    points = std::move(sorted);
}

int TQORProximityTester::GetPointIndex(int k) const
{
    return IsPosition(k) ? points[size_t(k)].index : -1;
}

bool TQORProximityTester::AreRadiiIdentical(int a, int b) const
{
    if (!IsPosition(a) || !IsPosition(b)) return false;
    return std::fabs(points[size_t(a)].key - points[size_t(b)].key) <= tolerance;
}

bool TQORProximityTester::ArePointsIdentical(int a, int b) const
{
    if (!IsPosition(a) || !IsPosition(b)) return false;
    const float* pa = points[size_t(a)].point;
    const float* pb = points[size_t(b)].point;
    if (!pa || !pb) return false;
    float difference[3];
    Vector_Difference(difference, pa, pb, dimensionCount);
    return Vector_Modulus(difference, dimensionCount) < tolerance;
}
