// The owner's multiplexer driven with fake connections, a scripted bridge and
// the fake clock: what each client receives and what reaches the bridge.
#include "share/unit_owner.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "support/scripted_bridge.h"

namespace {

using namespace solvic::share;
using solvic::testing::Bytes;
using solvic::testing::FakeClock;
using solvic::testing::Op;
using solvic::testing::ScriptedBridge;

// What a client received, parsed back.
struct Received {
  MessageType type;
  std::int32_t status;
  std::uint32_t x, pid;
  std::uint8_t code;
  // A copy, because the parsed message points into the buffer lent to send(), which need not
  // outlast that call.
  Bytes bytes;
};

// Stands in for the transport. It records within the call, so a test can look at the outcome as
// soon as owner.receive(), tick() or disconnect() returns, without threads or waiting.
class FakeConnections : public OwnerConnections {
 public:
  void send(ClientId client, const std::uint8_t* bytes, std::size_t length) noexcept override {
    Message m;
    const Parsed parsed = parseMessage(bytes, length, Direction::toClient, m);
    EXPECT_EQ(parsed.status, ParseStatus::ok);
    // Each send() must hand over one whole message with nothing behind it.
    EXPECT_EQ(parsed.consumed, length);
    received[client].push_back(
        {m.type, m.status, m.x, m.pid, m.code, Bytes(m.bytes, m.bytes + m.length)});
  }
  // Just noted, in order. The owner is not called back with disconnect(), so a test that wants the
  // client gone has to say so itself.
  void close(ClientId client) noexcept override { closed.push_back(client); }

  std::map<ClientId, std::vector<Received>> received;
  std::vector<ClientId> closed;
};

class UnitOwnerTest : public ::testing::Test {
 protected:
  // One unit is attached for every test, which is why getNumDevices answers 1 below.
  UnitOwnerTest() { bridge.attach("2025"); }

  // Connects and says HELLO, which must come before anything else a client sends. The result is
  // the owner's id for the connection, not the pid. The welcome it checks is also the client's
  // first received message, so last() has something to return from then on.
  ClientId client(std::uint32_t pid) {
    ClientId id = 0;
    EXPECT_TRUE(owner.connect(id));
    Message hello;
    hello.type = MessageType::hello;
    hello.protocol = kProtocolVersion;
    hello.pid = pid;
    deliver(id, hello);
    EXPECT_EQ(last(id).type, MessageType::welcome);
    return id;
  }
  // Goes through the real encoding, so the owner parses bytes as it would from a connection. The
  // ASSERT leaves this helper alone, not the test that called it.
  void deliver(ClientId id, const Message& m) {
    std::uint8_t out[kMaxEncoded];
    const std::size_t size = encodeMessage(m, out);
    ASSERT_NE(size, 0u);
    owner.receive(id, out, size);
  }
  void simple(ClientId id, MessageType type, std::uint8_t code = 0) {
    Message m;
    m.type = type;
    m.code = code;
    deliver(id, m);
  }
  // What `a` and `b` mean depends on the operation: a handle and a length for a read, the two
  // timeouts for setTimeouts. For a write the given `b` is ignored and the frame's size sent,
  // since the parser refuses a length that disagrees with the frame.
  void op(ClientId id, Operation operation, std::uint32_t a = 0, std::uint32_t b = 0,
          const Bytes& frame = {}) {
    Message m;
    m.type = MessageType::operation;
    m.operation = operation;
    m.a = a;
    m.b = operation == Operation::write ? static_cast<std::uint32_t>(frame.size()) : b;
    m.bytes = frame.data();
    m.length = static_cast<std::uint32_t>(frame.size());
    deliver(id, m);
  }
  // Needs at least one received message. The reference is good until the client receives another,
  // as the vector may then move its elements.
  const Received& last(ClientId id) { return connections.received[id].back(); }
  // Counts answers to operations alone, so a welcome, a change or an ended call does not disturb
  // it. Zero means that the client's operation is still waiting.
  std::size_t results(ClientId id) {
    std::size_t n = 0;
    for (const Received& r : connections.received[id]) n += r.type == MessageType::result;
    return n;
  }

  // The order of these members matters: the bridge runs on the clock, the tables come from both,
  // and the owner is built from the tables and the connections. Being last, the owner is also
  // destroyed first, while all it refers to still exists.
  FakeClock clock;
  ScriptedBridge bridge{clock};
  solvic::link::UsbBridge table = bridge.table();
  solvic::link::Clock clockTable = clock.table();
  FakeConnections connections;
  UnitOwner owner{table, clockTable, connections, 77, "solvic-owner"};
};

TEST_F(UnitOwnerTest, ASecondCallWaitsWholeForTheFirstToEnd) {
  const ClientId a = client(10), b = client(20);
  simple(a, MessageType::begin);
  op(a, Operation::open, 0);
  ASSERT_EQ(last(a).status, 0);
  const std::uint32_t handleA = last(a).x;

  simple(b, MessageType::begin);
  op(b, Operation::open, 0);
  EXPECT_EQ(results(b), 0u) << "b's operation ran inside a's call";
  // While an operation of b is held back, the owner wants no more input from b.
  EXPECT_FALSE(owner.readyForInput(b));

  op(a, Operation::write, handleA, 0, {0xAA, 0x01});
  op(a, Operation::close, handleA);
  // Closing the handle does not pass the unit on. Until a sends END the turn is still a's, and b's
  // open has not reached the bridge.
  EXPECT_EQ(results(b), 0u);
  EXPECT_EQ(bridge.ops(), (std::vector<Op>{Op::Open, Op::Write, Op::Close}));

  // END grants the turn and runs b's waiting operation before it returns, so the result is already
  // there on the next line.
  simple(a, MessageType::end);
  ASSERT_EQ(results(b), 1u);
  EXPECT_EQ(last(b).status, 0);
  EXPECT_TRUE(owner.readyForInput(b));
  EXPECT_EQ(owner.activeClient(), b);
  EXPECT_EQ(bridge.ops(), (std::vector<Op>{Op::Open, Op::Write, Op::Close, Op::Open}));
}

// c asks before b though b connected first, so a grant by order of connection would fail here.
TEST_F(UnitOwnerTest, TransactionsAreGrantedInTheOrderAskedFor) {
  const ClientId a = client(1), b = client(2), c = client(3);
  simple(a, MessageType::begin);
  simple(c, MessageType::begin);
  simple(b, MessageType::begin);
  simple(a, MessageType::end);
  EXPECT_EQ(owner.activeClient(), c);
  simple(c, MessageType::end);
  EXPECT_EQ(owner.activeClient(), b);
}

TEST_F(UnitOwnerTest, AClientKilledMidCallFreesTheUnitAtOnce) {
  const ClientId a = client(10), b = client(20);
  simple(a, MessageType::begin);
  op(a, Operation::open, 0);
  simple(b, MessageType::begin);
  op(b, Operation::getNumDevices);
  EXPECT_EQ(results(b), 0u);

  // Losing the client does the work of its missing close and END: its handle is closed, its turn
  // ends, and b's waiting operation is answered within this call.
  owner.disconnect(a);
  EXPECT_EQ(bridge.openHandles(), 0u);
  ASSERT_EQ(results(b), 1u);
  EXPECT_EQ(last(b).x, 1u);
  EXPECT_EQ(owner.clients(), 1u);
}

TEST_F(UnitOwnerTest, ACallOverTheMaximumIsEndedAndTheNextGoesOn) {
  const ClientId a = client(10), b = client(20);
  simple(a, MessageType::begin);
  op(a, Operation::open, 0);
  simple(b, MessageType::begin);
  op(b, Operation::getNumDevices);
  // a keeps asking, never silent, up to the maximum.
  bridge.queryCostMs = 0;
  // Each round sends an operation, so the limit on silence is not what ends the call. The steps
  // add up to kTransactionMaxMs, at which the call still stands; the second after the loop takes
  // it over.
  for (std::uint32_t t = 0; t < kTransactionMaxMs; t += 1000) {
    clock.advance(1000);
    op(a, Operation::checkRxQueue, 1);
    owner.tick();
  }
  EXPECT_EQ(results(b), 0u);
  clock.advance(1000);
  owner.tick();
  EXPECT_EQ(last(a).type, MessageType::ended);
  EXPECT_EQ(last(a).code, static_cast<std::uint8_t>(EndReason::timedOut));
  EXPECT_EQ(results(b), 1u);

  // a's call is over for the owner: what it still sends fails, and its END
  // and next call are taken.
  op(a, Operation::checkRxQueue, 1);
  EXPECT_EQ(last(a).status, kCallEndedStatus);
  // Its handle it may still give back, and the device is closed with it.
  op(a, Operation::close, 1);
  EXPECT_EQ(last(a).status, 0);
  EXPECT_EQ(owner.openDevices(), 0u);
  // A late END for a call the owner has already ended is no breach of the protocol, and neither is
  // the BEGIN after it, which queues behind b. A breach would show in `closed`.
  simple(a, MessageType::end);
  simple(a, MessageType::begin);
  EXPECT_TRUE(connections.closed.empty());
}

TEST_F(UnitOwnerTest, ASilentClientLosesItsCall) {
  const ClientId a = client(10), b = client(20);
  simple(a, MessageType::begin);
  op(a, Operation::getNumDevices);
  simple(b, MessageType::begin);
  // The limit itself is still allowed: at exactly kSilenceMaxMs a keeps its turn, and one more
  // millisecond loses it. The BEGIN from b does not count as a sign of life from a.
  clock.advance(kSilenceMaxMs);
  owner.tick();
  EXPECT_EQ(owner.activeClient(), a);
  clock.advance(1);
  owner.tick();
  EXPECT_EQ(last(a).code, static_cast<std::uint8_t>(EndReason::silent));
  EXPECT_EQ(owner.activeClient(), b);
}

TEST_F(UnitOwnerTest, AHandleHeldOpenIsSharedWithAnotherClientsCall) {
  const ClientId held = client(10), other = client(20);
  simple(held, MessageType::begin);
  op(held, Operation::open, 0);
  const std::uint32_t heldHandle = last(held).x;
  // END gives up the turn but not the handle, which stays open for this client's next call.
  simple(held, MessageType::end);

  simple(other, MessageType::begin);
  op(other, Operation::open, 0);
  ASSERT_EQ(last(other).status, 0);
  const std::uint32_t otherHandle = last(other).x;
  op(other, Operation::write, otherHandle, 0, {0xAA, 0x13});
  op(other, Operation::close, otherHandle);
  simple(other, MessageType::end);
  // The other client's open and close were answered without the bridge: the real device was opened
  // once and is kept for the first holder.
  EXPECT_EQ(bridge.count(Op::Open), 1u);
  EXPECT_EQ(bridge.count(Op::Close), 0u);

  simple(held, MessageType::begin);
  op(held, Operation::write, heldHandle, 0, {0xAA, 0x14});
  EXPECT_EQ(last(held).status, 0);
  // calls[0] is the open and calls[1] the other client's write, so both clients' writes must have
  // gone out on the same real handle.
  EXPECT_EQ(bridge.calls.back().handle, bridge.calls[1].handle) << "not the one real handle";
  // The other client has given its handle back, so this is the last holder, and its going closes
  // the real device.
  owner.disconnect(held);
  EXPECT_EQ(bridge.count(Op::Close), 1u);
  EXPECT_EQ(owner.openDevices(), 0u);
}

TEST_F(UnitOwnerTest, EachClientsTimeoutsAreInForceForItsOperations) {
  const ClientId a = client(1), b = client(2);
  // b comes second, so 4000 ms is what the bridge was last given when a's next turn begins.
  for (const auto& [id, ms] : {std::pair{a, 100u}, std::pair{b, 4000u}}) {
    simple(id, MessageType::begin);
    op(id, Operation::setTimeouts, ms, ms);
    op(id, Operation::open, 0);
    simple(id, MessageType::end);
  }
  bridge.clearCalls();
  simple(a, MessageType::begin);
  op(a, Operation::read, 1, 64);
  op(a, Operation::getTimeouts);
  EXPECT_EQ(last(a).x, 100u);
  ASSERT_GE(bridge.calls.size(), 2u);
  // Before a's read the owner has to put a's 100 ms back in force, or the read would run with b's
  // 4000. The second read finds them in force and sets nothing.
  EXPECT_EQ(bridge.calls[0].op, Op::SetTimeouts);
  EXPECT_EQ(bridge.calls[0].first, 100u);
  EXPECT_EQ(bridge.calls[1].op, Op::Read);
  op(a, Operation::read, 1, 64);
  EXPECT_EQ(bridge.count(Op::SetTimeouts), 1u) << "set again though in force";
}

TEST_F(UnitOwnerTest, FramesWrittenGoToTheOtherWatchers) {
  const ClientId writer = client(10), watcher = client(20), deaf = client(30);
  simple(writer, MessageType::watch, 1);
  simple(watcher, MessageType::watch, 1);
  simple(writer, MessageType::begin);
  op(writer, Operation::open, 0);
  op(writer, Operation::write, 1, 0, {0xAA, 0x0C, 0x01});
  const Received& change = last(watcher);
  EXPECT_EQ(change.type, MessageType::change);
  EXPECT_EQ(change.pid, 10u);
  EXPECT_EQ(change.bytes, (Bytes{0xAA, 0x0C, 0x01}));
  // The writer watches too, yet the last thing it got is its result: a client is not told of its
  // own frames.
  EXPECT_EQ(last(writer).type, MessageType::result);
  EXPECT_TRUE(connections.received[deaf].size() == 1);  // its welcome alone

  simple(watcher, MessageType::watch, 0);
  op(writer, Operation::write, 1, 0, {0xAA, 0x0D});
  // After WATCH 0 the second frame is not passed on, so the last message is still the change with
  // the first frame.
  EXPECT_EQ(last(watcher).type, MessageType::change);
  EXPECT_EQ(last(watcher).bytes, (Bytes{0xAA, 0x0C, 0x01}));
}

TEST_F(UnitOwnerTest, TellsWhoOwnsAndHowManyClients) {
  const ClientId a = client(1);
  client(2);
  // Asked without a BEGIN: unlike an operation, this question needs no turn.
  simple(a, MessageType::ownerInfo);
  EXPECT_EQ(last(a).type, MessageType::owner);
  EXPECT_EQ(last(a).pid, 77u);
  EXPECT_EQ(last(a).x, 0u);
  EXPECT_EQ(std::string(last(a).bytes.begin(), last(a).bytes.end()), "solvic-owner");
}

TEST_F(UnitOwnerTest, FaultyClientsGetAnErrorAndAreClosed) {
  const ClientId garbage = client(1), early = client(2), rude = client(3);
  // The length of 3 is right and the body complete; it is the type 0x42 that the owner does not
  // know.
  const std::uint8_t junk[] = {3, 0, 0, 0, 0x42, 1, 2};
  owner.receive(garbage, junk, sizeof junk);
  EXPECT_EQ(last(garbage).code, static_cast<std::uint8_t>(ErrorCode::malformed));
  op(early, Operation::getNumDevices);  // outside a call
  EXPECT_EQ(last(early).code, static_cast<std::uint8_t>(ErrorCode::unexpected));
  ClientId silent = 0;
  ASSERT_TRUE(owner.connect(silent));
  simple(silent, MessageType::begin);  // before its HELLO
  EXPECT_EQ(last(silent).type, MessageType::error);
  // In the order of their faults. The client called rude is missing from the list: a wrong handle
  // fails the operation but does not cost the connection.
  EXPECT_EQ(connections.closed, (std::vector<ClientId>{garbage, early, silent}));

  // An unknown handle gets the bridge's status for one, and nothing else.
  simple(rude, MessageType::begin);
  op(rude, Operation::write, 5, 0, {0xAA});
  EXPECT_EQ(last(rude).status, kInvalidHandleStatus);
  // The owner looks the handle up itself, so the bridge never sees a number it did not give out.
  EXPECT_TRUE(bridge.calls.empty());
}

TEST_F(UnitOwnerTest, TheClientAfterTheLastRoomIsRefused) {
  ClientId id = 0;
  // A place is taken by connecting, before any HELLO. Freeing number 5 makes room for one more,
  // and the newcomer gets that same id.
  for (std::size_t i = 0; i < kMaxClients; ++i) ASSERT_TRUE(owner.connect(id));
  EXPECT_FALSE(owner.connect(id));
  owner.disconnect(5);
  EXPECT_TRUE(owner.connect(id));
  EXPECT_EQ(id, 5u);
}

}  // namespace
