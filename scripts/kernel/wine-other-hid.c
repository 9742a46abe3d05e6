/* Plugs HID devices that are not transmitters in through /dev/uhid, for the test
 * machine of wine-tests.sh:  wine-other-hid VID:PID...  (hexadecimal)
 * Each has one 8-byte feature report (identifier 1). Every report request that reaches
 * one is refused and printed as "other VID:PID: get|set ...": the judge that nothing
 * asked them. Prints "other: ready" once all are in; unplugs them on SIGTERM. */
#include <errno.h>
#include <fcntl.h>
#include <linux/uhid.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* Each argument gets its own /dev/uhid descriptor in fds, and its printable name sits at the same
   index in names, so a poll result leads straight to the name to print. main creates the devices
   first, prints the ready line, then answers kernel events until on_term sets stop, and at the end
   destroys and closes what it opened. This constant sizes both arrays, and the creation loop stops
   there. */
#define MAX_DEVICES 8

/* Shared between the signal handler and the main loop, hence volatile sig_atomic_t, a type that C
   lets a handler store to. */
static volatile sig_atomic_t stop;

static void on_term(int sig)
{
    (void)sig;
    stop = 1;
}

static const unsigned char descriptor[] = {
    0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01,       /* vendor page, application */
    0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08,       /* 8-bit fields */
    0x85, 0x01, 0x95, 0x07, 0x09, 0x01, 0xB1, 0x02, /* feature report 1, 8 bytes */
    0xC0,
};

/* uhid takes one whole event per write, so a short count is a failure just as -1 is. */
static int send_event(int fd, const struct uhid_event* ev)
{
    return write(fd, ev, sizeof *ev) == (ssize_t)sizeof *ev ? 0 : -1;
}

int main(int argc, char** argv)
{
    struct pollfd fds[MAX_DEVICES];
    char names[MAX_DEVICES][16];
    int n = 0;
    /* The early returns below leave the devices already created alone: exit closes their
       descriptors, and the kernel then removes them. */
    for (int i = 1; i < argc && n < MAX_DEVICES; ++i, ++n) {
        unsigned vid, pid;
        if (sscanf(argv[i], "%x:%x", &vid, &pid) != 2) {
            fprintf(stderr, "usage: %s VID:PID...\n", argv[0]);
            return 2;
        }
        fds[n].fd = open("/dev/uhid", O_RDWR | O_CLOEXEC);
        fds[n].events = POLLIN;
        if (fds[n].fd < 0) {
            perror("/dev/uhid");
            return 1;
        }
        /* The masks hold each half to four digits, so 1a:2b becomes 001a:002b, 9 characters and a
           terminator in 16 bytes. */
        snprintf(names[n], sizeof names[n], "%04x:%04x", vid & 0xFFFFu, pid & 0xFFFFu);
        struct uhid_event ev;
        memset(&ev, 0, sizeof ev);
        ev.type = UHID_CREATE2;
        snprintf((char*)ev.u.create2.name, sizeof ev.u.create2.name,
                 "Unrelated HID device %04x:%04x", vid & 0xFFFFu, pid & 0xFFFFu);
        snprintf((char*)ev.u.create2.phys, sizeof ev.u.create2.phys, "wine-other-hid/%d", n);
        ev.u.create2.rd_size = sizeof descriptor;
        ev.u.create2.bus = BUS_USB;
        ev.u.create2.vendor = vid;
        ev.u.create2.product = pid;
        memcpy(ev.u.create2.rd_data, descriptor, sizeof descriptor);
        if (send_event(fds[n].fd, &ev) != 0) {
            perror("UHID_CREATE2");
            return 1;
        }
    }
    signal(SIGTERM, on_term);
    signal(SIGINT, on_term);
    printf("other: ready\n");
    /* Output to a pipe or file is fully buffered, so without the flush a script waiting for the
       ready line would not see it. */
    fflush(stdout);
    while (!stop) {
        /* The timeout bounds the delay when a signal lands between the test of stop and this call. */
        if (poll(fds, (nfds_t)n, 1000) < 0) {
            if (errno == EINTR)
                continue;
            perror("poll");
            return 1;
        }
        for (int i = 0; i < n; ++i) {
            if (!(fds[i].revents & POLLIN))
                continue;
            struct uhid_event ev, reply;
            if (read(fds[i].fd, &ev, sizeof ev) <= 0)
                continue;
            memset(&reply, 0, sizeof reply);
            if (ev.type == UHID_GET_REPORT) {
                printf("other %s: get %02x\n", names[i], ev.u.get_report.rnum);
                reply.type = UHID_GET_REPORT_REPLY;
                /* The kernel pairs a reply with its waiting request by this id. */
                reply.u.get_report_reply.id = ev.u.get_report.id;
                reply.u.get_report_reply.err = EIO;
                send_event(fds[i].fd, &reply);
            } else if (ev.type == UHID_SET_REPORT) {
                printf("other %s: set", names[i]);
                for (unsigned k = 0; k < ev.u.set_report.size && k < UHID_DATA_MAX; ++k)
                    printf(" %02x", ev.u.set_report.data[k]);
                printf("\n");
                reply.type = UHID_SET_REPORT_REPLY;
                reply.u.set_report_reply.id = ev.u.set_report.id;
                reply.u.set_report_reply.err = EIO;
                send_event(fds[i].fd, &reply);
            }
            /* Event types other than the two above are read and dropped without a reply. */
            fflush(stdout);
        }
    }
    for (int i = 0; i < n; ++i) {
        struct uhid_event ev;
        memset(&ev, 0, sizeof ev);
        ev.type = UHID_DESTROY;
        send_event(fds[i].fd, &ev);
        close(fds[i].fd);
    }
    return 0;
}
