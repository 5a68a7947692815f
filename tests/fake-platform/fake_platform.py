#!/usr/bin/env python3
"""A stand-in for the platform, for tests: HTTPS on loopback, the sign-in API, panel pages.

Run it inside tests/harness/isolate (so that app.tolve.test and the other test names reach
this loopback) with the certificate that tests/harness/make-tls wrote. See README.md beside
this file for the control interface and the request log.
"""

import argparse
import base64
import json
import mimetypes
import os
import secrets
import select
import socket
import ssl
import struct
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

STOP = threading.Event()


# ---------------------------------------------------------------------------------------------
# Shared state: scripted replies, the request log, reports from pages, default-reply settings.

DEFAULT_CONFIG = {
    "user_id": "user-1",
    # Refresh tokens that /api/auth/refresh refuses with 401 (their sessions were ended);
    # /api/auth/logout adds the token it is given.
    "revoked_refresh_tokens": [],
    # When true, /api/sso/client-session and /api/sso/session accept only tickets that
    # /api/sso/ticket handed out, each once.
    "strict_tickets": False,
    "session_cookie": "tolve_session",
}


class State:
    def __init__(self):
        self.lock = threading.Condition()
        self.reset()

    def reset(self):
        with self.lock:
            self.rules = []
            self.requests = []
            self.reports = []
            self.seq = 0
            self.config = json.loads(json.dumps(DEFAULT_CONFIG))
            self.issued_tickets = set()
            self.lock.notify_all()

    def next_seq(self):
        self.seq += 1
        return self.seq

    def add_rules(self, rules):
        with self.lock:
            for rule in rules:
                if not isinstance(rule, dict):
                    raise ValueError("a rule is a JSON object")
                if "path" not in rule and "path_prefix" not in rule:
                    raise ValueError("a rule needs path or path_prefix")
                rule = dict(rule)
                rule.setdefault("reply", {})
                self.rules.append(rule)

    def take_rule(self, req):
        """The reply of the first scripted rule that matches, used up by one when counted."""
        with self.lock:
            for i, rule in enumerate(self.rules):
                if not rule_matches(rule, req):
                    continue
                times = rule.get("times")
                if times is not None:
                    if times <= 1:
                        del self.rules[i]
                    else:
                        rule["times"] = times - 1
                return rule["reply"]
        return None

    def record(self, entry):
        with self.lock:
            entry["seq"] = self.next_seq()
            self.requests.append(entry)
            self.lock.notify_all()

    def add_report(self, report):
        with self.lock:
            report["seq"] = self.next_seq()
            self.reports.append(report)
            self.lock.notify_all()

    def wait_for(self, getter, count, wait):
        deadline = time.monotonic() + wait
        with self.lock:
            while len(getter()) < count:
                left = deadline - time.monotonic()
                if left <= 0 or STOP.is_set():
                    break
                self.lock.wait(min(left, 0.5))
            return list(getter())


STATE = State()


def rule_matches(rule, req):
    method = rule.get("method", "*")
    if method != "*" and method.upper() != req.method:
        return False
    if "path" in rule and rule["path"] != req.path:
        return False
    if "path_prefix" in rule and not req.path.startswith(rule["path_prefix"]):
        return False
    if "host" in rule and rule["host"].lower() != req.host.lower():
        return False
    return True


def token(prefix, nbytes=16):
    return prefix + secrets.token_hex(nbytes)


# ---------------------------------------------------------------------------------------------
# Routes: the platform's default behaviour. Extensions add their own with @route.

ROUTES = {}


def route(method, path):
    def add(fn):
        ROUTES[(method.upper(), path)] = fn
        return fn
    return add


def json_reply(value, status=200, headers=None):
    return {"status": status, "json": value, "headers": headers or {}}


def read_json_body(req):
    try:
        value = json.loads(req.body.decode("utf-8"))
    except (UnicodeDecodeError, ValueError):
        return None
    return value if isinstance(value, dict) else None


@route("POST", "/api/auth/refresh")
def refresh(req):
    body = read_json_body(req)
    if body is None or not isinstance(body.get("refreshToken"), str) or not body["refreshToken"]:
        return json_reply({"error": "bad request"}, 400)
    with STATE.lock:
        if body["refreshToken"] in STATE.config["revoked_refresh_tokens"]:
            return json_reply({"error": "session ended"}, 401)
    return json_reply({"token": token("acc-"), "refreshToken": token("ref-")})


@route("POST", "/api/auth/logout")
def logout(req):
    body = read_json_body(req)
    if body is not None and isinstance(body.get("refreshToken"), str):
        with STATE.lock:
            STATE.config["revoked_refresh_tokens"].append(body["refreshToken"])
    return json_reply({"ok": True})


@route("POST", "/api/sso/ticket")
def ticket(req):
    auth = req.header("authorization") or ""
    if not auth.startswith("Bearer ") or not auth[len("Bearer "):].strip():
        return json_reply({"error": "not signed in"}, 401)
    value = token("tkt-")
    with STATE.lock:
        STATE.issued_tickets.add(value)
    return json_reply({"ticket": value})


def use_ticket(value):
    with STATE.lock:
        if not STATE.config["strict_tickets"]:
            return True
        if value in STATE.issued_tickets:
            STATE.issued_tickets.discard(value)
            return True
        return False


@route("POST", "/api/sso/client-session")
def client_session(req):
    body = read_json_body(req)
    if body is None or not isinstance(body.get("ticket"), str) or not body["ticket"]:
        return json_reply({"error": "bad request"}, 400)
    if not use_ticket(body["ticket"]):
        return json_reply({"error": "unknown ticket"}, 401)
    with STATE.lock:
        user_id = STATE.config["user_id"]
    return json_reply({"user": {"id": user_id}, "token": token("acc-"),
                       "refreshToken": token("ref-")})


def text_reply(status, text, headers=None):
    h = {"Content-Type": "text/plain; charset=utf-8"}
    h.update(headers or {})
    return {"status": status, "body": text, "headers": h}


@route("GET", "/api/sso/session")
def session(req):
    ticket_value = req.query_one("ticket")
    next_path = req.query_one("next") or "/"
    if not ticket_value:
        return text_reply(400, "missing ticket\n")
    # The platform only ever forwards to a path of its own origin.
    if not next_path.startswith("/") or next_path.startswith("//") or "\\" in next_path:
        return text_reply(400, "bad next\n")
    if not use_ticket(ticket_value):
        return text_reply(401, "unknown ticket\n")
    with STATE.lock:
        cookie = STATE.config["session_cookie"]
    return text_reply(302, "", {
        "Location": next_path,
        "Set-Cookie": f"{cookie}={token('ses-')}; Path=/; Secure; HttpOnly; SameSite=Lax",
        "Cache-Control": "no-store"})


CORS = {"Access-Control-Allow-Origin": "*", "Access-Control-Allow-Headers": "*",
        "Access-Control-Allow-Methods": "POST, OPTIONS"}


@route("POST", "/__report")
def report(req):
    text = req.body.decode("utf-8", "replace")
    try:
        value = json.loads(text)
    except ValueError:
        value = None
    STATE.add_report({"time": time.time(), "host": req.host, "origin": req.header("origin"),
                      "referer": req.header("referer"), "body": text, "json": value})
    return {"status": 204, "body": "", "headers": CORS}


@route("OPTIONS", "/__report")
def report_preflight(req):
    return {"status": 204, "body": "", "headers": CORS}


# ---------------------------------------------------------------------------------------------
# Control interface (plain HTTP on the control port; the same paths on the HTTPS port).

def control(req):
    path = req.path[len("/__control"):]
    try:
        if path == "/health":
            return json_reply({"ok": True})
        if path == "/reset" and req.method == "POST":
            STATE.reset()
            return json_reply({"ok": True})
        if path == "/script" and req.method == "POST":
            body = json.loads(req.body.decode("utf-8"))
            if isinstance(body, dict) and "rules" in body:
                body = body["rules"]
            STATE.add_rules(body if isinstance(body, list) else [body])
            return json_reply({"ok": True})
        if path == "/config" and req.method == "POST":
            body = json.loads(req.body.decode("utf-8"))
            if not isinstance(body, dict):
                raise ValueError("config is a JSON object")
            with STATE.lock:
                STATE.config.update(body)
                return json_reply(STATE.config)
        if path == "/config" and req.method == "GET":
            with STATE.lock:
                return json_reply(STATE.config)
        if path == "/requests" and req.method == "GET":
            wanted = req.query_one("path")
            count = int(req.query_one("count") or 0)
            wait = float(req.query_one("wait") or 0)

            def matching():
                return [r for r in STATE.requests if wanted is None or r["path"] == wanted]
            return json_reply({"requests": STATE.wait_for(matching, count, wait)})
        if path == "/requests" and req.method == "DELETE":
            with STATE.lock:
                STATE.requests = []
            return json_reply({"ok": True})
        if path == "/reports" and req.method == "GET":
            count = int(req.query_one("count") or 0)
            wait = float(req.query_one("wait") or 0)
            return json_reply({"reports": STATE.wait_for(lambda: STATE.reports, count, wait)})
        if path == "/stop" and req.method == "POST":
            STOP.set()
            return json_reply({"ok": True})
    except (ValueError, KeyError, TypeError, UnicodeDecodeError) as e:
        return json_reply({"error": f"bad control request: {e}"}, 400)
    return json_reply({"error": "unknown control request"}, 404)


# ---------------------------------------------------------------------------------------------
# Pages: any other GET is a file of the pages folders (the first folder that has it wins).

PAGES = []


def page(req):
    rel = urllib.parse.unquote(req.path).lstrip("/")
    for root in PAGES:
        candidate = os.path.realpath(os.path.join(root, rel))
        # The file must lie inside the pages folder, whatever the path holds ("..", links).
        if candidate != root and not candidate.startswith(root + os.sep):
            continue
        for name in (candidate, os.path.join(candidate, "index.html"), candidate + ".html"):
            if os.path.isfile(name):
                with open(name, "rb") as f:
                    data = f.read()
                ctype = mimetypes.guess_type(name)[0] or "text/html"
                if ctype.startswith("text/") or ctype in ("application/javascript", "application/json"):
                    ctype += "; charset=utf-8"
                return {"status": 200, "body_bytes": data,
                        "headers": {"Content-Type": ctype, "Cache-Control": "no-store"}}
    return text_reply(404, "not found\n")


# ---------------------------------------------------------------------------------------------
# HTTP plumbing.

class Request:
    def __init__(self, handler, scheme, body):
        self.scheme = scheme
        self.method = handler.command
        self.target = handler.path
        parts = urllib.parse.urlsplit(handler.path)
        self.path = parts.path
        self.query = urllib.parse.parse_qs(parts.query, keep_blank_values=True)
        self.headers = list(handler.headers.items())
        host = handler.headers.get("Host") or ""
        self.host = host if host.startswith("[") else host.rsplit(":", 1)[0]
        self.body = body
        # Which connection carried the request, and whether its TLS session was a resumed one.
        self.client_port = handler.client_address[1] if len(handler.client_address) > 1 else 0
        self.tls_resumed = bool(getattr(handler.request, "session_reused", False))

    def header(self, name):
        for k, v in self.headers:
            if k.lower() == name.lower():
                return v
        return None

    def query_one(self, key):
        values = self.query.get(key)
        return values[0] if values else None

    def log_entry(self):
        return {"time": time.time(), "scheme": self.scheme, "method": self.method,
                "target": self.target, "path": self.path, "host": self.host,
                "headers": [[k, v] for k, v in self.headers],
                "body": self.body.decode("utf-8", "replace"),
                "body_base64": base64.b64encode(self.body).decode("ascii"),
                "client_port": self.client_port, "tls_resumed": self.tls_resumed}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "FakePlatform/1"
    sys_version = ""
    scheme = "https"
    # Replies go out in several writes (head, then body); with Nagle's algorithm on, the
    # client's delayed acknowledgement holds the second one back about 40 ms per reply.
    disable_nagle_algorithm = True

    def log_message(self, fmt, *args):
        if self.server.verbose:
            sys.stderr.write("fake-platform: %s %s\n" % (self.address_string(), fmt % args))

    def setup(self):
        if self.server.tls is not None:
            self.request.settimeout(10)
            self.request = self.server.tls.wrap_socket(self.request, server_side=True)
            self.request.settimeout(None)
        super().setup()

    def handle_one_request(self):
        try:
            super().handle_one_request()
        except (ConnectionError, ssl.SSLError, socket.timeout, OSError):
            self.close_connection = True

    def read_body(self):
        length = self.headers.get("Content-Length")
        if length:
            return self.rfile.read(int(length))
        if (self.headers.get("Transfer-Encoding") or "").lower() == "chunked":
            chunks = []
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    return b"".join(chunks)
                chunks.append(self.rfile.read(size))
                self.rfile.readline()
        return b""

    def dispatch(self):
        req = Request(self, self.scheme, self.read_body())
        if req.path.startswith("/__control/"):
            self.send(control(req))
            return
        STATE.record(req.log_entry())
        reply = STATE.take_rule(req)
        if reply is None:
            fn = ROUTES.get((req.method, req.path))
            if fn is not None:
                reply = fn(req)
            elif req.method in ("GET", "HEAD") and not req.path.startswith("/api/"):
                reply = page(req)
            else:
                reply = json_reply({"error": "not found"}, 404)
        self.send(reply)

    do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = do_OPTIONS = do_HEAD = dispatch

    # -- sending a reply, with the scripted misbehaviours --

    def hold(self):
        """Keeps the connection open, saying nothing, until the client goes away."""
        sock = self.connection
        while not STOP.is_set():
            readable, _, _ = select.select([sock], [], [], 0.2)
            if readable:
                try:
                    if not sock.recv(4096):
                        break
                except (OSError, ssl.SSLError):
                    break
        self.close_connection = True

    def drop_with_reset(self):
        """Drops the connection with a TCP reset instead of an orderly close."""
        sock = self.connection
        try:
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        except OSError:
            pass
        # The descriptor closes (and the reset goes out) only once its files are closed too.
        for f in (self.rfile, self.wfile):
            try:
                f.close()
            except (OSError, ssl.SSLError):
                pass
        sock.close()
        self.close_connection = True

    def raw_write(self, data):
        try:
            self.wfile.write(data)
            self.wfile.flush()
        except (OSError, ssl.SSLError, ValueError):
            self.close_connection = True
            return False
        return True

    def send(self, reply):
        reply = reply or {}
        delay = float(reply.get("delay", 0))
        if delay > 0 and STOP.wait(delay):
            return
        action = reply.get("action")
        if action == "hang":
            self.hold()
            return
        if action == "reset":
            self.drop_with_reset()
            return
        if action == "close":
            self.close_connection = True
            return
        if action == "garbage":
            self.raw_write(reply.get("garbage", "\x00\x01 this is not HTTP \xff\r\n\r\n").encode("latin-1"))
            self.close_connection = True
            return

        if "body_bytes" in reply:
            data = reply["body_bytes"]
        elif "json" in reply:
            data = json.dumps(reply["json"], separators=(",", ":")).encode("utf-8")
        elif "body_base64" in reply:
            data = base64.b64decode(reply["body_base64"])
        else:
            data = str(reply.get("body", "")).encode("utf-8")
        headers = reply.get("headers") or {}
        headers = list(headers.items()) if isinstance(headers, dict) else [tuple(h) for h in headers]
        names = {k.lower() for k, _ in headers}
        if "content-type" not in names:
            headers.append(("Content-Type", "application/json" if "json" in reply else "text/plain"))
        if "content-length" not in names:
            headers.append(("Content-Length", str(reply.get("content_length", len(data)))))
        status = int(reply.get("status", 200))

        head = "HTTP/1.1 %d %s\r\n" % (status, self.responses.get(status, ("Status",))[0])
        head += "".join("%s: %s\r\n" % (k, v) for k, v in headers)
        head += "\r\n"
        if not self.raw_write(head.encode("latin-1")):
            return
        if self.command == "HEAD":
            return

        stall_after = reply.get("stall_after")
        if stall_after is not None:
            if self.raw_write(data[:int(stall_after)]):
                self.hold()
            return
        trickle = reply.get("trickle")
        if trickle:
            step = max(1, int(trickle.get("bytes", 1)))
            interval = float(trickle.get("interval", 0.5))
            for i in range(0, len(data), step):
                if i and STOP.wait(interval):
                    return
                if not self.raw_write(data[i:i + step]):
                    return
            return
        self.raw_write(data)
        if reply.get("close_after"):
            self.close_connection = True


class PlainHandler(Handler):
    scheme = "http"


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64

    def __init__(self, address, handler, tls, verbose):
        self.tls = tls
        self.verbose = verbose
        super().__init__(address, handler)

    def handle_error(self, request, client_address):
        if self.verbose:
            super().handle_error(request, client_address)


def serve(server):
    thread = threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.2},
                              daemon=True)
    thread.start()
    return thread


def load_extension(path):
    namespace = {"route": route, "json_reply": json_reply, "text_reply": text_reply,
                 "STATE": STATE, "token": token, "read_json_body": read_json_body,
                 "__file__": path, "__name__": "fake_platform_extension"}
    with open(path, encoding="utf-8") as f:
        exec(compile(f.read(), path, "exec"), namespace)


def watch_parent(parent):
    while not STOP.wait(0.5):
        if os.getppid() != parent:
            STOP.set()


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--cert", required=True, help="server certificate (PEM)")
    p.add_argument("--key", required=True, help="server private key (PEM)")
    p.add_argument("--bind", default="127.0.0.1")
    p.add_argument("--https-port", type=int, action="append", default=None,
                   help="HTTPS port (repeatable; default 443)")
    p.add_argument("--http-port", type=int, action="append", default=[],
                   help="plain HTTP port serving the same routes (repeatable)")
    p.add_argument("--control-port", type=int, default=8400,
                   help="plain HTTP control port (0: none)")
    p.add_argument("--pages", action="append", default=[], help="pages folder (repeatable)")
    p.add_argument("--extension", action="append", default=[],
                   help="Python file that adds routes with @route (repeatable)")
    p.add_argument("--ready-file", help="written (atomically) once every port listens")
    p.add_argument("--max-lifetime", type=float, default=900,
                   help="seconds after which the server ends by itself")
    p.add_argument("--exit-with-parent", action="store_true",
                   help="end when the starting process ends")
    p.add_argument("--verbose", action="store_true")
    args = p.parse_args()

    PAGES.extend(os.path.realpath(d) for d in args.pages)
    for ext in args.extension:
        load_extension(ext)

    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(args.cert, args.key)

    servers = []
    for port in args.https_port or [443]:
        servers.append(Server((args.bind, port), Handler, tls, args.verbose))
    for port in args.http_port:
        servers.append(Server((args.bind, port), PlainHandler, None, args.verbose))
    if args.control_port:
        servers.append(Server((args.bind, args.control_port), PlainHandler, None, args.verbose))
    for s in servers:
        serve(s)

    if args.exit_with_parent:
        threading.Thread(target=watch_parent, args=(os.getppid(),), daemon=True).start()
    if args.ready_file:
        tmp = args.ready_file + ".tmp"
        with open(tmp, "w") as f:
            f.write(json.dumps({"pid": os.getpid(),
                                "ports": [s.server_address[1] for s in servers]}) + "\n")
        os.replace(tmp, args.ready_file)
    print("fake-platform: ready on %s" % ", ".join(
        "%s:%d" % s.server_address[:2] for s in servers), flush=True)

    STOP.wait(args.max_lifetime)
    STOP.set()
    for s in servers:
        s.shutdown()
        s.server_close()


if __name__ == "__main__":
    main()
