"""What a process holds, asked of the real window's bridge as its page asks: a child holding a
removed file, a pipe, a TCP listener on loopback and a UDP socket shows each in its open files,
connections and memory maps; another start time or its end answers that it has ended; as root,
a process of user nobody is withheld with the sentence the page shows."""

import json
import os
import random
import string
import subprocess
import sys
import unittest

from harness import DrivenApp
from holder import HOLDER
from webdriver import wait_for


NOBODY = """
import sys, time
open('/proc/self/comm', 'w').write(sys.argv[1])
print('ready', flush=True)
time.sleep(600)
"""


def unique(prefix):
    return prefix + "".join(random.choices(string.ascii_lowercase, k=5))


def start_time(pid):
    with open(f"/proc/{pid}/stat") as stat:
        return int(stat.read().rsplit(")", 1)[1].split()[19])


class ProcessHoldings(DrivenApp):
    def setUp(self):
        self.children = []
        self.session.navigate("halvix://localhost/")
        wait_for(lambda: self.footer_status(), timeout=15, what="the first sample")

    def tearDown(self):
        for child in self.children:
            child.kill()
            child.wait()
            child.stdout.close()

    def start(self, program, *command_prefix):
        child = subprocess.Popen([*command_prefix, sys.executable, "-c", program, unique("hvh")],
                                 stdout=subprocess.PIPE, text=True)
        self.children.append(child)
        return child, child.stdout.readline()

    def answer(self, command, pid, start):
        reply = self.invoke(command, {"pid": pid, "start_time": start})
        self.assertTrue(reply and reply["ok"], reply)
        return reply["payload"]

    def test_a_child_shows_its_removed_file_its_pipe_and_its_sockets(self):
        child, line = self.start(HOLDER)
        held = json.loads(line)
        start = start_time(child.pid)

        files = self.answer("process_files", child.pid, start)
        self.assertEqual((files["ended"], files["withheld"]), (False, None))
        by_fd = {f["fd"]: f for f in files["files"]}
        self.assertEqual([f["fd"] for f in files["files"]], sorted(by_fd))
        removed = by_fd[held["fd"]]
        self.assertEqual((removed["kind"], removed["target"], removed["deleted"], removed["mode"]),
                         ("file", held["path"], True, "read-write"))
        self.assertIsInstance(removed["position"], int)
        read_end, write_end = (by_fd[fd] for fd in held["pipe"])
        self.assertEqual((read_end["kind"], read_end["mode"], read_end["position"]),
                         ("pipe", "read", None))
        self.assertEqual((write_end["kind"], write_end["mode"]), ("pipe", "write"))
        self.assertEqual(read_end["target"], write_end["target"])
        self.assertRegex(read_end["target"], r"^pipe:\[\d+\]$")
        for fd, _ in (held["tcp"], held["udp"]):
            self.assertEqual(by_fd[fd]["kind"], "socket")

        connections = self.answer("process_connections", child.pid, start)
        self.assertEqual(connections["withheld"], None)
        self.assertEqual(connections["connections"], [
            {"protocol": "tcp", "local_address": "127.0.0.1", "local_port": held["tcp"][1],
             "remote_address": "0.0.0.0", "remote_port": 0, "state": "listen",
             "fd": held["tcp"][0]},
            {"protocol": "udp", "local_address": "127.0.0.1", "local_port": held["udp"][1],
             "remote_address": "0.0.0.0", "remote_port": 0, "state": "unconnected",
             "fd": held["udp"][0]}])

        maps = self.answer("process_memory_maps", child.pid, start)["maps"]
        mapped = [m for m in maps if m["path"] == held["path"]]
        self.assertEqual(len(mapped), 1, maps[:5])
        self.assertEqual((mapped[0]["kind"], mapped[0]["resident"]), ("deleted", 65536))
        residents = [m["resident"] for m in maps]
        self.assertEqual(residents, sorted(residents, reverse=True))
        self.assertIn("[heap]", {m["path"] for m in maps})
        self.assertEqual(sum(m["kind"] == "anonymous" for m in maps), 1)

        # The process the user saw: not by another start time, nor once it has ended.
        for command in ("process_files", "process_connections", "process_memory_maps"):
            self.assertEqual(self.answer(command, child.pid, start + 1), {"ended": True})
        child.kill()
        child.wait()
        for command in ("process_files", "process_connections", "process_memory_maps"):
            self.assertEqual(self.answer(command, child.pid, start), {"ended": True})

    @unittest.skipUnless(os.geteuid() == 0, "starting a process as nobody needs root")
    def test_a_process_of_nobody_is_withheld_though_root_could_read_it(self):
        child, line = self.start(NOBODY, "setpriv", "--reuid=65534", "--regid=65534",
                                 "--clear-groups")
        self.assertEqual(line.strip(), "ready")
        start = start_time(child.pid)
        for command, key, noun in (("process_files", "files", "files"),
                                   ("process_connections", "connections", "connections"),
                                   ("process_memory_maps", "maps", "memory maps")):
            self.assertEqual(self.answer(command, child.pid, start), {
                "ended": False, key: [],
                "withheld": f"halvix cannot see the {noun} of another user's process."})

    def test_arguments_other_than_a_pid_and_a_start_time_fail(self):
        for args in ({"pid": os.getpid()}, {"pid": "1", "start_time": 1},
                     {"pid": os.getpid(), "start_time": 1, "extra": 1}):
            reply = self.invoke("process_files", args)
            self.assertTrue(reply and not reply["ok"], reply)
            self.assertIn("invalid arguments for process_files", str(reply))


if __name__ == "__main__":
    unittest.main()
