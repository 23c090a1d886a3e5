// The capture reader and writer on their own: what the writer writes reads
// back as it was, and the reader's bounds hold.
#include <gtest/gtest.h>

#include <sstream>

#include "capture_format.h"
#include "capture_writer.h"

namespace solvic::capture {
namespace {

// Captures are built here as text, one JSON object a line, and passed through read() to the
// reader. The first test parses the header and the operations below, checks values at the ends of
// their ranges, and writes the capture out again to compare it with the input. The others append
// something to the header that must be refused, and check the line number and reason in the
// ReadError.
constexpr const char* kHeader =
    R"({"format":"solvic-capture","version":1,"library":"1.0.0","platform":"linux-x86_64",)"
    R"("date":"2026-12-31T00:00:00Z","devices":[{"index":0,"serial":"2025",)"
    R"("description":"Solvic","link":"usb:1-2"}]})"
    "\n";

// One line of each operation, as the library writes them.
constexpr const char* kOperations =
    R"({"op":"getNumDevices","us":0,"status":0,"count":1})"
    "\n"
    R"({"op":"getProductString","us":5,"index":0,"option":0,"status":0,"bytes":"32303235"})"
    "\n"
    R"({"op":"open","us":5,"index":0,"status":0,"handle":18446744073709551615})"
    "\n"
    R"({"op":"flushBuffers","us":5,"handle":1,"transmit":1,"receive":1,"status":0})"
    "\n"
    R"({"op":"getTimeouts","us":4,"status":0,"readMs":1000,"writeMs":1000})"
    "\n"
    R"({"op":"setTimeouts","us":4,"readMs":0,"writeMs":4000,"status":0})"
    "\n"
    R"({"op":"write","us":4,"handle":1,"bytes":"111be000","status":-2147483648,"written":4})"
    "\n"
    R"({"op":"checkRxQueue","us":3,"handle":1,"status":0,"waiting":0,"queueStatus":0,"times":9,"spanUs":700})"
    "\n"
    R"({"op":"checkRxQueue","us":3,"handle":1,"status":0,"waiting":27,"queueStatus":1})"
    "\n"
    R"({"op":"read","us":3,"handle":1,"wanted":64,"status":0,"got":2,"bytes":"e000"})"
    "\n"
    R"({"op":"close","us":5,"handle":1,"status":2147483647})"
    "\n";

// A refusal comes back as an empty optional, with its line and reason left in `error`.
std::optional<Capture> read(const std::string& text, ReadError& error) {
  std::istringstream in(text);
  return readCapture(in, error);
}

TEST(CaptureReader, WhatTheWriterWritesReadsBackUnchanged) {
  const std::string text = std::string(kHeader) + kOperations;
  ReadError error;
  const std::optional<Capture> capture = read(text, error);
  ASSERT_TRUE(capture) << error.describe("c");
  ASSERT_EQ(capture->operations.size(), 11u);
  // The largest 64-bit handle has to survive exactly; a detour through a floating-point number
  // would round it.
  EXPECT_EQ(capture->operations[2].handle, UINT64_MAX);
  EXPECT_EQ(capture->operations[6].status, INT32_MIN);
  EXPECT_EQ(capture->operations[7].times, 9u);
  EXPECT_EQ(capture->operations[7].line, 9u);
  EXPECT_EQ(capture->header.devices.at(0).link, "usb:1-2");
  std::ostringstream out;
  writeCapture(*capture, out);
  // Compared as text: the field order and spacing of the constants above must stay as the writer
  // puts them out.
  EXPECT_EQ(out.str(), text);
}

TEST(CaptureReader, ALongLineIsRefusedWithoutReadingItWhole) {
  // A capture of one endless line (a device, a FIFO) ends at the bound.
  std::string text = kHeader;
  // One character over the bound with no newline after it; the check of the message below tells
  // this refusal from one for bad JSON.
  text += std::string(kMaxLineLength + 1, ' ');
  ReadError error;
  EXPECT_FALSE(read(text, error));
  EXPECT_EQ(error.line, 2u);
  EXPECT_NE(error.message.find("longer than 16384"), std::string::npos);
}

TEST(CaptureReader, NothingFollowsTheLineThatEndsTheCapture) {
  const std::string text = std::string(kHeader) +
                           R"({"stopped":"limit","limitMb":1})"
                           "\n" +
                           kOperations;
  ReadError error;
  EXPECT_FALSE(read(text, error));
  EXPECT_EQ(error.line, 3u);
}

TEST(CaptureReader, OnlyEmptyQueriesRepeat) {
  // `times` 2 with `waiting` 5 is the contradiction under test.
  const std::string text = std::string(kHeader) +
                           R"({"op":"checkRxQueue","us":3,"handle":1,"status":0,"waiting":5,)"
                           R"("queueStatus":0,"times":2,"spanUs":1})"
                           "\n";
  ReadError error;
  EXPECT_FALSE(read(text, error));
  EXPECT_EQ(error.describe("c"), "c:2: only queries that found nothing waiting repeat (\"times\")");
}

}  // namespace
}  // namespace solvic::capture
