#!/usr/bin/env python3
"""The data generator's own rules: the configuration it keeps for the player (only missing
settings are added, atomically, keeping the file's mode and links; lines the game cannot read
become comments; one that cannot be read or written is told in one line and the build goes on;
every build of the game does this before the game starts), the game's one
name, and the piece tiles it draws (no picture covers a piece's border)."""
import contextlib
import glob
import io
import os
import random
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest
from unittest import mock

sys.dont_write_bytecode = True  # nothing is written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import make_game_data as gen  # noqa: E402

from PIL import Image, ImageDraw  # noqa: E402


def game_reading(data):
    """What the game makes of a configuration, by its reader's rules: (settings, troubles). A line
    ends at a line feed, a carriage return right before it (or at the end of the file) being part
    of the line end; a line of more than 1023 characters is skipped (a trouble); a NUL ends a
    line's text, "--" starts a comment and blanks (bytes 0 to 32) around names and values are
    dropped; a line holding something but no name before an "=" ends the reading (a trouble).
    Names match without ASCII letter case and a later line wins."""
    blanks = bytes(range(33))
    settings, troubles = {}, []
    lines = data.split(b"\n")
    if lines[-1] == b"":
        lines.pop()
    for line in lines:
        if len(line[:-1] if line.endswith(b"\r") else line) > 1023:
            troubles.append("long line")
            continue
        line = line.split(b"\0")[0].split(b"--")[0].lstrip(blanks)
        if not line:
            continue
        if line.startswith(b"=") or b"=" not in line:
            troubles.append("reading stopped at %r" % line[:40])
            break
        name, value = line.split(b"=", 1)
        settings[name.rstrip(blanks).lower().decode("latin-1")] = value.strip(blanks).decode("latin-1")
    return settings, troubles


def read_settings(data):
    """The settings the game reads from a configuration it reads whole."""
    settings, troubles = game_reading(data)
    assert not troubles, troubles
    return settings


def shipped():
    return {name.lower(): str(value) for name, value in gen.config_rows()}


class ConfigTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.folder = self.dir.name
        self.path = os.path.join(self.folder, "pellimo.cfg")
        self.umask = os.umask(0o022)

    def tearDown(self):
        os.umask(self.umask)
        self.dir.cleanup()

    def write(self, path, data, mode=0o644):
        with open(path, "wb") as f:
            f.write(data)
        os.chmod(path, mode)

    def read(self, path=None):
        with open(path or self.path, "rb") as f:
            return f.read()

    def assertNoLeftovers(self, folder=None):
        self.assertEqual(sorted(os.listdir(folder or self.folder)), ["pellimo.cfg"])

    def test_a_missing_file_gets_every_shipped_setting(self):
        gen.config(self.path)
        data = self.read()
        self.assertEqual(read_settings(data), shipped())
        self.assertTrue(all(line.endswith(b"\r") for line in data.split(b"\n")[:-1]))
        self.assertEqual(stat.S_IMODE(os.stat(self.path).st_mode), 0o644)  # as any new file under the umask
        self.assertNoLeftovers()

    def test_the_players_lines_stay_and_only_missing_settings_are_added(self):
        # (what the player's file holds, the names it already has in the game's eyes)
        cases = [
            ("best_result = 17\r\nWINDOW_X = 300\r\nWINDOW_Y = 40\r\nSCR_LX = 1024\r\n",
             {"best_result": "17", "window_x": "300", "window_y": "40", "scr_lx": "1024"}),
            # names in another letter case, blanks, comments, blank lines, line feeds alone
            ("-- my settings\n\n  Best_Result=9 -- mine\nwnd_name =  My Pairs  \nn_kinds = 3\n",
             {"best_result": "9", "wnd_name": "My Pairs", "n_kinds": "3"}),
            # no line break after the last line, or only a carriage return (no line end for the
            # game): an added setting must not join it
            ("best_result = 5", {"best_result": "5"}),
            ("best_result = 5\r", {"best_result": "5"}),
            ("WINDOW_X = 3\r\nbest_result = 6\r", {"window_x": "3", "best_result": "6"}),
            # a commented-out setting is not a setting
            ("-- best_result = 4\r\nstart_points = 7\r\n", {"start_points": "7"}),
            ("", {}),
        ]
        for text, players in cases:
            with self.subTest(text=text):
                old = text.encode("latin-1")
                self.write(self.path, old)
                gen.config(self.path)
                data = self.read()
                self.assertTrue(data.startswith(old))
                self.assertEqual(read_settings(data), {**shipped(), **players})
                added = data[len(old):].decode("latin-1")
                added_names = [line.split("=")[0].strip().lower() for line in added.splitlines() if "=" in line]
                self.assertEqual(sorted(added_names), sorted(set(shipped()) - set(players)))
                self.assertNoLeftovers()

    def test_a_spoilt_file_is_read_whole_with_the_shipped_settings(self):
        # Lines the game's reading would stop at or skip become comments: the player's settings
        # around them and the added shipped ones are all read, with nothing to report.
        noise = random.Random(34).randbytes(3000)
        cases = [
            b"this is not a setting\nbest_result = 37\n",
            b"= a value without a name\r\nbest_result = 37\r\n",
            b"x" * 3000 + b"\r\nbest_result = 37\r\n",
            b"best_result = 37\n" + b"y" * 1022 + b"z =\n",
            noise + b"\nbest_result = 37\n",
            b"best_result = 37\r\n" + noise,
        ]
        for old in cases:
            with self.subTest(old=old[:60]):
                self.write(self.path, old)
                gen.config(self.path)
                data = self.read()
                settings, troubles = game_reading(data)
                self.assertEqual(troubles, [])
                for name, value in shipped().items():
                    self.assertEqual(settings.get(name), "37" if name == "best_result" else value, name)
                self.assertIn(b"best_result = 37", data)
                self.assertNoLeftovers()
                gen.config(self.path)  # once readable and whole, the file is left as it is
                self.assertEqual(self.read(), data)

    def test_a_complete_file_is_left_alone(self):
        complete = "".join("%s = %s\r\n" % (name.upper(), value) for name, value in gen.config_rows())
        complete = complete.replace("BEST_RESULT = 0", "best_result = 42").encode("latin-1")
        self.write(self.path, complete)
        before = os.stat(self.path)
        gen.config(self.path)
        after = os.stat(self.path)
        self.assertEqual(self.read(), complete)
        self.assertEqual((after.st_ino, after.st_mtime_ns), (before.st_ino, before.st_mtime_ns))

    def test_the_mode_is_kept(self):
        for mode in (0o600, 0o640, 0o604, 0o666):
            with self.subTest(mode=oct(mode)):
                self.write(self.path, b"best_result = 3\r\n", mode)
                gen.config(self.path)
                self.assertEqual(stat.S_IMODE(os.stat(self.path).st_mode), mode)
                self.assertEqual(read_settings(self.read())["best_result"], "3")

    def test_through_a_link_the_file_it_points_to_is_updated(self):
        elsewhere = os.path.join(self.folder, "kept")
        os.mkdir(elsewhere)
        target = os.path.join(elsewhere, "pellimo.cfg")
        self.write(target, b"best_result = 11\r\n", 0o640)
        os.symlink(os.path.join("kept", "pellimo.cfg"), self.path)
        gen.config(self.path)
        self.assertTrue(os.path.islink(self.path))
        self.assertEqual(read_settings(self.read(target)), {**shipped(), "best_result": "11"})
        self.assertEqual(stat.S_IMODE(os.stat(target).st_mode), 0o640)
        self.assertNoLeftovers(elsewhere)

    def config_said(self):
        """Runs the generator's configuration step; what it said on its error output."""
        said = io.StringIO()
        with contextlib.redirect_stderr(said):
            gen.config(self.path)
        return said.getvalue()

    def test_a_failed_write_leaves_the_old_file(self):
        old = b"best_result = 8\r\n"
        self.write(self.path, old)
        with mock.patch.object(gen.os, "replace", side_effect=OSError("disk full")):
            said = self.config_said()
        self.assertEqual(said, "make_game_data.py: cannot write the configuration %s: disk full\n" % self.path)
        self.assertEqual(self.read(), old)
        self.assertNoLeftovers()

    def test_a_file_that_cannot_be_written_is_told_in_one_line_and_left(self):
        # (what stands at pellimo.cfg, made in the folder; the line said, with {folder} and {path})
        cases = [
            ("a link into a missing folder", lambda: os.symlink(os.path.join("gone", "pellimo.cfg"), self.path),
             "cannot write the configuration {folder}/gone/pellimo.cfg (the target of the link {path}): "
             "No such file or directory"),
            ("a link to a missing folder by its full path",
             lambda: os.symlink(os.path.join(self.folder, "gone", "deeper", "mine.cfg"), self.path),
             "cannot write the configuration {folder}/gone/deeper/mine.cfg (the target of the link {path}): "
             "No such file or directory"),
            ("a link through a file", lambda: (self.write(os.path.join(self.folder, "file"), b""),
                                               os.symlink(os.path.join("file", "pellimo.cfg"), self.path)),
             "cannot write the configuration {folder}/file/pellimo.cfg (the target of the link {path}): "
             "Not a directory"),
            ("a folder", lambda: os.mkdir(self.path), "cannot read the configuration {path}: Is a directory"),
        ]
        for what, make, line in cases:
            with self.subTest(what), tempfile.TemporaryDirectory() as folder:
                self.folder = os.path.realpath(folder)
                self.path = os.path.join(self.folder, "pellimo.cfg")
                make()
                before = sorted(os.listdir(self.folder))
                said = self.config_said()
                self.assertEqual(said, "make_game_data.py: " + line.format(folder=self.folder, path=self.path) + "\n")
                self.assertEqual(sorted(os.listdir(self.folder)), before)
                self.assertFalse(os.path.exists(os.path.join(self.folder, "gone")))


TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools")


@unittest.skipUnless(shutil.which("cmake") and shutil.which("ninja"), "cmake and ninja build the game")
class PlayBuildTest(unittest.TestCase):
    """The game's build as the play command runs it: the data's rules of tools/ in a build of
    their own, with a program that depends on them as the game does."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        source = os.path.join(self.dir.name, "source")
        self.build_dir = os.path.join(self.dir.name, "build")
        os.mkdir(source)
        with open(os.path.join(source, "CMakeLists.txt"), "w") as f:
            f.write("cmake_minimum_required(VERSION 3.25)\n"
                    "project(play NONE)\n"
                    "add_subdirectory(%s tools)\n"
                    "add_custom_target(pellimo ALL)\n"
                    "add_dependencies(pellimo game_data)\n" % os.path.abspath(TOOLS).replace("\\", "/"))
        self.run_quietly(["cmake", "-G", "Ninja", "-S", source, "-B", self.build_dir])
        self.path = os.path.join(self.build_dir, "game", "pellimo.cfg")

    def tearDown(self):
        self.dir.cleanup()

    def run_quietly(self, command):
        done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.assertEqual(done.returncode, 0, done.stdout)

    def build(self):
        self.run_quietly(["cmake", "--build", self.build_dir, "--target", "pellimo"])

    def read(self):
        with open(self.path, "rb") as f:
            return f.read()

    def build_saying(self):
        """Builds the game; what the build printed."""
        done = subprocess.run(["cmake", "--build", self.build_dir, "--target", "pellimo"],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.assertEqual(done.returncode, 0, done.stdout)
        return done.stdout

    def test_a_link_into_a_missing_folder_is_told_and_the_build_goes_on(self):
        # The player's configuration kept elsewhere, in a folder that is gone: the build says
        # which file it cannot write, in one line, makes no folder and goes on to the game.
        target = os.path.join(os.path.realpath(self.dir.name), "gone", "pellimo.cfg")
        line = ("make_game_data.py: cannot write the configuration %s (the target of the link %s): "
                "No such file or directory" % (target, self.path))
        self.build()
        os.remove(self.path)
        os.symlink(target, self.path)
        for build in ("a build of a built game", "a build after a clean"):
            with self.subTest(build):
                if build == "a build after a clean":
                    self.run_quietly(["cmake", "--build", self.build_dir, "--target", "clean"])
                    self.assertTrue(os.path.islink(self.path))
                said = self.build_saying()
                self.assertNotIn("Traceback", said)
                told = [text for text in said.splitlines() if "pellimo.cfg" in text]
                # after a clean, the whole data step and the configuration step each say it
                self.assertEqual(set(told), {line}, said)
                self.assertEqual(len(told), 1 if build == "a build of a built game" else 2, said)
                self.assertTrue(os.path.islink(self.path))
                self.assertFalse(os.path.lexists(os.path.dirname(target)))

    def test_every_build_brings_back_the_shipped_settings(self):
        self.build()
        self.assertEqual(read_settings(self.read()), shipped())
        # The player's game rewrote the file whole with a best result: a build leaves it be.
        played = "".join("%s = %s\r\n" % (name, 37 if name == "best_result" else value)
                         for name, value in gen.config_rows()).encode("latin-1")
        with open(self.path, "wb") as f:
            f.write(played)
        before = os.stat(self.path)
        self.build()
        after = os.stat(self.path)
        self.assertEqual(self.read(), played)
        self.assertEqual((after.st_ino, after.st_mtime_ns), (before.st_ino, before.st_mtime_ns))
        # (what the player left in place of the file, or None to remove it; the best result the
        # game must read after the next build)
        cases = [
            (None, "0"),
            (b"", "0"),
            (b"best_result = 37\r\n", "37"),
            (b"best_result = 37\r", "37"),
            (random.Random(4).randbytes(2000), "0"),
            (b"not a setting\r\nbest_result = 37\r\n" + random.Random(8).randbytes(2000), "37"),
        ]
        for spoilt, best in cases:
            with self.subTest(spoilt=spoilt if spoilt is None else spoilt[:40]):
                if os.path.lexists(self.path):
                    os.remove(self.path)
                if spoilt is not None:
                    with open(self.path, "wb") as f:
                        f.write(spoilt)
                self.build()
                settings, troubles = game_reading(self.read())
                self.assertEqual(troubles, [])
                self.assertEqual((settings.get("scr_lx"), settings.get("scr_ly")), ("800", "600"))
                self.assertEqual(settings.get("wnd_name"), gen.GAME_NAME)
                self.assertEqual(settings.get("need_draw_fps"), "0")
                self.assertEqual({name: settings.get(name) for name in shipped()}, {**shipped(), "best_result": best})


class NameTest(unittest.TestCase):
    def test_the_window_and_the_readme_show_the_boards_name(self):
        # The board's caption is the game's name in capitals; the window's title comes from the
        # shipped configuration.
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "pellimo.cfg")
            gen.config(path)
            with open(path, "rb") as f:
                title = read_settings(f.read()).get("wnd_name")
        self.assertEqual(title, gen.GAME_NAME)
        readme = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md")
        with open(readme, encoding="utf-8") as f:
            self.assertEqual(f.readline().rstrip("\n"), "# " + gen.GAME_NAME)


class PieceTest(unittest.TestCase):
    def test_every_piece_keeps_its_whole_border(self):
        # The border as an outline of the tile's rounded rectangle; on every tile each of its
        # pixels has the one colour of that tile's border.
        border = Image.new("1", (gen.PIECE, gen.PIECE), 0)
        ImageDraw.Draw(border).rounded_rectangle((0, 0, gen.PIECE - 1, gen.PIECE - 1), radius=gen.PIECE_RADIUS,
                                                 outline=1, width=gen.PIECE_EDGE)
        ring = [(x, y) for y in range(gen.PIECE) for x in range(gen.PIECE) if border.getpixel((x, y))]
        with tempfile.TemporaryDirectory() as folder:
            gen.pieces(folder)
            tiles = sorted(glob.glob(os.path.join(folder, "piece*.bmp")))
            self.assertEqual(len(tiles), 1 + len(gen.face_shapes()))  # the back and every face
            for tile in tiles:
                with self.subTest(tile=os.path.basename(tile)):
                    img = Image.open(tile).convert("RGB")
                    edge = img.getpixel((gen.PIECE // 2, 0))
                    self.assertNotEqual(edge, img.getpixel((gen.PIECE // 2, gen.PIECE_EDGE)))
                    covered = [p for p in ring if img.getpixel(p) != edge]
                    self.assertEqual(covered, [])


if __name__ == "__main__":
    unittest.main()
