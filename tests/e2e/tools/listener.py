#!/usr/bin/env python3
"""A TCP listener on 127.0.0.1 that only notes who connects.

    listener.py PORTFILE LOG

Binds a free port, writes it to PORTFILE (whole, once listening), and
appends one line to LOG for each connection, with the first bytes it sent
(an HTTP request line, say). Answers nothing; runs until killed.
"""
import os
import socket
import sys


def main():
    portfile, log = sys.argv[1], sys.argv[2]
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(16)
    with open(portfile + ".new", "w") as f:
        f.write("%d\n" % server.getsockname()[1])
    os.replace(portfile + ".new", portfile)
    while True:
        conn, peer = server.accept()
        conn.settimeout(2)
        try:
            first = conn.recv(200)
        except OSError:
            first = b""
        with open(log, "a") as f:
            f.write("connection from %s:%d: %r\n" % (peer[0], peer[1], first))
        conn.close()


if __name__ == "__main__":
    main()
