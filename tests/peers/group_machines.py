#!/usr/bin/env python3
"""Machines of a sharing group found by passphrase alone, each a Wine prefix
of its own (its own wineserver, display and clipboard) running
share_machine.exe with the stand-in host and NIRUShare.dll, all inside a
network namespace of this test's own: only its loopback, multicast on, so
that no datagram leaves it. Every machine has one loopback address,
127.0.0.1, and a TCP port of its own: a receiver adds the announcement's
source address with the port the announcement names.

  --mode group   three machines that share only a passphrase (AUTOREG=1,
                 CLIENT empty) find each other, and a copy on each reaches
                 the other two, and no copy goes on circulating; a fourth
                 with another passphrase hears nothing, adds nobody and is
                 added by nobody; niru-share discover (Linux and Windows)
                 lists the three and not the fourth; announcements recorded
                 here and sent again from another address add nobody, where
                 a fresh one sent after them is added; a member started
                 again takes no announcement recorded before its start.
  --mode quiet   a machine with a passphrase but AUTOREG=0 and one with
                 AUTOREG=1 but no passphrase announce nothing, answer
                 nothing, hold no UDP socket, refuse a sealed transfer from
                 an address they do not list and keep their settings file
                 byte for byte while a member's announcements are sent at
                 them; a member beside them takes the same datagrams.

Usage: group_machines.py --mode MODE --agent SHARE_MACHINE_EXE
                         --prefixes DIR_A,DIR_B,... [--peer NIRU_SHARE]
The prefixes must exist (tools/wine-prefix.sh). Prints what it checks and
"all group checks passed", or FAILED lines and exits 1."""
import argparse
import glob
import os
import select
import socket
import struct
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(os.path.dirname(HERE))
# The runner of Windows programs, as the test's registration names it.
WINE_RUN = os.environ.get('NIRU_WINE_RUN') or os.path.join(TOP, 'tools', 'wine-run.sh')
sys.path.insert(0, HERE)
import announce_member as member  # noqa: E402  the published datagram, written from the docs

GROUP_PASSPHRASE = 'the desk group passphrase'
OTHER_PASSPHRASE = 'another group entirely'
# Generous: on two cores busy with the rest of the test command a Wine
# program takes seconds to start, and every member derives a key for each
# new salt it hears (PBKDF2, 100,000 rounds) before it adds anybody.
START_S, FIND_S, COPY_S = 180, 90, 90

failures = []


def fail(message):
    print('FAILED: ' + message, file=sys.stderr, flush=True)
    failures.append(message)


def note(message):
    print('-- ' + message, flush=True)


def enter_namespace():
    """Runs this script again in a network namespace of its own, then sets up
    the namespace's loopback for the group's multicast."""
    if os.environ.get('NIRU_GROUP_NAMESPACE') != '1':
        os.environ['NIRU_GROUP_NAMESPACE'] = '1'
        unshare = ['unshare', '-n'] if os.getuid() == 0 else ['unshare', '-rn']
        os.execvp('unshare', unshare + [sys.executable, os.path.abspath(__file__)] + sys.argv[1:])
    links = subprocess.run(['ip', '-o', 'link', 'show'], capture_output=True, text=True).stdout
    names = [line.split(': ')[1] for line in links.splitlines() if ': ' in line]
    if names != ['lo']:
        sys.exit('FAILED: not in a namespace of the test\'s own (links: %s)' % names)
    for command in (['ip', 'link', 'set', 'lo', 'up'],
                    ['ip', 'link', 'set', 'lo', 'multicast', 'on'],
                    ['ip', 'route', 'add', '224.0.0.0/4', 'dev', 'lo']):
        if subprocess.run(command).returncode != 0:
            sys.exit('FAILED: cannot set up the namespace\'s loopback: %s' % ' '.join(command))


def free_port():
    s = socket.socket()
    s.bind(('127.0.0.1', 0))
    port = s.getsockname()[1]
    s.close()
    return port


class Recorder:
    """Every datagram sent to the announcement group in the namespace, with
    when and where from (a member of the group as any other, listening only)."""

    def __init__(self):
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.socket.bind(('', member.UDP_PORT))
        self.socket.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                               socket.inet_aton(member.GROUP) + socket.inet_aton('0.0.0.0'))
        self.heard = []  # (monotonic time, (address, port), datagram)
        self.lock = threading.Lock()
        self.stop = False
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while not self.stop:
            ready, _, _ = select.select([self.socket], [], [], 0.1)
            if ready:
                datagram, source = self.socket.recvfrom(4096)
                with self.lock:
                    self.heard.append((time.monotonic(), source, datagram))

    def since(self, moment):
        with self.lock:
            return [h for h in self.heard if h[0] >= moment]

    def close(self):
        self.stop = True
        self.thread.join()
        self.socket.close()


class Keys:
    """Opens recorded datagrams with a passphrase, a key per salt."""

    def __init__(self, passphrase):
        self.passphrase = passphrase.encode('utf-8')
        self.keys = {}

    def open(self, datagram):
        """(kind, port, name, salt) of a datagram that opens, else None; no
        replay memory: the recorder only reads."""
        return_value = member.open_datagram(self.passphrase, self.keys, datagram, set())
        if return_value is None:
            return None
        return return_value + (datagram[1:17],)


class Sender:
    """A member made here of the published datagram: seals announcements,
    answers and queries under a passphrase with a salt of its own, sent from
    a loopback address of its choice."""

    def __init__(self, passphrase, address):
        self.salt = os.urandom(16)
        self.key = member.derive(passphrase.encode('utf-8'), self.salt)
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.socket.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 1)
        self.socket.bind((address, 0))

    def datagram(self, kind, port, name):
        return member.seal(self.key, self.salt, kind, port, name, int(time.time()))

    def send(self, datagram, to=(member.GROUP, member.UDP_PORT)):
        self.socket.sendto(datagram, to)

    def answers(self, seconds):
        """Datagrams sent back to this sender's socket within seconds."""
        got, end = [], time.monotonic() + seconds
        while time.monotonic() < end:
            ready, _, _ = select.select([self.socket], [], [], 0.1)
            if ready:
                got.append(self.socket.recvfrom(4096))
        return got


class Machine:
    """One Wine prefix as a machine: its wineserver (started in this
    namespace, checked to be in it), share_machine.exe under a display of its
    own, and the control link to it."""

    def __init__(self, name, prefix, port, work):
        self.name, self.prefix, self.port = name, prefix, port
        self.env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG='-all')
        self.log = open(os.path.join(work, name + '.log'), 'w')
        self.server = self.agent = self.link = None
        self.buffer = b''
        self.settings_path = None

    def start_server(self):
        # A server of this prefix left running outside the namespace would
        # make this machine's sockets out there: end it, start one in here.
        subprocess.run(['wineserver', '-k'], env=self.env, stderr=subprocess.DEVNULL)
        subprocess.run(['wineserver', '-w'], env=self.env, stderr=subprocess.DEVNULL, timeout=60)
        self.server = subprocess.Popen(['wineserver', '-f', '-p'], env=self.env,
                                       stdout=self.log, stderr=self.log)
        time.sleep(0.5)
        mine = os.readlink('/proc/self/ns/net')
        theirs = os.readlink('/proc/%d/ns/net' % self.server.pid)
        if self.server.poll() is not None or theirs != mine:
            raise RuntimeError('%s: the wineserver does not run in this namespace' % self.name)

    def launch(self, control, agent):
        self.start_server()
        command = ['xvfb-run', '-a', '-s', '-screen 0 1024x768x24',
                   WINE_RUN, agent,
                   str(control.getsockname()[1]), 'group_' + self.name]
        self.agent = subprocess.Popen(command, env=self.env, stdout=self.log, stderr=self.log,
                                      start_new_session=True)
        control.settimeout(START_S)
        self.link, _ = control.accept()
        self.link.settimeout(None)

    def restart(self, control, agent):
        """Ends this machine's program (NIRU quitting: every thread of the
        plug-in ends with the process) and starts a new one."""
        reply = self.call('stop', 60)
        if reply != 'ok violations=0':
            fail('%s: stop: %s' % (self.name, reply))
        self.call('quit', 30)
        self.link.close()
        self.link, self.buffer = None, b''
        self.agent.wait(60)
        self.server.terminate()
        self.server.wait()
        self.launch(control, agent)

    def call(self, command, timeout=START_S):
        self.link.sendall(command.encode('ascii') + b'\n')
        end = time.monotonic() + timeout
        while b'\n' not in self.buffer:
            left = end - time.monotonic()
            ready, _, _ = select.select([self.link], [], [], max(left, 0))
            if not ready:
                raise RuntimeError('%s: no reply to %s' % (self.name, command.split(' ')[0]))
            piece = self.link.recv(65536)
            if not piece:
                raise RuntimeError('%s: the agent went away' % self.name)
            self.buffer += piece
        line, self.buffer = self.buffer.split(b'\n', 1)
        return line.decode('ascii').strip()

    def start(self, passphrase, autoreg):
        keys = {'TYPE': 'TEXT', 'SAMETYPE': '1', 'DENYCLIENT': '1', 'AUTOREG': autoreg,
                'SERVERPORT': str(self.port), 'SERVERADDRESS': '127.0.0.1', 'CLIENT': ''}
        text = ''.join('%s=%s\n' % item for item in keys.items())
        command = 'start keys=' + text.encode('ascii').hex()
        if passphrase:
            command += ' passphrase=' + passphrase.encode('utf-8').hex()
        reply = self.call(command)
        if reply != 'ok':
            raise RuntimeError('%s: start: %s' % (self.name, reply))
        found = glob.glob(os.path.join(self.prefix, 'drive_c', 'users', '*', '**', 'niru-tests',
                                       'group_' + self.name, '*.ini'), recursive=True)
        if len(found) != 1:
            raise RuntimeError('%s: settings file not found: %s' % (self.name, found))
        self.settings_path = found[0]

    def settings(self):
        with open(self.settings_path, 'rb') as f:
            return f.read()

    def clients(self):
        """The CLIENT items of the settings file as (host, port)."""
        value = None
        for line in self.settings().decode('cp932', 'replace').splitlines():
            if line.startswith('CLIENT='):
                value = line[len('CLIENT='):]
        items = set()
        for item in (value or '').split(';'):
            if item:
                host, _, port = item.partition(':')
                items.add((host, int(port) if port else self.port))
        return items

    def texts(self):
        fields = dict(f.partition('=')[::2] for f in self.call('texts').split(' ')[1:])
        count = int(fields.get('count', 0))
        # Each TEXT as the clipboard holds it, its terminating NUL left out.
        return [bytes.fromhex(fields['t%d' % i]).rstrip(b'\0') if fields['t%d' % i] != '-' else b''
                for i in range(count)]

    def copy(self, text):
        reply = self.call('copy text=' + text.hex())
        if reply != 'ok':
            raise RuntimeError('%s: copy: %s' % (self.name, reply))

    def udp_sockets(self):
        """The UDP sockets of this namespace that this machine's wineserver or
        programs hold: (local address, port) each."""
        inodes = set()
        for pid in [self.server.pid] + children(self.agent.pid):
            try:
                for fd in os.listdir('/proc/%d/fd' % pid):
                    target = os.readlink('/proc/%d/fd/%s' % (pid, fd))
                    if target.startswith('socket:['):
                        inodes.add(target[8:-1])
            except OSError:
                continue
        found = []
        for line in open('/proc/net/udp').read().splitlines()[1:]:
            fields = line.split()
            if fields[9] in inodes:
                address, port = fields[1].split(':')
                found.append((socket.inet_ntoa(struct.pack('<I', int(address, 16))), int(port, 16)))
        return found

    def stop(self):
        if self.link is not None:
            try:
                reply = self.call('stop', 60)
                if reply != 'ok violations=0':
                    fail('%s: stop: %s' % (self.name, reply))
                self.call('quit', 30)
            except (RuntimeError, OSError) as error:
                fail(str(error))
            self.link.close()
            self.link = None
        if self.agent is not None:
            try:
                self.agent.wait(60)
            except subprocess.TimeoutExpired:
                os.killpg(self.agent.pid, 9)
                self.agent.wait()
        if self.server is not None:
            # Ended before the namespace goes, so that no later program of
            # this prefix outside it connects to a server in here.
            self.server.terminate()
            self.server.wait()
        self.log.close()


def children(pid):
    """Every descendant of pid (the Wine processes under xvfb-run)."""
    found, queue = [], [pid]
    while queue:
        parent = queue.pop()
        try:
            listing = open('/proc/%d/task/%d/children' % (parent, parent)).read().split()
        except OSError:
            continue
        for child in map(int, listing):
            found.append(child)
            queue.append(child)
    return found


def send_sealed(peer, port, text, passphrase):
    """Sends text to 127.0.0.1:port with niru-share, sealed; returns once the
    receiver has closed the connection (it has judged the transfer)."""
    run = subprocess.run([peer, 'send', '127.0.0.1:%d' % port], input=text, capture_output=True,
                         env=dict(os.environ, NIRU_SHARE_PASSPHRASE=passphrase), timeout=COPY_S)
    return run.returncode


def wait_until(what, seconds, check):
    """Polls check() until it is true or seconds have passed; False then."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if check():
            return True
        time.sleep(0.25)
    fail('%s: not within %d s' % (what, round(seconds)))
    return False


def discover_checks(members, d, args):
    note('niru-share discover lists the three, and with the other passphrase only the fourth')
    # The Linux program, and the Windows one under Wine in A's prefix (whose
    # wineserver, and so its sockets, are in this namespace).
    exe = os.path.join(os.path.dirname(args.agent), 'niru-share.exe')
    runs = [([args.peer, 'discover', '--timeout', '10000'], os.environ, GROUP_PASSPHRASE, members),
            ([args.peer, 'discover', '--timeout', '10000'], os.environ, OTHER_PASSPHRASE, [d]),
            ([WINE_RUN, exe, 'discover', '--timeout', '15000'],
             members[0].env, GROUP_PASSPHRASE, members)]
    for command, env, passphrase, wanted in runs:
        run = subprocess.run(command, capture_output=True, text=True,
                             env=dict(env, NIRU_SHARE_PASSPHRASE=passphrase), timeout=COPY_S)
        listed = sorted(line.strip().split(' ')[0] for line in run.stdout.splitlines())
        want = sorted('127.0.0.1:%d' % m.port for m in wanted)
        if run.returncode != 0 or listed != want:
            fail('%s discover (%s): status %d, listed %s, expected %s; %s' %
                 (os.path.basename(command[-4]), passphrase, run.returncode, listed, want,
                  run.stderr.strip()))


def group_mode(machines, recorder, args):
    a, b, c, d = machines
    members = [a, b, c]
    note('the fourth, of another passphrase, starts first; then A and B')
    d.start(OTHER_PASSPHRASE, '1')
    d_settings = d.settings()
    a.start(GROUP_PASSPHRASE, '1')
    b.start(GROUP_PASSPHRASE, '1')
    if not wait_until('A and B list each other', FIND_S,
                      lambda: ('127.0.0.1', b.port) in a.clients() and
                      ('127.0.0.1', a.port) in b.clients()):
        fail('A lists %s, B lists %s' % (sorted(a.clients()), sorted(b.clients())))
        discover_checks(members, d, args)
        return  # the rest needs members that find each other
    note('C starts once A and B are members; its announcements are recorded')
    c_started = time.monotonic()
    c.start(GROUP_PASSPHRASE, '1')
    expected = {m.name: {('127.0.0.1', o.port) for o in members if o is not m} for m in members}
    wait_until('every member lists the other two', FIND_S,
               lambda: all(m.clients() == expected[m.name] for m in members))
    for m in members:
        if m.clients() != expected[m.name]:
            fail('%s lists %s, expected %s' %
                 (m.name, sorted(m.clients()), sorted(expected[m.name])))
    discover_checks(members, d, args)
    if failures:
        return  # the copies below need the lists

    # C's announcements: its start one and the retry after it, heard by A
    # and B, whose lists show that they took them in.
    keys = Keys(GROUP_PASSPHRASE)
    c_announcements = []

    def c_heard():
        c_announcements[:] = [h for h in recorder.since(c_started)
                              if (keys.open(h[2]) or (0, 0))[:2] == (member.ANNOUNCE, c.port)]
        return len(c_announcements) >= 2

    wait_until("C's start announcement and its retry on the group", FIND_S, c_heard)
    other = Keys(OTHER_PASSPHRASE)
    for when, source, datagram in recorder.heard:
        if len(datagram) != member.SIZE:
            fail('a datagram of %d bytes from %s' % (len(datagram), source))
        elif keys.open(datagram) is None and other.open(datagram) is None:
            fail('a datagram from %s that opens with neither passphrase' % (source,))
    d_said = [h for h in recorder.heard
              if (other.open(h[2]) or (0, 0))[:2] == (member.ANNOUNCE, d.port)]
    if not d_said:
        fail('the fourth machine announced nothing (it has a passphrase and AUTOREG=1)')

    note('a copy on each member reaches the other two, and nothing reaches the fourth')
    texts = {m.name: ('copied on %s %s' % (m.name, os.urandom(4).hex())).encode('ascii')
             for m in machines}
    d.copy(texts['d'])  # first, so that the members' copies arrive after it would have
    # One copy at a time, each awaited on the other two before the next: a
    # sender sends what the clipboard holds when NIRU reports the entry, so
    # copies made on two machines in the same instant may leave one of them
    # on its own machine (a peer's copy put there first), which is no fault
    # of the group. One deadline for all six arrivals, so that a group that
    # shares nothing fails in COPY_S, not six times that.
    copies_due = time.monotonic() + COPY_S
    for o in members:
        o.copy(texts[o.name])
        for m in members:
            if o is not m:
                if not wait_until('%s\'s copy on %s' % (o.name, m.name),
                                  max(1, copies_due - time.monotonic()),
                                  lambda m=m, o=o: texts[o.name] in m.texts()):
                    held = m.texts()
                    fail('%s\'s history: %d entries, %s' % (m.name, len(held), ', '.join(
                        '%s\'s copy %d times' % (x.name, held.count(texts[x.name])) for x in members)))
    # Once every copy has arrived, nothing more comes: a copy that went on
    # from machine to machine would keep adding history entries.
    counts = {m.name: len(m.texts()) for m in members}
    time.sleep(5)
    for m in members:
        now = m.texts()
        if len(now) > counts[m.name]:
            fail('%s\'s history went on growing after the copies, %d entries then %d 5 s later '
                 '(%s)' % (m.name, counts[m.name], len(now),
                           ', '.join('%s %d times' % (o.name, now.count(texts[o.name])) for o in members)))
    for m in members:
        if texts['d'] in m.texts():
            fail('the fourth machine\'s copy reached %s' % m.name)
    group_sealed = ('sealed for d %s' % os.urandom(4).hex()).encode('ascii')
    send_sealed(args.peer, d.port, group_sealed, GROUP_PASSPHRASE)
    d_texts = d.texts()
    if group_sealed in d_texts:
        fail('the fourth machine took a transfer sealed with another passphrase')
    for m in members:
        if texts[m.name] in d_texts:
            fail('%s\'s copy reached the fourth machine' % m.name)
    if d.settings() != d_settings:
        fail('the fourth machine\'s settings file changed:\n%s\n--- now:\n%s' %
             (d_settings.decode('cp932', 'replace'), d.settings().decode('cp932', 'replace')))
    for m in members:
        if any(port == d.port for _, port in m.clients()):
            fail('%s lists the fourth machine: %s' % (m.name, sorted(m.clients())))

    note('C\'s recorded announcements, sent again from 127.0.0.9, add nobody')
    replayer = Sender(GROUP_PASSPHRASE, '127.0.0.9')
    for _, _, datagram in c_announcements:
        replayer.send(datagram)
    # Then a fresh announcement from 127.0.0.10: once A and B list it, they
    # have judged the replays sent before it on the same group.
    marker = Sender(GROUP_PASSPHRASE, '127.0.0.10')
    marker_port = free_port()
    marker.send(marker.datagram(member.ANNOUNCE, marker_port, b'marker'))
    wait_until('A and B list a fresh member after the replays', FIND_S,
               lambda: all(('127.0.0.10', marker_port) in m.clients() for m in (a, b)))
    for m in machines:
        replayed = [item for item in m.clients() if item[0] == '127.0.0.9']
        if replayed:
            fail('%s took a replayed announcement: %s' % (m.name, replayed))
    if any(item[0] == '127.0.0.10' for item in d.clients()):
        fail('the fourth machine took an announcement of another passphrase')
    if d.settings() != d_settings:
        fail('the fourth machine\'s settings file changed at the end')

    note('C, started again, takes no announcement recorded before its start')
    early = [h[2] for h in recorder.heard
             if (keys.open(h[2]) or (0, 0))[:2] == (member.ANNOUNCE, a.port)]
    if not early:
        fail('no announcement of A was recorded')
    c.restart(args.control, args.agent)
    time.sleep(1.5)  # past the second A's announcements were stamped in
    c.start(GROUP_PASSPHRASE, '1')
    replayer = Sender(GROUP_PASSPHRASE, '127.0.0.12')
    for datagram in early:
        replayer.send(datagram)
    marker = Sender(GROUP_PASSPHRASE, '127.0.0.13')
    marker.send(marker.datagram(member.ANNOUNCE, marker_port, b'marker'))
    wait_until('C lists a fresh member after the replays', FIND_S,
               lambda: ('127.0.0.13', marker_port) in c.clients())
    # B is left out here: A's retry may have gone out while B was starting,
    # after the start of B's replay memory but before its socket joined the
    # group, and a datagram a receiver never heard, sent again within the
    # window, is taken (docs/protocol.md says so).
    for m in (a, c, d):
        replayed = [item for item in m.clients() if item[0] == '127.0.0.12']
        if replayed:
            fail('%s took an announcement recorded before: %s' % (m.name, replayed))


def quiet_mode(machines, recorder, args):
    unticked, nopass, listening = machines[:3]
    note('AUTOREG=0 with a passphrase, and AUTOREG=1 without one')
    started = time.monotonic()
    unticked.start(GROUP_PASSPHRASE, '0')
    nopass.start('', '1')
    settings = {m.name: m.settings() for m in (unticked, nopass)}
    # A start announcement and its retry two seconds later would fall in here.
    time.sleep(6)
    for when, source, datagram in recorder.since(started):
        fail('a datagram on the group from %s (%d bytes)' % (source, len(datagram)))
    for m in (unticked, nopass):
        held = m.udp_sockets()
        if held:
            fail('%s holds UDP sockets: %s' % (m.name, held))

    note('a member\'s announcements and queries sent at them change nothing')
    sender = Sender(GROUP_PASSPHRASE, '127.0.0.11')
    sender_port = free_port()
    for kind, port in ((member.ANNOUNCE, sender_port), (member.ANSWER, sender_port),
                       (member.QUERY, 0)):
        sender.send(sender.datagram(kind, port, b'sender'))
        sender.send(sender.datagram(kind, port, b'sender'), ('127.0.0.1', member.UDP_PORT))
    answers = sender.answers(3)
    # A machine of the group started beside them takes the same datagrams
    # in: they were fresh and sealed right.
    # (sent again every few seconds: the first may come before its socket is up).
    listening.start(GROUP_PASSPHRASE, '1')
    resent = [0.0]

    def taken():
        if time.monotonic() - resent[0] > 3:
            sender.send(sender.datagram(member.ANNOUNCE, sender_port, b'sender'))
            resent[0] = time.monotonic()
        return ('127.0.0.11', sender_port) in listening.clients()

    wait_until('a member of the group takes the announcement', FIND_S, taken)
    # The checks above see what a member does: its socket and its datagrams.
    if not listening.udp_sockets():
        fail('the member of the group holds no UDP socket that this test sees')
    keys = Keys(GROUP_PASSPHRASE)
    own = [h for h in recorder.since(started)
           if (keys.open(h[2]) or (0, 0))[:2] == (member.ANNOUNCE, listening.port)]
    if not own:
        fail('the member\'s announcements were not recorded')

    note('a sealed transfer from an address none of them lists: taken by the member alone')
    sent = {m.name: ('sealed for %s %s' % (m.name, os.urandom(4).hex())).encode('ascii')
            for m in (unticked, nopass, listening)}
    for m in (unticked, nopass, listening):
        send_sealed(args.peer, m.port, sent[m.name], GROUP_PASSPHRASE)
    # (Its sender is this namespace's 127.0.0.1 on a guessed port: the
    # member's own address and port, which it may well leave out.)
    wait_until('the member takes a sealed transfer from an address it does not list', FIND_S,
               lambda: sent['member'] in listening.texts())
    for m in (unticked, nopass):
        if sent[m.name] in m.texts():
            fail('%s took a sealed transfer from an address not in its list' % m.name)
    for datagram, source in answers:
        opened = keys.open(datagram)
        fail('an answer from %s: %s' % (source, opened[:3] if opened else 'that does not open'))
    for m in (unticked, nopass):
        if m.settings() != settings[m.name]:
            fail('%s\'s settings file changed:\n%s\n--- now:\n%s' %
                 (m.name, settings[m.name].decode('cp932', 'replace'),
                  m.settings().decode('cp932', 'replace')))
        held = m.udp_sockets()
        if held:
            fail('%s holds UDP sockets at the end: %s' % (m.name, held))
    for m in (unticked, nopass):
        if any(port == m.port for _, port in listening.clients()):
            fail('the member lists %s, which never announced: %s' %
                 (m.name, sorted(listening.clients())))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--mode', choices=('group', 'quiet'), required=True)
    parser.add_argument('--agent', required=True)
    parser.add_argument('--prefixes', required=True)
    parser.add_argument('--peer')
    args = parser.parse_args()
    enter_namespace()
    prefixes = args.prefixes.split(',')
    work = os.environ.get('NIRU_GROUP_LOGS') or '/tmp/niru-group-%d' % os.getpid()
    os.makedirs(work, exist_ok=True)
    names = ['a', 'b', 'c', 'd'] if args.mode == 'group' else ['unticked', 'nopass', 'member']
    control = socket.socket()
    control.bind(('127.0.0.1', 0))
    control.listen(4)
    args.control = control
    recorder = Recorder()
    machines = [Machine(name, prefixes[i], free_port(), work) for i, name in enumerate(names)]
    try:
        for m in machines:
            m.launch(control, args.agent)
        (group_mode if args.mode == 'group' else quiet_mode)(machines, recorder, args)
    except (RuntimeError, OSError, subprocess.SubprocessError) as error:
        fail(str(error))
    finally:
        for m in machines:
            m.stop()
        recorder.close()
    if failures:
        print('%d check(s) failed; logs in %s' % (len(failures), work), file=sys.stderr)
        return 1
    print('all group checks passed')
    return 0


if __name__ == '__main__':
    sys.exit(main())
