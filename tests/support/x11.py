#!/usr/bin/env python3
"""What the tests ask of an X display that xclip and xdotool cannot do, through libX11.

usage: x11.py close WINDOW   asks a top-level window to close as a window manager does
                             (WM_PROTOCOLS / WM_DELETE_WINDOW); with no window manager
                             running nothing else closes a window without killing its
                             program
       x11.py own NAME       takes the selection NAME, prints "owned", declines every
                             request for it, and ends when another program takes it:
                             a program that merely holds a selection, such as a
                             clipboard manager
       x11.py owner NAME     prints the id of the window that owns the selection NAME
                             (0: none)
       x11.py paste TARGET FILE [WINDOW]  pastes CLIPBOARD as TARGET into FILE as another
                             program would, taking an incremental transfer chunk by chunk;
                             after the first chunk it prints "paused" and waits for a line
                             on its standard input before it takes the rest: a reader that
                             is slow, or stopped, in the middle of a paste. With WINDOW the
                             request names that window (anyone's) as the requestor, the
                             text arriving in its property
       x11.py multiple TARGET COUNT  pastes CLIPBOARD as MULTIPLE, COUNT pairs of TARGET
                             and a property of its own in one request, taking every
                             incremental transfer at once, chunk by chunk, keeping none; prints
                             a line per pair: its size and SHA-256 (or "refused")
       x11.py manager silent|saving  a clipboard manager: takes CLIPBOARD_MANAGER and
                             prints "owned". A silent one never answers anything. A saving
                             one answers SAVE_TARGETS as managers do: reads CLIPBOARD
                             (UTF8_STRING, chunk by chunk when incremental) from its owner,
                             takes CLIPBOARD, prints "saved SIZE", answers that it saved
                             it, and then serves that text (UTF8_STRING, large ones in
                             chunks) until another program takes CLIPBOARD; refused the
                             text, it prints "lost" and answers that it saved nothing
       x11.py late TEXT      a copy whose event came before its request: prints "ready";
                             on the line "stamp" reads the server's time (the time of the
                             click) and prints it, on the line "stamp owner" takes the time
                             CLIPBOARD's owner owns it from (its TIMESTAMP) instead, the
                             same millisecond; on the line "take" takes CLIPBOARD with
                             that time, prints "owned" or "refused", and serves TEXT until
                             another program takes CLIPBOARD
"""

import ctypes
import ctypes.util
import hashlib
import sys

X = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
X.XOpenDisplay.restype = ctypes.c_void_p
X.XOpenDisplay.argtypes = [ctypes.c_char_p]
X.XInternAtom.restype = ctypes.c_ulong
X.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
X.XDefaultRootWindow.restype = ctypes.c_ulong
X.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
X.XCreateSimpleWindow.restype = ctypes.c_ulong
X.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_int] * 2 + \
    [ctypes.c_uint] * 3 + [ctypes.c_ulong] * 2
X.XSetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]
X.XGetSelectionOwner.restype = ctypes.c_ulong
X.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
X.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                         ctypes.c_void_p]
X.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
X.XFlush.argtypes = [ctypes.c_void_p]
X.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
X.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
X.XConvertSelection.argtypes = [ctypes.c_void_p] + [ctypes.c_ulong] * 5
X.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long,
                                 ctypes.c_long, ctypes.c_int, ctypes.c_ulong,
                                 ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
                                 ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.c_void_p)]
X.XFree.argtypes = [ctypes.c_void_p]
X.XDeleteProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong]
X.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong,
                              ctypes.c_int, ctypes.c_int, ctypes.c_void_p, ctypes.c_int]

PROPERTY_NOTIFY, SELECTION_CLEAR, SELECTION_REQUEST, SELECTION_NOTIFY, CLIENT_MESSAGE = \
    28, 29, 30, 31, 33
PROPERTY_CHANGE_MASK, PROPERTY_NEW_VALUE, PROPERTY_DELETE = 1 << 22, 0, 1
_HEAD = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
         ("display", ctypes.c_void_p)]


class ClientMessage(ctypes.Structure):
    _fields_ = _HEAD + [("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                        ("format", ctypes.c_int), ("l", ctypes.c_long * 5)]


class SelectionRequest(ctypes.Structure):
    _fields_ = _HEAD + [("owner", ctypes.c_ulong), ("requestor", ctypes.c_ulong),
                        ("selection", ctypes.c_ulong), ("target", ctypes.c_ulong),
                        ("property", ctypes.c_ulong), ("time", ctypes.c_ulong)]


class SelectionNotify(ctypes.Structure):
    _fields_ = _HEAD + [("requestor", ctypes.c_ulong), ("selection", ctypes.c_ulong),
                        ("target", ctypes.c_ulong), ("property", ctypes.c_ulong),
                        ("time", ctypes.c_ulong)]


class PropertyEvent(ctypes.Structure):
    _fields_ = _HEAD + [("window", ctypes.c_ulong), ("atom", ctypes.c_ulong),
                        ("time", ctypes.c_ulong), ("state", ctypes.c_int)]


class SelectionClear(ctypes.Structure):
    _fields_ = _HEAD + [("window", ctypes.c_ulong), ("selection", ctypes.c_ulong),
                        ("time", ctypes.c_ulong)]


class Event(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("client", ClientMessage),
                ("request", SelectionRequest), ("notify", SelectionNotify),
                ("property", PropertyEvent), ("clear", SelectionClear),
                ("pad", ctypes.c_long * 24)]


def open_display():
    display = X.XOpenDisplay(None)
    if not display:
        sys.exit("x11.py: cannot open the display")
    return display


def close(window):
    display = open_display()
    event = Event()
    event.client.type = CLIENT_MESSAGE
    event.client.window = window
    event.client.message_type = X.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.client.format = 32
    event.client.l[0] = X.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    # No event mask: the message goes to the client that made the window.
    X.XSendEvent(display, window, 0, 0, ctypes.byref(event))
    X.XSync(display, 0)


def own(name):
    display = open_display()
    window = X.XCreateSimpleWindow(display, X.XDefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0)
    selection = X.XInternAtom(display, name.encode(), 0)
    X.XSetSelectionOwner(display, selection, window, 0)
    if X.XGetSelectionOwner(display, selection) != window:
        sys.exit("x11.py: cannot take " + name)
    print("owned", flush=True)
    event = Event()
    while True:
        X.XNextEvent(display, ctypes.byref(event))
        if event.type == SELECTION_CLEAR:
            return
        if event.type == SELECTION_REQUEST:
            request = event.request
            answer = Event()
            answer.notify.type = SELECTION_NOTIFY
            answer.notify.requestor = request.requestor
            answer.notify.selection = request.selection
            answer.notify.target = request.target
            answer.notify.property = 0  # declined
            answer.notify.time = request.time
            X.XSendEvent(display, request.requestor, 0, 0, ctypes.byref(answer))
            X.XFlush(display)


def take_property(display, window, name):
    """The property's type and bytes, deleting it (which asks an incremental sender for
    the next chunk). At most 1 GiB: the server counts the length asked for in bytes, in
    32 bits."""
    kind, form, count, after = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong()
    data = ctypes.c_void_p()
    X.XGetWindowProperty(display, window, name, 0, 1 << 28, 1, 0, ctypes.byref(kind),
                         ctypes.byref(form), ctypes.byref(count), ctypes.byref(after),
                         ctypes.byref(data))
    size = count.value * {8: 1, 16: 2, 32: ctypes.sizeof(ctypes.c_long)}.get(form.value, 0)
    value = ctypes.string_at(data, size) if data else b""
    if data:
        X.XFree(data)
    return kind.value, value


def next_event(display, wanted):
    event = Event()
    while True:
        X.XNextEvent(display, ctypes.byref(event))
        if wanted(event):
            return event


def paste(target, path, requestor=None):
    display = open_display()
    window = requestor or X.XCreateSimpleWindow(display, X.XDefaultRootWindow(display), 0, 0, 1,
                                                1, 0, 0, 0)
    X.XSelectInput(display, window, PROPERTY_CHANGE_MASK)
    name = X.XInternAtom(display, b"TABLECLIP_PASTE", 0)
    X.XConvertSelection(display, X.XInternAtom(display, b"CLIPBOARD", 0),
                        X.XInternAtom(display, target.encode(), 0), name, window, 0)
    if requestor:
        # The answer goes to the window's own client; the property's arrival is ours.
        next_event(display, lambda e: e.type == PROPERTY_NOTIFY and e.property.atom == name
                   and e.property.state == PROPERTY_NEW_VALUE)
    else:
        notify = next_event(display, lambda e: e.type == SELECTION_NOTIFY).notify
        if notify.property == 0:
            sys.exit("x11.py: the owner declined " + target)
    kind, value = take_property(display, window, name)
    chunks = [value]
    if kind == X.XInternAtom(display, b"INCR", 0):
        chunks = []
        while True:
            next_event(display, lambda e: e.type == PROPERTY_NOTIFY and e.property.atom == name
                       and e.property.state == PROPERTY_NEW_VALUE)
            _, value = take_property(display, window, name)
            if not value:
                break
            chunks.append(value)
            if len(chunks) == 1:
                print("paused", flush=True)
                sys.stdin.readline()
    with open(path, "wb") as f:
        f.write(b"".join(chunks))


def multiple(target, count):
    display = open_display()
    window = X.XCreateSimpleWindow(display, X.XDefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0)
    X.XSelectInput(display, window, PROPERTY_CHANGE_MASK)
    atom = lambda name: X.XInternAtom(display, name.encode(), 0)
    properties = [atom(f"TABLECLIP_PASTE_{i}") for i in range(count)]
    pairs = (ctypes.c_ulong * (2 * count))(*[a for p in properties for a in (atom(target), p)])
    request = atom("TABLECLIP_MULTIPLE")
    X.XChangeProperty(display, window, request, atom("ATOM_PAIR"), 32, 0, pairs, 2 * count)
    X.XConvertSelection(display, atom("CLIPBOARD"), atom("MULTIPLE"), request, window, 0)
    notify = next_event(display, lambda e: e.type == SELECTION_NOTIFY).notify
    if notify.property == 0:
        sys.exit("x11.py: the owner declined MULTIPLE")
    _, answered = take_property(display, window, request)
    answered = list((ctypes.c_ulong * (2 * count)).from_buffer_copy(answered))
    digests = {p: hashlib.sha256() for p in properties}
    sizes = dict.fromkeys(properties, 0)
    refused = {p for i, p in enumerate(properties) if answered[2 * i + 1] == 0}
    going = set()
    for p in set(properties) - refused:
        kind, value = take_property(display, window, p)
        if kind == atom("INCR"):
            going.add(p)
        else:
            digests[p].update(value)
            sizes[p] += len(value)
    while going:
        event = next_event(display, lambda e: e.type == PROPERTY_NOTIFY and
                           e.property.atom in going and e.property.state == PROPERTY_NEW_VALUE)
        _, value = take_property(display, window, event.property.atom)
        if not value:
            going.discard(event.property.atom)
        digests[event.property.atom].update(value)
        sizes[event.property.atom] += len(value)
    for p in properties:
        print("refused" if p in refused else f"{sizes[p]} {digests[p].hexdigest()}")


def new_window(display):
    return X.XCreateSimpleWindow(display, X.XDefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0)


def atom(display, name):
    return X.XInternAtom(display, name.encode(), 0)


def notify(display, request, prop):
    answer = Event()
    answer.notify.type = SELECTION_NOTIFY
    answer.notify.requestor = request.requestor
    answer.notify.selection = request.selection
    answer.notify.target = request.target
    answer.notify.property = prop
    answer.notify.time = request.time
    X.XSendEvent(display, request.requestor, 0, 0, ctypes.byref(answer))
    X.XFlush(display)


def receive(display, window, selection, target):
    """CLIPBOARD's text as `target`, from its owner, into `window` (which selects
    PropertyChange); None when declined."""
    prop = atom(display, "TABLECLIP_RECEIVED")
    X.XConvertSelection(display, selection, target, prop, window, 0)
    event = next_event(display, lambda e: e.type == SELECTION_NOTIFY)
    if event.notify.property == 0:
        return None
    kind, value = take_property(display, window, prop)
    if kind != atom(display, "INCR"):
        return value
    chunks = []
    while True:
        next_event(display, lambda e: e.type == PROPERTY_NOTIFY and e.property.atom == prop
                   and e.property.state == PROPERTY_NEW_VALUE)
        _, value = take_property(display, window, prop)
        if not value:
            return b"".join(chunks)
        chunks.append(value)


class Server:
    """Serves a text for CLIPBOARD: TARGETS and UTF8_STRING, a large one in chunks."""
    CHUNK = 1 << 18

    def __init__(self, display, text):
        self.display, self.text = display, text
        self.transfers = {}  # (window, property): bytes sent

    def handle(self, event):
        """False once another program has taken CLIPBOARD."""
        d = self.display
        if event.type == SELECTION_CLEAR and event.clear.selection == atom(d, "CLIPBOARD"):
            return False
        if event.type == SELECTION_REQUEST:
            request = event.request
            if request.target == atom(d, "TARGETS"):
                targets = (ctypes.c_ulong * 2)(atom(d, "TARGETS"), atom(d, "UTF8_STRING"))
                X.XChangeProperty(d, request.requestor, request.property, 4, 32, 0, targets, 2)
                notify(d, request, request.property)
            elif request.target == atom(d, "UTF8_STRING") and len(self.text) > self.CHUNK:
                X.XSelectInput(d, request.requestor, PROPERTY_CHANGE_MASK)
                size = ctypes.c_ulong(len(self.text))
                X.XChangeProperty(d, request.requestor, request.property, atom(d, "INCR"), 32, 0,
                                  ctypes.byref(size), 1)
                self.transfers[(request.requestor, request.property)] = 0
                notify(d, request, request.property)
            elif request.target == atom(d, "UTF8_STRING"):
                X.XChangeProperty(d, request.requestor, request.property, request.target, 8, 0,
                                  self.text, len(self.text))
                notify(d, request, request.property)
            else:
                notify(d, request, 0)
        if event.type == PROPERTY_NOTIFY and event.property.state == PROPERTY_DELETE:
            key = (event.property.window, event.property.atom)
            if key in self.transfers:
                sent = self.transfers[key]
                chunk = self.text[sent:sent + self.CHUNK]
                X.XChangeProperty(d, key[0], key[1], atom(d, "UTF8_STRING"), 8, 0, chunk,
                                  len(chunk))
                if chunk:
                    self.transfers[key] = sent + len(chunk)
                else:
                    del self.transfers[key]
                X.XFlush(d)
        return True

    def serve(self):
        event = Event()
        while True:
            X.XNextEvent(self.display, ctypes.byref(event))
            if not self.handle(event):
                return


def manager(kind):
    display = open_display()
    window = new_window(display)
    X.XSelectInput(display, window, PROPERTY_CHANGE_MASK)
    X.XSetSelectionOwner(display, atom(display, "CLIPBOARD_MANAGER"), window, 0)
    if X.XGetSelectionOwner(display, atom(display, "CLIPBOARD_MANAGER")) != window:
        sys.exit("x11.py: cannot take CLIPBOARD_MANAGER")
    print("owned", flush=True)
    event = Event()
    while True:
        X.XNextEvent(display, ctypes.byref(event))
        if kind != "saving" or event.type != SELECTION_REQUEST or \
                event.request.target != atom(display, "SAVE_TARGETS"):
            continue
        request = SelectionRequest.from_buffer_copy(event.request)
        text = receive(display, window, atom(display, "CLIPBOARD"),
                       atom(display, "UTF8_STRING"))
        if text is None:
            print("lost", flush=True)
            notify(display, request, 0)
            continue
        X.XSetSelectionOwner(display, atom(display, "CLIPBOARD"), window, 0)
        print(f"saved {len(text)}", flush=True)
        notify(display, request, request.property or request.target)
        Server(display, text).serve()
        return


def late(text):
    display = open_display()
    window = new_window(display)
    X.XSelectInput(display, window, PROPERTY_CHANGE_MASK)
    print("ready", flush=True)
    check_line = lambda want: sys.stdin.readline().strip() == want or sys.exit("x11.py: " + want)
    line = sys.stdin.readline().strip()
    if line == "stamp owner":
        owned = receive(display, window, atom(display, "CLIPBOARD"), atom(display, "TIMESTAMP"))
        if not owned:
            sys.exit("x11.py: the owner of CLIPBOARD gave no TIMESTAMP")
        clicked = ctypes.c_ulong.from_buffer_copy(owned[:ctypes.sizeof(ctypes.c_ulong)]).value
    elif line == "stamp":
        # An empty append changes nothing, and its notification carries the server's time.
        stamp = atom(display, "TABLECLIP_STAMP")
        X.XChangeProperty(display, window, stamp, 4, 32, 2, None, 0)
        clicked = next_event(display, lambda e: e.type == PROPERTY_NOTIFY and
                             e.property.atom == stamp).property.time
    else:
        sys.exit("x11.py: stamp")
    print(clicked, flush=True)
    check_line("take")
    X.XSetSelectionOwner(display, atom(display, "CLIPBOARD"), window, clicked)
    owned = X.XGetSelectionOwner(display, atom(display, "CLIPBOARD")) == window
    print("owned" if owned else "refused", flush=True)
    if owned:
        Server(display, text.encode()).serve()


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "close":
        close(int(sys.argv[2], 0))
    elif len(sys.argv) == 3 and sys.argv[1] == "own":
        own(sys.argv[2])
    elif len(sys.argv) == 3 and sys.argv[1] == "owner":
        display = open_display()
        print(X.XGetSelectionOwner(display, X.XInternAtom(display, sys.argv[2].encode(), 0)))
    elif len(sys.argv) in (4, 5) and sys.argv[1] == "paste":
        paste(sys.argv[2], sys.argv[3], int(sys.argv[4], 0) if len(sys.argv) == 5 else None)
    elif len(sys.argv) == 4 and sys.argv[1] == "multiple":
        multiple(sys.argv[2], int(sys.argv[3]))
    elif len(sys.argv) == 3 and sys.argv[1] == "manager" and sys.argv[2] in ("silent", "saving"):
        manager(sys.argv[2])
    elif len(sys.argv) == 3 and sys.argv[1] == "late":
        late(sys.argv[2])
    else:
        sys.exit(__doc__)
