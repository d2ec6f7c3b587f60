/*
 * Checks a tester that sorts points by a scalar key and then compares records within a tolerance.
 * A test creates a tester for a fixed number of points, picks the key mode, hands over the points,
 * runs one of the two sorts, and from then on addresses records by sorted position; GetPointIndex
 * leads from a position back to the input index. Expected results come from small inputs worked
 * out by hand, from a comparison of all pairs, or from a plain heap sort written out below that
 * also fixes the order of equal keys.
 */
#include "QORProximityTester.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace {

// With the origin as reference a distance key is simply the point's length.
const float kOrigin[3] = {0, 0, 0};

TEST(QORProximityTester, SortsByDistanceFromTheReference)
{
    const float points[3][3] = {{1, 0, 0}, {0, 0.5f, 0}, {0, 0, 2}};
    TQORProximityTester tester(3, kOrigin, 0.001f, 3.0f);
    for (int i = 0; i < 3; ++i) tester.SetPoint(i, points[i]);
    tester.ProcessPoints();
    // The lengths are 1, 0.5 and 2, so the input indices come out as 1, 0, 2. Positions outside 0
    // to 2 give -1.
    EXPECT_EQ(tester.GetPointIndex(0), 1);
    EXPECT_EQ(tester.GetPointIndex(1), 0);
    EXPECT_EQ(tester.GetPointIndex(2), 2);
    EXPECT_EQ(tester.GetPointIndex(3), -1);
    EXPECT_EQ(tester.GetPointIndex(-1), -1);
}

TEST(QORProximityTester, ToleranceBoundaries)
{
    struct Case {
        const char* what;
        float a[3], b[3];
        bool radiiIdentical, pointsIdentical;
    };
    // The two checks treat the limit differently: radii 0 and 0.001 still count as identical, but
    // points 0.001 apart do not. (1,0,0) and (0,1,0) share radius 1 yet lie about 1.41 apart, so
    // matching radii only make a pair a candidate.
    const Case cases[] = {
        {"0.0005 apart", {0, 0, 0}, {0.0005f, 0, 0}, true, true},
        {"exactly the tolerance apart", {0, 0, 0}, {0.001f, 0, 0}, true, false},
        {"same sphere, different points", {1, 0, 0}, {0, 1, 0}, true, false},
        {"far apart", {0, 0, 0}, {0, 0, 1}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TQORProximityTester tester(2, kOrigin, 0.001f, 3.0f);
        tester.SetPoint(0, c.a);
        tester.SetPoint(1, c.b);
        tester.ProcessPoints();
        EXPECT_EQ(tester.AreRadiiIdentical(0, 1), c.radiiIdentical);
        EXPECT_EQ(tester.ArePointsIdentical(0, 1), c.pointsIdentical);
        EXPECT_EQ(tester.ArePointsIdentical(1, 0), c.pointsIdentical);
    }
}

TEST(QORProximityTester, OutOfRangeAndUnsetPointsAreHarmless)
{
    const float p[3] = {1, 2, 3};
    TQORProximityTester tester(2, kOrigin, 0.1f, 3.0f);
    // Only indices 0 and 1 exist, so these two calls must change nothing. Record 1 stays unset and
    // may not match a real point.
    tester.SetPoint(-1, p);
    tester.SetPoint(2, p);
    tester.SetPoint(0, p);
    tester.ProcessPoints();
    EXPECT_FALSE(tester.ArePointsIdentical(0, 1));   // one record never set
    EXPECT_FALSE(tester.AreRadiiIdentical(0, 5));
    EXPECT_FALSE(tester.ArePointsIdentical(-1, 0));

    TQORProximityTester empty(0, kOrigin, 0.1f, 3.0f);
    empty.ProcessPoints();
    EXPECT_EQ(empty.GetPointIndex(0), -1);
}

TEST(QORProximityTester, KeyOnOneAxis)
{
    const float points[3][3] = {{5, -1, 9}, {0, 3, -9}, {1, 0, 0}};
    TQORProximityTester tester(3, kOrigin, 0.01f, 3.0f);
    // The y values -1, 3, 0 give the order 0, 2, 1. Distance would give 2, 1, 0, and x or z would
    // give 1, 2, 0, so a wrong key cannot pass unnoticed.
    tester.KeyByDistance = false;
    tester.KeyAxis = 1;
    for (int i = 0; i < 3; ++i) tester.SetPoint(i, points[i]);
    tester.ProcessPoints();
    EXPECT_EQ(tester.GetPointIndex(0), 0);
    EXPECT_EQ(tester.GetPointIndex(1), 2);
    EXPECT_EQ(tester.GetPointIndex(2), 1);
}

// The welding sweep over the sorted keys finds exactly the pairs that a
// comparison of every pair finds, also with many equal keys.
TEST(QORProximityTester, SweepFindsEveryCoincidentPair)
{
    // Grid cells are 0.5 apart, so points of different cells never coincide. Two nudged points of
    // one cell differ by up to 0.006 per axis: at most about 0.0085 in two dimensions, but about
    // 0.0104 in three, which can just exceed the tolerance.
    const float tolerance = 0.01f;
    std::mt19937 random(1234);
    std::uniform_int_distribution<int> cell(0, 6);
    std::uniform_real_distribution<float> jitter(-0.003f, 0.003f);
    std::vector<float> coordinates;
    for (int i = 0; i < 600; ++i) {
        // Points on a coarse grid (many equal keys), some nudged slightly.
        const bool nudge = i % 3 == 0;
        for (int k = 0; k < 3; ++k) coordinates.push_back(float(cell(random)) * 0.5f + (nudge ? jitter(random) : 0.0f));
    }
    const int n = int(coordinates.size() / 3);

    for (float dimensions : {2.0f, 3.0f}) {
        SCOPED_TRACE(dimensions);
        // With two dimensions the reference comparison leaves out z, so points stacked along z
        // coincide too.
        const int dims = int(dimensions);
        std::set<std::pair<int, int>> expected;
        for (int a = 0; a < n; ++a)
            for (int b = a + 1; b < n; ++b) {
                float sum = 0;
                for (int k = 0; k < dims; ++k) {
                    const float d = coordinates[size_t(3 * a + k)] - coordinates[size_t(3 * b + k)];
                    sum += d * d;
                }
                // The strict comparison matches ArePointsIdentical, which rejects points exactly
                // the tolerance apart. Pairs are stored with the smaller index first.
                if (std::sqrt(sum) < tolerance) expected.insert({a, b});
            }

        const float reference[3] = {-1.3f, 0.7f, 2.1f};
        TQORProximityTester tester(n, reference, tolerance, dimensions);
        for (int i = 0; i < n; ++i) tester.SetPoint(i, &coordinates[size_t(3 * i)]);
        tester.ProcessPoints();

        std::vector<int> order;
        for (int k = 0; k < n; ++k) order.push_back(tester.GetPointIndex(k));
        std::vector<int> sortedOrder(order);
        std::sort(sortedOrder.begin(), sortedOrder.end());
        for (int i = 0; i < n; ++i) ASSERT_EQ(sortedOrder[size_t(i)], i) << "positions are a permutation";

        std::set<std::pair<int, int>> found;
        // Stopping at the first key out of tolerance loses no pair: by the triangle inequality,
        // points closer than the tolerance have distances to the reference that differ by less
        // than it, and later keys in sorted order are no nearer. Candidates that merely lie at a
        // similar distance are dropped by ArePointsIdentical.
        for (int k = 0; k < n; ++k)
            for (int j = k + 1; j < n && tester.AreRadiiIdentical(k, j); ++j)
                if (tester.ArePointsIdentical(k, j)) {
                    // Sorted position says nothing about input order, so the indices are put
                    // smaller first to match the expected pairs.
                    const int a = tester.GetPointIndex(k), b = tester.GetPointIndex(j);
                    found.insert({std::min(a, b), std::max(a, b)});
                }
        // Guards against two empty sets agreeing. The 400 points without a nudge share at most 343
        // cells, so some are exact duplicates.
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(found, expected);
    }
}

// ---------------------------------------------------------------------------
// The order of equal keys: the heap sort's moves, as written out plainly
// below, decide it, and the weld depends on it. Keys are given directly (one
// dimension, keyed on that axis).
// ---------------------------------------------------------------------------

// The heap sort with the 1e-30 margin on every comparison, one record at a time.
std::vector<int> HeapSortOrder(const std::vector<float>& keys)
{
    struct TRecord {
        int Index;
        float Key;
    };
    const int n = int(keys.size());
    std::vector<TRecord> heap;
    for (int i = 0; i < n; ++i) heap.push_back({i, keys[size_t(i)]});
    // Moves larger children up into the hole and writes the item once, at its final place. The
    // item is taken by value because its old slot may be overwritten on the way.
    auto siftDown = [&heap](int position, int end, TRecord item) {
        for (;;) {
            int child = 2 * position + 1;
            if (child >= end) break;
            // Ties go to the left child; the right one must be larger by more than the margin. The
            // double arithmetic keeps the margin effective for tiny keys, while next to a key such
            // as 1.0 it vanishes in rounding. Comparisons with NaN are false, so NaN never causes
            // a move.
            if (child + 1 < end && double(heap[size_t(child)].Key) < double(heap[size_t(child + 1)].Key) - 1e-30) ++child;
            if (double(heap[size_t(child)].Key) - 1e-30 > double(item.Key)) {
                heap[size_t(position)] = heap[size_t(child)];
                position = child;
            } else {
                break;
            }
        }
        heap[size_t(position)] = item;
    };
    // For no records the start is -1 and the loop is skipped.
    for (int parent = (n - 2) / 2; parent >= 0; --parent) siftDown(parent, n, heap[size_t(parent)]);
    std::vector<int> order(keys.size());
    // The root goes to the last open place and the last record is sifted in from the top. Three
    // equal keys therefore come out as 1, 2, 0: record 0 leaves first and lands last, then record
    // 2, then record 1. This is neither input order nor its reverse.
    for (int end = n; end > 0; --end) {
        const TRecord largest = heap[0];
        siftDown(0, end - 1, heap[size_t(end - 1)]);
        order[size_t(end - 1)] = largest.Index;
    }
    return order;
}

// Keys must stay declared before Tester: members are initialised in declaration order, and the
// point count is read from Keys after the parameter has been moved from.
struct TKeyedPoints {
    std::vector<float> Keys;
    TQORProximityTester Tester;
    explicit TKeyedPoints(std::vector<float> keys) : Keys(std::move(keys)), Tester(int(Keys.size()), kOrigin, 0.01f, 1.0f)
    {
        // A distance key would lose the sign, making -2 and 2 equal.
        Tester.KeyByDistance = false;
        // Each point is a single float inside Keys. Behind the last one nothing may be read, so
        // the tester has to keep to its one dimension.
        for (int i = 0; i < int(Keys.size()); ++i) Tester.SetPoint(i, &Keys[size_t(i)]);
    }
    std::vector<int> Order() const
    {
        std::vector<int> order;
        for (int k = 0; k < Tester.GetPointCount(); ++k) order.push_back(Tester.GetPointIndex(k));
        return order;
    }
};

// Key sets with many equal keys: a few distinct values, drawn at random.
std::vector<float> RandomKeys(std::mt19937& random, int count, const std::vector<float>& values)
{
    // Both bounds are inclusive, and the values must not be empty, or the upper bound would wrap
    // around.
    std::uniform_int_distribution<size_t> pick(0, values.size() - 1);
    std::vector<float> keys;
    for (int i = 0; i < count; ++i) keys.push_back(values[pick(random)]);
    return keys;
}

TEST(QORProximityTester, EqualKeysComeInTheHeapSortsOrder)
{
    const float nan = std::nanf(""), inf = std::numeric_limits<float>::infinity();
    struct TCase {
        const char* What;
        std::vector<float> Values;   // the keys are drawn from these
    };
    // In the margin set 0, 1e-31 and 5e-31 count as equal, whereas 2e-30 exceeds each of them by
    // more than 1e-30.
    const TCase cases[] = {
        {"distances", {0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 1.5f, 7.0f}},
        {"one value", {3.0f}},
        {"signed coordinates and both zeros", {-2.0f, -0.5f, -0.0f, 0.0f, 0.5f, 1e30f}},
        {"infinities", {-inf, -1.0f, 1.0f, inf}},
        {"plain keys next to the margin's reach", {0.0f, 1e-20f, 2e-20f, -1e-20f, 1.0f}},
        {"keys within the margin of each other", {0.0f, 1e-31f, 5e-31f, 2e-30f, 1.0f}},
        {"not a number", {0.5f, nan, 1.0f, 2.0f}},
    };
    std::mt19937 random(77);
    for (const TCase& c : cases) {
        // Lengths on both sides of a full heap level, and one large enough for deep heaps.
        for (int count : {0, 1, 2, 3, 7, 8, 9, 255, 256, 1000, 20000}) {
            SCOPED_TRACE(std::string(c.What) + ", " + std::to_string(count) + " points");
            TKeyedPoints points(RandomKeys(random, count, c.Values));
            points.Tester.ProcessPoints();
            ASSERT_EQ(points.Order(), HeapSortOrder(points.Keys));
        }
    }
}

TEST(QORProximityTester, AnyTieOrderDiffersOnlyWithinEqualKeys)
{
    std::mt19937 random(5);
    std::uniform_real_distribution<float> spread(-3.0f, 3.0f);
    for (int count : {0, 1, 2, 3, 2049, 30000}) {
        SCOPED_TRACE(count);
        // Half the keys from a few values, the rest spread out (past one digit of the radix sort).
        std::vector<float> keys = RandomKeys(random, count / 2, {-1.0f, -0.0f, 0.0f, 2.0f, 1e-20f, 1e25f});
        while (int(keys.size()) < count) keys.push_back(spread(random) * std::pow(10.0f, float(keys.size() % 9) - 4.0f));
        TKeyedPoints heap(keys), radix(keys);
        heap.Tester.ProcessPoints();
        // Success means that the keys are ordered as by the heap sort, with ties free to differ.
        // The value 1e-20 among the keys is still accepted here.
        ASSERT_TRUE(radix.Tester.ProcessPointsInAnyTieOrder());
        const std::vector<int> heapOrder = heap.Order(), radixOrder = radix.Order();
        for (size_t k = 0; k < heapOrder.size(); ++k) {
            // Compares key values, not indices, so -0 and 0 may stand in for each other.
            ASSERT_EQ(keys[size_t(radixOrder[k])], keys[size_t(heapOrder[k])]) << "position " << k;
            EXPECT_EQ(radix.Tester.GetKey(int(k)), keys[size_t(radixOrder[k])]);
            // Equal keys in input order.
            if (k > 0 && keys[size_t(radixOrder[k])] == keys[size_t(radixOrder[k - 1])]) {
                EXPECT_LT(radixOrder[k - 1], radixOrder[k]);
            }
        }
        std::vector<int> sorted(radixOrder);
        std::sort(sorted.begin(), sorted.end());
        for (int i = 0; i < count; ++i) ASSERT_EQ(sorted[size_t(i)], i) << "positions are a permutation";
    }

    // Where the heap's margin or a NaN decides, only the heap sort's order holds.
    for (const std::vector<float>& keys : std::vector<std::vector<float>>{{1.0f, std::nanf(""), 0.0f}, {0.0f, 1e-25f, 1.0f}}) {
        TKeyedPoints points(keys);
        // A refusal happens before records are moved: for 1, NaN, 0 the positions still show input
        // order. The second set is refused although 1e-25 is far above 1e-30, so the refusal sets
        // in well before the margin could matter.
        EXPECT_FALSE(points.Tester.ProcessPointsInAnyTieOrder());
        EXPECT_EQ(points.Order(), (std::vector<int>{0, 1, 2})) << "left unsorted";
    }
}

} // namespace
