"""A Python program on the shared unit: one Solvic() for its whole run,
reading the general status until SECONDS have passed (each call opening the
unit on demand). Prints how many calls it made and how many failed; exits 1
when any failed.

    python3 status_reader.py SECONDS
"""
import sys
import time

from solvic import Solvic, SolvicError


def main():
    seconds = float(sys.argv[1])
    calls = failed = 0
    unit = Solvic(virtual=True)
    try:
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            calls += 1
            try:
                unit.status()
            except SolvicError as error:
                failed += 1
                if failed <= 5:
                    print("status failed:", error, file=sys.stderr)
            time.sleep(0.02)
    finally:
        unit.close()
    print("calls %d failed %d" % (calls, failed))
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
