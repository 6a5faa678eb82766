"""Checks of halvix.exe under Wine and Xvfb. No web view runtime runs under Wine, so a test-only
WebView2Loader.dll (fake_webview2/) stands in for it: it plays a script of steps and logs what
halvix did. Without a loader DLL, and with the real one (which finds no runtime here), the
program must say so in a message box, write its error line and exit with 101.

Used by wine_checks.py, which reports the checks."""

import json
import os
import re
import shutil
import subprocess
import tempfile
import time
import zipfile

from check_report import RECORD_KEYS, CheckFailed, expect, wait_for_output

ORIGIN = "http://halvix.localhost"
ERROR_LINE = "error while running the halvix application: "
RUNTIME_PAGE = "https://developer.microsoft.com/microsoft-edge/webview2/"
# An address that a command line would cut at "&" and whose "%" and "^" a shell would read.
OPENED = "https://example.com/a?b=1&c=%7C2^3"
POPUP = "https://example.com/popup"


def page_backgrounds():
    """The page's main background, light and dark, from its style sheet: what the window shows
    before and around the page."""
    with open(os.path.join(os.path.dirname(__file__), "..", "..", "page", "src", "styles.css"),
              encoding="utf-8") as f:
        css = f.read()
    found = {name: re.search(selector + r" \{[^}]*--bg-main: (#[0-9a-f]{6});", css).group(1)
             for name, selector in [("light", r":root"), ("dark", r":root\.dark")]}
    return found["light"], found["dark"]


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


class Display:
    """An X server of its own for the windows that halvix.exe and its message box open, with a
    window manager: without one, Wine waits up to 2 s on each destroyed window for a withdrawal
    that never comes."""

    def __enter__(self):
        read, write = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
            pass_fds=(write,), stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            self.name = ":" + f.readline().strip()
        self.manager = subprocess.Popen(["openbox"], env=dict(os.environ, DISPLAY=self.name),
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return self

    def __exit__(self, *_):
        for process in (self.manager, self.process):
            process.kill()
            process.wait()


class Run:
    """halvix.exe started in a folder of its own, with the given loader DLL (or none) and script."""

    def __init__(self, wine, build, name, loader, script, env=None):
        self.folder = os.path.join(build, "halvix-checks", name)
        shutil.rmtree(self.folder, ignore_errors=True)
        os.makedirs(self.folder)
        shutil.copy(os.path.join(build, "halvix.exe"), self.folder)
        if loader:
            shutil.copy(loader, os.path.join(self.folder, "WebView2Loader.dll"))
        self.log_path = os.path.join(self.folder, "log.txt")
        with open(os.path.join(self.folder, "script.txt"), "w") as f:
            f.write("\n".join(script) + "\n")
        self.stderr = open(os.path.join(self.folder, "stderr.txt"), "wb")
        env = {"HALVIX_FAKE_WEBVIEW_SCRIPT": windows_path(os.path.join(self.folder, "script.txt")),
               "HALVIX_FAKE_WEBVIEW_LOG": windows_path(self.log_path), **(env or {})}
        self.process = wine.start(os.path.join(self.folder, "halvix.exe"), output=subprocess.DEVNULL,
                                  errors=self.stderr, env=env)

    def wait(self, seconds):
        try:
            return self.process.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise CheckFailed(f"halvix.exe still runs after {seconds} s")
        finally:
            self.stderr.close()

    def error_output(self):
        with open(os.path.join(self.folder, "stderr.txt"), encoding="utf-8", errors="replace") as f:
            return f.read()

    def log(self):
        if not os.path.exists(self.log_path):
            return []
        with open(self.log_path, encoding="utf-8") as f:
            return f.read().splitlines()

    def wait_for_log(self, text, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if any(line.startswith(text) for line in self.log()):
                return True
            if self.process.poll() is not None:
                return False
            time.sleep(0.05)
        return False


def message(source, request):
    return f"message {source} {json.dumps(request, separators=(',', ':'))}"


class ScriptedRun:
    """One run of halvix.exe on the fake runtime through every step the checks read, then the
    window closed from outside; gathered once, read by several checks."""

    def __init__(self, wine, build, page_dist):
        self.page_dist = page_dist
        script_name = next(n for n in os.listdir(os.path.join(page_dist, "assets"))
                           if n.endswith(".js"))
        self.script_path = f"/assets/{script_name}"
        page = f"{ORIGIN}/index.html"
        self.target = self.start_target(wine, build)
        steps = [
            f"resource {ORIGIN}",
            f"resource {ORIGIN}/",
            f"resource {ORIGIN}?from=start#top",
            f"resource {ORIGIN}/no/such/page",
            f"resource {ORIGIN}{self.script_path}/",
            f"resource {ORIGIN}/Index.html",
            message("https://example.com/", {"id": 99, "cmd": "plugin:event|listen",
                                             "args": {"event": "metrics-update", "handler": 99}}),
            message("https://example.com/", {"id": 98, "cmd": "get_system_info"}),
            message("https://example.com/", {"id": 97, "cmd": "end_process",
                                             "args": {"pid": 1, "start_time": 0, "force": True}}),
            message(page, {"id": 1, "cmd": "plugin:event|listen",
                           "args": {"event": "metrics-update", "handler": 7}}),
            message(page, {"id": 2, "cmd": "get_system_info"}),
            message(page, {"id": 3, "cmd": "no_such_command"}),
            message(page, {"id": 4, "cmd": "plugin:window|inner_size"}),
            message(page, {"id": 5, "cmd": "end_process",
                           "args": {"pid": 1, "start_time": 0, "force": True}}),
            message(page, {"id": 6, "cmd": "end_process", "args": self.target["request"]}),
            # Five answers, then two samples (one every 2 s).
            "wait-posted 8",
            message(page, {"id": 21, "cmd": "plugin:window|set_theme", "args": {"dark": False}}),
            message(page, {"id": 22, "cmd": "plugin:window|set_theme", "args": {"dark": True}}),
            "wait-posted 10",
            "message-json " + page + ' {"id":23,"cmd":"plugin:app|name"}',
            "navigate https://example.com/ user",
            "navigate https://example.com/ script",
            "frame https://example.com/frame script",
            f"frame {ORIGIN}/index.html script",
            f"new-window {OPENED} user",
            # A popup that no user asked for: the web view's popup blocker is off.
            f"new-window {POPUP} script",
            "process-failed render",
            "process-failed render",  # within 5 s of the first: started when the 5 s are over
            "process-failed render",  # joins that start
            # Repeated by the runtime while it lasts; the page is still there.
            "process-failed unresponsive",
            "process-failed unresponsive",
            "process-failed browser",
            "wait-navigations 2",
            # The bare origin: our document, shown under its root path, where the bridge is.
            f"navigate {ORIGIN} user",
            "wait-navigations 3",
            message(page, {"id": 20, "cmd": "plugin:app|name"}),
            "wait-reloads 2",
            "minimise",
            "sleep 500",
            "restore",
            "sleep 500",
            "end",
        ]
        # Wine shows what a program sends to the debugger's output as its "seh" channel's warnings,
        # on the error stream.
        wine_version_for(wine, "halvix.exe", "win10")
        self.run = Run(wine, build, "scripted", os.path.join(build, "fake", "WebView2Loader.dll"),
                       steps, env={"WINEDEBUG": "-all,warn+seh"})
        self.opened_path = os.path.join(self.run.folder, "opened.txt")
        finished = self.run.wait_for_log("script-end", 60)
        # The opener runs after the navigation event returns; give the shell its moment.
        deadline = time.monotonic() + 10
        while not os.path.exists(self.opened_path) and time.monotonic() < deadline:
            time.sleep(0.1)
        time.sleep(1)
        self.lines = self.run.log()
        closer = wine.run(os.path.join(build, "halvix-window-tool.exe"), "close", "10")
        closed_at = time.monotonic()
        self.close_found = closer.returncode == 0
        try:
            self.status = self.run.wait(10)
        except CheckFailed as error:
            self.status = str(error)
        self.ended_after = time.monotonic() - closed_at
        self.lines = self.run.log()
        self.finished = finished

    @staticmethod
    def start_target(wine, build):
        """A busy program for the page to end, with the request that names it: its pid and start
        time as halvix-sample lists them, as the page has them."""
        output = os.path.join(build, "halvix-checks-target.txt")
        with open(output, "wb") as out:
            process = wine.start(os.path.join(build, "halvix-busy.exe"), "60", output=out)
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            with open(output, "rb") as f:
                if f.read().startswith(b"busy"):
                    break
            time.sleep(0.1)
        record = json.loads(wine.run(os.path.join(build, "halvix-sample.exe"), "--count", "1")
                            .stdout.splitlines()[0])
        listed = [p for p in record["all_processes"] if p["name"] == "halvix-busy.exe"]
        expect(len(listed) == 1, f"the busy program listed {len(listed)} times")
        return {"process": process, "request": {"pid": listed[0]["pid"],
                                                "start_time": listed[0]["start_time"],
                                                "force": True}}

    def posted(self):
        """(DOM event, parsed detail) of every message that halvix posted to the page."""
        out = []
        for line in self.lines:
            if line.startswith("posted "):
                kind, _, detail = line[len("posted "):].partition(" ")
                out.append((kind, json.loads(detail)))
        return out

    def response(self, request_id):
        found = [d for k, d in self.posted() if k == "halvix-ipc-response" and d["id"] == request_id]
        expect(len(found) == 1, f"{len(found)} answers to request {request_id}")
        return found[0]

    def resource(self, url):
        pattern = re.compile(r"resource (\S+) status=(\d+) bytes=(\d+) file=(\S+) headers=(.*)")
        for line in self.lines:
            found = pattern.fullmatch(line)
            if found and found.group(1) == url:
                headers = dict(h.strip().split(": ", 1) for h in found.group(5).split("|") if h.strip())
                with open(os.path.join(self.run.folder, found.group(4)), "rb") as f:
                    return int(found.group(2)), headers, f.read()
        raise CheckFailed(f"no answer to {url} in the log")


def page_file(scripted, path):
    with open(os.path.join(scripted.page_dist, path.lstrip("/")), "rb") as f:
        return f.read()


def check_start_page(scripted):
    document = page_file(scripted, "/index.html")
    cases = [(ORIGIN, document, "text/html"),  # the empty path
             (f"{ORIGIN}/", document, "text/html"),
             (f"{ORIGIN}?from=start#top", document, "text/html"),
             (f"{ORIGIN}/no/such/page", document, "text/html"),
             (f"{ORIGIN}/Index.html", document, "text/html"),  # letter case matters
             (f"{ORIGIN}{scripted.script_path}/", page_file(scripted, scripted.script_path),
              "text/javascript")]
    for url, body, content_type in cases:
        status, headers, served = scripted.resource(url)
        expect(status == 200, f"{url}: status {status}")
        expect(headers.get("Content-Type") == content_type, f"{url}: headers {headers}")
        expect(headers.get("Access-Control-Allow-Origin") == ORIGIN, f"{url}: headers {headers}")
        expect(served == body, f"{url}: {len(served)} bytes, not the {len(body)} of the file")


def check_bridge(scripted):
    expect(scripted.finished, "the script did not get through: " + " / ".join(scripted.lines[-3:]))
    expect(scripted.response(1)["ok"] is True, f"listen: {scripted.response(1)}")
    info = scripted.response(2)
    texts = ({k: v for k, v in info["payload"].items() if k not in ("pid", "signals")}
             if info["ok"] else {})
    # The three texts, then halvix's own pid, appended for the page to tell its own rows, and the
    # signals it may offer: none on Windows.
    expect(info["ok"] and sorted(info["payload"]) == ["hostname", "os", "pid", "signals", "username"]
           and all(isinstance(v, str) and v for v in texts.values())
           and isinstance(info["payload"]["pid"], int) and info["payload"]["pid"] > 0
           and info["payload"]["signals"] == [],
           f"get_system_info: {info}")
    expect(scripted.response(3) == {"id": 3, "ok": False,
                                    "error": "Command no_such_command not found"},
           f"unknown command: {scripted.response(3)}")
    expect(scripted.response(4)["payload"] == {"width": 800, "height": 600},
           f"inner size: {scripted.response(4)}")
    # The application's end_process is there, and refuses what it must (its own checks run
    # under Wine in wine_checks.py).
    expect(scripted.response(5) == {"id": 5, "ok": False,
                                    "error": "halvix never ends pid 1, the system's first process"},
           f"end_process: {scripted.response(5)}")
    # A process of the same user, named by the pid and start time of the listing: ended.
    expect(scripted.response(6) == {"id": 6, "ok": True, "payload": None},
           f"end_process of the busy program: {scripted.response(6)}")
    target = scripted.target["process"]
    try:
        target.wait(timeout=10)
    except subprocess.TimeoutExpired:
        target.kill()
        raise CheckFailed("the busy program still runs after halvix ended it")
    events = [d for k, d in scripted.posted() if k == "halvix-ipc-event"]
    expect(len(events) >= 2, f"{len(events)} events")
    for event in events[:2]:
        expect(event["handler"] == 7 and event["event"]["event"] == "metrics-update",
               f"event {str(event)[:200]}")
        expect(list(event["event"]["payload"]) == RECORD_KEYS,
               f"keys {list(event['event']['payload'])}")
        # The page's first view is the Dashboard: its samples too hold the whole list.
        expect(isinstance(event["event"]["payload"]["all_processes"], list),
               f"all_processes {str(event['event']['payload']['all_processes'])[:80]}")


def check_foreign_source(scripted):
    expect(scripted.finished, "the script did not get through")
    for kind, detail in scripted.posted():
        expect(detail.get("id") not in (97, 98, 99) and detail.get("handler") != 99,
               f"a page of another origin got {kind} {str(detail)[:200]}")


# A navigation's events as the runtime raises them, in its order.
NAVIGATION_EVENTS = ["NavigationStarting", "SourceChanged", "ContentLoading", "HistoryChanged",
                     "DOMContentLoaded", "NavigationCompleted"]
# How the runtime ends a navigation that halvix cancelled (COREWEBVIEW2_WEB_ERROR_STATUS_
# OPERATION_CANCELED).
CANCELLED_END = "success=0 status=14"


def navigation_events(lines, start):
    """The names of the navigation events from line `start` to the navigation's end."""
    names = []
    for line in lines[start:]:
        if line.startswith("event "):
            names.append(line.split()[1])
            if names[-1] == "NavigationCompleted":
                break
    return names


def check_navigation(scripted):
    # The first is the user's click on an outward link: cancelled here, offered to the desktop
    # (check_new_window reads what reached it); the second is the page's own script.
    for line in ["navigation https://example.com/ cancel=1",
                 "navigation https://example.com/ cancel=1",
                 "frame https://example.com/frame cancel=1",
                 f"frame {ORIGIN}/index.html cancel=0"]:
        expect(line in scripted.lines, f"no '{line}' in the log")
    # The start page itself went through the same handler and loaded.
    expect(f"navigate {ORIGIN}/index.html" in scripted.lines, "the start page was not shown")
    expect(f"navigation {ORIGIN}/index.html cancel=1" not in scripted.lines,
           "the start page was cancelled")
    expect(f"navigation {ORIGIN} cancel=1" in scripted.lines, "the bare origin was not redirected")
    expect(f"navigate {ORIGIN}/" in scripted.lines, "the bare origin's document was not shown")
    # The events of a document shown, in the runtime's order; each cancelled navigation ends
    # with its unsuccessful NavigationCompleted.
    lines = scripted.lines
    first = lines.index(f"navigate {ORIGIN}/index.html")
    expect(navigation_events(lines, first) == NAVIGATION_EVENTS,
           f"the start page's events: {navigation_events(lines, first)}")
    for at, line in enumerate(lines):
        if line.startswith(("navigation ", "frame ")) and line.endswith(" cancel=1"):
            kind = "Frame" if line.startswith("frame ") else ""
            expect(lines[at + 1] == f"event {kind}NavigationCompleted {CANCELLED_END}",
                   f"after '{line}': {lines[at + 1]}")


def check_new_window(scripted):
    for url in [OPENED, POPUP]:
        expect(f"new-window {url} handled=1" in scripted.lines, "a new window was not handled: " +
               str([l for l in scripted.lines if "new-window" in l]))
    expect(os.path.exists(scripted.opened_path), "the desktop's handler was not started")
    with open(scripted.opened_path, encoding="utf-8") as f:
        opened = f.read().splitlines()
    # The shell starts the handler registered for https with the address as its one argument:
    # through a command interpreter, "&", "%" or "^" would have been read, not passed on. The
    # clicked outward link of the navigation checks went there first; nothing else did, the
    # popup that no user asked for included.
    arguments = [re.fullmatch(r'"[^"]*halvix-url-catcher\.exe" "(.*)"', line) for line in opened]
    expect(all(arguments), f"the handler was started as {opened}")
    # Each handler is a process of its own: they may write in either order.
    expect(sorted(a.group(1) for a in arguments) == sorted(["https://example.com/", OPENED]),
           f"the handler got {opened}")


def check_reload(scripted):
    """One start afresh per 5 s: the failures inside the 5 s after the first are not dropped but
    start the page once when the 5 s are over."""
    failed = [i for i, l in enumerate(scripted.lines) if l == "process-failed render"]
    reloads = [i for i, l in enumerate(scripted.lines) if l.startswith("reload ")]
    expect(len(failed) == 3, f"{len(failed)} failures played")
    expect(len(reloads) == 2 and failed[0] < reloads[0] < failed[1] < failed[2] < reloads[1],
           f"reloads at {reloads}, failures at {failed}")
    expect(f"reload {ORIGIN}/index.html" in scripted.lines, "not our page reloaded")
    # A reload is a navigation: halvix's NavigationStarting let it go on, and the document was
    # requested again.
    for index in reloads:
        reloaded = scripted.lines[index][len("reload "):]
        following = next((l for l in scripted.lines[index + 1:] if l.startswith("resource ")), "")
        expect(following.startswith(f"resource {reloaded} status=200"),
               f"after the reload of {reloaded}: {following[:80]!r}")


def check_failure_lines(scripted):
    """Each failure line goes to the error stream and to the debugger's output (a program started
    from Explorer has no error stream); an unresponsive page is not told as an ended process."""
    errors = scripted.run.error_output()
    for line in ["halvix: a web view process ended (kind 1)",  # the render process
                 "halvix: a web view process ended (kind 0)",  # the browser process
                 "halvix: the page's web process does not respond"]:
        plain = [l for l in errors.splitlines() if l == line]
        debug = [l for l in errors.splitlines() if ":OutputDebugString" in l and line in l]
        expect(plain and debug, f"'{line}': {len(plain)} on the error stream, {len(debug)} on "
               f"the debugger's output")
    expect("(kind 2)" not in errors, "the unresponsive page was told as an ended process")


def check_recreate(scripted):
    lines = scripted.lines
    expect("process-failed browser" in lines, "the browser process failure was not played")
    after = lines[lines.index("process-failed browser"):]
    steps = ["controller-close", "environment-again", "controller parent-title=halvix",
             "document-script added", f"navigate {ORIGIN}/index.html"]
    found = [next((i for i, l in enumerate(after) if l.startswith(step)), None) for step in steps]
    expect(None not in found and found == sorted(found),
           f"after the browser's exit: {[s for s, i in zip(steps, found) if i is None]} missing "
           f"or out of order in {after[:12]}")
    expect(re.fullmatch(r"environment-again user-data=C:\\users\\[^\\]+\\AppData\\Local\\halvix"
                        r"\\elevated",
                        after[found[1]]), after[found[1]])
    # The old web view is in the runtime's Closed state: halvix closes it and calls nothing else.
    gone = [l for l in after[:found[2]] if l.startswith("call-after-exit")]
    expect(not gone, f"calls on the web view whose browser exited: {gone[:4]}")
    # The new web view serves the bridge again.
    expect(scripted.response(20) == {"id": 20, "ok": True, "payload": "halvix"},
           f"after the new web view: {scripted.response(20)}")


def check_close(scripted):
    expect(scripted.close_found, f"no halvix window to close (exit status {scripted.status}, "
           f"the log ends {scripted.lines[-3:]})")
    expect(scripted.status == 0, f"exit status {scripted.status} after WM_CLOSE")
    expect(scripted.ended_after <= 2, f"ended {scripted.ended_after:.1f} s after WM_CLOSE")
    end = scripted.lines.index("script-end") if "script-end" in scripted.lines else 0
    expect("controller-close" in scripted.lines[end:], "the web view was not closed")


def check_minimise(scripted):
    """Minimised, the web view is told it is not seen (it then stops rendering and its page reads
    hidden); restored, it is seen again and fills the window as before."""
    lines = scripted.lines
    expect("minimise" in lines and "restore" in lines, "the script did not minimise and restore")
    while_minimised = lines[lines.index("minimise"):lines.index("restore")]
    after = lines[lines.index("restore"):]
    expect("visible false" in while_minimised, f"minimised: {while_minimised[:8]}")
    expect("visible true" not in while_minimised, f"minimised: {while_minimised[:8]}")
    expect("visible true" in after, f"restored: {after[:8]}")
    expect("bounds 800x600" in after, f"restored: {after[:8]}")


def check_focus(scripted):
    """The window has the focus from its start, before there is a web view: once the web view is
    made, the focus is passed on to it, so that keys reach the page before any click."""
    lines = scripted.lines
    made = next(i for i, l in enumerate(lines) if l.startswith("controller parent-title="))
    # As the web view is set up, not at some later focus change of the window.
    set_up = lines[made:lines.index("document-script added", made)]
    expect(any(l.startswith("move-focus") for l in set_up),
           f"no focus passed to the web view as it was made: {set_up}")


def check_theme(scripted):
    """No white before the dark page: the window class paints the page's dark background, the
    web view's own background is set to it before the first document, and the title bar is dark
    before the window is first shown. Each theme the page reports reaches both, the title bar
    repainted at once."""
    light, dark = page_backgrounds()
    lines = scripted.lines
    first = lines.index(f"navigate {ORIGIN}/index.html")
    expect(f"class-brush {dark}" in lines, "the window's class brush: " +
           str([l for l in lines if l.startswith("class-brush")]))
    expect(f"background {dark} alpha=255" in lines[:first], "the web view's background before the "
           "first document: " + str([l for l in lines[:first] if l.startswith("background")]))
    # The switch's number depends on the build that Wine tells (its table is tested natively).
    attributes = [l for l in lines if l.startswith("window-attribute")]
    number = attributes[0].split()[1] if attributes else None
    expect(number in ("19", "20") and attributes[0] == f"window-attribute {number} value=1 shown=0",
           f"the title bar before the window is shown: {attributes[:3]}")
    # Each theme is shown before its request is answered.
    answered = [next((i for i, l in enumerate(lines) if l.startswith("posted halvix-ipc-response")
                      and json.loads(l.split(" ", 2)[2]).get("id") == request_id), None)
                for request_id in (21, 22)]
    expect(None not in answered, f"theme requests answered at {answered}")
    for (begin, end), colour, value, request_id in [((first, answered[0]), light, 0, 21),
                                                    ((answered[0], answered[1]), dark, 1, 22)]:
        expect(scripted.response(request_id) == {"id": request_id, "ok": True, "payload": None},
               f"set_theme: {scripted.response(request_id)}")
        shown = lines[begin:end]
        for line in [f"window-attribute {number} value={value} shown=1",
                     f"background {colour} alpha=255"]:
            expect(line in shown, f"no '{line}' before the answer to {request_id}: "
                   f"{[l for l in shown if l.startswith(('window-attribute', 'background'))]}")
        # The title bar is repainted with it, not left as it was until the next activation.
        switched = shown.index(f"window-attribute {number} value={value} shown=1")
        expect("frame-changed" in shown[switched + 1:switched + 2],
               f"no frame redrawn after the title bar's switch: {shown[switched:switched + 3]}")


def check_minimised_start(wine, build):
    """Started minimised (a shortcut set to "Minimized"), the web view is told it is not seen from
    the start; restored, it is seen. The runtime here is an older one, without the filter call by
    request source: the page is served through the older call."""
    # A build older than 1809, as Wine tells it: no title bar attribute has a known meaning.
    wine_version_for(wine, "halvix.exe", "win81")
    run = Run(wine, build, "minimised", os.path.join(build, "fake", "WebView2Loader.dll"),
              ["old-runtime", "start-minimised", "sleep 500", "restore", "sleep 500", "end"])
    finished = run.wait_for_log("script-end", 60)
    closer = wine.run(os.path.join(build, "halvix-window-tool.exe"), "close", "10")
    status = run.wait(10)
    wine_version_for(wine, "halvix.exe", "win10")
    lines = run.log()
    expect(finished and closer.returncode == 0 and status == 0,
           f"the run did not finish (exit status {status}): {lines[-5:]}")
    minimised = lines[lines.index("start-minimised"):lines.index("restore")]
    expect("visible true" not in minimised and "visible false" in minimised,
           f"while minimised: {minimised[:10]}")
    expect("visible true" in lines[lines.index("restore"):], f"restored: {lines[-8:]}")
    older = f"resource-filter {ORIGIN}/* context=0"
    expect(older in lines and lines.index(older) < lines.index(f"navigate {ORIGIN}/index.html"),
           "an older runtime: " + str([l for l in lines if l.startswith(("resource-filter",
                                                                          "navigate"))]))
    unknown = [l for l in lines if l.startswith("window-attribute")]
    expect(not unknown, f"on Windows 8.1: {unknown}")
    expect_strict_use(lines)


def expect_strict_use(lines):
    """What the runtime forbids or would show: a call from another thread, into a slot that the
    fake lacks or on a closed web view, a message loop or an answer inside an event handler, a
    reference released too often or still held when the process ended."""
    bad = [l for l in lines if l.startswith(("wrong-thread", "unexpected-call", "timeout",
                                             "nested-loop", "inside-handler", "call-after-close",
                                             "over-release", "leak "))]
    expect(not bad, f"{bad[:5]}")
    expect("references-checked" in lines, f"the process did not end through the fake: {lines[-3:]}")


def check_documents(scripted):
    """Shown, a document is requested through WebResourceRequested, then its script and its style
    sheet: each is answered from the page's files."""
    lines = scripted.lines
    first = lines.index(f"navigate {ORIGIN}/index.html")
    requested = [l.split()[1] for l in lines[first:] if l.startswith("resource ")][:3]
    document = page_file(scripted, "/index.html").decode()
    sources = re.findall(r'(?:src|href)="(/assets/[^"]+\.(?:js|css))"', document)
    expect(requested == [f"{ORIGIN}/index.html"] + [ORIGIN + s for s in sources] and len(sources) == 2,
           f"requested {requested}; the document names {sources}")
    for url in requested:
        status, _, served = scripted.resource(url)
        expect(status == 200 and served == page_file(scripted, url[len(ORIGIN):]),
               f"{url}: status {status}, {len(served)} bytes")
    # A message that is no string (an object posted) is no request: nothing answers it.
    expect(not [d for k, d in scripted.posted() if d.get("id") == 23],
           "a message that is no string was answered")


def check_late_environment(wine, build):
    """The window closed while a new runtime was being made: the wait ends, and the runtime's
    late answer (here as the process ends) finds nothing of the gone wait to write into, and
    leaves no reference behind."""
    run = Run(wine, build, "late-environment", os.path.join(build, "fake", "WebView2Loader.dll"),
              ["environment-late", "process-failed browser", "sleep 300", "close"])
    status = run.wait(10)
    lines = run.log()
    expect(status == 0, f"exit status {status}: {lines[-5:]}")
    for line in ["environment-held", "environment-late-answer"]:
        expect(line in lines, f"no '{line}': {lines[-6:]}")
    expect_strict_use(lines)


def check_web_view_use(scripted):
    lines = scripted.lines
    environment = lines[0] if lines else ""
    # Wine's processes hold an elevated token, as one started "as administrator" does: the data
    # folder of its own, beside which a normal instance's can live.
    expect(re.fullmatch(r"environment browser-folder= user-data=C:\\users\\[^\\]+\\AppData\\Local"
                        r"\\halvix\\elevated options=none apartment=sta", environment),
           f"environment call: {environment}")
    for setting in ["AreDevToolsEnabled false", "AreDefaultContextMenusEnabled false",
                    "IsZoomControlEnabled false", "IsStatusBarEnabled false",
                    "AreBrowserAcceleratorKeysEnabled false", "AreHostObjectsAllowed false",
                    "IsScriptEnabled true", "IsWebMessageEnabled true"]:
        expect(f"setting {setting}" in lines, f"no 'setting {setting}'")
    # Every request source (documents, shared and service workers), before the first document.
    ours = f"resource-filter {ORIGIN}/* context=0 sources=4294967295"
    expect(ours in lines, "no filter for our origin only, from every source: " +
           str([l for l in lines if l.startswith("resource-filter")]))
    expect(lines.index(ours) < lines.index(f"navigate {ORIGIN}/index.html"),
           "the filter came after the first navigation")
    expect(lines.index("document-script added") < lines.index(f"navigate {ORIGIN}/index.html"),
           "the page was shown before the bridge script was in place")
    expect("app-id com.halvix.app" in lines, "the process's taskbar identifier: " +
           str([l for l in lines if l.startswith("app-id")]))
    expect_strict_use(lines)
    expect("controller parent-title=halvix" in lines, "the web view's window is not titled halvix")
    expect("bounds 800x600" in lines, "the web view does not fill an 800 by 600 inner area")
    with open(os.path.join(scripted.run.folder, "document-script.js"), encoding="utf-8") as f:
        script = f.read()
    expect("window.chrome.webview" in script and json.dumps(ORIGIN) in script,
           "the document script does not speak over chrome.webview for our origin only")


def start_failure(wine, build, name, loader, expected_text, expected_error, script=()):
    run = Run(wine, build, name, loader, list(script))
    dialog = wine.run(os.path.join(build, "halvix-window-tool.exe"), "dialog", "30")
    status = run.wait(10)
    expect(dialog.returncode == 0, "no message box")
    for text in expected_text:
        expect(text in dialog.stdout, f"the message box says {dialog.stdout!r}")
    expect(status == 101, f"exit status {status}")
    lines = run.error_output().splitlines()
    expect(ERROR_LINE + expected_error in lines, f"standard error: {lines}")
    return run


def fake_loader(build):
    return os.path.join(build, "fake", "WebView2Loader.dll")


def check_closed_during_creation(wine, build):
    """Closed while its web view is slow to come (the runtime then answers E_ABORT): the user's
    own end, with no message box and status 0."""
    run = Run(wine, build, "closed-during-creation", fake_loader(build), ["controller-slow 4000"])
    expect(run.wait_for_log("controller-held", 60), f"no held controller call: {run.log()[-3:]}")
    closer = wine.run(os.path.join(build, "halvix-window-tool.exe"), "close", "10")
    status = run.wait(10)
    lines = run.log()
    expect(closer.returncode == 0, "no halvix window to close")
    expect(status == 0, f"exit status {status}: {run.error_output()[-300:]}")
    expect("controller-refused 0x80004004" in lines, f"no E_ABORT answer: {lines[-4:]}")
    expect(ERROR_LINE not in run.error_output(), f"an error line: {run.error_output()[-300:]}")
    expect_strict_use(lines)


def check_slow_creation(wine, build):
    """A web view that takes seconds to come is waited for, then shows the page."""
    run = Run(wine, build, "slow-creation", fake_loader(build), ["controller-slow 3000", "close"])
    status = run.wait(60)
    lines = run.log()
    expect(status == 0, f"exit status {status}: {lines[-4:]}")
    held = lines.index("controller-held") if "controller-held" in lines else None
    expect(held is not None and f"navigate {ORIGIN}/index.html" in lines[held:],
           f"no page after the slow web view: {lines[-6:]}")
    expect_strict_use(lines)


def check_browser_exits_spaced(wine, build):
    """Two browser process exits 0.3 s apart: the runtime is made again at once after the first,
    and after the second only once 5 s have passed since the first start, not never."""
    run = Run(wine, build, "browser-exits", fake_loader(build),
              ["process-failed browser", "sleep 300", "process-failed browser", "sleep 7000",
               "close"])
    starts = []
    deadline = time.monotonic() + 60
    while len(starts) < 2 and time.monotonic() < deadline and run.process.poll() is None:
        count = sum(1 for line in run.log() if line.startswith("environment-again"))
        starts += [time.monotonic()] * (count - len(starts))
        time.sleep(0.05)
    status = run.wait(10)
    lines = run.log()
    expect(len(starts) == 2, f"{len(starts)} new runtimes: {lines[-6:]}")
    expect(4.5 <= starts[1] - starts[0] <= 8, f"the second {starts[1] - starts[0]:.1f} s after the first")
    expect(status == 0, f"exit status {status}")
    expect_strict_use(lines)


def check_creation_retried(wine, build):
    """A web view that cannot be made (ERROR_INVALID_STATE) is made once more on a new
    environment, and the page shows; the first failure is reported."""
    run = Run(wine, build, "creation-retried", fake_loader(build),
              ["controller-fail 8007139F", "close"])
    status = run.wait(60)
    lines = run.log()
    expect(status == 0, f"exit status {status}: {run.error_output()[-300:]}")
    at = 0
    for step in ["controller-refused 0x8007139F", "environment-again",
                 "controller parent-title=halvix", f"navigate {ORIGIN}/index.html"]:
        at = next((i for i in range(at, len(lines)) if lines[i].startswith(step)), None)
        expect(at is not None, f"no '{step}' where it belongs: {lines[:14]}")
    expect("halvix: the web view cannot be created (0x8007139F); trying once more with a new "
           "environment" in run.error_output().splitlines(), f"{run.error_output()[-300:]}")
    expect_strict_use(lines)


def check_creation_refused_twice(wine, build):
    """Refused again after the retry (E_ACCESSDENIED: the data folder): the message box, the
    error line and 101, after one new environment only."""
    run = start_failure(wine, build, "creation-refused", fake_loader(build),
                        ["halvix cannot open its window", "0x80070005"],
                        "Failed to setup app: the web view cannot be created (0x80070005)",
                        ["controller-fail 80070005", "controller-fail 80070005"])
    again = [l for l in run.log() if l.startswith("environment-again")]
    expect(len(again) == 1, f"{len(again)} new environments")


def check_no_runtime(wine, build, sdk_loader):
    # Microsoft's own loader, on a system with no runtime installed.
    start_failure(wine, build, "no-runtime", sdk_loader,
                  ["WebView2 Runtime", "not installed", RUNTIME_PAGE, "0x80070002"],
                  "the Microsoft Edge WebView2 Runtime is not installed (0x80070002)")


def check_no_loader(wine, build):
    start_failure(wine, build, "no-loader", None,
                  ["WebView2Loader.dll is missing beside halvix.exe", "halvix-windows-x64.zip"],
                  "WebView2Loader.dll is missing beside halvix.exe or cannot be loaded (error 126)")


def check_package(build, sdk_license):
    with zipfile.ZipFile(os.path.join(build, "halvix-windows-x64.zip")) as package:
        names = package.namelist()
        expect(sorted(names) == ["NOTICES.txt", "WebView2Loader.dll", "halvix-sample.exe",
                                 "halvix.exe"], f"files {names}")
        for name in ["halvix.exe", "halvix-sample.exe"]:
            with open(os.path.join(build, name), "rb") as f:
                expect(package.read(name) == f.read(), f"{name} differs from the build's")
        with open(sdk_license, encoding="utf-8") as f:
            licence = f.read().strip()
        notices = package.read("NOTICES.txt").decode("utf-8")
        expect(licence in notices, "the notices lack the web view package's licence text")
        expect("Brotli" in notices and "nlohmann" in notices, "the notices lack a component")


def check_no_command_line(pe):
    """halvix.exe starts no program itself: it hands addresses to the shell only."""
    imported = {imp.name.decode() for entry in pe.DIRECTORY_ENTRY_IMPORT for imp in entry.imports
                if imp.name}
    starters = {"CreateProcessA", "CreateProcessW", "CreateProcessAsUserW", "WinExec",
                "ShellExecuteA", "ShellExecuteExA", "ShellExecuteExW", "system", "_wsystem",
                "_popen", "_wpopen", "_spawnl", "_wspawnl", "_execl", "_wexecl"}
    expect(not imported & starters, f"imports {sorted(imported & starters)}")
    expect("ShellExecuteW" in imported, "no ShellExecuteW: how do links reach the desktop?")


def check_no_winsock(pe):
    """Winsock answers WSANOTINITIALISED to a process that never started it, and Wine does not:
    the programs format addresses with ntdll's Rtl calls and import nothing of Winsock's."""
    dlls = {entry.dll.decode().lower() for entry in pe.DIRECTORY_ENTRY_IMPORT}
    expect("ws2_32.dll" not in dlls, "imports ws2_32.dll")


def newer_than_1507():
    """The functions that Windows 10 1507 does not export (newer_than_1507.py wrote the list
    from the Windows SDK's version guards)."""
    with open(os.path.join(os.path.dirname(__file__), "newer_than_1507.txt")) as f:
        return {line.strip() for line in f if line.strip() and not line.startswith("#")}


# Calls newer than the oldest Windows that halvix runs on (Windows 10 1507): imported, Windows
# refuses to start the program with its own "entry point not found" box. Such a call is looked
# up at run time instead, with a fallback.
def check_oldest_windows(pe):
    imported = {imp.name.decode() for entry in pe.DIRECTORY_ENTRY_IMPORT for imp in entry.imports
                if imp.name}
    newer = newer_than_1507()
    expect(not imported & newer, f"imports {sorted(imported & newer)}")


def register_url_catcher(wine, build):
    catcher = windows_path(os.path.join(build, "halvix-url-catcher.exe"))
    for scheme in ["http", "https"]:
        result = wine.run("reg", "add", f"HKCR\\{scheme}\\shell\\open\\command",
                          "/ve", "/d", f'"{catcher}" "%1"', "/f")
        expect(result.returncode == 0, f"reg add: {result.stdout} {result.stderr}")


def installed_folders(wine):
    prefix = wine.env["WINEPREFIX"]
    users = os.path.join(prefix, "drive_c", "users")
    return [os.path.join(users, user, "AppData", "Local", "Programs", "halvix")
            for user in os.listdir(users) if user != "Public"]


def wine_version_for(wine, program, version):
    """The Windows version that Wine tells the program (an older one than Windows 10 by default
    in this Wine)."""
    result = wine.run("reg", "add", f"HKCU\\Software\\Wine\\AppDefaults\\{program}",
                      "/v", "Version", "/d", version, "/f")
    expect(result.returncode == 0, f"the Windows version for {program}: {result.stdout!r}")


def installer_on(wine, version):
    wine_version_for(wine, "halvix-setup-x64.exe", version)


def check_installer_oldest_windows(wine, build):
    """Windows 8.1: the installer says that halvix needs Windows 10 and installs nothing."""
    installer_on(wine, "win81")
    result = wine.run(os.path.join(build, "halvix-setup-x64.exe"), "/S")
    installer_on(wine, "win10")
    expect(result.returncode != 0, "installed on Windows 8.1")
    expect(not any(os.path.exists(f) for f in installed_folders(wine)), "installed on Windows 8.1")


def check_installer_runtime_question(wine, build):
    installer_on(wine, "win10")
    setup = os.path.join(build, "halvix-setup-x64.exe")
    process = wine.start(setup, output=subprocess.DEVNULL)
    # No runtime under Wine: the installer says what is missing and where to get it; "No" (7)
    # installs nothing.
    dialog = wine.run(os.path.join(build, "halvix-window-tool.exe"), "dialog", "30",
                      "halvix Setup", "7")
    try:
        process.wait(timeout=30)
    except subprocess.TimeoutExpired:
        process.kill()
        raise CheckFailed("the installer still runs after No")
    expect(dialog.returncode == 0, "no question about the runtime")
    for text in ["WebView2 Runtime", "not installed", RUNTIME_PAGE]:
        expect(text in dialog.stdout, f"the installer says {dialog.stdout!r}")
    expect(not any(os.path.exists(f) for f in installed_folders(wine)), "installed after No")


def expect_installer_refused(wine, build, program):
    result = wine.run(os.path.join(build, "halvix-setup-x64.exe"), "/S")
    expect(result.returncode != 0, f"the installer went on while {program} ran")
    expect(not any(os.path.exists(f) for f in installed_folders(wine)),
           f"installed while {program} ran")


def check_installer_while_running(wine, build):
    """A running halvix holds its files: the installer stops before it touches any (silent, it
    gives up at once), for the window and for halvix-sample.exe, which shows none."""
    installer_on(wine, "win10")
    running = Run(wine, build, "installer-running", os.path.join(build, "fake", "WebView2Loader.dll"),
                  [])
    try:
        expect(running.wait_for_log("script-start", 60), "halvix.exe did not start")
        expect_installer_refused(wine, build, "halvix.exe")
    finally:
        wine.run(os.path.join(build, "halvix-window-tool.exe"), "close", "10")
        running.wait(30)
    os.makedirs(os.path.join(build, "halvix-checks"), exist_ok=True)
    output = os.path.join(build, "halvix-checks", "installer-sample.txt")
    with open(output, "wb") as out:
        sample = wine.start(os.path.join(build, "halvix-sample.exe"), "--count", "0", output=out)
    try:
        expect(wait_for_output(output, b"{", 60), "halvix-sample.exe printed no record")
        expect_installer_refused(wine, build, "halvix-sample.exe")
    finally:
        sample.kill()
        sample.wait()


def check_installer(wine, build):
    installer_on(wine, "win10")
    result = wine.run(os.path.join(build, "halvix-setup-x64.exe"), "/S")
    expect(result.returncode == 0, f"silent install: exit status {result.returncode}")
    folders = [f for f in installed_folders(wine) if os.path.isdir(f)]
    expect(len(folders) == 1, f"installed into {folders}")
    folder = folders[0]
    for name in ["halvix.exe", "WebView2Loader.dll", "halvix-sample.exe", "NOTICES.txt"]:
        with open(os.path.join(folder, name), "rb") as a, open(os.path.join(build, name), "rb") as b:
            expect(a.read() == b.read(), f"{name} differs from the build's")
    profile = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(folder))))
    shortcut = os.path.join(profile, "AppData", "Roaming", "Microsoft", "Windows", "Start Menu",
                            "Programs", "halvix.lnk")
    expect(os.path.exists(shortcut), "no Start-menu entry")
    key = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\halvix"
    entry = wine.run("reg", "query", key)
    expect(re.search(r"DisplayName\s+REG_SZ\s+halvix\s*$", entry.stdout, re.M),
           f"uninstall entry: {entry.stdout!r}")
    size = re.search(r"EstimatedSize\s+REG_DWORD\s+0x([0-9a-fA-F]+)", entry.stdout)
    installed = sum(os.path.getsize(os.path.join(folder, n)) for n in os.listdir(folder)) / 1024
    expect(size and abs(int(size.group(1), 16) - installed) <= installed * 0.05 + 8,
           f"EstimatedSize {size.group(1) if size else None} (hex KiB) for {installed:.0f} KiB")
    # The web view's data: the silent uninstaller keeps it (asked, the user may remove it).
    data = os.path.join(os.path.dirname(os.path.dirname(folder)), "halvix")
    os.makedirs(data, exist_ok=True)
    kept = os.path.join(data, "kept.txt")
    with open(kept, "w") as f:
        f.write("the user's\n")
    # The uninstaller copies itself away and runs from there: wait for it to finish.
    wine.run(os.path.join(folder, "uninstall.exe"), "/S")
    deadline = time.monotonic() + 20
    while (os.path.exists(folder) or os.path.exists(shortcut)) and time.monotonic() < deadline:
        time.sleep(0.1)
    expect(not os.path.exists(folder) and not os.path.exists(shortcut),
           "the uninstaller left the program or its Start-menu entry")
    expect(wine.run("reg", "query", key).returncode != 0, "the uninstall entry is still there")
    expect(os.path.exists(kept), "the silent uninstaller removed the web view's data")
    shutil.rmtree(data)


def check_window_failure(wine, build):
    """Without a display Wine cannot make the window: the start-up fails the same way (the
    message box has no display to show on either)."""
    run = Run(wine, build, "no-window", os.path.join(build, "fake", "WebView2Loader.dll"), [])
    status = run.wait(10)
    expect(status == 101, f"exit status {status}")
    lines = run.error_output().splitlines()
    expect(any(line.startswith(ERROR_LINE + "Failed to setup app: cannot create the window")
               for line in lines), f"standard error: {lines}")


def check_stripped(pe):
    header = pe.FILE_HEADER
    expect(header.PointerToSymbolTable == 0 and header.NumberOfSymbols == 0,
           f"a symbol table of {header.NumberOfSymbols} symbols")
    debug = [s.Name.rstrip(b"\0").decode() for s in pe.sections if s.Name.startswith(b".debug")]
    expect(not debug, f"debug sections {debug}")


# The page's own request through the bridge, as its code sends one: the answer is kept in the page
# for the next steps to read (an evaluation cannot wait for it: halvix answers on the same loop).
BRIDGE_REQUEST = (
    "window.addEventListener('halvix-ipc-response', (e) => { const d = JSON.parse(e.detail);"
    " if (d.id === 4242) window.halvixCheckAnswer = d; }),"
    " window.dispatchEvent(new CustomEvent('halvix-ipc-request',"
    " { detail: JSON.stringify({ id: 4242, cmd: 'get_system_info' }) })), 'sent'")
FOOTER_STATUS = "document.querySelector('[data-testid=footer-status]')"
PROCESS_ROWS = "[...document.querySelectorAll('tr[role=row]')]"
# The processor gauge's arc drawn at the footer's CPU figure (their sample; once its sweep ends).
ARC_DRAWN = (
    "(() => { const arc = document.querySelector('[data-role=arc]');"
    " const whole = Number(arc.getAttribute('stroke-dasharray').split(' ')[0]);"
    " const drawn = (1 - Number(arc.style.strokeDashoffset) / whole) * 100;"
    f" const cpu = Number(/CPU: ([\\d.]+)/.exec({FOOTER_STATUS}.textContent)[1]);"
    " return Math.abs(drawn - cpu) < 1; })()")


CLICKED = "https://example.com/clicked"


def real_page_steps():
    """The script of the real-page run, and the name of each evaluation in the order they log."""
    named = {}
    steps = []

    def evaluate(name, expression):
        named[name] = len(named)
        steps.append(f"evaluate {expression}")

    steps.append("wait-true document.getElementById('root')?.childElementCount > 0")
    evaluate("title", "document.title")
    evaluate("sent", BRIDGE_REQUEST)
    steps.append("wait-true window.halvixCheckAnswer !== undefined")
    evaluate("answer", "window.halvixCheckAnswer")
    steps.append(f"wait-true {FOOTER_STATUS}?.textContent.includes('CPU:')")
    evaluate("footer", f"{FOOTER_STATUS}.textContent")
    steps += [f"wait-true {ARC_DRAWN}", "screenshot page.png"]
    # The page itself goes elsewhere, in its top frame and in a frame: halvix cancels both.
    evaluate("away", "location.href = 'https://example.com/away', 'away'")
    steps.append("sleep 500")
    evaluate("stayed", "location.href")
    evaluate("framed", "document.body.appendChild(Object.assign(document.createElement('iframe'),"
             " { src: 'https://example.com/frame', hidden: true })), 'framed'")
    steps.append("sleep 500")
    # A user's click on an outward link (the mouse's, a real gesture): cancelled here and handed
    # to the desktop's browser, which the script's own navigation above was not.
    evaluate("link", "document.body.appendChild(Object.assign(document.createElement('a'),"
             f" {{ id: 'halvix-check-link', href: '{CLICKED}', textContent: 'out',"
             " style: 'position: fixed; left: 300px; top: 300px; z-index: 9999; padding: 8px' }))"
             " && 'link'")
    steps += ["click #halvix-check-link", "sleep 500"]
    evaluate("clicked", "document.getElementById('halvix-check-link').remove() ?? location.href")
    # The page's own theme switch, clicked: it must reach the window's background.
    evaluate("light", "document.querySelector('[aria-label=\"Switch to the light theme\"]').click(),"
             " 'light'")
    steps += ["wait-true !document.documentElement.classList.contains('dark')", "sleep 300",
              "screenshot light.png"]
    evaluate("processes", "[...document.querySelectorAll('button')]"
             ".find((b) => b.textContent.trim() === 'Processes').click(), 'processes'")
    steps += [f"wait-true {PROCESS_ROWS}.some((r) => r.textContent.includes('halvix.exe'))",
              "screenshot processes.png",
              # The renderer ends: halvix starts the page again and it comes back whole.
              "crash-renderer", "wait-reloads 1",
              f"wait-true {FOOTER_STATUS}?.textContent.includes('CPU:')"]
    evaluate("reloaded", "document.title")
    # The check kills Chromium here: halvix makes its runtime again and the page comes back.
    evaluate("browser", "'browser'")
    steps += ["wait-environments 2", f"wait-true {FOOTER_STATUS}?.textContent.includes('CPU:')"]
    evaluate("restarted", "document.title")
    steps += [f"wait-true {ARC_DRAWN}", "screenshot restarted.png", "end"]
    return steps, named


def check_real_page(wine, build):
    """halvix.exe on the fake whose web content is Debian's headless Chromium: the real page is
    served by halvix's resource handler, mounts, talks to the bridge and draws a sample; the
    page's own navigations elsewhere are cancelled; a renderer's end and the browser's are both
    survived."""
    import chromium_relay
    folder = os.path.join(build, "halvix-checks", "chromium-browser")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    steps, named = real_page_steps()
    with chromium_relay.ChromiumRelay(folder) as chromium:
        run = Run(wine, build, "chromium", os.path.join(build, "fake-chromium", "WebView2Loader.dll"),
                  steps, env={"HALVIX_FAKE_CHROMIUM_PORT": str(chromium.port)})
        killed = run.wait_for_log('evaluated "browser"', 90)
        restart = None
        if killed:
            chromium.kill_browser()
            killed_at = time.monotonic()
            if run.wait_for_log("environment-again", 30):
                restart = time.monotonic() - killed_at
        finished = run.wait_for_log("script-end", 60)
        lines = run.log()
        wine.run(os.path.join(build, "halvix-window-tool.exe"), "close", "10")
        run.wait(10)
    expect("chromium-attached" in lines, f"no Chromium: {[l for l in lines if 'chromium' in l]}")
    timeouts = [line for line in lines if line.startswith("timeout ")]
    expect(finished and not timeouts, f"the page did not get through: {timeouts or lines[-3:]}")
    evaluated = [json.loads(line[len("evaluated "):]) for line in lines
                 if line.startswith("evaluated ")]
    answers = {name: evaluated[at] for name, at in named.items()}
    expect(answers["title"] == "halvix", f"document title: {answers['title']}")
    answer = answers["answer"]
    expect(answer.get("ok") is True
           and all(isinstance(answer["payload"].get(k), str) and answer["payload"][k]
                   for k in ("hostname", "os", "username"))
           and isinstance(answer["payload"].get("pid"), int),
           f"get_system_info through the page: {answer}")
    footer = answers["footer"]
    expect(re.fullmatch(r"CPU: \d+(\.\d+)? ?%RAM: [\d.]+ \S+", footer or "") is not None,
           f"footer after a sample: {footer!r}")
    # The page's requests went through halvix's handler: the document, its script and style.
    served = [line.split()[1] for line in lines if line.startswith("resource ") and " status=200 " in line]
    expect(any(url.endswith(".js") for url in served) and any(url.endswith(".css") for url in served),
           f"served: {served}")
    # Nothing of our origin went past halvix's handler to the network (loopback, where any local
    # program could answer).
    leaked = [line for line in lines if line.startswith(f"to-network {ORIGIN}")]
    expect(not leaked, f"requests of our origin that halvix did not answer: {leaked[:3]}")
    for name in ("page.png", "light.png", "processes.png", "restarted.png"):
        with open(os.path.join(run.folder, name), "rb") as f:
            expect(f.read(8) == b"\x89PNG\r\n\x1a\n", f"no screenshot {name} in {run.folder}")
    check_real_navigations(lines, answers, os.path.join(run.folder, "opened.txt"))
    light, _ = page_backgrounds()
    clicked = lines.index('evaluated "light"')
    expect(f"background {light} alpha=255" in lines[clicked:],
           "the light theme did not reach the window: "
           f"{[l for l in lines[clicked:] if l.startswith(('background', 'window-attribute'))]}")
    reloaded = [i for i, l in enumerate(lines) if l.startswith("reload ")]
    documents = [i for i, l in enumerate(lines) if l.startswith("chromium-document ")]
    expect("chromium-crashed" in lines and reloaded and documents[-1] > reloaded[0]
           and answers["reloaded"] == "halvix",
           f"after the renderer's end: {[l for l in lines if 'crash' in l or 'reload' in l]}")
    check_real_browser_exit(lines, answers, restart)
    # The page's own uncaught exceptions (a check's expression that throws reads as null, which
    # its expectation sees).
    exceptions = [line for line in lines if line.startswith("page-exception ")]
    expect(not exceptions, f"the page threw: {exceptions[:2]}")


def check_real_navigations(lines, answers, opened_path):
    """The first document's events in the runtime's order; the page's own navigations to another
    origin, top frame and frame, cancelled and ended as cancelled, the page still ours; only the
    user's click handed to the desktop."""
    first = lines.index(f"navigate {ORIGIN}/index.html")
    expect(navigation_events(lines, first) == NAVIGATION_EVENTS,
           f"the first document's events: {navigation_events(lines, first)}")
    for event in ("event NavigationStarting https://example.com/away cancel=1",
                  "event FrameNavigationStarting https://example.com/frame cancel=1"):
        expect(event in lines, f"not cancelled: {event}; {[l for l in lines if 'example' in l]}")
        after = lines[lines.index(event) + 1]
        expect(after.endswith("NavigationCompleted " + CANCELLED_END), f"after {event}: {after}")
    expect(answers["stayed"] == answers["clicked"] == f"{ORIGIN}/index.html",
           f"the page went to {answers['stayed']}, {answers['clicked']}")
    expect(f"event NavigationStarting {CLICKED} cancel=1" in lines,
           f"the clicked link: {[l for l in lines if 'clicked' in l]}")
    deadline = time.monotonic() + 10
    while not os.path.exists(opened_path) and time.monotonic() < deadline:
        time.sleep(0.1)
    opened = open(opened_path, encoding="utf-8").read() if os.path.exists(opened_path) else ""
    expect(f'"{CLICKED}"' in opened and "away" not in opened and "frame" not in opened,
           f"the desktop's browser got {opened!r}")


def check_real_browser_exit(lines, answers, restart):
    """Chromium killed: the web view's browser process exit, halvix's new runtime within its
    spacing (at once, for the first), and the page back whole on the new Chromium."""
    expect(restart is not None and restart <= 5,
           f"the runtime made again {restart} s after Chromium's end")
    expect("chromium-exited" in lines, "Chromium's end was not seen")
    after = lines[lines.index("chromium-exited"):]
    order = ["controller-close", "environment-again", "chromium-attached",
             f"navigate {ORIGIN}/index.html", f"chromium-document {ORIGIN}/index.html"]
    found = [next((i for i, l in enumerate(after) if l.startswith(step)), None) for step in order]
    expect(None not in found and found == sorted(found),
           f"after Chromium's end: {[s for s, i in zip(order, found) if i is None]} missing or "
           f"out of order in {after[:14]}")
    gone = [l for l in after[:found[1]] if l.startswith("call-after-exit")]
    expect(not gone, f"calls on the web view whose browser exited: {gone[:4]}")
    expect(answers["restarted"] == "halvix", f"after the browser's end: {answers['restarted']}")
