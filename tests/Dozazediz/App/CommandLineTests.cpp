/*
 * Tests the command-line side of the editor at three levels. First come the parsing of export and
 * demo-media requests, then projectForExport and runCommandLineExport called in-process on clips
 * generated in a temporary folder. Last is the built program run as a child process. The child
 * runs in the test folder with both output streams on pipes and no display, and with TMPDIR and
 * XDG_DATA_HOME inside the folder's tmp subfolder. Each test can therefore check what was printed,
 * the exit status, and that no temporary file was left.
 */
#include "Dozazediz/App/CommandLine.h"
#include "Dozazediz/App/EditorLaunch.h"
#include "Dozazediz/App/InstanceLock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>

#include "Dozazediz/Engines/CanvasLayoutEngine.h"
#include "Dozazediz/Engines/ExportEngine.h"
#include "Platform/Files/Files.h"
#include "Platform/Media/Asset.h"
#include "fixtures/ColourClips.h"
#include "fixtures/FileSizeLimit.h"
#include "fixtures/MediaFixtures.h"

namespace dz::app {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using dz::testing::TemporaryFolder;

// ---- parsing

TEST(CommandLineRequests, ParseOnlyTheirExactForms) {
    using Args = std::vector<std::string>;
    const auto exportOf = [](const Args& a) { return CommandLineExportRequest::parse(a); };
    const auto demoOf = [](const Args& a) { return CommandLineDemoMediaRequest::parse(a); };

    // The first argument is the program name; a .txt input is dropped from the inputs without
    // failing the parse.
    const auto request = exportOf({"dz", "--export", "out.mp4", "a.mov", "notes.txt", "b.MP4"});
    ASSERT_TRUE(request);
    EXPECT_EQ(request->outputURL, fs::path("out.mp4"));
    EXPECT_THAT(request->inputURLs, ElementsAre(fs::path("a.mov"), fs::path("b.MP4")));
    // The output is not filtered; inputs with any letter case of the five extensions are.
    EXPECT_TRUE(exportOf({"dz", "--export", "out.avi", "c.HEVC"}));
    EXPECT_TRUE(exportOf({"dz", "--export", "out.mp4", "d.qt", "e.m4v"}));

    // Rejected forms: an export with no usable input, one with no input at all, the flag in
    // another letter case, the flag after the output, and the bare program name; none of them
    // counts as a command-line utility either.
    for (const Args& args : {Args{"dz", "--export", "out.mp4", "notes.txt"}, Args{"dz", "--export", "out.mp4"},
                             Args{"dz", "--Export", "out.mp4", "a.mov"}, Args{"dz", "out.mp4", "--export", "a.mov"},
                             Args{"dz"}}) {
        EXPECT_FALSE(exportOf(args)) << ::testing::PrintToString(args);
        EXPECT_FALSE(isCommandLineUtility(args)) << ::testing::PrintToString(args);
    }

    const auto demo = demoOf({"dz", "--create-demo-media", "folder"});
    ASSERT_TRUE(demo);
    EXPECT_EQ(demo->outputDirectory, fs::path("folder"));
    // The demo request takes exactly one folder; none or two gives no request.
    EXPECT_FALSE(demoOf({"dz", "--create-demo-media"}));
    EXPECT_FALSE(demoOf({"dz", "--create-demo-media", "a", "b"}));
    EXPECT_TRUE(isCommandLineUtility({"dz", "--create-demo-media", "folder"}));
}

// ---- the export's project

class ExportProjectTest : public ::testing::Test {
protected:
    TemporaryFolder folder;

    fs::path video(const std::string& name) {
        const fs::path path = folder / name;
        dz::testing::writeSolidClip(path, {.frameCount = 3, .audioSeconds = 0.1});
        return path;
    }
    fs::path audioOnly(const std::string& name) {
        const fs::path path = folder / name;
        // Four thousand eight hundred frames at 48000 Hz make one tenth of a second of sound.
        dz::testing::ClipSpec recipe;
        recipe.width = 0;
        recipe.sampleRate = 48000;
        recipe.audioFrames = 4800;
        dz::testing::writeClip(path, recipe);
        return path;
    }
};

TEST_F(ExportProjectTest, LaysTheUsableInputsOutByTheirCount) {
    const auto a = video("a.mov"), b = video("b.MP4");
    const auto two = projectForExport({a, b}, "out");
    EXPECT_EQ(two.name, "out");
    ASSERT_EQ(two.clips().size(), 2u);
    EXPECT_EQ(two.referenceClipID(), two.clips()[0].id);
    EXPECT_EQ(two.clips()[0].name, "a.mov");
    EXPECT_EQ(two.clips()[0].filePath, a.string());
    EXPECT_EQ(two.canvas, (models::CanvasFrame{1080, 1920, 30}));
    EXPECT_EQ(two.masterBus, (models::MasterBusSettings{0, false, false, 0, 35, 1.5}));
    for (int i = 0; i < 2; ++i) {
        const auto& clip = two.clips()[static_cast<std::size_t>(i)];
        EXPECT_TRUE(clip.timelineStart.time() == media::MediaTime::zero());
        EXPECT_GT(clip.duration.time().seconds(), 0);
        // The expected layout comes from CanvasLayoutEngine itself, so this checks the preset and
        // index chosen for each clip, not the geometry.
        EXPECT_EQ(clip.visualLayout,
                  engines::CanvasLayoutEngine::transform(models::LayoutPreset::twoSideBySide, i, 2, two.canvas));
    }

    const auto one = projectForExport({a}, "solo");
    EXPECT_EQ(one.clips()[0].visualLayout,
              engines::CanvasLayoutEngine::transform(models::LayoutPreset::mainPlusInsets, 0, 1, one.canvas));

    // Ten inputs: only the first eight are looked at, two of which have no picture.
    std::vector<fs::path> ten;
    // Indices 2 and 5 are audio-only, so among take0..take7 they drop out, leaving take0, take1,
    // take3, take4, take6 and take7; the sixth clip is take7, laid out as index 5 of 6 in the
    // eight-grid.
    for (int i = 0; i < 10; ++i) {
        ten.push_back(i == 2 || i == 5 ? audioOnly("sound" + std::to_string(i) + ".mov")
                                       : video("take" + std::to_string(i) + ".mov"));
    }
    const auto six = projectForExport(ten, "many");
    ASSERT_EQ(six.clips().size(), 6u);
    EXPECT_EQ(six.clips()[5].name, "take7.mov");
    EXPECT_EQ(six.clips()[5].visualLayout,
              engines::CanvasLayoutEngine::transform(models::LayoutPreset::eightGrid, 5, 6, six.canvas));

    // Inputs with no picture are refused with the noClips case instead of giving an empty project;
    // FAIL() catches a call that throws nothing.
    try {
        projectForExport({audioOnly("only.mov")}, "none");
        FAIL();
    } catch (const engines::ExportError& e) {
        EXPECT_EQ(e.errorCase(), engines::ExportError::Case::noClips);
    }
}

TEST_F(ExportProjectTest, PathsThroughALinkAndUpAreTheFilesTheSystemOpens) {
    // "link/.." is the folder above the link's target, not the folder holding the link.
    fs::create_directories(folder / "real" / "inner");
    fs::create_directory_symlink(folder / "real" / "inner", folder / "link");
    const auto take = video("real/a.mov");
    // Read lexically, folder/link/../a.mov would be folder/a.mov, which does not exist; the
    // project must hold real/a.mov, the file the system resolves.
    const auto project = projectForExport({folder / "link" / ".." / "a.mov"}, "linked");
    ASSERT_EQ(project.clips().size(), 1u);
    EXPECT_TRUE(fs::equivalent(project.clips()[0].filePath, take));

    // The output resolves the same way, so the movie must land in real/ and nothing may be written
    // beside the link.
    const fs::path output = folder / "link" / ".." / "out.mp4";
    CommandLineExportRequest request{output, {folder / "link" / ".." / "a.mov"}};
    // Temporary files take the progress and error text, so nothing reaches the test's own output.
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ASSERT_EQ(runCommandLineExport(request, out, err), 0);
    std::fclose(out);
    std::fclose(err);
    EXPECT_TRUE(fs::exists(folder / "real" / "out.mp4"));
    EXPECT_FALSE(fs::exists(folder / "out.mp4"));
}

// ---- the real program, with no display

struct ProcessResult {
    // -1 marks a child that did not exit normally, such as one ended by a signal.
    int status = -1;
    std::string out;
    std::string err;
    std::vector<std::string> outLines() const {
        std::vector<std::string> lines;
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
};

std::string readAll(int fd) {
    std::string text;
    char buffer[4096];
    // Reads until end of file, which comes only once every write end of the pipe is closed,
    // normally when the child exits.
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    close(fd);
    return text;
}

struct RunningProgram {
    pid_t pid = -1;
    int out = -1;
    int err = -1;
};

// Starts the program with `arguments` in `workingFolder`, DISPLAY unset, TMPDIR set to
// `temporaryFolder` and the user's data folder in it, then `environment` ("NAME=value");
// both output streams are pipes.
RunningProgram startProgram(const std::vector<std::string>& arguments, const fs::path& workingFolder,
                            const fs::path& temporaryFolder, const std::vector<std::string>& environment = {}) {
    int outPipe[2], errPipe[2];
    // When a pipe cannot be made, a default RunningProgram with pid -1 is returned.
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        close(outPipe[0]);
        close(errPipe[0]);
        // The exit codes 126 and 127 tell a failed chdir apart from a failed exec.
        if (chdir(workingFolder.c_str()) != 0) _exit(126);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        setenv("TMPDIR", temporaryFolder.c_str(), 1);
        // With XDG_DATA_HOME here, the program's data folder and its instance lock live under the
        // test's own tree.
        setenv("XDG_DATA_HOME", (temporaryFolder / "data").c_str(), 1);
        // putenv keeps the pointer it is given, so each string is duplicated to outlive the loop;
        // variables given here override those set above, as DISPLAY and XDG_DATA_HOME do in the
        // tests.
        for (const std::string& variable : environment) putenv(strdup(variable.c_str()));
        std::vector<char*> argv;
        std::string program = DZ_DOZAZEDIZ_BINARY;
        argv.push_back(program.data());
        // execv takes non-const char pointers, so the arguments are copied into strings whose
        // buffers can be handed out.
        std::vector<std::string> copy = arguments;
        for (auto& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    // The parent closes its write ends; otherwise readAll would never see end of file.
    close(outPipe[1]);
    close(errPipe[1]);
    return {pid, outPipe[0], errPipe[0]};
}

// Reads both streams to their end and waits for the program.
ProcessResult finishProgram(const RunningProgram& program) {
    ProcessResult result;
    result.out = readAll(program.out);
    result.err = readAll(program.err);
    int status = 0;
    waitpid(program.pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

ProcessResult runProgram(const std::vector<std::string>& arguments, const fs::path& workingFolder,
                         const fs::path& temporaryFolder, const std::vector<std::string>& environment = {}) {
    return finishProgram(startProgram(arguments, workingFolder, temporaryFolder, environment));
}

class CommandLineProgramTest : public ExportProjectTest {
protected:
    // Inside the test folder, so the checks on this folder also see any file the program leaves in
    // TMPDIR.
    fs::path temporary = folder / "tmp";
    void SetUp() override { fs::create_directories(temporary); }
    ProcessResult run(const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {}) {
        return runProgram(arguments, folder.path(), temporary, environment);
    }
};

TEST_F(CommandLineProgramTest, ExportsSupportedInputsAndPrintsItsProgress) {
    video("a.mov");
    video("b.MP4");
    {
        std::ofstream notes(folder / "notes.txt");
        notes << "not a video";
    }
    // Runs from the test folder with relative names; notes.txt is skipped without any complaint.
    const auto result = run({"--export", "out.mp4", "a.mov", "notes.txt", "b.MP4"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const auto lines = result.outLines();
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines.front(), "1% - Building export composition");
    EXPECT_THAT(lines, ::testing::Contains(StartsWith("5% - Placing ")));
    EXPECT_THAT(lines, ::testing::Contains("65% - Mixed audio ready"));
    // The last three lines are fixed: encoding, completion, and the canonical output path.
    EXPECT_EQ(lines[lines.size() - 3], "75% - Encoding final video");
    EXPECT_EQ(lines[lines.size() - 2], "100% - Export complete");
    EXPECT_EQ(lines.back(), "Exported " + (fs::canonical(folder.path()) / "out.mp4").string());

    const auto info = media::probeAsset(folder / "out.mp4");
    ASSERT_EQ(info.videoTracks.size(), 1u);
    EXPECT_EQ(info.videoTracks[0].naturalSize, (media::Size{1080, 1920}));
    // An empty TMPDIR shows that the mixed sound was removed after encoding.
    EXPECT_TRUE(fs::is_empty(temporary)) << "the mixed sound was left behind";
}

TEST_F(CommandLineProgramTest, TheEditorWithoutADisplaySaysWhatRunsWithoutOne) {
    const std::string expected = std::string(app::kNeedsDisplay) + "\n" + app::commandLineUsage();
    // Both runs force the xcb platform, once with no DISPLAY and once with a DISPLAY value that
    // putenv applies after the unsetenv.
    const std::vector<std::string> environments[] = {{"QT_QPA_PLATFORM=xcb"}, {"QT_QPA_PLATFORM=xcb", "DISPLAY=:97"}};
    for (const auto& environment : environments) {
        SCOPED_TRACE(environment.back());
        // Not an export (nothing to put in it), so the editor, which cannot open here.
        const auto result = run({"--export", "out.mp4", "notes.txt"}, environment);
        // finishProgram reports a crash as -1, so 1 means the program exited by itself.
        EXPECT_EQ(result.status, 1) << "an exit, not a signal";
        EXPECT_THAT(result.err, ::testing::EndsWith(expected));
        EXPECT_FALSE(fs::exists(folder / "out.mp4"));
    }
    // A request needs no display.
    const auto demo = run({"--create-demo-media", "demo"}, {"QT_QPA_PLATFORM=xcb"});
    EXPECT_EQ(demo.status, 0) << demo.err;
}

TEST_F(CommandLineProgramTest, ASecondEditorQuitsWindowlessAndRequestsRunBesideTheFirst) {
    // The lock path matches the program's data folder, since startProgram sets XDG_DATA_HOME to
    // temporary/data.
    std::optional<app::DozazedizInstanceLock> first =
        app::DozazedizInstanceLock::acquire(temporary / "data" / "Dozazediz");
    ASSERT_TRUE(first.has_value());
    // Nobody listens for the hand-over: the second editor gives up after its wait.
    const auto second = run({"a.mov"}, {"QT_QPA_PLATFORM=xcb"});
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.err, "Dozazediz is already open, but it did not answer.\n");

    // A demo-media request succeeds while the editor's lock is held.
    const auto demo = run({"--create-demo-media", "demo"});
    EXPECT_EQ(demo.status, 0) << demo.err;
    // The lock is released before the next case, which points the data folder elsewhere.
    first.reset();

    // A lock that cannot be taken for another reason: one line saying why, then quit.
    const fs::path file = temporary / "not-a-folder";
    { std::ofstream(file) << "a file where the data folder should be"; }
    // XDG_DATA_HOME names a regular file, so no data folder can be created beneath it.
    const auto broken = run({"a.mov"}, {"QT_QPA_PLATFORM=xcb", "XDG_DATA_HOME=" + file.string()});
    EXPECT_EQ(broken.status, 1);
    EXPECT_THAT(broken.err, StartsWith("Could not create "));
    // One newline: a single line of error and nothing more.
    EXPECT_EQ(std::count(broken.err.begin(), broken.err.end(), '\n'), 1) << broken.err;
}

TEST_F(CommandLineProgramTest, FailuresGoToStandardErrorWithStatusOne) {
    video("a.mov");
    audioOnly("voice.mov");
    struct Case {
        std::vector<std::string> arguments;
        std::string expectedError;
        bool exact;
    } cases[] = {
        {{"--export", "out.mp4", "missing.mov"}, "Export failed: ", false},
        {{"--export", "out.mp4", "voice.mov"}, "Export failed: Add at least one take before exporting.\n", true},
        {{"--export", "out.avi", "a.mov"},
         "Export failed: Export path must end in .mp4, .m4v or .mov: out.avi\n",
         true},
        {{"--export", "", "a.mov"}, "Export failed: Export path must end in .mp4, .m4v or .mov: \n", true},
    };
    for (const auto& c : cases) {
        const auto result = run(c.arguments);
        const auto label = ::testing::PrintToString(c.arguments);
        EXPECT_EQ(result.status, 1) << label;
        // Inexact cases match only the prefix, and the missing file's name must then appear in the
        // message.
        if (c.exact) {
            EXPECT_EQ(result.err, c.expectedError) << label;
        } else {
            EXPECT_THAT(result.err, StartsWith(c.expectedError)) << label;
            EXPECT_THAT(result.err, HasSubstr("missing.mov")) << label;
        }
        // No case may report success or create either output.
        EXPECT_THAT(result.out, ::testing::Not(HasSubstr("Exported"))) << label;
        EXPECT_FALSE(fs::exists(folder / "out.mp4")) << label;
        EXPECT_FALSE(fs::exists(folder / "out.avi")) << label;
    }
    // Progress printed before a late failure stays on standard output, through the pipe:
    // here no file may grow past a few kilobytes, as on a full disk.
    ProcessResult late;
    {
        // The limit holds only inside this block, so the checks after it are not bound by it.
        const dz::testing::FileSizeLimit full(4096);
        late = run({"--export", "out.mp4", "a.mov"});
    }
    EXPECT_EQ(late.status, 1);
    EXPECT_THAT(late.outLines(), ::testing::Contains("1% - Building export composition"));
    EXPECT_THAT(late.out, ::testing::Not(HasSubstr("Exported")));
    EXPECT_THAT(late.err, StartsWith("Export failed: "));
    // The failure text carries the prefix once, not twice.
    EXPECT_THAT(late.err, ::testing::Not(HasSubstr("Export failed: Export failed:")));
    EXPECT_FALSE(fs::exists(folder / "out.mp4"));
    EXPECT_TRUE(fs::is_empty(temporary)) << "the mixed sound was left behind";
}

TEST_F(CommandLineProgramTest, AnOutputFolderThatCannotTakeTheMovieFailsBeforeAnyTakeIsRead) {
    video("a.mov");
    { std::ofstream(folder / "notes.txt") << "a file, not a folder"; }
    // Paths in the message are absolute, built from the resolved test folder.
    const fs::path here = fs::canonical(folder.path());
    const std::pair<std::string, std::string> cases[] = {
        {"no-such-folder/out.mp4", "No such file or directory"},
        {"notes.txt/out.mp4", "Not a directory"},
    };
    for (const auto& [output, reason] : cases) {
        SCOPED_TRACE(output);
        const auto result = run({"--export", output, "a.mov"});
        EXPECT_EQ(result.status, 1);
        // The path sits between U+201C and U+201D and is followed by the system's text for the
        // failure.
        EXPECT_EQ(result.err, "Export failed: Could not write \u201C" + (here / output).string() +
                                  "\u201D: the file could not be created (" + reason + ").\n");
        // Empty standard output shows that the output folder is checked before the first progress
        // line.
        EXPECT_EQ(result.out, "") << "no take was placed, mixed or encoded";
        EXPECT_TRUE(fs::is_empty(temporary)) << "no sound was mixed";
    }
}

TEST_F(CommandLineProgramTest, AnInterruptedExportRemovesWhatItWroteAndEndsWithTheSignal) {
    // Four seconds of picture and sound: 120 frames of the full canvas, so the export is
    // still encoding when it is interrupted.
    dz::testing::writeSolidClip(folder / "long.mov", {.frameCount = 120, .audioSeconds = 4});
    const fs::path outputs = folder / "out";
    fs::create_directories(outputs);
    // The same export runs once per signal; the folders must be empty after each pass, so every
    // pass starts clean.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        // The movie is written under a hidden name in the output folder, once the sound is
        // mixed: the first file made there shows that encoding has begun.
        const int watch = inotify_init1(IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, outputs.c_str(), IN_CREATE), 0);
        const RunningProgram program = startProgram({"--export", "out/long.mp4", "long.mov"}, folder.path(), temporary);
        // Whichever of the watch and standard error wakes first tells whether encoding began or
        // the program already ended.
        pollfd waits[2] = {{watch, POLLIN, 0}, {program.err, POLLIN, 0}};
        // Standard error stays silent until the program ends; its end means the export did.
        ASSERT_GT(poll(waits, 2, -1), 0);
        // If only standard error woke, the export ended before the movie file appeared, and a
        // signal would come too late.
        ASSERT_TRUE(waits[0].revents & POLLIN) << "the export ended before writing";
        close(watch);
        kill(program.pid, signal);
        const ProcessResult result = finishProgram(program);
        // finishProgram turns death by signal into -1, so 128 + signal means the program handled
        // the signal, removed its files and exited with that status.
        EXPECT_EQ(result.status, 128 + signal) << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_THAT(result.outLines(), ::testing::Contains("75% - Encoding final video"));
        EXPECT_THAT(result.out, ::testing::Not(HasSubstr("Exported")));
        EXPECT_TRUE(fs::is_empty(outputs)) << "the partial movie was left behind";
        EXPECT_TRUE(fs::is_empty(temporary)) << "the mixed sound was left behind";
    }
}

TEST_F(CommandLineProgramTest, AnOutputThatIsOneOfTheInputsIsRefusedUntouched) {
    const auto a = video("a.mp4");
    const std::string before = files::readFile(a);
    fs::create_directories(folder / "sub");
    // sub/../a.mp4 names the input's file through a different string; sub must exist for the path
    // to resolve.
    const auto result = run({"--export", "sub/../a.mp4", "a.mp4"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_THAT(result.err, StartsWith("Export failed: The output file a.mp4 is one of the input videos"));
    // The input's bytes are compared with a copy read before the run, so any write to it fails the
    // test.
    EXPECT_EQ(files::readFile(a), before);
}

TEST_F(CommandLineProgramTest, DemoMediaIsWrittenAndReplacedOnASecondRun) {
    const auto expectedFolder = fs::canonical(folder.path()) / "new" / "demo";
    // The second pass writes into the folder the first one made, so the existing demo files must
    // be replaced.
    for (int run = 0; run < 2; ++run) {
        // this-> is needed because the loop variable run hides the fixture's run().
        const auto result = this->run({"--create-demo-media", "new/demo"});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_THAT(result.outLines(),
                    ElementsAre("Created demo project: " +
                                    (expectedFolder / "Dozazediz Demo Quartet.dozazediz.json").string(),
                                "Created demo take: " + (expectedFolder / "01 Guide.mov").string(),
                                "Created demo take: " + (expectedFolder / "02 Harmony.mov").string(),
                                "Created demo take: " + (expectedFolder / "03 Guitar.mov").string(),
                                "Created demo take: " + (expectedFolder / "04 Percussion.mov").string()));
    }
    {
        std::ofstream blocker(folder / "file");
        blocker << "x";
    }
    // file is a regular file, so file/demo cannot be created.
    const auto failed = run({"--create-demo-media", "file/demo"});
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.out, "");
    EXPECT_THAT(failed.err, StartsWith("Demo media generation failed: "));
}

TEST_F(CommandLineProgramTest, TheDemoTakesExportEndToEnd) {
    ASSERT_EQ(run({"--create-demo-media", "demo"}).status, 0);
    // The four generated demo takes serve as real export inputs.
    const auto result = run({"--export", "demo/performance.mp4", "demo/01 Guide.mov", "demo/02 Harmony.mov",
                             "demo/03 Guitar.mov", "demo/04 Percussion.mov"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.outLines().back(),
              "Exported " + (fs::canonical(folder.path()) / "demo" / "performance.mp4").string());
    const auto info = media::probeAsset(folder / "demo" / "performance.mp4");
    EXPECT_EQ(info.videoTracks.size(), 1u);
    EXPECT_EQ(info.audioTracks.size(), 1u);
    // The export must last about 2.4 seconds, within 0.05 seconds.
    EXPECT_NEAR(info.duration.seconds(), 2.4, 0.05);
}

}  // namespace
}  // namespace dz::app
