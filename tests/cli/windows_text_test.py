"""solvic.exe under wine with text and paths outside the ANSI code page: the
arguments arrive as UTF-8, files are opened by their wide names, batch files
are read as Windows editors save them, and JSON output stays valid JSON.

    windows_text_test.py WINE TOOL_DIR WORK_DIR

TOOL_DIR holds solvic.exe, solvic.dll and the virtual unit's SiUSBXp.dll;
WORK_DIR is made anew. wine turns the Unix arguments into UTF-16 by the Unix
locale, so the runs use a UTF-8 one, as a Windows console passes them.
"""
import json
import os
import shutil
import subprocess
import sys

wine, tool_dir, work = sys.argv[1:4]
env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")
failures = []


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def run(directory, *args):
    done = subprocess.run([wine, os.path.join(directory, "solvic.exe"), *args],
                          capture_output=True, env=env, timeout=120)
    return done.returncode, done.stdout.decode("utf-8", "replace"), \
        done.stderr.decode("utf-8", "replace")


def check(name, condition, detail=""):
    if not condition:
        failures.append(f"{name}: {detail}")


shutil.rmtree(work, ignore_errors=True)
data = os.path.join(work, "Данные")
os.makedirs(data)
# The tool, its library and the virtual unit in a directory whose name is in
# the ANSI code page but not ASCII.
tool = os.path.join(work, "Mes données")
shutil.copytree(tool_dir, tool)

status, out, err = run(tool, "--virtual", "doctor", "--json")
check("doctor --json from a non-ASCII directory", status == 0, f"exit {status}: {err}")
try:
    detail = next(item["detail"] for item in json.loads(out)["checks"]
                  if item["check"] == "bridge library")
    check("the directory's name in the JSON", "Mes données" in detail, detail)
except (ValueError, KeyError, StopIteration) as error:
    check("doctor --json is JSON", False, f"{error}: {out!r}")

edid = os.path.join(data, "e.bin")
status, out, err = run(tool, "--virtual", "edid", "get", "rx", "1", "-o", windows_path(edid))
check("an EDID written into a directory named outside the code page",
      status == 0 and os.path.getsize(edid) == 256, f"exit {status}: {err}")

state = os.path.join(data, "unit.state")
status, out, err = run(tool, "--virtual", "--state", windows_path(state), "set", "cec", "on")
check("a state file in that directory", status == 0 and os.path.isfile(state),
      f"exit {status}: {err}")

lines = "version\nset cec on\n"
for name, encoded in (("UTF-8 with its mark", b"\xef\xbb\xbf" + lines.encode()),
                      ("UTF-16LE with its mark", b"\xff\xfe" + lines.encode("utf-16-le")),
                      ("UTF-8 with CR LF", lines.replace("\n", "\r\n").encode())):
    batch = os.path.join(data, "batch.txt")
    with open(batch, "wb") as file:
        file.write(encoded)
    status, out, err = run(tool, "--virtual", "batch", windows_path(batch))
    check(f"a batch file in {name}", status == 0 and "cec = on" in out,
          f"exit {status}: {out} {err}")

status, out, err = run(tool, "--virtual", "osd", "text", "Café", "--json")
check("OSD text the display cannot show is refused before sending, not an abort",
      status == 2 and "printable ASCII" in err, f"exit {status}: {err}")

for asking in ("/?", "-?"):
    status, out, err = run(tool, asking)
    check(f"{asking} is help", status == 0 and "Usage: solvic" in out, f"exit {status}: {err}")
    mqtt = [line for line in out.splitlines() if line.strip().startswith("mqtt ")]
    check("help says how the Windows build's MQTT service stops",
          len(mqtt) == 1 and "Ctrl-Break or the console window closes" in mqtt[0], repr(mqtt))

status, out, err = run(tool, "--bridge", windows_path(os.path.join(data, "none.dll")), "doctor")
check("doctor names the Windows files", "solvic.dll" in out + err and "SiUSBXp.dll" in out + err
      and "libsolvic" not in out + err and ".so" not in out + err, f"exit {status}: {out} {err}")

# Hex files as Notepad saves them: sent as the bytes they spell.
for name, encoded in (("UTF-8 with its mark", b"\xef\xbb\xbf40 04\r\n"),
                      ("UTF-16LE with its mark", b"\xff\xfe" + "40 04\r\n".encode("utf-16-le"))):
    message = os.path.join(data, "message.txt")
    with open(message, "wb") as file:
        file.write(encoded)
    status, out, err = run(tool, "--virtual", "--trace", "cec", "send", "-f", windows_path(message))
    check(f"cec send -f of a hex file in {name}",
          status == 0 and "CEC message sent: 40 04" in out and "EF BB BF" not in err,
          f"exit {status}: {out} {err}")
edid = os.path.join(data, "e.bin")
with open(edid, "rb") as file:
    edid_hex = file.read().hex()
for name, encoded in (("UTF-8 with its mark", b"\xef\xbb\xbf" + edid_hex.encode()),
                      ("UTF-16LE with its mark", b"\xff\xfe" + edid_hex.encode("utf-16-le"))):
    text = os.path.join(data, "edid.txt")
    with open(text, "wb") as file:
        file.write(encoded)
    status, out, err = run(tool, "--virtual", "edid", "decode", windows_path(text))
    check(f"an EDID hex file in {name}", status == 0 and "Solvic Rx1" in out,
          f"exit {status}: {out} {err}")
with open(text, "wb") as file:
    file.write(edid_hex.encode("utf-16-le"))
status, out, err = run(tool, "--virtual", "edid", "put", "0", windows_path(text))
check("UTF-16 without its mark is named", status == 2 and "UTF-16 without a byte order mark" in err,
      f"exit {status}: {err}")

# The state file's errors name non-ASCII paths in UTF-8, and say why.
status, out, err = run(tool, "--virtual", "--state", windows_path(os.path.join(data, "no", "s")),
                       "set", "cec", "on")
check("a state file's error names its directory in UTF-8",
      status == 1 and "Данные" in err, f"exit {status}: {err}")
stale = os.path.join(data, "unit.state.a1b2c3.tmp")
with open(stale, "w") as file:
    file.write("left by a writer that was killed")
os.utime(stale, (0, 1_000_000_000))
status, out, err = run(tool, "--virtual", "--state", windows_path(state), "set", "cec", "off")
check("a stale temporary file is removed by the next writer",
      status == 0 and not os.path.exists(stale), f"exit {status}: {err}")
os.chmod(state, 0o444)
before = open(state, "rb").read()
status, out, err = run(tool, "--virtual", "--state", windows_path(state), "set", "cec", "on")
check("a read-only state file is refused and kept",
      status == 1 and "read-only" in err and open(state, "rb").read() == before,
      f"exit {status}: {err}")
os.chmod(state, 0o644)
status, out, err = run(tool, "--virtual", "--state", "NUL", "set", "cec", "on")
check("NUL as the state file is a device", status == 2 and "is a device" in err,
      f"exit {status}: {err}")

if failures:
    print("\n".join("FAILED: " + failure for failure in failures))
    sys.exit(1)
print("all cases passed")
