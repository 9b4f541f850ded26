// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The camctl developers

/*
 * The camera's side of the emulated USB webcam: answers the control
 * requests that the host's uvcvideo sends to a UVC gadget made with configfs
 * (usb_f_uvc), through the gadget's video node. The gadget stays invisible
 * to the host until this program has subscribed to its events, and leaves
 * the bus again when this program's file is closed: ending the program
 * unplugs the camera.
 *
 *   uvc-camera NODE [SETTING]...
 *
 * It has the two controls the gadget describes, the processing unit's
 * brightness and the camera terminal's auto-exposure mode, and the
 * streaming interface's probe and commit controls, which uvcvideo reads
 * while it sets the camera up. Settings (numbers in C notation):
 *
 *   brightness=CUR,MIN,MAX,RES,DEF   signed 16-bit values
 *   exposure=CUR,RES,DEF             mode bitmaps (1 manual, 2 auto,
 *                                    4 shutter, 8 aperture priority); RES
 *                                    is the mask of the modes it has
 *   silent=CONTROL.REQUEST           from that request on, answer nothing
 *   unplug=CONTROL.REQUEST           at that request, leave the bus (and
 *                                    log "left the bus")
 *   stall=CONTROL.REQUEST.CODE       stall that request, and give CODE
 *                                    as the request error code
 *
 * CONTROL is brightness or exposure, REQUEST one of cur, min, max, res,
 * len, info, def, set. Every control request and every value written is
 * logged on standard output as it arrives.
 */
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <linux/usb/ch9.h>
#include <linux/usb/g_uvc.h>
#include <linux/usb/video.h>
#include <linux/videodev2.h>

/* The gadget's fixed units (f_uvc.c) and interfaces. */
#define CAMERA_TERMINAL	    1
#define PROCESSING_UNIT	    2
#define CONTROL_INTERFACE   0
#define STREAMING_INTERFACE 1

/* The error code of a request that is not answered below. */
#define INVALID_CONTROL 6

enum {
	BRIGHTNESS,
	EXPOSURE,
	CONTROLS
};
static const char *const control_names[CONTROLS] = {"brightness", "exposure"};

/* Values by request: cur, min, max, res, def. */
enum {
	CUR,
	MIN,
	MAX,
	RES,
	DEF,
	VALUES
};
static int values[CONTROLS][VALUES] = {
	{0, -64, 64, 1, 0},
	{2, 1, 8, 0x0f, 2},
};
static const int sizes[CONTROLS] = {2, 1};

static const struct {
	const char *name;
	unsigned char request;
	int value; /* index in values, or -1 */
} requests[] = {
	{"cur", UVC_GET_CUR, CUR},  {"min", UVC_GET_MIN, MIN},
	{"max", UVC_GET_MAX, MAX},  {"res", UVC_GET_RES, RES},
	{"def", UVC_GET_DEF, DEF},  {"len", UVC_GET_LEN, -1},
	{"info", UVC_GET_INFO, -1}, {"set", UVC_SET_CUR, -1},
};
#define REQUESTS (sizeof(requests) / sizeof(requests[0]))

/* A request singled out by a setting: its control and request code. */
struct trigger {
	int control;
	unsigned char request;
};
static struct trigger silent = {-1, 0}, unplug = {-1, 0}, stall = {-1, 0};
static unsigned char stall_code;

/* The error code the camera reports for its last request. */
static unsigned char error_code;

/* The streaming parameters, 34 bytes as UVC 1.1 has them. */
static unsigned char streaming[34];

static int fd;
/* The control a SET_CUR is waiting for its data for, or -1. */
static int pending = -1;

static void put_le(unsigned char *p, unsigned int v, int n)
{
	int i;

	for (i = 0; i < n; i++)
		p[i] = (unsigned char)(v >> (8 * i));
}

static int get_le_signed(const unsigned char *p, int n)
{
	unsigned int v = 0;
	int i;

	for (i = 0; i < n; i++)
		v |= (unsigned int)p[i] << (8 * i);
	if (n < 4 && (v & (1u << (8 * n - 1))))
		v |= ~0u << (8 * n);
	return (int)v;
}

static void usage(const char *why)
{
	fprintf(stderr, "uvc-camera: %s\n", why);
	exit(2);
}

static int parse_trigger(char *word, struct trigger *t)
{
	char *request = strchr(word, '.');
	char *rest;
	size_t i;

	if (!request)
		usage("a trigger is CONTROL.REQUEST");
	*request++ = '\0';
	rest = strchr(request, '.');
	if (rest)
		*rest++ = '\0';
	for (t->control = 0; t->control < CONTROLS; t->control++)
		if (strcmp(word, control_names[t->control]) == 0)
			break;
	if (t->control == CONTROLS)
		usage("no such control");
	for (i = 0; i < REQUESTS; i++)
		if (strcmp(request, requests[i].name) == 0)
			break;
	if (i == REQUESTS)
		usage("no such request");
	t->request = requests[i].request;
	return rest ? (int)strtol(rest, NULL, 0) : 0;
}

static void parse_values(const char *list, int control, const int *which, int n)
{
	int i;

	for (i = 0; i < n; i++) {
		char *end;

		values[control][which[i]] = (int)strtol(list, &end, 0);
		if (end == list || (*end != (i + 1 < n ? ',' : '\0')))
			usage("a list of values is malformed");
		list = end + 1;
	}
}

static void parse(char *setting)
{
	static const int five[] = {CUR, MIN, MAX, RES, DEF};
	static const int three[] = {CUR, RES, DEF};
	char *value = strchr(setting, '=');

	if (!value)
		usage("a setting is NAME=VALUE");
	*value++ = '\0';
	if (strcmp(setting, "brightness") == 0)
		parse_values(value, BRIGHTNESS, five, 5);
	else if (strcmp(setting, "exposure") == 0)
		parse_values(value, EXPOSURE, three, 3);
	else if (strcmp(setting, "silent") == 0)
		parse_trigger(value, &silent);
	else if (strcmp(setting, "unplug") == 0)
		parse_trigger(value, &unplug);
	else if (strcmp(setting, "stall") == 0)
		stall_code = (unsigned char)parse_trigger(value, &stall);
	else
		usage("no such setting");
}

static int matches(const struct trigger *t, int control, unsigned char req)
{
	return t->control == control && t->request == req;
}

static const char *request_name(unsigned char req)
{
	size_t i;

	for (i = 0; i < REQUESTS; i++)
		if (requests[i].request == req)
			return requests[i].name;
	return "?";
}

static void respond(const void *data, int length)
{
	struct uvc_request_data r;

	memset(&r, 0, sizeof(r));
	r.length = length;
	if (data)
		memcpy(r.data, data, (size_t)length);
	if (ioctl(fd, UVCIOC_SEND_RESPONSE, &r) < 0)
		printf("UVCIOC_SEND_RESPONSE: errno %d\n", errno);
}

static void refuse(unsigned char code)
{
	error_code = code;
	respond(NULL, -1);
}

/* A request to the probe or commit control, or to the error code. */
static void interface_request(const struct usb_ctrlrequest *req, int interface,
			      int selector)
{
	int in = req->bRequestType & USB_DIR_IN;

	if (interface == CONTROL_INTERFACE &&
	    selector == UVC_VC_REQUEST_ERROR_CODE_CONTROL &&
	    req->bRequest == UVC_GET_CUR) {
		respond(&error_code, 1);
		return;
	}
	if (interface != STREAMING_INTERFACE ||
	    (selector != UVC_VS_PROBE_CONTROL &&
	     selector != UVC_VS_COMMIT_CONTROL)) {
		refuse(INVALID_CONTROL);
		return;
	}
	error_code = 0;
	if (!in) {
		pending = CONTROLS; /* the streaming parameters */
		respond(NULL, req->wLength);
	} else if (req->bRequest == UVC_GET_LEN) {
		unsigned char len[2];

		put_le(len, sizeof(streaming), 2);
		respond(len, 2);
	} else if (req->bRequest == UVC_GET_INFO) {
		unsigned char info = 3;

		respond(&info, 1);
	} else {
		respond(streaming, req->wLength < sizeof(streaming)
					   ? req->wLength
					   : (int)sizeof(streaming));
	}
}

static void unit_request(const struct usb_ctrlrequest *req, int control)
{
	unsigned char data[4];
	size_t i;

	printf("%s %s\n", control_names[control], request_name(req->bRequest));
	fflush(stdout);
	if (matches(&unplug, control, req->bRequest)) {
		printf("left the bus\n");
		exit(0);
	}
	if (matches(&silent, control, req->bRequest)) {
		for (;;)
			pause();
	}
	if (matches(&stall, control, req->bRequest)) {
		refuse(stall_code);
		return;
	}
	error_code = 0;
	if (req->bRequest == UVC_SET_CUR) {
		pending = control;
		respond(NULL, req->wLength);
		return;
	}
	if (req->bRequest == UVC_GET_LEN) {
		put_le(data, (unsigned int)sizes[control], 2);
		respond(data, 2);
		return;
	}
	if (req->bRequest == UVC_GET_INFO) {
		data[0] = UVC_CONTROL_CAP_GET | UVC_CONTROL_CAP_SET;
		respond(data, 1);
		return;
	}
	for (i = 0; i < REQUESTS; i++) {
		if (requests[i].request == req->bRequest &&
		    requests[i].value >= 0) {
			put_le(data,
			       (unsigned int)values[control][requests[i].value],
			       sizes[control]);
			respond(data, sizes[control]);
			return;
		}
	}
	refuse(7); /* invalid request */
}

static void setup(const struct usb_ctrlrequest *req)
{
	int entity = req->wIndex >> 8;
	int interface = req->wIndex & 0xff;
	int selector = req->wValue >> 8;

	if ((req->bRequestType & USB_TYPE_MASK) != USB_TYPE_CLASS ||
	    (req->bRequestType & USB_RECIP_MASK) != USB_RECIP_INTERFACE) {
		refuse(INVALID_CONTROL);
		return;
	}
	if (entity == 0)
		interface_request(req, interface, selector);
	else if (entity == PROCESSING_UNIT &&
		 selector == UVC_PU_BRIGHTNESS_CONTROL)
		unit_request(req, BRIGHTNESS);
	else if (entity == CAMERA_TERMINAL &&
		 selector == UVC_CT_AE_MODE_CONTROL)
		unit_request(req, EXPOSURE);
	else
		refuse(INVALID_CONTROL);
}

static void data(const struct uvc_request_data *d)
{
	if (pending == CONTROLS) {
		if (d->length > 0)
			memcpy(streaming, d->data,
			       (size_t)d->length < sizeof(streaming)
				       ? (size_t)d->length
				       : sizeof(streaming));
	} else if (pending >= 0 && d->length >= sizes[pending]) {
		values[pending][CUR] = get_le_signed(d->data, sizes[pending]);
		if (pending == EXPOSURE)
			values[pending][CUR] &= 0xff;
		printf("%s set %d\n", control_names[pending],
		       values[pending][CUR]);
		fflush(stdout);
	}
	pending = -1;
}

static void subscribe(unsigned int type)
{
	struct v4l2_event_subscription sub;

	memset(&sub, 0, sizeof(sub));
	sub.type = type;
	if (ioctl(fd, VIDIOC_SUBSCRIBE_EVENT, &sub) < 0) {
		perror("VIDIOC_SUBSCRIBE_EVENT");
		exit(1);
	}
}

int main(int argc, char **argv)
{
	struct pollfd p;
	int i;

	if (argc < 2)
		usage("usage: uvc-camera NODE [SETTING]...");
	for (i = 2; i < argc; i++)
		parse(argv[i]);

	/* One 640 x 360 frame of the first format, 30 frames a second. */
	streaming[2] = 1;
	streaming[3] = 1;
	put_le(streaming + 4, 333333, 4);
	put_le(streaming + 18, 640 * 360 * 2, 4);
	put_le(streaming + 22, 1024, 4);

	fd = open(argv[1], O_RDWR);
	if (fd < 0) {
		perror(argv[1]);
		return 1;
	}
	subscribe(UVC_EVENT_CONNECT);
	subscribe(UVC_EVENT_DISCONNECT);
	subscribe(UVC_EVENT_DATA);
	/* The last: it is what puts the camera on the bus. */
	subscribe(UVC_EVENT_SETUP);
	printf("ready\n");
	fflush(stdout);

	p.fd = fd;
	p.events = POLLPRI;
	for (;;) {
		struct v4l2_event ev;
		const struct uvc_event *uvc = (const void *)&ev.u.data;

		if (poll(&p, 1, -1) < 0) {
			if (errno == EINTR)
				continue;
			perror("poll");
			return 1;
		}
		memset(&ev, 0, sizeof(ev));
		if (ioctl(fd, VIDIOC_DQEVENT, &ev) < 0)
			continue;
		if (ev.type == UVC_EVENT_SETUP)
			setup(&uvc->req);
		else if (ev.type == UVC_EVENT_DATA)
			data(&uvc->data);
	}
}
