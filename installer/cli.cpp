/*
 * Turns the argument list into one operation, its printed lines and an exit code of 0 or 1. The
 * argument count picks the route: a lone --fonts prints the fonts, two or more arguments run a
 * folder command, and the rest opens the window. Commands collect their report in a shared list of
 * lines and return an error text or nothing, and run_installer alone prints both. The console is
 * attached before the first print on each route.
 */
#include "installer/cli.h"

#include "installer/detect_names.h"
#include "installer/status.h"

namespace mx::installer {

namespace fs = std::filesystem;

namespace {

// Words are matched exactly, letter case included.
bool is_word(const fs::path& arg, std::string_view word) {
    const fs::path::string_type& text = arg.native();
    if (text.size() != word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        // The char passes through unsigned char so that a byte above 0x7F is not sign-extended
        // when the path's units are wider than a char.
        if (text[i] != static_cast<fs::path::value_type>(static_cast<unsigned char>(word[i]))) return false;
    }
    return true;
}

std::string unknown_option(const fs::path& word, std::string_view list) {
    return "unknown option " + display_path(word) + " (" + std::string(list) + ")";
}

// Needs at least two arguments, which run_installer has checked; with exactly two, subspan(2) is
// empty and the defaults stand.
StepError run_install(std::span<const fs::path> args, const CommandLineServices& services,
                      std::vector<std::string>& lines) {
    // Keep is passed on when neither quarn option is given.
    QuarnChoice quarn = QuarnChoice::Keep;
    bool holmvik = false;
    for (const fs::path& option : args.subspan(2)) {
        if (is_word(option, "--quarn")) {
            quarn = QuarnChoice::On;
        } else if (is_word(option, "--no-quarn")) {
            quarn = QuarnChoice::Off;
        } else if (is_word(option, "--holmvik")) {
            holmvik = true;
        } else if (is_word(option, "--no-holmvik")) {
            holmvik = false;
        } else {
            return unknown_option(option, INSTALL_OPTIONS);
        }
    }
    // Decided after the loop, so a later --no-holmvik cancels --holmvik, and an unknown option is
    // reported ahead of the refusal. Nothing has been installed at this point.
    if (holmvik) return std::string(HOLMVIK_REFUSED);
    return services.operations.install(args[1], quarn, lines);
}

StepError run_command(std::span<const fs::path> args, const CommandLineServices& services,
                      std::vector<std::string>& lines) {
    const fs::path& folder = args[1];
    const std::optional<fs::path> holmvik_config = services.operations.find_holmvik_config();
    if (is_word(args[0], "--status") && args.size() == 2) {
        auto status = services.operations.detect(folder);
        if (!status) return status.error().text;
        lines.push_back(describe_status(*status).line);
        return std::nullopt;
    }
    if (is_word(args[0], "--uninstall") && args.size() == 2) return services.operations.uninstall(folder, holmvik_config, lines);
    if (is_word(args[0], "--install")) return run_install(args, services, lines);
    // With two arguments the command word is the one not recognised. With more, the third is
    // named, so "--status dir extra" complains about "extra".
    return unknown_option(args.size() == 2 ? args[0] : args[2], USAGE);
}

// Two fonts A and B give "name: A, B"; an empty family gives just "name:".
void append_family(std::string& out, std::string_view name, const std::vector<std::string>& family) {
    out += name;
    out += ':';
    for (std::size_t i = 0; i < family.size(); ++i) {
        out += i == 0 ? " " : ", ";
        out += family[i];
    }
}

}  // namespace

std::string describe_font_families(const FontSet& fonts) {
    std::string out;
    append_family(out, "proportional", fonts.proportional);
    out += "; ";
    append_family(out, "monospace", fonts.monospace);
    return out;
}

int run_installer(std::span<const fs::path> args, const CommandLineServices& services) {
    if (args.size() == 1 && is_word(args[0], "--fonts")) {
        services.attach_console();
        auto fonts = services.fonts();
        if (!fonts) {
            services.print_err("error: " + fonts.error());
            return 1;
        }
        services.print_out(describe_font_families(*fonts));
        return 0;
    }
    if (args.size() >= 2) {
        services.attach_console();
        std::vector<std::string> lines;
        const StepError error = run_command(args, services, lines);
        // Printed before the error is looked at, so the steps reported ahead of a failure still
        // reach the user.
        for (const std::string& line : lines) services.print_out(line);
        if (error) {
            services.print_err("error: " + *error);
            return 1;
        }
        return 0;
    }
    // The window gives back a text only on failure, so the console is left alone when it closes
    // normally.
    if (auto failed = services.window()) {
        services.attach_console();
        services.print_err("Error: " + *failed);
        return 1;
    }
    return 0;
}

// Binds the shipped operations and the platform's console functions; run_installer reaches them
// only through this struct, which lets other callers substitute their own.
CommandLineServices system_services() {
    CommandLineServices services;
    services.operations = shipped_operations();
    services.fonts = load_system_fonts;
    // Until the window is built, say so where the user looks.
    services.window = []() -> std::optional<std::string> {
        attach_parent_console();
        print_stdout_line("marlinox installer: this version has no window yet; use the command line: " +
                          std::string(USAGE));
        return std::nullopt;
    };
    services.attach_console = attach_parent_console;
    services.print_out = print_stdout_line;
    services.print_err = print_stderr_line;
    return services;
}

}  // namespace mx::installer
