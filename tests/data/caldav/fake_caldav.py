#!/usr/bin/python3
"""A loopback CalDAV server of the shapes the real ones take, for the CalDAV tests.

  fake_caldav.py --port-file F --data DIR --mode MODE [--base PATH] [--target URL]

MODE dav: a principal, a home and one calendar under PATH ("" at the root); with a PATH, the
root answers 404 and /.well-known/caldav redirects to PATH (Nextcloud's shape).
MODE redirect: /.well-known/caldav redirects to URL, on another host (iCloud's shape).
MODE laughs, xxe, huge, slow, loop: every request gets a hostile, enormous or late answer,
or a redirect to one more address.
DIR holds the account's password ("password"), the calendar's events ("calendar.ics", one
VCALENDAR per resource, separated by a line "----") and its ctag ("ctag"); every request
appends "METHOD PATH" to DIR/requests.
"""
import argparse
import base64
import http.server
import os
import socketserver
import sys
import time
from xml.sax.saxutils import escape

args = None


def read(name, default=""):
    try:
        with open(os.path.join(args.data, name), encoding="utf-8") as f:
            return f.read()
    except FileNotFoundError:
        return default


def multistatus(responses):
    body = ['<?xml version="1.0" encoding="utf-8"?>',
            '<d:multistatus xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:caldav" '
            'xmlns:cs="http://calendarserver.org/ns/" xmlns:x="http://apple.com/ns/ical/">']
    for href, props in responses:
        body.append("<d:response><d:href>%s</d:href><d:propstat><d:prop>%s</d:prop>"
                    "<d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>" % (href, props))
    body.append("</d:multistatus>")
    return "".join(body).encode()


LAUGHS = b"""<?xml version="1.0"?>
<!DOCTYPE lolz [
<!ENTITY lol "lol">
<!ENTITY lol2 "&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;">
<!ENTITY lol3 "&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;">
<!ENTITY lol4 "&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;">
<!ENTITY lol5 "&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;">
<!ENTITY lol6 "&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;">
<!ENTITY lol7 "&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;">
<!ENTITY lol8 "&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;">
<!ENTITY lol9 "&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;">
]>
<d:multistatus xmlns:d="DAV:"><d:response><d:href>/</d:href><d:propstat><d:prop>
<d:current-user-principal><d:href>/p/&lol9;</d:href></d:current-user-principal>
</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response></d:multistatus>"""

XXE = b"""<?xml version="1.0"?>
<!DOCTYPE d [<!ENTITY secret SYSTEM "file:///etc/hostname">]>
<d:multistatus xmlns:d="DAV:"><d:response><d:href>/</d:href><d:propstat><d:prop>
<d:current-user-principal><d:href>/p/&secret;/</d:href></d:current-user-principal>
</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response></d:multistatus>"""


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *a):
        pass

    def answer(self, status, body=b"", headers=()):
        self.send_response(status)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        if body:
            self.send_header("Content-Type", "application/xml; charset=utf-8")
        self.end_headers()
        self.wfile.write(body)

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        request = self.rfile.read(length).decode("utf-8", "replace") if length else ""
        with open(os.path.join(args.data, "requests"), "a", encoding="utf-8") as log:
            log.write("%s %s\n" % (self.command, self.path))
        mode = args.mode
        if mode == "laughs":
            return self.answer(207, LAUGHS)
        if mode == "xxe":
            return self.answer(207, XXE)
        if mode == "slow":
            time.sleep(60)
            return self.answer(207, multistatus([]))
        if mode == "huge":
            self.send_response(207)
            self.send_header("Content-Type", "application/xml")
            self.end_headers()
            chunk = b"<x>" + b"a" * (1 << 20) + b"</x>"
            try:
                self.wfile.write(b'<?xml version="1.0"?><d:multistatus xmlns:d="DAV:">')
                for _ in range(80):
                    self.wfile.write(chunk)
            except (BrokenPipeError, ConnectionResetError):
                pass
            self.close_connection = True
            return
        if mode == "loop":
            return self.answer(302, headers=[("Location", self.path.rstrip("/") + "/x/")])
        if mode == "redirect":
            if self.path.rstrip("/") == "/.well-known/caldav":
                return self.answer(301, headers=[("Location", args.target)])
            return self.answer(404)
        # mode dav
        base = args.base
        if base and self.path.rstrip("/") == "/.well-known/caldav":
            return self.answer(301, headers=[("Location", base + "/")])
        if base and not self.path.startswith(base):
            return self.answer(404, b"<html>Not here</html>")
        expected = "Basic " + base64.b64encode(("alice:" + read("password")).encode()).decode()
        if self.headers.get("Authorization") != expected:
            return self.answer(401, headers=[("WWW-Authenticate", 'Basic realm="fake"')])
        path = self.path[len(base):] or "/"
        principal = base + "/principals/alice/"
        home = base + "/calendars/alice/"
        cal = home + "work/"
        if self.command == "PROPFIND" and path in ("/", ""):
            return self.answer(207, multistatus([(self.path, "<d:current-user-principal><d:href>%s"
                                                  "</d:href></d:current-user-principal>" % principal)]))
        if self.command == "PROPFIND" and path == "/principals/alice/":
            return self.answer(207, multistatus([(principal,
                "<c:calendar-home-set><d:href>%s</d:href></c:calendar-home-set>"
                "<c:calendar-user-address-set><d:href>urn:uuid:1234</d:href>"
                "<d:href>mailto:Alice@Example.com</d:href></c:calendar-user-address-set>" % home)]))
        cal_props = ("<d:resourcetype><d:collection/><c:calendar/></d:resourcetype>"
                     "<d:displayname>Work &amp; more</d:displayname>"
                     "<x:calendar-color>#8fe0c0ff</x:calendar-color>"
                     "<cs:getctag>%s</cs:getctag>" % escape(read("ctag", "1").strip()))
        if self.command == "PROPFIND" and path == "/calendars/alice/":
            responses = [(home, "<d:resourcetype><d:collection/></d:resourcetype>")]
            if self.headers.get("Depth") == "1":
                responses.append((cal, cal_props))
                responses.append((home + "tasks/",
                    "<d:resourcetype><d:collection/><c:calendar/></d:resourcetype>"
                    "<d:displayname>Tasks</d:displayname><c:supported-calendar-component-set>"
                    "<c:comp name=\"VTODO\"/></c:supported-calendar-component-set>"))
            return self.answer(207, multistatus(responses))
        if self.command == "PROPFIND" and path == "/calendars/alice/work/":
            return self.answer(207, multistatus([(cal, cal_props)]))
        if self.command == "REPORT" and path == "/calendars/alice/work/":
            if "time-range" not in request:
                return self.answer(400)
            parts = [p.strip() for p in read("calendar.ics").split("----") if p.strip()]
            return self.answer(207, multistatus([
                (cal + "e%d.ics" % i, "<c:calendar-data>%s</c:calendar-data>" % escape(p))
                for i, p in enumerate(parts)]))
        return self.answer(404)

    do_PROPFIND = do_REPORT = do_GET = do_PUT = do_OPTIONS = handle_any


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def main():
    global args
    p = argparse.ArgumentParser()
    p.add_argument("--port-file", required=True)
    p.add_argument("--data", required=True)
    p.add_argument("--mode", default="dav")
    p.add_argument("--base", default="")
    p.add_argument("--target", default="")
    args = p.parse_args()
    server = Server(("127.0.0.1", 0), Handler)
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(tmp, args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
