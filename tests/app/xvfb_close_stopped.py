#!/usr/bin/env python3
"""Closes a window with xvfb_close.close while the X server cannot read: the server is stopped
(SIGSTOP) from just before the send until the helper has ended or waits on the server, then goes on
(SIGCONT). As a loaded server that has not read the message when a short-lived helper ends its
connection.

usage: xvfb_close_stopped.py SERVER_PID WINDOW_ID

The helper runs in a child process. It stops the server itself, once its own questions to the
server are answered and just before its send, and sends only once the server is seen stopped. This
process waits until the child has ended or sleeps (on the server's answer: nothing else makes it
wait while the server is stopped), lets the server go on, and waits until the child has ended; it
fails when the child failed. Whether the close reached the window is the caller's to judge (the
game ends by itself).
"""
import os
import signal
import sys
import time

import xvfb_window as window
from xvfb_close import close

SERVER = int(sys.argv[1])
WID = sys.argv[2]
TIMEOUT = window.TIMEOUT


def state(pid):
    """The process's state letter (R running, S sleeping, T stopped, Z ended...), "" once gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rpartition(")")[2].split()[0]
    except OSError:
        return ""


def stopped():
    return state(SERVER) in ("T", "t")


def stop_server():
    """Stops the server and returns once it is stopped: a busy wait, so that the child does not
    sleep here, where it has sent nothing yet."""
    window.step("stopping the X server (process %d) just before the send" % SERVER)
    os.kill(SERVER, signal.SIGSTOP)
    end = time.monotonic() + TIMEOUT
    while not stopped():
        if time.monotonic() > end:
            sys.exit("FAIL: the X server (process %d) did not stop" % SERVER)


def helper():
    """The child: the close with the server stopped before the send; never returns."""
    code = 1
    try:
        close(WID, before_send=stop_server)
        code = 0
    except SystemExit as e:
        print(e.code if isinstance(e.code, str) else "FAIL: the close ended with %s" % e.code, flush=True)
    except BaseException as e:  # noqa: B902 (the child must not go on as the parent)
        print("FAIL: the close raised %r" % e, flush=True)
    finally:
        sys.stdout.flush()
        os._exit(code)


def ended(child):
    """The child's exit status once it has ended, else None."""
    done, status = os.waitpid(child, os.WNOHANG)
    return os.waitstatus_to_exitcode(status) if done else None


def main():
    if state(SERVER) == "":
        sys.exit("FAIL: no process %d" % SERVER)
    child = os.fork()
    if child == 0:
        helper()
    status = None
    try:
        end = time.monotonic() + TIMEOUT
        while True:
            status = ended(child)
            if status is not None:
                window.step("the close helper ended (status %d) with the X server %s"
                            % (status, "stopped" if stopped() else "running"))
                break
            if stopped() and state(child) == "S":
                window.step("the close helper waits with the X server stopped")
                break
            if time.monotonic() > end:
                sys.exit("FAIL: the close helper neither ended nor waited on the stopped X server within %g s"
                         % TIMEOUT)
            time.sleep(0.01)
    finally:
        os.kill(SERVER, signal.SIGCONT)
        window.step("the X server goes on")
    end = time.monotonic() + TIMEOUT
    while status is None:
        status = ended(child)
        if status is None and time.monotonic() > end:
            os.kill(child, signal.SIGKILL)
            os.waitpid(child, 0)
            sys.exit("FAIL: the close helper did not end within %g s of the X server going on" % TIMEOUT)
        time.sleep(0.01)
    if status != 0:
        sys.exit("FAIL: the close helper failed (status %d)" % status)
    print("ok: the close sent with the X server stopped from just before the send", flush=True)


if __name__ == "__main__":
    main()
