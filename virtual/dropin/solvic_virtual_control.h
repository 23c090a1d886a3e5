/*
 * solvic_virtual_control.h: the control functions of the drop-in bridge
 * library (libSiUSBXp.so / SiUSBXp.dll of the virtual unit), for test
 * programs and scripts that need to unplug the unit or inject faults. A
 * program reaches them by loading the drop-in by name (dlopen("libSiUSBXp.so")
 * returns the instance that the control library uses) or by linking it.
 *
 * Requests are counted from 0 in the order in which the unit receives them;
 * "requests from now" 0 means the next request.
 *
 * Any thread may call these functions, also while another thread is inside a
 * bridge operation of the drop-in: each is carried out as a whole under the
 * unit's lock.
 *
 * The drop-in may present several units (SOLVIC_VIRTUAL_UNITS, or
 * solvicVirtualSetUnitCount()), numbered from 0, each with its own state and
 * its own link name "virtual:K" (the device-string query's option 2). The
 * functions without a unit number act on unit 0, except
 * solvicVirtualSetLatencyMs(), which sets every unit's latency, and
 * solvicVirtualReset(), which resets them all.
 */
#ifndef SOLVIC_VIRTUAL_CONTROL_H
#define SOLVIC_VIRTUAL_CONTROL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Kinds of answer fault for solvicVirtualFaultAnswer(). */
#define SOLVIC_VIRTUAL_NO_ANSWER 1    /* carried out, answer lost */
#define SOLVIC_VIRTUAL_SHORT_ANSWER 2 /* only the first short_length bytes arrive */
#define SOLVIC_VIRTUAL_WRONG_ECHO 3   /* byte 0 of the answer arrives inverted */

/* Back to the state after loading: power-on settings and EDIDs, devices and
 * latency from the environment, no faults, all handles closed. Written to the
 * state file when there is one, replacing a damaged one. */
void solvicVirtualReset(void);

/* Unplugs the unit (its handles die) or plugs it back in. */
void solvicVirtualUnplug(void);
void solvicVirtualPlug(void);
int solvicVirtualPlugged(void);

/* The attached bridge devices, as SOLVIC_VIRTUAL_DEVICES gives them: serial
 * strings separated by commas, where a unit's link name ("virtual:1") places
 * that unit and "2025" the next unit not yet placed (once all are placed,
 * another device with that serial). Units left out are unplugged, and come
 * back at the end when plugged in. Closes every handle. Returns 0 (and
 * changes nothing) when the list does not parse. */
int solvicVirtualArrangeDevices(const char* serials);

/* Unplugs the unit as request `requests_from_now` arrives: that write fails. */
void solvicVirtualUnplugAtRequest(uint32_t requests_from_now);

void solvicVirtualSetLatencyMs(uint32_t latency_ms);

/* The next `times` calls of the bridge operation with ordinal `ordinal` (1 to
 * 12, as the bridge library numbers them) return `status`. Returns 0 for an
 * ordinal that names no operation. */
int solvicVirtualFailNext(uint32_t ordinal, uint32_t times, int32_t status);

/* The answer to request `requests_from_now` suffers `fault` (one of the
 * SOLVIC_VIRTUAL_ kinds above). Returns 0 for an unknown kind. */
int solvicVirtualFaultAnswer(uint32_t requests_from_now, uint32_t fault, uint32_t short_length);

void solvicVirtualClearFaults(void);

/* What became of the state file (SOLVIC_VIRTUAL_STATE). Returns 0 when all is
 * well or there is none; 1 when it was refused as the drop-in loaded (not a
 * regular file, or damaged: the unit then runs afresh in memory and never
 * writes the file, until solvicVirtualReset() replaces a damaged one); 2 when
 * writing it failed since the previous call. Copies a sentence on the problem
 * (or "") to `text`, cut to `size` - 1 bytes and NUL-terminated. */
#define SOLVIC_VIRTUAL_STATE_REFUSED 1
#define SOLVIC_VIRTUAL_STATE_NOT_WRITTEN 2
int32_t solvicVirtualStateProblem(char* text, uint32_t size);

/* Requests received, and handles open, right now. */
uint32_t solvicVirtualRequestCount(void);
uint32_t solvicVirtualOpenHandles(void);

/* The value of setting `parameter_id`, or -1 for an id the unit does not know. */
int32_t solvicVirtualParameter(uint8_t parameter_id);

/* The injection log (info-frames and CEC messages, oldest first; the latest 64
 * are kept). solvicVirtualInjection() stores entry `index`'s command code in
 * `*command` and copies up to `size` payload bytes to `payload`; it returns the
 * payload's full length, 0 when there is no such entry. */
uint32_t solvicVirtualInjectionCount(void);
uint32_t solvicVirtualInjection(uint32_t index, uint8_t* command, uint8_t* payload, uint32_t size);

/* ---- several units */

uint32_t solvicVirtualUnitCount(void);
/* Keeps units 0 to units-1 (the others are taken away), adds fresh ones
 * plugged in at the end of the device list, and closes every handle. Returns
 * 0 (and changes nothing) outside 1 to 8. */
int solvicVirtualSetUnitCount(uint32_t units);
/* Unplugs or plugs in unit `unit` alone; 0 when there is no such unit. */
int solvicVirtualUnplugUnit(uint32_t unit);
int solvicVirtualPlugUnit(uint32_t unit);
/* 1 or 0, -1 when there is no such unit. */
int solvicVirtualUnitPlugged(uint32_t unit);
/* As solvicVirtualParameter(), of unit `unit`; -1 also when there is none. */
int32_t solvicVirtualUnitParameter(uint32_t unit, uint8_t parameter_id);

/* ---- replaying a capture
 * SOLVIC_VIRTUAL_REPLAY=FILE makes the drop-in answer from the capture FILE
 * instead of the unit's model, at its pace (SOLVIC_VIRTUAL_REPLAY_SPEED=0:
 * as fast as asked); see docs/capture.md. These start a replay from a
 * program and tell how it went. */

/* Replays the capture at `path` from now on, at its pace when `paced` is not
 * 0; NULL goes back to the model. Returns 0 when the capture cannot be read:
 * the unit is then absent (and solvicVirtualReplayOutcome() says why). */
int solvicVirtualReplay(const char* path, int paced);

/* 0 when the replay matched to the capture's end (or none runs), 1 after a
 * call that did not match the capture, 2 after a call beyond its end, 3 when
 * it could not be read, 4 while it matches but operations of the capture are
 * left (the program made fewer than were recorded: asked at the program's
 * end, a failure too; the report names how many and the first of them).
 * Copies the report (or "") to `text`, cut to `size` - 1 bytes and
 * NUL-terminated. */
#define SOLVIC_VIRTUAL_REPLAY_MISMATCH 1
#define SOLVIC_VIRTUAL_REPLAY_ENDED 2
#define SOLVIC_VIRTUAL_REPLAY_UNREADABLE 3
#define SOLVIC_VIRTUAL_REPLAY_UNFINISHED 4
int32_t solvicVirtualReplayOutcome(char* text, uint32_t size);

/* Recorded operations the program has not made yet (queue queries that
 * found nothing are not counted): 0 after a faithful replay to the end. */
uint32_t solvicVirtualReplayRemaining(void);

#ifdef __cplusplus
}
#endif

#endif /* SOLVIC_VIRTUAL_CONTROL_H */
