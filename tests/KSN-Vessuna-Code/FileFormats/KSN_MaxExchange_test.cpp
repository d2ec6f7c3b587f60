// The 3DS Max exchange. The plug-in is played by the tests in a private
// temporary folder: they write its script, OBJ paths, material files and
// flags, and take the program's changes from another thread.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "KSN_InterchangeTestSupport.h"
#include "KSN_MaxExchange.h"
#include "QORLanguage.h"
#include "QORMaterial.h"
#include "QORMaterialMapSource.h"

namespace {

using namespace ksn_interchange_test;

// The project of these tests: its object import makes a one-quad object
// with the material "Skin" for every OBJ file that exists and is not empty,
// and records the paths it was given.
class TExchangeProject : public TKSN_Project {
public:
    // Holds each path in call order, and a path is added before its file is looked at. So a
    // refused empty file is listed, while a path the exchange never handed over is absent; the
    // tests tell the two cases apart by this list.
    std::vector<std::string> Imported;
    // The file's text is not parsed, only its existence and size count. The new object is called
    // "Imported" here, so a later count of "Head" also proves that the receive gave it the name
    // from the script.
    bool ImportObject(const char* path) override
    {
        Imported.push_back(path);
        std::error_code error;
        if (!fs::exists(path) || fs::file_size(path, error) == 0) return false;
        TKSN_Object* object = MakeGridObject(this, "Imported", 1, 1);
        SetCurrentObject(object);
        return true;
    }
};

// SetUp points TMPDIR at a fresh folder below Root, so all exchange files of one test land there
// and do not meet those of another run. Tests play the plug-in by writing files through T and
// WriteT, then call KSN_InterApp_CommandCB and look at files, messages, dialogs and the project.
class MaxExchangeTest : public ProjectFileFixture {
protected:
    fs::path Temp;
    std::string SavedTmp;
    // Tells an unset TMPDIR from one set to an empty string, which SavedTmp alone cannot do;
    // TearDown unsets the variable in the first case and sets it again in the second.
    bool HadTmp = false;
    std::string Prefix;
    TKSN_Tool* MoveView = nullptr;

    void SetUp() override
    {
        ProjectFileFixture::SetUp();
        // The fixture's own project is swapped for one with the scripted import. P() relies on
        // this swap for its cast.
        delete Project;
        Project = new TExchangeProject;
        // The new project's default brush shape queued an interface refresh.
        QOREvents_Clean();
        Log.clear();
        // mkdtemp needs the six X at the end and writes the name it chose back over them, so it
        // gets the string's own buffer and the result is read from the same string.
        std::string pattern = (Root / "tmpXXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        Temp = pattern;
        const char* old = std::getenv("TMPDIR");
        HadTmp = old != nullptr;
        // The old value is copied before setenv runs, because the pointer from getenv may no
        // longer be valid after the environment changes.
        SavedTmp = old ? old : "";
        ::setenv("TMPDIR", Temp.c_str(), 1);
        // Asked for only after TMPDIR is changed, as the folder in the prefix comes from it. If
        // the prefix did not lie in Temp, the check below would end SetUp and the test body would
        // not run, so no test writes into the real shared folder.
        Prefix = KSN_InterApp_TransportPrefix();
        ASSERT_EQ(Prefix, Temp.string() + "/KSN-Transport\\");
        MoveView = MakeTool<TKSN_Tool>("Move View", App->navigationTools);
    }
    void TearDown() override
    {
        if (HadTmp)
            ::setenv("TMPDIR", SavedTmp.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        ProjectFileFixture::TearDown();
    }

    TExchangeProject& P() { return *static_cast<TExchangeProject*>(Project); }
    // The prefix ends in a backslash, which is an ordinary character in a POSIX file name.
    // T("Max2KSN.script") is therefore one file in Temp named "KSN-Transport\Max2KSN.script", and
    // no subfolder has to be created for it.
    std::string T(const char* name) const { return Prefix + name; }
    void WriteT(const char* name, const std::string& text) const { WriteFile(T(name), text); }

    // An OBJ file (its content is the test import's business) with its material file.
    std::string SendObjectFile(const std::string& path, const std::string& materials)
    {
        fs::create_directories(fs::path(path).parent_path());
        // The text only has to be non-empty, since the test import refuses a file of size 0.
        WriteFile(path, "v 0 0 0\n");
        // The suffix goes after the whole OBJ name: "Head.obj" is paired with
        // "Head.obj.materials".
        WriteFile(path + ".materials", materials);
        return path;
    }
    // Builds the six lines of one channel: name, map, strength, red, green, blue. Record("Color",
    // "", 0.5, 1, 0.25, 1) gives "Color", an empty line, 0.50000000, 1.00000000, 0.25000000 and
    // 1.00000000. The empty line has to stay, because the values are found by their position.
    static std::string Record(const char* name, const char* map, double strength, double r, double g, double b)
    {
        return QORFormat("%s\n%s\n%.8f\n%.8f\n%.8f\n%.8f\n", name, map, strength, r, g, b);
    }
    // The five channels that follow "Color" in a material's records, in the order the send tests
    // expect them, each with no map and all four numbers at 1.
    static std::string DefaultRecords()
    {
        std::string text;
        for (const char* channel : {"Ambient", "Specular", "Bump", "Displacement", "Transparency"})
            text += Record(channel, "", 1, 1, 1, 1);
        return text;
    }
    std::vector<TKSN_Object*> Objects()
    {
        std::vector<TKSN_Object*> list;
        // The caller owns the returned list, hence the unique_ptr, but not the objects in it. The
        // pointers are copied out so that they can be used after the list is gone.
        std::unique_ptr<TQORNewStaticList<TKSN_Object*>> objects(Project->GetObjectList());
        for (TKSN_Object* object : *objects) list.push_back(object);
        return list;
    }
    int CountNamed(const char* name)
    {
        int n = 0;
        // The comparison is exact and minds the case, so an object named "HEAD" does not count as
        // "Head".
        for (TKSN_Object* object : Objects()) n += std::string(object->GetName()) == name;
        return n;
    }
};

// ============================================================================
// Receive
// ============================================================================

TEST_F(MaxExchangeTest, ScriptOfOnlyTheVersionFinishesWithTheViewTool)
{
    WriteT("Max2KSN.script", "4.2.8.0\n");
    // Element 5 is 0 in the expected matrix, so a receive that left the matrix alone would fail at
    // index 5.
    App->baseOrientationMatrix[5] = 3.0f;
    Project->FlipNormalsOnImport = true;
    // The argument selects the action: 0 receives, 1 sends, 2 saves the maps and 3 polls for the
    // plug-in's flags.
    EXPECT_TRUE(KSN_InterApp_CommandCB(0));
    EXPECT_TRUE(fs::exists(T("KSN-Transport-Finished.flag")));
    EXPECT_EQ(App->currentTool, MoveView);
    EXPECT_TRUE(P().Imported.empty());
    // A quarter turn about the x axis, with the y and z parts exchanged and one of them negated.
    const float expected[16] = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(App->baseOrientationMatrix[i], expected[i]) << i;
    // The entry must exist before its place is compared: a negative index for a missing "push 285"
    // would let the order check below pass by itself.
    EXPECT_GE(IndexOf("push 285"), 0);
    EXPECT_GT(IndexOf("push 432"), IndexOf("push 285"));
    EXPECT_TRUE(Project->FlipNormalsOnImport) << "the import options come back";
    EXPECT_TRUE(Warnings.empty());
}

TEST_F(MaxExchangeTest, SentObjectAppearsAfterAPollAndAPump)
{
    // The "material" line selects "Skin", and the records after it apply to that material. The map
    // is given with a Windows folder, and the channel is expected to hold only "skin.png", so the
    // path has to be cut at the backslash.
    const std::string obj = SendObjectFile((Temp / "Head.obj").string(),
                                           "material\nSkin\n" + Record("Color", "C:\\maps\\skin.png", 0.75, 0.5, 0.25, 1) +
                                               DefaultRecords());
    WriteT("Max2KSN.script", "4.2.8.0\nHead\n" + obj + "\n");
    // The flag is an empty file: its existence is the whole message. The script is written before
    // it, since a raised flag means that the script is ready.
    WriteT("Max2KSN.sending", "");
    EXPECT_TRUE(KSN_InterApp_CommandCB(3));
    EXPECT_FALSE(fs::exists(T("Max2KSN.sending"))) << "the flag is taken";
    EXPECT_TRUE(Contains(Prints, "Receiving data from host"));
    EXPECT_EQ(CountNamed("Head"), 0) << "the receive waits for the pump";

    // The poll only took the flag and queued the work; the import itself runs here, when the
    // events are processed.
    KestruneEvents_ProcessEvents();
    ASSERT_EQ(CountNamed("Head"), 1);
    TKSN_Object* head = Project->GetCurrentObject();
    ASSERT_NE(head, nullptr);
    EXPECT_STREQ(head->GetName(), "Head");
    TQORMaterialChannel* color = head->Mesh->Materials->GetItemAs(0)->GetChannelFromName("Color");
    EXPECT_STREQ(color->GetMapFileName(), "skin.png");
    EXPECT_FLOAT_EQ(color->Strength, 0.75f);
    EXPECT_FLOAT_EQ(color->Color[0], 0.5f);
    EXPECT_FLOAT_EQ(color->Color[1], 0.25f);
    EXPECT_FLOAT_EQ(color->Color[2], 1.0f);
    EXPECT_TRUE(Contains(Prints, "Received Object From Host"));
    EXPECT_TRUE(fs::exists(T("KSN-Transport-Finished.flag")));
}

// While the start file is still to be opened, the poll leaves every flag
// of the plug-in where it is: what it received then would go with the empty
// project that the start file replaces. Once it is open the flags are taken.
TEST_F(MaxExchangeTest, FlagsWaitUntilTheStartFileIsOpen)
{
    const std::string obj = SendObjectFile((Temp / "Head.obj").string(), "");
    WriteT("Max2KSN.script", "4.2.8.0\nHead\n" + obj + "\n");
    for (const char* flag : {"Max2KSN.sending", "Max2KSN.please.send", "Max2KSN.please.sync"}) WriteT(flag, "");
    App->startFilePending = true;
    EXPECT_TRUE(KSN_InterApp_CommandCB(3));
    // The pump runs although nothing should be queued. Without it, a receive that was wrongly
    // queued by the poll would go unseen by the checks below.
    KestruneEvents_ProcessEvents();
    for (const char* flag : {"Max2KSN.sending", "Max2KSN.please.send", "Max2KSN.please.sync"})
        EXPECT_TRUE(fs::exists(T(flag))) << flag;
    EXPECT_EQ(CountNamed("Head"), 0);
    EXPECT_FALSE(fs::exists(T("KSN2MAX.script")));

    App->startFilePending = false;
    fs::remove(T("Max2KSN.please.send"));   // a send would wait for a plug-in that is not here
    EXPECT_TRUE(KSN_InterApp_CommandCB(3));
    KestruneEvents_ProcessEvents();
    EXPECT_FALSE(fs::exists(T("Max2KSN.sending")));
    EXPECT_FALSE(fs::exists(T("Max2KSN.please.sync")));
    EXPECT_EQ(CountNamed("Head"), 1);
}

TEST_F(MaxExchangeTest, ExistingNameAnsweredNoIsSkipped)
{
    TKSN_Object* old = MakeGridObject(Project, "Head", 1, 1);
    const std::string head = SendObjectFile((Temp / "Head.obj").string(), "");
    const std::string tail = SendObjectFile((Temp / "Tail.obj").string(), "");
    // The script says "HEAD" while the project has "Head". The question must still come, so names
    // are matched without regard to case, and the box shows the spelling of the script.
    WriteT("Max2KSN.script", "4.2.8.0\nHEAD\n" + head + "\nTail\n" + tail + "\n");
    Dialogs.Answers = {TOSBoxAnswer::No};
    EXPECT_TRUE(KSN_InterApp_CommandCB(0));
    ASSERT_EQ(Dialogs.Boxes.size(), 1u);
    EXPECT_EQ(Dialogs.Boxes[0].Text, "The object 'HEAD' already exists. Would you like to replace it?");
    EXPECT_EQ(P().Imported, (std::vector<std::string>{tail}));
    EXPECT_EQ(CountNamed("Head"), 1);
    // Compares the pointer, not the name: the very object from before must still be there, not a
    // new one that carries its name.
    EXPECT_EQ(Objects().front(), old);
    EXPECT_EQ(CountNamed("Tail"), 1);
}

TEST_F(MaxExchangeTest, ReplaceDeletesOnlyTheMatchedObject)
{
    MakeGridObject(Project, "Head", 1, 1);
    auto* camera = new TKSN_Camera;
    camera->SetName("%s", "Camera");
    Project->Objects->AddItem(camera);
    // Both the camera and "Hat" are highlighted while "Head" is replaced. A replacement that
    // deleted the highlighted items would take them along.
    camera->multiSelected = true;
    TKSN_Object* highlighted = MakeGridObject(Project, "Hat", 1, 1);
    highlighted->multiSelected = true;
    const std::string head = SendObjectFile((Temp / "Head.obj").string(), "");
    WriteT("Max2KSN.script", "4.2.8.0\nHead\n" + head + "\n");
    Dialogs.Answers = {TOSBoxAnswer::Yes};
    EXPECT_TRUE(KSN_InterApp_CommandCB(0));
    EXPECT_EQ(CountNamed("Head"), 1);
    EXPECT_EQ(CountNamed("Camera"), 1) << "a highlighted camera survives";
    EXPECT_EQ(CountNamed("Hat"), 1);
    EXPECT_EQ(Project->GetCurrentObject()->GetName(), std::string("Head"));
}

// The plug-in may fail to write an object's file: the object of that name,
// though the user said to replace it, stays until one is read in its place,
// and a file that is not there is named.
TEST_F(MaxExchangeTest, AnObjectWhoseFileCannotBeReadLeavesTheOneItWouldReplace)
{
    TKSN_Object* head = MakeGridObject(Project, "Head", 1, 1);
    TKSN_Object* hat = MakeGridObject(Project, "Hat", 1, 1);
    const std::string missing = (Temp / "Head.obj").string(), empty = (Temp / "Hat.obj").string();
    WriteFile(empty, "");
    const std::string tail = SendObjectFile((Temp / "Tail.obj").string(), "");
    // Three cases in one script: the file of "Head" does not exist, that of "Hat" is empty and
    // that of "Tail" is good. "Tail" comes last, so its arrival shows that the two failures before
    // it do not end the receive.
    WriteT("Max2KSN.script", "4.2.8.0\nHead\n" + missing + "\nHat\n" + empty + "\nTail\n" + tail + "\n");
    Dialogs.Answers = {TOSBoxAnswer::Yes, TOSBoxAnswer::Yes};
    KSN_InterApp_CommandCB(0);
    EXPECT_EQ(Dialogs.Boxes.size(), 2u) << "both replacements were asked for";
    EXPECT_TRUE(Contains(Warnings, "The object 'Head' was not received: the file " + missing + " could not be found."));
    EXPECT_EQ(P().Imported, (std::vector<std::string>{empty, tail})) << "a missing file is not read";
    const std::vector<TKSN_Object*> objects = Objects();
    // Looks for the original pointers, so an object deleted and made again under the same name
    // would not pass.
    EXPECT_NE(std::find(objects.begin(), objects.end(), head), objects.end());
    EXPECT_NE(std::find(objects.begin(), objects.end(), hat), objects.end());
    EXPECT_EQ(CountNamed("Head"), 1);
    EXPECT_EQ(CountNamed("Hat"), 1);
    EXPECT_EQ(CountNamed("Tail"), 1);
}

TEST_F(MaxExchangeTest, LongObjPathIsReadWhole)
{
    // Each pass adds a slash and 60 letters, so the folder ends with at least 380 characters while
    // each part stays well below the usual limit of 255 for one name. "/Body.obj" adds 9. A path
    // of 389 characters, for example, then gets 11 letters "b" before the file name and comes to
    // exactly 400.
    fs::path folder = Temp;
    while (folder.string().size() < 380) folder /= std::string(60, 'd');
    const std::string obj = (folder / "Body.obj").string();
    ASSERT_GE(obj.size(), 400u - 20u);
    const std::string padded = obj.size() >= 400 ? obj : (folder / (std::string(400 - obj.size(), 'b') + "Body.obj")).string();
    ASSERT_GE(padded.size(), 400u);
    SendObjectFile(padded, "material\nSkin\n" + Record("Color", "", 0.5, 0, 0, 0) + DefaultRecords());
    // Two names share one OBJ path, so the same file is read twice and has to give two separate
    // objects.
    WriteT("Max2KSN.script", "4.2.8.0\nBody\n" + padded + "\nLegs\n" + padded + "\n");
    Dialogs.Answers = {TOSBoxAnswer::No};   // not asked: the names differ
    EXPECT_TRUE(KSN_InterApp_CommandCB(0));
    EXPECT_EQ(P().Imported, (std::vector<std::string>{padded, padded}));
    EXPECT_EQ(CountNamed("Body"), 1);
    EXPECT_EQ(CountNamed("Legs"), 1);
    EXPECT_TRUE(Dialogs.Boxes.empty());
}

TEST_F(MaxExchangeTest, MaterialFileQuirks)
{
    // An unknown material's record lines each draw a warning until the next
    // "material"; a record cut short reads its missing values as 0.
    const std::string obj = SendObjectFile((Temp / "Head.obj").string(),
                                           "material\nNoSuch\nColor\n\nmaterial\nSkin\nColor\nmap.png\n0.5\n");
    // In the file above, "NoSuch" is not in the object, so "Color" and the empty line after it are
    // each taken as a command and warned about. The second "material" selects "Skin", whose record
    // ends after the strength 0.5 and leaves the three colour values at 0.
    WriteT("Max2KSN.script", "4.2.8.0\nHead\n" + obj + "\n");
    EXPECT_TRUE(KSN_InterApp_CommandCB(0));
    EXPECT_TRUE(Contains(Warnings, "Unknown command in material file (Color)"));
    EXPECT_TRUE(Contains(Warnings, "Unknown command in material file ()"));
    TQORMaterialChannel* color = Project->GetCurrentObject()->Mesh->Materials->GetItemAs(0)->GetChannelFromName("Color");
    EXPECT_STREQ(color->GetMapFileName(), "map.png");
    EXPECT_FLOAT_EQ(color->Strength, 0.5f);
    EXPECT_FLOAT_EQ(color->Color[0], 0.0f);
}

TEST_F(MaxExchangeTest, ReceiveFailuresWarnAndGiveTheToolBack)
{
    App->currentTool = MakeTool<TKSN_Tool>("Sculpt", App->sculptTools);
    // No script has been written yet, so this receive fails at its first step. The tool that was
    // current must be current again afterwards.
    EXPECT_FALSE(KSN_InterApp_CommandCB(0));
    EXPECT_TRUE(Contains(Warnings, "Error receiving data from host (a)"));
    EXPECT_STREQ(App->currentTool->GetName(), "Sculpt");

    const std::string obj = (Temp / "Head.obj").string();
    WriteFile(obj, "v 0 0 0\n");   // no material file
    // The differing version only draws a warning and the receive goes on, as the second warning
    // about the material file shows. It is the missing material file that makes the command return
    // false.
    WriteT("Max2KSN.script", "4.2.0.0\nHead\n" + obj + "\n");
    EXPECT_FALSE(KSN_InterApp_CommandCB(0));
    EXPECT_TRUE(Contains(Warnings, "Versions are out of sync between the application and the plug-in"));
    EXPECT_TRUE(Contains(Warnings, "Error receiving material information (a)"));
    EXPECT_STREQ(App->currentTool->GetName(), "Sculpt");
    EXPECT_FALSE(fs::exists(T("KSN-Transport-Finished.flag")));
}

// The transport folder is shared: a pipe nobody writes to never opens and
// an endless device never ends, in the place of any file the exchange reads
// or writes.
TEST_F(MaxExchangeTest, PipesAndDevicesInPlaceOfTheExchangeFilesAreRefused)
{
    // Whatever stands at the path is removed first, because mkfifo fails and create_symlink throws
    // when the name is taken. Removing a link leaves its target alone.
    const auto plant = [&](const std::string& path, bool pipe) {
        fs::remove(path);
        if (pipe)
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        else
            fs::create_symlink("/dev/zero", path);
    };
    for (bool pipe : {true, false}) {
        SCOPED_TRACE(pipe ? "pipe" : "device");
        // The script, read by receive and by send.
        plant(T("Max2KSN.script"), pipe);
        Warnings.clear();
        // Opening a pipe for reading normally blocks until someone opens it for writing. An
        // exchange that did so would hang here instead of failing a check.
        EXPECT_FALSE(KSN_InterApp_CommandCB(0));
        EXPECT_TRUE(Contains(Warnings, "Error receiving data from host (a)"));
        Warnings.clear();
        EXPECT_FALSE(KSN_InterApp_CommandCB(1));
        EXPECT_TRUE(Contains(Warnings, "Cannot read the script file Max2KSN.script"));

        // A received object's material file (a new name each round: the
        // first round's object is in the project by then).
        const std::string name = pipe ? "Head" : "Face";
        const std::string obj = (Temp / (name + ".obj")).string();
        WriteFile(obj, "v 0 0 0\n");
        plant(obj + ".materials", pipe);
        // The planted entry must go before the script is written: writing to the pipe would block
        // for want of a reader, and writing to the link would go to the device.
        fs::remove(T("Max2KSN.script"));
        WriteT("Max2KSN.script", "4.2.8.0\n" + name + "\n" + obj + "\n");
        Warnings.clear();
        EXPECT_FALSE(KSN_InterApp_CommandCB(0));
        EXPECT_TRUE(Contains(Warnings, "Error receiving material information (a)"));

        // The flag the program raises: what stood there is replaced by a plain file.
        plant(T("KSN-Transport-Finished.flag"), pipe);
        fs::remove(obj + ".materials");
        WriteFile(obj + ".materials", DefaultRecords());
        EXPECT_TRUE(KSN_InterApp_CommandCB(0));
        // symlink_status looks at the entry itself and does not follow it, so a link left in place
        // fails the check whatever it points to.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(T("KSN-Transport-Finished.flag"))));
        fs::remove(T("KSN-Transport-Finished.flag"));
    }
}

TEST_F(MaxExchangeTest, IdleWorkPollsOnceRegistered)
{
    WriteT("Max2KSN.please.sync", "");
    // The hook is static and outlives a project, so it is cleared before the first check and again
    // after the second idle call; otherwise the outcome would depend on which tests ran before.
    TKSN_Project::InterApplicationPollHook = nullptr;
    Project->OnIdleOrPassive();
    EXPECT_TRUE(fs::exists(T("Max2KSN.please.sync"))) << "nothing polls before registration";

    KSN_RegisterInterAppExchange();
    Project->OnIdleOrPassive();
    TKSN_Project::InterApplicationPollHook = nullptr;
    EXPECT_FALSE(fs::exists(T("Max2KSN.please.sync")));
    bool queued = false;
    // Walks the queue until PeekEvent returns null. The expected event carries command 2, the
    // number that saves the maps, and a callback to run it.
    for (int i = 0; TQOREvent* event = QOREvents_PeekEvent(i); ++i)
        queued = queued || (event->GetCommand() == 2 && event->callback != nullptr);
    EXPECT_TRUE(queued) << "the map save waits for the pump";
}

// ============================================================================
// Send
// ============================================================================

// Plays the plug-in's reading: deletes "KSN2Max.sending" once it appears.
class TPluginReader {
public:
    explicit TPluginReader(std::string flag)
        : Thread([this, flag] {
              // The time limit ends the thread even if the flag never comes, so a failed send
              // cannot keep it running for good.
              const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
              while (!Stop && std::chrono::steady_clock::now() < end) {
                  std::error_code ignored;
                  // remove returns true only if it deleted something, so seeing the flag and
                  // taking it are one step. The overload with an error code is used because an
                  // exception that left the thread would end the whole test program.
                  if (fs::remove(flag, ignored)) {
                      Took = true;
                      return;
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
              }
          })
    {
    }
    // A std::thread that is still joinable when destroyed ends the program, so the destructor asks
    // the loop to stop and waits for it. After the block in a test, the thread no longer touches
    // the folder.
    ~TPluginReader()
    {
        Stop = true;
        Thread.join();
    }
    std::atomic<bool> Stop{false};
    std::atomic<bool> Took{false};

private:
    // Declared after Stop and Took, since members are initialised in the order of declaration: the
    // thread starts at once and uses both flags.
    std::thread Thread;
};

TEST_F(MaxExchangeTest, SendWithoutMarkersWritesNamesOnly)
{
    MakeGridObject(Project, "Head", 1, 1);
    TKSN_Object* picture = MakeGridObject(Project, "Photo", 1, 1);
    picture->Mesh->ForceColorTextureDisplay = true;
    WriteT("Max2KSN.script", "4.2.8.0\nHead\n/x/Head.obj\n");
    {
        // The reader must be running before the send starts, because the send waits for
        // "KSN2Max.sending" to disappear and would otherwise ask the user about it.
        TPluginReader plugin(T("KSN2Max.sending"));
        EXPECT_TRUE(KSN_InterApp_CommandCB(1));
    }
    // Only "Head" is counted, as an object with ForceColorTextureDisplay set is left out. The two
    // 0 lines stand where the next test, with both markers in the script, has 1 and 1.
    EXPECT_EQ(ReadText(T("KSN2MAX.script")), "4.2.8.0\n1\nHead\n0\n0\nEND_OBJECT_DEFINITION\n");
    EXPECT_TRUE(fs::exists(T("KSN-Transport-Finished.flag")));
    EXPECT_FALSE(fs::exists(T("KSN2Max.sending")));
}

TEST_F(MaxExchangeTest, SendWithMaterialsAndUVsWritesTheRecords)
{
    TKSN_Object* head = MakeGridObject(Project, "Head", 1, 1);
    TQORMaterialChannel* color = head->Mesh->Materials->GetItemAs(0)->GetChannelFromName("Color");
    color->Strength = 0.5f;
    color->Color[1] = 0.25f;
    // One marker is in lower case and stands before the object, the other has blanks around it and
    // stands at the end. Both must be recognised.
    WriteT("Max2KSN.script", "4.2.8.0\nuv_mapping\nHead\n/x/Head.obj\n MAP_ASSIGNMENTS \n");
    {
        TPluginReader plugin(T("KSN2Max.sending"));
        EXPECT_TRUE(KSN_InterApp_CommandCB(1));
    }
    std::string expected = "4.2.8.0\n1\nHead\n1\n1\n******** Materials ***************\n1\nSkin\n" +
                           Record("Color", "", 0.5, 1, 0.25, 1);
    for (const char* channel : {"Ambient", "Specular", "Bump", "Displacement", "Transparency"}) {
        // The remaining values are read from the material itself, so the test does not depend on
        // the defaults of a new material.
        TQORMaterialChannel* c = head->Mesh->Materials->GetItemAs(0)->GetChannelFromName(channel);
        expected += Record(channel, "", c->Strength, c->Color[0], c->Color[1], c->Color[2]);
    }
    // A grid of one quad has four vertices, written as u and v on separate lines: (0, 0), (1, 0),
    // (0, 1), (1, 1). The polygon runs around the quad as v, v + 1, v + cols + 2, v + cols + 1,
    // which is 0, 1, 3, 2 for v = 0 and cols = 1.
    expected += "******** UV array ***************\n4\n"
                "0.00000000\n0.00000000\n1.00000000\n0.00000000\n0.00000000\n1.00000000\n1.00000000\n1.00000000\n"
                "******** UV polygons ***************\n1\n4\n0\n1\n3\n2\n"
                "END_OBJECT_DEFINITION\n";
    EXPECT_EQ(ReadText(T("KSN2MAX.script")), expected);
}

TEST_F(MaxExchangeTest, PluginThatNeverReadsIsAskedAboutAndCancelled)
{
    MakeGridObject(Project, "Head", 1, 1);
    WriteT("Max2KSN.script", "4.2.8.0\n");
    Dialogs.Answers = {TOSBoxAnswer::Cancel};
    // No reader runs here, so the wait ends in the question. Cancelling is not a failure: the
    // command still returns true, and the flag is taken back so that a plug-in opened later does
    // not find it.
    EXPECT_TRUE(KSN_InterApp_CommandCB(1));
    ASSERT_EQ(Dialogs.Boxes.size(), 1u);
    EXPECT_EQ(Dialogs.Boxes[0].Kind, TOSBoxKind::OkCancel);
    EXPECT_EQ(Dialogs.Boxes[0].Text, "3DS Max has not started receiving the data. Please open the Kestrune panel in "
                                     "3DS Max.\n\nPress cancel to stop sending the changes");
    EXPECT_FALSE(fs::exists(T("KSN2Max.sending")));
}

TEST_F(MaxExchangeTest, SendThatDoesNotFitOnTheDiskRaisesNoFlag)
{
    MakeGridObject(Project, "Head", 1, 1);
    WriteT("Max2KSN.script", "4.2.8.0\nMAP_ASSIGNMENTS\nUV_MAPPING\n");
    bool sent = false;
    // A flag would make the plug-in take the cut script for all the changes.
    ExpectFullDiskReported(Root, [&] { sent = KSN_InterApp_CommandCB(1); }, "Cannot write script file", [&] {
        // Any of three signs means that the cut script was taken as complete: the command returned
        // true, the finished flag exists, or a box was shown, as happens when a send waits for the
        // plug-in.
        return sent || fs::exists(T("KSN-Transport-Finished.flag")) || !Dialogs.Boxes.empty();
    });
}

TEST_F(MaxExchangeTest, SendWithoutScriptWarns)
{
    EXPECT_FALSE(KSN_InterApp_CommandCB(1));
    EXPECT_TRUE(Contains(Warnings, "Cannot read the script file Max2KSN.script"));
    EXPECT_TRUE(KSN_InterApp_CommandCB(7)) << "an unknown command does nothing";
}

// ============================================================================
// Save maps and channel records
// ============================================================================

TEST_F(MaxExchangeTest, SaveMapsCountsAMapSavedThroughTheDialog)
{
    TKSN_Object* head = MakeGridObject(Project, "Head", 1, 1);
    TQORMaterial* skin = head->Mesh->Materials->GetItemAs(0);
    std::vector<std::string> files;
    int n = 0;
    for (const char* channel : {"Color", "Bump", "Transparency"}) {
        TQORMaterialMapSource* map = Project->CreateMapSource();
        map->SetName("Map%d.png", n);
        // The first two maps get a file on disk and can be saved over it. The third has only the
        // name "Map2.png" and no file, so its place has to come from the dialog.
        if (n < 2) {
            files.push_back((Root / QORFormat("Map%d.png", n)).string());
            // The content "old" is a marker: if it is still there after the save, the file was not
            // overwritten.
            WriteFile(files.back(), "old");
            map->SetMapFileName(files.back().c_str());
        }
        Project->AssignMapToMaterialChannel(head->Mesh.get(), map, skin, channel);
        ++n;
    }
    const std::string chosen = (Root / "Fresh.PNG").string();
    Dialogs.Choices = {chosen};
    EXPECT_TRUE(KSN_InterApp_CommandCB(2));
    EXPECT_TRUE(Contains(Prints, "Saved 3 of 3 maps."));
    for (const std::string& file : files) EXPECT_NE(ReadText(file), "old");
    EXPECT_TRUE(fs::exists(chosen));
    EXPECT_TRUE(Contains(Warnings, "The old map files have been overwritten"));
    EXPECT_FALSE(Contains(Warnings, "recycle bin"));
    EXPECT_TRUE(fs::exists(T("KSN-Transport-Finished.flag")));
}

TEST_F(MaxExchangeTest, SaveMapsWithoutObjectsAndWithReferenceImages)
{
    EXPECT_TRUE(KSN_InterApp_CommandCB(2));
    EXPECT_TRUE(Contains(Prints, "There are no maps to save."));
    MakeGridObject(Project, "Photo", 1, 1)->Mesh->ForceColorTextureDisplay = true;
    // "Head" has no maps and "Photo" is a reference image, so the count is 0 of 0 with one
    // skipped. With no objects at all, a different message appears, as checked above.
    MakeGridObject(Project, "Head", 1, 1);
    EXPECT_TRUE(KSN_InterApp_CommandCB(2));
    EXPECT_TRUE(Contains(Prints, "Saved 0 of 0 maps (skipped 1 reference images)."));
}

TEST_F(MaxExchangeTest, ChannelRecordNumbersThatAreNotFiniteLeaveTheirValues)
{
    TQORMaterial* material = KSN_NewMaterial("Skin");
    TQORMaterialChannel* color = material->GetChannelFromName("Color");
    ASSERT_TRUE(color);
    color->Strength = 0.5f;
    // These values are exact in binary, so they can be compared with EXPECT_EQ, and each differs
    // from the others, so a value stored in the wrong place would show.
    const float before[3] = {0.125f, 0.25f, 0.375f};
    std::memcpy(color->Color, before, sizeof before);
    // After the name and the map come strength, red, green and blue. The number -1e39 is finite as
    // a double but lies beyond the float range of about 3.4e38, so it counts as not finite too. A
    // refused number still uses up its line, which is why 0.75 reaches blue.
    TTempFile file("Color\nmap.png\nnan\ninf\n-1e39\n0.75\n");
    ReadChannelFromFile(file.f, "Color", material);
    EXPECT_STREQ(color->GetMapFileName(), "map.png");
    EXPECT_EQ(color->Strength, 0.5f);
    EXPECT_EQ(color->Color[0], before[0]);
    EXPECT_EQ(color->Color[1], before[1]);
    EXPECT_EQ(color->Color[2], 0.75f);
    // This material was not added to a mesh, so the test has to free it itself.
    KSN_DeleteMaterial(material);
}

TEST_F(MaxExchangeTest, ChannelRecordOfAMissingChannel)
{
    TTempFile file;
    TQORMaterial* material = KSN_NewMaterial("Bare");
    WriteChannelToFile(file.f, "Glow", "Glow", material);
    // A missing channel still gives a full record of six lines, with "Error" as its name, an empty
    // map and four times 1, so whoever reads the records by position stays in step.
    EXPECT_EQ(file.All(), "Error\n\n1.00000000\n1.00000000\n1.00000000\n1.00000000\n");
    EXPECT_TRUE(Contains(Warnings, "Error getting the channel Glow"));
    KSN_DeleteMaterial(material);
}

} // namespace
