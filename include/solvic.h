/*
 * solvic.h: control library of the Solvic HDMI signal processor (USB).
 *
 * Conventions that hold for every function below:
 *
 *  1. Results. Every device function returns bool: true when the unit
 *     acknowledged every request the call sent (or, for the connection
 *     functions, as stated). false means the call failed or was refused; no
 *     function retries a request. solvicLastFailure() then tells why.
 *  2. Messages. Some failures (and three successes) print one short fixed
 *     message to standard output, given below with each function. Messages
 *     shown with "\n" end in a line break; the others do not. Every message
 *     is printed before the call releases the connection.
 *     solvicSetMessageHandler() sends them to the caller instead.
 *  3. Ownership. Every pointer is the caller's and must be valid for the
 *     call; the library keeps none after returning. Buffers that the library
 *     fills must hold the number of bytes stated; the library writes exactly
 *     that many and nothing beyond. A null buffer or data pointer makes the
 *     call return false before anything is sent, with nothing printed.
 *  4. Connection. Each call opens the unit (the USB bridge device with the
 *     serial number "2025"; with several attached, the first unless
 *     solvicSelectUnit() chose another) on demand and closes it before it
 *     returns, unless usbOpen() has asked for it to be held open until
 *     usbClose(). Held open, the connection stays warm for this program; it
 *     does not keep the unit from other programs (see Sharing below).
 *  5. Threads. Calls may come from any thread; they are served one at a
 *     time. The library has one process-wide connection, and each call holds
 *     it (and a process-wide lock) for its whole length, which is at most a
 *     few seconds (every request waits up to 4 s for an answer). The failure
 *     record is kept per thread. Between processes the same holds: programs
 *     that use one unit share it through its owner, which serves one call
 *     at a time, whole, in the order they came; a call waits at most for the
 *     calls ahead of it, and one that outlasts the longest legitimate call
 *     (135 s) or stops for 5 s is ended by the owner and fails
 *     (docs/sharing.md).
 *  6. Enum arguments. Every SOLVIC_ type is a 32-bit enum type. Only the
 *     values named here mean something to the library; any other value is
 *     accepted and goes to the unit as its low byte, unless a function says
 *     otherwise.
 *  7. Unloading. The library closes nothing when it is unloaded: a caller
 *     that used usbOpen() calls usbClose() first.
 *  8. Host integration. The functions of the last section, prefixed solvic,
 *     are not device operations: they choose where messages go, trace the
 *     wire, tell why a call failed, choose the bridge library, list the
 *     attached devices and choose one of several units. Handlers and visitors that the caller sets run
 *     inside a library call, under its lock, on the calling thread. They must
 *     return normally (a C++ handler must not throw) and must not call back
 *     into the library: such a call does nothing and fails
 *     with SOLVIC_FAILURE_ARGUMENT (solvicLastFailure(),
 *     solvicLastFailureText() and solvicLibraryVersion() excepted, which may
 *     be called anywhere).
 */
#ifndef SOLVIC_H
#define SOLVIC_H

#include <stddef.h>
#include <stdint.h>

#ifndef __cplusplus
#include <stdbool.h>
#endif

#define SOLVIC_VERSION_MAJOR 1
#define SOLVIC_VERSION_MINOR 2
#define SOLVIC_VERSION_PATCH 0

#if defined(_WIN32) || defined(__CYGWIN__)
#if defined(SOLVIC_BUILDING_LIBRARY)
#define SOLVIC_API __declspec(dllexport)
#elif defined(SOLVIC_STATIC)
#define SOLVIC_API
#else
#define SOLVIC_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define SOLVIC_API __attribute__((visibility("default")))
#else
#define SOLVIC_API
#endif

/* Enum types are 32 bits wide in C and C++ alike. In C++ their underlying
 * type is fixed, so that any 32-bit value may be passed. */
#ifdef __cplusplus
#define SOLVIC_ENUM(name) enum name : int32_t
#define SOLVIC_NOEXCEPT noexcept
#else
#define SOLVIC_ENUM(name) enum name
#define SOLVIC_NOEXCEPT
#endif

/* A 0/1 switch. */
typedef SOLVIC_ENUM(SOLVIC_STATE){SOLVIC_OFF = 0, SOLVIC_ON = 1,
                                  SOLVIC_STATE_MAX_ENUM = 0x7FFFFFFF} SOLVIC_STATE;

/* HDCP level. Value 1 is refused by setHdcpLevel(); every other value goes to
 * the unit as its low byte. */
typedef SOLVIC_ENUM(SOLVIC_HDCP){SOLVIC_HDCP_REFUSED = 1,
                                 SOLVIC_HDCP_MAX_ENUM = 0x7FFFFFFF} SOLVIC_HDCP;

/* The automatic 4K presets: indexes into the unit's preset list. */
typedef SOLVIC_ENUM(SOLVIC_AUTOPRESET4K30){
    SOLVIC_AUTOPRESET4K30_0 = 0, SOLVIC_AUTOPRESET4K30_1 = 1, SOLVIC_AUTOPRESET4K30_2 = 2,
    SOLVIC_AUTOPRESET4K30_3 = 3, SOLVIC_AUTOPRESET4K30_MAX_ENUM = 0x7FFFFFFF} SOLVIC_AUTOPRESET4K30;
typedef SOLVIC_ENUM(SOLVIC_AUTOPRESET4K60){
    SOLVIC_AUTOPRESET4K60_0 = 0, SOLVIC_AUTOPRESET4K60_1 = 1, SOLVIC_AUTOPRESET4K60_2 = 2,
    SOLVIC_AUTOPRESET4K60_3 = 3, SOLVIC_AUTOPRESET4K60_MAX_ENUM = 0x7FFFFFFF} SOLVIC_AUTOPRESET4K60;
typedef SOLVIC_ENUM(SOLVIC_AUTOPRESET4K60HDR){
    SOLVIC_AUTOPRESET4K60HDR_0 = 0, SOLVIC_AUTOPRESET4K60HDR_1 = 1,
    SOLVIC_AUTOPRESET4K60HDR_2 = 2, SOLVIC_AUTOPRESET4K60HDR_3 = 3,
    SOLVIC_AUTOPRESET4K60HDR_4 = 4,
    SOLVIC_AUTOPRESET4K60HDR_MAX_ENUM = 0x7FFFFFFF} SOLVIC_AUTOPRESET4K60HDR;

/* Scaler port codes: each value stands for one code byte of the unit. */
typedef SOLVIC_ENUM(SOLVIC_SCALEPORT_CS){
    SOLVIC_SCALEPORT_CS_0 = 0, SOLVIC_SCALEPORT_CS_1 = 1, SOLVIC_SCALEPORT_CS_2 = 2,
    SOLVIC_SCALEPORT_CS_3 = 3, SOLVIC_SCALEPORT_CS_4 = 4, SOLVIC_SCALEPORT_CS_5 = 5,
    SOLVIC_SCALEPORT_CS_6 = 6, SOLVIC_SCALEPORT_CS_7 = 7, SOLVIC_SCALEPORT_CS_8 = 8,
    SOLVIC_SCALEPORT_CS_MAX_ENUM = 0x7FFFFFFF} SOLVIC_SCALEPORT_CS;
typedef SOLVIC_ENUM(SOLVIC_SCALEPORT_DC){
    SOLVIC_SCALEPORT_DC_0 = 0, SOLVIC_SCALEPORT_DC_1 = 1, SOLVIC_SCALEPORT_DC_2 = 2,
    SOLVIC_SCALEPORT_DC_3 = 3, SOLVIC_SCALEPORT_DC_4 = 4,
    SOLVIC_SCALEPORT_DC_MAX_ENUM = 0x7FFFFFFF} SOLVIC_SCALEPORT_DC;
typedef SOLVIC_ENUM(SOLVIC_SCALEPORT_RESO){SOLVIC_SCALEPORT_RESO_0 = 0,
                                           SOLVIC_SCALEPORT_RESO_1 = 1,
                                           SOLVIC_SCALEPORT_RESO_MAX_ENUM =
                                               0x7FFFFFFF} SOLVIC_SCALEPORT_RESO;

/* Types whose values the library passes through: the unit receives the low
 * byte of whatever value is given, and gives it its meaning. */
typedef SOLVIC_ENUM(SOLVIC_EDIDMODECUSTOM){
    SOLVIC_EDIDMODECUSTOM_MAX_ENUM = 0x7FFFFFFF} SOLVIC_EDIDMODECUSTOM;
typedef SOLVIC_ENUM(SOLVIC_EDIDALGO){SOLVIC_EDIDALGO_MAX_ENUM = 0x7FFFFFFF} SOLVIC_EDIDALGO;
typedef SOLVIC_ENUM(SOLVIC_AUDIOFLAGS){SOLVIC_AUDIOFLAGS_MAX_ENUM = 0x7FFFFFFF} SOLVIC_AUDIOFLAGS;
typedef SOLVIC_ENUM(SOLVIC_HDR10){SOLVIC_HDR10_MAX_ENUM = 0x7FFFFFFF} SOLVIC_HDR10;
typedef SOLVIC_ENUM(SOLVIC_INPORT){SOLVIC_INPORT_MAX_ENUM = 0x7FFFFFFF} SOLVIC_INPORT;
typedef SOLVIC_ENUM(SOLVIC_SCALE){SOLVIC_SCALE_MAX_ENUM = 0x7FFFFFFF} SOLVIC_SCALE;
typedef SOLVIC_ENUM(SOLVIC_CECLA){SOLVIC_CECLA_MAX_ENUM = 0x7FFFFFFF} SOLVIC_CECLA;
typedef SOLVIC_ENUM(SOLVIC_BAUDRATE){SOLVIC_BAUDRATE_MAX_ENUM = 0x7FFFFFFF} SOLVIC_BAUDRATE;
typedef SOLVIC_ENUM(SOLVIC_RESETLEVEL){SOLVIC_RESETLEVEL_MAX_ENUM = 0x7FFFFFFF} SOLVIC_RESETLEVEL;
typedef SOLVIC_ENUM(SOLVIC_SCALEPORT){SOLVIC_SCALEPORT_MAX_ENUM = 0x7FFFFFFF} SOLVIC_SCALEPORT;

/* Why the last call failed (solvicLastFailure()). */
typedef SOLVIC_ENUM(SOLVIC_FAILURE){
    SOLVIC_FAILURE_NONE = 0,           /* the last call succeeded */
    SOLVIC_FAILURE_ARGUMENT = 1,       /* refused before anything was sent */
    SOLVIC_FAILURE_BRIDGE_LIBRARY = 2, /* the bridge library or one of its functions is missing */
    SOLVIC_FAILURE_NO_UNIT = 3,        /* no attached device has the unit's serial */
    SOLVIC_FAILURE_OPEN = 4,           /* the unit was found but could not be opened */
    SOLVIC_FAILURE_WRITE = 5,          /* the bridge did not write the request */
    SOLVIC_FAILURE_NO_ANSWER = 6,      /* no answer within the window */
    SOLVIC_FAILURE_SHORT_ANSWER = 7,   /* an answer shorter than the request needs */
    SOLVIC_FAILURE_REFUSED = 8,        /* an answer whose echo byte is not the expected one */
    SOLVIC_FAILURE_READ = 9,           /* the bridge's queue query or read reported failure */
    SOLVIC_FAILURE_MAX_ENUM = 0x7FFFFFFF} SOLVIC_FAILURE;

/* What a trace record shows (solvicSetTraceHandler()). */
typedef SOLVIC_ENUM(SOLVIC_TRACE_DIRECTION){
    SOLVIC_TRACE_SENT = 0,     /* a request frame written: its bytes */
    SOLVIC_TRACE_RECEIVED = 1, /* an answer read: the bytes the bridge delivered */
    SOLVIC_TRACE_OPENED = 2,   /* the bridge handle opened (no bytes) */
    SOLVIC_TRACE_CLOSED = 3,   /* the bridge handle closed (no bytes) */
    SOLVIC_TRACE_DIRECTION_MAX_ENUM = 0x7FFFFFFF} SOLVIC_TRACE_DIRECTION;

#undef SOLVIC_ENUM

/* Buffer sizes of the readers and the EDID functions, in bytes. */
#define SOLVIC_VERSION_SIZE 18
#define SOLVIC_STATUS_SIZE 62
#define SOLVIC_AUDIO_STATUS_SIZE 31
#define SOLVIC_INFOFRAME_SIZE 31
#define SOLVIC_AVI_INFOFRAME_SIZE 17
#define SOLVIC_EDID_SIZE 256

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Connection --------------------------------------------------------
 * Messages: a call that finds the unit but cannot open it (another program
 * holds it) prints "Cannot access SOLVIC - check USB connection - close other
 * GUI\n" and fails. That applies to every device function below. */

/* Checks that the unit is attached and arms the held-open mode: the next
 * device call opens the unit and every later call reuses that connection,
 * until usbClose(). Opens nothing itself. Returns true when the unit is
 * attached or a connection is already open. Prints nothing.
 *
 * A held connection is not tested before use: if the unit is unplugged while
 * it is held, every later call fails (SOLVIC_FAILURE_WRITE or
 * SOLVIC_FAILURE_NO_ANSWER, with a text that says so), and usbOpen() alone
 * changes nothing, since a connection is still open. Recover with
 * usbClose(); usbOpen(); once the unit is back. */
SOLVIC_API bool usbOpen(void) SOLVIC_NOEXCEPT;

/* Ends the held-open mode and closes the connection if one is open. Always
 * returns true. Prints nothing. */
SOLVIC_API bool usbClose(void) SOLVIC_NOEXCEPT;

/* Opens the unit and closes it again (keeps it open in held-open mode).
 * Returns true when the unit could be opened or a connection is already
 * open. Prints nothing. */
SOLVIC_API bool checkSolvicUsb(void) SOLVIC_NOEXCEPT;

/* ---- Settings ----------------------------------------------------------
 * Each sends one set-parameter request (10 04 E0 id value) and returns true
 * when the unit acknowledged it. On a failed request they print
 * "Error Writing values\n". */

SOLVIC_API bool setEdidMode(SOLVIC_EDIDMODECUSTOM mode) SOLVIC_NOEXCEPT;  /* id 0x1D */
SOLVIC_API bool setEdidAlgo(SOLVIC_EDIDALGO algo) SOLVIC_NOEXCEPT;        /* id 0x1F */
/* Two requests: id 0x21 with the low byte of `first`, then id 0x20 with the
 * low byte of `second` (sent whatever the first did). true when both were
 * acknowledged. */
SOLVIC_API bool setEdidCustomTable(int first, int second) SOLVIC_NOEXCEPT;
SOLVIC_API bool setEdidAudioFlags(SOLVIC_AUDIOFLAGS flags) SOLVIC_NOEXCEPT; /* id 0x22 */
SOLVIC_API bool setEdidBt2020(SOLVIC_STATE state) SOLVIC_NOEXCEPT;          /* id 0x23 */
SOLVIC_API bool setEdidYuv(SOLVIC_STATE state) SOLVIC_NOEXCEPT;             /* id 0x24 */
SOLVIC_API bool setEdid3d(SOLVIC_STATE state) SOLVIC_NOEXCEPT;              /* id 0x25 */
SOLVIC_API bool setEdidHdr(SOLVIC_HDR10 hdr) SOLVIC_NOEXCEPT;               /* id 0x26 */
/* id 0x27; value (third << 2 | second << 1 | first) in 8 bits, unmasked. */
SOLVIC_API bool setEdidDolbyVision(SOLVIC_STATE first, SOLVIC_STATE second, SOLVIC_STATE third) SOLVIC_NOEXCEPT;

SOLVIC_API bool setInputPort(SOLVIC_INPORT port) SOLVIC_NOEXCEPT;         /* id 0x19 */
SOLVIC_API bool setAutoSwitch(SOLVIC_STATE state) SOLVIC_NOEXCEPT;        /* id 0x1A */
SOLVIC_API bool setAutoSwitchPrio(SOLVIC_STATE state) SOLVIC_NOEXCEPT;    /* id 0x1B */
/* id 0x1E. The value 1 (all 32 bits) is refused: false, nothing sent or
 * printed. */
SOLVIC_API bool setHdcpLevel(SOLVIC_HDCP level) SOLVIC_NOEXCEPT;
SOLVIC_API bool setHtpcMode(SOLVIC_STATE state) SOLVIC_NOEXCEPT;          /* id 0x3A */
SOLVIC_API bool setHotPlug(void) SOLVIC_NOEXCEPT;                         /* id 0x3E, value 1 */

SOLVIC_API bool setScale(SOLVIC_SCALE scale) SOLVIC_NOEXCEPT;             /* id 0x1C */
/* ids 0x2E, 0x2F, 0x30. The preset index is mapped to the unit's value byte
 * (4K30: 8 0 3 2; 4K60: 8 4 6 7; 4K60 HDR: 8 4 5 6 7). An index beyond the
 * list (taken as unsigned) returns false with nothing sent or printed. */
SOLVIC_API bool setAutoPreset4k30(SOLVIC_AUTOPRESET4K30 preset) SOLVIC_NOEXCEPT;
SOLVIC_API bool setAutoPreset4k60(SOLVIC_AUTOPRESET4K60 preset) SOLVIC_NOEXCEPT;
SOLVIC_API bool setAutoPreset4k60Hdr(SOLVIC_AUTOPRESET4K60HDR preset) SOLVIC_NOEXCEPT;
SOLVIC_API bool setAutoScaleNoUpscale(SOLVIC_STATE state) SOLVIC_NOEXCEPT; /* id 0x44 */

SOLVIC_API bool setHdrCustom(SOLVIC_STATE state) SOLVIC_NOEXCEPT;  /* id 0x28 */
SOLVIC_API bool setHdrDisable(SOLVIC_STATE state) SOLVIC_NOEXCEPT; /* id 0x29 */
SOLVIC_API bool setAviCustom(SOLVIC_STATE state) SOLVIC_NOEXCEPT;  /* id 0x2A */
SOLVIC_API bool setAviDisable(SOLVIC_STATE state) SOLVIC_NOEXCEPT; /* id 0x2B */
SOLVIC_API bool setVsiCustom(SOLVIC_STATE state) SOLVIC_NOEXCEPT;  /* id 0x2C */
SOLVIC_API bool setVsiDisable(SOLVIC_STATE state) SOLVIC_NOEXCEPT; /* id 0x2D */

SOLVIC_API bool setLogoLed(SOLVIC_STATE state) SOLVIC_NOEXCEPT;           /* id 0x32 */
SOLVIC_API bool setOled(SOLVIC_STATE state) SOLVIC_NOEXCEPT;              /* id 0x33 */
SOLVIC_API bool setOledReverse(SOLVIC_STATE state) SOLVIC_NOEXCEPT;       /* id 0x34 */
SOLVIC_API bool setOledRotate(SOLVIC_STATE state) SOLVIC_NOEXCEPT;        /* id 0x35 */
SOLVIC_API bool setOledFadeValue(unsigned char value) SOLVIC_NOEXCEPT;    /* id 0x36 */
SOLVIC_API bool setOledMenuPage(unsigned char page) SOLVIC_NOEXCEPT;      /* id 0x37 */

SOLVIC_API bool setCec(SOLVIC_STATE state) SOLVIC_NOEXCEPT;               /* id 0x38 */
SOLVIC_API bool setCecLa(SOLVIC_CECLA address) SOLVIC_NOEXCEPT;           /* id 0x39 */
SOLVIC_API bool setBaudRate(SOLVIC_BAUDRATE rate) SOLVIC_NOEXCEPT;        /* id 0x42 */
SOLVIC_API bool setArcHbr(SOLVIC_STATE state) SOLVIC_NOEXCEPT;            /* id 0x43 */
SOLVIC_API bool setFactoryReset(SOLVIC_RESETLEVEL level) SOLVIC_NOEXCEPT; /* id 0x3F */

/* ---- Status and info-frame readers -------------------------------------
 * Each sends one read request and writes exactly the stated number of bytes
 * to `buffer`, also when it fails (the bytes the unit did not deliver are
 * zero). Use the data only when the result is true. A failed request prints
 * "Error Reading values\n". */

SOLVIC_API bool getSolvicVersion(unsigned char* buffer) SOLVIC_NOEXCEPT;  /* 18 bytes: firmware version */
SOLVIC_API bool getSolvicStatus(unsigned char* buffer) SOLVIC_NOEXCEPT;   /* 62 bytes: general status */
SOLVIC_API bool getStatusRx0(unsigned char* buffer) SOLVIC_NOEXCEPT;      /* 62 bytes */
SOLVIC_API bool getStatusRx1(unsigned char* buffer) SOLVIC_NOEXCEPT;      /* 62 bytes */
SOLVIC_API bool getStatusRx0Audio(unsigned char* buffer) SOLVIC_NOEXCEPT; /* 31 bytes */
SOLVIC_API bool getStatusRx1Audio(unsigned char* buffer) SOLVIC_NOEXCEPT; /* 31 bytes */
SOLVIC_API bool getStatusTx0(unsigned char* buffer) SOLVIC_NOEXCEPT;      /* 62 bytes */
SOLVIC_API bool getStatusTx1(unsigned char* buffer) SOLVIC_NOEXCEPT;      /* 62 bytes */
SOLVIC_API bool getStatusTx0Sink(unsigned char* buffer) SOLVIC_NOEXCEPT;  /* 62 bytes */
SOLVIC_API bool getStatusTx1Sink(unsigned char* buffer) SOLVIC_NOEXCEPT;  /* 62 bytes */
SOLVIC_API bool getSpdInfoFrame(unsigned char* buffer) SOLVIC_NOEXCEPT;   /* 31 bytes */
SOLVIC_API bool getAviInfoFrame(unsigned char* buffer) SOLVIC_NOEXCEPT;   /* 17 bytes */
SOLVIC_API bool getAudInfoFrame(unsigned char* buffer) SOLVIC_NOEXCEPT;   /* 31 bytes */
SOLVIC_API bool getHdrInfoFrame(unsigned char* buffer) SOLVIC_NOEXCEPT;   /* 31 bytes */
SOLVIC_API bool getHvsInfoFrame(unsigned char* buffer) SOLVIC_NOEXCEPT;   /* 31 bytes */
SOLVIC_API bool getVsiInfoFrame(unsigned char* buffer) SOLVIC_NOEXCEPT;   /* 31 bytes */

/* ---- EDID --------------------------------------------------------------- */

/* Sends the 256-byte `edid` to the unit in 32 chunks of 8 bytes (30 ms apart)
 * and commits it to `target`, whose meaning is the unit's. Takes about 1 s.
 * true when every chunk and the commit were acknowledged. Prints
 * "\nErrorr Writing EDID values.\n" when a chunk fails (nothing more is sent)
 * and "\nError Populating EDID values.\n" when the commit fails. */
SOLVIC_API bool writeCustomEdid(unsigned char target, const unsigned char* edid) SOLVIC_NOEXCEPT;

/* Reads one of the unit's transmitter-side EDIDs (`which` picks one of two)
 * into the 256-byte `edid`, 16 bytes at a time after a 300 ms pause. true when
 * the unit acknowledged the selection and all 16 blocks arrived. When the
 * selection is not acknowledged it prints "Error Writing values\n", still
 * reads the blocks and returns false. When a block fails, the blocks before
 * it are in place and the rest of `edid` is untouched. */
SOLVIC_API bool getEdidTx(bool which, unsigned char* edid) SOLVIC_NOEXCEPT;

/* As getEdidTx(), for the receiver side. Its selection message is
 * "Error reading values". */
SOLVIC_API bool getEdidRx(bool which, unsigned char* edid) SOLVIC_NOEXCEPT;

/* ---- Scaler ------------------------------------------------------------
 * Each sends the 16-byte parameter block of one port (four entries of
 * port value, resolution, CS code, DC code). A CS value outside 0-8, a DC
 * value outside 0-4 or a RESO value outside 0-1 returns false with nothing
 * sent or printed. A failed request prints "Error Writing values". */

SOLVIC_API bool setPort0ScalePara(SOLVIC_SCALEPORT port1, SOLVIC_SCALEPORT_CS cs1,
                                  SOLVIC_SCALEPORT_DC dc1, SOLVIC_SCALEPORT port2,
                                  SOLVIC_SCALEPORT_CS cs2, SOLVIC_SCALEPORT_DC dc2,
                                  SOLVIC_SCALEPORT port3, SOLVIC_SCALEPORT_RESO reso3,
                                  SOLVIC_SCALEPORT_CS cs3, SOLVIC_SCALEPORT_DC dc3,
                                  SOLVIC_SCALEPORT port4, SOLVIC_SCALEPORT_RESO reso4,
                                  SOLVIC_SCALEPORT_CS cs4, SOLVIC_SCALEPORT_DC dc4) SOLVIC_NOEXCEPT;

SOLVIC_API bool setPort1ScalePara(SOLVIC_SCALEPORT port1, SOLVIC_SCALEPORT_RESO reso1,
                                  SOLVIC_SCALEPORT_CS cs1, SOLVIC_SCALEPORT_DC dc1,
                                  SOLVIC_SCALEPORT port2, SOLVIC_SCALEPORT_RESO reso2,
                                  SOLVIC_SCALEPORT_CS cs2, SOLVIC_SCALEPORT_DC dc2,
                                  SOLVIC_SCALEPORT port3, SOLVIC_SCALEPORT_CS cs3,
                                  SOLVIC_SCALEPORT_DC dc3, SOLVIC_SCALEPORT port4,
                                  SOLVIC_SCALEPORT_CS cs4, SOLVIC_SCALEPORT_DC dc4) SOLVIC_NOEXCEPT;

/* ---- On-screen display --------------------------------------------------- */

/* Places `text` (NUL-terminated, 1 to 35 bytes, sent as is) on the on-screen
 * display with the two 16-bit values `first` and `second` and the switch
 * `state`. Refuses, before anything is sent, an empty or null text with
 * "OSD text: no text is entered" and a longer one with
 * "OSD text: too many characters, max is 40". A failed request prints
 * "Error Writing OSD custom text values". */
SOLVIC_API bool setOsdCustomText(int first, int second, const char* text, SOLVIC_STATE state) SOLVIC_NOEXCEPT;

/* Sends the fifteen display parameters (the ints as their low 16 bits). A
 * failed request prints "Error Writing OSD values". */
SOLVIC_API bool setOsdParam(unsigned char p1, int p2, int p3, unsigned char p4, unsigned char p5,
                            unsigned char p6, unsigned char p7, unsigned char p8, unsigned char p9,
                            int p10, int p11, int p12, int p13, unsigned char p14,
                            unsigned char p15) SOLVIC_NOEXCEPT;

/* ---- Info-frame and CEC injection --------------------------------------
 * The bytes are sent unchanged; only their length is checked. */

/* Sends the CEC message of `count` (2 to 16) bytes at `values`. Prints
 * "Error: min 2, max 16 values" for another count and
 * "Error Writing CEC values." when the unit does not acknowledge. */
SOLVIC_API bool setCecCommand(unsigned char count, const char* values) SOLVIC_NOEXCEPT;

/* Each sends one info-frame packet: header bytes 0-2 (type, version, payload
 * length L), checksum, then L bytes; L + 4 bytes are read. L may be at most 27
 * (13 for AVI), else "Error: min 4, max 31 bytes" ("... max 17 bytes" for AVI)
 * is printed and nothing is sent. They print "Infoframe values written...",
 * "AVI values written..." or "VSI values written..." when acknowledged and
 * "Error Writing Infoframe values.", "Error Writing AVI command." or
 * "Error Writing VSI command." when not. */
SOLVIC_API bool setHdrInfoFrame(const char* packet) SOLVIC_NOEXCEPT;
SOLVIC_API bool setAviInfoFrame(const char* packet) SOLVIC_NOEXCEPT;
SOLVIC_API bool setVsiInfoFrame(const char* packet) SOLVIC_NOEXCEPT;

/* ---- Host integration ---------------------------------------------------
 * For programs that embed the library: where the messages go, a trace of the
 * wire, why a call failed, which bridge library is used, which devices are
 * attached, which of several units is used. None of these sends anything to the unit. They follow the same
 * conventions as the device functions (convention 8 for handlers). */

/* Receives one fixed message: exactly the `length` bytes that would have been
 * printed (not NUL-terminated, no line break added). */
typedef void (*SolvicMessageHandler)(void* context, const char* text, size_t length);

/* From now on every message goes to `handler` (with `context`) instead of
 * standard output, at the moment it would have been printed: in its place
 * among the bridge calls, before the connection is released. NULL goes back
 * to standard output. */
SOLVIC_API void solvicSetMessageHandler(SolvicMessageHandler handler, void* context) SOLVIC_NOEXCEPT;

/* Receives one trace record, right after the bridge call returns.
 *   SENT      the frame written (its bytes) and the write's status;
 *   RECEIVED  the bytes the read delivered (at most 64; none when it failed
 *             without data) and the read's status;
 *   OPENED    the open's status (a failed open is traced too);
 *   CLOSED    the close's status.
 * `bytes` is NULL and `length` 0 for OPENED and CLOSED; the bytes are valid
 * only during the call. The queue queries, flushes, time-out calls and device
 * queries are not traced. */
typedef void (*SolvicTraceHandler)(void* context, SOLVIC_TRACE_DIRECTION direction,
                                   const uint8_t* bytes, uint32_t length, int32_t bridgeStatus);

/* From now on every open, write, read and close of the bridge is reported to
 * `handler` (with `context`). NULL stops the trace; without a handler the
 * bridge is called exactly as if the trace did not exist. */
SOLVIC_API void solvicSetTraceHandler(SolvicTraceHandler handler, void* context) SOLVIC_NOEXCEPT;

/* Why the last call made from this thread failed, or SOLVIC_FAILURE_NONE
 * when it succeeded. Kept per thread, like errno. Every function of this
 * header except these two and solvicLibraryVersion() sets it: a call that
 * returns true (and each handler setter that did its work) leaves
 * SOLVIC_FAILURE_NONE. Which kind each situation gives:
 *   ARGUMENT        a null pointer, a value refused before sending (a length
 *                   or value outside what the unit takes), a call from inside
 *                   a handler, solvicUseBridgeLibrary() or a choice of unit
 *                   while a connection is open or held;
 *   BRIDGE_LIBRARY  the bridge library or one of its functions could not be
 *                   loaded (by the default search or from the chosen path);
 *   NO_UNIT         no attached device has the unit's serial, the chosen
 *                   unit (solvicSelectUnit()) is not attached, or the
 *                   bridge could not count its devices;
 *   OPEN            the unit was found but its open failed (another program
 *                   may hold it);
 *   WRITE           the bridge's write of the request failed;
 *   NO_ANSWER       nothing came back within the 4 s window;
 *   SHORT_ANSWER    the answer was shorter than the request needs;
 *   REFUSED         the answer's echo byte is not the request's command code;
 *   READ            the bridge's receive-queue query or read failed.
 * When a call sends several requests, the failure recorded is the last one
 * seen. A failure is recorded before its message is printed, so a message
 * handler may ask for it. */
SOLVIC_API SOLVIC_FAILURE solvicLastFailure(void) SOLVIC_NOEXCEPT;

/* One English sentence on the last failure of this thread, with what a person
 * needs to act on it: the loader's own error and the path or name tried, the
 * request's command byte as 0xNN, the bridge status (0xNN, or decimal when
 * beyond a byte). For example "The unit did not answer request 0xE0 within
 * 4000 ms." "" after a success. Never NULL; the text is the library's, at
 * most 1023 bytes, and stays valid until this thread's next call that sets
 * the failure. */
SOLVIC_API const char* solvicLastFailureText(void) SOLVIC_NOEXCEPT;

/* Loads the bridge library from `path` now and uses it from then on instead
 * of the default search. false (SOLVIC_FAILURE_BRIDGE_LIBRARY, with the path
 * and the loader's reason in the text) when it cannot be loaded or lacks one
 * of its functions; the earlier choice then stays in place. Refused
 * (SOLVIC_FAILURE_ARGUMENT) while a connection is open or held open. On
 * Windows only a full path (drive or UNC, in UTF-8) is taken, and the
 * library's own dependencies are looked for only in its directory and the
 * system directory; never in the current directory or on the PATH. On other
 * systems a name without a slash goes through the loader's ordinary search.
 * NULL goes back to the default search (the library is then loaded at the
 * next need) and returns true. */
SOLVIC_API bool solvicUseBridgeLibrary(const char* path) SOLVIC_NOEXCEPT;

/* Receives one attached bridge device: its index, its serial-number string
 * (NUL-terminated, valid only during the call; empty when its query failed)
 * and whether it is the device the library would open under the current
 * choice of unit (solvicSelectUnit()). */
typedef void (*SolvicDeviceVisitor)(void* context, uint32_t index, const char* serial,
                                    bool isUnit);

/* Calls `visit` once per attached bridge device, in index order. true when
 * the list could be read (an empty list included); false with
 * SOLVIC_FAILURE_BRIDGE_LIBRARY or SOLVIC_FAILURE_NO_UNIT when the device
 * count failed, SOLVIC_FAILURE_ARGUMENT for a NULL visitor. Opens nothing and
 * leaves the connection as it is. Loads the bridge library if needed. */
SOLVIC_API bool solvicListDevices(SolvicDeviceVisitor visit, void* context) SOLVIC_NOEXCEPT;

/* This library's own version, "MAJOR.MINOR.PATCH" as SOLVIC_VERSION_*
 * ("1.2.0"), not the unit's firmware. A constant string. */
SOLVIC_API const char* solvicLibraryVersion(void) SOLVIC_NOEXCEPT;

/* How the answer wait polls the bridge's receive queue: 0 (the default)
 * queries back to back. Any other value lets the wait sleep, which spares
 * the processor: until the unit has answered a request with a given command
 * code once, the wait sleeps that many microseconds between queries (as
 * finely as the system allows). After that it has learned how long that
 * request takes and sleeps through most of that time in one go, queries back
 * to back around the moment the answer usually comes, and when the answer
 * is later than usual sleeps again, a quarter of the delay so far at a time
 * but never longer than the value given. So a unit that answers at a steady
 * pace costs a small fraction of the processor and almost no latency, and a
 * late answer at most that many microseconds. What has been learned is kept
 * for the process, across calls, and forgotten when another bridge library
 * is chosen. The answer window still ends 4 s after the request started.
 * Returns true. */
SOLVIC_API bool solvicSetAnswerWait(uint32_t pollIntervalUs) SOLVIC_NOEXCEPT;

/* ---- Choosing one of several units ---------------------------------------
 * Every unit has the serial number "2025". With several attached, the library
 * still talks to one at a time (one process-wide connection); these choose
 * which. Until one of them is called, discovery takes the first device with
 * that serial in the bridge's index order, as described above. The choice
 * holds for the process, for every later open, usbOpen() and
 * checkSolvicUsb(). When the chosen unit is not attached, those fail with
 * SOLVIC_FAILURE_NO_UNIT and a text that names the choice ("unit 2 of 1
 * attached", "no unit at link ..."). */

/* From now on discovery takes the `ordinal`-th device (0 the first) among
 * those whose serial-number string is "2025", in the bridge's index order.
 * An ordinal follows the order in which the bridge lists its devices, which
 * may change when devices are replugged. Refused (SOLVIC_FAILURE_ARGUMENT,
 * the earlier choice kept) while a connection is open or held open: call
 * usbClose() first. Otherwise true; any ordinal is taken, whether or not
 * that many units are attached now. */
SOLVIC_API bool solvicSelectUnit(uint32_t ordinal) SOLVIC_NOEXCEPT;

/* From now on discovery takes the device with the serial "2025" whose link
 * name (the bridge's name for where it is attached, the device-string query's
 * option 2) equals `link` byte for byte. A link name stays with the port, so
 * this choice survives a replug into the same port and a change of the
 * bridge's order. NULL goes back to the ordinal rule with ordinal 0. Refused
 * (SOLVIC_FAILURE_ARGUMENT, the earlier choice kept) while a connection is
 * open or held open, and for an empty `link` or one longer than 260 bytes. */
SOLVIC_API bool solvicSelectUnitByLink(const char* link) SOLVIC_NOEXCEPT;

/* One attached bridge device as solvicListDeviceDetails() reports it. The
 * strings are NUL-terminated, valid only during the visitor's call, and
 * empty when the bridge did not answer their query. */
typedef struct SolvicDeviceDetails {
  uint32_t index;          /* in the bridge's order */
  const char* serial;      /* option 0 of the device-string query */
  const char* link;        /* option 2: where the device is attached */
  const char* description; /* option 1 */
  int32_t unitOrdinal;     /* its place among the devices with serial "2025"
                              (what solvicSelectUnit() takes), -1 for others */
  bool isChosen;           /* the device that an open would take now */
} SolvicDeviceDetails;

typedef void (*SolvicDeviceDetailsVisitor)(void* context, const SolvicDeviceDetails* device);

/* As solvicListDevices(), with each device's link name, description and
 * place among the units as well. */
SOLVIC_API bool solvicListDeviceDetails(SolvicDeviceDetailsVisitor visit, void* context) SOLVIC_NOEXCEPT;

/* ---- Sharing the unit between programs -----------------------------------
 * Programs that use the same unit (the same bridge library: the same vendor
 * library file, or the virtual unit's same state file) share it through a
 * small owner program that the first of them starts and that ends on its
 * own once no program has used it for a while. Each call is served whole:
 * the frames of one call never interleave with another program's call. The
 * functions below tell a program what others changed and who owns the unit.
 * A program that cannot reach an owner (none can be started) uses the
 * bridge directly, as the only program on the unit. */

/* Receives one frame that another program wrote to the unit: its `length`
 * bytes (valid only during the call) and that program's process id. */
typedef void (*SolvicUnitChangeVisitor)(void* context, const uint8_t* frame, size_t length,
                                        uint32_t pid);

/* `watch` true: from now on the frames that other programs write to the
 * unit are kept (the latest few, in a fixed ring) for
 * solvicTakeUnitChanges(); false stops that and forgets what was kept.
 * false (SOLVIC_FAILURE_NO_UNIT) when the unit is not shared: no owner could
 * be reached, or the bridge serves a unit of this process alone. */
SOLVIC_API bool solvicWatchUnitChanges(bool watch) SOLVIC_NOEXCEPT;

/* Calls `visit` once per frame kept since the last take, oldest first, and
 * forgets them. `*lost` (when not NULL) is set true when frames were
 * dropped because the ring was full, so that the caller reads again what it
 * shows. false (SOLVIC_FAILURE_ARGUMENT) for a NULL visitor, and
 * (SOLVIC_FAILURE_NO_UNIT) when changes are not watched. */
SOLVIC_API bool solvicTakeUnitChanges(SolvicUnitChangeVisitor visit, void* context,
                                      bool* lost) SOLVIC_NOEXCEPT;

/* Who owns the shared unit. */
typedef struct SolvicUnitOwner {
  uint32_t pid;     /* of the owner program */
  uint32_t clients; /* programs connected to it now, this one included */
  char program[64]; /* its name, NUL-terminated */
} SolvicUnitOwner;

/* Fills `owner` with the owner of the unit this program would use, starting
 * none. false (SOLVIC_FAILURE_NO_UNIT, with the reason) when no owner runs
 * for it or the unit is not shared; SOLVIC_FAILURE_ARGUMENT for NULL. */
SOLVIC_API bool solvicGetUnitOwner(SolvicUnitOwner* owner) SOLVIC_NOEXCEPT;

/* ---- Recording a capture ------------------------------------------------ */

/* From now on every bridge operation the library makes (all ten: device
 * queries, open, close, writes, reads, flushes, time-outs and queue queries)
 * is written to the capture file at `path` (UTF-8; created, or replaced
 * when it holds a capture or nothing), one JSON line each as it returns,
 * after a first line that names the library, the platform, the date and the
 * attached devices (docs/capture.md). What the library sends and returns
 * does not change. The file grows to at most SOLVIC_RECORD_MAX_MB megabytes
 * (read now; 64 when unset or not a whole decimal number from 1 to 4096,
 * which is ignored without a word here: `solvic doctor` names such a value);
 * then recording stops and says so once on standard error. A line that cannot
 * be written (a full disk) ends the recording, said once on standard error;
 * the file then reads to its last whole line. NULL stops recording and
 * closes the file; it returns false (SOLVIC_FAILURE_ARGUMENT) when the
 * recording ended so, before it: the capture is not whole. A new file is
 * readable and writable by its owner alone. false (SOLVIC_FAILURE_ARGUMENT, with the
 * path and the reason in the text) when the file cannot be created, or is
 * refused: a file with anything but a capture in it (left untouched), a
 * symbolic link, anything but a regular file (a directory, a FIFO, a
 * device); nothing is recorded then. The file is not inherited by the
 * program's children. Setting SOLVIC_RECORD=FILE in the environment of a
 * program starts the same recording as the library is loaded, without a
 * call; its file is emptied at the first bridge operation, so that a program
 * that stops the recording before any leaves the file as it was. A set-user-ID or set-group-ID program ignores SOLVIC_RECORD (one line
 * on standard error says so as the library loads) and SOLVIC_RECORD_MAX_MB
 * (64 holds): its invoker chose that environment. */
SOLVIC_API bool solvicRecordTo(const char* path) SOLVIC_NOEXCEPT;

/* Ends the recording as solvicRecordTo(NULL) does, and names `exitStatus`
 * (0 or more; a negative one names none) in the capture's closing line: what
 * the program will exit with, for whoever replays the capture. Every
 * recording that ends so, or by solvicRecordTo(NULL), ends with a closing
 * line; a capture without one was cut (its program killed, or crashed).
 * true, as solvicRecordTo(NULL), when there was no recording. */
SOLVIC_API bool solvicRecordEnd(int32_t exitStatus) SOLVIC_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* SOLVIC_H */
