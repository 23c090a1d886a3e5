"""The control panel in a real browser: headless Chromium, driven by
Selenium, against `solvic --virtual serve`. Skipped (exit 77) when Chromium,
its driver or selenium is missing.

The page must show the firmware version and the decoded HDR info-frame, change
a setting at the unit (seen in the virtual unit's state file), write an EDID
and read it back, report an unplug and the unit's return, work from the
keyboard, fit a phone-sized window, and load nothing from anywhere but its own
server. A screenshot goes to $SOLVIC_PANEL_SCREENSHOT (docs/panel.png).
"""

import json
import os
import shutil
import tempfile

import pytest

from conftest import wait_until
from test_api import edid_with_name

CHROMIUM = shutil.which("chromium") or shutil.which("chromium-browser")
CHROMEDRIVER = shutil.which("chromedriver") or ("/usr/bin/chromedriver" if os.path.exists("/usr/bin/chromedriver") else None)
try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.ui import Select
except ImportError:  # pragma: no cover - depends on the machine
    webdriver = None

_missing = [name for name, found in (("chromium", CHROMIUM), ("chromium-driver", CHROMEDRIVER),
                                     ("python3-selenium", webdriver)) if not found]
if _missing:
    print("skipped: not installed: " + ", ".join(_missing))
    pytest.exit("not installed: " + ", ".join(_missing), returncode=77)

CEC_ID = 0x38


@pytest.fixture
def browser():
    profile = tempfile.mkdtemp(prefix="solvic-chromium-")
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--user-data-dir=" + profile, "--window-size=1280,1900"):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium's sandbox refuses to run as root
    options.set_capability("goog:loggingPrefs", {"performance": "ALL", "browser": "ALL"})
    driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
    driver.set_script_timeout(10)
    try:
        yield driver
    finally:
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)


def text_of(driver, element_id):
    return driver.find_element(By.ID, element_id).text


def wait_text(driver, element_id, wanted, what=None):
    return wait_until(lambda: wanted in text_of(driver, element_id), what=what or "%r in #%s" % (wanted, element_id))


def test_the_panel_in_a_real_browser(panel, browser, tmp_path):
    browser.get(panel.url)

    # The version, the connection and the decoded HDR info-frame.
    wait_until(lambda: text_of(browser, "firmware") == "1.00 virtual", what="the firmware version")
    wait_text(browser, "connection", "unit connected")
    wait_text(browser, "infoframe", "SMPTE ST 2084")
    assert "MaxCLL" in text_of(browser, "infoframe") or "Max cll" in text_of(browser, "infoframe")
    assert "token" not in browser.current_url, "the token is taken out of the address bar"
    # Each of the six info-frames, decoded with its checksum checked.
    for kind, name in (("avi", "AVI"), ("audio", "audio"), ("spd", "SPD"), ("hvs", "vendor"),
                       ("vsi", "vendor"), ("hdr", "HDR")):
        browser.find_element(By.ID, "infoframe-tabs-" + kind).click()
        wait_until(lambda: browser.find_element(By.ID, "infoframe").get_attribute("data-frame") == kind
                   and "valid" in text_of(browser, "infoframe"), what="the %s info-frame" % kind)
        assert name.lower() in text_of(browser, "infoframe").lower()

    # A switch flipped with the mouse reaches the unit.
    cec = wait_until(lambda: browser.find_elements(By.ID, "setting-cec"), what="the cec control")[0]
    assert cec.is_selected(), "the virtual unit's cec is on at power-on"
    cec.click()
    wait_until(lambda: panel.unit_parameter(CEC_ID) == 0, what="cec off at the unit")
    wait_text(browser, "setting-cec-current", "off")

    # ... and from the keyboard.
    browser.execute_script("document.getElementById('setting-cec').focus()")
    browser.switch_to.active_element.send_keys(Keys.SPACE)
    wait_until(lambda: panel.unit_parameter(CEC_ID) == 1, what="cec on again, from the keyboard")

    # A preset shows the index its control takes, not the byte the unit keeps.
    preset = browser.find_element(By.ID, "setting-autopreset-4k60")
    preset.clear()
    preset.send_keys("2", Keys.ENTER)
    wait_until(lambda: panel.unit_parameter(0x2F) == 6, what="preset 2's byte at the unit")
    wait_until(lambda: text_of(browser, "setting-autopreset-4k60-current") == "now: 2",
               what="the preset's index on the panel")

    # An EDID uploaded from a file and read back.
    _, _, rx0 = panel.get("/api/edid/rx/0")
    edid_file = tmp_path / "browser.bin"
    edid_file.write_bytes(edid_with_name(rx0["bytes"], "Browser Test"))
    browser.find_element(By.ID, "edid-file").send_keys(str(edid_file))
    Select(browser.find_element(By.ID, "edid-target")).select_by_value("2")
    browser.find_element(By.ID, "edid-upload").click()
    wait_text(browser, "toast", "EDID written to target 2")
    browser.find_element(By.ID, "edid-tabs-rx0").click()
    wait_text(browser, "edid", "Browser Test", "the uploaded EDID's monitor name")
    assert bytes.fromhex(panel.get("/api/edid/rx/0")[2]["bytes"]) == edid_file.read_bytes()
    assert browser.find_element(By.ID, "edid-download").get_attribute("href").startswith("blob:")

    # The wire view shows the frames of the setting.
    wait_text(browser, "wire", "10 04 e0 38 00", "the frame of set cec off")

    browser.execute_script("window.scrollTo(0, 0)")
    screenshot = os.environ.get("SOLVIC_PANEL_SCREENSHOT") or str(tmp_path / "panel.png")
    assert browser.get_screenshot_as_file(screenshot)

    # An unplug is reported, and so is the unit's return.
    browser.find_element(By.ID, "unplug").click()
    wait_text(browser, "connection", "unit not reachable")
    browser.find_element(By.ID, "plug").click()
    wait_text(browser, "connection", "unit connected")

    # Readable on a phone: nothing wider than the window.
    browser.set_window_size(390, 844)
    wait_until(lambda: browser.execute_script(
        "return document.documentElement.scrollWidth <= window.innerWidth"), what="no sideways scrolling")

    # Nothing left the machine: every request the page made went to its own
    # server, and no content was refused by the page's policy.
    requests = []
    for entry in browser.get_log("performance"):
        message = json.loads(entry["message"])["message"]
        # The browser's own pages (the first tab's) are not the panel's.
        if message["method"] == "Network.requestWillBeSent" and \
                message["params"].get("documentURL", "").startswith(panel.origin + "/"):
            requests.append(message["params"]["request"]["url"])
    assert requests, "the performance log shows the page's requests"
    foreign = [url for url in requests if not url.startswith((panel.origin + "/", "blob:", "data:"))]
    assert not foreign, foreign
    refused = [e["message"] for e in browser.get_log("browser") if "Content Security Policy" in e["message"]]
    assert not refused, refused
