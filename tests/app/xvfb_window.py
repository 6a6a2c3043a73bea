"""A real window under Xvfb, as the Xvfb tests read it: its place and size, and screenshots."""
import subprocess

from PIL import Image


def run(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


def geometry(wid):
    """The window's client area on the screen: x, y, width, height."""
    geo = dict(line.split("=", 1) for line in run("xdotool", "getwindowgeometry", "--shell", wid).split())
    return int(geo["X"]), int(geo["Y"]), int(geo["WIDTH"]), int(geo["HEIGHT"])


def shot(wid, path):
    """A screenshot of the window, saved at path on the way, in RGB."""
    run("import", "-window", wid, path)
    with Image.open(path) as img:
        return img.convert("RGB")
