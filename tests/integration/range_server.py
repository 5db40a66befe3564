"""An HTTP server on loopback for the command-line tests: serves the files of
one directory with byte ranges, and can be slow or die mid-transfer.

    range_server.py DIR [--rate BYTES_PER_SECOND] [--die-after BYTES]

Prints "PID PORT" on its first line once listening. --rate throttles the
body of a response from the file's start after its first 16 KiB (reads of
other ranges, such as a reader's look at the file's end, go at full speed);
--die-after ends the whole process (as a killed server would: connections
reset, later ones refused) once that many body bytes of one response are
sent."""
import http.server
import os
import re
import sys
import time


def main():
    directory = sys.argv[1]
    rate = 0
    die_after = -1
    args = sys.argv[2:]
    while args:
        if args[0] == "--rate":
            rate = int(args[1])
        elif args[0] == "--die-after":
            die_after = int(args[1])
        args = args[2:]

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *unused):
            pass

        def do_GET(self):
            path = os.path.join(directory, os.path.basename(self.path))
            if not os.path.isfile(path):
                self.send_error(404, "Not Found")
                return
            with open(path, "rb") as f:
                data = f.read()
            first, last = 0, len(data) - 1
            match = re.match(r"bytes=(\d*)-(\d*)$", self.headers.get("Range", ""))
            if match and (match.group(1) or match.group(2)):
                if match.group(1):
                    first = int(match.group(1))
                    if match.group(2):
                        last = min(int(match.group(2)), last)
                else:
                    first = max(0, len(data) - int(match.group(2)))
                self.send_response(206)
                self.send_header("Content-Range", "bytes %d-%d/%d" % (first, last, len(data)))
            else:
                self.send_response(200)
            self.send_header("Accept-Ranges", "bytes")
            self.send_header("Content-Length", str(last + 1 - first))
            self.end_headers()
            body = data[first:last + 1]
            sent = 0
            chunk = 4096
            while sent < len(body):
                if die_after >= 0 and sent >= die_after:
                    os._exit(0)
                piece = body[sent:sent + chunk]
                if die_after >= 0:
                    piece = piece[:max(0, die_after - sent)] or piece
                try:
                    self.wfile.write(piece)
                    self.wfile.flush()
                except OSError:
                    return
                sent += len(piece)
                if rate and first == 0 and sent > 16384:
                    time.sleep(len(piece) / rate)
            if die_after >= 0 and sent >= die_after:
                os._exit(0)

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    print(os.getpid(), server.server_address[1], flush=True)
    server.serve_forever()


main()
