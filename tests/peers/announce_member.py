#!/usr/bin/env python3
"""A member of a sharing group written from docs/protocol.md ("Announcements")
alone, with Python's cryptography package: an independent check that the
published datagram is the one niru-share and NIRUShare's portable code make.
It joins the announcement group, announces itself once, and answers every
query or announcement that opens with its passphrase and is fresh and new.
Usage: announce_member.py --from ADDRESS --port N --name NAME [--seconds N]
The passphrase comes from NIRU_SHARE_PASSPHRASE. Prints "ready" once it
listens. For tests in a network namespace of their own."""
import argparse
import os
import select
import socket
import struct
import sys
import time

from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.pbkdf2 import PBKDF2HMAC

GROUP, UDP_PORT = '239.255.78.83', 10000
NAME = b'NIRUShare-Announce'
SIZE, HEADER, PLAIN = 120, 37, 67
ANNOUNCE, ANSWER, QUERY = 1, 2, 3
WINDOW = 300


def derive(passphrase, salt):
    return PBKDF2HMAC(hashes.SHA256(), 32, salt, 100000).derive(passphrase)


def seal(key, salt, kind, port, name, stamp):
    header = bytes([1]) + salt + os.urandom(12) + struct.pack('>Q', stamp)
    plain = struct.pack('>BHB', kind, port, len(name)) + name.ljust(63, b'\0')
    aad = NAME + header + struct.pack('>Q', SIZE)
    return header + AESGCM(key).encrypt(header[17:29], plain, aad)


def open_datagram(passphrase, keys, datagram, seen):
    """The announcement's (kind, port, name), or None, in the receiver's order."""
    if len(datagram) != SIZE or datagram[0] != 1:
        return None
    salt, nonce = datagram[1:17], datagram[17:29]
    stamp = struct.unpack('>Q', datagram[29:37])[0]
    if abs(stamp - int(time.time())) > WINDOW:
        return None
    key = keys.get(salt) or derive(passphrase, salt)
    aad = NAME + datagram[:HEADER] + struct.pack('>Q', SIZE)
    try:
        plain = AESGCM(key).decrypt(nonce, datagram[HEADER:], aad)
    except Exception:
        return None
    keys[salt] = key
    kind, port, length = struct.unpack('>BHB', plain[:4])
    name = plain[4:4 + length]
    if (kind not in (ANNOUNCE, ANSWER, QUERY) or (port == 0) != (kind == QUERY) or length > 63
            or any(b < 0x20 or b == 0x7F for b in name) or any(plain[4 + length:])):
        return None
    if nonce in seen:
        return None
    seen.add(nonce)
    return kind, port, name


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--from', dest='source', required=True)
    parser.add_argument('--port', type=int, required=True)
    parser.add_argument('--name', required=True)
    parser.add_argument('--seconds', type=float, default=10)
    args = parser.parse_args()
    passphrase = os.environ['NIRU_SHARE_PASSPHRASE'].encode('utf-8')
    salt = os.urandom(16)
    key = derive(passphrase, salt)
    keys, seen = {salt: key}, set()

    listener = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(('', UDP_PORT))
    listener.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                        socket.inet_aton(GROUP) + socket.inet_aton('0.0.0.0'))
    sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sender.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 1)
    sender.bind((args.source, 0))
    name = args.name.encode('utf-8')[:63]
    sender.sendto(seal(key, salt, ANNOUNCE, args.port, name, int(time.time())), (GROUP, UDP_PORT))
    print('ready', flush=True)

    end = time.monotonic() + args.seconds
    while time.monotonic() < end:
        ready, _, _ = select.select([listener, sender], [], [], 0.2)
        for s in ready:
            datagram, (address, port) = s.recvfrom(2048)
            if datagram[1:17] == salt:
                continue  # its own, come back from the group
            heard = open_datagram(passphrase, keys, datagram, seen)
            if heard is not None and heard[0] in (ANNOUNCE, QUERY):
                sender.sendto(seal(key, salt, ANSWER, args.port, name, int(time.time())),
                              (address, port))
    return 0


if __name__ == '__main__':
    sys.exit(main())
