// The string-resource tables of figure files.
#include "KSN_CR2StringRes.h"

#include "KSN_CR2_Internal.h"

#include <cstring>
#include <string_view>

namespace {

// Rows 1..N, every one of them named.
constexpr std::string_view k1024[] = {
    "Body", "Head", "Neck", "Chest", "Abdomen", "Hip",
    "Left Thigh", "Left Shin", "Left Foot", "Right Thigh", "Right Shin", "Right Foot",
    "Left Shoulder", "Left Forearm", "Left Hand", "Right Shoulder", "Right Forearm", "Right Hand",
    "Left Collar", "Right Collar", "Jaw",
    "Left Pinky 1", "Left Pinky 2", "Left Pinky 3", "Left Ring 1", "Left Ring 2", "Left Ring 3",
    "Left Mid 1", "Left Mid 2", "Left Mid 3", "Left Index 1", "Left Index 2", "Left Index 3",
    "Left Thumb 1", "Left Thumb 2", "Left Thumb 3",
    "Right Pinky 1", "Right Pinky 2", "Right Pinky 3", "Right Ring 1", "Right Ring 2", "Right Ring 3",
    "Right Mid 1", "Right Mid 2", "Right Mid 3", "Right Index 1", "Right Index 2", "Right Index 3",
    "Right Thumb 1", "Right Thumb 2", "Right Thumb 3",
    "Left Toe", "Right Toe", "Neck 1", "Neck 2",
    // 56-71: animal figures' digits, right side then left, each side
    // finger and claw pairs 1 to 3, then two toes.
    "Right Finger 1", "Right Claw 1", "Right Finger 2", "Right Claw 2", "Right Finger 3", "Right Claw 3",
    "Right Toe 1", "Right Toe 2",
    "Left Finger 1", "Left Claw 1", "Left Finger 2", "Left Claw 2", "Left Finger 3", "Left Claw 3",
    "Left Toe 1", "Left Toe 2",
    "Tail 1", "Tail 2", "Tail 3", "Tail 4",
    "Left Up Arm", "Right Up Arm", "Left Wrist", "Right Wrist", "Lower Neck", "Upper Neck",
    "Left Leg", "Right Leg", "Left Ankle", "Right Ankle", "Waist",
    "Left Ear 1", "Right Ear 1", "Left Ear 2", "Right Ear 2", "Left Ear 3", "Right Ear 3",
    "Tail Fins", "Right Pect Fin", "Left Pect Fin",
    "Body 1", "Body 2", "Body 3", "Body 4", "Body 5",
    "Left Eye", "Right Eye",
    "InnerMatSphere", "outerMatSphere", "nullMatSphere",
};
// An empty row would leave its reference unresolved; every row is named.
template <size_t N>
constexpr bool AllNamed(const std::string_view (&table)[N])
{
    // Runs inside the static_asserts below, so a row written as "" stops the build and costs
    // nothing at run time.
    for (std::string_view row : table)
        if (row.empty()) return false;
    return true;
}

// The position of a text is its row number, so the count guards the numbering. A forgotten comma
// makes the compiler join two neighbouring literals, which would drop one row and move every later
// one down by one; the fixed 105 catches that. It does not catch two rows that changed places.
static_assert(std::size(k1024) == 105 && AllNamed(k1024));

// The order is part of the data and must not be tidied: row 10 is the right camera and row 11 the
// left one, and the fourth shadow camera stands at row 18, apart from the first three at rows 7 to
// 9.
constexpr std::string_view k1025[] = {
    "Main Camera", "Side Camera", "Top Camera", "Front Camera", "Posing Camera", "Dolly Camera",
    "Shadow Lite 1 Cam", "Shadow Lite 2 Cam", "Shadow Lite 3 Cam", "Right Camera", "Left Camera",
    "Face Camera", "LHand Camera", "RHand Camera", "Aux Camera", "Back Camera", "Bottom Camera",
    "Shadow Cam Lite 4",
};
static_assert(std::size(k1025) == 18 && AllNamed(k1025));

// Case is returned as spelled here, so rows 9 and 10 come back in capitals.
constexpr std::string_view k1026[] = {
    "Ball", "Box", "Cane", "Stairs", "Torus", "Cyl", "Cone", "Square", "GROUND", "UNIVERSE",
};
static_assert(std::size(k1026) == 10 && AllNamed(k1026));

// Has no getter of its own, unlike the other arrays; getStringRes reads it directly.
constexpr std::string_view k1027[] = {"Light 1", "Light 2", "Light 3"};
static_assert(std::size(k1027) == 3 && AllNamed(k1027));

// Rows 51 and 52 differ only in the case of their first letter, so a search by text that ignores
// case could not tell them apart. The row number can.
constexpr std::string_view k1028[] = {
    "Taper", "Twist", "Side-Side", "Bend", "Scale", "xScale", "yScale", "zScale",
    "xRotate", "yRotate", "zRotate", "xTrans", "yTrans", "zTrans",
    "Focal", "Pitch", "Yaw", "Roll", "Red", "Green", "Blue", "Intensity", "Turn", "Front-Back",
    "DollyX", "DollyY", "DollyZ", "Shadow", "Map Size", "PanX", "PanY", "Zoom",
    "xTranB", "yTranB", "yTranB", "xOffset", "yOffset", "zOffset", "xOrbit", "yOrbit", "zOrbit",
    "Hand Type", "BreastSize", "OriginX", "OriginY", "OriginZ",
    "Fatness", "Grasp", "Thumb Grasp", "Spread", "Curve", "curve", "Up-Down",
};
static_assert(std::size(k1028) == 53 && AllNamed(k1028));

// Several texts occur twice, for example at rows 47 and 48. Each copy holds a number of its own:
// removing row 48 would turn row 49, "p4 man texture", into row 48 and shift everything after it.
constexpr std::string_view k1029[] = {
    "No Bump", "Male Muscle Bump", "Female Muscle Bump", "None", "Male Muscle Texture",
    "Female Muscle Texture", "Ground Default Texture",
    // 8-15: the standard figures' textures.
    "male casual texture", "female casual texture", "male nude texture", "female nude texture",
    "male business texture", "female business texture", "infant casual texture", "child casual texture",
    "ground Default Texture", "angelfishmap",
    // 18-46: further textures in alphabetical order.
    "biz man texture", "biz woman texture", "casual boy texture", "casual girl texture", "cat texture",
    "chimp texture", "cow texture", "dog texture", "dolphin texture", "eagle texture", "fish texture",
    "frog texture", "horse texture", "lion texture", "mannequin texture", "nude boy texture",
    "nude girl texture", "nude man texture", "nude woman texture", "owl texture", "panther texture",
    "parrot texture", "penguin texture", "pig texture", "rabbit texture", "ram texture",
    "raptor texture", "raptor texture", "wolfmap",
    "p4 man bump", "p4 man bump", "p4 man texture", "p4 man texture2",
    "p4 woman bump", "p4 woman bump", "p4 woman texture", "p4 woman texture2",
    "p4casboy", "p4casgirl", "p4infant", "p4nudboy", "p4nudgrl", "snakelo",
};
static_assert(std::size(k1029) == 60 && AllNamed(k1029));

// "Spread" is row 10 here and row 50 in table 1028, so a row number means nothing without its
// table number.
constexpr std::string_view k1037[] = {
    "Relaxed", "Cupped", "Limp", "Quirky relaxed", "Greetings", "Flat", "Coupled", "Reach", "Taut", "Spread",
    "Push", "Scratch", "Scrape", "Gnarled", "Fist", "Pont", "Gun Point", "Peace", "Pinky Point", "OK",
};
static_assert(std::size(k1037) == 20 && AllNamed(k1037));

// Taking the array by reference lets the compiler deduce N, so the range check follows the table's
// real length without a separate count.
template <size_t N>
std::string Row(const std::string_view (&table)[N], int index)
{
    // The test for less than 1 comes first because a negative index converted to size_t would
    // become a huge number. In table 1024, index 1 reads table[0], "Body", index 105 reads
    // table[104], "nullMatSphere", and index 106 gives the empty text.
    if (index < 1 || size_t(index) > N) return {};
    return std::string(table[index - 1]);
}

}  // namespace

std::string getStringRes1024(int index) { return Row(k1024, index); }
std::string getStringRes1025(int index) { return Row(k1025, index); }
std::string getStringRes1026(int index) { return Row(k1026, index); }
std::string getStringRes1028(int index) { return Row(k1028, index); }
std::string getStringRes1029(int index) { return Row(k1029, index); }
std::string getStringRes1037(int index) { return Row(k1037, index); }

// An empty result is the one sign of failure, for an unknown table and for an unknown row alike.
// Both callers below test for it before they touch their text, so no valid row may ever be empty.
std::string getStringRes(int table, int index)
{
    switch (table) {
    case 1024: return getStringRes1024(index);
    case 1025: return getStringRes1025(index);
    case 1026: return getStringRes1026(index);
    case 1027: return Row(k1027, index);
    case 1028: return getStringRes1028(index);
    case 1029: return getStringRes1029(index);
    case 1037: return getStringRes1037(index);
    // This table has a single known row, so a comparison replaces an array that would need 23
    // empty rows before it.
    case 1052: return index == 24 ? ":Runtime:Geometries:maleCasLo:maleCasLo.obj" : "";
    default: return {};
    }
}

void Mimic_GetStringRes(char* text, int table, int index)
{
    const std::string resource = getStringRes(table, index);
    // Leaving before the copy keeps the caller's buffer untouched when there is nothing to put in
    // it.
    if (resource.empty() || !text) return;
    // With 255 characters at most, the terminator lands at text[255] at the latest, the last byte
    // of a 256-byte buffer.
    const size_t n = resource.size() < 255 ? resource.size() : 255;
    std::memcpy(text, resource.data(), n);
    text[n] = '\0';
}

// For "GetStringRes(1024,3)" the two numbers read are 1024 and 3, and text becomes "Neck". With
// row 106 the lookup comes back empty, the answer is false and text keeps the reference.
bool CR2_ResolveStringRes(std::string& text)
{
    static constexpr std::string_view kPrefix = "GetStringRes(";
    int table = 0, index = 0;
    // The match is case-sensitive and must begin at the first character. A text shorter than the
    // prefix compares as different, so the pointer below never starts past the end.
    if (text.compare(0, kPrefix.size(), kPrefix) != 0) return false;
    // Points into text itself, so text must not change until both numbers are read; the result is
    // therefore built in a separate string and moved in last.
    const char* at = text.c_str() + kPrefix.size();
    // A number beyond 32 bits fails instead of wrapping into a row: 4294967320 is not row 24.
    if (!CR2_ParseIntAt(at, table) || *at++ != ',' || !CR2_ParseIntAt(at, index)) return false;
    std::string resource = getStringRes(table, index);
    if (resource.empty()) return false;
    text = std::move(resource);
    return true;
}
