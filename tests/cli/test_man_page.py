"""The generated man page solvic.1, as `man solvic` shows it: its sections,
the commands it lists, and no text that the help's layout doubled or turned
into something it is not."""
import os
import re

import pytest

PAGE = os.environ["SOLVIC_MAN_PAGE"]


@pytest.fixture(scope="module")
def sections():
    """{section: [lines]}, and {subsection of OPTIONS: [.TP entries]}."""
    with open(PAGE) as f:
        lines = f.read().splitlines()
    found, entries, name = {}, {}, None
    subsection = None
    for i, line in enumerate(lines):
        if line.startswith(".SH "):
            name, subsection = line[4:].strip('"'), None
            found[name] = []
        elif line.startswith(".SS "):
            subsection = line[4:].strip('"')
            assert subsection not in entries, f"two subsections named {subsection}"
            entries[subsection] = []
        elif name is not None:
            found[name].append(line)
            if subsection and line == ".TP" and i + 1 < len(lines):
                entries[subsection].append(lines[i + 1])
    return found, entries


def test_the_name_line_is_not_repeated_in_the_description(sections):
    found, _ = sections
    text = "\n".join(l for lines in found.values() for l in lines)
    assert len(re.findall(r"(?i)the Solvic HDMI processor over USB", text)) == 1


def test_both_services_are_commands_under_one_heading(sections):
    found, entries = sections
    assert entries["Services:"] == ["serve", "mqtt"]
    assert [e for e in entries if "ervice" in e] == ["Services:"]
    commands = "\n".join(found["COMMANDS"])
    assert re.search(r"^\.B serve\b", commands, re.M) and re.search(r"^\.B mqtt\b", commands, re.M)
    assert "solvic-serve" in commands and "solvic-mqtt" in commands


def test_status_blocks_are_values_of_status_not_commands(sections):
    found, entries = sections
    listed = [e for group in entries.values() for e in group]
    for block in ("general", "rx0", "rx0\\-audio", "tx1\\-sink"):
        assert block not in listed
    status = [l for l in found["COMMANDS"] if "rx0\\-audio" in l or "rx0-audio" in l]
    assert status, "COMMANDS names the blocks as the values of status"
