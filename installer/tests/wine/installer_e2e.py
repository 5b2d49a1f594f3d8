#!/usr/bin/env python3
"""End-to-end scenarios of marlinox-installer.exe under Wine, on stand-in game
folders: what a user sees on the console (lines, exit code) and what the
installer leaves in the folder, byte for byte.

    installer_e2e.py SCENARIO --wine-run tools/wine-run --prefix PREFIX
        --installer marlinox-installer.exe (marlinox.dll beside it)
        --game standin-game.exe --loader LOADER --vcruntime VCRUNTIME
        --print-default-ini print-default-ini.exe --work DIR
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time
import tomllib

LOADER = "amd_fidelityfx_loader_xbox.dll"
LOADER_ORIGINAL = "amd_fidelityfx_loader_xbox_original.dll"
VCRUNTIME = "vcruntime140_1.dll"
VCRUNTIME_ORIGINAL = "vcruntime140_1_original.dll"
GAME = "standin-game.exe"
USAGE = ("--install, --uninstall or --status, then the game folder; after --install's: --holmvik or "
         "--no-holmvik, --quarn or --no-quarn")

FRESH_LINES = [
    f"game: {GAME} (supported build)",
    f"kept the game's {LOADER} as {LOADER_ORIGINAL}",
    f"installed marlinox ({LOADER})",
    "wrote the key icons (input_icons_marlinox.gfx)",
    "wrote the default bindings (marlinox.ini)",
    f"done: start {GAME} with your host as usual",
]
REINSTALL_LINES = [
    f"game: {GAME} (supported build)",
    f"reinstalled marlinox ({LOADER})",
    "wrote the key icons (input_icons_marlinox.gfx)",
    "marlinox.ini: up to date",
    f"done: start {GAME} with your host as usual",
]
NOT_INSTALLED = "marlinox isn't installed here (the game's FidelityFX loader is as it was)"

failures = []


def check(condition, what, *details):
    if not condition:
        failures.append(what)
        print(f"FAILED: {what}")
        for d in details:
            print(f"    {d!r}")


def check_equal(got, expected, what):
    check(got == expected, what, f"got      {got!r}", f"expected {expected!r}")


def check_same_files(got, expected, what):
    """Two snapshots: the names that differ, not the bytes."""
    differ = sorted(name for name in set(got) | set(expected) if got.get(name) != expected.get(name))
    check(not differ, what, f"files that differ: {differ}")


def win_path(path):
    """The Windows form of a Unix path in the prefix's Z: drive."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data.encode() if isinstance(data, str) else data)


def snapshot(folder):
    return {name: read(os.path.join(folder, name)) for name in sorted(os.listdir(folder))
            if os.path.isfile(os.path.join(folder, name))}


def text_lines(data):
    lines = data.decode("utf-8", "replace").replace("\r\n", "\n").split("\n")
    return lines[:-1] if lines[-1] == "" else lines


class Run:
    def __init__(self, code, out, err, seconds):
        self.code, self.out, self.err, self.seconds = code, out, err, seconds


class Setup:
    def __init__(self, args):
        self.args = args
        self.work = os.path.abspath(args.work)
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.work)
        self.release = os.path.dirname(os.path.abspath(args.installer))
        self.runtime = read(os.path.join(self.release, "marlinox.dll"))
        self.default_ini = self.print_default_ini()

    def wine(self, program, words, env=None, cwd=None, shell_env=None):
        """Runs a Windows program; shell_env sets variables inside the Windows
        environment (Wine keeps some Unix ones, HOME among them, out of it)."""
        command = [self.args.wine_run, self.args.prefix]
        if shell_env:
            sets = "&& ".join(f"set {k}={v}" for k, v in shell_env.items())
            # (cmd takes the line as it stands: no quotes around words without blanks)
            quoted = " ".join(f'"{w}"' if " " in w else w for w in words)
            command += ["cmd", "/c", f"{sets}&& {win_path(program)} {quoted}"]
        else:
            command += [program] + list(words)
        environment = dict(os.environ)
        environment.update(env or {})
        # Files, not pipes: Wine's own service processes inherit the handles
        # and would hold a pipe open for seconds after the program has ended.
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            start = time.monotonic()
            done = subprocess.run(command, stdout=out, stderr=err, env=environment, cwd=cwd or self.work, timeout=90)
            seconds = time.monotonic() - start
            out.seek(0)
            err.seek(0)
            return Run(done.returncode, text_lines(out.read()), text_lines(err.read()), seconds)

    def installer(self, *words, program=None, **kwargs):
        return self.wine(program or self.args.installer, words, **kwargs)

    def print_default_ini(self):
        out = os.path.join(self.work, "default.ini")
        run = self.wine(self.args.print_default_ini, [win_path(out)])
        if run.code != 0:
            sys.exit(f"print-default-ini failed with {run.code}")
        return read(out)

    def game_folder(self, name, vcruntime=False):
        """The stand-in game as its own files lie: the executable and the game's loader."""
        folder = os.path.join(self.work, name)
        os.makedirs(folder)
        shutil.copy(self.args.game, os.path.join(folder, GAME))
        shutil.copy(self.args.loader, os.path.join(folder, LOADER))
        if vcruntime:
            shutil.copy(self.args.vcruntime, os.path.join(folder, VCRUNTIME))
        return folder


def expect_run(run, what, out=None, err=(), code=0):
    check_equal(run.code, code, f"{what}: exit code")
    if out is not None:
        check_equal(run.out, list(out), f"{what}: stdout")
    check_equal(run.err, list(err), f"{what}: stderr")


def without_last_section(ini):
    """The bindings file with its last section that holds a binding deleted."""
    lines = ini.decode().split("\r\n")
    headers = [i for i, line in enumerate(lines) if line.strip().startswith("[")]
    for start in reversed(headers):
        end = min([h for h in headers if h > start] + [len(lines)])
        if any("=" in line and not line.strip().startswith(("#", ";")) for line in lines[start + 1:end]):
            return "\r\n".join(lines[:start] + lines[end:]).encode()
    sys.exit("the default bindings have no section with a binding")


def merge_keeps_a_backup(s, folder, edited, n):
    """An install over an edited marlinox.ini merges it; the user's bytes go to marlinox.ini.before-<n>."""
    write(os.path.join(folder, "marlinox.ini"), edited)
    run = s.installer("--install", win_path(folder))
    expect_run(run, f"install over an edited marlinox.ini (backup {n})")
    check_equal(run.out[3:4], ["marlinox.ini: brought up to the new defaults (it started from current); no changes "
                               f"of yours to keep; the old file is marlinox.ini.before-{n}"], f"the merge line ({n})")
    check_equal(read(os.path.join(folder, f"marlinox.ini.before-{n}")), edited,
                f"backup {n} holds the user's bytes")


def fresh_install_reinstall_and_merge(s):
    folder = s.game_folder("game")
    run = s.installer("--install", win_path(folder))
    expect_run(run, "fresh install", FRESH_LINES)
    files = snapshot(folder)
    check_equal(sorted(files), sorted([GAME, LOADER, LOADER_ORIGINAL, "input_icons_marlinox.gfx", "marlinox.ini"]),
                "files after a fresh install")
    check(files["marlinox.ini"] == s.default_ini, "marlinox.ini is the CRLF default byte for byte")
    check(b"\n" not in files["marlinox.ini"].replace(b"\r\n", b""), "the default has CRLF line ends only")
    check(files[LOADER] == s.runtime, "the runtime stands under the loader's name")
    check(files[LOADER_ORIGINAL] == read(s.args.loader), "the game's loader is kept as _original")
    check(files["input_icons_marlinox.gfx"][:3] in (b"GFX", b"CFX", b"FWS"), "the icon library is a movie")

    run = s.installer("--install", win_path(folder))
    expect_run(run, "second install", REINSTALL_LINES)
    check_same_files(snapshot(folder), files, "a reinstall changes no file and makes no backup")

    edited = without_last_section(s.default_ini)
    merge_keeps_a_backup(s, folder, edited, 1)
    check_equal(read(os.path.join(folder, "marlinox.ini")), s.default_ini.replace(b"\r\n", b"\n"),
                "the merged file is the defaults (LF)")
    merge_keeps_a_backup(s, folder, edited, 2)
    check_equal(read(os.path.join(folder, "marlinox.ini.before-1")), edited, "the first backup stays")


def refusals(s):
    folder = s.game_folder("no_loader")
    os.remove(os.path.join(folder, LOADER))
    before = snapshot(folder)
    run = s.installer("--install", win_path(folder))
    expect_run(run, "install without the game's loader", [f"game: {GAME} (supported build)"],
               [f"error: the game's own {LOADER} is missing (not here, not as {LOADER_ORIGINAL}); restore the game's "
                "files (verify / reinstall) and try again"], code=1)
    check_same_files(snapshot(folder), before, "nothing written without the game's loader")

    folder = s.game_folder("other_mod")
    write(os.path.join(folder, LOADER), b"MZ another mod's loader")
    before = snapshot(folder)
    run = s.installer("--install", win_path(folder), "--quarn")
    expect_run(run, "install over another mod", [f"game: {GAME} (supported build)"],
               [f"error: {LOADER} here is neither the game's own nor marlinox (another mod?); left alone. Put the "
                "game's own file back to install"], code=1)
    check_same_files(snapshot(folder), before, "nothing written over another mod")


SWITCHED = ["QUARN: switched its own keyboard mode off (bindings.ini: Enabled = 0)",
            "QUARN: if its launcher uses another bindings file, marlinox switches the mode off there at the first "
            "start and asks for one restart"]


def no_quarn_puts_quarn_back(s, folder):
    """Installed with --quarn over "Enabled = 1": --no-quarn gives QUARN's line back."""
    run = s.installer("--install", win_path(folder), "--no-quarn")
    expect_run(run, "install --no-quarn", REINSTALL_LINES[:4] + [
        "QUARN: its keyboard mode setting is back as it was (bindings.ini)",
        "QUARN: no longer set up (marlinox.ini: quarn = off)", REINSTALL_LINES[4]])
    check_equal(read(os.path.join(folder, "bindings.ini")), b"[keys]\r\nEnabled = 1\r\n", "QUARN's line is back")


def quarn(s):
    folder = s.game_folder("game")
    write(os.path.join(folder, "bindings.ini"), "[keys]\r\nEnabled = 1\r\n")
    run = s.installer("--install", win_path(folder), "--quarn")
    expect_run(run, "install --quarn", FRESH_LINES[:5] + SWITCHED + ["QUARN: set up (marlinox.ini: quarn = on)",
                                                                      FRESH_LINES[5]])
    check_equal(read(os.path.join(folder, "bindings.ini")),
                b"[keys]\r\nEnabled = 0  # marlinox; before: Enabled = 1\r\n", "QUARN's mode line switched off")
    ini = read(os.path.join(folder, "marlinox.ini"))
    check(b"\r\nquarn = on\r\n" in ini and b"quarn = off" not in ini, "marlinox.ini says quarn = on")

    run = s.installer("--install", win_path(folder))
    expect_run(run, "install keeping QUARN", REINSTALL_LINES[:4] + [
        "QUARN: its own keyboard mode is off already (bindings.ini)", "QUARN: set up (marlinox.ini: quarn = on)",
        REINSTALL_LINES[4]])
    run = s.installer("--status", win_path(folder))
    expect_run(run, "status with QUARN", [f"marlinox is installed and up to date ({GAME}). It is set up for QUARN too."])

    no_quarn_puts_quarn_back(s, folder)
    check_equal(read(os.path.join(folder, "marlinox.ini")), s.default_ini, "marlinox.ini is the default again")


HOLMVIK_BEFORE = "# holmvik\n[input]\ngrab_keyboard = true\nmouse = \"auto\"\n"
HOLMVIK_EDITED = ("# holmvik\r\n[input]\r\ngrab_keyboard = false  # marlinox; before: true\r\nmouse = \"auto\"\r\n"
                  "\r\n[input.marlinox]  # added by marlinox\r\nenabled = true  # marlinox; before: not set\r\n")


def uninstall(s):
    folder = s.game_folder("game", vcruntime=True)
    write(os.path.join(folder, "bindings.ini"), "Enabled = yes\n")
    before = snapshot(folder)
    home = os.path.join(s.work, "home")
    config_dir = os.path.join(home, ".config", "Holmvik")
    os.makedirs(config_dir)
    config = os.path.join(config_dir, "config.toml")
    write(config, HOLMVIK_BEFORE)
    # Wine keeps HOME out of the Windows environment: set it there. An
    # XDG_CONFIG_HOME without a drive is passed over for it.
    shell_env = {"HOME": win_path(home), "XDG_CONFIG_HOME": "/not/a/windows/path"}

    # The Linux installer's set-up, then this installer's.
    os.rename(os.path.join(folder, VCRUNTIME), os.path.join(folder, VCRUNTIME_ORIGINAL))
    write(os.path.join(folder, VCRUNTIME), s.runtime)
    write(config, HOLMVIK_EDITED)
    expect_run(s.installer("--install", win_path(folder), "--quarn"), "install --quarn")
    run = s.installer("--status", win_path(folder))
    expect_run(run, "status with Holmvik and QUARN",
               [f"marlinox is installed and up to date ({GAME}). It is set up for Holmvik and QUARN too."])
    write(os.path.join(folder, "marlinox.log"), "the runtime's log\n")

    run = s.installer("--uninstall", win_path(folder), shell_env=shell_env)
    shown = win_path(home) + "\\.config\\Holmvik/config.toml"
    expect_run(run, "uninstall", [
        f"removed marlinox; the game's {LOADER} is back",
        f"Holmvik: removed marlinox; the game's {VCRUNTIME} is back",
        f"Holmvik: its keyboard settings are back as they were ({shown})",
        "QUARN: its keyboard mode setting is back as it was (bindings.ini)",
        "removed input_icons_marlinox.gfx",
        "removed marlinox.ini",
        "removed marlinox.log",
    ])
    check_same_files(snapshot(folder), before, "install then uninstall leaves the folder as it was")
    check_equal(read(config).decode(), HOLMVIK_BEFORE, "Holmvik's configuration is back")
    try:
        tomllib.loads(read(config).decode())
    except tomllib.TOMLDecodeError as error:
        check(False, f"Holmvik's configuration is valid TOML ({error})")
    check(not os.path.exists(config + ".marlinox-tmp") and not os.path.exists(
        os.path.join(config_dir, "config.toml.marlinox-tmp")), "no temporary file beside the configuration")

    run = s.installer("--uninstall", win_path(folder), shell_env=shell_env)
    expect_run(run, "second uninstall", [NOT_INSTALLED])
    check_same_files(snapshot(folder), before, "a second uninstall changes nothing")


def release_in_the_game_folder(s):
    folder = s.game_folder("game")
    for name in ("marlinox-installer.exe", "marlinox.dll"):
        shutil.copy(os.path.join(s.release, name), os.path.join(folder, name))
    before = snapshot(folder)
    own = os.path.join(folder, "marlinox-installer.exe")
    expect_run(s.installer("--install", win_path(folder), program=own, cwd=folder), "install from the game folder")
    run = s.installer("--uninstall", win_path(folder), program=own, cwd=folder)
    expect_run(run, "uninstall from the game folder", [
        f"removed marlinox; the game's {LOADER} is back",
        "removed input_icons_marlinox.gfx",
        "kept marlinox-installer.exe (it belongs to the installer that is running)",
        "kept marlinox.dll (it belongs to the installer that is running)",
        "removed marlinox.ini",
    ])
    check_same_files(snapshot(folder), before, "the installer and its runtime file stay")


def command_line(s):
    folder = s.game_folder("game")
    empty = os.path.join(s.work, "empty")
    os.makedirs(empty)
    before = snapshot(folder)
    for words, error in [
        (["--Status", win_path(folder)], f"unknown option --Status ({USAGE})"),
        (["--status", win_path(folder), "now"], f"unknown option now ({USAGE})"),
        (["--install", win_path(folder), "--holmvik"], "Holmvik is a Linux host: use the Linux installer"),
        (["--install", win_path(folder), "--fast", "--quarn"],
         "unknown option --fast (after --install's folder: --holmvik or --no-holmvik, --quarn or --no-quarn)"),
    ]:
        expect_run(s.installer(*words), " ".join(words[:1] + words[2:]), [], [f"error: {error}"], code=1)
    check_same_files(snapshot(folder), before, "refused command lines touch nothing")

    run = s.installer("--status", win_path(empty))
    expect_run(run, "status without the game",
               ["No supported game exe in this folder. Pick the folder that has the game's .exe."])
    run = s.installer("--status", win_path(os.path.join(s.work, "missing")))
    check_equal(run.code, 1, "status of a missing folder: exit code")
    check(len(run.err) == 1 and run.err[0].startswith("error: ") and run.out == [],
          "status of a missing folder: one error line", run.out, run.err)

    timings = []
    for _ in range(3):
        run = s.installer("--status", win_path(folder))
        timings.append(run.seconds)
    expect_run(run, "status of the stand-in game", [f"Supported game found ({GAME}). Ready to install."])
    empty_timing = s.installer("--status", win_path(empty)).seconds
    print(f"--status on the stand-in folder under Wine: {min(timings) * 1000:.0f} ms "
          f"(an empty folder: {empty_timing * 1000:.0f} ms, which is Wine's start)")

    expect_run(s.installer("--install", win_path(folder), "--no-holmvik"), "install --no-holmvik", FRESH_LINES)

    # No argument opens the window, which Wine without a display cannot show.
    run = s.installer()
    check(run.code == 1 and any(line.startswith("Error: ") for line in run.err),
          "no argument: the window's failure reads Error: ... with exit code 1", run.code, run.err)
    run = s.installer("--fonts")
    check(run.code == (1 if run.err else 0), "--fonts: a failure exits with 1", run.code, run.err)
    check(all(line.startswith("error: ") for line in run.err), "--fonts: failures read error: ...", run.err)


def long_folder(s, length):
    """A game folder whose Windows path is about `length` characters, in folders
    of up to 60 characters each (as deep game libraries are)."""
    folder = os.path.join(s.work, "library")
    while len(win_path(folder)) < length - 61:
        folder = os.path.join(folder, f"games of the library, folder {len(win_path(folder)):03d} " + "x" * 24)
    folder = os.path.join(folder, "g" * (length - len(win_path(folder)) - 1))
    os.makedirs(folder)
    shutil.copy(s.args.game, os.path.join(folder, GAME))
    shutil.copy(s.args.loader, os.path.join(folder, LOADER))
    return folder


def out_of_reach_folder(s):
    """A folder deeper than Wine passes on to its host (some 4,096 bytes)."""
    top = os.path.join(s.work, "deep")
    os.makedirs(top)
    handle = os.open(top, os.O_RDONLY)
    path = top
    for i in range(22):
        name = f"d{i:02d}" + "c" * 200
        os.mkdir(name, dir_fd=handle)
        inner = os.open(name, os.O_RDONLY, dir_fd=handle)
        os.close(handle)
        handle = inner
        path = path + "/" + name
    os.close(handle)
    return path


def long_path(s):
    folder = long_folder(s, 330)
    shown = win_path(folder)
    check(325 <= len(shown) <= 335, "the folder's path is about 330 characters", len(shown))
    write(os.path.join(folder, "bindings.ini"), "[keys]\r\nEnabled = 1\r\n")
    before = snapshot(folder)

    expect_run(s.installer("--status", shown), "status", [f"Supported game found ({GAME}). Ready to install."])
    expect_run(s.installer("--status", "\\\\?\\" + shown), "status of the path given in the extended form",
               [f"Supported game found ({GAME}). Ready to install."])
    expect_run(s.installer("--install", shown), "install", FRESH_LINES)
    files = snapshot(folder)
    check(files["marlinox.ini"] == s.default_ini and files[LOADER] == s.runtime and
          files[LOADER_ORIGINAL] == read(s.args.loader), "the install's files")
    expect_run(s.installer("--install", shown), "reinstall", REINSTALL_LINES)
    expect_run(s.installer("--status", shown), "status after the install",
               [f"marlinox is installed and up to date ({GAME})."])

    merge_keeps_a_backup(s, folder, without_last_section(s.default_ini), 1)

    run = s.installer("--install", shown, "--quarn")
    expect_run(run, "install --quarn", REINSTALL_LINES[:4] + SWITCHED + ["QUARN: set up (marlinox.ini: quarn = on)",
                                                                          REINSTALL_LINES[4]])
    check_equal(read(os.path.join(folder, "bindings.ini")),
                b"[keys]\r\nEnabled = 0  # marlinox; before: Enabled = 1\r\n", "QUARN's mode line switched off")
    expect_run(s.installer("--status", shown), "status with QUARN",
               [f"marlinox is installed and up to date ({GAME}). It is set up for QUARN too."])
    no_quarn_puts_quarn_back(s, folder)

    write(os.path.join(folder, "marlinox.log"), "the runtime's log\n")
    run = s.installer("--uninstall", shown)
    expect_run(run, "uninstall", [
        f"removed marlinox; the game's {LOADER} is back",
        "removed input_icons_marlinox.gfx",
        "removed marlinox.ini",
        "removed marlinox.ini.before-1",
        "removed marlinox.log",
    ])
    check_same_files(snapshot(folder), before, "install then uninstall leaves the long folder as it was")

    # Past what the system reaches at all: too long, never missing.
    deep = win_path(out_of_reach_folder(s))
    for words in (["--status", deep], ["--install", deep], ["--uninstall", deep]):
        run = s.installer(*words)
        check(run.code == 1 and len(run.err) == 1 and "too long" in run.err[0] and "not found" not in run.err[0],
              f"{words[0]} of a folder out of reach says the path is too long", run.err)


def big_bindings_file(s):
    """marlinox.ini past 1 MiB still says what the user chose."""
    folder = s.game_folder("game")
    write(os.path.join(folder, "bindings.ini"), "[keys]\r\nEnabled = 1\r\n")
    expect_run(s.installer("--install", win_path(folder), "--quarn"), "install --quarn")
    ini = os.path.join(folder, "marlinox.ini")
    big = read(ini) + b"; " + b"notes " * (200 * 1024) + b"\r\n"
    check(len(big) > 1 << 20, "marlinox.ini is over 1 MiB")
    write(ini, big)

    expect_run(s.installer("--status", win_path(folder)), "status of a folder with a big marlinox.ini",
               [f"marlinox is installed and up to date ({GAME}). It is set up for QUARN too."])
    run = s.installer("--install", win_path(folder), "--no-quarn")
    expect_run(run, "install --no-quarn with a big marlinox.ini")
    check_equal(run.out[-3:-1], ["QUARN: its keyboard mode setting is back as it was (bindings.ini)",
                                 "QUARN: no longer set up (marlinox.ini: quarn = off)"], "the QUARN lines")
    check_equal(read(os.path.join(folder, "bindings.ini")), b"[keys]\r\nEnabled = 1\r\n",
                "QUARN's file is back byte for byte")
    check_equal(read(ini), big.replace(b"\r\nquarn = on\r\n", b"\r\nquarn = off\r\n"),
                "marlinox.ini says quarn = off, the rest as it was")


SCENARIOS = {f.__name__: f for f in (fresh_install_reinstall_and_merge, refusals, quarn, uninstall,
                                      release_in_the_game_folder, command_line, long_path, big_bindings_file)}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("scenario", choices=sorted(SCENARIOS))
    for option in ("--wine-run", "--prefix", "--installer", "--game", "--loader", "--vcruntime",
                   "--print-default-ini", "--work"):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    for name in ("wine_run", "prefix", "installer", "game", "loader", "vcruntime", "print_default_ini", "work"):
        setattr(args, name, os.path.abspath(getattr(args, name)))
    SCENARIOS[args.scenario](Setup(args))
    if failures:
        print(f"{args.scenario}: {len(failures)} check(s) failed")
        sys.exit(1)
    print(f"{args.scenario}: all checks passed")


if __name__ == "__main__":
    main()
