#!/usr/bin/env python3
"""An independent expansion of iCal feeds (icalendar with recurring-ical-events), to check
the reader against.

Arguments come in fives: FILE TZ WINDOW_START WINDOW_END OWNER (the window as Unix seconds,
OWNER the address whose declined meetings are left out, "-" for none). For each file prints
"== FILE", then one line "start|end|summary" per occurrence (instants in UTC), sorted, or
one line "!! error" when the reference cannot read the file. It keeps what the reader
keeps: timed occurrences, not cancelled, not declined by the owner, that overlap the window
(or, without length, start in it); one without DTEND or DURATION ends an hour after it
starts, as the reader shows it.
"""
import datetime
import os
import sys
import time

import icalendar
import recurring_ical_events

UTC = datetime.timezone.utc


def declined(event, owner):
    attendees = event.get("ATTENDEE", [])
    if not isinstance(attendees, list):
        attendees = [attendees]
    for a in attendees:
        if str(a).replace("mailto:", "").strip().lower() == owner:
            return str(a.params.get("PARTSTAT", "")).upper() == "DECLINED"
    return False


def prepare(calendar):
    for event in calendar.walk("VEVENT"):
        # Which events give no end at all: their occurrences come back with DTEND = DTSTART.
        if "DTEND" not in event and "DURATION" not in event:
            event.add("X-NO-END", "1")
        # recurring-ical-events 2.0.1 cannot sort PERIOD values among date-times: it is
        # given the periods' starts, so the starts are still checked (ends are noted apart).
        rdates = event.get("RDATE")
        if rdates is None:
            continue
        starts = []
        for prop in rdates if isinstance(rdates, list) else [rdates]:
            starts += [d.dt[0] if isinstance(d.dt, tuple) else d.dt for d in prop.dts]
        del event["RDATE"]
        for start in starts:
            event.add("RDATE", start)


def occurrences(path, ws, we, owner):
    with open(path, "rb") as f:
        calendar = icalendar.Calendar.from_ical(f.read())
    prepare(calendar)
    # Ask for a wider span and keep the window's events here, by the reader's overlap rule.
    lo = datetime.datetime.fromtimestamp(ws, UTC).replace(tzinfo=None) - datetime.timedelta(days=2)
    hi = datetime.datetime.fromtimestamp(we, UTC).replace(tzinfo=None) + datetime.timedelta(days=2)
    lines = []
    for event in recurring_ical_events.of(calendar).between(lo, hi):
        start = event["DTSTART"].dt
        if not isinstance(start, datetime.datetime):
            continue
        if str(event.get("STATUS", "")).upper() == "CANCELLED" or declined(event, owner):
            continue
        # Floating times are read in the local zone, which TZ names.
        start = start.astimezone(UTC)
        end = event.get("DTEND")
        end = end.dt.astimezone(UTC) if end is not None and isinstance(end.dt, datetime.datetime) else start
        a, b = min(start, end), max(start, end)
        inside = a.timestamp() < we and b.timestamp() > ws if b > a else ws <= a.timestamp() < we
        if not inside:
            continue
        if "X-NO-END" in event:
            b = a + datetime.timedelta(hours=1)
        summary = str(event["SUMMARY"]) if "SUMMARY" in event else "Untitled"
        lines.append("{}|{}|{}".format(iso(a), iso(b), summary))
    return sorted(lines)


def iso(t):
    return t.strftime("%Y-%m-%dT%H:%M:%S+00:00")


def main(args):
    for i in range(0, len(args), 5):
        path, tz, ws, we, owner = args[i], args[i + 1], int(args[i + 2]), int(args[i + 3]), args[i + 4]
        os.environ["TZ"] = tz
        time.tzset()
        print("== " + path)
        try:
            lines = occurrences(path, ws, we, "" if owner == "-" else owner)
        except Exception as e:  # the reference's own limits: reported, compared with the notes
            lines = ["!! {}: {}".format(type(e).__name__, e)]
        for line in lines:
            print(line)


if __name__ == "__main__":
    main(sys.argv[1:])
