#!/usr/bin/python3
"""Makes and changes calendars of the Evolution Data Server on the session bus, through its
own API, as the desktop's calendar apps do:
  eds_calendar.py create NAME COLOR EMAIL      prints the new calendar's UID
  eds_calendar.py import UID FILE              stores every VEVENT and VTIMEZONE of FILE
  eds_calendar.py retitle UID EVENT_UID TITLE  gives a single meeting a new SUMMARY
  eds_calendar.py remove UID                   removes the calendar
"""
import sys
import time

import gi

gi.require_version("EDataServer", "1.2")
gi.require_version("ECal", "2.0")
gi.require_version("ICalGLib", "3.0")
from gi.repository import ECal, EDataServer, ICalGLib  # noqa: E402


def registry():
    return EDataServer.SourceRegistry.new_sync(None)


def client(reg, uid):
    source = reg.ref_source(uid)
    if source is None:
        sys.exit("no calendar " + uid)
    return ECal.Client.connect_sync(source, ECal.ClientSourceType.EVENTS, 30, None)


def create(name, color, email):
    reg = registry()
    source = EDataServer.Source.new(None, None)
    # Where the desktop keeps its own calendars ("On This Computer").
    source.set_parent("local-stub")
    source.set_display_name(name)
    ext = source.get_extension(EDataServer.SOURCE_EXTENSION_CALENDAR)
    ext.set_backend_name("local")
    ext.set_color(color)
    if email:
        source.get_extension(EDataServer.SOURCE_EXTENSION_WEBDAV_BACKEND).set_email_address(email)
    reg.commit_source_sync(source, None)
    # The registry tells its clients of the new source a moment later.
    for _ in range(100):
        if reg.ref_source(source.get_uid()) is not None:
            break
        time.sleep(0.05)
    print(source.get_uid())


def import_file(uid, path):
    cal = client(registry(), uid)
    with open(path, encoding="utf-8") as f:
        vcalendar = ICalGLib.Component.new_from_string(f.read())
    zone = vcalendar.get_first_component(ICalGLib.ComponentKind.VTIMEZONE_COMPONENT)
    while zone is not None:
        tz = ICalGLib.Timezone.new()
        tz.set_component(zone.clone())
        cal.add_timezone_sync(tz, None)
        zone = vcalendar.get_next_component(ICalGLib.ComponentKind.VTIMEZONE_COMPONENT)
    # Series first, then their overrides, each stored as the feed wrote it.
    events = []
    event = vcalendar.get_first_component(ICalGLib.ComponentKind.VEVENT_COMPONENT)
    while event is not None:
        events.append(event.clone())
        event = vcalendar.get_next_component(ICalGLib.ComponentKind.VEVENT_COMPONENT)
    masters = [e for e in events if e.get_first_property(ICalGLib.PropertyKind.RECURRENCEID_PROPERTY) is None]
    overrides = [e for e in events if e not in masters]
    for e in masters:
        cal.create_object_sync(e, ECal.OperationFlags.NONE, None)
    for e in overrides:
        cal.modify_object_sync(e, ECal.ObjModType.THIS, ECal.OperationFlags.NONE, None)


def retitle(uid, event_uid, title):
    cal = client(registry(), uid)
    ok, event = cal.get_object_sync(event_uid, None, None)
    event.set_summary(title)
    cal.modify_object_sync(event, ECal.ObjModType.ALL, ECal.OperationFlags.NONE, None)


def remove(uid):
    reg = registry()
    reg.ref_source(uid).remove_sync(None)


if __name__ == "__main__":
    verb, args = sys.argv[1], sys.argv[2:]
    {"create": create, "import": import_file, "retitle": retitle, "remove": remove}[verb](*args)
