"""scripts/check-layout on small trees of its own: a clean tree passes, and
each rule, once broken, fails it with exit status 1 and names the file."""
import pathlib
import subprocess
import sys

import pytest

CHECKER = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "check-layout"

# A tree with a file of each kind the rules speak of, keeping to all of them:
# a program including the shared library and its own files, the public
# header and system headers (which name no file of the tree) in angle
# brackets, and a source file of exactly the 400 lines allowed.
CLEAN = {
    "include/solvic.h": "// the public header\n",
    "src/api/unit.h": "#pragma once\n",
    "tools/common/output/json_text.h": "#pragma once\n#include <string>\n",
    "tools/serve/reply.h": '#pragma once\n#include "common/output/json_text.h"\n',
    "tools/serve/routes.cpp": '#include "serve/reply.h"\n#include <solvic.h>\n#include <httplib.h>\n',
    "tools/solvic/main.cpp": '#include <common/output/json_text.h>\n' + "// a line\n" * 399,
    "tests/long_test.cpp": "// tests may be long\n" * 900,
}


def check(tmp_path, changes):
    files = dict(CLEAN, **changes)
    for name, text in files.items():
        path = tmp_path / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)
    return subprocess.run([sys.executable, str(CHECKER), "--root", str(tmp_path)],
                          capture_output=True, text=True, timeout=60)


def test_a_clean_tree_passes(tmp_path):
    result = check(tmp_path, {})
    assert result.returncode == 0, result.stderr
    assert result.stderr == ""
    assert "no source file over 400 lines" in result.stdout


@pytest.mark.parametrize("changes, message", [
    ({"tools/serve/routes.cpp": "// a line\n" * 401},
     "tools/serve/routes.cpp has 401 lines (at most 400)"),
    ({"scripts/helper": "# a line\n" * 401}, "scripts/helper has 401 lines"),
    ({"tools/solvic/main.cpp": '#include "serve/reply.h"\n'},
     "tools/solvic/main.cpp includes tools/serve/reply.h: a program includes no other program's files"),
    ({"tools/solvic/main.cpp": "#include <serve/reply.h>\n"},
     "tools/solvic/main.cpp includes tools/serve/reply.h: a program includes no other program's files"),
    ({"tools/solvic/main.cpp": "  #  include<serve/reply.h>\n"},
     "tools/solvic/main.cpp includes tools/serve/reply.h"),
    ({"tools/common/output/json_text.h": "#include <serve/reply.h>\n"},
     "tools/common/output/json_text.h includes tools/serve/reply.h: the shared library knows no program"),
    ({"tools/serve/routes.cpp": '#include "../../src/api/unit.h"\n'},
     "tools/serve/routes.cpp includes src/api/unit.h: the tools use the public headers, never src/"),
    ({"tools/serve/a.h": '#include "b.h"\n', "tools/serve/b.h": "#include <serve/a.h>\n"},
     "a circle of includes among files: tools/serve/a, tools/serve/b"),
], ids=["401-lines", "long-script", "other-program-quoted", "other-program-angled",
        "angled-without-spaces", "common-includes-a-program", "src", "circle"])
def test_each_breach_fails_the_check(tmp_path, changes, message):
    result = check(tmp_path, changes)
    assert result.returncode == 1, result.stdout
    assert message in result.stderr, result.stderr
