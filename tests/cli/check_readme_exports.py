"""Checks that cli/README.md's table maps every function of the public header
to a command of the tool: usage: check_readme_exports.py solvic.h README.md"""
import re
import sys

header, readme = (open(path, encoding="utf-8").read() for path in sys.argv[1:3])
exports = re.findall(r"SOLVIC_API [A-Za-z_ ]+[ *]+([A-Za-z0-9_]+)\(", header)
# Table rows: | `export` | `solvic ...` | ...
rows = dict(re.findall(r"^\|\s*`([A-Za-z0-9_]+)`\s*\|\s*(.*?)\s*\|", readme, re.M))
missing = [name for name in exports if name not in rows or not rows[name].strip()]
if missing:
    print("cli/README.md does not map these exports to a command:", ", ".join(missing))
    sys.exit(1)
print(f"{len(exports)} functions of the header are in the README's table")
