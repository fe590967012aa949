#!/usr/bin/env python3
"""The far side of NIRUShare's Wine tests, written with plain sockets so that
the bytes on the wire are checked by code that shares nothing with the
plug-in.

It listens for one control connection on 127.0.0.1 (its port is written to
the file named by --port-file) and obeys line commands, one reply line each:

  send port=P data=HEX [pieces=N,N,..] [gap_ms=N] [end=shutdown|close|hold|reset]
       [wait_ms=N] [src=A] [async=1]
      Connects to 127.0.0.1:P (from the loopback address A when given, say
      127.0.0.2: another machine as the server sees it) and sends the bytes, cut into the given piece
      sizes (the rest in one last piece) with a pause between pieces. Then:
      shutdown - ends its half of the stream and waits for the server to
      close (a sender's normal end); close - closes at once (a peer that
      goes away mid-request); hold - keeps quiet and waits for the server to
      close; reset - aborts the connection. Reply: connected=0|1,
      received=HEX (what the server sent: always nothing), closed_ms (from
      the connect until the server closed, -1 when it had not within
      wait_ms). async=1 replies id=K at once; "sent id=K" waits until the
      bytes have gone, "wait id=K" gives the result.
  listen [mode=capture|noread|gate|noaccept] [rcvbuf=N]
      A server on 127.0.0.1:0. capture reads every connection to its end;
      noread accepts and never reads; gate reads like capture, but only once
      "release id=L" has come (a client busy for as long as a test wants);
      noaccept never
      accepts and has its backlog filled by connections of its own, so
      that a further connect is never answered (an unreachable machine).
      Reply: id=L port=P.
  captured id=L count=N timeout_ms=T [head=N]
      Waits until N connections have ended. Reply: count=M, then per
      connection dataI=HEX (its first N bytes with head=N), lenI and
      endI=eof|reset|timeout.
  accepted id=L count=N timeout_ms=T     Waits for N accepted connections.
  release id=L                           Lets a gate listener read.
  unlisten id=L                          Closes the server and its connections.
  spawn argv=HEX,HEX.. [env=HEX,..]
      Starts a program in a session of its own. Reply: id=S.
  reap id=S timeout_ms=T                 Waits for it; kills its group after T.
  quit

Every wait is bounded. Only loopback addresses are used.
"""
import argparse
import os
import signal
import socket
import subprocess
import sys
import threading
import time

LOOPBACK = "127.0.0.1"
READ_LIMIT_S = 60.0


def hexs(data):
    return data.hex() if data else "-"


def unhex(text):
    return b"" if text in ("", "-") else bytes.fromhex(text)


def parse(line):
    words = line.split()
    args = {}
    for word in words[1:]:
        key, _, value = word.partition("=")
        args[key] = value
    return (words[0] if words else ""), args


def now_ms():
    return time.monotonic() * 1000.0


def read_until_closed(conn, wait_ms):
    """Reads what the server sends until it closes, at most wait_ms.
    Returns (bytes, whether it closed)."""
    received = b""
    deadline = now_ms() + wait_ms
    while True:
        left = deadline - now_ms()
        if left <= 0:
            return received, False
        conn.settimeout(left / 1000.0)
        try:
            chunk = conn.recv(65536)
        except socket.timeout:
            return received, False
        except OSError:
            return received, True
        if not chunk:
            return received, True
        received += chunk


def do_send(args, sent=None):
    port = int(args["port"])
    data = unhex(args.get("data", ""))
    sizes = [int(n) for n in args["pieces"].split(",")] if args.get("pieces") else []
    gap = int(args.get("gap_ms", "0")) / 1000.0
    end = args.get("end", "shutdown")
    wait_ms = int(args.get("wait_ms", "10000"))
    pieces, at = [], 0
    for size in sizes:
        pieces.append(data[at:at + size])
        at += size
    if at < len(data) or not pieces:
        pieces.append(data[at:])
    conn = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    conn.settimeout(5.0)
    try:
        source = args.get("src", "")
        if source:
            if not source.startswith("127."):
                raise OSError("only loopback sources")
            conn.bind((source, 0))
        conn.connect((LOOPBACK, port))
    except OSError:
        conn.close()
        if sent is not None:
            sent.set()
        return "ok connected=0"
    started = now_ms()
    try:
        for index, piece in enumerate(pieces):
            if index > 0 and gap > 0:
                time.sleep(gap)
            if piece:
                conn.sendall(piece)
    except OSError:
        pass
    if sent is not None:
        sent.set()
    received, closed = b"", False
    if end == "close":
        conn.close()
        return "ok connected=1 received=- closed_ms=-1"
    if end == "reset":
        conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
        conn.close()
        return "ok connected=1 received=- closed_ms=-1"
    if end == "shutdown":
        try:
            conn.shutdown(socket.SHUT_WR)
        except OSError:
            pass
    received, closed = read_until_closed(conn, wait_ms)
    closed_ms = int(now_ms() - started) if closed else -1
    conn.close()
    return "ok connected=1 received=%s closed_ms=%d" % (hexs(received), closed_ms)


class Listener:
    def __init__(self, mode, rcvbuf):
        self.mode = mode
        self.gate = threading.Event()
        self.server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        if rcvbuf:
            self.server.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
        self.server.bind((LOOPBACK, 0))
        self.server.listen(0 if mode == "noaccept" else 16)
        self.port = self.server.getsockname()[1]
        self.lock = threading.Condition()
        self.accepted = 0
        self.captures = []
        self.held = []
        self.closed = False
        if mode == "noaccept":
            self.fill_backlog()
        else:
            threading.Thread(target=self.run, daemon=True).start()

    def fill_backlog(self):
        # The accept queue of listen(0) holds a connection or two; once it is
        # full the system drops further SYNs, so a connect waits unanswered.
        for _ in range(4):
            filler = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            filler.settimeout(0.3)
            try:
                filler.connect((LOOPBACK, self.port))
            except OSError:
                pass
            self.held.append(filler)

    def run(self):
        while True:
            try:
                conn, _ = self.server.accept()
            except OSError:
                return
            with self.lock:
                if self.closed:
                    conn.close()
                    return
                self.accepted += 1
                self.held.append(conn)
                self.lock.notify_all()
            if self.mode in ("capture", "gate"):
                threading.Thread(target=self.capture, args=(conn,), daemon=True).start()

    def capture(self, conn):
        data, end = b"", "eof"
        conn.settimeout(READ_LIMIT_S)
        if self.mode == "gate" and not self.gate.wait(READ_LIMIT_S):
            end = "timeout"
        while end == "eof":
            try:
                chunk = conn.recv(1 << 20)
            except socket.timeout:
                end = "timeout"
                break
            except OSError:
                end = "reset"
                break
            if not chunk:
                break
            data += chunk
        conn.close()
        with self.lock:
            self.captures.append((data, end))
            self.lock.notify_all()

    def wait_for(self, predicate, timeout_ms):
        deadline = time.monotonic() + timeout_ms / 1000.0
        with self.lock:
            while not predicate():
                left = deadline - time.monotonic()
                if left <= 0:
                    break
                self.lock.wait(left)

    def close(self):
        with self.lock:
            self.closed = True
            held = list(self.held)
        self.server.close()
        for conn in held:
            try:
                conn.close()
            except OSError:
                pass


class Peer:
    def __init__(self):
        self.listeners = {}
        self.jobs = {}
        self.children = {}
        self.next_id = 1

    def new_id(self):
        self.next_id += 1
        return self.next_id

    def command(self, line):
        op, args = parse(line)
        if op == "send":
            if args.get("async") == "1":
                job = {"done": threading.Event(), "sent": threading.Event(),
                       "reply": "error not finished"}

                def run():
                    job["reply"] = do_send(args, job["sent"])
                    job["done"].set()

                key = self.new_id()
                self.jobs[key] = job
                threading.Thread(target=run, daemon=True).start()
                return "ok id=%d" % key
            return do_send(args)
        if op == "sent":
            job = self.jobs.get(int(args["id"]))
            if job is None:
                return "error no such job"
            if not job["sent"].wait(int(args.get("timeout_ms", "10000")) / 1000.0):
                return "error not sent yet"
            return "ok"
        if op == "wait":
            job = self.jobs.get(int(args["id"]))
            if job is None:
                return "error no such job"
            if not job["done"].wait(int(args.get("timeout_ms", "30000")) / 1000.0):
                return "error job still running"
            return job["reply"]
        if op == "listen":
            listener = Listener(args.get("mode", "capture"), int(args.get("rcvbuf", "0")))
            key = self.new_id()
            self.listeners[key] = listener
            return "ok id=%d port=%d" % (key, listener.port)
        if op == "captured":
            listener = self.listeners[int(args["id"])]
            count = int(args.get("count", "1"))
            listener.wait_for(lambda: len(listener.captures) >= count,
                              int(args.get("timeout_ms", "10000")))
            with listener.lock:
                captures = list(listener.captures)
            head = int(args["head"]) if args.get("head") else None
            parts = ["ok count=%d" % len(captures)]
            for index, (data, end) in enumerate(captures):
                shown = data if head is None else data[:head]
                parts.append("data%d=%s len%d=%d end%d=%s" %
                             (index, hexs(shown), index, len(data), index, end))
            return " ".join(parts)
        if op == "accepted":
            listener = self.listeners[int(args["id"])]
            count = int(args.get("count", "1"))
            listener.wait_for(lambda: listener.accepted >= count,
                              int(args.get("timeout_ms", "10000")))
            return "ok accepted=%d" % listener.accepted
        if op == "release":
            listener = self.listeners.get(int(args["id"]))
            if listener is None:
                return "error no such listener"
            listener.gate.set()
            return "ok"
        if op == "unlisten":
            listener = self.listeners.pop(int(args["id"]), None)
            if listener:
                listener.close()
            return "ok"
        if op == "spawn":
            argv = [unhex(a).decode() for a in args["argv"].split(",")]
            env = dict(os.environ)
            for pair in args.get("env", "").split(","):
                if pair:
                    key, _, value = unhex(pair).decode().partition("=")
                    env[key] = value
            child = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL,
                                     start_new_session=True)
            key = self.new_id()
            self.children[key] = child
            return "ok id=%d" % key
        if op == "reap":
            child = self.children.pop(int(args["id"]), None)
            if child is None:
                return "error no such child"
            return "ok " + reap(child, int(args.get("timeout_ms", "10000")))
        if op == "quit":
            return "ok"
        return "error unknown command " + op

    def close(self):
        for listener in self.listeners.values():
            listener.close()
        for child in self.children.values():
            reap(child, 5000)


def reap(child, timeout_ms):
    try:
        code = child.wait(timeout_ms / 1000.0)
        return "code=%d killed=0" % code
    except subprocess.TimeoutExpired:
        pass
    try:
        os.killpg(child.pid, signal.SIGKILL)
    except OSError:
        pass
    try:
        child.wait(5.0)
    except subprocess.TimeoutExpired:
        pass
    return "code=-1 killed=1"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--idle-s", type=float, default=900.0,
                        help="ends when no control connection comes within this time")
    options = parser.parse_args()
    # Ended by the runner: leave through the finally below, which ends the
    # programs this peer started.
    signal.signal(signal.SIGTERM, lambda signum, frame: sys.exit(0))
    control = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    control.bind((LOOPBACK, 0))
    control.listen(4)
    control.settimeout(options.idle_s)
    temp = options.port_file + ".tmp"
    with open(temp, "w") as out:
        out.write("%d\n" % control.getsockname()[1])
    os.replace(temp, options.port_file)
    peer = Peer()
    try:
        while True:
            try:
                conn, _ = control.accept()
            except socket.timeout:
                return
            conn.settimeout(options.idle_s)
            stream = conn.makefile("rwb")
            try:
                for raw in stream:
                    line = raw.decode("ascii", "replace").strip()
                    if not line:
                        continue
                    try:
                        reply = peer.command(line)
                    except Exception as error:  # a bad command must not end the peer
                        reply = "error %s: %s" % (type(error).__name__, error)
                    stream.write((reply + "\n").encode("ascii"))
                    stream.flush()
                    if line == "quit":
                        return
            except OSError:
                pass
            finally:
                conn.close()
    finally:
        peer.close()


if __name__ == "__main__":
    sys.exit(main())
