// Control functions of the counting bridge library, for the benchmark that
// loads it. The bridge exports the ten bridge operations under their usual
// names and answers every request at once from the request's own bytes: a
// write request with its command code and 0, a read request with as many
// bytes as its length byte asks for, the first of them the command code.
//
// It counts every call, and while recording it also notes each call with the
// arguments that decide what goes over the wire, so that two callers can be
// shown to make exactly the same calls in the same order.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// What a noted entry is: one of the ten operations, or an event that the
// benchmark notes itself (a sleep, a trace record, a message).
enum CountingOperation {
  COUNTING_GET_NUM_DEVICES = 1,
  COUNTING_GET_PRODUCT_STRING,
  COUNTING_OPEN,
  COUNTING_CLOSE,
  COUNTING_READ,
  COUNTING_WRITE,
  COUNTING_FLUSH_BUFFERS,
  COUNTING_SET_TIMEOUTS,
  COUNTING_GET_TIMEOUTS,
  COUNTING_CHECK_RX_QUEUE,
  COUNTING_SLEEP,
  COUNTING_TRACE,
  COUNTING_MESSAGE,
  COUNTING_OPERATION_COUNT
};

// One noted call: the operation, up to three of its arguments (or results)
// and a digest of the bytes it carried. Handles are left out: two callers
// that open the device separately get different ones.
typedef struct CountingEntry {
  uint32_t operation;
  uint32_t a, b, c;
  uint32_t digest;
} CountingEntry;

// Forgets the notes and the counts; answers at once from now on.
void countingBridgeReset(void);
// Starts or stops noting calls (the counts go on either way). Starting
// forgets the earlier notes.
void countingBridgeRecord(int on);
// How many entries were noted (at most the capacity of the note book), and
// a pointer to them, valid until the next reset or start.
size_t countingBridgeEntryCount(void);
const CountingEntry* countingBridgeEntries(void);
// Notes an event of the caller's among the bridge calls.
void countingBridgeNote(uint32_t operation, uint32_t a, uint32_t b, uint32_t c, const void* bytes,
                        uint32_t length);
// Calls of one operation since the last reset.
uint64_t countingBridgeCalls(uint32_t operation);

// Answer timing: an answer becomes visible to the receive-queue query
// `latencyUs` after its request was written (0: at once, without looking at
// any clock). A silent bridge never answers.
void countingBridgeSetLatencyUs(uint32_t latencyUs);
void countingBridgeSetSilent(int silent);

// The digest used for the bytes of an entry (FNV-1a).
uint32_t countingBridgeDigest(const void* bytes, uint32_t length);

#ifdef __cplusplus
}
#endif
