# Routes of the local demo (scripts/run --local-platform), loaded into the fake platform with
# --extension. The demo panel page asks whether its request carried the platform's session
# cookie, and, when the demo plays itself (TOLVE_DEMO_AUTO=1, on a machine without a display),
# where in its tour it is: the tour goes on across the page loads that sign-in and sign-out
# cause, and across two runs of the shell.
import os
import threading

_tour = {"step": 0, "log": []}
_tour_lock = threading.Lock()


def _has_session(req):
    cookies = req.header("cookie") or ""
    return any(part.strip().startswith("tolve_session=") for part in cookies.split(";"))


@route("GET", "/app/demo/session")
def demo_session(req):
    return json_reply({"signed_in": _has_session(req)})


@route("GET", "/app/demo/tour")
def demo_tour(req):
    with _tour_lock:
        return json_reply({"auto": os.environ.get("TOLVE_DEMO_AUTO") == "1",
                           "step": _tour["step"]})


@route("POST", "/app/demo/tour")
def demo_tour_step(req):
    body = read_json_body(req) or {}
    with _tour_lock:
        _tour["step"] = int(body.get("step", _tour["step"]))
        line = body.get("line")
        if isinstance(line, str):
            print("demo: " + line, flush=True)
        return json_reply({"step": _tour["step"]})
