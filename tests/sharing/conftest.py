"""Without mosquitto or paho the mixed programs' test cannot run: the whole
run is skipped (exit 77, which CTest counts as skipped)."""
import os
import shutil

import pytest

SKIP_EXIT_CODE = 77


def pytest_sessionstart(session):
    mosquitto = shutil.which("mosquitto", path=os.environ.get("PATH", "") + ":/usr/sbin:/usr/bin")
    try:
        import paho.mqtt.client  # noqa: F401
        paho = True
    except ImportError:  # pragma: no cover - depends on the machine
        paho = False
    missing = [name for name, found in (("mosquitto", mosquitto), ("python3-paho-mqtt", paho)) if not found]
    if missing:
        print("skipped: not installed: " + ", ".join(missing))
        pytest.exit("not installed: " + ", ".join(missing), returncode=SKIP_EXIT_CODE)
