// The project file reader against damaged files a user may meet: a file cut
// at any line, and values a hand edit or a damaged disk leaves behind. Every
// load must end, without reading or writing outside its buffers, and a file
// the reader refuses must leave the open project as it was.
#include <gtest/gtest.h>

#include "KsnTestSupport.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "KSN_PolygonCuller.h"
#include "KSN_ProjectFileTestSupport.h"
#include "QORString.h"

namespace {

using namespace ksn_file_test;

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class ProjectFileBadInput : public ProjectFileFixture {
protected:
    // Loads text in place of the open project; true when it was taken.
    bool LoadText(const std::string& text)
    {
        WriteFile(PathOf("bad.Kestrune"), text);
        return KSN_LoadProjectInPlace(PathOf("bad.Kestrune").c_str(), nullptr);
    }
};

TEST_F(ProjectFileBadInput, AFileCutAtAnyLineIsRefusedAndTheOpenProjectStays)
{
    BuildRichProject();
    ASSERT_TRUE(Save("good.Kestrune"));
    const std::string good = ReadText(PathOf("good.Kestrune"));
    const std::vector<size_t> cuts = CutPoints(good);
    ASSERT_GT(cuts.size(), 100u);
    TKSN_Project* open = Project;
    for (size_t cut : cuts) {
        SCOPED_TRACE(QORFormat("cut at byte %zu of %zu", cut, good.size()));
        Warnings.clear();
        EXPECT_FALSE(LoadText(good.substr(0, cut)));
        EXPECT_EQ(Warnings.size(), 1u);
        ASSERT_EQ(Project, open);
        ASSERT_EQ(Project->GetObjectCount(), 2);
    }
    EXPECT_TRUE(LoadText(good));
}

// Opening a file builds the new project beside the open one, and the new
// project sets the shared viewports up while the open project's per-vertex
// culler may still read them on its worker. The culler stops first, whether
// the file is then taken or refused.
TEST_F(ProjectFileBadInput, OpeningAFileStopsTheOpenProjectsRunningCullerFirst)
{
    BuildRichProject();
    ASSERT_TRUE(Save("good.Kestrune"));
    const std::string good = ReadText(PathOf("good.Kestrune"));
    TKSN_Project* open = Project;
    open->EffectiveCullingMethod = 3;
    open->StartVertexCulling();
    ASSERT_TRUE(App->vertexCullingValid);
    EXPECT_FALSE(LoadText(good.substr(0, good.size() / 2)));
    ASSERT_EQ(Project, open);
    EXPECT_TRUE(open->PolygonCuller->WasCancelled());
}

TEST_F(ProjectFileBadInput, AbsurdValuesInAnyLineNeitherCrashNorHang)
{
    BuildRichProject();
    ASSERT_TRUE(Save("good.Kestrune"));
    const std::string good = ReadText(PathOf("good.Kestrune"));
    const char* const values[] = {"nan", "-1", "2147483647"};
    // The first line of each key whose value is a number gets each absurd
    // value in its place (the second object's lines repeat the first's).
    std::set<std::string> keys;
    size_t start = 0, lines = 0;
    while (start < good.size()) {
        const size_t end = good.find('\n', start);
        if (end == std::string::npos) break;
        const std::string line = good.substr(start, end - start);
        const size_t word = line.find_first_not_of('\t');
        const size_t gap = word == std::string::npos ? std::string::npos : line.find('\t', word);
        const char first = gap == std::string::npos || gap + 1 >= line.size() ? '\0' : line[gap + 1];
        if (((first >= '0' && first <= '9') || first == '-') && keys.insert(line.substr(0, gap)).second) {
            ++lines;
            for (const char* value : values) {
                SCOPED_TRACE(QORFormat("line \"%s\" with the value \"%s\"", line.c_str(), value));
                const std::string text = good.substr(0, start + gap + 1) + value + good.substr(end);
                LoadText(text);
                ASSERT_NE(Project, nullptr);
            }
        }
        start = end + 1;
    }
    EXPECT_GT(lines, 20u);
}

// The second object's mesh block states a negative vertex count: the file
// is refused and the open project stays, and the refusal names the line
// where the damage was found (the "pcount" line, where the counts are
// checked), not the end of the file the reader reached afterwards.
TEST_F(ProjectFileBadInput, ARefusedMeshNamesTheLineOfItsDamage)
{
    BuildRichProject();
    ASSERT_TRUE(Save("good.Kestrune"));
    const std::string good = ReadText(PathOf("good.Kestrune"));
    // "pcount" is a mesh block's own key ("vcount" is a morph's too).
    const size_t secondMesh = good.find("\tpcount\t", good.find("\tpcount\t") + 1);
    ASSERT_NE(secondMesh, std::string::npos);
    const size_t second = good.rfind("\tvcount\t", secondMesh);
    const size_t valueAt = second + std::strlen("\tvcount\t");
    const std::string bad = good.substr(0, valueAt) + "-50" + good.substr(good.find('\n', valueAt));
    const size_t pcount = bad.find("\tpcount\t", valueAt);
    ASSERT_NE(pcount, std::string::npos);
    const long line = 1 + std::count(bad.begin(), bad.begin() + long(pcount), '\n');
    const long lastLine = std::count(bad.begin(), bad.end(), '\n');
    ASSERT_LT(line + 10, lastLine) << "the damage lies well before the end";

    TKSN_Project* open = Project;
    Warnings.clear();
    EXPECT_FALSE(LoadText(bad));
    ASSERT_EQ(Project, open);
    ASSERT_EQ(Project->GetObjectCount(), 2);
    ASSERT_FALSE(Warnings.empty());
    EXPECT_NE(Warnings.back().find(QORFormat(", line %ld: the mesh of the object 'Teeth' is damaged", line)),
              std::string::npos)
        << Warnings.back();
}

} // namespace
