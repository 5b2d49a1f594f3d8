/*
 * Checks the command line from its words to the exit code and the printed lines. Recorder supplies
 * run_installer with fake services that log each call and return results set by the test, so no
 * window opens and no game folder is changed. Each test sets those results, runs a list of words,
 * then compares calls, out and err. One test swaps in the real detect_folder on a temporary
 * folder.
 */
#include "installer/cli.h"

#include <gtest/gtest.h>

#include "installer/tests/detect_temp_folder.h"

namespace mx::installer {
namespace {

namespace fs = std::filesystem;

// Spelled out here instead of taken from USAGE, so that a reworded usage text makes the wrong-word
// cases fail.
const std::string USAGE_TEXT =
    "--install, --uninstall or --status, then the game folder; after --install's: --holmvik or --no-holmvik, "
    "--quarn or --no-quarn";
// The shorter list, expected when the unknown word comes after --install and its folder.
const std::string INSTALL_LIST = "after --install's folder: --holmvik or --no-holmvik, --quarn or --no-quarn";

// Records what the command line asked for and what it printed.
struct Recorder {
    std::vector<std::string> out, err;
    std::vector<std::string> calls;  // "install <folder> <choice>", "uninstall ...", "window", ...
    // Stays empty until install is called, so comparing it with a choice also proves that the call
    // was made.
    std::optional<QuarnChoice> quarn;
    StepError install_result;
    std::vector<std::string> install_lines;
    // The default has no game executable, which gives the "No supported game exe" line.
    IoResult<FolderStatus> detect_result = FolderStatus{};
    Expected<FontSet, std::string> fonts_result = std::string("no usable font (looked for A, B)");
    // Empty means that the window ended without an error; a text is its failure.
    std::optional<std::string> window_result;

    // The lambdas hold this, so the Recorder must outlive the services and stay where it is.
    CommandLineServices services() {
        CommandLineServices s;
        s.operations.detect = [this](const fs::path& folder) {
            calls.push_back("status " + folder.string());
            return detect_result;
        };
        s.operations.install = [this](const fs::path& folder, QuarnChoice choice, std::vector<std::string>& lines) {
            calls.push_back("install " + folder.string());
            quarn = choice;
            // The lines are added before the result is returned, so a test can have an install
            // that reports progress and then fails.
            lines.insert(lines.end(), install_lines.begin(), install_lines.end());
            return install_result;
        };
        s.operations.uninstall = [this](const fs::path& folder, const std::optional<fs::path>& holmvik,
                             std::vector<std::string>& lines) -> StepError {
            // A missing Holmvik configuration is logged as "-", which keeps it apart from a path.
            calls.push_back("uninstall " + folder.string() + " " + (holmvik ? holmvik->string() : "-"));
            return std::nullopt;
        };
        s.operations.find_holmvik_config = [] { return std::optional<fs::path>("/h/Holmvik/config.toml"); };
        s.fonts = [this] { return fonts_result; };
        s.window = [this] {
            calls.push_back("window");
            return window_result;
        };
        s.attach_console = [] {};
        s.print_out = [this](std::string_view line) { out.emplace_back(line); };
        s.print_err = [this](std::string_view line) { err.emplace_back(line); };
        return s;
    }

    int run(std::vector<std::string> words) {
        std::vector<fs::path> args(words.begin(), words.end());
        return run_installer(args, services());
    }
};

TEST(CommandLine, the_usage_text_is_125_bytes) { EXPECT_EQ(USAGE.size(), 125u); }

TEST(CommandLine, no_command_opens_the_window) {
    // None of these is a complete command: --install and --status lack their folder, --Fonts
    // differs from --fonts in case, and a lone path has no command word.
    const std::vector<std::vector<std::string>> cases = {{}, {"--install"}, {"--status"}, {"--Fonts"}, {"C:\\game"}};
    for (const auto& args : cases) {
        Recorder r;
        EXPECT_EQ(r.run(args), 0);
        EXPECT_EQ(r.calls, std::vector<std::string>{"window"});
        EXPECT_TRUE(r.out.empty() && r.err.empty());
    }
    Recorder failing;
    failing.window_result = "no display";
    EXPECT_EQ(failing.run({}), 1);
    // A window failure starts with a capital "Error:", while the failures of commands in the tests
    // below start with "error:".
    EXPECT_EQ(failing.err, std::vector<std::string>{"Error: no display"});
}

TEST(CommandLine, wrong_words_name_the_word_with_the_list_it_should_come_from) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // Outside --install, two words put the blame on the first and three on the third: "--fonts x"
    // names --fonts, but "--fonts x y" names y. After --install the first unknown option is named,
    // here "now" ahead of a valid --quarn. --holmvik is a known word that gets its own message
    // when it is the last Holmvik choice.
    const Case cases[] = {
        {{"--Status", "g"}, "unknown option --Status (" + USAGE_TEXT + ")"},
        {{"--fonts", "x"}, "unknown option --fonts (" + USAGE_TEXT + ")"},
        {{"--fonts", "x", "y"}, "unknown option y (" + USAGE_TEXT + ")"},
        {{"--status", "g", "extra"}, "unknown option extra (" + USAGE_TEXT + ")"},
        {{"--uninstall", "g", "--quarn"}, "unknown option --quarn (" + USAGE_TEXT + ")"},
        {{"--install", "g", "--QUARN"}, "unknown option --QUARN (" + INSTALL_LIST + ")"},
        {{"--install", "g", "now", "--quarn"}, "unknown option now (" + INSTALL_LIST + ")"},
        {{"--install", "g", "--quarn", "--holmvik"}, "Holmvik is a Linux host: use the Linux installer"},
        {{"--install", "g", "--no-holmvik", "--holmvik"}, "Holmvik is a Linux host: use the Linux installer"},
    };
    for (const Case& c : cases) {
        Recorder r;
        EXPECT_EQ(r.run(c.args), 1) << c.error;
        EXPECT_TRUE(r.out.empty()) << c.error;
        EXPECT_EQ(r.err, std::vector<std::string>{"error: " + c.error});
        EXPECT_TRUE(r.calls.empty()) << c.error;  // nothing installed
    }
}

TEST(CommandLine, install_options_set_the_quarn_choice_and_the_last_one_counts) {
    struct Case {
        std::vector<std::string> options;
        QuarnChoice quarn;
    };
    // Without a QUARN word the choice is Keep, which is distinct from Off. The last QUARN word
    // counts even with a Holmvik word in between, and --holmvik is accepted when --no-holmvik
    // follows it, the reverse of the refused order above.
    const Case cases[] = {
        {{}, QuarnChoice::Keep},
        {{"--quarn"}, QuarnChoice::On},
        {{"--no-quarn"}, QuarnChoice::Off},
        {{"--quarn", "--no-quarn"}, QuarnChoice::Off},
        {{"--no-quarn", "--no-holmvik", "--quarn"}, QuarnChoice::On},
        {{"--no-holmvik"}, QuarnChoice::Keep},
        {{"--holmvik", "--no-holmvik"}, QuarnChoice::Keep},
    };
    for (const Case& c : cases) {
        Recorder r;
        std::vector<std::string> args = {"--install", "C:/game"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        EXPECT_EQ(r.run(args), 0);
        EXPECT_EQ(r.calls, std::vector<std::string>{"install C:/game"});
        EXPECT_EQ(r.quarn, c.quarn);
    }
}

// The lines reported before the failure must still reach stdout; they tell the user how far the
// install got.
TEST(CommandLine, report_lines_go_to_stdout_and_a_failure_after_them_to_stderr_with_exit_code_1) {
    Recorder r;
    r.install_lines = {"game: Game.exe (supported build)", "installed marlinox (amd_fidelityfx_loader_xbox.dll)"};
    r.install_result = "writing the icon library: disk full";
    EXPECT_EQ(r.run({"--install", "g"}), 1);
    EXPECT_EQ(r.out, r.install_lines);
    EXPECT_EQ(r.err, std::vector<std::string>{"error: writing the icon library: disk full"});
}

TEST(CommandLine, uninstall_gets_the_holmvik_configuration) {
    Recorder r;
    EXPECT_EQ(r.run({"--uninstall", "g"}), 0);
    // The path comes from the fake find_holmvik_config, which shows that its answer is handed on
    // to uninstall.
    EXPECT_EQ(r.calls, std::vector<std::string>{"uninstall g /h/Holmvik/config.toml"});
}

TEST(CommandLine, status_prints_the_status_line_or_the_system_error_alone) {
    Recorder r;
    EXPECT_EQ(r.run({"--status", "g"}), 0);
    EXPECT_EQ(r.out,
              std::vector<std::string>{"No supported game exe in this folder. Pick the folder that has the game's .exe."});
    EXPECT_TRUE(r.err.empty());

    Recorder unreadable;
    // Only the error's text is expected on stderr, without its kind and without a status line.
    unreadable.detect_result = IoError{IoErrorKind::NotFound, "No such file or directory"};
    EXPECT_EQ(unreadable.run({"--status", "g"}), 1);
    EXPECT_TRUE(unreadable.out.empty());
    EXPECT_EQ(unreadable.err, std::vector<std::string>{"error: No such file or directory"});
}

TEST(CommandLine, status_on_a_real_folder_without_the_game) {
    testing::TempFolder folder;
    folder.write("Other.exe", "MZ not the game");
    Recorder r;
    CommandLineServices services = r.services();
    // Replaces the fake with the real detection, so the folder is actually listed and Other.exe is
    // judged by its content.
    services.operations.detect = [](const fs::path& f) { return detect_folder(f); };
    const std::vector<fs::path> args = {"--status", folder.path()};
    EXPECT_EQ(run_installer(args, services), 0);
    EXPECT_EQ(r.out,
              std::vector<std::string>{"No supported game exe in this folder. Pick the folder that has the game's .exe."});
}

TEST(CommandLine, fonts_print_their_families_or_fail_with_exit_code_1) {
    // The default fonts_result is already the error, so nothing needs to be set for the failing
    // case.
    Recorder failing;
    EXPECT_EQ(failing.run({"--fonts"}), 1);
    EXPECT_EQ(failing.err, std::vector<std::string>{"error: no usable font (looked for A, B)"});
    EXPECT_TRUE(failing.out.empty());

    Recorder r;
    FontSet fonts;
    fonts.proportional = {"Segoe UI", "Segoe UI Symbol"};
    fonts.monospace = {"Consolas", "Segoe UI", "Segoe UI Symbol"};
    r.fonts_result = fonts;
    EXPECT_EQ(r.run({"--fonts"}), 0);
    // Both lists share one line: a comma between families, a semicolon between the two groups, in
    // the order the FontSet holds them.
    EXPECT_EQ(r.out, std::vector<std::string>{
                         "proportional: Segoe UI, Segoe UI Symbol; monospace: Consolas, Segoe UI, Segoe UI Symbol"});
    EXPECT_TRUE(r.err.empty());
}

}  // namespace
}  // namespace mx::installer
