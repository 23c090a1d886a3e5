"""The control panel in a real browser: headless Chromium, driven by
Selenium, against `solvic --virtual serve`. Skipped (exit 77) when Chromium,
its driver or selenium is missing.

The page must show the firmware version and the decoded HDR info-frame, change
a setting at the unit (seen in the virtual unit's state file), write an EDID
and read it back, report an unplug and the unit's return, work from the
keyboard, fit a phone-sized window, and load nothing from anywhere but its own
server. Its first screen sums up the signal and the sinks; the settings are
grouped by area; an unplugged unit is one sentence for the user, with the
readings marked stale; and no inline script runs. A screenshot of the first
screen goes to $SOLVIC_PANEL_SCREENSHOT (docs/panel.png).
"""

import json
import os
import shutil
import tempfile

import pytest

from conftest import Panel, wait_until
from solvic_test_helpers import AT_ONCE, free_port
from test_api import PAGE_DIR, edid_with_name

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
INPUT_PORT_ID = 0x19
OFFLINE = "The unit is not connected: check the USB cable"
READINGS = ("overview-band", "signal", "status-dump", "infoframe", "edid")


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
    wait_text(browser, "connection", "Unit connected")
    wait_text(browser, "infoframe", "SMPTE ST 2084")
    assert "MaxCLL" in text_of(browser, "infoframe") or "Max cll" in text_of(browser, "infoframe")
    assert "token" not in browser.current_url, "the token is taken out of the address bar"
    # The wire view, which alone brings the trace.
    wire_show = browser.find_element(By.ID, "wire-show")
    browser.execute_script("arguments[0].scrollIntoView({block: 'center'})", wire_show)
    wire_show.click()
    wait_until(lambda: browser.find_element(By.TAG_NAME, "body").get_attribute("data-events") == "traced",
               what="the traced event stream")
    browser.execute_script("window.scrollTo(0, 0)")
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
    tab = browser.find_element(By.ID, "edid-tabs-rx0")
    browser.execute_script("arguments[0].scrollIntoView({block: 'center'})", tab)  # not under the header
    tab.click()
    wait_text(browser, "edid", "Browser Test", "the uploaded EDID's monitor name")
    assert bytes.fromhex(panel.get("/api/edid/rx/0")[2]["bytes"]) == edid_file.read_bytes()
    assert browser.find_element(By.ID, "edid-download").get_attribute("href").startswith("blob:")

    # The wire view shows the frames of the setting.
    wait_text(browser, "wire", "10 04 e0 38 00", "the frame of set cec off")

    # An unplug is reported, and so is the unit's return.
    browser.execute_script("window.scrollTo(0, 0)")
    browser.find_element(By.ID, "unplug").click()
    wait_text(browser, "connection", OFFLINE)
    browser.find_element(By.ID, "plug").click()
    wait_text(browser, "connection", "Unit connected")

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
    console = browser.get_log("browser")
    refused = [e["message"] for e in console if "Content Security Policy" in e["message"]]
    assert not refused, refused
    # Every script of the page was loaded, and none failed as it ran (a name
    # one module uses and another does not export, say).
    scripts = {panel.origin + "/" + source.name for source in PAGE_DIR.glob("*.js")}
    assert scripts <= set(requests), sorted(scripts - set(requests))
    uncaught = [e["message"] for e in console if "Uncaught" in e["message"]]
    assert not uncaught, uncaught


def header_height(driver):
    return driver.execute_script("return document.querySelector('header').getBoundingClientRect().height")


def stale_readings(driver):
    """The readings marked stale, each with its section's visible mark."""
    return [box for box in READINGS
            if driver.find_element(By.ID, box).get_attribute("data-stale") == "true"
            and driver.execute_script("return !arguments[0].closest('section').querySelector('.stale-mark').hidden",
                                      driver.find_element(By.ID, box))]


def test_the_first_screen_says_what_comes_in_and_goes_out(panel, browser, tmp_path):
    browser.get(panel.url)
    wait_until(lambda: "Virtual AVR" in text_of(browser, "signal-sinks"), what="the sinks' names")
    source = {row.get_attribute("data-field"): row.find_element(By.TAG_NAME, "td").text
              for row in browser.find_elements(By.CSS_SELECTOR, "#signal-source tr")}
    # What the virtual source sends, as the MQTT sensors name it.
    assert source == {"resolution": "3840x2160p", "frame_rate": "60 Hz", "vic": "97", "colour_format": "RGB",
                      "hdr": "HDR10", "audio_channels": "2"}
    sinks = {row.get_attribute("data-sink"): row.find_element(By.TAG_NAME, "td").text
             for row in browser.find_elements(By.CSS_SELECTOR, "#signal-sinks tr")}
    assert sinks == {"tx0": "Virtual 4K TV (XVU)", "tx1": "Virtual AVR (XVU)"}

    # On the first screen: the band of what the unit is doing, and the
    # summary; the status blocks' raw bytes only behind their switch.
    bottom = browser.execute_script("return document.getElementById('signal').getBoundingClientRect().bottom")
    assert bottom < browser.execute_script("return window.innerHeight")
    assert not browser.find_element(By.ID, "status-dump").is_displayed()
    wait_until(lambda: "Virtual AVR" in text_of(browser, "overview-sinks"), what="the sinks in the band")
    assert text_of(browser, "overview-source") == "3840x2160p 60 Hz \u00b7 RGB \u00b7 HDR10 \u00b7 2 audio channels"
    assert text_of(browser, "overview-input") == "rx0 as the virtual unit holds it"
    assert text_of(browser, "overview-overrides") == "none on"

    # The screenshot of the first screen, as the virtual unit starts.
    browser.set_window_size(1280, 900)
    wait_until(lambda: "valid" in text_of(browser, "edid") and "SMPTE" in text_of(browser, "infoframe"),
               what="the first screen, read")
    browser.execute_script("window.scrollTo(0, 0)")
    screenshot = os.environ.get("SOLVIC_PANEL_SCREENSHOT") or str(tmp_path / "panel.png")
    assert browser.get_screenshot_as_file(screenshot)

    # A new monitor on Tx0 (target 0 of the virtual unit), written over the
    # API by another client, is on the page within 2 s, with no click (or as
    # much longer as SOLVIC_TEST_AT_ONCE gives a slowed server).
    _, _, tx0 = panel.get("/api/edid/tx/0")
    status, _, _ = panel.post("/api/edid/custom/0", {"bytes": edid_with_name(tx0["bytes"], "Summary TV").hex()})
    assert status == 200
    wait_until(lambda: "Summary TV (XVU)" in text_of(browser, "signal-sinks"), timeout=2 * AT_ONCE,
               what="the new monitor's name, within 2 s")
    wait_text(browser, "edid", "Summary TV", "the EDID shown, read again")

    # A base block that announces one extension more than the image holds:
    # the extension is missing, and no checksum is called wrong.
    announcing = bytearray(edid_with_name(tx0["bytes"], "Summary TV"))
    announcing[126] += 1
    announcing[127] = (-sum(announcing[:127])) % 256
    assert panel.post("/api/edid/custom/0", {"bytes": announcing.hex()})[0] == 200
    browser.get(panel.url)
    wait_until(lambda: "missing from the image" in text_of(browser, "edid"), what="the missing extension")
    assert "wrong" not in text_of(browser, "edid")

    # A change by the panel (another page's, here) is in the band at once, with when and by whom.
    assert panel.post("/api/settings/hdr-disable", {"value": "on"})[0] == 200
    assert panel.post("/api/infoframes/hdr", {"bytes": "870104" + "00" + "01020304", "fix_checksum": True})[0] == 200
    wait_until(lambda: "custom HDR frame sent" in text_of(browser, "overview-overrides"), what="the frame sent, in the band")
    chips = text_of(browser, "overview-overrides")
    assert "HDR off as set at " in chips and "by the panel" in chips, chips
    assert text_of(browser, "setting-logo-led-current").startswith("now:")
    assert browser.find_element(By.CSS_SELECTOR, "label[for=setting-logo-led] strong").text == "Logo LED"



def test_settings_are_grouped_by_area_with_a_select_or_a_range(panel, browser):
    assert panel.post("/api/settings/input-port", {"value": "rx1"})[0] == 200
    browser.get(panel.url)
    wait_until(lambda: browser.find_elements(By.ID, "setting-arc-hbr"), what="the settings")
    legends = [e.text for e in browser.find_elements(By.CSS_SELECTOR, "#settings fieldset > legend")]
    assert legends == ["EDID", "Input and switching", "Scaling", "Info-frame overrides", "Front panel",
                       "CEC, ARC and serial", "Reset"]

    def area_of(element_id):
        return browser.execute_script("return arguments[0].closest('fieldset').dataset.area",
                                      browser.find_element(By.ID, element_id))

    # Settings and the controls of several values, each in its area.
    for element_id, area in (("setting-edid-hdr", "EDID"), ("table-form", "EDID"), ("dolby-form", "EDID"),
                             ("setting-hdcp-level", "Input and switching"), ("hotplug", "Input and switching"),
                             ("setting-autopreset-4k60-hdr", "Scaling"), ("scaler-form", "Scaling"),
                             ("setting-vsi-disable", "Info-frame overrides"), ("send-form", "Info-frame overrides"),
                             ("setting-oled-menu-page", "Front panel"), ("setting-cec", "CEC, ARC and serial"),
                             ("cec-form", "CEC, ARC and serial"), ("reset-open", "Reset")):
        assert area_of(element_id) == area, element_id

    # Every row: a switch, a select of its words, or a number field that
    # shows its range.
    _, _, listing = panel.get("/api/settings")
    for row in listing["settings"]:
        control = browser.find_element(By.ID, "setting-" + row["name"])
        if row["switch"]:
            assert control.get_attribute("role") == "switch", row["name"]
        elif row["words"]:
            assert control.tag_name == "select", row["name"]
            words = [o.get_attribute("value") for o in Select(control).options if o.get_attribute("value")]
            assert words == [w["word"] for w in row["words"]], row["name"]
        else:
            assert control.tag_name == "input" and control.get_attribute("type") == "number", row["name"]
            assert (control.get_attribute("min"), control.get_attribute("max")) == \
                (str(row["minimum"]), str(row["maximum"])), row["name"]
            shown = text_of(browser, "setting-%s-range" % row["name"])
            assert shown == "%d\u2013%d" % (row["minimum"], row["maximum"]), row["name"]

    # The select shows what the unit holds and changes it.
    select = Select(browser.find_element(By.ID, "setting-input-port"))
    assert select.first_selected_option.get_attribute("value") == "rx1"
    select.select_by_value("rx0")
    wait_until(lambda: panel.unit_parameter(INPUT_PORT_ID) == 0, what="rx0 selected at the unit")
    wait_text(browser, "setting-input-port-current", "rx0")
    assert text_of(browser, "setting-cec-la-range") == "0\u201315"

    # A stray arrow key on the focused select switches nothing: the change
    # waits for Enter, and Escape puts the shown value back. (The switch
    # flipped afterwards is a later request: once it has arrived, the arrow
    # key's would have too.)
    port = browser.find_element(By.ID, "setting-input-port")
    browser.execute_script("arguments[0].focus()", port)
    port.send_keys(Keys.ARROW_DOWN)
    assert Select(port).first_selected_option.get_attribute("value") == "rx1"
    assert "Enter applies" in browser.execute_script(
        "return getComputedStyle(document.getElementById('setting-input-port-current'), '::after').content")
    port.send_keys(Keys.ESCAPE)
    assert Select(port).first_selected_option.get_attribute("value") == "rx0"
    browser.find_element(By.ID, "setting-cec").click()
    wait_until(lambda: panel.unit_parameter(CEC_ID) == 0, what="cec off at the unit")
    assert panel.unit_parameter(INPUT_PORT_ID) == 0, "the arrow key switched the input"
    # Enter applies it, and the toast (a polite status) offers to undo it.
    port.send_keys(Keys.ARROW_DOWN, Keys.ENTER)
    wait_until(lambda: panel.unit_parameter(INPUT_PORT_ID) == 1, what="rx1 selected with Enter")
    toast = browser.find_element(By.ID, "toast")
    assert toast.get_attribute("role") == "status"
    toast.find_element(By.TAG_NAME, "button").click()
    wait_until(lambda: panel.unit_parameter(INPUT_PORT_ID) == 0, what="the input switched back by Undo")


def test_an_unplugged_unit_is_one_sentence_and_its_readings_go_stale(panel, browser):
    browser.get(panel.url)
    browser.set_window_size(390, 844)
    wait_text(browser, "connection", "Unit connected")
    wait_until(lambda: all(browser.find_element(By.ID, box).get_attribute("data-read") == "true" for box in READINGS),
               what="every reading on screen")
    assert not stale_readings(browser)
    browser.find_element(By.ID, "status-raw").click()  # the raw bytes shown
    phones = (320, 390)
    online_heights = {}
    for width in phones:
        browser.set_window_size(width, 844)
        online_heights[width] = header_height(browser)

    browser.find_element(By.ID, "unplug").click()
    wait_until(lambda: text_of(browser, "connection") == OFFLINE, what="the offline sentence")
    # What would only fail is off, with when the unit was last seen; the
    # readings are marked by a label, and as readable as ever.
    assert not browser.find_element(By.ID, "setting-cec").is_enabled()
    assert not browser.find_element(By.ID, "edid-upload").is_enabled()
    assert browser.find_element(By.ID, "plug").is_enabled()
    assert "Reconnecting…, last seen at" in text_of(browser, "away-note")
    assert {browser.execute_script("return getComputedStyle(document.getElementById(arguments[0])).opacity", box)
            for box in READINGS} == {"1"}
    for width in phones:
        browser.set_window_size(width, 844)
        assert header_height(browser) == online_heights[width], "the header keeps its height %d wide" % width
        assert browser.execute_script(
            "const c = document.getElementById('connection'); return c.scrollWidth <= c.clientWidth"), \
            "the sentence fits the badge %d wide" % width
    online_height = online_heights[390]
    wait_until(lambda: len(stale_readings(browser)) == len(READINGS), what="every reading marked stale")
    # A read that fails keeps the last reading, stale.
    browser.find_element(By.ID, "status-refresh").click()
    browser.find_element(By.ID, "edid-refresh").click()
    wait_text(browser, "toast", "virtual unit unplugged")
    assert "0000  00 01" in text_of(browser, "status-dump")

    # The library's text is behind the toggle, and no text on the page asks
    # the user to call a library function.
    details = browser.find_element(By.ID, "connection-details")
    assert not details.get_attribute("open")
    browser.execute_script("window.scrollTo(0, 0)")
    details.find_element(By.TAG_NAME, "summary").click()
    reason = text_of(browser, "connection-reason")
    assert "bridge" in reason.lower(), reason
    assert header_height(browser) == online_height
    page_text = browser.execute_script("return document.body.textContent")
    for advice in ("usbClose", "usbOpen", "()"):
        assert advice not in page_text, advice

    # The unit's return reads everything again, and takes a failure's toast away.
    browser.execute_script("const t = document.getElementById('toast'); t.className = 'show bad'; t.textContent = 'failed'")
    browser.find_element(By.ID, "plug").click()
    wait_text(browser, "connection", "Unit connected")
    assert "bad" not in browser.find_element(By.ID, "toast").get_attribute("class")
    assert browser.find_element(By.ID, "setting-cec").is_enabled()
    wait_until(lambda: not stale_readings(browser), what="the readings read again")
    assert browser.find_element(By.ID, "offline").get_attribute("hidden") is not None


def test_the_page_runs_no_inline_script(panel, browser):
    browser.get(panel.url)
    # The page's own script runs from its file ...
    wait_until(lambda: text_of(browser, "firmware") == "1.00 virtual", what="the firmware version")
    # ... and a script that got into the page does not.
    browser.execute_script("""
        const injected = document.createElement("script");
        injected.textContent = "document.body.dataset.injected = 'ran'";
        document.body.append(injected);
        const handler = document.createElement("img");
        handler.setAttribute("src", "data:,");
        handler.setAttribute("onerror", "document.body.dataset.handler = 'ran'");
        handler.setAttribute("onload", "document.body.dataset.handler = 'ran'");
        document.body.append(handler);""")
    wait_until(lambda: [e for e in browser.get_log("browser") if "Content Security Policy" in e["message"]],
               what="the policy's refusal")
    assert browser.find_element(By.TAG_NAME, "body").get_attribute("data-injected") is None
    assert browser.find_element(By.TAG_NAME, "body").get_attribute("data-handler") is None


# The layout shifts since the page's start (those a user's input caused aside),
# from the browser's own records of them.
LAYOUT_SHIFT = """const done = arguments[0]; let total = 0;
new PerformanceObserver((list) => {
  for (const shift of list.getEntries()) if (!shift.hadRecentInput) total += shift.value;
}).observe({ type: "layout-shift", buffered: true });
setTimeout(() => done(total), 50);"""


def page_read(driver):
    return text_of(driver, "firmware") == "1.00 virtual" and driver.find_elements(By.ID, "setting-cec") and \
        all(driver.find_element(By.ID, box).get_attribute("data-read") == "true" for box in READINGS)


@pytest.mark.parametrize("width, height", [(1366, 768), (390, 844)])
def test_the_page_holds_still_as_it_fills(panel, browser, width, height):
    """Room is kept for what arrives: the cumulative layout shift of a load
    stays under 0.1 (good, by the browser makers' measure)."""
    browser.set_window_size(width, height)
    browser.get(panel.url)
    wait_until(lambda: page_read(browser), what="every reading on screen")
    shift = browser.execute_async_script(LAYOUT_SHIFT)
    assert shift < 0.1, "cumulative layout shift %.3f at %dx%d" % (shift, width, height)


def test_a_restarted_panel_still_serves_an_open_page(tool, browser, tmp_path):
    """The token is kept across starts: the open page tells that the server
    stopped (not the unit), and works on when it is back on its port."""
    port = free_port()
    first = Panel(tool, tmp_path, port=port)
    try:
        browser.get(first.url)
        wait_until(lambda: page_read(browser), what="every reading on screen")
    finally:
        assert first.stop() == 0
    wait_text(browser, "connection", "The panel's server has stopped")
    assert not browser.find_element(By.ID, "setting-cec").is_enabled()
    assert "last seen at" in text_of(browser, "away-note") and "server" in text_of(browser, "away-note")
    again = Panel(tool, tmp_path, port=port)
    try:
        wait_text(browser, "connection", "Unit connected")
        cec = browser.find_element(By.ID, "setting-cec")
        wait_until(lambda: cec.is_enabled(), what="the controls back on")
        browser.execute_script("arguments[0].scrollIntoView({block: 'center'})", cec)
        cec.click()
        wait_until(lambda: again.unit_parameter(CEC_ID) == 0, what="cec off at the unit, from the open page")
        assert browser.find_element(By.ID, "refused").get_attribute("hidden") is not None
    finally:
        assert again.stop() == 0


def test_a_refused_token_gets_words_for_what_to_do(panel, browser):
    browser.get(panel.origin + "/?token=" + "0" * 64)
    wait_until(lambda: browser.find_element(By.ID, "refused").is_displayed(), what="the refusal's words")
    assert "Open the address it printed" in text_of(browser, "refused")
    assert "Bearer" not in browser.find_element(By.TAG_NAME, "body").text


AXE_SCRIPT = os.environ.get("SOLVIC_AXE_JS") or os.path.join(
    os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache"),
    "solvic", "axe-core", "node_modules", "axe-core", "axe.min.js")
AXE_RULES = ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa", "wcag22aa", "best-practice"]


def axe_violations(driver):
    """axe-core's violations of WCAG 2.2 AA and its best practices on the page
    as it is, each as "rule: the first element's selector"."""
    if not driver.execute_script("return typeof axe !== 'undefined'"):
        with open(AXE_SCRIPT, encoding="utf-8") as script:
            driver.execute_script(script.read())
    found = driver.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        "axe.run(document, {runOnly: {type: 'tag', values: arguments[0]}, resultTypes: ['violations']})"
        ".then((r) => done(r.violations.map((v) => v.id + ': ' + v.nodes.length + ' at ' + v.nodes[0].target.join(' '))),"
        " (e) => done(['axe failed: ' + e]))", AXE_RULES)
    return found


def colour_scheme(driver, scheme):
    driver.execute_cdp_cmd("Emulation.setEmulatedMedia",
                           {"features": [{"name": "prefers-color-scheme", "value": scheme}]})


def test_no_accessibility_violations_connected_or_unplugged_light_or_dark(panel, browser):
    if not os.path.exists(AXE_SCRIPT):
        message = "axe-core is not installed: scripts/fetch-axe-core (run by scripts/install-deps) installs it"
        if os.environ.get("SOLVIC_REQUIRE_ALL") == "1":
            pytest.fail(message)
        pytest.skip(message)
    browser.set_window_size(1366, 900)
    browser.get(panel.url)
    wait_until(lambda: page_read(browser), what="every reading on screen")
    for state in ("connected", "unplugged"):
        for scheme in ("light", "dark"):
            colour_scheme(browser, scheme)
            assert axe_violations(browser) == [], "%s, %s" % (state, scheme)
        if state == "connected":
            browser.find_element(By.ID, "unplug").click()
            wait_until(lambda: len(stale_readings(browser)) == len(READINGS), what="every reading marked stale")


def test_forced_colours_targets_and_the_header_s_room(panel, browser):
    """High contrast paints every background alike: the selected tab and the
    status dot keep colours of their own (the system's), and the dot its shape."""
    browser.get(panel.url)
    wait_text(browser, "connection", "Unit connected")
    browser.execute_cdp_cmd("Emulation.setEmulatedMedia", {"features": [{"name": "forced-colors", "value": "active"}]})
    style = """const c = getComputedStyle(document.querySelector(arguments[0]), arguments[1]);
        return [c.forcedColorAdjust, c.backgroundColor, c.width];"""
    selected = browser.execute_script(style, "#status-tabs [aria-selected=true]", None)
    other = browser.execute_script(style, "#status-tabs [aria-selected=false]", None)
    dot = browser.execute_script(style, "#connection", "::before")
    assert selected[0] == "none" and selected[1] != other[1], (selected, other)
    assert dot[0] == "none" and dot[1] not in ("transparent", "rgba(0, 0, 0, 0)") and dot[2] != "0px", dot
    # Every switch and checkbox is a target of 24 px at least.
    sizes = browser.execute_script("""return [...document.querySelectorAll('input[type=checkbox]')]
        .filter((e) => e.offsetParent).map((e) => [e.id, e.getBoundingClientRect().width, e.getBoundingClientRect().height]);""")
    assert sizes and all(w >= 24 and h >= 24 for _, w, h in sizes), [s for s in sizes if min(s[1:]) < 24]
    # What the focus moves to stops just below the sticky header, however
    # tall it is at this width; on a phone the header scrolls away.
    for width, sticky in ((1366, True), (700, True), (390, False)):
        browser.set_window_size(width, 900)
        wait_until(lambda: browser.execute_script(
            "const h = document.querySelector('header');"
            "const padding = parseFloat(getComputedStyle(document.documentElement).scrollPaddingTop) || 0;"
            "return getComputedStyle(h).position === 'sticky' ?"
            "  padding >= h.offsetHeight && padding <= h.offsetHeight + 16 : padding === 0;"),
            what="scroll padding that matches the header %d wide" % width)
        assert (browser.execute_script("return getComputedStyle(document.querySelector('header')).position")
                == "sticky") == sticky
