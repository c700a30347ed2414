#!/usr/bin/env python3
"""HTTPS test peer of the profile service.

An independent implementation of the service side of the protocol, for the
tests of the service client and of everything built on it: it answers signed
JSON-RPC 2.0 calls from fixtures, serves profile files behind signed urls, and
plays the faults a real server can show. It listens on 127.0.0.1 only, on an
ephemeral port, with a certificate authority and a server certificate made when
it starts. See README.md beside this file for the protocol it speaks and how
tests drive it.

  vorlance_test_peer.py start --state-dir DIR   start a peer in the background
  vorlance_test_peer.py stop --state-dir DIR    stop the peer started there
  vorlance_test_peer.py serve --state-dir DIR   run a peer in the foreground
  vorlance_test_peer.py self-test               check the peer's own codecs
"""

import argparse
import base64
import binascii
import copy
import datetime
import hashlib
import http.server
import ipaddress
import itertools
import json
import os
import re
import signal
import socket
import ssl
import struct
import subprocess
import sys
import threading
import time
import traceback
import urllib.parse
import zlib

from cryptography import x509
from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec, ed25519
from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "fixtures")

# --------------------------------------------------------------------- codecs

ALPHABET = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz"


def base58_encode(data: bytes) -> str:
    zeros = len(data) - len(data.lstrip(b"\0"))
    number = int.from_bytes(data, "big")
    digits = ""
    while number:
        number, digit = divmod(number, 58)
        digits = ALPHABET[digit] + digits
    return "1" * zeros + digits


def base58_decode(text: str) -> bytes:
    zeros = len(text) - len(text.lstrip("1"))
    number = 0
    for c in text[zeros:]:
        index = ALPHABET.find(c)
        if index < 0:
            raise ValueError("not a base58 digit: %r" % c)
        number = number * 58 + index
    body = number.to_bytes((number.bit_length() + 7) // 8, "big") if number else b""
    return b"\0" * zeros + body


def base58check_encode(data: bytes) -> str:
    return base58_encode(data + zlib.crc32(data).to_bytes(4, "little"))


def base58check_decode(text: str) -> bytes:
    raw = base58_decode(text)
    if len(raw) < 4 or zlib.crc32(raw[:-4]).to_bytes(4, "little") != raw[-4:]:
        raise ValueError("base58check sum does not match")
    return raw[:-4]


def expanded_private_key(seed: bytes) -> bytes:
    """The 64-byte expanded Ed25519 key: SHA-512 of the seed, first half clamped."""
    h = bytearray(hashlib.sha512(seed).digest())
    h[0] &= 248
    h[31] &= 127
    h[31] |= 64
    return bytes(h)


def identity_digest(session: str, client_id: str) -> bytes:
    return hashlib.sha3_256(session.encode() + client_id.encode()).digest()


def sign_identity(seed: bytes, session: str, client_id: str) -> str:
    key = ed25519.Ed25519PrivateKey.from_private_bytes(seed)
    return base58check_encode(key.sign(identity_digest(session, client_id)))


def verify_identity(public_key, session: str, client_id: str, text) -> bool:
    if not isinstance(text, str):
        return False
    try:
        signature = base58check_decode(text)
        if len(signature) != 64:
            return False
        public_key.verify(signature, identity_digest(session, client_id))
        return True
    except (ValueError, InvalidSignature):
        return False


def self_test() -> int:
    checks = [
        (base58_encode(b"abc"), "ZiCa"),
        (base58_encode(b"\0abc"), "1ZiCa"),
        (base58_encode(b"\0\0"), "11"),
        (base58_encode(b""), ""),
        (base58check_encode(b"abc"), "4h3c9MLkUL"),
        (base58check_encode(b""), "1111"),
        (base58check_decode("4h3c9MLkUL"), b"abc"),
        (base58_decode("1ZiCa"), b"\0abc"),
        (zlib.crc32(b"123456789"), 0xCBF43926),
    ]
    failed = [(got, want) for got, want in checks if got != want]
    seed = bytes(range(32))
    public = ed25519.Ed25519PrivateKey.from_private_bytes(seed).public_key()
    text = sign_identity(seed, "session", "client")
    if not verify_identity(public, "session", "client", text):
        failed.append(("signature", "verifies"))
    if verify_identity(public, "session", "other", text):
        failed.append(("signature of another id", "refused"))
    try:
        base58check_decode("4h3c9MLkUM")
        failed.append(("changed digit", "refused"))
    except ValueError:
        pass
    for got, want in failed:
        print("self-test: got %r, want %r" % (got, want), file=sys.stderr)
    return 1 if failed else 0


# ---------------------------------------------------------------- certificates


def _name(common_name):
    return x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, common_name)])


def make_authority(common_name):
    key = ec.generate_private_key(ec.SECP256R1())
    now = datetime.datetime.now(datetime.timezone.utc)
    cert = (
        x509.CertificateBuilder()
        .subject_name(_name(common_name))
        .issuer_name(_name(common_name))
        .public_key(key.public_key())
        .serial_number(x509.random_serial_number())
        .not_valid_before(now - datetime.timedelta(hours=1))
        .not_valid_after(now + datetime.timedelta(days=2))
        .add_extension(x509.BasicConstraints(ca=True, path_length=0), critical=True)
        .add_extension(
            x509.KeyUsage(digital_signature=False, content_commitment=False, key_encipherment=False,
                          data_encipherment=False, key_agreement=False, key_cert_sign=True, crl_sign=True,
                          encipher_only=False, decipher_only=False),
            critical=True)
        .add_extension(x509.SubjectKeyIdentifier.from_public_key(key.public_key()), critical=False)
        .sign(key, hashes.SHA256())
    )
    return key, cert


def make_server_certificate(authority_key, authority_cert, names=None):
    """A server certificate of the authority; by default for 127.0.0.1 and
    localhost, else for the DNS names given alone."""
    key = ec.generate_private_key(ec.SECP256R1())
    now = datetime.datetime.now(datetime.timezone.utc)
    if names is None:
        alternatives = [x509.IPAddress(ipaddress.ip_address("127.0.0.1")), x509.DNSName("localhost")]
        common_name = "127.0.0.1"
    else:
        alternatives = [x509.DNSName(name) for name in names]
        common_name = names[0]
    cert = (
        x509.CertificateBuilder()
        .subject_name(_name(common_name))
        .issuer_name(authority_cert.subject)
        .public_key(key.public_key())
        .serial_number(x509.random_serial_number())
        .not_valid_before(now - datetime.timedelta(hours=1))
        .not_valid_after(now + datetime.timedelta(days=2))
        .add_extension(x509.BasicConstraints(ca=False, path_length=None), critical=True)
        .add_extension(x509.SubjectAlternativeName(alternatives), critical=False)
        .add_extension(x509.ExtendedKeyUsage([ExtendedKeyUsageOID.SERVER_AUTH]), critical=False)
        .add_extension(x509.AuthorityKeyIdentifier.from_issuer_public_key(authority_key.public_key()),
                       critical=False)
        .sign(authority_key, hashes.SHA256())
    )
    return key, cert


def write_private(path, data: bytes):
    """Writes a file only its owner may read, replacing it whole."""
    temporary = path + ".tmp"
    fd = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(fd, "wb") as f:
        f.write(data)
    os.replace(temporary, path)


def pem(cert):
    return cert.public_bytes(serialization.Encoding.PEM)


# ------------------------------------------------------------------ scenarios

# Faults a scenario can ask for, for calls and files alike:
#   error-code        {"error": {"code": -32001, "message": ...}}
#   error-no-code     {"error": {"message": ...}}
#   error-string      {"error": "..."}
#   error-code-zero   {"error": {"code": 0, "message": ...}}
#   http-500          HTTP 500 with a JSON-RPC error body (files: a text page)
#   http-503          HTTP 503 with an HTML page, as a proxy in front of the service answers
#   not-json          HTTP 200 with an HTML page
#   result-and-error  both "result" and "error"
#   empty-object      {}
#   empty-array       []
#   delay             the normal answer after `delay` seconds
#   404               HTTP 404 with a text page
#   cut               Content-Length promises the whole body, half is sent
#   no-length         the whole body without Content-Length, ended by closing
#   slow              the body in 8 pieces, `chunk_delay` seconds apart
#   reset             Content-Length promises the whole body, half is sent, then
#                     the connection is reset (a TCP RST, no TLS close)
#   stall             Content-Length promises the whole body, a quarter is sent,
#                     then nothing for `stall` seconds, then the connection drops
#   long-length       Content-Length promises half as much again as the body; the
#                     whole body comes and the connection closes properly
#   short-length      Content-Length announces half the body; the whole body is sent
#   oversized         (calls) a JSON reply of `size` bytes, 64 MiB and 1 KiB by default
RPC_FAULTS = {"error-code", "error-no-code", "error-string", "error-code-zero", "http-500", "http-503", "not-json",
              "result-and-error", "empty-object", "empty-array", "delay", "404", "cut", "no-length", "slow",
              "reset", "stall", "long-length", "short-length", "oversized"}
OVERSIZED_REPLY = (64 << 20) + 1024
FILE_FAULTS = {"404", "http-500", "http-503", "not-json", "cut", "no-length", "slow", "delay", "reset", "stall",
               "long-length", "short-length"}
HTML_PAGES = {
    "http-503": (503, b"<html><body>Service Unavailable</body></html>"),
    "not-json": (200, b"<html><body>Please sign in to use this network</body></html>"),
}


class Scenario:
    """What one test asked for, and what the peer saw while serving it."""

    def __init__(self, scenario_id, setup, peer):
        self.id = scenario_id
        self.setup = setup
        self.session = setup.get("session", peer.session)
        self.client_id = setup.get("client_id", peer.client_id)
        self.requests = []
        self.downloads = []
        self.bundle_requests = []
        for fault in [setup.get("rpc_fault")] + list(setup.get("method_faults", {}).values()):
            if fault is not None and fault not in RPC_FAULTS:
                raise ValueError("unknown fault %r" % fault)
        for name, file_setup in self.files().items():
            if file_setup.get("fault") is not None and file_setup["fault"] not in FILE_FAULTS:
                raise ValueError("unknown fault %r of file %r" % (file_setup["fault"], name))

    def files(self):
        files = dict(load_fixture("files"))
        files.update(self.setup.get("files", {}))
        return files

    def result_of(self, method, files_url):
        results = self.setup.get("results", {})
        if method in results:
            value = copy.deepcopy(results[method])
        else:
            value = load_fixture(method)
            if value is None:
                return None, False
        return substitute(value, files_url), True

    def fault_of(self, method):
        return self.setup.get("method_faults", {}).get(method, self.setup.get("rpc_fault"))


_fixture_cache = {}
_fixture_lock = threading.Lock()


def load_fixture(name):
    """The fixture fixtures/<name>.json, or None when there is none."""
    if not re.fullmatch(r"[a-z0-9-]+", name):
        return None
    with _fixture_lock:
        if name not in _fixture_cache:
            path = os.path.join(FIXTURES, name + ".json")
            _fixture_cache[name] = json.load(open(path)) if os.path.exists(path) else None
        return copy.deepcopy(_fixture_cache[name])


def substitute(value, files_url):
    """Replaces "{files}" in every text of a fixture by the scenario's file address."""
    if isinstance(value, str):
        return value.replace("{files}", files_url)
    if isinstance(value, list):
        return [substitute(v, files_url) for v in value]
    if isinstance(value, dict):
        return {k: substitute(v, files_url) for k, v in value.items()}
    return value


def file_content(name, setup):
    if "text" in setup:
        return setup["text"].encode()
    if "base64" in setup:
        return base64.b64decode(setup["base64"])
    if "path" in setup:
        with open(setup["path"], "rb") as f:
            return f.read()
    size = int(setup.get("size", 1024))
    stream = bytearray()
    for counter in itertools.count():
        if len(stream) >= size:
            break
        stream += hashlib.sha256(("%s:%d" % (name, counter)).encode()).digest()
    return bytes(stream[:size])


# ----------------------------------------------------------------------- peer


class Peer:
    def __init__(self, state_dir, idle_timeout):
        self.state_dir = state_dir
        self.idle_timeout = idle_timeout
        self.lock = threading.Lock()
        self.last_activity = time.monotonic()
        self.seed = os.urandom(32)
        self.public_key = ed25519.Ed25519PrivateKey.from_private_bytes(self.seed).public_key()
        self.client_id = "test-client-" + binascii.hexlify(os.urandom(4)).decode()
        self.session = "test-session-" + binascii.hexlify(os.urandom(8)).decode()
        self.scenarios = {}
        self.counter = itertools.count(1)
        self.port = None
        self.log_file = open(os.path.join(state_dir, "peer.log"), "a", buffering=1)
        self.scenarios["default"] = Scenario("default", {}, self)

    def log(self, text):
        with self.lock:
            self.log_file.write("%s %s\n" % (time.strftime("%H:%M:%S"), text))

    def touch(self):
        self.last_activity = time.monotonic()

    def address(self):
        return "https://127.0.0.1:%d" % self.port

    def scenario_base(self, scenario_id):
        return "%s/s/%s" % (self.address(), scenario_id)

    def add_scenario(self, setup):
        with self.lock:
            scenario_id = "s%d" % next(self.counter)
        scenario = Scenario(scenario_id, setup, self)
        with self.lock:
            self.scenarios[scenario_id] = scenario
        base = self.scenario_base(scenario_id)
        return {"id": scenario_id, "base": base, "api": base + "/v1/api", "files": base + "/files"}

    def scenario(self, scenario_id):
        with self.lock:
            return self.scenarios.get(scenario_id)

    def expected_signature(self, scenario):
        return sign_identity(self.seed, scenario.session, scenario.client_id)

    def signature_valid(self, scenario, cuid, signature):
        return cuid == scenario.client_id and verify_identity(self.public_key, scenario.session, cuid, signature)


class Handler(http.server.BaseHTTPRequestHandler):
    server_version = "VorlanceTestPeer/1"
    protocol_version = "HTTP/1.0"

    # Routes: (HTTP method, path pattern, handler method name). Later peers add
    # their endpoints here; a pattern's named groups become keyword arguments.
    ROUTES = [
        ("GET", r"/control/health", "control_health"),
        ("POST", r"/control/scenario", "control_add_scenario"),
        ("GET", r"/control/scenario/(?P<scenario_id>[A-Za-z0-9]+)/(?P<what>requests|downloads)", "control_seen"),
        ("POST", r"/v1/api", "rpc"),
        ("POST", r"/s/(?P<scenario_id>[A-Za-z0-9]+)/v1/api", "rpc"),
        ("GET", r"/s/(?P<scenario_id>[A-Za-z0-9]+)/files/(?P<name>[^/]+)", "serve_file"),
        ("GET", r"/s/(?P<scenario_id>[A-Za-z0-9]+)/raw_profiles\.vorlsbundle", "serve_bundle"),
        ("GET", r"/control/scenario/(?P<scenario_id>[A-Za-z0-9]+)/bundle", "control_bundle_seen"),
    ]

    @property
    def peer(self) -> Peer:
        return self.server.peer

    def log_message(self, format, *args):
        # The request line carries signed urls: keep the path only.
        self.peer.log("%s %s" % (self.command, urllib.parse.urlsplit(self.path).path))

    def dispatch(self, verb):
        self.peer.touch()
        path = urllib.parse.urlsplit(self.path).path
        for method, pattern, name in self.ROUTES:
            match = re.fullmatch(pattern, path)
            if method == verb and match:
                try:
                    getattr(self, name)(**match.groupdict())
                except (BrokenPipeError, ConnectionResetError, ssl.SSLError, socket.timeout):
                    pass  # the client went away
                except Exception:
                    self.peer.log("handler failed: %s" % traceback.format_exc())
                    self.send_body(500, b"the test peer failed; see peer.log\n", "text/plain")
                return
        self.send_body(404, b"no such endpoint\n", "text/plain")

    def do_GET(self):
        self.dispatch("GET")

    def do_POST(self):
        self.dispatch("POST")

    # ---------------------------------------------------------------- helpers

    def read_body(self):
        length = int(self.headers.get("Content-Length", "0") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def send_body(self, status, body: bytes, content_type="application/json", fault=None, delay=0.0,
                  chunk_delay=0.2, stall=30.0):
        if fault == "delay":
            time.sleep(delay)
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        declared = len(body)
        if fault == "long-length":
            declared = len(body) + max(1, len(body) // 2)
        elif fault == "short-length":
            declared = len(body) // 2
        if fault != "no-length":
            self.send_header("Content-Length", str(declared))
        self.end_headers()
        if fault == "stall":
            self.wfile.write(body[:len(body) // 4])
            self.wfile.flush()
            time.sleep(stall)
            self.close_connection = True
            self.server.abort(self.connection)
            return
        if fault in ("cut", "reset"):
            self.wfile.write(body[:len(body) // 2])
            self.wfile.flush()
            if fault == "reset":
                # A reset discards what the client has not read yet: the
                # headers and the half body get there first.
                time.sleep(0.3)
            self.close_connection = True
            self.server.abort(self.connection, reset=fault == "reset")
            return
        if fault == "slow":
            piece = max(1, (len(body) + 7) // 8)
            for start in range(0, len(body), piece):
                self.wfile.write(body[start:start + piece])
                self.wfile.flush()
                time.sleep(chunk_delay)
            return
        self.wfile.write(body)

    def send_json(self, value, status=200):
        self.send_body(status, json.dumps(value).encode())

    def require_scenario(self, scenario_id):
        scenario = self.peer.scenario(scenario_id or "default")
        if scenario is None:
            self.send_body(404, b"no such scenario\n", "text/plain")
        return scenario

    # ---------------------------------------------------------------- control

    def control_health(self):
        self.send_json({"ok": True})

    def control_add_scenario(self):
        try:
            setup = json.loads(self.read_body() or b"{}")
            if not isinstance(setup, dict):
                raise ValueError("a scenario is a JSON object")
            self.send_json(self.peer.add_scenario(setup))
        except ValueError as e:
            self.send_json({"error": str(e)}, status=400)

    def control_seen(self, scenario_id, what):
        scenario = self.require_scenario(scenario_id)
        if scenario:
            with self.peer.lock:
                seen = copy.deepcopy(getattr(scenario, what))
            self.send_json(seen)

    # ---------------------------------------------------------------- service

    def rpc(self, scenario_id=None):
        scenario = self.require_scenario(scenario_id)
        if not scenario:
            return
        raw = self.read_body()
        record = {"content_type": self.headers.get("Content-Type"), "body": raw.decode("utf-8", "replace")}
        status, body, content_type, fault = self.answer_call(scenario, raw, record)
        # Recorded complete before the answer goes out, so a test that has its
        # answer finds the record.
        with self.peer.lock:
            scenario.requests.append(record)
        self.send_body(status, body, content_type, fault, float(scenario.setup.get("delay", 2.0)),
                       float(scenario.setup.get("chunk_delay", 0.2)), float(scenario.setup.get("stall", 30.0)))

    def answer_call(self, scenario, raw, record):
        """The answer to one call as (status, body, content type, fault)."""

        def error(code, message, request_id=None):
            record["answer"] = "error %d" % code
            reply = {"jsonrpc": "2.0", "id": request_id, "error": {"code": code, "message": message}}
            return 200, json.dumps(reply).encode(), "application/json", None

        # The body is parsed whatever content type came with it.
        try:
            call = json.loads(raw)
        except ValueError:
            return error(-32700, "Parse error")
        if not isinstance(call, dict):
            return error(-32600, "Invalid Request")
        request_id = call.get("id")
        method = call.get("method")
        params = call.get("params")
        record.update({"id": request_id, "method": method, "params": params, "jsonrpc": call.get("jsonrpc")})
        if (call.get("jsonrpc") != "2.0" or not isinstance(request_id, str) or not request_id.isdigit()
                or not isinstance(method, str) or not isinstance(params, dict)):
            return error(-32600, "Invalid Request", request_id)

        record["expected_signature"] = self.peer.expected_signature(scenario)
        record["signature_valid"] = self.peer.signature_valid(scenario, params.get("cuid"), params.get("signature"))
        if not record["signature_valid"]:
            return error(401, "signature rejected", request_id)

        files_url = self.peer.scenario_base(scenario.id) + "/files"
        result, known = scenario.result_of(method, files_url)
        replies = scenario.setup.get("replies", {})
        if not known and method not in replies:
            return error(-32601, "Method not found", request_id)
        if method == "upload-hardware-benchmark":
            try:
                record["uploaded"] = json.loads(params.get("data", ""))
            except (TypeError, ValueError):
                return error(-32602, "data is not a JSON text", request_id)

        fault = scenario.fault_of(method)
        record["answer"] = fault or "result"
        reply = {"jsonrpc": "2.0", "id": request_id, "result": result}
        status, content_type = 200, "application/json"
        if fault == "error-code":
            reply = {"jsonrpc": "2.0", "id": request_id, "error": {"code": -32001, "message": "list unavailable"}}
        elif fault == "error-no-code":
            reply = {"jsonrpc": "2.0", "id": request_id, "error": {"message": "service is busy"}}
        elif fault == "error-string":
            reply = {"jsonrpc": "2.0", "id": request_id, "error": "service is busy"}
        elif fault == "error-code-zero":
            reply = {"jsonrpc": "2.0", "id": request_id, "error": {"code": 0, "message": "failed quietly"}}
        elif fault == "http-500":
            status = 500
            reply = {"jsonrpc": "2.0", "id": request_id, "error": {"code": -32603, "message": "internal error"}}
        elif fault == "result-and-error":
            reply["error"] = {"code": -32000, "message": "also an error"}
        elif fault == "empty-object":
            reply = {}
        elif fault == "empty-array":
            reply = []
        if method in replies:
            reply = substitute(replies[method], files_url)
        body = json.dumps(reply, ensure_ascii=False).encode()
        if fault == "oversized":
            # A result text long enough to make the whole reply `size` bytes.
            size = int(scenario.setup.get("size", OVERSIZED_REPLY))
            head = ('{"jsonrpc": "2.0", "id": %s, "result": "' % json.dumps(request_id)).encode()
            body = head + b"x" * max(0, size - len(head) - 2) + b'"}'
        if fault in HTML_PAGES:
            status, body = HTML_PAGES[fault]
            content_type = "text/html"
        elif fault == "404":
            status, body, content_type = 404, b"not found\n", "text/plain"
        return status, body, content_type, fault

    def serve_file(self, scenario_id, name):
        scenario = self.require_scenario(scenario_id)
        if not scenario:
            return
        split = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(split.query, keep_blank_values=True)
        cuid = query.get("cuid", [None])[-1]
        signature = query.get("signature", [None])[-1]
        name = urllib.parse.unquote(name)
        record = {"name": name, "path": split.path, "query": split.query,
                  "signature_valid": self.peer.signature_valid(scenario, cuid, signature)}
        setup = scenario.files().get(name)
        fault = None
        if setup is None:
            status, body, kind = 404, b"no such file\n", "text/plain"
        elif not record["signature_valid"] and setup.get("check_signature", True):
            status, body, kind = 403, b"signature rejected\n", "text/plain"
        else:
            fault = setup.get("fault", scenario.setup.get("file_fault"))
            if fault == "404":
                status, body, kind = 404, b"not found\n", "text/plain"
            elif fault == "http-500":
                status, body, kind = 500, b"internal error\n", "text/plain"
            elif fault in HTML_PAGES:
                (status, body), kind = HTML_PAGES[fault], "text/html"
            else:
                status, body, kind = int(setup.get("status", 200)), file_content(name, setup), "application/octet-stream"
        record["answer"] = status if fault in (None, "404", "http-500") else fault
        with self.peer.lock:
            scenario.downloads.append(record)
        setup = setup or {}
        self.send_body(status, body, kind, fault, float(setup.get("delay", scenario.setup.get("delay", 2.0))),
                       float(setup.get("chunk_delay", scenario.setup.get("chunk_delay", 0.2))),
                       float(setup.get("stall", scenario.setup.get("stall", 30.0))))


    # ----------------------------------------------------------------- bundle

    # The faults of the bundle download: those of the files, and
    #   redirect  302 to a file address of the scenario
    BUNDLE_FAULTS = FILE_FAULTS | {"redirect"}

    def serve_bundle(self, scenario_id):
        """The profile bundle: the scenario's `bundle` file behind its bearer token."""
        scenario = self.require_scenario(scenario_id)
        if not scenario:
            return
        setup = scenario.setup.get("bundle")
        authorization = self.headers.get("Authorization")
        token = setup.get("token") if setup else None
        record = {"authorization_valid": bool(token) and authorization == "Bearer " + token,
                  "authorization_scheme": authorization.split(" ")[0] if authorization else None}
        fault = setup.get("fault") if setup else None
        if setup is None:
            status, body = 404, b"no bundle\n"
        elif fault is not None and fault not in self.BUNDLE_FAULTS:
            status, body, fault = 400, b"unknown bundle fault\n", None
        elif not record["authorization_valid"]:
            status, body, fault = 403, b"forbidden\n", None
        elif fault == "404":
            status, body = 404, b"<html><body>Not Found</body></html>"
        elif fault == "http-500":
            status, body = 500, b"<html><body>Internal Server Error</body></html>"
        elif fault in HTML_PAGES:
            status, body = HTML_PAGES[fault]
        else:
            status, body = int(setup.get("status", 200)), file_content("bundle", setup)
        record["answer"] = fault or status
        with self.peer.lock:
            scenario.bundle_requests.append(record)
        if fault == "redirect":
            self.send_response(302)
            self.send_header("Location", self.peer.scenario_base(scenario.id) + "/files/redirected-bundle")
            self.send_header("Content-Length", "0")
            self.end_headers()
        else:
            self.send_body(status, body, "application/octet-stream", fault,
                           float(setup.get("delay", 2.0)) if setup else 0.0,
                           float(setup.get("chunk_delay", 0.2)) if setup else 0.0,
                           float(setup.get("stall", 30.0)) if setup else 0.0)

    def control_bundle_seen(self, scenario_id):
        scenario = self.require_scenario(scenario_id)
        if scenario:
            with self.peer.lock:
                seen = copy.deepcopy(scenario.bundle_requests)
            self.send_json(seen)


class PeerServer(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = False

    def __init__(self, peer, context):
        self.peer = peer
        self.context = context
        super().__init__(("127.0.0.1", 0), Handler)

    def finish_request(self, request, client_address):
        # The handshake runs on the request's own thread, so a client that
        # stalls in it holds up nobody else.
        request.settimeout(60)
        try:
            secure = self.context.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError) as e:
            self.peer.log("TLS handshake refused: %s" % e)
            return
        aborted = False
        try:
            self.RequestHandlerClass(secure, client_address, self)
        except (ssl.SSLError, OSError):
            aborted = True
        finally:
            if not aborted and not getattr(secure, "aborted", False):
                try:
                    secure.unwrap()  # close_notify: a body without length ends here cleanly
                except (ssl.SSLError, OSError, ValueError):
                    pass
            try:
                secure.close()
            except OSError:
                pass

    def abort(self, connection, reset=False):
        """Drops the connection at once, without closing TLS properly; with
        `reset`, the close that follows sends a TCP reset instead of a FIN."""
        connection.aborted = True
        try:
            if reset:
                connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            else:
                connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def handle_error(self, request, client_address):
        self.peer.log("request failed: %s" % traceback.format_exc().strip().splitlines()[-1])


def serve(state_dir, idle_timeout):
    os.makedirs(state_dir, exist_ok=True)
    peer = Peer(state_dir, idle_timeout)

    authority_key, authority = make_authority("Vorlance test peer authority")
    server_key, server_cert = make_server_certificate(authority_key, authority)
    _, other_authority = make_authority("Vorlance unrelated authority")
    ca_file = os.path.join(state_dir, "ca.pem")
    other_ca_file = os.path.join(state_dir, "other-ca.pem")
    cert_file = os.path.join(state_dir, "server.pem")
    key_file = os.path.join(state_dir, "server-key.pem")
    write_private(ca_file, pem(authority))
    write_private(other_ca_file, pem(other_authority))
    write_private(cert_file, pem(server_cert) + pem(authority))
    write_private(key_file, server_key.private_bytes(serialization.Encoding.PEM,
                                                     serialization.PrivateFormat.PKCS8,
                                                     serialization.NoEncryption()))
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert_file, key_file)
    # A second listener whose certificate, from the same authority, names
    # another host only: a client that checks host names refuses it.
    wrong_key, wrong_cert = make_server_certificate(authority_key, authority, ["wrong-host.invalid"])
    wrong_cert_file = os.path.join(state_dir, "wrong-host.pem")
    wrong_key_file = os.path.join(state_dir, "wrong-host-key.pem")
    write_private(wrong_cert_file, pem(wrong_cert) + pem(authority))
    write_private(wrong_key_file, wrong_key.private_bytes(serialization.Encoding.PEM,
                                                          serialization.PrivateFormat.PKCS8,
                                                          serialization.NoEncryption()))
    wrong_context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    wrong_context.load_cert_chain(wrong_cert_file, wrong_key_file)

    server = PeerServer(peer, context)
    peer.port = server.server_address[1]
    wrong_server = PeerServer(peer, wrong_context)
    wrong_address = "https://127.0.0.1:%d" % wrong_server.server_address[1]
    private_key = base58check_encode(expanded_private_key(peer.seed))
    settings_file = os.path.join(state_dir, "settings.json")
    write_private(settings_file, json.dumps({
        "service_url": peer.address(),
        "client_id": peer.client_id,
        "client_private_key": private_key,
        "client_session": peer.session,
        "service_ca_file": ca_file,
    }, indent=2).encode())
    # Written last: its presence tells `start` that the peer is listening.
    write_private(os.path.join(state_dir, "peer.json"), json.dumps({
        "pid": os.getpid(),
        "port": peer.port,
        "address": peer.address(),
        "api": peer.address() + "/v1/api",
        "ca_file": ca_file,
        "other_ca_file": other_ca_file,
        "settings_file": settings_file,
        "client_id": peer.client_id,
        "session": peer.session,
        "client_private_key": private_key,
        "seed": peer.seed.hex(),
        "wrong_host_address": wrong_address,
    }, indent=2).encode())
    peer.log("listening on %s" % peer.address())

    def stop(*_):
        threading.Thread(target=server.shutdown, daemon=True).start()

    threading.Thread(target=wrong_server.serve_forever, kwargs={"poll_interval": 0.2}, daemon=True).start()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)

    def watch_idle():
        while True:
            time.sleep(5)
            if time.monotonic() - peer.last_activity > idle_timeout:
                peer.log("idle for %d seconds, stopping" % idle_timeout)
                server.shutdown()
                return

    threading.Thread(target=watch_idle, daemon=True).start()
    server.serve_forever(poll_interval=0.2)
    wrong_server.shutdown()
    wrong_server.server_close()
    server.server_close()
    peer.log("stopped")
    return 0


# ------------------------------------------------------------ start and stop


def read_state(state_dir):
    try:
        with open(os.path.join(state_dir, "peer.json")) as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def is_our_peer(pid):
    """True when the process is a peer serving from this script."""
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            arguments = f.read().split(b"\0")
    except OSError:
        return False
    return os.path.abspath(__file__).encode() in arguments and b"serve" in arguments


def stop(state_dir):
    state = read_state(state_dir)
    if not state:
        return 0
    pid = int(state["pid"])
    if is_our_peer(pid):
        os.kill(pid, signal.SIGTERM)
        deadline = time.monotonic() + 10
        while is_our_peer(pid) and time.monotonic() < deadline:
            time.sleep(0.05)
        if is_our_peer(pid):
            os.kill(pid, signal.SIGKILL)
    os.remove(os.path.join(state_dir, "peer.json"))
    return 0


def start(state_dir, idle_timeout):
    os.makedirs(state_dir, exist_ok=True)
    stop(state_dir)  # a peer left over from an interrupted run
    for name in ("peer.json", "settings.json"):
        try:
            os.remove(os.path.join(state_dir, name))
        except FileNotFoundError:
            pass
    log = open(os.path.join(state_dir, "peer.out"), "ab")
    process = subprocess.Popen(
        [sys.executable, os.path.abspath(__file__), "serve", "--state-dir", state_dir,
         "--idle-timeout", str(idle_timeout)],
        stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True, close_fds=True)
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        state = read_state(state_dir)
        if state and state.get("pid") == process.pid:
            print("test peer listening on %s" % state["address"])
            return 0
        if process.poll() is not None:
            print("test peer ended with code %d; see %s" % (process.returncode, log.name), file=sys.stderr)
            return 1
        time.sleep(0.05)
    process.kill()
    print("test peer did not start within 60 seconds", file=sys.stderr)
    return 1


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("command", choices=["start", "stop", "serve", "self-test"])
    parser.add_argument("--state-dir")
    parser.add_argument("--idle-timeout", type=int, default=3600,
                        help="seconds without a request after which the peer stops itself")
    args = parser.parse_args(argv)
    if args.command == "self-test":
        return self_test()
    if not args.state_dir:
        parser.error("--state-dir is required")
    state_dir = os.path.abspath(args.state_dir)
    if args.command == "start":
        return start(state_dir, args.idle_timeout)
    if args.command == "stop":
        return stop(state_dir)
    return serve(state_dir, args.idle_timeout)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
