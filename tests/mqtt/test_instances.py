"""One id, one instance: a second `solvic mqtt` under an id that a live
instance uses (from another host, or another process on this one) stops with
exit 2 and says who has the id, and the first keeps serving undisturbed; a
restart after the first is gone takes the id over. SOLVIC_MQTT_HOST_NAME
stands in for the host name, so that "other hosts" run on this machine."""

import json
import re
import signal

import pytest

from conftest import (AVAILABILITY, BASE, CEC_ID, WINDOWS, Recorder, command, posix_only, state, wait_online,
                      wait_until)

INSTANCE = BASE + "/instance"


def exited(tool):
    """The tool's exit status once it has ended by itself (bounded wait)."""
    return wait_until(lambda: (tool.process.poll(),) if tool.process.poll() is not None else None,
                      what="the instance to stop by itself")[0]


def retained(broker, topic):
    """What the broker keeps on `topic`, as a subscriber that comes now sees it."""
    late = Recorder(broker)
    try:
        return late.wait_for(topic)
    finally:
        late.close()


def test_instances_on_other_hosts_are_refused_and_the_first_keeps_serving(broker, recorder, start_tool):
    first = start_tool(broker, env={"SOLVIC_MQTT_HOST_NAME": "stage"})
    wait_online(recorder)
    first_record = json.loads(recorder.wait_for(INSTANCE))
    mark = recorder.count()
    # Each host with its unit of its own (a state file in its own directory).
    newcomers = [start_tool(broker, env={"SOLVIC_MQTT_HOST_NAME": host}, directory=host)
                 for host in ("hall.venue.lan", "foyer")]
    for newcomer, suggested in zip(newcomers, ("hall", "foyer")):
        assert exited(newcomer) == 2
        log = newcomer.log()
        assert ("id 2025 is in use by another instance (host stage, pid %d, started %s)"
                % (first_record["pid"], first_record["started"])) in log
        assert "--id " + suggested in log
    # The first told of each attempt, and nothing of the newcomers reached
    # the unit's topics: no state, no config. A newcomer that leaves while
    # messages are still on their way to it may have its connection reset,
    # and the broker then sends its last will: the first sets it right.
    for host in ("hall.venue.lan", "foyer"):
        assert f"another instance (host {host}, " in first.log()
    assert not [(t, p) for t, p, _ in recorder.snapshot()[mark:]
                if t.startswith(BASE) and t not in (INSTANCE, AVAILABILITY)
                or t.startswith("homeassistant/")]
    wait_until(lambda: recorder.on(AVAILABILITY, mark)[-1:] in ([], ["online"]),
               what="availability online again")
    # The broker keeps the first's record: its last answer comes after the
    # newcomers' last records.
    wait_until(lambda: json.loads(recorder.latest(INSTANCE))["token"] == first_record["token"],
               what="the first's record as the last on the instance topic")
    assert json.loads(retained(broker, INSTANCE))["token"] == first_record["token"]
    assert retained(broker, AVAILABILITY) == "online"
    mark = recorder.count()
    recorder.publish(command("cec"), "OFF")
    recorder.wait_for(state("cec"), "OFF", mark)
    assert first.process.poll() is None and first.parameter(CEC_ID) == 0
    assert recorder.on(state("cec"), mark) == ["OFF"]


def test_a_second_process_on_the_same_host_is_refused_without_throwing_the_first_off(
        broker, recorder, start_tool):
    first = start_tool(broker)
    wait_online(recorder)
    second = start_tool(broker)
    assert exited(second) == 2
    assert "is in use by another instance" in second.log()
    assert first.process.poll() is None and "tried to use id 2025" in first.log()
    # Each with a client id of its own: the broker never threw the first off.
    log = broker.log.read_text()
    assert "already connected" not in log
    ids = re.findall(r"New client connected from \S+ as (solvic-mqtt-2025-[0-9a-f]{8})", log)
    assert len(set(ids)) == 2
    assert first.log().count("connected to mqtt://") == 1


@pytest.mark.parametrize("number", [pytest.param(signal.SIGKILL, id="kill-9"),
                                    pytest.param(signal.SIGTERM, id="clean-stop")])
def test_a_restart_after_the_instance_is_gone_takes_the_id_over(broker, recorder, start_tool, number):
    """Restarted at once: after kill -9 the broker may not have noticed yet
    (keep-alive), but the dead instance cannot answer the claim."""
    if WINDOWS and number == signal.SIGKILL:
        pytest.skip("wine's killed program keeps its connection")
    first = start_tool(broker)
    wait_online(recorder)
    old = json.loads(recorder.wait_for(INSTANCE))
    first.signal(number)
    first.process.wait()
    mark = recorder.count()
    again = start_tool(broker)
    wait_until(lambda: "taken over from the instance that had it last" in again.log(),
               what="the take-over")
    assert f"pid {old['pid']}, started {old['started']}" in again.log()
    wait_online(recorder, mark)
    record = json.loads(recorder.wait_for(INSTANCE, start=mark))
    assert record["token"] != old["token"]
    recorder.publish(command("cec"), "OFF")
    recorder.wait_for(state("cec"), "OFF", mark)
    assert again.process.poll() is None


def test_two_started_at_once_leave_exactly_one(broker, recorder, start_tool):
    for round_number in range(3):
        unit_id = f"race-{round_number}"
        # The last round's winner still holds its state file's unit: the
        # newcomers share it through its owner.
        pair = [start_tool(broker, ["--id", unit_id],
                           env={"SOLVIC_MQTT_HOST_NAME": host, "SOLVIC_OWNER_PROGRAM": None},
                           directory=host)
                for host in ("left", "right")]
        wait_until(lambda: any(tool.process.poll() is not None for tool in pair),
                   what="one of the two to stop")
        loser = next(tool for tool in pair if tool.process.poll() is not None)
        winner = pair[1 - pair.index(loser)]
        assert exited(loser) == 2
        winner_host = "left" if winner is pair[0] else "right"
        assert f"id {unit_id} is in use by another instance (host {winner_host}, " in loser.log()
        recorder.wait_for(f"solvic/{unit_id}/availability", "online")
        record = json.loads(retained(broker, f"solvic/{unit_id}/instance"))
        assert record["host"] == winner_host and record["state"] == "holding"
        assert winner.process.poll() is None


def test_the_holder_sets_right_an_availability_that_another_client_changed(broker, recorder,
                                                                          start_tool):
    """As a newcomer's last will would, when it vanishes while claiming."""
    start_tool(broker)
    wait_online(recorder)
    mark = recorder.count()
    recorder.publish(AVAILABILITY, "offline", retain=True)
    recorder.wait_for(AVAILABILITY, "online", mark)
    assert retained(broker, AVAILABILITY) == "online"


@posix_only
def test_a_holder_that_could_not_answer_keeps_the_id_on_its_return(broker, recorder, start_tool):
    """Stopped (SIGSTOP) past a newcomer's claim window, the first cannot
    answer, and the newcomer takes the id over; back (SIGCONT), the two
    holders meet and exactly one stays: the one started first."""
    first = start_tool(broker, env={"SOLVIC_MQTT_HOST_NAME": "stage"})
    wait_online(recorder)
    first.signal(signal.SIGSTOP)
    try:
        newcomer = start_tool(broker, env={"SOLVIC_MQTT_HOST_NAME": "hall"}, directory="hall")
        wait_until(lambda: "taken over from the instance that had it last (host stage" in newcomer.log(),
                   what="the take-over from the stopped instance")
    finally:
        first.signal(signal.SIGCONT)
    assert exited(newcomer) == 2
    assert "id 2025 is in use by another instance (host stage, " in newcomer.log()
    assert first.process.poll() is None
    wait_until(lambda: json.loads(recorder.latest(INSTANCE))["host"] == "stage",
               what="the first's record on the broker again")
    mark = recorder.count()
    recorder.publish(command("cec"), "OFF")
    recorder.wait_for(state("cec"), "OFF", mark)
    assert first.parameter(CEC_ID) == 0
