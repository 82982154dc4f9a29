#!/usr/bin/env python3
"""Local stand-in for the provider's REST API, used by the tests and the demo.

Start:
    python3 sandbox/api_server.py [--port 0] [--token TOKEN] [--state FILE]
                                  [--authorized-keys FILE] [--make-directories]

It listens on 127.0.0.1 only (port 0: a free port chosen by the system), prints one line
"READY <port>" on standard output once it accepts connections, and serves until SIGTERM or
SIGINT. Only the Python standard library is needed.

Product API, under the base URL http://127.0.0.1:<port>/api/v1 (answers are JSON envelopes
{"data": ..., "message": ..., "meta": ...}); every request needs "Authorization: Bearer <token>"
with the state's token, else 401:
    GET  /cli/me                                      the user
    GET  /cli/services                                the services
    GET  /cli/services/{uuid}/domains                 the service's domains (one of type "main")
    POST /cli/services/{uuid}/domains                 {"subdomain", "root_domain"?} -> new domain
    POST /cli/services/{uuid}/domains/setup-docroot   {"domain", "docroot"?}
    GET  /cli/services/{uuid}/domains/{domain}/deploy-info
    GET  /cli/services/{uuid}/git-deploy-key          "generated": true the first time only
    POST /cli/ssh-keys                                {"name", "public_key"} -> sync status
    POST /cli/deploys                                 a deploy-history record
    GET  /cli/deploys?page=&per_page=                 newest first, with pagination meta
Path parameters are percent-decoded segment by segment ("%2F" stays inside its segment).
Validation failures answer 422 with {"message": ...}; unknown services or domains 404.
A request without the cookie "bv_session" gets one (Set-Cookie), to exercise cookie jars.
With --authorized-keys, registered public keys are appended to that file (for the sandbox sshd).
With --make-directories, a new subdomain's document root and a moved document root are created on
this machine, as a hosting panel does, when they lie inside the state's ssh "home", which must
exist; they get the home's owner.

Control interface, under /__sandbox/ (no token; JSON in and out):
    GET    /__sandbox/state      the whole state (see default_state below for its shape)
    PUT    /__sandbox/state      replace the whole state
    PATCH  /__sandbox/state      replace only the top-level keys given
    GET    /__sandbox/requests   product requests received, oldest first, each
                                 {"method", "path" (raw, without query), "query" (raw),
                                  "headers" {lower-case name: value}, "body" (text)}
    DELETE /__sandbox/requests   forget them
    POST   /__sandbox/faults     add a fault rule (below)
    DELETE /__sandbox/faults     remove every rule
    POST   /__sandbox/reset      default state (keeping the token), no requests, no rules

Fault rule, every key optional:
    {"method": "GET", "path": "/api/v1/cli/me",   which requests it matches (raw path, no query)
     "times": 2,                                  only the next 2 matching requests (default: all)
     "delay_ms": 500,                             wait before answering
     "status": 503, "body": "text",               answer this status and raw body instead
     "headers": {"Location": "http://..."},       ...with these extra response headers
     "action": "drop" | "truncate",               close without any answer / announce the full
                                                  body but send only half of it, then close
     "flood_mb": 300}                             answer 200 with a JSON body of that many MiB
                                                  (one endless name), its length not announced
A request is recorded before any rule applies, so attempts can be counted. The first rule that
matches a request is the one applied (and the one whose "times" is used up).
"""

import argparse
import base64
import hashlib
import json
import math
import os
import re
import secrets
import threading
import time
from datetime import datetime, timezone
from http.server import BaseHTTPRequestHandler
from urllib.parse import parse_qs, unquote

from serving import serve

API_PREFIX = "/api/v1"
CONTROL_PREFIX = "/__sandbox/"
DEFAULT_TOKEN = "bvk_sandbox_token"
SUBDOMAIN = re.compile(r"^[a-z0-9]([a-z0-9-]{0,61}[a-z0-9])?$")


def default_state(token):
    home = "/home/zoe"
    deploys = []
    for i in range(1, 46):
        deploys.append({
            "id": i,
            "service_uuid": "5b3d2c1e-8f4a-4e6b-9c7d-2a1b0e9f8d7c",
            "domain": "boutique-zoe.fr" if i % 3 else "api.boutique-zoe.fr",
            "environment": "production" if i % 3 else "staging",
            "branch": "main" if i % 3 else "develop",
            "commit_sha": hashlib.sha1(str(i).encode()).hexdigest(),
            "type": "laravel",
            "duration_seconds": 20 + i,
            "status": "failed" if i % 7 == 0 else "success",
            "deployed_at": "2025-03-%02d 10:%02d:00" % (1 + i // 2, i),
            **({"error_message": "composer install : exit status 1"} if i % 7 == 0 else {}),
        })
    deploys.reverse()
    return {
        "token": token,
        "user": {"name": "Zoé Martin", "email": "zoe@boutique-zoe.fr", "plan": "Pro"},
        "services": [
            {"uuid": "5b3d2c1e-8f4a-4e6b-9c7d-2a1b0e9f8d7c", "domain": "boutique-zoe.fr",
             "plan": "Hébergement Pro", "status": "active", "type": "cpanel"},
            {"uuid": "a1c4e6f8-0b2d-4f6a-8c0e-1d3f5a7b9c2e", "domain": "atelier-zoe.com",
             "plan": "Hébergement Starter", "status": "suspended", "type": "cpanel"},
        ],
        "domains": {
            "5b3d2c1e-8f4a-4e6b-9c7d-2a1b0e9f8d7c": [
                {"domain": "boutique-zoe.fr", "type": "main",
                 "directory": home + "/public_html"},
                {"domain": "api.boutique-zoe.fr", "type": "subdomain",
                 "directory": home + "/apps/api/public", "app_directory": home + "/apps/api"},
            ],
            "a1c4e6f8-0b2d-4f6a-8c0e-1d3f5a7b9c2e": [
                {"domain": "atelier-zoe.com", "type": "main",
                 "directory": home + "/public_html"},
            ],
        },
        "ssh": {"host": "127.0.0.1", "port": 22, "user": "zoe", "home": home,
                "php_bin": "/usr/bin/php"},
        "ssh_keys": [],
        "ssh_key_sync": {"status": "synced", "sync_errors": []},
        "git_deploy_keys": {},
        "deploys": deploys,
    }


class ApiError(Exception):
    def __init__(self, status, message):
        super().__init__(message)
        self.status = status
        self.message = message


class Sandbox:
    """State, recorded requests and fault rules, shared by the handler threads."""

    def __init__(self, state, authorized_keys, make_directories=False):
        self.lock = threading.Lock()
        self.state = state
        self.requests = []
        self.faults = []
        self.authorized_keys = authorized_keys
        self.make_directories = make_directories

    def take_fault(self, method, path):
        with self.lock:
            for rule in self.faults:
                if rule.get("method") and rule["method"].upper() != method:
                    continue
                if rule.get("path") and rule["path"] != path:
                    continue
                if "times" in rule:
                    if rule["times"] <= 0:
                        continue
                    rule["times"] -= 1
                return dict(rule)
        return None


def fingerprint(public_key):
    parts = public_key.split()
    if len(parts) < 2 or not parts[0].startswith(("ssh-", "ecdsa-", "sk-")):
        raise ApiError(422, "La clé publique est invalide.")
    try:
        blob = base64.b64decode(parts[1], validate=True)
    except ValueError:
        raise ApiError(422, "La clé publique est invalide.") from None
    digest = base64.b64encode(hashlib.sha256(blob).digest()).decode().rstrip("=")
    return "SHA256:" + digest


def new_deploy_key(service_domain):
    key_type = b"ssh-ed25519"
    blob = len(key_type).to_bytes(4, "big") + key_type + (32).to_bytes(4, "big")
    blob += secrets.token_bytes(32)
    return "ssh-ed25519 %s brenvik-deploy@%s" % (base64.b64encode(blob).decode(), service_domain)


class Api:
    """The product routes; called with the sandbox lock held."""

    def __init__(self, sandbox):
        self.sandbox = sandbox

    @property
    def state(self):
        return self.sandbox.state

    def service(self, uuid):
        for service in self.state["services"]:
            if service["uuid"] == uuid:
                return service
        raise ApiError(404, "Service introuvable.")

    def domains(self, uuid):
        self.service(uuid)
        return self.state["domains"].setdefault(uuid, [])

    def domain(self, uuid, name):
        for domain in self.domains(uuid):
            if domain["domain"] == name:
                return domain
        raise ApiError(404, "Domaine introuvable.")

    def route(self, method, segments, query, body):
        routes = [
            ("GET", ["cli", "me"], lambda: (200, {"data": self.state["user"]})),
            ("GET", ["cli", "services"], lambda: (200, {"data": self.state["services"]})),
            ("GET", ["cli", "services", "*", "domains"],
             lambda: (200, {"data": self.domains(segments[2])})),
            ("POST", ["cli", "services", "*", "domains"],
             lambda: self.create_domain(segments[2], body)),
            ("POST", ["cli", "services", "*", "domains", "setup-docroot"],
             lambda: self.setup_docroot(segments[2], body)),
            ("GET", ["cli", "services", "*", "domains", "*", "deploy-info"],
             lambda: self.deploy_info(segments[2], segments[4])),
            ("GET", ["cli", "services", "*", "git-deploy-key"],
             lambda: self.git_deploy_key(segments[2])),
            ("POST", ["cli", "ssh-keys"], lambda: self.register_key(body)),
            ("POST", ["cli", "deploys"], lambda: self.log_deploy(body)),
            ("GET", ["cli", "deploys"], lambda: self.list_deploys(query)),
        ]
        path_known = False
        for route_method, pattern, action in routes:
            if len(pattern) != len(segments):
                continue
            if any(p != "*" and p != s for p, s in zip(pattern, segments)):
                continue
            path_known = True
            if route_method == method:
                return action()
        if path_known:
            raise ApiError(405, "Méthode non autorisée.")
        raise ApiError(404, "Ressource introuvable.")

    def create_domain(self, uuid, body):
        domains = self.domains(uuid)
        sub = body.get("subdomain")
        if not isinstance(sub, str) or sub == "":
            raise ApiError(422, "Le champ sous-domaine est obligatoire.")
        if not SUBDOMAIN.match(sub):
            raise ApiError(422, "Le sous-domaine « %s » est invalide." % sub)
        main = next((d["domain"] for d in domains if d.get("type") == "main"), "")
        root = body.get("root_domain") or main
        if not any(d["domain"] == root for d in domains):
            raise ApiError(422, "Le domaine racine est inconnu pour ce service.")
        name = sub + "." + root
        if any(d["domain"] == name for d in domains):
            raise ApiError(422, "Le sous-domaine %s existe déjà." % name)
        home = self.state["ssh"].get("home", "")
        domain = {"domain": name, "type": "subdomain",
                  "directory": "%s/apps/%s/public" % (home, sub),
                  "app_directory": "%s/apps/%s" % (home, sub)}
        domains.append(domain)
        self.make_docroot(domain["directory"])
        return 201, {"data": domain, "message": "Sous-domaine créé."}

    def setup_docroot(self, uuid, body):
        name = body.get("domain")
        if not isinstance(name, str) or name == "":
            raise ApiError(422, "Le champ domaine est obligatoire.")
        domain = self.domain(uuid, name)
        home = self.state["ssh"].get("home", "")
        sub = name.split(".")[0]
        docroot = body.get("docroot") or "apps/%s/public" % sub
        if not docroot.startswith("/"):
            docroot = home + "/" + docroot
        domain["directory"] = docroot
        if docroot.endswith("/public"):
            domain["app_directory"] = docroot[: -len("/public")]
        self.make_docroot(docroot)
        return 200, {"message": "Document root mis à jour.", "data": domain}

    def make_docroot(self, path):
        """With --make-directories: creates `path` for the account, as the hosting panel would."""
        home = self.state["ssh"].get("home", "")
        if not self.sandbox.make_directories or not home or not path.startswith(home + "/"):
            return
        owner = os.stat(home)
        missing = []
        while not os.path.exists(path):
            missing.append(path)
            path = os.path.dirname(path)
        for directory in reversed(missing):
            os.mkdir(directory)
            if os.geteuid() == 0:
                os.chown(directory, owner.st_uid, owner.st_gid)

    def deploy_info(self, uuid, name):
        domain = self.domain(uuid, name)
        ssh = self.state["ssh"]
        info = {
            "ssh_host": ssh.get("host", ""),
            "app_directory": domain.get("app_directory") or domain.get("directory", ""),
            "php_bin": ssh.get("php_bin", ""),
            "public_dir": domain.get("directory", ""),
            "cpanel_user": ssh.get("user", ""),
        }
        if ssh.get("port"):
            info["ssh_port"] = ssh["port"]
        return 200, {"data": info}

    def git_deploy_key(self, uuid):
        service = self.service(uuid)
        keys = self.state["git_deploy_keys"]
        generated = uuid not in keys
        if generated:
            keys[uuid] = new_deploy_key(service["domain"])
        return 200, {"data": {"public_key": keys[uuid], "generated": generated,
                              "known_host_registered": True}}

    def register_key(self, body):
        name, public_key = body.get("name"), body.get("public_key")
        if not isinstance(name, str) or not isinstance(public_key, str) or not public_key:
            raise ApiError(422, "Les champs name et public_key sont obligatoires.")
        print_ = fingerprint(public_key)
        keys = [k for k in self.state["ssh_keys"] if k["fingerprint"] != print_]
        keys.append({"name": name, "public_key": public_key, "fingerprint": print_})
        self.state["ssh_keys"] = keys
        if self.sandbox.authorized_keys:
            self.authorize(public_key)
        sync = self.state["ssh_key_sync"]
        return 201, {"data": {"name": name, "fingerprint": print_,
                              "status": sync.get("status", "synced"),
                              "sync_errors": sync.get("sync_errors", [])},
                     "message": "Clé SSH enregistrée."}

    def authorize(self, public_key):
        path = self.sandbox.authorized_keys
        line = " ".join(public_key.split()[:2])
        existing = ""
        if os.path.exists(path):
            with open(path, encoding="utf-8") as f:
                existing = f.read()
        if line not in existing:
            with open(path, "a", encoding="utf-8") as f:
                f.write(line + "\n")

    def log_deploy(self, body):
        for key in ("service_uuid", "domain", "status"):
            if not isinstance(body.get(key), str) or body[key] == "":
                raise ApiError(422, "Le champ %s est obligatoire." % key)
        duration = body.get("duration_seconds")
        if not isinstance(duration, int) or isinstance(duration, bool) or duration < 0:
            raise ApiError(422, "Le champ duration_seconds doit être un entier positif.")
        deploys = self.state["deploys"]
        record = {"id": max((d["id"] for d in deploys), default=0) + 1}
        for key in ("service_uuid", "domain", "environment", "branch", "commit_sha", "type",
                    "duration_seconds", "status", "error_message"):
            if key in body:
                record[key] = body[key]
        record["deployed_at"] = datetime.now(timezone.utc).strftime("%Y-%m-%d %H:%M:%S")
        deploys.insert(0, record)
        return 201, {"message": "Déploiement enregistré.", "data": {"id": record["id"]}}

    def list_deploys(self, query):
        params = parse_qs(query)
        try:
            page = int(params.get("page", ["1"])[0])
            per_page = int(params.get("per_page", ["20"])[0])
        except ValueError:
            raise ApiError(422, "page et per_page doivent être des entiers.") from None
        page, per_page = max(page, 1), min(max(per_page, 1), 100)
        deploys = self.state["deploys"]
        last_page = max(1, math.ceil(len(deploys) / per_page))
        rows = deploys[(page - 1) * per_page: page * per_page]
        return 200, {"data": rows, "meta": {"current_page": page, "per_page": per_page,
                                            "total": len(deploys), "last_page": last_page}}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "BrenvikSandbox/1.0"
    disable_nagle_algorithm = True  # headers and body are two writes: no 40 ms stall between
    sandbox = None  # set by main()

    def log_message(self, format, *args):  # keep standard output for the READY line
        pass

    def do_GET(self):
        self.dispatch()

    def do_POST(self):
        self.dispatch()

    def do_PUT(self):
        self.dispatch()

    def do_PATCH(self):
        self.dispatch()

    def do_DELETE(self):
        self.dispatch()

    def do_HEAD(self):
        self.dispatch()

    def dispatch(self):
        try:
            raw_path, _, query = self.path.partition("?")
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length) if length > 0 else b""
            if raw_path.startswith(CONTROL_PREFIX):
                self.control(raw_path[len(CONTROL_PREFIX):], body)
            else:
                self.product(raw_path, query, body)
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True

    # --- control interface -------------------------------------------------------------

    def control(self, what, body):
        sandbox = self.sandbox
        method = self.command
        try:
            payload = json.loads(body) if body else None
        except ValueError as e:
            return self.reply(400, {"message": "invalid JSON: %s" % e})
        with sandbox.lock:
            if what == "state" and method == "GET":
                return self.reply(200, sandbox.state)
            if what == "state" and method == "PUT" and isinstance(payload, dict):
                sandbox.state = payload
                return self.reply(200, sandbox.state)
            if what == "state" and method == "PATCH" and isinstance(payload, dict):
                sandbox.state.update(payload)
                return self.reply(200, sandbox.state)
            if what == "requests" and method == "GET":
                return self.reply(200, sandbox.requests)
            if what == "requests" and method == "DELETE":
                sandbox.requests = []
                return self.reply(200, [])
            if what == "faults" and method == "POST" and isinstance(payload, dict):
                sandbox.faults.append(payload)
                return self.reply(200, sandbox.faults)
            if what == "faults" and method == "DELETE":
                sandbox.faults = []
                return self.reply(200, [])
            if what == "reset" and method == "POST":
                sandbox.state = default_state(sandbox.state.get("token", DEFAULT_TOKEN))
                sandbox.requests = []
                sandbox.faults = []
                return self.reply(200, sandbox.state)
        return self.reply(404, {"message": "unknown control request %s %s" % (method, what)})

    # --- product API ---------------------------------------------------------------------

    def product(self, raw_path, query, body):
        sandbox = self.sandbox
        headers = {}
        for name, value in self.headers.items():
            name = name.lower()
            headers[name] = headers[name] + ", " + value if name in headers else value
        with sandbox.lock:
            sandbox.requests.append({"method": self.command, "path": raw_path, "query": query,
                                     "headers": headers,
                                     "body": body.decode("utf-8", "replace")})
        fault = sandbox.take_fault(self.command, raw_path)
        if fault and fault.get("delay_ms"):
            time.sleep(fault["delay_ms"] / 1000)
        if fault and fault.get("action") == "drop":
            self.close_connection = True
            return
        if fault and fault.get("flood_mb"):
            return self.flood(fault["flood_mb"])
        if fault and ("status" in fault or "body" in fault):
            raw = fault.get("body", "").encode("utf-8")
            return self.send(fault.get("status", 200), raw, fault.get("action") == "truncate",
                             fault.get("headers") or {})
        status, answer = self.answer(raw_path, query, body, headers)
        self.send(status, json.dumps(answer, ensure_ascii=False).encode("utf-8"),
                  bool(fault) and fault.get("action") == "truncate")

    def answer(self, raw_path, query, body, headers):
        if not raw_path.startswith(API_PREFIX + "/"):
            return 404, {"message": "Ressource introuvable."}
        segments = [unquote(s, errors="replace") for s in raw_path[len(API_PREFIX) + 1:].split("/")]
        with self.sandbox.lock:
            token = self.sandbox.state.get("token", "")
            if headers.get("authorization") != "Bearer " + token:
                return 401, {"message": "Unauthenticated."}
            try:
                payload = json.loads(body) if body else {}
            except ValueError:
                return 400, {"message": "Le corps de la requête n'est pas du JSON valide."}
            if not isinstance(payload, dict):
                payload = {}
            try:
                return Api(self.sandbox).route(self.command, segments, query, payload)
            except ApiError as e:
                return e.status, {"message": e.message}

    def send(self, status, raw, truncate=False, extra_headers=None):
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(raw)))
        for name, value in (extra_headers or {}).items():
            self.send_header(name, value)
        if "bv_session=" not in (self.headers.get("Cookie") or ""):
            self.send_header("Set-Cookie",
                             "bv_session=%s; Path=/; HttpOnly" % secrets.token_hex(8))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(raw[: len(raw) // 2] if truncate else raw)
        if truncate:
            self.close_connection = True
        self.wfile.flush()

    def flood(self, mebibytes):
        """A body as big as asked, sent until the client gives up, ended by closing."""
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        chunk = b"a" * (1 << 20)
        try:
            self.wfile.write(b'{"data": {"name": "')
            for _ in range(mebibytes):
                self.wfile.write(chunk)
            self.wfile.write(b'"}}')
            self.wfile.flush()
        except OSError:
            pass  # the client stopped reading

    def reply(self, status, payload):
        raw = json.dumps(payload, ensure_ascii=False).encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(raw)))
        self.end_headers()
        self.wfile.write(raw)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--token", default=DEFAULT_TOKEN)
    parser.add_argument("--state", help="JSON file with the initial state")
    parser.add_argument("--authorized-keys", help="file that registered keys are appended to")
    parser.add_argument("--make-directories", action="store_true",
                        help="create the document roots of new subdomains under the ssh home")
    args = parser.parse_args()

    state = default_state(args.token)
    if args.state:
        with open(args.state, encoding="utf-8") as f:
            state = json.load(f)
        state.setdefault("token", args.token)
    Handler.sandbox = Sandbox(state, args.authorized_keys, args.make_directories)

    serve(Handler, args.port)


if __name__ == "__main__":
    main()
