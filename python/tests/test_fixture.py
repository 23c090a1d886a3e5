"""The plugin's fixture, as a user's own suite sees it: run by plain
``python -m pytest`` in a process of its own, with the installed package."""

from __future__ import annotations

import shutil
import subprocess
import sys
from pathlib import Path


def test_a_users_suite_runs_on_the_fixture(tmp_path):
    suite = Path(__file__).parent / "user_suite" / "test_user_rig.py"
    shutil.copy(suite, tmp_path / suite.name)
    run = subprocess.run(
        [sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider", suite.name],
        cwd=tmp_path,
        capture_output=True,
        text=True,
        timeout=120,
    )
    assert run.returncode == 0, run.stdout + run.stderr
    assert "5 passed" in run.stdout and "error" not in run.stdout


def test_the_readme_example_runs(capsys):
    readme = (Path(__file__).parents[1] / "README.md").read_text()
    example = readme.split("```python\n", 1)[1].split("```", 1)[0]
    exec(compile(example, "README.md", "exec"), {})
    assert capsys.readouterr().out == "1.00 virtual\nSolvic Rx0\n"
