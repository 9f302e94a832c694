/* Drops one file onto a window the way a file manager does, through the XDND
   protocol: XdndEnter, XdndPosition, then, once the target's XdndStatus has
   come, XdndDrop if it accepts (the file's URI handed over as the selection's
   text/uri-list, until its XdndFinished) or XdndLeave if it refuses or does
   not answer, so that the target is ready for the next drag. Exits 0 once the
   target has finished with the drop, 3 when it refused it, 1 when it did not
   answer or did not finish.
   Usage: xdnd_drop WINDOW-ID X Y URI   (X, Y inside the window) */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>

static Display* d;
static Window src, target;
static Atom aAware, aEnter, aPosition, aStatus, aLeave, aDrop, aFinished, aSelection, aCopy, aUriList;

static void sendMessage(Atom type, long l1, long l2, long l3, long l4) {
    XEvent ev;
    memset(&ev, 0, sizeof ev);
    ev.xclient.type = ClientMessage;
    ev.xclient.window = target;
    ev.xclient.message_type = type;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = (long)src;
    ev.xclient.data.l[1] = l1;
    ev.xclient.data.l[2] = l2;
    ev.xclient.data.l[3] = l3;
    ev.xclient.data.l[4] = l4;
    XSendEvent(d, target, False, NoEventMask, &ev);
    XFlush(d);
}

/* Waits up to `ms` for the next event. */
static int nextEvent(XEvent* ev, int ms) {
    while (!XPending(d)) {
        fd_set fds;
        FD_ZERO(&fds);
        FD_SET(ConnectionNumber(d), &fds);
        struct timeval tv = {ms / 1000, (ms % 1000) * 1000};
        if (select(ConnectionNumber(d) + 1, &fds, NULL, NULL, &tv) <= 0) return 0;
    }
    XNextEvent(d, ev);
    return 1;
}

static const char* uri;

/* Answers a request for the dragged data. */
static void answer(const XSelectionRequestEvent* r) {
    XEvent reply;
    memset(&reply, 0, sizeof reply);
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = r->requestor;
    reply.xselection.selection = r->selection;
    reply.xselection.target = r->target;
    reply.xselection.time = r->time;
    reply.xselection.property = None;
    if (r->target == aUriList) {
        char line[4096];
        snprintf(line, sizeof line, "%s\r\n", uri);
        XChangeProperty(d, r->requestor, r->property, aUriList, 8, PropModeReplace, (unsigned char*)line,
                        (int)strlen(line));
        reply.xselection.property = r->property;
    }
    XSendEvent(d, r->requestor, False, NoEventMask, &reply);
    XFlush(d);
}

int main(int argc, char** argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: xdnd_drop WINDOW-ID X Y URI\n");
        return 2;
    }
    d = XOpenDisplay(NULL);
    if (!d) {
        fprintf(stderr, "cannot open display\n");
        return 1;
    }
    target = (Window)strtoul(argv[1], NULL, 0);
    uri = argv[4];
    aAware = XInternAtom(d, "XdndAware", False);
    aEnter = XInternAtom(d, "XdndEnter", False);
    aPosition = XInternAtom(d, "XdndPosition", False);
    aStatus = XInternAtom(d, "XdndStatus", False);
    aLeave = XInternAtom(d, "XdndLeave", False);
    aDrop = XInternAtom(d, "XdndDrop", False);
    aFinished = XInternAtom(d, "XdndFinished", False);
    aSelection = XInternAtom(d, "XdndSelection", False);
    aCopy = XInternAtom(d, "XdndActionCopy", False);
    aUriList = XInternAtom(d, "text/uri-list", False);

    /* The protocol version the target speaks, from its XdndAware property. */
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* prop = NULL;
    if (XGetWindowProperty(d, target, aAware, 0, 1, False, AnyPropertyType, &type, &format, &n, &after, &prop) !=
            Success || n == 0) {
        fprintf(stderr, "xdnd_drop: the window takes no drops\n");
        return 1;
    }
    long version = *(Atom*)prop;
    XFree(prop);
    if (version > 5) version = 5;

    src = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(d, src, PropertyChangeMask);
    /* A server time stamp for the selection: that of a property change. */
    XChangeProperty(d, src, XA_WM_NAME, XA_STRING, 8, PropModeReplace, (unsigned char*)"xdnd_drop", 9);
    XEvent ev;
    Time now = CurrentTime;
    while (nextEvent(&ev, 2000))
        if (ev.type == PropertyNotify) {
            now = ev.xproperty.time;
            break;
        }
    XSetSelectionOwner(d, aSelection, src, now);

    int rx, ry;
    Window child;
    XTranslateCoordinates(d, target, DefaultRootWindow(d), atoi(argv[2]), atoi(argv[3]), &rx, &ry, &child);

    sendMessage(aEnter, version << 24, (long)aUriList, None, None);
    sendMessage(aPosition, 0, ((long)rx << 16) | (ry & 0xFFFF), (long)now, (long)aCopy);
    /* The answer to the position; the target may ask for the data meanwhile. */
    int accepted = -1;
    for (int waited = 0; accepted < 0 && waited < 100;) {
        if (!nextEvent(&ev, 100)) {
            ++waited;
            continue;
        }
        if (ev.type == SelectionRequest)
            answer(&ev.xselectionrequest);
        else if (ev.type == ClientMessage && ev.xclient.message_type == aStatus)
            accepted = (ev.xclient.data.l[1] & 1) != 0;
    }
    if (accepted != 1) {
        /* The drag ends over the window without a drop. */
        sendMessage(aLeave, 0, 0, 0, 0);
        XSync(d, False);
        XCloseDisplay(d);
        fprintf(stderr, "xdnd_drop: the window %s the drop\n", accepted == 0 ? "refused" : "did not answer");
        return accepted == 0 ? 3 : 1;
    }

    sendMessage(aDrop, 0, (long)now, 0, 0);
    int finished = 0, taken = 0;
    for (int waited = 0; !finished && waited < 100;) {
        if (!nextEvent(&ev, 100)) {
            ++waited;
            continue;
        }
        if (ev.type == SelectionRequest) {
            answer(&ev.xselectionrequest);
        } else if (ev.type == ClientMessage && ev.xclient.message_type == aFinished) {
            finished = 1;
            /* From version 5 on, XdndFinished says whether the drop was taken. */
            taken = version < 5 || (ev.xclient.data.l[1] & 1) != 0;
        }
    }
    XCloseDisplay(d);
    if (!finished) fprintf(stderr, "xdnd_drop: the window did not finish the drop\n");
    else if (!taken) fprintf(stderr, "xdnd_drop: the window finished without taking the drop\n");
    return finished && taken ? 0 : 1;
}
