"""Runs a command beside X servers such as other systems sharing this machine's
network (a chroot, a container) have: one per given display number, listening
in the abstract socket namespace only, with no socket file and no lock file
here. Meant to run in a network namespace of its own (unshare -n), where no
other program of the machine meets these servers; -nolock needs user id 0
there (unshare -r gives it).

usage: beside_servers.py NUMBERS... -- COMMAND...
  NUMBERS  display numbers or ranges of them: 7 90-99
Exits with the command's code once the servers are stopped.
"""
import ctypes
import shutil
import signal
import subprocess
import sys
import time

PR_SET_PDEATHSIG = 1


def numbers(words):
    for word in words:
        first, _, last = word.partition("-")
        yield from range(int(first), int(last or first) + 1)


def abstract_sockets():
    with open("/proc/net/unix") as table:
        return {line.split()[-1] for line in table.readlines()[1:]}


def end_with_this_process():
    # A server must not outlive a check that was killed: nothing else would stop it.
    if ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL) != 0:
        raise OSError(ctypes.get_errno(), "prctl")


def main(argv):
    if "--" not in argv or not argv[argv.index("--") + 1:]:
        sys.exit(__doc__)
    split = argv.index("--")
    wanted = sorted(set(numbers(argv[:split])))
    command = argv[split + 1:]
    xvfb = shutil.which("Xvfb") or sys.exit("Xvfb is not installed")
    servers = {}
    try:
        for number in wanted:
            servers[number] = subprocess.Popen(
                [xvfb, f":{number}", "-screen", "0", "64x64x24", "-nolisten", "tcp", "-nolisten", "unix", "-nolock"],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, preexec_fn=end_with_this_process)
        deadline = time.monotonic() + 30
        while missing := [n for n in wanted if f"@/tmp/.X11-unix/X{n}" not in abstract_sockets()]:
            ended = [n for n in missing if servers[n].poll() is not None]
            if ended or time.monotonic() > deadline:
                sys.exit(f"beside_servers: no X server came up at {', '.join(f':{n}' for n in ended or missing)}")
            time.sleep(0.05)
        return subprocess.run(command).returncode
    finally:
        for server in servers.values():
            server.terminate()
        for server in servers.values():
            server.wait(timeout=10)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
