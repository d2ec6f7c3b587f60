// Re-rigging: joints follow the reshaped body parts.
#include "KSN_CR2TestSupport.h"

#include <cmath>

#include "KSN_CR2Rig.h"
#include "KSN_CR2Tree.h"
#include "QORLanguage.h"
#include "QORString.h"
#include "QORStringParser.h"

namespace cr2_test {
namespace {

// Checks that a figure's joint entries move with the body part they belong to once its vertices
// are reshaped. Load prints the fixture's lines to disk, imports them into the project and reads
// the same file again into a tree, so mesh and tree start from the same numbers. Reshape then
// overwrites vertex positions, AutoRigCR2File rewrites the tree in place, and the lookup helpers
// pull single entries out for comparison. Because rigging changes the tree, each scenario loads
// anew before it reshapes. The rotation matrix test at the end needs none of this.
class CR2RigTest : public CR2Test {
protected:
    // Borrowed from the object of the latest Load, which holds it; it must not be used once
    // TearDown has deleted the project.
    TKSN_Mesh* Mesh = nullptr;
    std::unique_ptr<TQORCR2TreeNode> Tree;

    void Load(const std::vector<std::string>& lines)
    {
        WriteFigure(lines);
        TKSN_Object* object = Import();
        ASSERT_TRUE(object);
        Mesh = object->Mesh.get();
        // Passing true keeps repeated actor sections apart. SecondSection depends on that: in a
        // merged tree each actor would have one section and the lookups would come back null.
        Tree.reset(ImportCR2TreeOrThrow(Figure.c_str(), true));
        ASSERT_TRUE(Tree);
    }

    // Moves the resolved positions of vertices first..last through f.
    template <class F>
    void Reshape(int first, int last, F f)
    {
        // Sized for the whole mesh, three floats a vertex, because both calls pass the full vertex
        // count. Vertices outside first..last are written back as they were read.
        std::vector<float> p(size_t(Mesh->vertexCount) * 3);
        Mesh->GetResolvedVertexArray(p.data(), Mesh->vertexCount);
        for (int v = first; v <= last; ++v) f(&p[size_t(3 * v)]);
        Mesh->SetResolvedVertexArray(p.data(), Mesh->vertexCount);
    }

    // The fixture gives an actor two sections: the first holds storageOffset and geometryObj, the
    // second the joints and channels. The result is null for an actor with fewer than two, and
    // Param and Channel use it unchecked, so they need an actor that has both.
    TQORCR2TreeNode* SecondSection(const char* actor)
    {
        TQORCR2TreeNode* first = Tree->Find("actor", actor, false);
        return first ? first->FindNext("actor", actor, false) : nullptr;
    }

    std::string Param(const char* actor, const char* entry)
    {
        TQORCR2TreeNode* node = SecondSection(actor)->Find(entry, nullptr, false);
        return node ? node->GetParameter() : "";
    }

    // Finds the channel by its command alone, so with repeated commands the first one in the block
    // is returned.
    TQORCR2TreeNode* Channel(const char* actor, const char* channel)
    {
        return SecondSection(actor)->Find("channels", nullptr, false)->Find(channel, nullptr, false);
    }

    // Reading stops at the first word that is not a number, so callers pass text that begins with
    // one.
    static std::vector<float> Numbers(const std::string& text)
    {
        std::vector<float> out;
        std::istringstream in(text);
        for (float f; in >> f;) out.push_back(f);
        return out;
    }

    static void ExpectNear(const std::vector<float>& actual, const std::vector<float>& expected)
    {
        // The fatal size check comes first because the loop indexes both lists by the length of
        // actual.
        ASSERT_EQ(actual.size(), expected.size());
        for (size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], 1e-5) << "number " << i;
    }

    // Every number of a subtree's entries in order, the commands' numbers included.
    static void Collect(TQORCR2TreeNode* node, std::vector<float>& out)
    {
        for (; node; node = node->GetNext()) {
            std::vector<float> n = Numbers(std::string(node->GetCommand()) + " " + node->GetParameter());
            out.insert(out.end(), n.begin(), n.end());
            Collect(node->GetChild(), out);
        }
    }
};

TEST_F(CR2RigTest, UnchangedMeshKeepsEveryNumber)
{
    Load(FigureLines());
    std::vector<float> before, after;
    Collect(Tree->GetChild(), before);
    Project->AutoRigCR2File(Mesh, Tree.get());
    Collect(Tree->GetChild(), after);
    ExpectNear(after, before);
    // The text does change, from "0.5 0.5 0" to six decimals, while the values stay equal.
    EXPECT_EQ(Param("hip:1", "origin"), "0.500000 0.500000 0.000000") << "rewritten with six decimals";
    EXPECT_TRUE(Warnings.empty()) << "BODY has no group and stays silent";
}

// The hip is the unit quad of vertices 0 to 3. Each expected point is the old point put through
// the same formula as the vertices: with y' = 2y - 0.5, the end point's y of 1 becomes 1.5 and the
// second sphere's 0.1 becomes -0.3.
TEST_F(CR2RigTest, ReshapedPartMovesItsJoints)
{
    struct TCase {
        const char* name;
        void (*reshape)(float* p);
        // The offset is a distance, so it scales but does not shift: 0.25 becomes 0.5 when x
        // doubles and stays 0.25 when z moves by 1. The twist start lies along y, so only the
        // third case changes it, 2 * 0.2 - 0.5 = -0.1.
        std::vector<float> origin, endPoint, offset, twistStart, sphereRow1, sphereT1, sphereT2, centre;
    };
    const TCase cases[] = {
        {"twice as wide in x: x only", [](float* p) { p[0] *= 2.0f; }, {1.0f, 0.5f, 0.0f}, {1.0f, 1.0f, 0.0f},
         {0.5f}, {0.2f}, {2, 0, 0, 0}, {0.4f, 0.3f, 0.0f, 1.0f}, {1.8f, 0.1f, 0.0f, 1.0f}, {1.0f, 0.5f, 0.0f}},
        {"flat z moved: scale 1 there", [](float* p) { p[2] += 1.0f; }, {0.5f, 0.5f, 1.0f}, {0.5f, 1.0f, 1.0f},
         {0.25f}, {0.2f}, {1, 0, 0, 0}, {0.2f, 0.3f, 1.0f, 1.0f}, {0.9f, 0.1f, 1.0f, 1.0f}, {0.5f, 0.5f, 1.0f}},
        {"twice as tall in y about the old centre", [](float* p) { p[1] = 2.0f * p[1] - 0.5f; }, {0.5f, 0.5f, 0.0f},
         {0.5f, 1.5f, 0.0f}, {0.25f}, {-0.1f}, {1, 0, 0, 0}, {0.2f, 0.1f, 0.0f, 1.0f}, {0.9f, -0.3f, 0.0f, 1.0f},
         {0.5f, 0.5f, 0.0f}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Loaded again for every case, since the previous pass left its own numbers in the tree
        // and its own shape in the mesh.
        Load(FigureLines());
        Reshape(0, 3, c.reshape);
        Project->AutoRigCR2File(Mesh, Tree.get());
        ExpectNear(Numbers(Param("hip:1", "origin")), c.origin);
        ExpectNear(Numbers(Param("hip:1", "endPoint")), c.endPoint);
        ExpectNear(Numbers(Channel("hip:1", "xOffsetA")->Find("initValue", nullptr, false)->GetParameter()), c.offset);
        ExpectNear(Numbers(Channel("hip:1", "twistY")->Find("startPt", nullptr, false)->GetParameter()),
                   c.twistStart);
        // The matrix rows have no braces of their own, so they are siblings after sphereMatsRaw.
        // Three steps from the first row reach the first matrix's translation, four more that of
        // the second.
        TQORCR2TreeNode* row = Channel("hip:1", "bendX")->Find("sphereMatsRaw", nullptr, false)->GetNext();
        // The reader splits a row at its first blank, so the first number is the command and the
        // other three are the parameter; they are joined again here.
        ExpectNear(Numbers(std::string(row->GetCommand()) + " " + row->GetParameter()), c.sphereRow1);
        for (int i = 0; i < 3; ++i) row = row->GetNext();
        ExpectNear(Numbers(std::string(row->GetCommand()) + " " + row->GetParameter()), c.sphereT1);
        for (int i = 0; i < 4; ++i) row = row->GetNext();
        ExpectNear(Numbers(std::string(row->GetCommand()) + " " + row->GetParameter()), c.sphereT2);
        ExpectNear(Numbers(Channel("hip:1", "bendX")->Find("center", nullptr, false)->GetParameter()), c.centre);
        // The chest did not change shape.
        ExpectNear(Numbers(Param("chest:1", "origin")), {0.5f, 1.5f, 0.0f});
    }
}

// A figure given a place in the scene (moved by 3 in x, scaled by 2, as the
// Move and Scale Object tools do, without touching its vertices) keeps its
// joints where its own geometry has them: it had every joint moved by the
// placement. Only a new OBJ, which is written as shown, takes the placed
// shape, and the joints go with it.
TEST_F(CR2RigTest, APlaceInTheSceneMovesNoJointUnlessTheNewObjTakesIt)
{
    // With a new OBJ each joint becomes 2 * p + (3, 0, 0): the hip's (0.5, 0.5, 0) gives (4, 1, 0)
    // and the chest's (0.5, 1.5, 0) gives (4, 3, 0).
    const struct {
        bool NewObj;
        std::vector<float> Hip, Chest;
    } cases[] = {{false, {0.5f, 0.5f, 0.0f}, {0.5f, 1.5f, 0.0f}}, {true, {4.0f, 1.0f, 0.0f}, {4.0f, 3.0f, 0.0f}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.NewObj ? "with a new OBJ" : "the figure's own OBJ");
        Load(FigureLines());
        TKSN_Object* object = Project->GetCurrentObject();
        ASSERT_TRUE(object);
        const float pos[3] = {3.0f, 0.0f, 0.0f}, scale[3] = {2.0f, 2.0f, 2.0f};
        std::copy(pos, pos + 3, Mesh->Transform_Pos);
        std::copy(scale, scale + 3, Mesh->Transform_Scale);
        object->ResolveVertices(true);
        // Makes sure the placement has taken effect; with an identity matrix the first case would
        // pass without testing anything.
        ASSERT_FALSE(Mesh->TotalMatrixIsIdentity);
        Project->CR2SaveNewOBJ = c.NewObj;
        Project->AutoRigCR2File(Mesh, Tree.get());
        ExpectNear(Numbers(Param("hip:1", "origin")), c.Hip);
        ExpectNear(Numbers(Param("chest:1", "origin")), c.Chest);
    }
}

TEST_F(CR2RigTest, MalformedEntriesAndIncompleteMatricesStayAsTheyAre)
{
    std::vector<std::string> lines = FigureLines();
    for (size_t i = 0; i < lines.size(); ++i) {
        // 1e99 is beyond the range of a float, which makes this one entry malformed while the rest
        // of the hip remains valid.
        if (lines[i] == "origin 0.5 0.5 0") lines[i] = "origin 1e99 0.5 0";
        if (lines[i] == "0.9 0.1 0 1") {
            // The second matrix loses its last two rows and the centre after it.
            lines.erase(lines.begin() + long(i - 1), lines.begin() + long(i + 2));
            break;
        }
    }
    Load(lines);
    // Doubling x makes any rewrite visible: a valid origin would have become 1.0 in x.
    Reshape(0, 3, [](float* p) { p[0] *= 2.0f; });
    Project->AutoRigCR2File(Mesh, Tree.get());
    EXPECT_EQ(Param("hip:1", "origin"), "1e99 0.5 0");
    TQORCR2TreeNode* row = Channel("hip:1", "bendX")->Find("sphereMatsRaw", nullptr, false)->GetNext();
    EXPECT_STREQ(row->GetCommand(), "2.00000000") << "the complete first matrix is written";
    // Four rows on is the first row of the cut matrix. It keeps its original text, and nothing
    // follows its second row, so no missing rows were added.
    for (int i = 0; i < 4; ++i) row = row->GetNext();
    EXPECT_STREQ(row->GetCommand(), "1");
    EXPECT_STREQ(row->GetParameter(), "0 0 0");
    EXPECT_STREQ(row->GetNext()->GetCommand(), "0");
    EXPECT_EQ(row->GetNext()->GetNext(), nullptr);
}

TEST_F(CR2RigTest, AnglesThatAreNotNumbersCountAsZero)
{
    // A NaN or infinite orientation would turn every joint of the part into NaN.
    for (const char* orientation : {"orientation nan 0 0", "orientation 0 inf 0", "orientation 0 0 -1e39"}) {
        SCOPED_TRACE(orientation);
        std::vector<std::string> lines = FigureLines();
        // Inserting while looping is sound here because the index, not an iterator, is kept, and
        // the inserted line does not match "name Hip" itself.
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i] == "name Hip") lines.insert(lines.begin() + long(i + 1), orientation);
        Load(lines);
        Reshape(0, 3, [](float* p) { p[0] *= 2.0f; });
        Project->AutoRigCR2File(Mesh, Tree.get());
        // The same numbers as for a hip twice as wide with no orientation entry. A NaN could not
        // slip through, as EXPECT_NEAR fails on it.
        ExpectNear(Numbers(Param("hip:1", "origin")), {1.0f, 0.5f, 0.0f});
        ExpectNear(Numbers(Param("hip:1", "endPoint")), {1.0f, 1.0f, 0.0f});
        // The joint matrices turn through the orientation.
        TQORCR2TreeNode* row = Channel("hip:1", "bendX")->Find("sphereMatsRaw", nullptr, false)->GetNext();
        ExpectNear(Numbers(std::string(row->GetCommand()) + " " + row->GetParameter()), {2, 0, 0, 0});
        for (int i = 0; i < 3; ++i) row = row->GetNext();
        ExpectNear(Numbers(std::string(row->GetCommand()) + " " + row->GetParameter()), {0.4f, 0.3f, 0.0f, 1.0f});
    }
}

TEST_F(CR2RigTest, ActorWithoutAGroupIsNamedAndLeftAlone)
{
    std::vector<std::string> lines = FigureLines();
    // Goes in before the last line, the root's closing brace, so the ghost is a top-level actor.
    // The OBJ has no group of that name.
    lines.insert(lines.end() - 1, {"actor ghost:1", "{", "origin 3 3 3", "}"});
    Load(lines);
    Reshape(0, 3, [](float* p) { p[0] *= 2.0f; });
    Project->AutoRigCR2File(Mesh, Tree.get());
    EXPECT_TRUE(HasWarning(QORFormat(Lang.GetText(1031), "ghost:1")));
    // Searches the tree directly because the ghost has a single section, for which SecondSection
    // would return null.
    EXPECT_EQ(Tree->Find("actor", "ghost:1", false)->Find("origin", nullptr, false)->GetParameter(),
              std::string("3 3 3"));
}

TEST(CR2RotationMatrix, InverseUndoesTheRotation)
{
    float R[16], Rinv[16];
    // Three different nonzero angles make the order of the axis rotations count: negating the
    // angles without reversing that order would not give the identity.
    GetRotationMatrix(R, 0.3f, -1.1f, 2.0f, false);
    GetRotationMatrix(Rinv, 0.3f, -1.1f, 2.0f, true);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += R[4 * i + k] * Rinv[4 * k + j];
            EXPECT_NEAR(sum, i == j ? 1.0f : 0.0f, 1e-6f);
        }
    // Rz alone turns x toward -y for row vectors: (1, 0, 0)·Rz(a) = (c, -s, 0).
    GetRotationMatrix(R, 0.0f, 0.0f, 0.5f, false);
    // Row 0 is the image of the x axis, here about (0.878, -0.479, 0) for 0.5 radians. This pins
    // the direction of turn, which the product above cannot, since it would hold for the opposite
    // sign too.
    EXPECT_NEAR(R[0], std::cos(0.5f), 1e-6f);
    EXPECT_NEAR(R[1], -std::sin(0.5f), 1e-6f);
}

}  // namespace
}  // namespace cr2_test
