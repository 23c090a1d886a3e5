"""Builds the solvic package for pip (PEP 517 and PEP 660 hooks).

The package is pure Python, so a wheel is a zip of its files with the metadata
of pyproject.toml. setuptools builds it where it can; but before version 70 it
needs the `wheel` package for that, which a fresh `python3 -m venv` of Debian's
python3 lacks (and `--no-build-isolation` does not fetch). Without `wheel`,
and with tomllib (Python 3.11 on) to read pyproject.toml, this module writes
the wheel itself with the standard library alone. Before Python 3.11 it is
setuptools' work: pyproject.toml names `wheel` for those, so that pip installs
it for the build, and a build without isolation that lacks it stops with the
reason (not setuptools' "invalid command 'bdist_wheel'").
"""

from __future__ import annotations

import base64
import hashlib
import importlib.util
import io
import os
import tarfile
import zipfile
from pathlib import Path
from typing import Any, Dict, List, Optional, Tuple

try:
    import tomllib
except ImportError:  # Python before 3.11: setuptools with wheel does the work
    tomllib = None  # type: ignore[assignment]

SOURCE = Path(__file__).resolve().parent.parent
PACKAGE = "solvic"
TAG = "py3-none-any"


def _by_ourselves() -> bool:
    return importlib.util.find_spec("wheel") is None and tomllib is not None


def _setuptools() -> Any:
    from setuptools import build_meta

    return build_meta


def _version(text: str) -> Tuple[int, ...]:
    numbers = []
    for part in text.split(".")[:2]:
        digits = "".join(c for c in part if c.isdigit())
        numbers.append(int(digits) if digits else 0)
    return tuple(numbers)


def _setuptools_builds() -> Any:
    """setuptools' hooks, when it can build this package here."""
    backend = _setuptools()
    import setuptools

    version = _version(setuptools.__version__)
    needs = []
    if version < (61,):
        needs.append(f"setuptools>=61 (this environment has {setuptools.__version__})")
    if version < (70, 1) and importlib.util.find_spec("wheel") is None:
        needs.append("wheel")
    if needs:
        raise RuntimeError(
            "building solvic with setuptools (as before Python 3.11) needs "
            + " and ".join(needs)
            + "; pip installs what the build needs unless --no-build-isolation is given: "
            "install them into the environment first, or leave the option out"
        )
    return backend


def _project() -> Dict[str, Any]:
    with open(SOURCE / "pyproject.toml", "rb") as f:
        return tomllib.load(f)  # type: ignore[union-attr, no-any-return]


def _name_version(project: Dict[str, Any]) -> str:
    return f"{project['project']['name']}-{project['project']['version']}"


def _metadata(project: Dict[str, Any]) -> str:
    p = project["project"]
    lines = ["Metadata-Version: 2.1", f"Name: {p['name']}", f"Version: {p['version']}"]
    if "description" in p:
        lines.append(f"Summary: {p['description']}")
    if "requires-python" in p:
        lines.append(f"Requires-Python: {p['requires-python']}")
    if isinstance(p.get("license"), dict) and "text" in p["license"]:
        lines.append(f"License: {p['license']['text']}")
    lines += [f"Classifier: {c}" for c in p.get("classifiers", [])]
    lines += [f"License-File: {name}" for name in _license_files(project)]
    readme = p.get("readme")
    body = ""
    if isinstance(readme, str):
        lines.append("Description-Content-Type: text/markdown")
        body = "\n" + (SOURCE / readme).read_text(encoding="utf-8")
    return "\n".join(lines) + "\n" + body


def _entry_points(project: Dict[str, Any]) -> str:
    groups = project["project"].get("entry-points", {})
    return "".join(
        f"[{group}]\n" + "".join(f"{name} = {target}\n" for name, target in entries.items()) + "\n"
        for group, entries in groups.items()
    )


def _license_files(project: Dict[str, Any]) -> List[str]:
    names = project.get("tool", {}).get("setuptools", {}).get("license-files", [])
    return [str(name) for name in names]


def _package_files(project: Dict[str, Any]) -> List[Path]:
    """The package's modules and its declared data files, relative to SOURCE."""
    data = project.get("tool", {}).get("setuptools", {}).get("package-data", {}).get(PACKAGE, [])
    files = []
    for path in sorted((SOURCE / PACKAGE).rglob("*")):
        if path.is_file() and "__pycache__" not in path.parts:
            if path.suffix == ".py" or path.name in data:
                files.append(path.relative_to(SOURCE))
    return files


def _dist_info(project: Dict[str, Any]) -> List[Tuple[str, bytes]]:
    info = f"{_name_version(project)}.dist-info"
    wheel = f"Wheel-Version: 1.0\nGenerator: solvic_build\nRoot-Is-Purelib: true\nTag: {TAG}\n"
    licenses = [(f"{info}/{n}", (SOURCE / n).read_bytes()) for n in _license_files(project)]
    return [
        (f"{info}/METADATA", _metadata(project).encode()),
        (f"{info}/WHEEL", wheel.encode()),
        (f"{info}/entry_points.txt", _entry_points(project).encode()),
    ] + licenses


def _write_wheel(directory: str, entries: List[Tuple[str, bytes]], project: Dict[str, Any]) -> str:
    name = f"{_name_version(project)}-{TAG}.whl"
    record_name = f"{_name_version(project)}.dist-info/RECORD"
    record = io.StringIO()
    with zipfile.ZipFile(os.path.join(directory, name), "w", zipfile.ZIP_DEFLATED) as wheel:
        for path, content in entries:
            digest = base64.urlsafe_b64encode(hashlib.sha256(content).digest()).rstrip(b"=")
            record.write(f"{path},sha256={digest.decode()},{len(content)}\n")
            wheel.writestr(path, content)
        record.write(f"{record_name},,\n")
        wheel.writestr(record_name, record.getvalue())
    return name


def get_requires_for_build_wheel(config_settings: Optional[Dict[str, Any]] = None) -> List[str]:
    if _by_ourselves():
        return []
    return list(_setuptools().get_requires_for_build_wheel(config_settings))


def get_requires_for_build_sdist(config_settings: Optional[Dict[str, Any]] = None) -> List[str]:
    if _by_ourselves():
        return []
    return list(_setuptools().get_requires_for_build_sdist(config_settings))


def get_requires_for_build_editable(config_settings: Optional[Dict[str, Any]] = None) -> List[str]:
    return get_requires_for_build_wheel(config_settings)


def build_wheel(
    wheel_directory: str,
    config_settings: Optional[Dict[str, Any]] = None,
    metadata_directory: Optional[str] = None,
) -> str:
    if not _by_ourselves():
        backend = _setuptools_builds()
        return str(backend.build_wheel(wheel_directory, config_settings, metadata_directory))
    project = _project()
    entries = [(f.as_posix(), (SOURCE / f).read_bytes()) for f in _package_files(project)]
    return _write_wheel(wheel_directory, entries + _dist_info(project), project)


def build_editable(
    wheel_directory: str,
    config_settings: Optional[Dict[str, Any]] = None,
    metadata_directory: Optional[str] = None,
) -> str:
    if not _by_ourselves():
        backend = _setuptools_builds()
        return str(backend.build_editable(wheel_directory, config_settings, metadata_directory))
    # A path file that puts the source directory on sys.path.
    project = _project()
    entries = [(f"__editable__.{PACKAGE}.pth", f"{SOURCE}\n".encode())]
    return _write_wheel(wheel_directory, entries + _dist_info(project), project)


def build_sdist(sdist_directory: str, config_settings: Optional[Dict[str, Any]] = None) -> str:
    if not _by_ourselves():
        return str(_setuptools_builds().build_sdist(sdist_directory, config_settings))
    project = _project()
    base = _name_version(project)
    name = f"{base}.tar.gz"
    files = [Path("pyproject.toml"), Path("README.md"), Path("build_backend/solvic_build.py")]
    files += [Path(name) for name in _license_files(project)]
    with tarfile.open(os.path.join(sdist_directory, name), "w:gz") as sdist:
        for f in files + _package_files(project):
            sdist.add(SOURCE / f, arcname=f"{base}/{f.as_posix()}")
        info = tarfile.TarInfo(f"{base}/PKG-INFO")
        content = _metadata(project).encode()
        info.size = len(content)
        sdist.addfile(info, io.BytesIO(content))
    return name
