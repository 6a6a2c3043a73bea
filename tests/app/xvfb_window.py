"""A real window under Xvfb, as the Xvfb tests read it: its place and size, screenshots, and the
step log that a failure shows (the file named by XVFB_STEP_LOG, shared with the shell's steps)."""
import os
import subprocess
import sys
import time

from PIL import Image

STEP_LOG = os.environ.get("XVFB_STEP_LOG")
# How long a wait on the program may take: long enough for a slow, loaded machine.
TIMEOUT = float(os.environ.get("XVFB_WAIT", "60"))
# What xdotool is asked without changing anything: not steps of their own (the waits that ask
# them are).
QUERIES = {"getwindowgeometry", "search", "getactivewindow", "getmouselocation", "getwindowname",
           "getdisplaygeometry"}


def step(text):
    """Notes a step of the test, with the time, in the step log."""
    if STEP_LOG:
        now = time.time()
        with open(STEP_LOG, "a") as log:
            log.write("%s.%03d %s\n" % (time.strftime("%H:%M:%S", time.localtime(now)), int(now * 1000) % 1000, text))


def run(*args):
    """Runs a command and gives its output; an action on the X server is a step of the log."""
    if args[0] == "xdotool" and len(args) > 1 and args[1] not in QUERIES:
        step(" ".join(args))
    try:
        return subprocess.run(args, check=True, capture_output=True, text=True, timeout=TIMEOUT).stdout
    except subprocess.CalledProcessError as e:
        if args[0] == "xdotool":
            step("failed (status %d): %s: %s" % (e.returncode, " ".join(args), e.stderr.strip()))
        raise


def geometry(wid):
    """The window's client area on the screen: x, y, width, height."""
    geo = dict(line.split("=", 1) for line in run("xdotool", "getwindowgeometry", "--shell", wid).split())
    return int(geo["X"]), int(geo["Y"]), int(geo["WIDTH"]), int(geo["HEIGHT"])


def shot(wid, path):
    """A screenshot of the window, saved at path on the way, in RGB."""
    run("import", "-window", wid, path)
    with Image.open(path) as img:
        return img.convert("RGB")


def wait(check, what, read=None, failed=None):
    """Polls until check gives no complaint (None) and returns what was read: check(read()) on a
    fresh value each time, or check() without read. After TIMEOUT, failed(the last value) may
    keep a record (a screenshot) and the test fails with the last complaint."""
    step("waiting: %s" % what)
    start = time.monotonic()
    tries = 0
    while True:
        value = read() if read else None
        complaint = check(value) if read else check()
        tries += 1
        if not complaint:
            step("ok after %d tries: %s" % (tries, what))
            print("ok:", what, flush=True)
            return value
        if time.monotonic() > start + TIMEOUT:
            if failed:
                failed(value)
            step("gave up after %d tries in %.1f s: %s: %s" % (tries, time.monotonic() - start, what, complaint))
            sys.exit("FAIL: %s: %s" % (what, complaint))
        time.sleep(0.1)
