"""The MQTT figures: the time from publishing `cec/set` to seeing `cec/state`
change through `solvic --virtual mqtt`, over a round trip through the same
broker without the tool."""

import os
import random
import shutil
import socket
import statistics
import subprocess
import threading
import time

from tool_figures_setup import STARTUP_TIMEOUT, Skipped, stop


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def mqtt_figures(setup):
    mosquitto = shutil.which("mosquitto", path=os.environ.get("PATH", "") + ":/usr/sbin")
    try:
        import paho.mqtt.client as paho
    except ImportError:
        paho = None
    if not mosquitto or paho is None:
        raise Skipped("needs mosquitto and python3-paho-mqtt")
    rounds = 10 if setup.quick else 100
    port = free_port()
    config = setup.scratch / "mosquitto.conf"
    config.write_text(f"listener {port} 127.0.0.1\nallow_anonymous true\nset_tcp_nodelay true\n"
                      "persistence false\n")
    broker = subprocess.Popen([mosquitto, "-c", str(config)], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    tool = None
    try:
        arrived = {}
        condition = threading.Condition()

        def on_message(_client, _userdata, message):
            with condition:
                arrived[message.topic] = (message.payload.decode(errors="replace"),
                                          time.perf_counter())
                condition.notify_all()

        client = paho.Client(client_id="solvic-bench-%d" % os.getpid())
        client.on_message = on_message
        deadline = time.monotonic() + STARTUP_TIMEOUT
        while True:
            try:
                client.connect("127.0.0.1", port)
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise RuntimeError("the broker did not start")
                time.sleep(0.05)
        client.socket().setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        client.loop_start()

        def wait_for(topic, payload, since):
            with condition:
                ok = condition.wait_for(
                    lambda: topic in arrived and arrived[topic][0] == payload
                    and arrived[topic][1] >= since, timeout=10)
            if not ok:
                raise RuntimeError(f"{topic} never showed {payload}")
            return arrived[topic][1] - since

        client.subscribe([("bench/echo", 0), ("solvic/2025/cec/state", 0),
                          ("solvic/2025/availability", 0)])
        time.sleep(0.2)
        # Each message leaves after a pause of random length under a
        # millisecond: back to back, the trips would lock onto the virtual
        # unit's millisecond steps and all land on one side of an answer.
        pauses = random.Random(12345)
        echo = []
        for i in range(rounds):
            time.sleep(pauses.random() / 1000)
            since = time.perf_counter()
            client.publish("bench/echo", str(i))
            echo.append(wait_for("bench/echo", str(i), since))

        # No state file: the virtual unit writes and syncs it on every change,
        # inside the bridge call, a cost of the stand-in and not of the tool
        # (a real unit keeps its own settings).
        tool = subprocess.Popen(
            [str(setup.tool), "--virtual", "mqtt", "--broker",
             f"mqtt://127.0.0.1:{port}"],
            env=setup.environment(1), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        # The tool is ready when it says the unit is online.
        with condition:
            ready = condition.wait_for(
                lambda: arrived.get("solvic/2025/availability", ("",))[0] == "online" or
                tool.poll() is not None, timeout=STARTUP_TIMEOUT)
        if tool.poll() is not None:
            error = tool.stderr.read().strip()
            if "not built" in error or "built without" in error:
                raise Skipped(error.splitlines()[-1])
            raise RuntimeError(f"solvic mqtt ended: {error}")
        if not ready:
            raise RuntimeError("solvic mqtt published no state")
        trip = []
        for i in range(rounds):
            payload = "ON" if i % 2 == 0 else "OFF"
            time.sleep(pauses.random() / 1000)
            since = time.perf_counter()
            client.publish("solvic/2025/cec/set", payload)
            trip.append(wait_for("solvic/2025/cec/state", payload, since))
        client.loop_stop()
        client.disconnect()
    finally:
        if tool is not None:
            stop(tool)
        stop(broker)
    echo_ms, trip_ms = statistics.median(echo) * 1e3, statistics.median(trip) * 1e3
    # The unit's answer time as the library sees it, paced the same way.
    answer_ms = setup.reference_value("answer-time", str(rounds), latency_ms=1)
    return {"mqtt_command_to_state_ms": round(trip_ms, 3), "broker_echo_ms": round(echo_ms, 3),
            "unit_answer_ms": round(answer_ms, 3),
            "mqtt_over_echo": round(trip_ms / echo_ms, 2),
            # The goal: 1.5 times the broker's round trip, plus the unit's answer.
            "mqtt_over_goal": round(trip_ms / (1.5 * echo_ms + answer_ms), 3)}
