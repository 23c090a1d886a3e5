#!/usr/bin/python3
"""How long a command takes to show on its state topic, beside the broker's
own round trip, measured in one run against a local mosquitto with
TCP_NODELAY on.

    SOLVIC_TOOL=build-release/tools/solvic tests/mqtt/latency_probe.py [ROUNDS]

Not a test: it prints the medians and their ratio. The probe's own socket
has TCP_NODELAY too, so that neither side's Nagle algorithm is measured.
"""

import os
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

import paho.mqtt.client as paho

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "support" / "python"))
from solvic_test_helpers import free_port, stop_process, wait_until  # noqa: E402


class Probe:
    def __init__(self, port):
        self.arrived = threading.Event()
        self.expect = None
        self.online = False
        self.client = paho.Client(client_id=f"latency-probe-{os.getpid()}")
        self.client.on_message = self._on_message
        self.client.connect("127.0.0.1", port)
        self.client.socket().setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.client.loop_start()

    def _on_message(self, client, userdata, message):
        if message.topic.endswith("/availability"):
            self.online = message.payload == b"online"
        if (message.topic, message.payload.decode()) == self.expect and not message.retain:
            self.arrived.set()

    def subscribe(self, topic):
        done = threading.Event()
        self.client.on_subscribe = lambda *args: done.set()
        self.client.subscribe(topic, qos=1)
        done.wait(5)

    def trip(self, send_topic, payload, watch_topic, watch_payload):
        self.arrived.clear()
        self.expect = (watch_topic, watch_payload)
        start = time.perf_counter()
        self.client.publish(send_topic, payload, qos=1)
        if not self.arrived.wait(5):
            raise AssertionError(f"no {watch_payload} on {watch_topic}")
        return (time.perf_counter() - start) * 1000


def median_of(rounds, trip):
    trip(0)  # the first one pays for warming up
    return statistics.median(trip(index) for index in range(rounds))


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 200
    with tempfile.TemporaryDirectory() as directory:
        port = free_port()
        config = Path(directory) / "mosquitto.conf"
        config.write_text(f"listener {port} 127.0.0.1\nallow_anonymous true\npersistence false\n"
                          "set_tcp_nodelay true\n")
        broker = subprocess.Popen(["/usr/sbin/mosquitto", "-c", str(config)],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        tool = None
        try:
            def listening():
                try:
                    socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
                    return True
                except OSError:
                    return False
            wait_until(listening, what="mosquitto")
            probe = Probe(port)

            probe.subscribe("probe/echo")
            echo = median_of(rounds, lambda i: probe.trip("probe/echo", str(i), "probe/echo", str(i)))

            # No state file: its rewrite after every change would be measured too.
            environment = {k: v for k, v in os.environ.items() if k != "SOLVIC_VIRTUAL_STATE"}
            tool = subprocess.Popen([os.environ["SOLVIC_TOOL"], "--virtual", "mqtt", "--broker",
                                     f"mqtt://127.0.0.1:{port}", "--poll-interval", "600"],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                    env=environment)
            probe.subscribe("solvic/2025/#")
            words = ("OFF", "ON")
            wait_until(lambda: probe.online, what="the tool")
            command = median_of(rounds, lambda i: probe.trip(
                "solvic/2025/cec/set", words[i % 2], "solvic/2025/cec/state", words[i % 2]))
        finally:
            if tool:
                stop_process(tool)
            stop_process(broker)
    print(f"broker round trip: median {echo:.3f} ms")
    answer = os.environ.get("SOLVIC_VIRTUAL_LATENCY_MS", "1")
    print(f"command -> state:  median {command:.3f} ms (the unit answers in {answer} ms)")
    print(f"mqtt_over_echo:    {command / echo:.2f}")


if __name__ == "__main__":
    main()
