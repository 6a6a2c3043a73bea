#!/usr/bin/env python3
"""The data generator's own rules: the configuration it keeps for the player (only missing
settings are added, atomically, keeping the file's mode and links), the game's one name, and the
piece tiles it draws (no picture covers a piece's border)."""
import glob
import os
import stat
import sys
import tempfile
import unittest
from unittest import mock

sys.dont_write_bytecode = True  # nothing is written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import make_game_data as gen  # noqa: E402

from PIL import Image, ImageDraw  # noqa: E402


def read_settings(data):
    """The settings a configuration reads as, by the game's rules: one "name = value" a line,
    "--" starts a comment, blanks around both are dropped, names match without letter case and a
    later line wins."""
    settings = {}
    for line in data.decode("latin-1").splitlines():
        line = line.split("--", 1)[0]
        if "=" not in line:
            continue
        name, value = line.split("=", 1)
        settings[name.strip(" \t\r\n").lower()] = value.strip(" \t\r\n")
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
            # no line break after the last line: an added setting must not join it
            ("best_result = 5", {"best_result": "5"}),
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

    def test_a_failed_write_leaves_the_old_file(self):
        old = b"best_result = 8\r\n"
        self.write(self.path, old)
        with mock.patch.object(gen.os, "replace", side_effect=OSError("disk full")):
            with self.assertRaises(OSError):
                gen.config(self.path)
        self.assertEqual(self.read(), old)
        self.assertNoLeftovers()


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
